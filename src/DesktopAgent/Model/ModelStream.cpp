#include "DesktopAgent/Model/ModelStream.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace DesktopAgent {

namespace {

// Events pass in batches: the consumer takes everything pending under one lock, and the producer
// signals only when the consumer sleeps, so a busy stream costs one lock per event and few wake-ups.
struct Channel {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ModelEvent> events;
    std::optional<std::expected<void, AgentError>> result;
    bool consumerWaits = false;
    // Whether events or the result are pending, readable without the lock.
    std::atomic<bool> posted = false;
};

// How long an idle consumer polls before it sleeps. A producer that parses lines faster than the
// network brings them would otherwise pay a wake-up for nearly every event.
constexpr auto pollTime = std::chrono::microseconds(50);

} // namespace

std::expected<void, AgentError> runModelStream(const ModelProducer& produce, const ModelEventHandler& onEvent,
                                               const DesktopCore::CancellationToken& token)
{
    Channel channel;
    const DesktopCore::CancellationToken producerToken = token.child();
    const ModelEventSink emit = [&channel](ModelEvent event) {
        bool wake = false;
        {
            const std::lock_guard lock(channel.mutex);
            channel.events.push_back(std::move(event));
            // Written only when it changes: the polling consumer reads this line.
            if (!channel.posted.load(std::memory_order_relaxed)) channel.posted.store(true, std::memory_order_release);
            wake = std::exchange(channel.consumerWaits, false);
        }
        if (wake) channel.changed.notify_one();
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
        channel.posted.store(true, std::memory_order_release);
        channel.changed.notify_one();
    });

    const DesktopCore::CancellationRegistration wake = token.onCancel([&channel] {
        const std::lock_guard lock(channel.mutex);
        channel.changed.notify_one();
    });

    std::vector<ModelEvent> batch;
    bool finished = false;
    while (!finished) {
        if (!channel.posted.load(std::memory_order_acquire)) {
            const auto until = std::chrono::steady_clock::now() + pollTime;
            while (!channel.posted.load(std::memory_order_acquire) && !token.isCancelled() &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
        }
        {
            std::unique_lock lock(channel.mutex);
            while (channel.events.empty() && !channel.result.has_value() && !token.isCancelled()) {
                channel.consumerWaits = true;
                channel.changed.wait(lock);
            }
            channel.consumerWaits = false;
            if (token.isCancelled()) break;
            // The emptied batch goes back, so the two vectors' capacity serves the whole stream.
            batch.swap(channel.events);
            channel.posted.store(false, std::memory_order_relaxed);
            finished = channel.result.has_value();
        }
        for (auto& event : batch) {
            if (token.isCancelled()) break;
            onEvent(std::move(event));
        }
        batch.clear();
    }

    const bool stopped = token.isCancelled();
    worker.thread.join();
    auto result = std::move(*channel.result);
    if (stopped && result) return std::unexpected(AgentError::cancelled());
    return result;
}

} // namespace DesktopAgent
