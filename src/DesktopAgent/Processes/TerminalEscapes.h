// The terminal escape sequences of command output: where one ends, and the text without them.

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace DesktopAgent::TerminalEscapes {

// The end of the terminal escape sequence that starts at `start` of UTF-8 text, if one does:
// an operating-system command ended by BEL, ESC "\" or U+009C, or a control sequence introduced by
// ESC or U+009B with parameters of up to four digits. Matches exactly what the
// pattern
//   [\u001B\u009B][\[\]()#;?]*(?:(?:(?:(?:;[-a-zA-Z\d\/\#&.:=?%@~_]+)*|[a-zA-Z\d]+(?:;[-a-zA-Z\d\/\#&.:=?%@~_]*)*)?
//   (?:\u0007|\u001B\u005C|\u009C))|(?:(?:\d{1,4}(?:;\d{0,4})*)?[\dA-PR-TZcf-ntqry=><~]))
// matches there, in linear time and without recursion.
std::optional<std::size_t> sequenceEnd(std::string_view text, std::size_t start);

// The text with every escape sequence removed, as command output is shown.
std::string strip(std::string_view text);

} // namespace DesktopAgent::TerminalEscapes
