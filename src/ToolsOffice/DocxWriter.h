// The writer of Markdown as a Word document package.

#pragma once

#include "ToolsOffice/DocumentBlock.h"
#include "ToolsOffice/DocumentStyle.h"
#include "ToolsOffice/OfficeImage.h"
#include "ToolsOffice/ZipPackage.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsOffice {

// Writes Markdown as a WordprocessingML package built as text: body, styles, numbering, settings,
// footer, cover page and table of contents. One writer serves one document.
class DocxWriter {
public:
    struct PartRelationship {
        std::string id;
        std::string type; // "image" or "hyperlink"
        std::string target;
        bool external = false;
    };
    struct Media {
        std::string name;
        std::string data;
    };
    struct TOCEntry {
        std::string text;
        std::int64_t level = 1;
        std::int64_t page = 1;
        friend bool operator==(const TOCEntry&, const TOCEntry&) = default;
    };

    explicit DocxWriter(DocumentStyle style);
    // The writer the document tools start from: colours and font resolved from the style.
    static DocxWriter init(DocumentStyle style);

    // The .docx bytes; fails only for a package ZIP cannot describe (over 4 GiB).
    std::expected<std::string, ZipPackage::ZipError> write(std::string_view markdown);

    std::string bodyXML(const std::vector<DocumentBlock>& blocks);
    std::string runsXML(const InlineTokens& tokens, int size, const std::optional<std::string>& color, bool bold);
    std::string drawingXML(const OfficeImage& image, double width, double height);
    std::string tableXML(const DocumentBlock& block, bool rightToLeft);
    std::string coverXML(const DocumentStyle::Cover& cover);
    std::string coverSubtitleXML(const std::string& subtitle, const std::string& titleColor) const;
    std::string tocXML(const std::vector<TOCEntry>& entries) const;

    std::string stylesXML() const;
    std::string numberingXML(const std::vector<DocumentBlock>& blocks) const;
    std::string settingsXML() const;
    std::string footerXML() const;
    std::string documentRelationshipsXML() const;
    std::string contentTypesXML() const;

    const std::string& primary() const { return primary_; }
    const std::string& accent() const { return accent_; }
    const std::string& font() const { return font_; }
    const std::string& noteFill() const { return noteFill_; }
    const std::vector<PartRelationship>& relationships() const { return relationships_; }
    const std::vector<Media>& media() const { return media_; }

    // The clock behind the document properties' dates; tests fix it.
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();

private:
    std::string primary_;
    std::string accent_;
    std::string font_;
    std::string noteFill_;
    DocumentStyle style_;
    std::vector<PartRelationship> relationships_;
    std::vector<Media> media_;
    std::int64_t drawingID_ = 0;
    std::int64_t hyperlinkCount_ = 0;

    std::string blockXML(const std::vector<DocumentBlock>& blocks, std::size_t index);
    std::string pictureXML(const InlineToken& token, int size, const std::optional<std::string>& color);
    std::string hyperlinkID(const std::string& target);
};

std::string paragraphXML(std::string_view content, std::string_view properties);
std::vector<std::string> borderElements(const std::vector<std::string>& sides, std::string_view value, int size,
                                        std::string_view color);
bool cellFitsWithoutSplit(std::size_t index, const InlineTokens& tokens, const std::vector<std::int64_t>& widths, int size);
std::vector<DocxWriter::TOCEntry> tocEntries(const std::vector<DocumentBlock>& blocks, std::int64_t firstPage);
std::string sectionPropertiesXML(int top, bool footer, bool pageNumbers);
std::string corePropertiesXML(std::string_view title, std::chrono::system_clock::time_point time);
std::string appPropertiesXML();
std::string packageRelationshipsXML(std::string_view documentPath);
// Whether a text parses as an address (absolute or relative): no white space, controls or characters
// addresses never hold unescaped.
bool parsesAsURL(std::string_view text);

namespace OfficeNamespaces {
inline constexpr std::string_view wordMain = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr std::string_view relationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view packageRelationships = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view contentTypes = "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr std::string_view drawingWord = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
inline constexpr std::string_view drawingMain = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr std::string_view drawingPicture = "http://schemas.openxmlformats.org/drawingml/2006/picture";
inline constexpr std::string_view math = "http://schemas.openxmlformats.org/officeDocument/2006/math";
} // namespace OfficeNamespaces

inline constexpr std::string_view xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

} // namespace ToolsOffice
