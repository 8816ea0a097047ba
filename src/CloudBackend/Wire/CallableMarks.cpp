// How references and moments are marked for the callable transport and read back.

#include "CloudBackend/Wire/CallableMarks.h"

#include "CloudBackend/Wire/ValueWire.h"

#include <fmt/format.h>

#include <chrono>

namespace CloudBackend::CallableMarks {

using DesktopCore::AnyValue;

namespace {

// Replaces references and moments inside a value by one-member maps that plain JSON can carry, and
// turns such maps back. Both directions rebuild the value recursively and leave their input
// untouched. Writing cannot fail and uses the date mark its caller chose; reading accepts either
// date mark and can meet a bad one. For that, unmarked passes one error slot down the whole walk,
// and the first failure put there decides the result.
constexpr std::string_view referenceMark = "__ref";
constexpr std::string_view dateMarks[] = {"__date", "__timestamp"};

BackendError invalid(std::string_view place, std::string_view what)
{
    return BackendError(Service::functions, StatusCode::invalidArgument, fmt::format("{}: {}", place, what));
}

} // namespace

std::string isoText(DesktopCore::Timestamp moment)
{
    // Rounded down, not towards zero, so moments before 1970 get the right day: -1 second gives
    // day -1 and leaves 86399 seconds, written as 1969-12-31T23:59:59.
    const auto days = std::chrono::floor<std::chrono::days>(std::chrono::sys_seconds(std::chrono::seconds(moment.seconds)));
    const std::chrono::year_month_day date(days);
    const auto rest = std::chrono::seconds(moment.seconds) - days.time_since_epoch();
    const std::chrono::hh_mm_ss<std::chrono::seconds> time(rest);
    // The division cuts and does not round: 1,999,999 nanoseconds become ".001". Anything finer
    // than a millisecond is lost in the text.
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                       time.minutes().count(), time.seconds().count(), moment.nanoseconds / 1'000'000);
}

std::optional<DesktopCore::Timestamp> parseIsoText(std::string_view text) { return RestWire::parseTimestamp(text); }

AnyValue marked(const AnyValue& value, std::string_view dateMark)
{
    // Only the path travels. The database name is dropped, which is why unmarked has to be told
    // the database.
    if (const auto* reference = value.referenceValue())
        return AnyValue(AnyValue::Map{{std::string(referenceMark), AnyValue(reference->path)}});
    if (const auto moment = value.timestampValue())
        return AnyValue(AnyValue::Map{{std::string(dateMark), AnyValue(isoText(*moment))}});
    if (const auto* map = value.mapValue()) {
        AnyValue::Map out;
        for (const auto& [key, element] : *map) out.emplace(key, marked(element, dateMark));
        return AnyValue(std::move(out));
    }
    if (const auto* list = value.arrayValue()) {
        AnyValue::Array out;
        out.reserve(list->size());
        for (const auto& element : *list) out.push_back(marked(element, dateMark));
        return AnyValue(std::move(out));
    }
    return value;
}

namespace {

// Walks without building an expected at every level (g++ 12 misreads the variant's life there).
AnyValue unmarkedInto(const AnyValue& value, std::string_view database, const std::string& place, std::optional<BackendError>& error)
{
    // Once a mark has failed, the remaining calls return at once, so the first error of the walk
    // is the one reported.
    if (error) return {};
    if (const auto* map = value.mapValue()) {
        // Marks have exactly one member; with a second key the map is copied as ordinary data.
        if (map->size() == 1) {
            const auto& [key, element] = *map->begin();
            if (key == referenceMark) {
                const auto* path = element.stringValue();
                // An element that is no string is refused here too, as are "/schools/a" and
                // "schools/a/".
                if (!path || path->empty() || path->front() == '/' || path->back() == '/') {
                    error = invalid(place, "a reference mark needs a document path");
                    return {};
                }
                return AnyValue(DesktopCore::DocumentReference{std::string(database), *path});
            }
            for (const auto mark : dateMarks) {
                if (key != mark) continue;
                const auto* text = element.stringValue();
                const auto moment = text ? parseIsoText(*text) : std::nullopt;
                if (!moment) {
                    error = invalid(place, fmt::format("{} is no ISO 8601 date", key));
                    return {};
                }
                return AnyValue(*moment);
            }
        }
        AnyValue::Map out;
        // The place grows with the depth: "record" becomes "record.items" here and
        // "record.items[2]" in the list branch, so an error names the exact spot.
        for (const auto& [key, element] : *map) out.emplace(key, unmarkedInto(element, database, fmt::format("{}.{}", place, key), error));
        return AnyValue(std::move(out));
    }
    if (const auto* list = value.arrayValue()) {
        AnyValue::Array out;
        out.reserve(list->size());
        for (std::size_t i = 0; i < list->size(); ++i)
            out.push_back(unmarkedInto((*list)[i], database, fmt::format("{}[{}]", place, i), error));
        return AnyValue(std::move(out));
    }
    return value;
}

} // namespace

std::expected<AnyValue, BackendError> unmarked(const AnyValue& value, std::string_view database, std::string_view place)
{
    std::optional<BackendError> error;
    auto result = unmarkedInto(value, database, std::string(place), error);
    // Must come before `result` is used: after a failure that value holds empty elements where the
    // walk gave up.
    if (error) return std::unexpected(std::move(*error));
    return result;
}

} // namespace CloudBackend::CallableMarks
