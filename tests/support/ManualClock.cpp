// The clock the tests move by hand: its time, its sleepers and their release.

#include "support/ManualClock.h"

namespace DesktopCore {

ManualClock::ManualClock()
    : ManualClock(WallTime(std::chrono::seconds(1'704'067'200)), MonotonicTime(std::chrono::hours(24)))
{
}

ManualClock::ManualClock(WallTime wall, MonotonicTime monotonic) : wall_(wall), monotonic_(monotonic) {}

Clock::WallTime ManualClock::wallNow() const
{
    std::lock_guard lock(mutex_);
    return wall_;
}

Clock::MonotonicTime ManualClock::monotonicNow() const
{
    std::lock_guard lock(mutex_);
    return monotonic_;
}

bool ManualClock::sleepUntil(MonotonicTime deadline, const CancellationToken& token) const
{
    Sleeper sleeper{deadline};
    // Registered before taking the mutex: on an already cancelled token the callback runs at once.
    auto registration = token.onCancel([this, &sleeper] {
        std::lock_guard lock(mutex_);
        releaseLocked(sleeper);
        timeMoved_.notify_all();
    });
    {
        std::unique_lock lock(mutex_);
        if (token.isCancelled()) return false;
        if (monotonic_ >= deadline) return true;
        sleepers_.push_back(&sleeper);
        sleepersChanged_.notify_all();
        timeMoved_.wait(lock, [&] { return token.isCancelled() || monotonic_ >= deadline; });
        releaseLocked(sleeper);
    }
    registration.reset();
    return !token.isCancelled();
}

void ManualClock::releaseLocked(Sleeper& sleeper) const
{
    if (sleeper.released) return;
    sleeper.released = true;
    std::erase(sleepers_, &sleeper);
    sleepersChanged_.notify_all();
}

void ManualClock::advance(Duration duration)
{
    std::lock_guard lock(mutex_);
    monotonic_ += duration;
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
    // Released here rather than when their threads wake, so the count is exact right after advance().
    for (auto* sleeper : std::vector(sleepers_))
        if (sleeper->deadline <= monotonic_) releaseLocked(*sleeper);
    timeMoved_.notify_all();
}

void ManualClock::setWall(WallTime wall)
{
    std::lock_guard lock(mutex_);
    wall_ = wall;
}

std::size_t ManualClock::sleeperCount() const
{
    std::lock_guard lock(mutex_);
    return sleepers_.size();
}

bool ManualClock::waitForSleepers(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(mutex_);
    return sleepersChanged_.wait_for(lock, limit, [&] { return sleepers_.size() >= count; });
}

} // namespace DesktopCore
