// Moving the dates a seed's texts hold by a whole number of days (months for month keys).

#include "CloudBackend/Server/SeedDates.h"

#include <fmt/format.h>

#include <optional>
#include <utility>
#include <vector>

namespace CloudBackend {

using DesktopCore::JSONValue;
using namespace std::chrono;

namespace {

// Compares with the ASCII digits directly; std::isdigit is undefined for negative char values,
// which bytes of non-ASCII text can be.
bool digit(char c) { return c >= '0' && c <= '9'; }

// The number the digits at [at, at + count) spell; none unless all are digits and inside the text.
std::optional<int> number(std::string_view text, std::size_t at, std::size_t count)
{
    // Checked before any character is read, so callers may ask for positions past the end and
    // simply get none.
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t index = at; index < at + count; ++index) {
        if (!digit(text[index])) return std::nullopt;
        value = value * 10 + (text[index] - '0');
    }
    return value;
}

// False past the end of the text, so callers need no length test of their own.
bool charIs(std::string_view text, std::size_t at, char wanted) { return at < text.size() && text[at] == wanted; }
// Whether the text ends at `at` or goes on with something other than a digit.
bool digitsEnd(std::string_view text, std::size_t at) { return at >= text.size() || !digit(text[at]); }

// Turns the parts into a day only if the calendar has it: month 13 or 30 February gives none.
std::optional<sys_days> realDay(int year, int month, int day)
{
    const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok()) return std::nullopt;
    return sys_days(date);
}

// The Monday of ISO week 1 of the year: the week that holds 4 January.
sys_days firstIsoMonday(int year)
{
    const sys_days fourth{std::chrono::year(year) / January / 4};
    // Subtracting weekdays gives 0 to 6 days, never a negative number, so this goes back to the
    // Monday on or before. 4 January 2026 is a Sunday: 6 days back is 29 December 2025.
    return fourth - (weekday(fourth) - Monday);
}

// The ISO year and week of a day. The Thursday of its week decides the year: for Wednesday 31
// December 2025 that is 1 January 2026, 3 days after the first Monday, so 3 / 7 + 1 gives week 1
// of 2026.
std::pair<int, int> isoWeek(sys_days day)
{
    const auto thursday = day - (weekday(day) - Monday) + days(3);
    const int year = static_cast<int>(year_month_day(thursday).year());
    return {year, static_cast<int>((thursday - firstIsoMonday(year)).count() / 7) + 1};
}

std::string dayText(sys_days day, bool compact)
{
    const year_month_day date(day);
    const auto y = static_cast<int>(date.year());
    const auto m = static_cast<unsigned>(date.month());
    const auto d = static_cast<unsigned>(date.day());
    return compact ? fmt::format("{:04}{:02}{:02}", y, m, d) : fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

// The moved date that starts at `at` and how many characters it replaces; none when no date starts there.
std::optional<std::pair<std::string, std::size_t>> movedAt(std::string_view text, std::size_t at, const SeedShift& shift)
{
    const auto year = number(text, at, 4);
    // The year range keeps most other four-digit numbers from being taken for the start of a date.
    if (!year || *year < 2000 || *year > 2099) return std::nullopt;
    if (charIs(text, at + 4, '-')) {
        if (const auto month = number(text, at + 5, 2)) {
            if (charIs(text, at + 7, '-')) {
                const auto dayOf = number(text, at + 8, 2);
                // Only a digit straight after the day rules the date out, so the "T" of a
                // timestamp is fine.
                if (!dayOf || !digitsEnd(text, at + 10)) return std::nullopt;
                const auto day = realDay(*year, *month, *dayOf);
                // An impossible day such as 2026-02-30 is left as written; it is not retried as a
                // month key.
                if (!day) return std::nullopt;
                return std::pair{dayText(*day + shift.days, false), std::size_t(10)};
            }
            if (!digitsEnd(text, at + 7) || *month < 1 || *month > 12) return std::nullopt;
            // Adding months carries into the year: 2025-11 moved by 3 becomes 2026-02.
            const auto moved = std::chrono::year(*year) / std::chrono::month(static_cast<unsigned>(*month)) + shift.months;
            return std::pair{fmt::format("{:04}-{:02}", static_cast<int>(moved.year()), static_cast<unsigned>(moved.month())),
                             std::size_t(7)};
        }
        if (charIs(text, at + 5, 'w') || charIs(text, at + 5, 'W')) {
            const auto week = number(text, at + 6, 2);
            if (!week || !digitsEnd(text, at + 8) || *week < 1 || *week > 53) return std::nullopt;
            const auto monday = firstIsoMonday(*year) + days(7 * (*week - 1));
            // The week's Monday is moved and its new week looked up. 2025-w52 starts on 22
            // December; 7 days on is 29 December, in 2026-w01. A shift of 3 days ends on the
            // Thursday and keeps the week.
            const auto [movedYear, movedWeek] = isoWeek(monday + shift.days);
            // The letter is copied from the text, so "w" and "W" keep their case.
            return std::pair{fmt::format("{:04}-{}{:02}", movedYear, text[at + 5], movedWeek), std::size_t(8)};
        }
        return std::nullopt;
    }
    // No dash after the year leaves the compact form, which needs exactly eight digits in a row.
    const auto month = number(text, at + 4, 2);
    const auto dayOf = number(text, at + 6, 2);
    if (!month || !dayOf || !digitsEnd(text, at + 8)) return std::nullopt;
    const auto day = realDay(*year, *month, *dayOf);
    if (!day) return std::nullopt;
    return std::pair{dayText(*day + shift.days, true), std::size_t(8)};
}

} // namespace

