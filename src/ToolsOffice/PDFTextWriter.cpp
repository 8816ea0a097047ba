// Turning a document's blocks into styled text and composing it into an A4 PDF.

#include "ToolsOffice/PDFTextWriter.h"

#include "ToolsOffice/DocumentStyle.h"
#include "ToolsOffice/MathNode.h"
#include "ToolsOffice/OfficeImage.h"
#include "ToolsOffice/PDFComposer.h"
#include "ToolsOffice/SlideText.h"
#include "ToolsOffice/TableColumns.h"

#include <algorithm>
#include <map>

namespace ToolsOffice {

namespace {

using Kind = InlineToken::Kind;
using RunStyle = AttributedDocument::RunStyle;

// The early return for blank text matters: substr with npos as its start would throw. Line breaks
// inside or around the text are kept, because only spaces and tabs count here.
std::string trimmedSpacesAndTabs(std::string_view text)
{
    auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

RunStyle style(double size, std::string color, bool bold = false)
{
    RunStyle run;
    run.size = size;
    run.bold = bold;
    run.color = std::move(color);
    return run;
}

// Left-to-right paragraphs get natural alignment rather than left. The direction is also stored by
// itself, so alignment and rightToLeft have to change together.
ParagraphStyle paragraphStyle(bool rightToLeft, double before, double after, double lineHeight)
{
    ParagraphStyle paragraph;
    paragraph.alignment = rightToLeft ? ParagraphStyle::Alignment::right : ParagraphStyle::Alignment::natural;
    paragraph.spacingBefore = before;
    paragraph.spacingAfter = after;
    paragraph.lineHeightMultiple = lineHeight;
    paragraph.rightToLeft = rightToLeft;
    return paragraph;
}

// Either the picture or a piece of text stands for the token. Bytes that are absent, do not load
// or give a width or height of zero all fall through to the text at the end.
void appendImage(const InlineToken& token, const RunStyle& current, AttributedDocument& document, const ParagraphStyle& paragraph)
{
    // Only a data address whose media type ends in ";base64" is decoded.
    const auto comma = token.text.find(',');
    const bool base64 = comma != std::string::npos && std::string_view(token.text).substr(0, comma).ends_with(";base64");
    // A data address without bytes is no picture here: its alt text is written instead.
    auto bytes = base64 ? embeddableImageBytes(token.text) : std::nullopt;
    if (bytes && bytes->empty()) bytes.reset();
    if (bytes) {
        if (auto image = OfficeImage::load(*bytes, token.alt); image && image->width > 0 && image->height > 0) {
            const double width = static_cast<double>(image->width);
            const double height = static_cast<double>(image->height);
            // Pictures only shrink, to at most 320 points high and the text width wide, with one
            // factor for both sides. At a page width of 451.28, a 900 by 800 picture gets min(1,
            // 0.4, 0.501) = 0.4 and becomes 360 by 320.
            const double scale = std::min({1.0, 320 / height, document.pageWidth / width});
            if (auto run = AttributedDocument::imageAttachment(std::move(image->data), width * scale, height * scale, paragraph))
                document.append(std::move(*run));
            return;
        }
    }
    RunStyle text = current;
    // An address that does not start with "http" clears the link, even one that an enclosing
    // linkOpen had set in the current style.
    text.link = token.text.starts_with("http") ? std::optional<std::string>(token.text) : std::nullopt;
    document.append(token.alt.empty() ? token.text : token.alt, text, paragraph);
}

// The counters belong to the whole document and are keyed by list id, so numbering carries on when
// other blocks stand between two items of one list. Each text block ends with its own newline,
// which closes the paragraph before the next block is added.
void appendBlock(const DocumentBlock& block, AttributedDocument& document, std::map<std::int64_t, std::int64_t>& counters)
{
    // Both tables are indexed by level - 1 and need six entries, matching the clamp of the level
    // to 1…6 below.
    static constexpr double headingSizes[] = {24, 16, 13, 11.5, 11, 11};
    static constexpr double headingBefore[] = {0, 18, 14, 10, 10, 10};
    const bool rtl = isRightToLeft(block.text);
    switch (block.kind) {
    case DocumentBlock::Kind::code: {
        // Code is laid out left to right whatever direction its text suggests, so rtl is not used
        // here.
        auto paragraph = paragraphStyle(false, 0, 10, 1.1);
        auto box = AttributedDocument::shadedBlock("F3F5F8");
        box.paddingTop = box.paddingBottom = box.paddingLeft = box.paddingRight = 4;
        paragraph.blocks.push_back(box);
        RunStyle code = style(9, "1F2937");
        code.monospace = true;
        document.append(block.text + "\n", code, paragraph);
        return;
    }
    case DocumentBlock::Kind::table: appendTable(block, document, rtl); return;
    case DocumentBlock::Kind::rule: {
        auto paragraph = paragraphStyle(false, 6, 10, 1.2);
        paragraph.blocks.push_back(AttributedDocument::ruleBlock("E3E7ED", 0.75, 0));
        // The line itself comes from the paragraph's text block. The newline only gives that block
        // a paragraph to belong to, and size 4 keeps it low.
        document.append("\n", style(4, "374151"), paragraph);
        return;
    }
    case DocumentBlock::Kind::pageBreak: document.appendPageBreak(); return;
    case DocumentBlock::Kind::heading:
    case DocumentBlock::Kind::paragraph: break;
    }
    const bool heading = block.kind == DocumentBlock::Kind::heading;
    const auto level = std::clamp<std::int64_t>(block.level, 1, 6);
    const double size = heading ? headingSizes[level - 1] : 11;
    const std::string color = heading ? (level == 2 ? "1565C0" : "1F2937") : "374151";
    const double before = heading ? headingBefore[level - 1] : 0;
    // List blocks sit closer together (4 points) than loose paragraphs (8).
    const double after = heading ? (level == 1 ? 14 : 6) : block.list ? 4 : 8;
    auto paragraph = paragraphStyle(rtl, before, after, 1.2);
    if (heading && level == 1) paragraph.blocks.push_back(AttributedDocument::ruleBlock("1565C0", 2, 4));
    else if (!heading && block.quote) paragraph.blocks.push_back(AttributedDocument::calloutBlock("EEF4FA", "1565C0"));
    std::string marker;
    if (block.list) {
        // Level 0 gives 18 points and level 1 gives 36. A further paragraph of an item, which has
        // no marker, keeps this indent on its first line too and so lines up with the item's text.
        const double indent = static_cast<double>(block.list->level + 1) * 18;
        paragraph.headIndent = indent;
        paragraph.firstLineHeadIndent = indent;
        if (block.list->item) {
            // The start value counts only when the id is first seen. A list starting at 3 stores
            // 3, and its items then read 3, 4, 5. Bullet items advance the counter as well, though
            // their number is not shown.
            auto [found, inserted] = counters.try_emplace(block.list->id, block.list->start);
            const auto number = found->second++;
            marker = block.list->ordered ? std::to_string(number) + ".\t" : "\u2022\t";
            // The marker hangs 12 points left of the text, and its tab runs to the stop at the
            // indent. At level 0 the marker starts at 6 and the text at 18.
            paragraph.firstLineHeadIndent = indent - 12;
            paragraph.tabStops = {TabStop{indent, TabStop::Alignment::left}};
            paragraph.defaultTabInterval = 36;
        }
    }
    // The marker is a run of its own, so its bold blue does not spread to the item's text.
    if (!marker.empty()) document.append(marker, style(size, "1565C0", true), paragraph);
    appendInlineRuns(block.inline_, style(size, color, heading), document, paragraph);
    document.append("\n", style(size, "374151"), paragraph);
}

} // namespace

// One pass with a running style: open and close tokens only change `current`, and the other tokens
// append text or a picture with what holds at that moment. The caller adds the closing newline,
// since a marker or further runs may share the paragraph.
void appendInlineRuns(const InlineTokens& tokens, const RunStyle& base, AttributedDocument& document, const ParagraphStyle& paragraph)
{
    RunStyle current = base;
    for (const auto& token : tokens) {
        switch (token.kind) {
        case Kind::text: document.append(token.text, current, paragraph); break;
        case Kind::code: {
            // A copy is changed, so the monospace font and the background end with this token
            // while bold, italic and link still apply inside it.
            RunStyle code = current;
            code.monospace = true;
            code.background = "F1F3F5";
            document.append(token.text, code, paragraph);
            break;
        }
        case Kind::math: {
            RunStyle math = current;
            math.italic = true;
            MathCursor cursor(token.text);
            document.append(trimmedSpacesAndTabs(mathText(MathNode::makeGroup(parseMathList(cursor)))), math, paragraph);
            break;
        }
        case Kind::linkOpen: current.link = token.text; break;
        case Kind::linkClose: current.link.reset(); break;
        case Kind::strongOpen: current.bold = true; break;
        // The weight returns to that of the base, not to plain: headings and header cells start
        // bold and must stay bold after a strong span.
        case Kind::strongClose: current.bold = base.bold; break;
        case Kind::emOpen: current.italic = true; break;
        case Kind::emClose: current.italic = false; break;
        case Kind::strikeOpen: current.strike = true; break;
        case Kind::strikeClose: current.strike = false; break;
        case Kind::softBreak: document.append(" ", current, paragraph); break;
        // U+2028 breaks the line without ending the paragraph, so spacing, first-line indent and
        // text blocks do not start afresh as they would after a newline.
        case Kind::hardBreak: document.append("\u2028", current, paragraph); break;
        case Kind::image: appendImage(token, current, document, paragraph); break;
        }
    }
}

// A table is a run of paragraphs, one per cell, row by row. Each carries a text block that names
// its table, row and column, and a newline closes it even when the cell is empty, so that the grid
// has no holes.
void appendTable(const DocumentBlock& table, AttributedDocument& document, bool rightToLeft)
{
    if (table.rows.empty()) return;
    std::size_t columns = 0;
    std::vector<std::vector<std::string>> texts;
    for (const auto& row : table.rows) {
        // The longest row sets the column count. Shorter rows are filled up with empty cells
        // below.
        columns = std::max(columns, row.size());
        std::vector<std::string> cells;
        for (const auto& cell : row) cells.push_back(tableCellText(cell));
        texts.push_back(std::move(cells));
    }
    const auto fractions = tableColumnFractions(texts);
    // More columns means smaller text: size 10 up to four columns, 9 for five or six, 8 beyond
    // that.
    const double size = columns <= 4 ? 10 : columns <= 6 ? 9 : 8;
    const std::string headerColor = contrastTextColor("1565C0");
    // The table's place in the text numbers it, so the composer keeps neighbouring tables apart.
    const int tableId = static_cast<int>(document.length());
    static const InlineTokens empty;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        for (std::size_t c = 0; c < columns; ++c) {
            TextBlock cell;
            cell.kind = TextBlock::Kind::cell;
            cell.table = tableId;
            cell.row = static_cast<int>(r);
            cell.column = static_cast<int>(c);
            cell.columnCount = static_cast<int>(columns);
            // A column without a computed fraction takes an equal share, such as 25 percent with
            // four columns. The division is sound because this loop body runs only when there is
            // at least one column.
            cell.widthPercent = (c < fractions.size() ? fractions[c] : 1.0 / static_cast<double>(columns)) * 100;
            cell.border = AttributedDocument::color(std::string("E3E7ED"));
            cell.borderWidth = 0.75;
            cell.paddingTop = cell.paddingBottom = cell.paddingLeft = cell.paddingRight = 5;
            if (r == 0) cell.background = AttributedDocument::color(std::string("1565C0"));
            else if (r % 2 == 0) cell.background = AttributedDocument::color(std::string("F5F7FA"));
            auto paragraph = paragraphStyle(rightToLeft, 0, 0, 1.1);
            paragraph.blocks.push_back(cell);
            const auto& tokens = c < table.rows[r].size() ? table.rows[r][c] : empty;
            appendInlineRuns(tokens, style(size, r == 0 ? headerColor : "374151", r == 0), document, paragraph);
            document.append("\n", style(size, "374151"), paragraph);
        }
    }
    // This small paragraph carries no cell block, so the text after the table starts outside the
    // grid.
    document.append("\n", style(6, "374151"), paragraphStyle(false, 0, 4, 1.2));
}

AttributedDocument attributedDocument(const std::vector<DocumentBlock>& blocks, const std::string& font, double pageWidth)
{
    AttributedDocument document;
    document.setFont(font);
    // The width has to be set before the blocks are added, because appendImage scales pictures
    // against it.
    document.pageWidth = pageWidth;
    std::map<std::int64_t, std::int64_t> counters;
    for (const auto& block : blocks) appendBlock(block, document, counters);
    return document;
}

// The empty document serves only to turn the style into attributes. The footer is therefore in
// Helvetica, whatever font the body uses.
std::optional<AttributedDocument::Run> pageNumberFooter(int page)
{
    AttributedDocument helvetica;
    helvetica.setFont("Helvetica");
    return AttributedDocument::Run{std::to_string(page), helvetica.attributes(style(9, "1565C0", true), {}), std::nullopt};
}

std::expected<std::string, ToolsOfficeError> PDFTextWriter::write(const std::vector<DocumentBlock>& blocks) const
{
    // The text is laid out for the width between the margins: 595.28 - 2 * 72 = 451.28 points.
    const auto document = attributedDocument(blocks, font_, pageWidth - 2 * margin);
    auto composed = PDFComposer::render(document, pageNumberFooter, PDFComposer::Page{pageWidth, pageHeight, margin});
    // Empty bytes are the composer's sign of failure here, and they become an error rather than an
    // empty file.
    if (composed.pdf.empty()) return std::unexpected(ToolsOfficeError{"De PDF kon niet worden gemaakt."});
    return std::move(composed.pdf);
}

} // namespace ToolsOffice
