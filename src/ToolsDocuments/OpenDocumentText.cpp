// Reading an OpenDocument package's content as Markdown.

#include "ToolsDocuments/OfficeReaders.h"

#include "ToolsDocuments/OfficePackage.h"
#include "ToolsDocuments/TextTools.h"

namespace ToolsDocuments {

using namespace TextTools;

namespace {

// Reads content.xml into a list of Markdown blocks and lets renderMarkdown write them.
// openDocumentText chooses the walk by what the body holds: a text goes to openDocumentBlocks,
// slides go shape by shape through presentationPageShape, and sheets go straight to
// openDocumentTableRows. The walks append to a vector owned by their caller, so the order of calls
// is the order of output. Block walks skip elements they have no branch for, while the inline walk
// looks inside unknown ones. Content nested past the depth limit is left out without an error.
constexpr std::int64_t maxRepeat = 1000;
// Counts the rows of one table; each table starts with its own empty vector.
constexpr std::size_t maxTableRows = 100'000;

// Gives the fallback for a missing attribute and for one that is not an integer, but does not
// limit the range. Callers clamp repeat and space counts themselves; an outline level is passed on
// as it is and limited to 1 to 6 by renderMarkdown.
std::int64_t integerAttribute(pugi::xml_node element, std::string_view name, std::int64_t fallback)
{
    std::int64_t value = 0;
    auto text = attributeValue(element, name);
    return text && parseInteger(*text, value) ? value : fallback;
}

} // namespace

void appendOpenDocumentInline(pugi::xml_node node, std::string& buffer, int nesting)
{
    // Text is taken before the depth check, so only elements are cut off by the limit.
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
        buffer += node.value();
        return;
    }
    if (node.type() != pugi::node_element || nesting > maxXMLDepth) return;
    std::string_view name = plainName(node);
    // OpenDocument stores a run of spaces as one element with a count: 3 gives three spaces, a
    // missing count gives one, and 5000 is held to 1000 so that a small file cannot ask for a huge
    // buffer.
    if (name == "s") buffer.append(static_cast<std::size_t>(std::clamp<std::int64_t>(integerAttribute(node, "c", 1), 1, 1000)), ' ');
    else if (name == "tab") buffer += '\t';
    else if (name == "line-break") buffer += '\n';
    else if (name == "note" || name == "annotation" || name == "annotation-end" || name == "tracked-changes" || name == "bookmark-ref") {}
    else
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
            appendOpenDocumentInline(child, buffer, nesting + 1);
}

std::string openDocumentInlineText(pugi::xml_node element)
{
    std::string buffer;
    // Starts at the children, so the element's own name is not tested against the names left out
    // above.
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
        appendOpenDocumentInline(child, buffer, 0);
    return buffer;
}

void openDocumentTableRows(pugi::xml_node table, std::vector<std::vector<std::string>>& rows, int nesting)
{
    if (nesting > maxXMLDepth) return;
    for (pugi::xml_node child : childElements(table)) {
        if (rows.size() >= maxTableRows) return;
        std::string_view name = plainName(child);
        if (name == "table-header-rows" || name == "table-rows" || name == "table-row-group") {
            // Groups append to the same vector, so the row cap holds across all groups of the
            // table together.
            openDocumentTableRows(child, rows, nesting + 1);
        } else if (name == "table-row") {
            // Sheets often describe unused space as one row repeated very many times; a count of
            // 1,000,000 becomes 1000.
            const std::int64_t repeat = std::clamp<std::int64_t>(integerAttribute(child, "number-rows-repeated", 1), 0, maxRepeat);
            std::vector<std::string> cells;
            for (pugi::xml_node cell : childElements(child)) {
                std::string_view cellName = plainName(cell);
                if (cellName != "table-cell" && cellName != "covered-table-cell") continue;
                const std::int64_t columns = std::clamp<std::int64_t>(integerAttribute(cell, "number-columns-repeated", 1), 0, maxRepeat);
                std::string text;
                // A cell covered by a merged one has its text left out but still takes its place,
                // so the cells after it stay in their columns.
                if (cellName == "table-cell") {
                    std::vector<std::string> parts;
                    for (pugi::xml_node part : childElements(cell))
                        if (plainName(part) == "p" || plainName(part) == "h")
                            parts.push_back(openDocumentInlineText(part));
                    // Paragraphs of one cell are parted by a line feed, which markdownTableCell
                    // later turns into a break inside the row.
                    text = join(parts, "\n");
                }
                for (std::int64_t k = 0; k < columns; ++k) cells.push_back(text);
            }
            // Trailing empty cells go before rows are copied, so repeated blank rows stay cheap.
            while (!cells.empty() && trimSpacesTabs(cells.back()).empty()) cells.pop_back();
            // A row without any text is stored once whatever its repeat count; markdownTable drops
            // it as blank.
            const std::int64_t copies = cells.empty() ? 1 : repeat;
            // The cap is tested for each copy too: with 99,990 rows present, a row repeated 1000
            // times adds only 10.
            for (std::int64_t k = 0; k < copies && rows.size() < maxTableRows; ++k) rows.push_back(cells);
        }
    }
}

