// How terminal escape sequences in command output are found and removed in one pass.

#include "DesktopAgent/Processes/AnsiEscapePattern.h"

#include <cstring>
#include <vector>

namespace DesktopAgent {

namespace {

constexpr std::string_view csi8 = "\xC2\x9B"; // U+009B in UTF-8
constexpr std::string_view st8 = "\xC2\x9C";  // U+009C in UTF-8

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isAlnum(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// [-a-zA-Z\d\/\#&.:=?%@~_]
bool isParameter(char c)
{
    return isAlnum(c) || (c != '\0' && std::strchr("-/#&.:=?%@~_", c) != nullptr);
}

// [\dA-PR-TZcf-ntqry=><~]
bool isFinal(char c)
{
    if (isDigit(c)) return true;
    if (c >= 'A' && c <= 'P') return true;
    if (c >= 'R' && c <= 'T') return true;
    if (c == 'Z' || c == 'c') return true;
    if (c >= 'f' && c <= 'n') return true;
    return c != '\0' && std::strchr("tqry=><~", c) != nullptr;
}

std::size_t digitsAt(std::string_view text, std::size_t at, std::size_t most)
{
    std::size_t count = 0;
    while (count < most && at + count < text.size() && isDigit(text[at + count])) ++count;
    return count;
}

std::optional<std::size_t> finalAt(std::string_view text, std::size_t at)
{
    if (at < text.size() && isFinal(text[at])) return at + 1;
    return std::nullopt;
}

std::optional<std::size_t> terminatorAt(std::string_view text, std::size_t at)
{
    if (at < text.size() && text[at] == '\x07') return at + 1;
    if (text.substr(at).starts_with("\x1B\\")) return at + 2;
    if (text.substr(at).starts_with(st8)) return at + 2;
    return std::nullopt;
}

bool isBody(char c)
{
    return c == ';' || isParameter(c);
}

// The operating-system command branch for a body that runs from `at` to `bodyEnd` (the first
// character that cannot belong to a body). No body character can start a terminator, so the body
// is the whole run and must be followed by one. `doubled` is the first ";;" in the run, if any.
std::optional<std::size_t> commandAt(std::string_view text, std::size_t at, std::size_t bodyEnd,
                                     std::optional<std::size_t> doubled)
{
    const auto terminated = terminatorAt(text, bodyEnd);
    if (!terminated) return std::nullopt;
    if (at == bodyEnd) return terminated;
    // (;[param]+)*: ";"-separated pieces, none empty.
    if (text[at] == ';' && !doubled && text[bodyEnd - 1] != ';') return terminated;
    // [a-zA-Z\d]+(;[param]*)*: a name, then anything that starts with ";".
    if (isAlnum(text[at])) {
        std::size_t name = at;
        while (name < bodyEnd && isAlnum(text[name])) ++name;
        if (name == bodyEnd || text[name] == ';') return terminated;
    }
    return std::nullopt;
}

// The control-sequence branch, (\d{1,4}(;\d{0,4})*)? then a final character, following the
// backtracking order of the pattern: the greedy path first; when it fails, a shorter last digit
// group leaves a digit to serve as the final character.
std::optional<std::size_t> controlAt(std::string_view text, std::size_t at)
{
    const std::size_t lead = digitsAt(text, at, 4);
    if (lead == 0) return finalAt(text, at);
    std::vector<std::size_t> levels; // start of each ";" group and its digit count
    std::vector<std::size_t> counts;
    std::size_t position = at + lead;
    while (position < text.size() && text[position] == ';') {
        const std::size_t count = digitsAt(text, position + 1, 4);
        levels.push_back(position);
        counts.push_back(count);
        position += 1 + count;
    }
    if (const auto end = finalAt(text, position)) return end;
    for (std::size_t level = levels.size(); level-- > 0;) {
        if (counts[level] >= 1) return levels[level] + 1 + counts[level];
    }
    return at + lead;
}

} // namespace

std::optional<std::size_t> AnsiEscapePattern::matchEnd(std::string_view text, std::size_t start) const
{
    std::size_t at;
    if (start < text.size() && text[start] == '\x1B') at = start + 1;
    else if (text.substr(start).starts_with(csi8)) at = start + 2;
    else return std::nullopt;

    std::size_t longest = at;
    while (longest < text.size() && text[longest] != '\0' && std::strchr("[]()#;?", text[longest]) != nullptr)
        ++longest;

    // The body run from each candidate start, kept up to date while the start moves left, so
    // that a long run is scanned once rather than once per start.
    std::size_t bodyEnd = longest;
    while (bodyEnd < text.size() && isBody(text[bodyEnd])) ++bodyEnd;
    std::optional<std::size_t> doubled;
    for (std::size_t index = longest; index + 1 < bodyEnd; ++index) {
        if (text[index] == ';' && text[index + 1] == ';') {
            doubled = index;
            break;
        }
    }
    // The prefix is greedy: the longest one that lets a branch match wins.
    for (std::size_t prefix = longest + 1; prefix-- > at;) {
        if (prefix < longest) {
            if (!isBody(text[prefix])) {
                bodyEnd = prefix;
                doubled.reset();
            } else if (text[prefix] == ';' && prefix + 1 < bodyEnd && text[prefix + 1] == ';') {
                doubled = prefix;
            }
        }
        if (const auto end = commandAt(text, prefix, bodyEnd, doubled)) return end;
        // Before `longest` the start is a prefix character: no digit, no final character, so
        // this ends at once.
        if (const auto end = controlAt(text, prefix)) return end;
    }
    return std::nullopt;
}

std::string AnsiEscapePattern::removingMatches(std::string_view text) const
{
    std::string result;
    result.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        if (const auto end = matchEnd(text, at)) {
            at = *end;
            continue;
        }
        result += text[at++];
    }
    return result;
}

const AnsiEscapePattern& ansiEscapePattern()
{
    static const AnsiEscapePattern pattern;
    return pattern;
}

} // namespace DesktopAgent
