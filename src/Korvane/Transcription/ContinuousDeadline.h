// A deadline of the transcript waits kept on a clock that counts while the computer sleeps.

#pragma once

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Clock.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace Korvane {

// Calls `expired` on `context`'s thread once `limit`, taken from now, has passed on `clock`'s
// monotonic time (the boot clock in the application). Qt's timers stop while the computer is
// suspended and may fire a twentieth early or late; a half-hour wait must end on time regardless.
// Nothing is called once the deadline is stopped, destroyed, or `context` is gone.
class ContinuousDeadline {
public:
    ContinuousDeadline() = default;
    ContinuousDeadline(std::shared_ptr<const DesktopCore::Clock> clock, DesktopCore::Clock::Duration limit,
                       QObject* context, std::function<void()> expired);
    ~ContinuousDeadline() { stop(); }
    ContinuousDeadline(ContinuousDeadline&& other) noexcept;
    ContinuousDeadline& operator=(ContinuousDeadline&& other) noexcept;
    ContinuousDeadline(const ContinuousDeadline&) = delete;
    ContinuousDeadline& operator=(const ContinuousDeadline&) = delete;

    // Harmless when it has fired or was stopped.
    void stop();
    // Whether it is running (started and not stopped).
    explicit operator bool() const { return running_.has_value(); }

private:
    std::optional<DesktopCore::CancellationToken> running_;
};

} // namespace Korvane
