// Unicode word boundaries for RE2 patterns.

#pragma once

#include <string_view>

namespace DesktopCore {

// ICU's "\b" for RE2, whose own "\b" knows only ASCII word characters: a pattern that begins and ends
// with word characters stands between `wordStart` and `wordEnd`, so a letter of any script glued to
// it (é, ß, a Greek or Cyrillic letter) keeps it from matching, as in ICU. Each piece consumes the
// character before or after the word, which a search for whether the pattern occurs does not mind.
// ICU sees no boundary before an extending mark or a format character (zero-width space, soft
// hyphen, BOM, ZWJ), and looks past a run of them for the character before: so does `wordStart`.
inline constexpr std::string_view wordStart = R"((?:^|[^\pL\p{Nl}\pM\p{Nd}\p{Pc}\p{Cf}])[\p{Mn}\p{Me}\p{Cf}]*)";
inline constexpr std::string_view wordEnd = R"((?:[^\pL\p{Nl}\pM\p{Nd}\p{Pc}\p{Cf}]|$))";

} // namespace DesktopCore
