// The time source every waiting feature takes, so tests can move time instead of sleeping.

#pragma once

#include "DesktopCore/CancellationToken.h"

#include <chrono>
#include <memory>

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

} // namespace DesktopCore
