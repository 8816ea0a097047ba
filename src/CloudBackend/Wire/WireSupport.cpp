// The codecs' shared reading of outside input: errors naming their place and JSON integers.

#include "CloudBackend/Wire/WireSupport.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace CloudBackend::RestWire {

using Object = JSONValue::Object;
using Member = JSONValue::Member;

namespace {

// Reads strings and whole numbers out of JSON that came from outside, and builds the
// invalidArgument errors for what cannot be read. Error places grow from the inside out: the
// innermost check writes "key: reason" and callers put their own place in front with within.
// Integers go through jsonInteger, which hands strings to parseInteger and numbers to
// exactInteger. The functions share no state.
constexpr double twoTo53 = 9007199254740992.0;

} // namespace

BackendError invalid(std::string message)
{
    return BackendError(Service::firestore, StatusCode::invalidArgument, std::move(message));
}

// Names the place of a nested failure: "fields" + "a.b: ..." gives "fields.a.b: ...".
BackendError within(std::string_view place, BackendError error)
{
    // A reference, not a copy: each format call finishes its new string before the assignment
    // replaces the text it reads.
    const auto& message = error.message;
    std::size_t length = 0;
    while (length < message.size()) {
        const char c = message[length];
        const bool placeCharacter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                    c == '_' || c == '.' || c == '[' || c == ']';
        if (!placeCharacter) break;
        ++length;
    }
    // Only a run of place characters followed by ": " is a place. With place "fields", "a: bad"
    // becomes "fields.a: bad" and "[2]: bad" becomes "fields[2]: bad", but "expected an object"
    // stops at its first space and becomes "fields: expected an object".
    const bool startsWithPlace = length > 0 && message.compare(length, 2, ": ") == 0;
    if (!startsWithPlace)
        error.message = fmt::format("{}: {}", place, message);
    else if (message.front() == '[')
        error.message = fmt::format("{}{}", place, message);
    else
        error.message = fmt::format("{}.{}", place, message);
    return error;
}

std::expected<void, BackendError> refuseUnknownMembers(const JSONValue& object,
                                                       std::initializer_list<std::string_view> known)
{
    const auto* members = object.objectValue();
    if (!members) return std::unexpected(invalid("expected an object"));
    for (const auto& [key, value] : *members) {
        (void)value;
        if (std::find(known.begin(), known.end(), key) == known.end())
            return std::unexpected(invalid(fmt::format("unknown member \"{}\"", key.substr(0, 64))));
    }
    return {};
}

JSONValue makeObject(std::vector<Member> members)
{
    return JSONValue(Object::fromMembers(std::move(members)));
}

std::expected<std::string, BackendError> requireString(const JSONValue& json, std::string_view key)
{
    const auto* value = json[key];
    if (!value || !value->stringValue()) return std::unexpected(invalid(fmt::format("{}: expected a string", key)));
    return *value->stringValue();
}

std::optional<std::int64_t> parseInteger(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    if (text.front() == '+') text.remove_prefix(1);
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars stops at the first character it cannot use, so the end check is what refuses
    // "12x"; the error covers missing digits and values beyond int64.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return number;
}

std::optional<std::int64_t> exactInteger(double number)
{
    // NaN and the infinities go first. The bound also keeps the cast below defined, since a double
    // outside int64 has no valid conversion: 1000.0 passes, 1.5 and 1e300 do not.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > twoTo53) return std::nullopt;
    return static_cast<std::int64_t>(number);
}

// An integer of the JSON mapping: a number or a decimal string.
std::optional<std::int64_t> jsonInteger(const JSONValue& json)
{
    if (const auto* text = json.stringValue()) return parseInteger(*text);
    if (const auto number = json.doubleValue()) return exactInteger(*number);
    return std::nullopt;
}

} // namespace CloudBackend::RestWire
