// How a record's time is read from a timestamp, a seconds map, RFC 3339 text or milliseconds.

#include "Korvane/Records/RecordTimes.h"

#include <cmath>
#include <cstdint>
#include <string_view>

namespace Korvane {
namespace {

using namespace std::chrono;

// Turns stored time values of several shapes into one clock moment, or none when the value does
// not fit. firestoreDate() picks the path by the value's kind: text goes to internetDateTime(),
// which reads fixed positions through digits(), while numbers go to fromSeconds(), which checks
// the range before it converts.
bool digits(std::string_view text, std::size_t from, std::size_t count, int& out)
{
    if (from + count > text.size()) return false;
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM)", strictly: no blanks, the zone required.
std::optional<RecordTime> internetDateTime(std::string_view text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The size test stands before the first indexed character. Twenty is the shortest text that
    // can pass, 19 characters of date and time plus "Z", so the indexes up to 19 exist from here
    // on.
    if (!digits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2, month) ||
        text[7] != '-' || !digits(text, 8, 2, day) || text[10] != 'T' || !digits(text, 11, 2, hour) ||
        text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second))
        return std::nullopt;
    std::size_t at = 19;
    nanoseconds fraction{0};
    if (text[at] == '.') {
        ++at;
        const auto start = at;
        std::int64_t nanos = 0;
        // Each digit is worth a tenth of the one before: ".25" gives 2 × 100,000,000 + 5 ×
        // 10,000,000 = 250,000,000 ns. After nine digits the scale is 0, so further digits are
        // accepted but add nothing.
        std::int64_t scale = 100'000'000;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            nanos += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == start) return std::nullopt;
        fraction = nanoseconds(nanos);
    }
    if (at >= text.size()) return std::nullopt;
    minutes offset{0};
    if (text[at] == 'Z') {
        if (at + 1 != text.size()) return std::nullopt;
    } else if (text[at] == '+' || text[at] == '-') {
        int offsetHours = 0, offsetMinutes = 0;
        if (at + 6 != text.size() || !digits(text, at + 1, 2, offsetHours) || text[at + 3] != ':' ||
            !digits(text, at + 4, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        offset = hours(offsetHours) + minutes(offsetMinutes);
        if (text[at] == '-') offset = -offset;
    } else {
        return std::nullopt;
    }
    const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    // Second 60 is let through for leap seconds; the sum below carries it into the next minute.
    if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    // The offset is taken away to reach UTC: 12:00 at +02:00 becomes 10:00.
    const auto moment = sys_days(date) + hours(hour) + minutes(minute) + seconds(second) + fraction - offset;
    return time_point_cast<system_clock::duration>(moment);
}

// Seconds (with fraction) as a moment; none outside what the clock can hold.
std::optional<RecordTime> fromSeconds(double value)
{
    if (!std::isfinite(value)) return std::nullopt;
    // Converting a double that is too large for the clock's integer count is undefined, so the
    // range is tested in seconds before the cast.
    const double limit = static_cast<double>(duration_cast<seconds>(system_clock::duration::max()).count());
    if (std::abs(value) >= limit) return std::nullopt;
    return RecordTime(duration_cast<system_clock::duration>(duration<double>(value)));
}

} // namespace

std::optional<RecordTime> firestoreDate(const DesktopCore::AnyValue* value)
{
    if (!value) return std::nullopt;
    if (auto stamp = value->timestampValue()) return stamp->timePoint();
    if (const auto* map = value->mapValue()) {
        auto found = map->find("_seconds");
        if (found == map->end()) found = map->find("seconds");
        if (found == map->end()) return std::nullopt;
        if (found->second.kind() != DesktopCore::AnyValue::Kind::Integer &&
            found->second.kind() != DesktopCore::AnyValue::Kind::Double)
            return std::nullopt;
        return fromSeconds(*found->second.numberValue());
    }
    if (const auto* text = value->stringValue()) return internetDateTime(*text);
    if (value->kind() == DesktopCore::AnyValue::Kind::Integer || value->kind() == DesktopCore::AnyValue::Kind::Double)
        return fromSeconds(*value->numberValue() / 1000.0);
    return std::nullopt;
}

} // namespace Korvane
