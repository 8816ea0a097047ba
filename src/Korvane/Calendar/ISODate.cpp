// Reading and writing ISO 8601 internet date-times.

#include "Korvane/Calendar/ISODate.h"

#include <fmt/format.h>

namespace Korvane {

namespace {

// Reads exactly `count` digits at `position`.
std::optional<int> digits(std::string_view text, std::size_t& position, std::size_t count)
{
    // The position moves only after all the digits are read, so a failed read leaves it where it
    // was.
    if (position + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[position + i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    position += count;
    return value;
}

bool expect(std::string_view text, std::size_t& position, char c)
{
    if (position >= text.size() || text[position] != c) return false;
    ++position;
    return true;
}

} // namespace

std::optional<ISOMoment> parseISODate(std::string_view text)
{
    using namespace std::chrono;
    std::size_t p = 0;
    const auto year = digits(text, p, 4);
    if (!year || *year == 0 || !expect(text, p, '-')) return std::nullopt;
    const auto month = digits(text, p, 2);
    if (!month || !expect(text, p, '-')) return std::nullopt;
    const auto day = digits(text, p, 2);
    if (!day || !expect(text, p, 'T')) return std::nullopt;
    const auto hour = digits(text, p, 2);
    if (!hour || !expect(text, p, ':')) return std::nullopt;
    const auto minute = digits(text, p, 2);
    if (!minute || !expect(text, p, ':')) return std::nullopt;
    const auto second = digits(text, p, 2);
    if (!second) return std::nullopt;
    // The day is checked only roughly here; whether it exists in its month is settled by date.ok()
    // below. A leap second written as 60 is refused.
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;

    nanoseconds fraction{0};
    if (p < text.size() && text[p] == '.') {
        ++p;
        const std::size_t begin = p;
        std::int64_t nanos = 0;
        std::int64_t place = 100'000'000;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
            // Each digit is worth a tenth of the one before: ".25" gives 200,000,000 + 50,000,000
            // nanoseconds. After nine digits place is 0, so further digits are read past without
            // changing or overflowing the sum.
            nanos += (text[p] - '0') * place;
            place /= 10;
            ++p;
        }
        // A point must be followed by at least one digit.
        if (p == begin) return std::nullopt;
        fraction = nanoseconds(nanos);
    }

    minutes offset{0};
    // Z is consumed here and leaves the offset at zero. Text with neither Z nor a signed offset is
    // refused, since its moment would be unknown.
    if (expect(text, p, 'Z')) {
    } else if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        const int sign = text[p] == '-' ? -1 : 1;
        ++p;
        const auto offsetHours = digits(text, p, 2);
        if (!offsetHours || !expect(text, p, ':')) return std::nullopt;
        const auto offsetMinutes = digits(text, p, 2);
        if (!offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59) return std::nullopt;
        // The sign applies to hours and minutes together: "-05:30" is -330 minutes, not -300 + 30.
        offset = minutes(sign * (*offsetHours * 60 + *offsetMinutes));
    } else {
        return std::nullopt;
    }
    // Anything left after the zone, even a space, makes the whole text invalid.
    if (p != text.size()) return std::nullopt;

    const year_month_day date{std::chrono::year{*year}, std::chrono::month{static_cast<unsigned>(*month)},
                              std::chrono::day{static_cast<unsigned>(*day)}};
    if (!date.ok()) return std::nullopt;
    // The written time is local to its offset, so the offset is subtracted to reach UTC: 10:00 at
    // +01:00 is 09:00Z.
    const sys_seconds moment = sys_days(date) + hours(*hour) + minutes(*minute) + seconds(*second) - offset;
    // The fraction is added after widening to microseconds, because whole seconds could not hold
    // it. The cast cuts rather than rounds: 1,900 nanoseconds become 1 microsecond.
    return time_point_cast<microseconds>(moment) + duration_cast<microseconds>(fraction);
}

std::string iso8601InternetDate(ISOMoment moment)
{
    using namespace std::chrono;
    // Floor, not a plain cast, which would round towards zero: half a second before 1970 must give
    // 23:59:59 of 31 December 1969. The same holds for the days below, and keeps the time of day
    // from being negative.
    const auto secondsSinceEpoch = floor<seconds>(moment);
    const sys_days date = floor<days>(secondsSinceEpoch);
    const year_month_day ymd(date);
    const hh_mm_ss<seconds> time(secondsSinceEpoch - date);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), time.hours().count(),
                       time.minutes().count(), time.seconds().count());
}

} // namespace Korvane
