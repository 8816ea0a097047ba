// Reading a PowerPoint package's slides and notes as Markdown.

#include "ToolsDocuments/OfficeReaders.h"

#include "ToolsDocuments/ChartText.h"
#include "ToolsDocuments/OfficePackage.h"
#include "ToolsDocuments/TextTools.h"

#include <algorithm>

namespace ToolsDocuments {

using namespace TextTools;

namespace {

// Turns a presentation package into Markdown blocks and renders them as one text with its
// pictures. Slides are taken in the order the presentation lists them, and each contributes a
// rule, the blocks of its shape tree and then its notes. Pictures and charts are counted along the
// way, while their descriptions are gathered for a separate section after the slide text. The
// helpers read single paragraphs, cells and shapes and keep no state, so block order follows
// purely from the order of the calls.
std::string drawingParagraphText(pugi::xml_node paragraph)
{
    std::string text;
    for (pugi::xml_node child : childElements(paragraph)) {
        std::string_view name = plainName(child);
        if (name == "r" || name == "fld") {
            if (pugi::xml_node t = firstChild(child, "t")) text += ToolsDocuments::text(t);
        } else if (name == "br") {
            text += '\n';
        }
    }
    return text;
}

// Cells covered by a merge stay in the XML as placeholders flagged hMerge or vMerge. Leaving them
// out keeps one cell per merged area, so the rows of a table can differ in length. A missing
// attribute compares unequal to "1" and keeps the cell.
bool isKeptTableCell(pugi::xml_node cell)
{
    return attributeValue(cell, "hMerge") != std::optional<std::string>("1") && attributeValue(cell, "vMerge") != std::optional<std::string>("1");
}

std::string tableCellText(pugi::xml_node cell)
{
    std::vector<std::string> lines;
    // Blank paragraphs are dropped: three paragraphs with an empty middle one give two lines.
    for (pugi::xml_node paragraph : children(firstChild(cell, "txBody"), "p"))
        if (std::string line = trimSpacesTabs(collapseWhitespace(drawingParagraphText(paragraph))); !line.empty()) lines.push_back(line);
    return join(lines, "\n");
}

// Walks the tree in document order and appends to the shared block list, so text keeps the
// sequence of the shapes in the file, not their position on the slide. Groups and alternate
// content recurse with a higher depth, and past maxXMLDepth a branch is silently left out.
void slideShapeBlocks(pugi::xml_node container, std::vector<MarkdownBlock>& blocks, int depth)
{
    if (depth > maxXMLDepth) return;
    for (pugi::xml_node child : childElements(container)) {
        std::string_view name = plainName(child);
        if (name == "grpSp") slideShapeBlocks(child, blocks, depth + 1);
        else if (name == "AlternateContent") {
            // Choice and Fallback hold the same content for different readers. Only the first
            // Choice is walked, otherwise a shape could appear twice.
            if (pugi::xml_node choice = firstChild(child, "Choice")) slideShapeBlocks(choice, blocks, depth + 1);
        } else if (name == "graphicFrame") {
            for (pugi::xml_node table : descendants(child, "tbl")) {
                MarkdownBlock::Table rows;
                for (pugi::xml_node row : children(table, "tr")) {
                    std::vector<std::string> cells;
                    for (pugi::xml_node cell : children(row, "tc"))
                        if (isKeptTableCell(cell)) cells.push_back(tableCellText(cell));
                    rows.rows.push_back(std::move(cells));
                }
                blocks.push_back({std::move(rows)});
            }
        } else if (name == "sp") {
            pugi::xml_node placeholder = descend(child, {"nvSpPr", "nvPr", "ph"});
            std::optional<std::string> type = placeholder ? attributeValue(placeholder, "type") : std::nullopt;
            // Slide number, date and footer are page furniture and not content, so they are passed
            // over before their text is read.
            if (type == "sldNum" || type == "dt" || type == "ftr") continue;
            pugi::xml_node body = firstChild(child, "txBody");
            if (!body) continue;
            auto paragraphs = children(body, "p");
            // A title becomes a single heading even when it spans several paragraphs, since
            // separate headings would look like separate titles.
            if (type == "title" || type == "ctrTitle") {
                std::vector<std::string> texts;
                for (pugi::xml_node paragraph : paragraphs) texts.push_back(drawingParagraphText(paragraph));
                blocks.push_back({MarkdownBlock::Heading{1, join(texts, " ")}});
                continue;
            }
            for (std::size_t i = 0; i < paragraphs.size(); ++i) {
                pugi::xml_node pPr = firstChild(paragraphs[i], "pPr");
                std::int64_t level = 0;
                // A missing level means the outermost one; the reset also covers whatever a failed
                // parse left behind.
                if (pPr)
                    if (auto lvl = attributeValue(pPr, "lvl"); !lvl || !parseInteger(*lvl, level)) level = 0;
                std::string text = drawingParagraphText(paragraphs[i]);
                // Only numbering set on the paragraph itself makes an ordered item. Its index is
                // the paragraph's place in the shape, so a numbered paragraph after one plain line
                // gets index 1.
                if (pPr && firstChild(pPr, "buAutoNum"))
                    blocks.push_back({MarkdownBlock::ListItem{level, true, static_cast<std::int64_t>(i), std::move(text)}});
                else
                    blocks.push_back({MarkdownBlock::Paragraph{std::move(text)}});
            }
        }
    }
}

// A placeholder without a type counts as body text, as does an explicit "body". Other types, such
// as the slide image or the page number, are refused, and so is a text box that is no placeholder.
bool isNotesBodyShape(pugi::xml_node shape)
{
    pugi::xml_node placeholder = descend(shape, {"nvSpPr", "nvPr", "ph"});
    std::string type = placeholder ? attributeValue(placeholder, "type").value_or("") : "";
    if (type == "body") return true;
    if (!type.empty()) return false;
    return static_cast<bool>(placeholder);
}

std::string notesSlideText(pugi::xml_node root)
{
    pugi::xml_node tree = firstChild(firstChild(root, "cSld"), "spTree");
    if (!tree) return {};
    std::vector<std::string> lines;
    // Searching all descendants also reaches shapes inside groups.
    for (pugi::xml_node shape : descendants(tree, "sp")) {
        if (!isNotesBodyShape(shape)) continue;
        for (pugi::xml_node paragraph : descendants(shape, "p"))
            if (std::string line = trimSpacesTabs(drawingParagraphText(paragraph)); !line.empty()) lines.push_back(line);
    }
    return join(lines, "\n");
}

// Strings together every digit of the path, so "ppt/slides/slide12.xml" gives 12. Sorting on this
// puts slide 2 before slide 10, where plain text order would reverse them. A path whose digits do
// not parse gives 0 and sorts first.
std::int64_t slideNumber(const std::string& path)
{
    std::string digits;
    for (char c : path)
        if (c >= '0' && c <= '9') digits.push_back(c);
    std::int64_t value = 0;
    return parseInteger(digits, value) ? value : 0;
}

} // namespace

std::expected<OfficeTextExtraction, ReaderError> presentationText(const ZipArchive& archive)
{
    auto parsed = readXMLPart(archive, "ppt/presentation.xml");
    // The result has two layers: no value at all means the part is absent, an error inside it
    // means the part could not be read.
    if (!parsed) return std::unexpected(ReaderError(ZipArchive::Failure::corrupt("ppt/presentation.xml ontbreekt")));
    if (!*parsed) return std::unexpected((*parsed).error());
    pugi::xml_node root = rootElement(***parsed);
    if (!root) return std::unexpected(ReaderError(ZipArchive::Failure::corrupt("XML zonder hoofdelement")));
    const auto relationships = relationshipTargets(archive, "ppt/presentation.xml");
    std::vector<std::string> slides;
    // The list names slides by relationship id, and its order is the order of the show. Ids
    // without a target in the archive are skipped.
    for (pugi::xml_node id : children(firstChild(root, "sldIdLst"), "sldId"))
        if (auto rid = attributeValue(id, "id", "r"))
            if (auto target = relationships.find(*rid); target != relationships.end() && archive.entry(target->second))
                slides.push_back(target->second);
    // Only when the list yields no usable slide are the parts found by name; the stable sort keeps
    // archive order between equal numbers.
    if (slides.empty()) {
        for (const auto& entry : archive.entries())
            if (entry.path.starts_with("ppt/slides/slide") && entry.path.ends_with(".xml")) slides.push_back(entry.path);
        std::stable_sort(slides.begin(), slides.end(), [](const std::string& a, const std::string& b) { return slideNumber(a) < slideNumber(b); });
    }
    std::vector<MarkdownBlock> blocks;
    std::vector<ImageDescription> pictures;
    std::int64_t visuals = 0;
    for (const std::string& path : slides) {
        const ZipArchive::Entry* entry = archive.entry(path);
        if (!entry) continue;
        auto bytes = archive.data(*entry);
        // Bytes that cannot be read fail the whole extraction, while a slide that is not valid XML
        // is merely skipped below.
        if (!bytes) return std::unexpected(ReaderError(bytes.error()));
        auto slide = parseXML(*bytes);
        if (!slide) continue;
        pugi::xml_node slideRoot = rootElement(**slide);
        if (!slideRoot) continue;
        const auto slideRelationships = relationshipTargets(archive, path);
        blocks.push_back({MarkdownBlock::Rule{}});
        if (pugi::xml_node tree = descend(slideRoot, {"cSld", "spTree"})) slideShapeBlocks(tree, blocks, 0);
        for (pugi::xml_node picture : descendants(slideRoot, "pic")) {
            // Counted before the description is looked at, so a picture without alternative text
            // still adds to the total.
            ++visuals;
            auto properties = descendants(picture, "cNvPr");
            if (properties.empty()) continue;
            std::string description = trimWhitespace(attributeValue(properties.front(), "descr").value_or(""));
            if (description.empty()) continue;
            auto blips = descendants(picture, "blip");
            if (blips.empty()) continue;
            auto embed = attributeValue(blips.front(), "embed");
            if (!embed) continue;
            if (auto target = slideRelationships.find(*embed); target != slideRelationships.end())
                pictures.push_back({lastPathComponent(target->second), description});
        }
        for (pugi::xml_node frame : descendants(slideRoot, "graphicFrame")) {
            auto charts = descendants(frame, "chart");
            // A relationship id marks the element as a reference to a chart part; an element
            // merely named "chart" does not count.
            bool isChart = std::any_of(charts.begin(), charts.end(), [](pugi::xml_node chart) {
                for (pugi::xml_attribute attribute = chart.first_attribute(); attribute; attribute = attribute.next_attribute())
                    if (plainName(attribute) == "id" && std::string_view(attribute.name()).starts_with("r:") && *attribute.value()) return true;
                return false;
            });
            if (isChart) ++visuals;
        }
        for (const auto& [id, target] : slideRelationships) {
            // The first notes target ends the search, even if it turns out to be unreadable or
            // empty.
            if (target.find("notesSlides/") == std::string::npos) continue;
            auto notes = readXMLPart(archive, target);
            if (notes && *notes)
                if (pugi::xml_node notesRoot = rootElement(***notes))
                    if (std::string text = notesSlideText(notesRoot); !text.empty()) blocks.push_back({MarkdownBlock::Note{text}});
            break;
        }
    }
    const auto media = mediaEntries(archive, "ppt");
    const auto charts = chartTexts(archive, "ppt");
    std::vector<std::string> sections;
    if (std::string body = renderMarkdown(blocks); !body.empty()) sections.push_back(body);
    if (std::string visual = visualContentSection(charts, pictures); !visual.empty()) sections.push_back(visual);
    OfficeTextExtraction result;
    result.text = normalizeMarkdownText(join(sections, "\n\n"));
    // The same picture can be counted as a use and as a file, so the larger number is taken, not
    // the sum. One media file shown on three slides gives 3; three files never placed also give 3.
    result.visualCount = std::max<std::int64_t>(visuals, static_cast<std::int64_t>(media.size() + charts.size()));
    // An image that cannot be read is left out of the list but stays in the count above.
    for (const auto& [path, name] : media)
        if (auto bytes = archive.read(path); bytes && *bytes) result.images.push_back({name, std::move(**bytes)});
    if (result.visualCount > 0) result.warnings.push_back(visualContentNotice);
    return result;
}

} // namespace ToolsDocuments
