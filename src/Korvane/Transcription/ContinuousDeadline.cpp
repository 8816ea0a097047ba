// A deadline of the transcript waits kept on a clock that counts while the computer sleeps.

#include "Korvane/Transcription/ContinuousDeadline.h"

#include "Korvane/Backend/ModelThreads.h"

#include <QPointer>

#include <thread>
#include <utility>

namespace Korvane {

ContinuousDeadline::ContinuousDeadline(std::shared_ptr<const DesktopCore::Clock> clock,
                                       DesktopCore::Clock::Duration limit, QObject* context,
                                       std::function<void()> expired)
    : running_(DesktopCore::CancellationToken())
{
    const auto deadline = clock->monotonicNow() + limit;
    // Its own thread, not the pool's: the sleep lasts as long as the wait, and a stop wakes it at once.
    std::thread([clock = std::move(clock), deadline, token = *running_, guard = QPointer<QObject>(context),
                 expired = std::move(expired)]() mutable {
        if (!clock->sleepUntil(deadline, token)) return;
        onMainThread(guard, [token, expired = std::move(expired)](QObject&) {
            if (!token.isCancelled()) expired();
        });
    }).detach();
}

ContinuousDeadline::ContinuousDeadline(ContinuousDeadline&& other) noexcept
    : running_(std::exchange(other.running_, std::nullopt))
{
}

ContinuousDeadline& ContinuousDeadline::operator=(ContinuousDeadline&& other) noexcept
{
    if (this != &other) {
        stop();
        running_ = std::exchange(other.running_, std::nullopt);
    }
    return *this;
}

void ContinuousDeadline::stop()
{
    if (running_) running_->cancel();
    running_.reset();
}

} // namespace Korvane
