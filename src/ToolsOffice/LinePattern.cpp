// Regular expressions over one line or block text that treat line breaks as ICU does.

#include "ToolsOffice/LinePattern.h"

#include <re2/re2.h>

namespace ToolsOffice {

namespace {

constexpr std::string_view notLineBreak = R"([^\n\x0B\x0C\r\x{85}\x{2028}\x{2029}])";

// The text without its one final line break ("\r\n" counts as one), or the text itself.
std::string_view withoutFinalLineBreak(std::string_view text)
{
    if (text.ends_with("\r\n")) return text.substr(0, text.size() - 2);
    for (std::string_view lineBreak : {"\n", "\r", "\x0B", "\x0C", "\u0085", "\u2028", "\u2029"})
        if (text.ends_with(lineBreak)) return text.substr(0, text.size() - lineBreak.size());
    return text;
}

// Every "." outside a character class becomes a class of everything but the line breaks.
std::string withLineBreakFreeDot(std::string_view pattern)
{
    std::string result;
    bool inClass = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\' && i + 1 < pattern.size()) {
            result += pattern.substr(i, 2);
            ++i;
        } else if (inClass) {
            inClass = c != ']';
            result += c;
        } else if (c == '[') {
            inClass = true;
            result += c;
            // A "]" right after "[" or "[^" is a member of the class, not its end.
            if (i + 1 < pattern.size() && pattern[i + 1] == '^') result += pattern[++i];
            if (i + 1 < pattern.size() && pattern[i + 1] == ']') result += pattern[++i];
        } else if (c == '.') {
            result += notLineBreak;
        } else {
            result += c;
        }
    }
    return result;
}

std::optional<LinePattern::Groups> firstMatch(const RE2& pattern, std::string_view text)
{
    const int count = pattern.NumberOfCapturingGroups() + 1;
    std::vector<re2::StringPiece> groups(static_cast<std::size_t>(count));
    if (!pattern.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, groups.data(),
                       count))
        return std::nullopt;
    LinePattern::Groups result;
    for (const auto& group : groups)
        result.push_back(group.data() ? std::optional<std::string_view>(std::string_view(group.data(), group.size()))
                                      : std::nullopt);
    return result;
}

} // namespace

LinePattern::LinePattern(std::string_view pattern)
    : pattern_(std::make_shared<const RE2>(withLineBreakFreeDot(pattern)))
{
}

std::optional<LinePattern::Groups> LinePattern::search(std::string_view text) const
{
    auto atEnd = firstMatch(*pattern_, text);
    const std::string_view shorter = withoutFinalLineBreak(text);
    if (shorter.size() == text.size()) return atEnd;
    // RE2's "$" is the end of the text it is given, so ending the text before the break lets "$"
    // match there too. The earlier match wins; from one start the greedy repetitions of these
    // patterns reach the very end first, as in ICU.
    auto beforeBreak = firstMatch(*pattern_, shorter);
    if (!beforeBreak || (atEnd && (*atEnd)[0]->data() <= (*beforeBreak)[0]->data())) return atEnd;
    return beforeBreak;
}

bool LinePattern::found(std::string_view text) const
{
    const std::string_view shorter = withoutFinalLineBreak(text);
    return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *pattern_) ||
           (shorter.size() != text.size() &&
            RE2::PartialMatch(re2::StringPiece(shorter.data(), shorter.size()), *pattern_));
}

} // namespace ToolsOffice
