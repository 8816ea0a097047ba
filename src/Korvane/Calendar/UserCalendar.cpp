// The user's calendar system and time zone, in which dates are split into years, months and days.

#include "Korvane/Calendar/UserCalendar.h"

#include "Korvane/Calendar/ICUCalendar.h"

#include <unicode/timezone.h>

#include <cmath>

namespace Korvane {

UserCalendar UserCalendar::current()
{
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    std::string name;
    id.toUTF8String(name);
    return UserCalendar{"gregorian", name};
}

namespace ICUCalendar {

std::unique_ptr<icu::Calendar> make(const UserCalendar& calendar)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::TimeZone* zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.timeZone));
    const std::string localeID = "en_US@calendar=" + calendar.identifier;
    std::unique_ptr<icu::Calendar> made(icu::Calendar::createInstance(zone, icu::Locale(localeID.c_str()), status));
    if (U_FAILURE(status) || !made) return nullptr;
    // ICU answers an unknown zone with "Etc/Unknown" (GMT); refuse it rather than guess.
    icu::UnicodeString id;
    made->getTimeZone().getID(id);
    if (id == icu::UnicodeString(u"Etc/Unknown")) return nullptr;
    return made;
}

UDate fromTimePoint(std::chrono::system_clock::time_point moment)
{
    const auto milliseconds = std::chrono::floor<std::chrono::milliseconds>(moment.time_since_epoch());
    return static_cast<UDate>(milliseconds.count());
}

UDate fromTimePoint(std::chrono::sys_time<std::chrono::microseconds> moment)
{
    const auto milliseconds = std::chrono::floor<std::chrono::milliseconds>(moment.time_since_epoch());
    return static_cast<UDate>(milliseconds.count());
}

std::optional<std::chrono::system_clock::time_point> toTimePoint(UDate date)
{
    using Clock = std::chrono::system_clock;
    // Nanosecond ticks in 64 bits span about ±292 years around 1970.
    constexpr double limit = 9.0e12; // milliseconds
    if (!std::isfinite(date) || std::abs(date) > limit) return std::nullopt;
    const auto milliseconds = std::chrono::milliseconds(static_cast<std::int64_t>(date));
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(milliseconds));
}

} // namespace ICUCalendar

} // namespace Korvane
