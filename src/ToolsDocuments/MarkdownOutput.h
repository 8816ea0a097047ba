// The blocks and embedded pictures the Office readers collect, and their Markdown form.

#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace ToolsDocuments {

// The blocks the Word, PowerPoint and OpenDocument readers collect, in output order.
struct MarkdownBlock {
    struct Heading { std::int64_t level; std::string text; };
    struct Paragraph { std::string text; };
    struct ListItem { std::int64_t depth; bool ordered; std::int64_t index; std::string text; };
    struct Table { std::vector<std::vector<std::string>> rows; };
    struct Note { std::string text; };
    struct Rule {};
    std::variant<Heading, Paragraph, ListItem, Table, Note, Rule> value;
};

// A picture inside an Office package, its bytes as stored.
struct EmbeddedImage {
    std::string name;
    std::string data;
};

// A picture's file name and alternative text.
struct ImageDescription {
    std::string name;
    std::string description;
};

// What the Office text readers return.
struct OfficeTextExtraction {
    std::string text;
    std::vector<std::string> warnings;
    std::int64_t visualCount = 0;
    std::vector<EmbeddedImage> images;
};

// The notice every reader gives when it found pictures, charts or drawings.
inline constexpr const char* visualContentNotice =
    "Het document bevat afbeeldingen, grafieken of tekenobjecten. Structurele data en alternatieve tekst zijn "
    "verwerkt; aanvullende vision-analyse kan visuele betekenis toevoegen.";

std::string renderMarkdown(const std::vector<MarkdownBlock>& blocks);
std::string markdownTable(const std::vector<std::vector<std::string>>& rows);
std::string markdownTableCell(const std::string& text);
std::string headingAnchor(const std::string& text);
// CR and CR LF to LF, spaces and tabs before line ends removed, at most one empty line, trimmed.
std::string normalizeMarkdownText(const std::string& text);
std::string visualContentSection(const std::vector<std::string>& chartTexts, const std::vector<ImageDescription>& pictures);

} // namespace ToolsDocuments
