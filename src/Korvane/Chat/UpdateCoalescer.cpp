// Turning a burst of change notices into at most one flush per interval.

#include "Korvane/Chat/UpdateCoalescer.h"

#include <algorithm>

namespace Korvane {

UpdateCoalescer::UpdateCoalescer(std::chrono::milliseconds interval, std::shared_ptr<const DesktopCore::Clock> clock,
                                 QObject* parent)
    : QObject(parent), interval_(interval), clock_(std::move(clock))
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &UpdateCoalescer::fire);
}

void UpdateCoalescer::request()
{
    // A timer that is already running covers this notice too. Restarting it would push the flush
    // back at every notice, so a steady burst might never flush.
    if (timer_.isActive()) return;
    auto wait = std::chrono::milliseconds(0);
    if (lastFlush_) {
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(clock_->monotonicNow() - *lastFlush_);
        // With an interval of 33 ms and a flush 10 ms ago the wait is 23 ms; after 50 ms the
        // difference is -17, which clamps to 0, so the timer fires on the next turn of the event
        // loop.
        wait = std::clamp(interval_ - since, std::chrono::milliseconds(0), interval_);
    }
    timer_.start(wait);
}

void UpdateCoalescer::flushNow()
{
    timer_.stop();
    fire();
}

void UpdateCoalescer::fire()
{
    // Stamped before the signal, so a request made from a directly connected slot already waits
    // out the new interval.
    lastFlush_ = clock_->monotonicNow();
    Q_EMIT flush();
}

} // namespace Korvane
