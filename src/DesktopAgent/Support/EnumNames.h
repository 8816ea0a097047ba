// The table of an enumeration's stored names, read in both directions.

#pragma once

#include "DesktopAgent/Support/JSONCoding.h"

#include "DesktopCore/JSONValue.h"

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace DesktopAgent {

// The raw texts of an enumeration, in one table that both directions read. Parsing is exact:
// case-sensitive and without trimming, as every stored form of the agent expects.
template <class E, std::size_t N> struct EnumNames {
    std::array<std::pair<E, std::string_view>, N> entries;

    constexpr std::string_view name(E value) const
    {
        for (const auto& [entry, text] : entries)
            if (entry == value) return text;
        return {};
    }

    constexpr std::optional<E> parse(std::string_view text) const
    {
        for (const auto& [entry, name] : entries)
            if (name == text) return entry;
        return std::nullopt;
    }
};

template <class E, class... T> constexpr auto enumNames(std::pair<E, std::string_view> first, T... rest)
{
    return EnumNames<E, 1 + sizeof...(T)>{{first, rest...}};
}

namespace Coding {

// A member holding one of the raw texts; any other text fails, as a missing or null one does.
template <class E, std::size_t N>
std::expected<E, CodingError> requiredEnum(const JSONValue::Object& object, std::string_view key,
                                           const EnumNames<E, N>& names)
{
    auto text = requiredString(object, key);
    if (!text) return std::unexpected(text.error());
    if (const auto value = names.parse(*text)) return *value;
    return std::unexpected(CodingError{fmt::format("\"{}\" is no valid \"{}\"", *text, key)});
}

// Missing or null reads as absent; a text that names no case still fails.
template <class E, std::size_t N>
std::expected<std::optional<E>, CodingError> optionalEnum(const JSONValue::Object& object, std::string_view key,
                                                          const EnumNames<E, N>& names)
{
    if (!present(object, key)) return std::optional<E>();
    auto value = requiredEnum(object, key, names);
    if (!value) return std::unexpected(value.error());
    return std::optional<E>(*value);
}

} // namespace Coding

} // namespace DesktopAgent
