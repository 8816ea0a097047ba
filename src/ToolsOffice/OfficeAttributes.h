// Reading numbers and elements from Office XML attributes and trees.

#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ToolsOffice {

// A whole attribute text read as a decimal number in the C locale (no surrounding spaces); none
// when it is missing, partly read, or not finite.
std::optional<double> decimalNumber(const std::optional<std::string>& text);
std::optional<double> decimalNumber(std::string_view text);
inline std::optional<double> decimalNumber(const std::string& text) { return decimalNumber(std::string_view(text)); }
// A decimal integer with an optional sign; none when missing, not a whole integer or overflowing.
std::optional<std::int64_t> integerNumber(const std::optional<std::string>& text);
std::optional<std::int64_t> integerNumber(std::string_view text);
inline std::optional<std::int64_t> integerNumber(const std::string& text) { return integerNumber(std::string_view(text)); }

// The first element below `element` (depth first, document order) with the local name in the namespace.
pugi::xml_node firstDescendant(pugi::xml_node element, std::string_view name, std::string_view uri);

// Whether elements nest deeper than `limit` levels below `element`. Element queries look up each
// match's namespace through its ancestors, so hostile nesting would make them quadratic; real
// Office parts stay far below the limits the renderers use.
bool nestsDeeperThan(pugi::xml_node element, int limit);
inline constexpr int maximumPartDepth = 1000;

} // namespace ToolsOffice
