// Writing Markdown as a self-contained HTML page for printing to PDF.

#include "ToolsOffice/HTMLDocumentWriter.h"

#include "ToolsOffice/BlockParser.h"
#include "ToolsOffice/MathNode.h"
#include "ToolsOffice/OfficeXML.h"

#include <utility>
#include <vector>

namespace ToolsOffice {

namespace {

using Kind = InlineToken::Kind;

// Turns Markdown into one HTML string by walking the blocks of parseMarkdown in order and
// appending to a single body. inlinesHTML and inlineHTML render the text inside each block,
// escaping what comes from the document. Lists arrive as separate blocks with a level and an id,
// so htmlDocument keeps a stack of the lists now open and compares each block with it to decide
// which tags to close or open. The stack must mirror the unclosed list tags in the body, which is
// why both change together.
struct OpenList {
    std::int64_t id = 0;
    bool ordered = false;
};

// Closes the innermost lists first until `depth` remain open; 0 closes them all, and a stack that
// is already shallow enough stays as it is.
void closeHTMLLists(std::string& body, std::vector<OpenList>& stack, std::size_t depth)
{
    while (stack.size() > depth) {
        body += stack.back().ordered ? "</ol>" : "</ul>";
        stack.pop_back();
    }
}

std::string trimmedSpacesAndTabs(std::string_view text)
{
    auto first = text.find_first_not_of(" \t");
    // Text of blanks alone must leave here, as substr would throw when given npos as its start.
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// The text ends by closing the style element and the head and opening the body, so it fits only
// after an opened style tag, as htmlDocument places it.
const std::string& styleSheet()
{
    static const std::string sheet =
        "body{font-family:Arial,Helvetica,sans-serif;font-size:11pt;color:#374151;line-height:1.45}h1{font-size:24pt;color:#1F2937"
        ";border-bottom:2px solid #1565C0;padding-bottom:4px}h2{font-size:16pt;color:#1565C0}h3,h4,h5,h6{color:#1F2937}"
        "table{border-collapse:collapse;width:100%;margin:8px 0}th{background:#1565C0;color:#fff;text-align:left}"
        "th,td{border:1px solid #E3E7ED;padding:5px 7px;vertical-align:top}tr:nth-child(odd) td{background:#F5F7FA}"
        "blockquote{background:#EEF4FA;border-left:4px solid #1565C0;margin:8px 0;padding:8px 12px}pre{background:#F3F5F8;"
        "padding:8px;font-size:9pt;white-space:pre-wrap}code{background:#F1F3F5;font-family:'Courier New',monospace}"
        "img{max-width:100%;max-height:320px}li::marker{color:#1565C0;font-weight:bold}</style></head><body>";
    return sheet;
}

} // namespace

std::string inlineHTML(const InlineToken& token)
{
    switch (token.kind) {
    case Kind::text: return xmlEscaped(token.text);
    case Kind::code: return "<code>" + xmlEscaped(token.text) + "</code>";
    // The formula becomes plain text in italics; its layout is not reproduced.
    case Kind::math: return "<i>" + xmlEscaped(trimmedSpacesAndTabs(mathText(parseMath(token.text)))) + "</i>";
    // Opening and closing tags come from separate tokens, so the result is well nested only if the
    // tokens are.
    case Kind::linkOpen: return "<a href=\"" + xmlEscaped(token.text) + "\">";
    case Kind::linkClose: return "</a>";
    case Kind::image:
        // Only images carried inside the document as data become pictures. Others turn into a
        // link, so the page does not load them while printing, with the address as the link text
        // when there is no alternative text.
        if (token.text.starts_with("data:image/"))
            return "<img src=\"" + xmlEscaped(token.text) + "\" alt=\"" + xmlEscaped(token.alt) + "\">";
        return "<a href=\"" + xmlEscaped(token.text) + "\">" + xmlEscaped(token.alt.empty() ? token.text : token.alt) + "</a>";
    case Kind::strongOpen: return "<strong>";
    case Kind::strongClose: return "</strong>";
    case Kind::emOpen: return "<em>";
    case Kind::emClose: return "</em>";
    case Kind::strikeOpen: return "<s>";
    case Kind::strikeClose: return "</s>";
    case Kind::softBreak: return " ";
    case Kind::hardBreak: return "<br>";
    }
    return {};
}

std::string inlinesHTML(const InlineTokens& tokens)
{
    std::string html;
    for (const auto& token : tokens) html += inlineHTML(token);
    return html;
}

std::string htmlDocument(std::string_view markdown)
{
    const auto blocks = parseMarkdown(markdown);
    std::string body;
    std::vector<OpenList> stack;
    for (const auto& block : blocks) {
        if (block.list) {
            // Levels count from 0, so a block at level 1 needs two open lists.
            const auto depth = static_cast<std::size_t>(block.list->level + 1);
            if (stack.size() > depth) closeHTMLLists(body, stack, depth);
            // A different id at the same depth is a new list. Closing down to `level` removes just
            // the old one, and the loop below opens its successor with its own start number.
            if (stack.size() == depth && depth > 0 && stack.back().id != block.list->id)
                closeHTMLLists(body, stack, static_cast<std::size_t>(block.list->level));
            // May open several lists at once: a first block at level 2 finds an empty stack and
            // opens three, each with this block's id and kind.
            while (stack.size() < depth) {
                stack.push_back({block.list->id, block.list->ordered});
                body += block.list->ordered ? "<ol start=\"" + std::to_string(block.list->start) + "\">" : std::string("<ul>");
            }
            // A block that belongs to a list without being an item becomes a paragraph and leaves
            // the list open, so the numbering goes on after it.
            body += block.list->item ? "<li>" + inlinesHTML(block.inline_) + "</li>" : "<p>" + inlinesHTML(block.inline_) + "</p>";
            continue;
        }
        // Any block outside a list ends all open ones before its own tags are written.
        closeHTMLLists(body, stack, 0);
        switch (block.kind) {
        case DocumentBlock::Kind::heading: {
            const std::string tag = "h" + std::to_string(block.level);
            body += "<" + tag + ">" + inlinesHTML(block.inline_) + "</" + tag + ">";
            break;
        }
        case DocumentBlock::Kind::paragraph:
            body += block.quote ? "<blockquote>" + inlinesHTML(block.inline_) + "</blockquote>" : "<p>" + inlinesHTML(block.inline_) + "</p>";
            break;
        case DocumentBlock::Kind::code: body += "<pre>" + xmlEscaped(block.text) + "</pre>"; break;
        case DocumentBlock::Kind::table:
            body += "<table>";
            for (std::size_t r = 0; r < block.rows.size(); ++r) {
                body += "<tr>";
                // The first row becomes the header; the style sheet colours th and td differently.
                for (const auto& cell : block.rows[r]) body += (r == 0 ? "<th>" : "<td>") + inlinesHTML(cell) + (r == 0 ? "</th>" : "</td>");
                body += "</tr>";
            }
            body += "</table>";
            break;
        case DocumentBlock::Kind::rule: body += "<hr>"; break;
        case DocumentBlock::Kind::pageBreak: body += "<div style=\"break-after: page\"></div>"; break;
        }
    }
    // Lists are otherwise closed only by a later block, so a document that ends in a list needs
    // this.
    closeHTMLLists(body, stack, 0);
    // The style tag opened here is closed inside styleSheet(), so these parts must stay in this
    // order.
    return "<!doctype html><html lang=\"nl\"><head><meta charset=\"utf-8\"><style>@page{size:A4;margin:25.4mm}" + styleSheet() + body +
           "</body></html>";
}

} // namespace ToolsOffice
