// Styled text built run by run for the PDF composer, with its colours, paragraph styles and images.

#pragma once

#include "OfficeDrawing/DrawingText.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsOffice {

// The text types are the drawing module's, so that they cross to it as they are.
using OfficeDrawing::FrameParagraph;
using OfficeDrawing::ImageAttachment;
using OfficeDrawing::ParagraphStyle;
using OfficeDrawing::RGBAColor;
using OfficeDrawing::TabStop;
using OfficeDrawing::TextAttributes;
using OfficeDrawing::TextBlock;

// Styled text built run by run, later paginated by PDFComposer. Paragraphs end at "\n"; a form feed
// ends a page.
class AttributedDocument {
public:
    struct RunStyle {
        double size = 11;
        bool bold = false;
        bool italic = false;
        bool strike = false;
        bool underline = false;
        bool monospace = false;
        std::optional<std::string> color{};
        std::optional<std::string> background{};
        std::optional<std::string> link{};
        bool superscript = false;
        bool subscript = false;
    };
    using Run = OfficeDrawing::TextRun;
    // A resolved face: the family fontconfig is asked for, with the traits and size drawing applies.
    struct Font {
        std::string family;
        double size = 11;
        bool bold = false;
        bool italic = false;
        // Text attributes that carry only this face.
        TextAttributes attributes() const;
        friend bool operator==(const Font&, const Font&) = default;
    };

    double pageWidth = 451.28;
    std::vector<std::string> warnings;

    // The document's base font family, asked for first by every run that is not monospaced.
    const std::string& font() const { return font_; }
    void setFont(std::string name) { font_ = std::move(name); }

    void append(std::string_view text, const RunStyle& style, const ParagraphStyle& paragraph);
    void append(Run run);
    TextAttributes attributes(const RunStyle& style, const ParagraphStyle& paragraph) const;
    void appendPageBreak();

    const std::vector<Run>& runs() const { return runs_; }
    bool empty() const { return runs_.empty(); }
    std::size_t length() const { return length_; }

    // Monospace asks for "Courier New"; otherwise the named family (none skips it), then "Helvetica",
    // then the system font; bold and italic are added as traits.
    static Font font(const std::optional<std::string>& name, bool bold, bool italic, bool monospace, double size);
    static RGBAColor color(const std::optional<std::string>& hex, double alpha = 1);
    static TextBlock ruleBlock(std::string_view hex, double borderWidth, double bottomPadding);
    static TextBlock calloutBlock(std::string_view backgroundHex, std::string_view accentHex);
    static TextBlock shadedBlock(std::string_view backgroundHex);
    // None when the bytes are no picture that can be decoded.
    static std::optional<Run> imageAttachment(std::string data, double width, double height,
                                              const ParagraphStyle& paragraph);

private:
    static std::string resolvedFamily(const std::optional<std::string>& name, bool monospace);

    std::string font_ = "Helvetica";
    std::vector<Run> runs_;
    std::size_t length_ = 0;
};

// Whether fontconfig has this family installed itself or through a metric-compatible alias.
bool fontFamilyAvailable(std::string_view family);

} // namespace ToolsOffice
