// Reading a Word package's body, tables and text boxes as Markdown.

#include "ToolsDocuments/OfficeReaders.h"

#include "ToolsDocuments/ChartText.h"
#include "ToolsDocuments/OfficePackage.h"
#include "ToolsDocuments/TextTools.h"
#include "ToolsDocuments/WordStyles.h"

#include <cctype>
#include <cstdint>

namespace ToolsDocuments {

using namespace TextTools;

namespace {

// State for one pass over the document body. readWordStyles and readWordNumbering fill the first
// two members, and the block functions append to blocks in document order. The list counters
// inside numbering advance as paragraphs are read, so the body must be walked once and from top to
// bottom.
struct WordReadContext {
    WordStyles styles;
    WordNumbering numbering;
    std::vector<MarkdownBlock> blocks;
};

// Collects text depth first. Elements without a rule of their own, such as runs and hyperlinks,
// are simply descended into, so text inside an unknown wrapper still comes through. Content nested
// deeper than maxXMLDepth is dropped without an error, which bounds the recursion.
void appendWordRunText(pugi::xml_node element, std::string& buffer, bool includeTextBoxes, int depth = 0)
{
    if (depth > maxXMLDepth) return;
    for (pugi::xml_node child : childElements(element)) {
        std::string_view name = plainName(child);
        if (name == "t") buffer += text(child);
        else if (name == "tab" || name == "ptab") buffer += '\t';
        else if (name == "br" || name == "cr") buffer += '\n';
        else if (name == "noBreakHyphen") buffer += "\u2011";
        else if (name == "softHyphen") {}
        else if (name == "sym") {
            auto code = attributeValue(child, "char");
            // An empty value or one with a non-hex character is skipped whole, so the digit
            // arithmetic below only ever sees 0-9, a-f and A-F.
            if (!code || code->empty() || code->find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) continue;
            std::uint32_t value = 0;
            for (char digit : *code) {
                // OR with 0x20 folds A-F onto a-f. "F0B7" runs through 15, 240 and 3851 to 61623,
                // which is 0xF0B7.
                value = value * 16 + static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(digit)) ? digit - '0'
                                                                                                                  : (digit | 0x20) - 'a' + 10);
                // Stopping here keeps a long digit string from wrapping around 32 bits into a
                // number that looks valid. The value stays above 0x10FFFF, so the test after the
                // loop rejects it.
                if (value > 0x10FFFF) break;
            }
            // Surrogates D800-DFFF are not characters of their own and have no valid UTF-8 form.
            if (value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) appendUTF8(buffer, static_cast<char32_t>(value));
        } else if (name == "del" || name == "delText" || name == "instrText" || name == "fldData" || name == "pPr" ||
                   name == "rPr" || name == "Fallback" || name == "footnoteReference" || name == "endnoteReference" ||
                   name == "commentReference") {
        } else if (name == "txbxContent") {
            // Body and table readers pass false, because wordDocumentText gathers text boxes
            // separately; reading them here too would repeat their text in the middle of a
            // paragraph.
            if (includeTextBoxes) appendWordRunText(child, buffer, true, depth + 1);
        } else {
            appendWordRunText(child, buffer, includeTextBoxes, depth + 1);
        }
    }
}

// Gives the tidied text of one paragraph for table cells and text boxes. Body paragraphs don't
// pass through here: wordParagraphBlock hands on the raw buffer.
std::string paragraphPieceText(pugi::xml_node paragraph, bool includeTextBoxes)
{
    std::string buffer;
    appendWordRunText(paragraph, buffer, includeTextBoxes);
    return trimSpacesTabs(collapseWhitespace(buffer));
}