void openDocumentListBlocks(pugi::xml_node list, std::int64_t depth, std::vector<MarkdownBlock>& blocks, int nesting)
{
    if (nesting > maxXMLDepth) return;
    const std::string style = lowercased(attributeValue(list, "style-name").value_or(""));
    // Only the style's name is looked at, not its definition: "Numbering_20_1" is ordered, while
    // "L1" or a list without a style name gets bullets.
    const bool ordered = style.find("numbering") != std::string::npos || (style.starts_with("l") && style.find("num") != std::string::npos);
    std::vector<pugi::xml_node> items = children(list, "list-item");
    for (pugi::xml_node header : children(list, "list-header")) items.push_back(header);
    // Numbering runs over the paragraphs of the whole list, not over its items, so an item with
    // two paragraphs takes two numbers. A nested list has its own counter, and the outer one goes
    // on after it.
    std::int64_t counter = 0;
    for (pugi::xml_node item : items)
        for (pugi::xml_node child : childElements(item)) {
            std::string_view name = plainName(child);
            if (name == "p" || name == "h")
                blocks.push_back({MarkdownBlock::ListItem{depth, ordered, counter++, openDocumentInlineText(child)}});
            else if (name == "list")
                openDocumentListBlocks(child, depth + 1, blocks, nesting + 1);
        }
}

void openDocumentBlocks(pugi::xml_node container, std::int64_t listDepth, std::vector<MarkdownBlock>& blocks,
                        int nesting)
{
    if (nesting > maxXMLDepth) return;
    for (pugi::xml_node child : childElements(container)) {
        std::string_view name = plainName(child);
        if (name == "h")
            blocks.push_back(
                {MarkdownBlock::Heading{integerAttribute(child, "outline-level", 1), openDocumentInlineText(child)}});
        else if (name == "p")
            blocks.push_back({MarkdownBlock::Paragraph{openDocumentInlineText(child)}});
        else if (name == "list")
            openDocumentListBlocks(child, listDepth, blocks, nesting + 1);
        else if (name == "table") {
            MarkdownBlock::Table table;
            // The depth may start again at 0 here, because the table walk calls only itself and
            // the inline walk, never this one, so the stack stays bounded.
            openDocumentTableRows(child, table.rows, 0);
            blocks.push_back({std::move(table)});
        } else if (name == "section" || name == "index-body" || name == "table-of-content" || name == "illustration-index" ||
                   name == "alphabetical-index" || name == "bibliography") {
            // The contents land between the blocks before and after the section, with no heading
            // or mark of their own.
            openDocumentBlocks(child, listDepth, blocks, nesting + 1);
        }
    }
}

