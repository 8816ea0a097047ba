// The blocks and inline content of a generated document.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsOffice {

// One piece of inline content. `text` holds the payload of text, code, math and linkOpen (the
// target) and the source of an image; `alt` only an image's alternative text.
struct InlineToken {
    enum class Kind {
        text, code, math, linkOpen, image,
        strongOpen, strongClose, emOpen, emClose, strikeOpen, strikeClose, linkClose, softBreak, hardBreak,
    };
    Kind kind = Kind::text;
    std::string text;
    std::string alt;

    static InlineToken make(Kind kind, std::string text = {}, std::string alt = {}) { return {kind, std::move(text), std::move(alt)}; }
    static InlineToken plain(std::string text) { return {Kind::text, std::move(text), {}}; }
    friend bool operator==(const InlineToken&, const InlineToken&) = default;
};

using InlineTokens = std::vector<InlineToken>;

// The flat document model the Markdown parser produces and every writer renders; nesting of lists
// and quotes lives in `list` and `quote`, not in containment.
struct DocumentBlock {
    enum class Kind { heading, paragraph, code, table, rule, pageBreak };

    struct ListInfo {
        std::int64_t id = 0;
        std::int64_t level = 0;
        bool ordered = false;
        std::int64_t start = 1;
        bool item = false;
        friend bool operator==(const ListInfo&, const ListInfo&) = default;
    };

    Kind kind = Kind::paragraph;
    std::string text;
    InlineTokens inline_;
    std::int64_t level = 0;
    std::optional<ListInfo> list;
    bool quote = false;
    std::vector<std::vector<InlineTokens>> rows;

    friend bool operator==(const DocumentBlock&, const DocumentBlock&) = default;
};

std::string plainText(const InlineTokens& tokens);
// A table cell's text: text, code and formulas as written, an image by its alternative text,
// breaks as line feeds.
std::string tableCellText(const InlineTokens& tokens);
// Whether the first letter (categories L and M) lies in the Hebrew to Arabic blocks U+0590-U+08FF.
bool isRightToLeft(std::string_view text);
// Whether block `index` should stay on one page with the next one. The index must be valid.
bool keepWithNext(const std::vector<DocumentBlock>& blocks, std::size_t index);

// Unicode scalars of UTF-8 text (ill-formed bytes read as U+FFFD) and back.
std::u32string toScalars(std::string_view text);
std::string toUTF8(std::u32string_view scalars);
void appendUTF8(std::string& out, char32_t scalar);

} // namespace ToolsOffice
