// The way from Markdown to a PDF through styled text, when no HTML printer is at hand.

#pragma once

#include "ToolsOffice/AttributedDocument.h"
#include "ToolsOffice/DocumentBlock.h"
#include "ToolsOffice/OfficeXML.h"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace ToolsOffice {

// The blocks as one styled text: paragraph styles, text blocks (rules, quote boxes, table cells)
// and pictures, in the palette of the HTML page.
AttributedDocument attributedDocument(const std::vector<DocumentBlock>& blocks, const std::string& font, double pageWidth);
// The runs of a block's or a cell's tokens; bold, italic, strike and the link follow the tokens.
void appendInlineRuns(const InlineTokens& tokens, const AttributedDocument::RunStyle& base, AttributedDocument& document,
                      const ParagraphStyle& paragraph);
void appendTable(const DocumentBlock& table, AttributedDocument& document, bool rightToLeft);
// The footer of page n (from 1), drawn at the bottom right.
std::optional<AttributedDocument::Run> pageNumberFooter(int page);

// The second way to a PDF from Markdown, when no HTML printer is at hand: the styled text composed
// on A4 pages (595.28 by 841.89 points, 72-point margins) with the page number on every page.
class PDFTextWriter {
public:
    static constexpr double pageWidth = 595.28;
    static constexpr double pageHeight = 841.89;
    static constexpr double margin = 72;

    explicit PDFTextWriter(std::string font = "Helvetica") : font_(std::move(font)) {}

    // The PDF bytes; fails only when no PDF surface can be made.
    std::expected<std::string, ToolsOfficeError> write(const std::vector<DocumentBlock>& blocks) const;

private:
    std::string font_;
};

} // namespace ToolsOffice
