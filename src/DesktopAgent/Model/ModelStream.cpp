#include "DesktopAgent/Model/ModelStream.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace DesktopAgent {

// Events pass in batches both ways: the producer hands over what it queued as one batch under one
// lock, and the consumer takes every pending batch under one lock. A batch's vector changes hands
// whole (its events are never moved one by one), and emptied vectors go back for reuse, so a long
// stream allocates only a few. The producer signals only when the consumer sleeps.
struct ModelEventSink::Channel {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<ModelEvent>> batches;
    std::vector<std::vector<ModelEvent>> spare;
    std::optional<std::expected<void, AgentError>> result;
    bool consumerWaits = false;

    // Called with the lock held; leaves `incoming` empty. True when the consumer must be woken.
    bool take(std::vector<ModelEvent>& incoming)
    {
        const std::size_t size = incoming.size();
        batches.push_back(std::move(incoming));
        if (spare.empty()) {
            // The next batch is likely as large: growing to it would move its events repeatedly.
            incoming = {};
            incoming.reserve(size);
        } else {
            incoming = std::move(spare.back());
            spare.pop_back();
        }
        return std::exchange(consumerWaits, false);
    }
};

void ModelEventSink::operator()(ModelEvent event) const
{
    std::vector<ModelEvent> one;
    one.push_back(std::move(event));
    bool wake = false;
    {
        const std::lock_guard lock(channel_.mutex);
        wake = channel_.take(one);
    }
    if (wake) channel_.changed.notify_one();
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

    std::vector<std::vector<ModelEvent>> taken;
    bool finished = false;
    while (!finished) {
        {
            std::unique_lock lock(channel.mutex);
            // The batches delivered last time go back emptied, their capacity kept; a few are
            // enough, since the producer takes one per flush.
            for (auto& batch : taken) {
                if (channel.spare.size() >= 4) break;
                batch.clear();
                channel.spare.push_back(std::move(batch));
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
        for (auto& batch : taken) {
            for (auto& event : batch) {
                if (token.isCancelled()) break;
                onEvent(std::move(event));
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
