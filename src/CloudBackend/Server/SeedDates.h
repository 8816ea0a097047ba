// Moving a seed's dates to another day, so a demo written for one day reads as if written for another.

#pragma once

#include "DesktopCore/JSONValue.h"

#include <chrono>
#include <string>
#include <string_view>

namespace CloudBackend {

// How far a seed's dates move: whole days for a date (and an ISO week or a compact YYYYMMDD
// date), whole calendar months for a month key, so the seed's own month becomes the new one.
struct SeedShift {
    std::chrono::days days{0};
    std::chrono::months months{0};

    // From the day the seed was written for to the day it is to read as.
    static SeedShift between(std::chrono::sys_days written, std::chrono::sys_days today);
    bool none() const { return days.count() == 0 && months.count() == 0; }
};

// "YYYY-MM-DD" with a real day; none for anything else.
std::optional<std::chrono::sys_days> parseSeedDay(std::string_view text);
// The day as "YYYY-MM-DD".
std::string seedDayText(std::chrono::sys_days day);

// The text with each date it holds moved: "YYYY-MM-DD" (also as the start of a timestamp, its time
// kept), "YYYY-MM" (a month key, also at the end of an identifier), "YYYY-wNN" (an ISO week) and
// "YYYYMMDD" (a date inside an identifier). Only years 2000-2099 count, and a run of digits longer
// than the form (an invoice number "2026-0007") is no date.
std::string movedDates(std::string_view text, const SeedShift& shift);
// Every text of the value moved, member names included.
void moveDates(DesktopCore::JSONValue& value, const SeedShift& shift);

} // namespace CloudBackend
