// A formula in the LaTeX-like notation models write, read forgivingly.

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsOffice {

// A formula in the LaTeX-like notation models write, read forgivingly: unknown commands become
// their names and stray braces are dropped.
struct MathNode {
    enum class Kind { text, fraction, root, scripts, group };
    Kind kind = Kind::text;
    std::string text;
    // fraction: numerator, denominator; root: radicand (and index); scripts: base (sup, sub); group: members
    std::vector<MathNode> children;
    std::shared_ptr<MathNode> index; // root
    std::shared_ptr<MathNode> sup;   // scripts
    std::shared_ptr<MathNode> sub;   // scripts

    static MathNode makeText(std::string text) { return {Kind::text, std::move(text), {}, {}, {}, {}}; }
    static MathNode makeGroup(std::vector<MathNode> members) { return {Kind::group, {}, std::move(members), {}, {}, {}}; }

    // Equal when structure and texts are equal; the optional slots compare by what they hold.
    friend bool operator==(const MathNode& a, const MathNode& b);
};

// The user-perceived characters of a formula and a position that only moves forward. A letter with its
// combining accent is one character, so it stays one atom (a script on it takes it whole).
struct MathCursor {
    explicit MathCursor(std::string_view formula);

    std::vector<std::u32string> characters;
    std::size_t position = 0;
    int depth = 0; // open braces and command arguments; bounds the recursion
};

// The nodes of the whole formula, as a group.
MathNode parseMath(std::string_view formula);
// Reads up to the terminator (consumed) or the end.
std::vector<MathNode> parseMathList(MathCursor& cursor, std::optional<char32_t> terminator = std::nullopt);
// One node, or none for a dropped command or a stray closing brace.
std::optional<MathNode> parseMathAtom(MathCursor& cursor);
// One node after plain spaces; the empty text when nothing is there.
MathNode parseMathArgument(MathCursor& cursor);
// Plain Unicode: x², √x, (a+b)/2.
std::string mathText(const MathNode& node);
// Office Math elements without the enclosing math zone.
std::string mathOMML(const MathNode& node);

} // namespace ToolsOffice
