#include "DesktopCore/Clock.h"

#include <algorithm>
#include <utility>

namespace DesktopCore {

std::shared_ptr<SystemClock> SystemClock::shared()
{
    static const auto instance = std::make_shared<SystemClock>();
    return instance;
}

Clock::WallTime SystemClock::wallNow() const { return std::chrono::system_clock::now(); }

Clock::MonotonicTime SystemClock::monotonicNow() const { return std::chrono::steady_clock::now(); }

bool SystemClock::sleepUntil(MonotonicTime deadline, const CancellationToken& token) const
{
    if (token.isCancelled()) return false;
    std::mutex mutex;
    std::condition_variable wake;
    // The callback takes the mutex before notifying, so a cancel between the waiter's check and its
    // wait cannot be missed. The registration is destroyed before the mutex and condition.
    auto registration = token.onCancel([&] {
        std::lock_guard lock(mutex);
        wake.notify_all();
    });
    std::unique_lock lock(mutex);
    wake.wait_until(lock, deadline, [&] { return token.isCancelled(); });
    lock.unlock();
    return !token.isCancelled();
}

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
