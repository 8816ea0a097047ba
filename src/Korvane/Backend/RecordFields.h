// Lenient readers of stored records, so malformed documents fall back to defaults.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Lenient readers of stored records: a key that is missing or holds another kind of value counts
// as absent, so malformed documents fall back to defaults instead of failing.
namespace Korvane {

const std::string* textField(const DesktopCore::AnyValue& map, std::string_view key);
std::string textOr(const DesktopCore::AnyValue& map, std::string_view key, std::string_view fallback);
std::optional<bool> boolField(const DesktopCore::AnyValue& map, std::string_view key);
std::optional<std::int64_t> integerField(const DesktopCore::AnyValue& map, std::string_view key);

// The elements of a list of maps; empty when the value is absent, not a list, or holds any
// element that is not a map.
std::vector<const DesktopCore::AnyValue*> mapList(const DesktopCore::AnyValue* value);
// The texts of a list of texts; empty under the same rule.
std::vector<std::string> textList(const DesktopCore::AnyValue* value);
// As textList, but none instead of empty for a value of another shape.
std::optional<std::vector<std::string>> strictTextList(const DesktopCore::AnyValue* value);

// An optional "+" or "-" followed by decimal digits only, within 64 bits; none otherwise.
std::optional<std::int64_t> parseDecimalInteger(std::string_view text);

// Without Unicode white space and line breaks at both ends.
std::string_view trimmedText(std::string_view text);

} // namespace Korvane
