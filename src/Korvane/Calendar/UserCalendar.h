// The user's calendar system and time zone, in which dates are split into years, months and days.

#pragma once

#include <string>

namespace Korvane {

// The calendar in which dates are split into years, months and days: a calendar system by its
// ICU identifier and a time zone by its IANA name. The rules that count months or find the next
// summer take it as an argument so that tests can fix both.
struct UserCalendar {
    std::string identifier = "gregorian";
    std::string timeZone = "UTC";

    // The Gregorian calendar in the system's time zone.
    static UserCalendar current();

    friend bool operator==(const UserCalendar&, const UserCalendar&) = default;
};

} // namespace Korvane
