// The Markdown block grammar of generated documents.

#pragma once

#include "ToolsOffice/DocumentBlock.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsOffice {

// The block grammar: a pragmatic CommonMark subset with pipe tables, display formulas, page-break
// comments ("DOCUMENT_BREAK") and dropped image comments. Nested quotes and list items parse their
// lines recursively on the same parser, so list identifiers are unique within one document.
class BlockParser {
public:
    struct OpenList {
        std::int64_t id = 0;
        bool ordered = false;
        std::int64_t start = 1;
    };
    struct StackEntry {
        OpenList list;
        bool itemMark = true;
    };
    using Stack = std::vector<StackEntry>;

    struct ListMarker {
        bool ordered = false;
        std::string marker;
        std::int64_t start = 1;
        std::int64_t contentOffset = 0;
        std::string rest;
        std::int64_t indent = 0;
    };

    void parse(const std::vector<std::string>& lines, int quoteDepth, Stack stack);
    std::vector<DocumentBlock>& blocks() { return blocks_; }

    static std::optional<ListMarker> listMarker(std::string_view line);
    static bool interruptsParagraph(std::string_view line);
    static std::vector<std::string> tableCells(std::string_view line);
    static std::int64_t indentWidth(std::string_view line);
    static std::string removeIndent(std::string_view line, std::int64_t width);

private:
    std::vector<DocumentBlock> blocks_;
    std::int64_t nextList_ = 0;

    void append(DocumentBlock::Kind kind, InlineTokens tokens, std::int64_t level, int quoteDepth, Stack& stack);
    void appendDirectly(DocumentBlock block);
    std::size_t parseList(const std::vector<std::string>& lines, std::size_t index, ListMarker marker, int quoteDepth,
                          const Stack& stack);
};

// Removes what models leave behind (citation marks and spans, a byte-order mark, carriage returns,
// control characters) and trims the text.
std::string cleanMarkdown(std::string_view text);
std::vector<DocumentBlock> parseMarkdown(std::string_view text);
// The first heading's first line, else the first non-empty block's, else "Export".
std::string documentTitle(std::string_view markdown);

} // namespace ToolsOffice
