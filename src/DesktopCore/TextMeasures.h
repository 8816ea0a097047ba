// Lengths and prefixes of UTF-8 text in the three units features count in.

#pragma once

#include <cstddef>
#include <string_view>

namespace DesktopCore {

// Lengths of UTF-8 text in the three units features count in. Ill-formed UTF-8 is measured as if
// each ill-formed sequence were U+FFFD (three bytes, one UTF-16 unit, one grapheme), which is what
// the text becomes once repaired for display or transport. All functions are thread-safe.

// Bytes of the text as UTF-8 (its size when well-formed).
std::size_t utf8Length(std::string_view text);
// UTF-16 code units: two for each character beyond U+FFFF, one for the others.
std::size_t utf16Length(std::string_view text);
// User-perceived characters (extended grapheme clusters): a flag, a family emoji, "e" plus an
// accent and CR LF each count once.
std::size_t graphemeCount(std::string_view text);

// Where a prefix may end besides the limit of its own unit.
enum class TextBoundary {
    scalar,   // never inside a character
    grapheme, // never inside a user-perceived character either
};

// The longest prefixes within a limit that never split what they count. They are views into the
// text (ill-formed bytes included, measured as above).
std::string_view prefixGraphemes(std::string_view text, std::size_t count);
std::string_view prefixUTF16(std::string_view text, std::size_t maxUnits, TextBoundary boundary = TextBoundary::scalar);
std::string_view prefixUTF8(std::string_view text, std::size_t maxBytes, TextBoundary boundary = TextBoundary::scalar);

} // namespace DesktopCore