// Returns one string per cell, row by row. The depth counts tables nested within tables, and a
// table beyond the limit yields no rows.
std::vector<std::vector<std::string>> wordTableRows(pugi::xml_node table, int depth)
{
    std::vector<std::vector<std::string>> rows;
    if (depth > maxXMLDepth) return rows;
    for (pugi::xml_node row : children(table, "tr")) {
        std::vector<pugi::xml_node> cells;
        for (pugi::xml_node child : childElements(row)) {
            // Cells may sit directly in the row or inside a content control. Both kinds go into
            // one list in document order, so a wrapped cell keeps its column.
            if (plainName(child) == "tc") cells.push_back(child);
            else if (plainName(child) == "sdt")
                if (pugi::xml_node content = firstChild(child, "sdtContent"))
                    for (pugi::xml_node cell : children(content, "tc")) cells.push_back(cell);
        }
        std::vector<std::string> texts;
        for (pugi::xml_node cell : cells) {
            std::vector<std::string> pieces;
            for (pugi::xml_node child : childElements(cell)) {
                if (plainName(child) == "p") pieces.push_back(paragraphPieceText(child, false));
                else if (plainName(child) == "tbl")
                    for (const auto& nested : wordTableRows(child, depth + 1)) pieces.push_back(join(nested, " "));
            }
            // Blank paragraphs are removed before joining so they leave no empty lines, but a cell
            // with nothing left is still added as an empty string. Dropping it would shift the
            // later cells of the row to the left.
            std::erase_if(pieces, [](const std::string& piece) { return piece.empty(); });
            texts.push_back(join(pieces, "\n"));
        }
        rows.push_back(std::move(texts));
    }
    return rows;
}

void wordParagraphBlock(pugi::xml_node paragraph, WordReadContext& context)
{
    std::string text;
    appendWordRunText(paragraph, text, false);
    pugi::xml_node pPr = firstChild(paragraph, "pPr");
    std::optional<std::string> styleId, outline;
    if (pPr) {
        if (pugi::xml_node style = firstChild(pPr, "pStyle")) styleId = attributeValue(style, "val");
        if (pugi::xml_node level = firstChild(pPr, "outlineLvl")) outline = attributeValue(level, "val");
    }
    // Headings are tested before lists. paragraphListPosition advances the counters, so a numbered
    // heading that got that far would use up a number and shift the items after it.
    if (auto level = paragraphHeadingLevel(styleId, outline, context.styles.headingLevels)) {
        context.blocks.push_back({MarkdownBlock::Heading{*level, std::move(text)}});
        return;
    }
    if (auto position = paragraphListPosition(pPr, styleId, context.styles, context.numbering)) {
        context.blocks.push_back({MarkdownBlock::ListItem{position->depth, position->ordered, position->index, std::move(text)}});
        return;
    }
    context.blocks.push_back({MarkdownBlock::Paragraph{std::move(text)}});
}

// Turns block-level elements into Markdown blocks and recurses through wrappers that only group
// them. Elements not named here, such as section properties, add nothing. Inserted text is read as
// normal content.
void wordBodyBlocks(pugi::xml_node container, WordReadContext& context, int depth)
{
    if (depth > maxXMLDepth) return;
    for (pugi::xml_node child : childElements(container)) {
        std::string_view name = plainName(child);
        if (name == "p") wordParagraphBlock(child, context);
        else if (name == "tbl") context.blocks.push_back({MarkdownBlock::Table{wordTableRows(child, 0)}});
        else if (name == "sdt") {
            if (pugi::xml_node content = firstChild(child, "sdtContent")) wordBodyBlocks(content, context, depth + 1);
        } else if (name == "customXml" || name == "smartTag" || name == "ins") {
            wordBodyBlocks(child, context, depth + 1);
        } else if (name == "AlternateContent") {
            // The branches hold alternative forms of the same content, so only one is read; taking
            // both would duplicate it.
            if (pugi::xml_node choice = firstChild(child, "Choice")) wordBodyBlocks(choice, context, depth + 1);
            else if (pugi::xml_node fallback = firstChild(child, "Fallback")) wordBodyBlocks(fallback, context, depth + 1);
        }
    }
}

} // namespace

