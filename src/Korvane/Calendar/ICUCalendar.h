// The bridge between the user's calendar, the standard clock and ICU.

#pragma once

// Private to the backend records: the bridge between UserCalendar, std::chrono and ICU.

#include "Korvane/Calendar/UserCalendar.h"

#include <unicode/calendar.h>

#include <chrono>
#include <memory>
#include <optional>

namespace Korvane::ICUCalendar {

// None when ICU cannot make the calendar (unknown identifier or zone are ICU's to judge).
std::unique_ptr<icu::Calendar> make(const UserCalendar& calendar);

// Milliseconds since 1970, rounded down: finer parts are lost, as in every ICU calendar.
UDate fromTimePoint(std::chrono::system_clock::time_point moment);
// Moments beyond the system clock's range (years 0001 to 9999).
UDate fromTimePoint(std::chrono::sys_time<std::chrono::microseconds> moment);
// None outside the clock's range.
std::optional<std::chrono::system_clock::time_point> toTimePoint(UDate date);

} // namespace Korvane::ICUCalendar
