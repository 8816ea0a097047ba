// The pattern of terminal escape sequences in command output, and its removal.

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace DesktopAgent {

// Terminal escape sequences in UTF-8 text: an operating-system command ended by BEL, ESC "\" or
// U+009C, or a control sequence introduced by ESC or U+009B with parameters of up to four digits.
// It matches exactly what the pattern
//   [\u001B\u009B][\[\]()#;?]*(?:(?:(?:(?:;[-a-zA-Z\d\/\#&.:=?%@~_]+)*|[a-zA-Z\d]+(?:;[-a-zA-Z\d\/\#&.:=?%@~_]*)*)?
//   (?:\u0007|\u001B\u005C|\u009C))|(?:(?:\d{1,4}(?:;\d{0,4})*)?[\dA-PR-TZcf-ntqry=><~]))
// matches, backtracking choices included, but with a scanner rather than an expression: the
// pattern's overlapping repetitions make a backtracking match try every split of a long run of ";"
// or digits after an ESC, so output a program controls could stall its reading. The scanner looks
// at each character a bounded number of times and needs no compiling.
class AnsiEscapePattern {
public:
    // The end of the match that starts at `start`, if one does.
    std::optional<std::size_t> matchEnd(std::string_view text, std::size_t start) const;
    // The text with every match replaced by the empty string, as command output is shown.
    std::string removingMatches(std::string_view text) const;
};

// The process's one terminal escape pattern.
const AnsiEscapePattern& ansiEscapePattern();

} // namespace DesktopAgent
