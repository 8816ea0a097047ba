/*
 * A single table checks how a retention rule, a moment and a calendar give an expiry date. A rule
 * is either the word "summer", meaning the next 1 August, or a whole number of months; anything
 * else gives no date. Inputs and expected results are UTC moments, while the date arithmetic runs
 * in the zone of the row's calendar.
 */
#include "Korvane/Calendar/RetentionExpiry.h"

#include <gtest/gtest.h>

#include <chrono>

namespace Korvane {
namespace {

using namespace std::chrono;

// A wall-clock moment in Amsterdam (UTC+1 in winter, +2 in summer), built from UTC parts.
sys_time<milliseconds> utc(int y, unsigned m, unsigned d, int h, int min, int s, int ms = 0)
{
    // The parts are added up as UTC and no zone is applied, so Amsterdam rows must be written with
    // their offset already taken off.
    return sys_days(year{y} / month{m} / day{d}) + hours(h) + minutes(min) + seconds(s) + milliseconds(ms);
}

TEST(RetentionExpiry, Table)
{
    const UserCalendar utcCalendar{"gregorian", "UTC"};
    const UserCalendar amsterdam{"gregorian", "Europe/Amsterdam"};
    struct Case {
        std::string_view name;
        // No rule (nullopt) and an empty rule are separate inputs, and both lead to no expiry.
        std::optional<std::string> rule;
        sys_time<milliseconds> now;
        UserCalendar calendar;
        std::optional<sys_time<milliseconds>> expected;
    };
    // "summer" gives a moment strictly after now: at midnight on 1 August 2025 the answer is
    // already 2026. Months keep the day number and let it run over: 31 January plus one month is
    // 31 February, three days past the 28th in 2025, hence 3 March, and two past the 29th in 2024,
    // hence 2 March. Milliseconds are dropped even for "0". In the wall-clock row 13:00 UTC is
    // 14:00 in Amsterdam, which in April is 12:00 UTC. Of the two huge numbers the first is 2^63,
    // one too many for a signed 64-bit integer; the second fits but reaches no usable date.
    const std::vector<Case> cases = {
        {"no rule", std::nullopt, utc(2025, 3, 1, 0, 0, 0), utcCalendar, std::nullopt},
        {"summer on the last second of July", "summer", utc(2025, 7, 31, 23, 59, 59), utcCalendar,
         utc(2025, 8, 1, 0, 0, 0)},
        {"summer on 1 August", "summer", utc(2025, 8, 1, 0, 0, 0), utcCalendar, utc(2026, 8, 1, 0, 0, 0)},
        {"summer in December", "summer", utc(2025, 12, 15, 10, 0, 0), utcCalendar, utc(2026, 8, 1, 0, 0, 0)},
        {"summer in January", "summer", utc(2025, 1, 2, 10, 0, 0), utcCalendar, utc(2025, 8, 1, 0, 0, 0)},
        // 31 July 22:30 UTC is already 1 August in Amsterdam; midnight there is 22:00 UTC.
        {"summer in the calendar's zone", "summer", utc(2025, 7, 31, 22, 30, 0), amsterdam, utc(2026, 7, 31, 22, 0, 0)},
        {"Summer with a capital", "Summer", utc(2025, 1, 2, 0, 0, 0), utcCalendar, std::nullopt},
        {"summer with a space", " summer", utc(2025, 1, 2, 0, 0, 0), utcCalendar, std::nullopt},
        {"fraction dropped", "3", utc(2025, 3, 15, 14, 30, 20, 700), utcCalendar, utc(2025, 6, 15, 14, 30, 20)},
        {"day runs over in a common year", "1", utc(2025, 1, 31, 10, 0, 0), utcCalendar, utc(2025, 3, 3, 10, 0, 0)},
        {"day runs over in a leap year", "1", utc(2024, 1, 31, 10, 0, 0), utcCalendar, utc(2024, 3, 2, 10, 0, 0)},
        {"plus sign", "+2", utc(2025, 1, 10, 8, 0, 0), utcCalendar, utc(2025, 3, 10, 8, 0, 0)},
        {"negative", "-1", utc(2025, 1, 10, 8, 0, 0), utcCalendar, utc(2024, 12, 10, 8, 0, 0)},
        {"zero", "0", utc(2025, 1, 10, 8, 0, 0, 999), utcCalendar, utc(2025, 1, 10, 8, 0, 0)},
        {"a year", "12", utc(2025, 5, 6, 7, 8, 9), utcCalendar, utc(2026, 5, 6, 7, 8, 9)},
        {"29 February plus a year", "12", utc(2024, 2, 29, 12, 0, 0), utcCalendar, utc(2025, 3, 1, 12, 0, 0)},
        // Wall-clock time is kept across the change to summer time.
        {"months keep the wall clock", "3", utc(2025, 1, 15, 13, 0, 0), amsterdam, utc(2025, 4, 15, 12, 0, 0)},
        {"decimal", "1.5", utc(2025, 1, 1, 0, 0, 0), utcCalendar, std::nullopt},
        {"trailing space", "3 ", utc(2025, 1, 1, 0, 0, 0), utcCalendar, std::nullopt},
        {"word", "drie", utc(2025, 1, 1, 0, 0, 0), utcCalendar, std::nullopt},
        {"empty", "", utc(2025, 1, 1, 0, 0, 0), utcCalendar, std::nullopt},
        {"sign only", "+", utc(2025, 1, 1, 0, 0, 0), utcCalendar, std::nullopt},
        {"beyond 64 bits", "9223372036854775808", utc(2025, 1, 1, 0, 0, 0), utcCalendar, std::nullopt},
        {"beyond any calendar", "9223372036854775807", utc(2025, 1, 1, 0, 0, 0), utcCalendar, std::nullopt},
        {"unknown zone", "3", utc(2025, 1, 1, 0, 0, 0), UserCalendar{"gregorian", "Mars/Olympus"}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = retentionExpiryDate(c.rule, c.now, c.calendar);
        // The expected moment is converted from milliseconds to the system clock's own time point,
        // so that both optionals hold the same type. Rows without a date are compared with
        // nullopt, because reading an empty expected value would be undefined.
        if (c.expected)
            EXPECT_EQ(got, std::optional<system_clock::time_point>(*c.expected)) << c.name;
        else
            EXPECT_EQ(got, std::nullopt) << c.name;
    }
}

} // namespace
} // namespace Korvane
