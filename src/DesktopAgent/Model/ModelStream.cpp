// How a model's streamed events are queued in batches and handed to their consumer.

#include "DesktopAgent/Model/ModelStream.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace DesktopAgent {

void ModelEventBatch::clear()
{
    entries.clear();
    events.clear();
    ids.clear();
    texts.clear();
}

// Events pass in batches both ways: the producer hands over what it queued as one batch under one
// lock, and the consumer takes every pending batch under one lock. A batch changes hands whole (its
// events are never moved one by one), and emptied batches go back for reuse, so a long stream
// allocates only a few. The producer signals only when the consumer sleeps.
struct ModelEventSink::Channel {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ModelEventBatch> batches;
    std::vector<ModelEventBatch> spare;
    std::optional<std::expected<void, AgentError>> result;
    bool consumerWaits = false;

    // Called with the lock held; leaves `incoming` empty. True when the consumer must be woken.
    bool take(ModelEventBatch& incoming)
    {
        batches.push_back(std::move(incoming));
        if (spare.empty()) {
            // The next batch is likely as large: growing to it would move its events repeatedly.
            const auto& last = batches.back();
            incoming = {};
            incoming.entries.reserve(last.entries.size());
            incoming.events.reserve(last.events.size());
            incoming.texts.reserve(last.texts.size());
        } else {
            incoming = std::move(spare.back());
            spare.pop_back();
        }
        return std::exchange(consumerWaits, false);
    }
};

void ModelEventSink::operator()(ModelEvent event) const
{
    ModelEventBatch one;
    one.entries.push_back({.event = 0});
    one.events.push_back(std::move(event));
    bool wake = false;
    {
        const std::lock_guard lock(channel_.mutex);
        wake = channel_.take(one);
    }
    if (wake) channel_.changed.notify_one();
}

void ModelEventSink::queue(ModelEvent event) const
{
    queued_.entries.push_back({.event = static_cast<std::uint32_t>(queued_.events.size())});
    queued_.events.push_back(std::move(event));
    flushIfLarge();
}

void ModelEventSink::flush() const
{
    if (queued_.empty()) return;
    bool wake = false;
    {
        const std::lock_guard lock(channel_.mutex);
        wake = channel_.take(queued_);
    }
    if (wake) channel_.changed.notify_one();
}

std::expected<void, AgentError> runModelStream(const ModelProducer& produce, const ModelEventHandler& onEvent,
                                               const DesktopCore::CancellationToken& token)
{
    constexpr std::size_t spareBatches = 16;
    ModelEventSink::Channel channel;
    const DesktopCore::CancellationToken producerToken = token.child();

    // Joins the producer however the consumer leaves; a producer still running is told to stop
    // first, so the join cannot wait on a consumer that has gone.
    struct Worker {
        std::thread thread;
        const DesktopCore::CancellationToken& stop;
        ~Worker()
        {
            if (!thread.joinable()) return;
            stop.cancel();
            thread.join();
        }
    } worker{std::thread(), producerToken};
    worker.thread = std::thread([&] {
        const ModelEventSink emit(channel);
        auto result = produce(emit, producerToken);
        emit.flush();
        const std::lock_guard lock(channel.mutex);
        channel.result = std::move(result);
        channel.changed.notify_one();
    });

    const DesktopCore::CancellationRegistration wake = token.onCancel([&channel] {
        const std::lock_guard lock(channel.mutex);
        channel.changed.notify_one();
    });

    std::vector<ModelEventBatch> taken;
    // One event carries every text chunk in turn: refilled in place, its strings keep their
    // capacity, so a chunk costs neither an allocation nor a teardown unless the handler moves
    // its contents away.
    ModelEvent reused;
    bool finished = false;
    while (!finished) {
        // Emptied and freed outside the lock, so that the producer's flushes do not wait on it.
        for (auto& batch : taken) batch.clear();
        std::vector<ModelEventBatch> surplus;
        {
            std::unique_lock lock(channel.mutex);
            // The batches delivered last time go back emptied, their capacity kept. A fast producer
            // flushes often and a batch made anew faults its memory in again, so enough are kept for
            // a backlog of them.
            for (auto& batch : taken) {
                if (channel.spare.size() < spareBatches) {
                    channel.spare.push_back(std::move(batch));
                } else {
                    surplus.push_back(std::move(batch));
                }
            }
            taken.clear();
            while (channel.batches.empty() && !channel.result.has_value() && !token.isCancelled()) {
                channel.consumerWaits = true;
                channel.changed.wait(lock);
            }
            channel.consumerWaits = false;
            if (token.isCancelled()) break;
            taken.swap(channel.batches);
            finished = channel.result.has_value();
        }
        surplus.clear();
        for (auto& batch : taken) {
            const std::string_view texts(batch.texts);
            std::size_t offset = 0;
            for (const auto& entry : batch.entries) {
                if (token.isCancelled()) break;
                if (entry.event != ModelEventBatch::Entry::textChunk) {
                    onEvent(std::move(batch.events[entry.event]));
                    continue;
                }
                auto* chunk = std::get_if<ModelChunk>(&reused.value);
                if (!chunk) chunk = &reused.value.emplace<ModelChunk>();
                // Whatever the handler left (it may have moved any part away) is set again whole.
                const SharedText& id = batch.ids[entry.id];
                if (chunk->messageID.operator->() != id.operator->()) chunk->messageID = id;
                const std::string_view text = texts.substr(offset, entry.textLength);
                chunk->text.assign(text);
                chunk->leadingText.assign(text);
                chunk->reasoning.assign(texts.substr(offset + entry.textLength, entry.reasoningLength));
                chunk->toolCallChunks.clear();
                chunk->serverTools.clear();
                offset += entry.textLength + entry.reasoningLength;
                onEvent(std::move(reused));
            }
        }
    }

    const bool stopped = token.isCancelled();
    worker.thread.join();
    auto result = std::move(*channel.result);
    if (stopped && result) return std::unexpected(AgentError::cancelled());
    return result;
}

} // namespace DesktopAgent
