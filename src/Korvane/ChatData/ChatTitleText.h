// The text rules behind a chat's title and its search text.

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// The text rules behind a chat's title and its search text. Pure; any thread. Lengths count
// characters as a reader sees them (grapheme clusters).
struct ChatTitleText {
    static constexpr int titleLimit = 30;
    static constexpr std::size_t searchWordLimit = 800;

    // "<uuid>_<name>.<ext>" as uploads are stored gives the name's words, capitalised.
    static std::string titleFromStoredFileName(std::string_view name);
    static std::string cleanedChatTitle(std::string_view title);
    // Cut at the last blank within limit + 1 characters when at least half the limit precedes it.
    static std::string truncatedTitle(std::string_view text, int limit);
    // Never empty: "Chat" when nothing is left.
    static std::string fallbackChatTitle(std::string_view text);
    // Lower case, without diacritics, markup or address schemes; words separated by one blank.
    static std::string normalizedSearchText(std::string_view text);
    // Distinct words of at least two characters, first seen first, at most 800.
    static std::string chatSearchText(const std::optional<std::string>& first, std::string_view second,
                                      std::string_view third, std::string_view fourth);
};

} // namespace Korvane
