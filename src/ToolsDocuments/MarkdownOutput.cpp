// Writing the Office readers' blocks, tables and visual content as Markdown.

#include "ToolsDocuments/MarkdownOutput.h"

#include "ToolsDocuments/TextTools.h"

#include <algorithm>

namespace ToolsDocuments {

using namespace TextTools;

// Turns the readers' blocks into one Markdown string. renderMarkdown walks the blocks in order,
// writes a piece for each one that has content, and passes the joined pieces through
// normalizeMarkdownText. Headings take their anchor from headingAnchor; tables go through
// markdownTable and tableRow down to markdownTableCell. visualContentSection builds a separate
// section that renderMarkdown does not add. Nothing here keeps state between calls or reports an
// error: an empty string means there was nothing to write.
std::string normalizeMarkdownText(const std::string& text)
{
    std::string unified;
    unified.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            unified.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            unified.push_back(text[i]);
        }
    }
    return tidyLines(unified);
}

std::string headingAnchor(const std::string& text)
{
    std::string kept;
    for (char32_t c : scalars(lowercased(text))) {
        bool asciiWord = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (asciiWord || isWhiteSpace(c)) appendUTF8(kept, c);
    }
    std::string out;
    bool inRun = false;
    // Dropping comes before collapsing, so a run split only by a dropped character still gives one
    // hyphen: "Kosten & Baten_2024" is first kept as "kosten  baten_2024" and then becomes
    // "kosten-baten-2024".
    for (char32_t c : scalars(kept)) {
        if (isWhiteSpace(c) || c == '_' || c == '-') {
            if (!inRun) out.push_back('-');
            inRun = true;
        } else {
            appendUTF8(out, c);
            inRun = false;
        }
    }
    std::size_t begin = out.find_first_not_of('-');
    // With no letter or digit left there is no anchor, and renderMarkdown writes the heading
    // without one.
    if (begin == std::string::npos) return {};
    return out.substr(begin, out.find_last_not_of('-') - begin + 1);
}

std::string markdownTableCell(const std::string& text)
{
    std::string cell = replaceAll(trimWhitespace(text), "|", "\\|");
    // CR LF becomes LF before the split, which cuts at LF alone and would leave a CR at each
    // line's end.
    cell = replaceAll(std::move(cell), "\r\n", "\n");
    std::vector<std::string> lines;
    for (const std::string& line : split(cell, '\n')) lines.push_back(trimSpacesTabs(line));
    return join(lines, "<br>");
}

static std::string tableRow(const std::vector<std::string>& cells, std::size_t columns)
{
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < columns; ++i) shown.push_back(i < cells.size() ? markdownTableCell(cells[i]) : std::string());
    return "| " + join(shown, " | ") + " |";
}

std::string markdownTable(const std::vector<std::vector<std::string>>& rows)
{
    // Pointers into the caller's rows, so no cell is copied. Blank rows are left out here, which
    // makes the first row with text the header.
    std::vector<const std::vector<std::string>*> kept;
    for (const auto& row : rows)
        if (std::any_of(row.begin(), row.end(), [](const std::string& cell) { return !trimWhitespace(cell).empty(); }))
            kept.push_back(&row);
    // The widest kept row sets the width and tableRow pads the others: beside a header of three
    // cells, a row of one cell gets two empty ones.
    std::size_t columns = 0;
    for (const auto* row : kept) columns = std::max(columns, row->size());
    if (kept.empty() || columns < 1) return {};
    std::vector<std::string> lines{tableRow(*kept[0], columns)};
    std::vector<std::string> separators(columns, "  ---  ");
    lines.push_back("|" + join(separators, "|") + "|");
    for (std::size_t i = 1; i < kept.size(); ++i) lines.push_back(tableRow(*kept[i], columns));
    return join(lines, "\n");
}

std::string renderMarkdown(const std::vector<MarkdownBlock>& blocks)
{
    std::string output;
    bool previousWasItem = false;
    for (const MarkdownBlock& block : blocks) {
        std::string piece;
        bool isItem = false;
        if (auto heading = std::get_if<MarkdownBlock::Heading>(&block.value)) {
            std::string text = trimSpacesTabs(collapseWhitespace(heading->text));
            if (text.empty()) continue;
            // Levels outside Markdown's six are pulled in: 0 becomes 1 and 9 becomes 6.
            piece = std::string(static_cast<std::size_t>(std::clamp<std::int64_t>(heading->level, 1, 6)), '#') + " " + text;
            if (std::string anchor = headingAnchor(text); !anchor.empty()) piece += " {#" + anchor + "}";
        } else if (auto paragraph = std::get_if<MarkdownBlock::Paragraph>(&block.value)) {
            piece = trimWhitespace(paragraph->text);
            if (piece.empty()) continue;
        } else if (auto item = std::get_if<MarkdownBlock::ListItem>(&block.value)) {
            std::string text = trimSpacesTabs(collapseWhitespace(item->text));
            if (text.empty()) continue;
            std::string indent;
            // A depth comes from the document's own numbers; a huge one must not build a huge indent.
            for (std::int64_t d = 0; d < std::min<std::int64_t>(item->depth, 64); ++d) indent += "    ";
            // The index counts from 0: depth 1, ordered, index 2 gives four spaces and "3. ".
            piece = indent + (item->ordered ? std::to_string(item->index + 1) + ". " : std::string("- ")) + text;
            isItem = true;
        } else if (auto table = std::get_if<MarkdownBlock::Table>(&block.value)) {
            piece = markdownTable(table->rows);
            if (piece.empty()) continue;
        } else if (auto note = std::get_if<MarkdownBlock::Note>(&block.value)) {
            std::string text = trimWhitespace(note->text);
            if (text.empty()) continue;
            piece = "> **Note:** " + text;
        } else {
            // Only Rule is left for this branch; a block kind added to the variant without its own
            // branch would also come out as a rule.
            piece = "---";
        }
        // Neighbouring items get a single line break so they stay one list; other pairs get an
        // empty line between them. Skipped blocks never reach this point and leave no gap.
        if (!output.empty()) output += (previousWasItem && isItem) ? "\n" : "\n\n";
        output += piece;
        previousWasItem = isItem;
    }
    return normalizeMarkdownText(output);
}

std::string visualContentSection(const std::vector<std::string>& chartTexts, const std::vector<ImageDescription>& pictures)
{
    // Chart texts go in as they are and come before the pictures; only pictures get a heading of
    // their own here.
    std::vector<std::string> parts = chartTexts;
    for (const ImageDescription& picture : pictures)
        parts.push_back("### Afbeelding: " + picture.name + "\n\n" + normalizeMarkdownText(picture.description));
    if (parts.empty()) return {};
    return "## Visuele en ingebedde inhoud\n\n" + join(parts, "\n\n");
}

} // namespace ToolsDocuments
