// A tool server's result text as the model reads it, shortened around a notice.

#pragma once

#include <string>
#include <string_view>

namespace ToolsIntegrations {

// A tool server's result text as the model reads it: up to 32,000 UTF-16 code units unchanged; a
// longer one keeps its first 28,000 and last 4,000 units (cut at whole user-perceived characters)
// around a notice with the number of units left out.
std::string truncateToolOutput(std::string_view text);

// The length of UTF-8 text in UTF-16 code units.
std::size_t utf16Length(std::string_view text);

} // namespace ToolsIntegrations
