// How a tool call's arguments are read as texts, numbers, Booleans and lists.

#include "DesktopAgent/Tools/ToolArguments.h"

#include "DesktopAgent/Support/AgentText.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>

namespace DesktopAgent {

using DesktopCore::JSONValue;

namespace {

// -2^63 and 2^63 are exact doubles; the upper bound itself does not fit.
constexpr double int64Lower = -9223372036854775808.0;
constexpr double int64UpperExclusive = 9223372036854775808.0;

// Gives a JSON number the text that stringArgument returns: whole numbers inside 64 bits without a
// decimal point, all others in fmt's notation. So 1e300, though whole, skips the integer branch
// and becomes "1e+300".
std::optional<std::string> numberText(double number)
{
    // NaN and the infinities have no usable text and give none.
    if (!std::isfinite(number)) return std::nullopt;
    // A fraction is whatever rounding (halves away from zero) changes.
    if (std::round(number) == number && number >= int64Lower && number < int64UpperExclusive)
        return std::to_string(static_cast<std::int64_t>(number));
    // fmt writes the shortest text that reads back as the same double.
    return fmt::format("{}", number);
}

// Reads a decimal integer that has to fill the whole text. "-42" sets negative, leaves the
// magnitude 42 and gives -42; "12x" and "1.5" give none because the parse stops before the end. A
// value outside 64 bits gives none instead of being clamped.
std::optional<std::int64_t> parseInteger(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Magnitude in unsigned arithmetic so that -9223372036854775808 reads.
    std::uint64_t magnitude = 0;
    // For an unsigned target from_chars takes no sign and skips no spaces, so "+-5" fails here. A
    // magnitude above 2^64 - 1 sets the error.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr std::uint64_t limit = std::uint64_t(1) << 63;
    if (negative) {
        if (magnitude > limit) return std::nullopt;
        // The lowest value is returned by name because its magnitude, 2^63, has no positive
        // std::int64_t counterpart that could be negated.
        return magnitude == limit ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude >= limit) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

} // namespace

std::expected<std::string, ToolFailure> requiredStringArgument(std::string_view name, const JSONValue& arguments)
{
    const JSONValue* value = arguments[name];
    // An empty string counts as present, so a tool that needs a non-empty text has to check that
    // itself. Numbers are not converted here, unlike in stringArgument.
    if (value && value->stringValue()) return *value->stringValue();
    return std::unexpected(ToolFailure{fmt::format("Missing required argument '{}' (a string).", name)});
}

std::optional<std::string> stringArgument(std::string_view name, const JSONValue& arguments)
{
    const JSONValue* value = arguments[name];
    if (!value) return std::nullopt;
    if (const auto* text = value->stringValue()) return *text;
    if (const auto number = value->doubleValue()) return numberText(*number);
    return std::nullopt;
}

std::optional<std::int64_t> intArgument(std::string_view name, const JSONValue& arguments)
{
    const JSONValue* value = arguments[name];
    if (!value) return std::nullopt;
    // The double only shows that the value is a number; the result comes from intValue.
    if (value->doubleValue()) return value->intValue();
    // The text has to be trimmed first, since parseInteger accepts no spaces: " +7 " gives 7. The
    // string "3.0" gives none, although the number 3.0 gives 3.
    if (const auto* text = value->stringValue()) return parseInteger(trimSpacesAndTabs(*text));
    return std::nullopt;
}

std::optional<bool> boolArgument(std::string_view name, const JSONValue& arguments)
{
    const JSONValue* value = arguments[name];
    if (!value) return std::nullopt;
    if (const auto flag = value->boolValue()) return flag;
    const auto* text = value->stringValue();
    // "false", the longest accepted word, has five bytes, so a longer text is turned down before
    // anything is copied.
    if (!text || text->size() > 5) return std::nullopt;
    std::string lower;
    // Only ASCII letters are lowered, which keeps the result independent of the process locale.
    for (char c : *text) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    if (lower == "true") return true;
    if (lower == "false") return false;
    return std::nullopt;
}

std::vector<std::string> stringListArgument(std::string_view name, const JSONValue& arguments)
{
    const JSONValue* value = arguments[name];
    if (!value) return {};
    // An empty string still gives a list of one empty element, not an empty list.
    if (const auto* text = value->stringValue()) return {*text};
    const auto* elements = value->arrayValue();
    if (!elements) return {};
    std::vector<std::string> texts;
    for (const auto& element : *elements) {
        // Order and duplicates are kept, but elements of other forms are skipped, so the list can
        // be shorter than the array and positions in the two need not match.
        if (const auto* text = element.stringValue()) {
            texts.push_back(*text);
        } else if (const JSONValue* member = element["text"]; member && member->stringValue()) {
            texts.push_back(*member->stringValue());
        }
    }
    return texts;
}

} // namespace DesktopAgent
