#pragma once

#include "ToolsOffice/DocumentBlock.h"
#include "ToolsOffice/OfficeXML.h"

#include <expected>
#include <string>
#include <vector>

namespace ToolsOffice {

// The second way to a PDF from Markdown, when no HTML printer is at hand: the blocks laid out as
// styled text by pango and drawn by cairo on A4 pages (595.28 by 841.89 points, 72-point margins),
// with the page number at the bottom right of every page. Same palette as the HTML page.
class PDFTextWriter {
public:
    static constexpr double pageWidth = 595.28;
    static constexpr double pageHeight = 841.89;
    static constexpr double margin = 72;

    explicit PDFTextWriter(std::string font = "Helvetica") : font_(std::move(font)) {}

    // The PDF bytes; fails only when cairo cannot make a surface.
    std::expected<std::string, ToolsOfficeError> write(const std::vector<DocumentBlock>& blocks) const;

    // Pango markup of a block's or a cell's tokens in a base style.
    std::string markup(const InlineTokens& tokens, double size, bool bold, const std::string& color) const;

private:
    std::string font_;
};

} // namespace ToolsOffice
