// The walk of an OpenDocument content part: body blocks, lists, tables, presentation shapes and inline text.

#pragma once

#include "ToolsDocuments/MarkdownOutput.h"

#include <pugixml.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace ToolsDocuments {

// Each walk takes how deep it already is (`nesting`) and stops past maxXMLDepth, so a hostile document cannot
// exhaust the stack; entry points start at 0.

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
