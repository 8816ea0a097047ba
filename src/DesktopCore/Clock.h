// The time source every waiting feature takes, so tests can move time instead of sleeping.

#pragma once

#include "DesktopCore/CancellationToken.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace DesktopCore {

// The time source every waiting feature takes, so tests can move time instead of sleeping.
class Clock {
public:
    using WallTime = std::chrono::system_clock::time_point;
    using MonotonicTime = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;

    virtual ~Clock() = default;

    virtual WallTime wallNow() const = 0;
    virtual MonotonicTime monotonicNow() const = 0;

    // Blocks until the monotonic deadline. False when the token is (or becomes) cancelled first;
    // a cancel wakes the sleeper promptly.
    virtual bool sleepUntil(MonotonicTime deadline, const CancellationToken& token) const = 0;
    bool sleepFor(Duration duration, const CancellationToken& token) const
    {
        return sleepUntil(monotonicNow() + duration, token);
    }
};

// Real time: the system and steady clocks.
class SystemClock final : public Clock {
public:
    // One instance serves the whole process.
    static std::shared_ptr<SystemClock> shared();

    WallTime wallNow() const override;
    MonotonicTime monotonicNow() const override;
    bool sleepUntil(MonotonicTime deadline, const CancellationToken& token) const override;
};

// Real time whose monotonic clock is the boot clock, which keeps counting while the computer is
// suspended, so a wait of hours ends on time after a sleep. Its monotonic time points are boot-clock
// readings; compare them only with each other.
class BootClock final : public Clock {
public:
    static std::shared_ptr<BootClock> shared();

    WallTime wallNow() const override;
    MonotonicTime monotonicNow() const override;
    bool sleepUntil(MonotonicTime deadline, const CancellationToken& token) const override;
};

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
