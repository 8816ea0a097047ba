/*
 * Runs a producer of model events on its own thread and hands the events to the handler on the
 * calling thread, in the order they were queued. The two threads meet in a Channel: under its
 * mutex the producer appends events and at last its result, and the consumer takes the queue in
 * batches until a result is set or the caller's token is cancelled. The producer thread is joined
 * before the call returns, so the locals and arguments it refers to outlive it.
 */
#include "DesktopAgent/ModelStream.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace DesktopAgent {

namespace {

struct Channel {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<ModelEvent> events;
    std::optional<std::expected<void, AgentError>> result;
};

} // namespace

std::expected<void, AgentError> runModelStream(const ModelProducer& produce, const ModelEventHandler& onEvent,
                                               const DesktopCore::CancellationToken& token)
{
    Channel channel;
    const DesktopCore::CancellationToken producerToken = token.child();
    const ModelEventSink emit = [&channel](ModelEvent event) {
        const std::lock_guard lock(channel.mutex);
        channel.events.push_back(std::move(event));
        channel.changed.notify_one();
    };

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
        auto result = produce(emit, producerToken);
        const std::lock_guard lock(channel.mutex);
        channel.result = std::move(result);
        channel.changed.notify_one();
    });

    // Takes the mutex although it changes nothing in the channel: otherwise the notification could
    // fall between the consumer's check of the token and its sleep, and be lost.
    const DesktopCore::CancellationRegistration wake = token.onCancel([&channel] {
        const std::lock_guard lock(channel.mutex);
        channel.changed.notify_one();
    });

    std::deque<ModelEvent> batch;
    bool finished = false;
    while (!finished) {
        {
            std::unique_lock lock(channel.mutex);
            channel.changed.wait(lock, [&] {
                return !channel.events.empty() || channel.result.has_value() || token.isCancelled();
            });
            if (token.isCancelled()) break;
            batch.swap(channel.events);
            // Read under the same lock as the swap: the result is set after the producer's last
            // event, so this batch holds all that remain and is still handed over.
            finished = channel.result.has_value();
        }
        for (auto& event : batch) {
            if (token.isCancelled()) break;
            onEvent(std::move(event));
        }
        batch.clear();
    }

    // Taken before the join, so a cancel that comes only after the last event was handled does not
    // turn a finished stream into a cancelled one.
    const bool stopped = token.isCancelled();
    worker.thread.join();
    auto result = std::move(*channel.result);
    if (stopped && result) return std::unexpected(AgentError::cancelled());
    return result;
}

} // namespace DesktopAgent
