// Lenient readers of stored records, so malformed documents fall back to defaults.

#include "Korvane/Backend/RecordFields.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <limits>

namespace Korvane {

using DesktopCore::AnyValue;

// Hands on a pointer instead of a copy, so use the text only while the map lives unchanged.
const std::string* textField(const AnyValue& map, std::string_view key)
{
    const AnyValue* value = map[key];
    return value ? value->stringValue() : nullptr;
}

// Only an absent or non-text value gives the fallback; a stored empty text is returned as it is.
std::string textOr(const AnyValue& map, std::string_view key, std::string_view fallback)
{
    const std::string* text = textField(map, key);
    return text ? *text : std::string(fallback);
}

std::optional<bool> boolField(const AnyValue& map, std::string_view key)
{
    const AnyValue* value = map[key];
    return value ? value->boolValue() : std::nullopt;
}

std::optional<std::int64_t> integerField(const AnyValue& map, std::string_view key)
{
    const AnyValue* value = map[key];
    return value ? value->intValue() : std::nullopt;
}

// The pointers lead into the source list and hold while it lives unchanged. One element of another
// kind discards those already gathered: two maps followed by a number give an empty result, not
// two maps.
std::vector<const AnyValue*> mapList(const AnyValue* value)
{
    std::vector<const AnyValue*> maps;
    const AnyValue::Array* array = value ? value->arrayValue() : nullptr;
    if (!array) return maps;
    for (const AnyValue& element : *array) {
        if (!element.mapValue()) return {};
        maps.push_back(&element);
    }
    return maps;
}

// A list without elements gives an empty vector, whereas none stands for a missing value, a
// non-list or a list with a non-text element. textList merges these cases.
std::optional<std::vector<std::string>> strictTextList(const AnyValue* value)
{
    const AnyValue::Array* array = value ? value->arrayValue() : nullptr;
    if (!array) return std::nullopt;
    std::vector<std::string> texts;
    for (const AnyValue& element : *array) {
        const std::string* text = element.stringValue();
        if (!text) return std::nullopt;
        texts.push_back(*text);
    }
    return texts;
}

std::vector<std::string> textList(const AnyValue* value)
{
    return strictTextList(value).value_or(std::vector<std::string>{});
}

std::optional<std::int64_t> parseDecimalInteger(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A digit must follow the optional sign, so "", "+" and "--5" give none.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // The end check refuses trailing characters, as in "12a"; a magnitude too large for 64
    // unsigned bits comes back as an error.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!negative) {
        if (magnitude > max) return std::nullopt;
        return static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > max + 1) return std::nullopt;
    // The magnitude of the lowest value, 9223372036854775808, is one above the largest positive
    // one, so it cannot be reached by negating and is returned directly.
    return magnitude == max + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
}

// The result is a view into the argument and must not outlive its bytes.
std::string_view trimmedText(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        // A malformed UTF-8 sequence decodes to a negative value and ends the trimming, so its
        // bytes are kept.
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

} // namespace Korvane
