// The agent layer's text rules that depend on Unicode properties.

#pragma once

#include <string>
#include <string_view>

namespace DesktopAgent {

// Text rules of the agent layer that depend on Unicode properties. All take and give UTF-8.

// Without leading and trailing white space and line breaks (Unicode White_Space).
std::string_view trimWhitespaceAndNewlines(std::string_view text);
// Without leading and trailing space separators (Unicode Zs) and tabs; line breaks stay.
std::string_view trimSpacesAndTabs(std::string_view text);
// The pieces between runs of white space (Unicode White_Space), joined with single spaces: one
// line, no white space at either end.
std::string foldWhitespace(std::string_view text);

// Whether the text matches "^\s*(Error\b|Error invoking tool|Fout\b)" without regard to case, the
// way a tool message reports its failure.
bool startsWithErrorWord(std::string_view text);

} // namespace DesktopAgent