void presentationPageShape(pugi::xml_node shape, std::vector<MarkdownBlock>& blocks, int nesting)
{
    if (nesting > maxXMLDepth) return;
    std::string_view name = plainName(shape);
    if (name == "frame") {
        std::string kind = attributeValue(shape, "class").value_or("");
        // These frames carry slide furniture that would otherwise come back as text on page after
        // page.
        if (kind == "page-number" || kind == "footer" || kind == "date-time" || kind == "header") return;
        if (pugi::xml_node box = firstChild(shape, "text-box")) {
            // All paragraphs of a title become one heading, since a Markdown heading is a single
            // line: "Verslag" and "2024" give "Verslag 2024". An empty title is dropped later by
            // renderMarkdown.
            if (kind == "title") {
                std::vector<std::string> texts;
                for (pugi::xml_node paragraph : descendants(box, "p"))
                    texts.push_back(openDocumentInlineText(paragraph));
                blocks.push_back({MarkdownBlock::Heading{1, join(texts, " ")}});
            } else {
                openDocumentBlocks(box, 0, blocks, nesting + 1);
            }
        }
        // Tables sit in the frame itself, not in its text box, so they are read whether or not
        // there is a box.
        for (pugi::xml_node table : children(shape, "table")) {
            MarkdownBlock::Table rows;
            openDocumentTableRows(table, rows.rows, 0);
            blocks.push_back({std::move(rows)});
        }
    } else if (name == "g") {
        // Children of a group go through the same choices as shapes directly on the page, so a
        // title or footer frame inside it is treated alike.
        for (pugi::xml_node child : childElements(shape))
            presentationPageShape(child, blocks, nesting + 1);
    } else if (name == "custom-shape" || name == "rect" || name == "ellipse") {
        openDocumentBlocks(shape, 0, blocks, nesting + 1);
    }
}

std::expected<OfficeTextExtraction, ReaderError> openDocumentText(const ZipArchive& archive)
{
    auto parsed = readXMLPart(archive, "content.xml");
    // An absent part, one that cannot be parsed, and one without a root or body are told apart; a
    // parse error is passed on as it came.
    if (!parsed) return std::unexpected(ReaderError(ZipArchive::Failure::corrupt("content.xml ontbreekt")));
    if (!*parsed) return std::unexpected((*parsed).error());
    pugi::xml_node root = rootElement(***parsed);
    if (!root) return std::unexpected(ReaderError(ZipArchive::Failure::corrupt("XML zonder hoofdelement")));
    pugi::xml_node body = firstChild(root, "body");
    if (!body) return std::unexpected(ReaderError(ZipArchive::Failure::corrupt("geen documentinhoud")));
    std::vector<MarkdownBlock> blocks;
    if (pugi::xml_node text = firstChild(body, "text")) {
        openDocumentBlocks(text, 0, blocks, 0);
    } else if (pugi::xml_node presentation = firstChild(body, "presentation")) {
        for (pugi::xml_node page : children(presentation, "page")) {
            // Written before the page's shapes, so the first slide opens with a rule too, and an
            // empty slide still shows its place.
            blocks.push_back({MarkdownBlock::Rule{}});
            for (pugi::xml_node shape : childElements(page))
                presentationPageShape(shape, blocks, 0);
            if (pugi::xml_node notes = firstChild(page, "notes")) {
                std::vector<std::string> lines;
                // Each notes paragraph is flattened to one line and blank ones are skipped, so a
                // notes page without text adds no note.
                for (pugi::xml_node paragraph : descendants(notes, "p"))
                    if (std::string line = trimSpacesTabs(collapseWhitespace(openDocumentInlineText(paragraph)));
                        !line.empty())
                        lines.push_back(line);
                if (!lines.empty()) blocks.push_back({MarkdownBlock::Note{join(lines, "\n")}});
            }
        }
    } else if (pugi::xml_node spreadsheet = firstChild(body, "spreadsheet")) {
        for (pugi::xml_node table : children(spreadsheet, "table")) {
            // The rule marks where each sheet starts; a sheet with no text leaves only the rule,
            // because its empty table is dropped on rendering.
            blocks.push_back({MarkdownBlock::Rule{}});
            MarkdownBlock::Table rows;
            openDocumentTableRows(table, rows.rows, 0);
            blocks.push_back({std::move(rows)});
        }
    } else {
        // For any other kind of body, only blocks standing directly in it are read, which may give
        // an empty text but no error.
        openDocumentBlocks(body, 0, blocks, 0);
    }
    OfficeTextExtraction result;
    result.text = renderMarkdown(blocks);
    // Pictures are counted by their entries in the package, whether or not the content refers to
    // them. Their bytes are not read, and the result's image list stays empty.
    for (const auto& entry : archive.entries())
        if (entry.path.starts_with("Pictures/") && imageExtensions().contains(TextTools::lowercased(pathExtension(entry.path)))) ++result.visualCount;
    return result;
}

} // namespace ToolsDocuments
