// Timestamps, and reading and describing values of any type.

#include "DesktopCore/AnyValue.h"

#include <fmt/format.h>

#include <array>
#include <charconv>

namespace DesktopCore {

namespace {

std::string shortestDigits(double number)
{
    std::array<char, 32> buffer;
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number).ptr;
    return std::string(buffer.data(), end);
}

} // namespace

// MARK: Timestamp

Timestamp Timestamp::fromTimePoint(std::chrono::system_clock::time_point moment)
{
    using namespace std::chrono;
    const auto seconds = floor<std::chrono::seconds>(moment);
    const auto nanoseconds = duration_cast<std::chrono::nanoseconds>(moment - seconds);
    return {seconds.time_since_epoch().count(), static_cast<std::int32_t>(nanoseconds.count())};
}

std::chrono::system_clock::time_point Timestamp::timePoint() const
{
    using namespace std::chrono;
    // The clock counts nanoseconds in 64 bits (about the years 1678 to 2262); beyond that, clamp.
    constexpr auto limit = duration_cast<std::chrono::seconds>(system_clock::duration::max()).count() - 1;
    if (seconds > limit) return system_clock::time_point::max();
    if (seconds < -limit) return system_clock::time_point::min();
    return system_clock::time_point(
        duration_cast<system_clock::duration>(std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds)));
}

double Timestamp::millisecondsSince1970() const
{
    return static_cast<double>(seconds) * 1000.0 + static_cast<double>(nanoseconds) / 1e6;
}

std::string Timestamp::iso8601() const
{
    using namespace std::chrono;
    // Four-digit years only (0001 to 9999, the document database's range); others as plain numbers.
    constexpr std::int64_t firstSecond = -62135596800;
    constexpr std::int64_t lastSecond = 253402300799;
    if (seconds < firstSecond || seconds > lastSecond) return fmt::format("{}s {}ns since 1970", seconds, nanoseconds);
    const sys_seconds moment{std::chrono::seconds(seconds)};
    const auto day = floor<days>(moment);
    const year_month_day date(day);
    const hh_mm_ss time(moment - day);
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                   static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                   time.hours().count(), time.minutes().count(), time.seconds().count());
    if (nanoseconds != 0) {
        std::string fraction = fmt::format("{:09}", nanoseconds);
        fraction.erase(fraction.find_last_not_of('0') + 1);
        text += '.';
        text += fraction;
    }
    text += 'Z';
    return text;
}

// MARK: AnyValue

AnyValue AnyValue::map(std::initializer_list<std::pair<std::string, AnyValue>> members)
{
    Map result;
    for (const auto& [key, value] : members)
        result.insert_or_assign(key, value);
    return AnyValue(std::move(result));
}

std::optional<bool> AnyValue::boolValue() const
{
    if (const auto* flag = std::get_if<bool>(&storage_)) return *flag;
    return std::nullopt;
}

std::optional<std::int64_t> AnyValue::intValue() const
{
    if (const auto* number = std::get_if<std::int64_t>(&storage_)) return *number;
    return std::nullopt;
}

std::optional<double> AnyValue::doubleValue() const
{
    if (const auto* number = std::get_if<double>(&storage_)) return *number;
    return std::nullopt;
}

std::optional<double> AnyValue::numberValue() const
{
    if (const auto* number = std::get_if<std::int64_t>(&storage_)) return static_cast<double>(*number);
    return doubleValue();
}

std::optional<Timestamp> AnyValue::timestampValue() const
{
    if (const auto* moment = std::get_if<Timestamp>(&storage_)) return *moment;
    return std::nullopt;
}

const AnyValue* AnyValue::operator[](std::string_view key) const
{
    const auto* members = mapValue();
    if (!members) return nullptr;
    const auto it = members->find(key);
    return it != members->end() ? &it->second : nullptr;
}

const AnyValue* AnyValue::operator[](std::ptrdiff_t index) const
{
    const auto* elements = arrayValue();
    if (!elements || index < 0 || static_cast<std::size_t>(index) >= elements->size()) return nullptr;
    return &(*elements)[static_cast<std::size_t>(index)];
}

std::string AnyValue::describe() const
{
    // Inside arrays and maps texts are quoted, so that ["1"] and [1] read differently.
    const auto describeNested = [](const AnyValue& value) {
        return value.kind() == Kind::String ? fmt::format("\"{}\"", *value.stringValue()) : value.describe();
    };
    switch (kind()) {
    case Kind::Null:
        return "null";
    case Kind::Bool:
        return *boolValue() ? "true" : "false";
    case Kind::Integer:
        return std::to_string(*intValue());
    case Kind::Double:
        return shortestDigits(*doubleValue());
    case Kind::String:
        return *stringValue();
    case Kind::Bytes:
        return fmt::format("{} bytes", bytesValue()->size());
    case Kind::Timestamp:
        return timestampValue()->iso8601();
    case Kind::Reference:
        return referenceValue()->path;
    case Kind::Array: {
        std::string text = "[";
        for (const auto& element : *arrayValue()) {
            if (text.size() > 1) text += ", ";
            text += describeNested(element);
        }
        return text + "]";
    }
    case Kind::Map: {
        std::string text = "{";
        for (const auto& [key, value] : *mapValue()) {
            if (text.size() > 1) text += ", ";
            text += key;
            text += ": ";
            text += describeNested(value);
        }
        return text + "}";
    }
    }
    return {};
}

} // namespace DesktopCore
