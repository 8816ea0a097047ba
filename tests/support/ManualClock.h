// The clock the tests move by hand, so waiting code runs without sleeping.

#pragma once

#include "DesktopCore/Clock.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace DesktopCore {

// Time that moves only when a test says so. advance() moves both clocks and wakes every sleeper
// whose deadline it reached; setWall() moves only the wall clock (a user changing the date).
class ManualClock final : public Clock {
public:
    // Starts at a fixed, recognisable moment (2024-01-01 00:00:00 UTC; monotonic time one day in).
    ManualClock();
    ManualClock(WallTime wall, MonotonicTime monotonic);

    WallTime wallNow() const override;
    MonotonicTime monotonicNow() const override;
    bool sleepUntil(MonotonicTime deadline, const CancellationToken& token) const override;

    void advance(Duration duration);
    void setWall(WallTime wall);

    // Threads blocked in sleepUntil right now. A sleeper leaves the count the moment advance() or a
    // cancel releases it, before its thread has woken, so waiting for its next sleep is exact.
    std::size_t sleeperCount() const;
    // Waits (in real time, at most `limit`) until at least `count` threads are blocked in
    // sleepUntil, so a test advances only once the code under test is waiting. False on time-out,
    // which only a fault in the code under test causes.
    [[nodiscard]] bool waitForSleepers(std::size_t count,
                                       std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable timeMoved_;
    mutable std::condition_variable sleepersChanged_;
    WallTime wall_;
    MonotonicTime monotonic_;
    struct Sleeper {
        MonotonicTime deadline;
        bool released = false;
    };
    mutable std::vector<Sleeper*> sleepers_;

    void releaseLocked(Sleeper& sleeper) const;
};

} // namespace DesktopCore
