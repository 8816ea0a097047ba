// How a record still being processed is watched for its raw segments, against a timeout.

#include "Korvane/Transcription/RawSegmentsWait.h"

#include "Korvane/Transcription/CloudAudioFiles.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

namespace Korvane {

using CloudBackend::BackendError;

// Two threads race, one listening to the document and one sleeping for `limit`, and the caller
// blocks until both have ended. True means raw segments arrived, false that the time ran out
// first, and an error that the listener reported one first. With a limit of 60 s and segments
// after 12 s, the watch stores true, the cancel ends the sleep, and the sleep's own error is
// dropped.
std::expected<bool, BackendError> waitForRawSegments(const CloudBackend::DocumentReference& reference,
                                                     const DesktopCore::Clock& clock,
                                                     DesktopCore::Clock::Duration limit)
{
    using Answer = std::expected<bool, BackendError>;
    const DesktopCore::CancellationToken group;
    std::mutex lock;
    std::optional<Answer> first;
    // The first child to end gives the answer and cancels the other; what that one yields is dropped.
    const auto settle = [&](Answer answer) {
        {
            const std::lock_guard hold(lock);
            if (first) return;
            first = std::move(answer);
        }
        // Outside the lock, so the losing child can pass through `settle` without waiting for the
        // cancellation to finish.
        group.cancel();
    };
    {
        // Leaving this block joins both threads: the locals they capture outlive them, and `first`
        // is set and can be read without the lock.
        const std::jthread watch([&] { settle(watchForRawSegments(reference, group)); });
        const std::jthread timeout([&] { settle(processingTimeout(clock, limit, group)); });
    }
    return first.value_or(false);
}

std::expected<bool, BackendError> watchForRawSegments(const CloudBackend::DocumentReference& reference,
                                                      const DesktopCore::CancellationToken& cancel)
{
    // The listener's deliveries, queued so the watch takes them one at a time.
    struct Stream {
        std::mutex lock;
        std::condition_variable changed;
        std::deque<std::variant<DesktopCore::AnyValue::Map, BackendError>> pending;
        bool ended = false;
    };
    // Each callback holds its own share, so one that runs late still finds a live queue.
    const auto stream = std::make_shared<Stream>();
    const auto push = [stream](auto delivery) {
        {
            const std::lock_guard hold(stream->lock);
            stream->pending.emplace_back(std::move(delivery));
        }
        stream->changed.notify_all();
    };
    const auto stop = cancel.onCancel([stream] {
        {
            const std::lock_guard hold(stream->lock);
            stream->ended = true;
        }
        stream->changed.notify_all();
    });
    auto listener =
        reference.addSnapshotListener([push](const CloudBackend::DocumentSnapshot& snapshot) { push(snapshot.data()); },
                                      [push](const BackendError& error) { push(error); });
    while (true) {
        std::unique_lock hold(stream->lock);
        stream->changed.wait(hold, [&] { return stream->ended || !stream->pending.empty(); });
        // Cancellation wins over deliveries still queued; this false is dropped, since the timeout
        // has already settled.
        if (stream->ended) return false;
        auto next = std::move(stream->pending.front());
        stream->pending.pop_front();
        // Released before the snapshot is examined, so the listener can queue the next one
        // meanwhile.
        hold.unlock();
        if (const auto* error = std::get_if<BackendError>(&next)) return std::unexpected(*error);
        // A snapshot without raw segments settles nothing; the loop waits for the next.
        if (!rawSegments(std::get<DesktopCore::AnyValue::Map>(next)).empty()) return true;
    }
}

std::expected<bool, BackendError> processingTimeout(const DesktopCore::Clock& clock, DesktopCore::Clock::Duration limit,
                                                    const DesktopCore::CancellationToken& cancel)
{
    // A sleep cut short must not pass for a timeout, which is the plain false below.
    if (!clock.sleepFor(limit, cancel))
        return std::unexpected(
            BackendError(CloudBackend::Service::firestore, CloudBackend::StatusCode::cancelled, "wait cancelled"));
    return false;
}

} // namespace Korvane
