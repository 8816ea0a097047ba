// The steps of a usage session: begin, hide, resume and reset.

#include "Korvane/Session/SessionLifecycle.h"

#include <cmath>

namespace Korvane {

void SessionLifecycle::begin(std::string id, Time now)
{
    entry = Entry{std::move(id), now};
    hiddenAt.reset();
    lastCheckpoint = now;
}

std::optional<SessionLifecycle::Time> SessionLifecycle::markHidden(Time now)
{
    // A second hide, such as sleep after hiding, keeps the first time, so the absence is measured
    // from its real beginning.
    if (!entry || hiddenAt) return std::nullopt;
    hiddenAt = now;
    return now;
}

std::optional<SessionLifecycle::Entry> SessionLifecycle::resume(Time now, const std::function<std::string()>& newID)
{
    if (!entry || !hiddenAt) return std::nullopt;
    const Time hidden = *hiddenAt;
    // Cleared before the limit is checked, so a short absence simply continues the session. Hidden
    // for 299 seconds gives none; at exactly 300 a new session starts, and only then is `newID`
    // called.
    hiddenAt.reset();
    if (now - hidden < absenceLimit) return std::nullopt;
    entry = Entry{newID(), now};
    lastCheckpoint = now;
    return entry;
}

std::int64_t SessionLifecycle::duration(Time until) const
{
    return entry ? roundedSeconds(entry->start, until) : 0;
}

void SessionLifecycle::reset()
{
    entry.reset();
    hiddenAt.reset();
    lastCheckpoint.reset();
}

std::int64_t SessionLifecycle::roundedSeconds(Time from, Time until)
{
    const double seconds = std::chrono::duration<double>(until - from).count();
    const double rounded = std::round(seconds); // halves away from zero
    // 0.4 gives 0, 0.5 gives 1, and a clock set back gives 0 instead of a negative duration.
    return rounded < 1 ? 0 : static_cast<std::int64_t>(rounded);
}

} // namespace Korvane
