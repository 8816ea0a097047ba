// The inline Markdown grammar of one heading, paragraph or table cell.

#pragma once

#include "ToolsOffice/DocumentBlock.h"

#include <string_view>

namespace ToolsOffice {

// The inline content of one heading, paragraph or table cell: a left-to-right scan for formulas,
// escapes, code spans, images, links, autolinks and breaks, then the pairing of emphasis runs by
// the CommonMark rules (flanking, nearest opener first, the rule of three). Never fails.
class InlineParser {
public:
    static InlineTokens parse(std::string_view text);
};

} // namespace ToolsOffice
