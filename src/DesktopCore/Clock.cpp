// The system, boot and hand-moved clocks and how each sleeps.

#include "DesktopCore/Clock.h"
#include "DesktopCore/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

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

std::shared_ptr<BootClock> BootClock::shared()
{
    static const auto instance = std::make_shared<BootClock>();
    return instance;
}

Clock::WallTime BootClock::wallNow() const { return std::chrono::system_clock::now(); }

Clock::MonotonicTime BootClock::monotonicNow() const
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return MonotonicTime(std::chrono::duration_cast<Duration>(std::chrono::seconds(now.tv_sec) +
                                                             std::chrono::nanoseconds(now.tv_nsec)));
}

bool BootClock::sleepUntil(MonotonicTime deadline, const CancellationToken& token) const
{
    if (token.isCancelled()) return false;
    // A boot-clock timer fires at the deadline also when the computer slept in between; the event
    // descriptor lets a cancel wake the poll at once.
    FileDescriptor timer(timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC));
    FileDescriptor wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (timer.get() < 0 || wake.get() < 0) {
        // Without descriptors: wait on the steady clock for the same span.
        return SystemClock::shared()->sleepFor(deadline - monotonicNow(), token);
    }
    const auto since = std::max(deadline.time_since_epoch(), Duration(1));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(seconds.count());
    when.it_value.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
    if (timerfd_settime(timer.get(), TFD_TIMER_ABSTIME, &when, nullptr) != 0)
        return SystemClock::shared()->sleepFor(deadline - monotonicNow(), token);
    auto registration = token.onCancel([fd = wake.get()] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(fd, &one, sizeof one);
    });
    pollfd waits[2] = {{timer.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
    while (!token.isCancelled() && monotonicNow() < deadline) {
        if (poll(waits, 2, -1) < 0 && errno != EINTR) break;
        if (waits[0].revents & POLLIN) break;
    }
    registration.reset();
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
