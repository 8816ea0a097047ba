// Turning a burst of change notices into at most one flush per interval.

#pragma once

#include "DesktopCore/Clock.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

namespace Korvane {

// Turns a burst of change notices into at most one `flush` per interval: the first notice after a
// quiet interval flushes on the next turn of the event loop, later ones wait for the interval's
// end. A streaming answer changes hundreds of times a second; the view needs about thirty.
class UpdateCoalescer : public QObject {
    Q_OBJECT

public:
    explicit UpdateCoalescer(std::chrono::milliseconds interval = std::chrono::milliseconds(33),
                             std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared(),
                             QObject* parent = nullptr);

    void request();
    bool pending() const { return timer_.isActive(); }
    // Flushes a pending request now (a snapshot that must show at once, such as the first).
    void flushNow();

Q_SIGNALS:
    void flush();

private:
    void fire();

    std::chrono::milliseconds interval_;
    std::shared_ptr<const DesktopCore::Clock> clock_;
    QTimer timer_;
    std::optional<DesktopCore::Clock::MonotonicTime> lastFlush_;
};

} // namespace Korvane