SeedShift SeedShift::between(sys_days written, sys_days today)
{
    const year_month_day from(written), to(today);
    // Counts months across years and ignores the day. From 20 December 2025 to 5 January 2026 the
    // days move by 16 and the months by 24313 - 24312 = 1.
    const auto monthIndex = [](const year_month_day& date) {
        return static_cast<int>(date.year()) * 12 + static_cast<int>(static_cast<unsigned>(date.month()));
    };
    return {today - written, std::chrono::months(monthIndex(to) - monthIndex(from))};
}

std::optional<sys_days> parseSeedDay(std::string_view text)
{
    // The length is tested first, so the fixed positions after it are inside the text; trailing
    // characters such as a time are refused.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto year = number(text, 0, 4), month = number(text, 5, 2), day = number(text, 8, 2);
    if (!year || !month || !day) return std::nullopt;
    return realDay(*year, *month, *day);
}

std::string seedDayText(sys_days day) { return dayText(day, false); }

std::string movedDates(std::string_view text, const SeedShift& shift)
{
    if (shift.none()) return std::string(text);
    std::string moved;
    moved.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        // A date starts where a run of digits starts.
        if (digit(text[at]) && (at == 0 || !digit(text[at - 1])))
            if (const auto date = movedAt(text, at, shift)) {
                moved += date->first;
                // Skips the characters replaced in the source, so a date already moved is not read
                // and moved again.
                at += date->second;
                continue;
            }
        moved += text[at++];
    }
    return moved;
}

// Works in place and goes down through arrays and objects; numbers, Booleans and null stay as they
// are.
void moveDates(JSONValue& value, const SeedShift& shift)
{
    if (shift.none()) return;
    if (auto* text = value.stringValue()) {
        *text = movedDates(*text, shift);
    } else if (auto* array = value.arrayValue()) {
        for (auto& element : *array)
            moveDates(element, shift);
    } else if (const auto* object = value.objectValue()) {
        // Member names can change too, so the object is rebuilt from a list in the same order
        // instead of being edited.
        std::vector<JSONValue::Member> members;
        members.reserve(object->size());
        for (const auto& [key, member] : *object) {
            members.emplace_back(movedDates(key, shift), member);
            // Moves the copy in the list; the original object is only read.
            moveDates(members.back().second, shift);
        }
        // Must come after the loop: assigning to value replaces the object that the loop reads
        // from.
        value = JSONValue(JSONValue::Object::fromMembers(std::move(members)));
    }
}

} // namespace CloudBackend