std::expected<OfficeTextExtraction, ReaderError> wordDocumentText(const ZipArchive& archive)
{
    auto parsed = readXMLPart(archive, "word/document.xml");
    // readXMLPart has two layers of result: an empty outer value means the part is absent, while
    // an inner error is passed on unchanged below. Without a main part there is nothing to read,
    // so both end the extraction.
    if (!parsed) return std::unexpected(ReaderError(ZipArchive::Failure::corrupt("word/document.xml ontbreekt")));
    if (!*parsed) return std::unexpected((*parsed).error());
    // The nodes used below are handles into this document, so parsed has to stay alive until the
    // function returns.
    const pugi::xml_document& document = ***parsed;
    pugi::xml_node root = rootElement(document);
    if (!root) return std::unexpected(ReaderError(ZipArchive::Failure::corrupt("XML zonder hoofdelement")));
    pugi::xml_node body = firstChild(root, "body");
    if (!body) return std::unexpected(ReaderError(ZipArchive::Failure::corrupt("geen documentinhoud")));

    WordReadContext context;
    // Styles and numbering are optional. If either part is missing or unreadable its maps stay
    // empty and the body is still read, with fewer headings or list formats recognised.
    context.styles = readWordStyles(archive);
    context.numbering = readWordNumbering(archive);
    const auto relationships = relationshipTargets(archive, "word/document.xml");
    wordBodyBlocks(body, context, 0);

    std::vector<std::string> boxTexts;
    for (pugi::xml_node box : descendants(body, "txbxContent")) {
        // The fallback copy of a box repeats the preferred one, so it is skipped here and again
        // for pictures below.
        if (hasAncestor(box, "Fallback")) continue;
        std::vector<std::string> lines;
        for (pugi::xml_node paragraph : descendants(box, "p"))
            if (std::string line = paragraphPieceText(paragraph, true); !line.empty()) lines.push_back(std::move(line));
        std::string text = join(lines, "\n");
        // Only a box equal to the one kept just before it is dropped; the same text further apart
        // is kept.
        if (text.empty() || (!boxTexts.empty() && boxTexts.back() == text)) continue;
        boxTexts.push_back(std::move(text));
    }
    std::string boxText = trimWhitespace(join(boxTexts, "\n\n"));

    std::int64_t pictureCount = 0;
    std::vector<ImageDescription> pictures;
    std::vector<pugi::xml_node> drawings = descendants(body, "drawing");
    for (pugi::xml_node pict : descendants(body, "pict")) drawings.push_back(pict);
    for (pugi::xml_node drawing : drawings) {
        if (hasAncestor(drawing, "Fallback")) continue;
        // Counted before the checks below, so a picture without a description or a resolvable
        // target still adds to the visual count.
        ++pictureCount;
        auto docPr = descendants(drawing, "docPr");
        if (docPr.empty()) continue;
        std::string description = trimWhitespace(attributeValue(docPr.front(), "descr").value_or(""));
        if (description.empty()) continue;
        auto blips = descendants(drawing, "blip");
        if (blips.empty()) continue;
        // The embed id is a key into the part's relationships, whose target supplies the file name
        // shown beside the description.
        auto embed = attributeValue(blips.front(), "embed");
        if (!embed) continue;
        auto target = relationships.find(*embed);
        if (target == relationships.end()) continue;
        pictures.push_back({lastPathComponent(target->second), description});
    }

    const auto media = mediaEntries(archive, "word");
    const auto charts = chartTexts(archive, "word");
    std::string body_ = renderMarkdown(context.blocks);
    std::vector<std::string> sections;
    if (!body_.empty()) sections.push_back(body_);
    // The box section is left out when the rendered body already contains the whole joined box
    // text.
    if (!boxText.empty() && body_.find(boxText) == std::string::npos)
        sections.push_back("## Tekst uit Word-tekstvakken\n\n" + normalizeMarkdownText(boxText));
    if (std::string visual = visualContentSection(charts, pictures); !visual.empty()) sections.push_back(visual);

    OfficeTextExtraction result;
    result.text = normalizeMarkdownText(join(sections, "\n\n"));
    // A drawing and its media file usually stand for the same picture, so the larger count is
    // taken and not the sum: 3 drawings with 2 media files give 3, and 1 drawing with 2 media
    // files and 1 chart also gives 3.
    result.visualCount = std::max<std::int64_t>(pictureCount, static_cast<std::int64_t>(media.size() + charts.size()));
    // An entry that can't be read is left out of the images but remains in visualCount, so the two
    // numbers may differ.
    for (const auto& [path, name] : media)
        if (auto bytes = archive.read(path); bytes && *bytes) result.images.push_back({name, std::move(**bytes)});
    if (result.visualCount >= 1) result.warnings.push_back(visualContentNotice);
    return result;
}

} // namespace ToolsDocuments
