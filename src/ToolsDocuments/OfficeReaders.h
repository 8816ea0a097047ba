// The Word, PowerPoint and OpenDocument packages as Markdown.

#pragma once

#include "ToolsDocuments/MarkdownOutput.h"
#include "ToolsDocuments/XMLElement.h"
#include "ToolsDocuments/ZipArchive.h"

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace ToolsDocuments {

// A Word package as Markdown: body blocks, then text boxes, charts and picture descriptions.
std::expected<OfficeTextExtraction, ReaderError> wordDocumentText(const ZipArchive& archive);
// A PowerPoint package as Markdown: every slide opens with a rule; notes as block quotes.
std::expected<OfficeTextExtraction, ReaderError> presentationText(const ZipArchive& archive);
// An OpenDocument package (text, presentation or spreadsheet) from its content.xml.
std::expected<OfficeTextExtraction, ReaderError> openDocumentText(const ZipArchive& archive);

// The walk of an OpenDocument content part behind openDocumentText. Each walk takes how deep it already is
// (`nesting`) and stops past maxXMLDepth, so a hostile document cannot exhaust the stack; entry points start at 0.

// Appends the blocks of the container's children: headings, paragraphs, lists at `listDepth`, tables, and the
// contents of sections and index bodies in place.
void openDocumentBlocks(pugi::xml_node container, std::int64_t listDepth, std::vector<MarkdownBlock>& blocks,
                        int nesting = 0);
// Appends one list item per paragraph or heading of the list's items (headers after items), nested lists one
// level deeper; the list's own style name decides whether it is ordered.
void openDocumentListBlocks(pugi::xml_node list, std::int64_t depth, std::vector<MarkdownBlock>& blocks,
                            int nesting = 0);
// Appends the rows of a table or row group, repeated rows and cells expanded under their caps, while `rows`
// holds fewer than 100,000.
void openDocumentTableRows(pugi::xml_node table, std::vector<std::vector<std::string>>& rows, int nesting = 0);
// Appends the blocks of one child of a presentation page: a frame, a group or a shape.
void presentationPageShape(pugi::xml_node shape, std::vector<MarkdownBlock>& blocks, int nesting = 0);
// The text of all the element's child nodes.
std::string openDocumentInlineText(pugi::xml_node element);
// Appends the node's inline text: spaces, tabs and line breaks written out; notes, comments, change records and
// bookmark references left out with their content.
void appendOpenDocumentInline(pugi::xml_node node, std::string& buffer, int nesting = 0);

} // namespace ToolsDocuments
