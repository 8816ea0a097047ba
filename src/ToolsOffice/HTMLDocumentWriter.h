// Markdown as one self-contained A4 HTML page for printing to PDF.

#pragma once

#include "ToolsOffice/DocumentBlock.h"

#include <string>
#include <string_view>

namespace ToolsOffice {

// One self-contained A4 HTML page with an embedded style sheet, for printing to PDF.
std::string htmlDocument(std::string_view markdown);
std::string inlineHTML(const InlineToken& token);
std::string inlinesHTML(const InlineTokens& tokens);

} // namespace ToolsOffice
