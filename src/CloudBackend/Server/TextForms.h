// The forms in which the local server's functions compare names, addresses and search words.

#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace CloudBackend {

// The forms in which the functions compare names, addresses and search words.

// Byte by byte through the C library's tolower: ASCII letters lowered, other bytes kept.
inline std::string lowered(std::string value)
{
    std::ranges::transform(value, value.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return value;
}

// Without the white space (" \t\n\r\v\f") at either end; a view into `value`.
inline std::string_view trimmedView(std::string_view value)
{
    constexpr std::string_view space = " \t\n\r\v\f";
    const auto first = value.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return value.substr(first, value.find_last_not_of(space) - first + 1);
}

} // namespace CloudBackend
