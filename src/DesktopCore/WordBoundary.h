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
// RE2 has no Alphabetic or Grapheme_Extend property, so the letters among the symbols (circled and
// squared letters) and the spacing extenders are written out.
inline constexpr std::string_view wordStart =
    R"((?:^|[^\pL\p{Nl}\pM\p{Nd}\p{Pc}\p{Cf}\x{24B6}-\x{24E9}\x{1F130}-\x{1F149}\x{1F150}-\x{1F169}\x{1F170}-\x{1F189}])[\p{Mn}\p{Me}\p{Cf}\x{09BE}\x{09D7}\x{0B3E}\x{0B57}\x{0BBE}\x{0BD7}\x{0CC2}\x{0CD5}\x{0CD6}\x{0D3E}\x{0D57}\x{0DCF}\x{0DDF}\x{1B35}\x{302E}\x{302F}\x{FF9E}\x{FF9F}\x{1133E}\x{11357}\x{114B0}\x{114BD}\x{115AF}\x{11930}\x{1D165}\x{1D16E}-\x{1D172}]*)";
inline constexpr std::string_view wordEnd = R"((?:[^\pL\p{Nl}\pM\p{Nd}\p{Pc}\p{Cf}\x{24B6}-\x{24E9}\x{1F130}-\x{1F149}\x{1F150}-\x{1F169}\x{1F170}-\x{1F189}]|$))";

} // namespace DesktopCore
