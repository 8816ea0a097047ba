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
};

MathNode parseMath(std::string_view formula);
std::vector<MathNode> parseMathList(std::string_view formula);
// Plain Unicode: x², √x, (a+b)/2.
std::string mathText(const MathNode& node);
// Office Math elements without the enclosing math zone.
std::string mathOMML(const MathNode& node);

} // namespace ToolsOffice
