// Styled text built run by run for the PDF composer, with its colours, paragraph styles and images.

#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsOffice {

// An sRGB colour with alpha, components 0...1.
struct RGBAColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    friend bool operator==(const RGBAColor&, const RGBAColor&) = default;
};

// A paragraph-level decoration: the renderers put it into a paragraph style's block list.
struct TextBlock {
    enum class Kind { rule, callout, shaded, cell };
    Kind kind = Kind::shaded;
    std::optional<RGBAColor> background;
    RGBAColor border;
    double borderWidth = 0; // bottom edge for a rule, leading edge for a callout, every edge for a cell
    double paddingTop = 0, paddingBottom = 0, paddingLeft = 0, paddingRight = 0;
    double marginTop = 0, marginBottom = 0;
    // Cells: the table they belong to (one per rendered table), their place and widths in per cent.
    int table = -1;
    int row = 0;
    int column = 0;
    int columnSpan = 1;
    double widthPercent = 100;      // of the table
    double tableWidthPercent = 100; // of the column
    int columnCount = 1;
};

struct TabStop {
    enum class Alignment { left, right, center };
    double location = 0;
    Alignment alignment = Alignment::left;
    friend bool operator==(const TabStop&, const TabStop&) = default;
};

struct ParagraphStyle {
    enum class Alignment { natural, right, center, justified };
    Alignment alignment = Alignment::natural;
    double spacingBefore = 0;
    double spacingAfter = 0;
    double lineHeightMultiple = 0; // 0: the fonts' own line height
    double headIndent = 0;
    double firstLineHeadIndent = 0;
    std::vector<TextBlock> blocks;
    bool rightToLeft = false;
    std::vector<TabStop> tabStops;
    double defaultTabInterval = 0;
};

// The attributes one run of text is drawn with.
struct TextAttributes {
    std::string fontFamily;
    double fontSize = 0;
    bool bold = false;
    bool italic = false;
    RGBAColor foreground;
    std::shared_ptr<const ParagraphStyle> paragraph;
    bool strikethrough = false;
    bool underline = false;
    std::optional<RGBAColor> background;
    std::optional<std::string> link;
    double baselineOffset = 0;
};

// An inline picture: the encoded bytes drawn at a size in points, bottom edge on the baseline.
struct ImageAttachment {
    std::shared_ptr<const std::string> data;
    double width = 0;
    double height = 0;
};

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
    struct Run {
        std::string text; // UTF-8; one U+FFFC for an attachment
        TextAttributes attributes;
        std::optional<ImageAttachment> image;
    };

    std::string font = "Helvetica";
    double pageWidth = 451.28;
    std::vector<std::string> warnings;

    void append(std::string_view text, const RunStyle& style, const ParagraphStyle& paragraph);
    void append(Run run);
    TextAttributes attributes(const RunStyle& style, const ParagraphStyle& paragraph) const;
    void appendPageBreak();

    const std::vector<Run>& runs() const { return runs_; }
    bool empty() const { return runs_.empty(); }
    std::size_t length() const { return length_; }

    // The family that drawing asks fontconfig for, after the requested, "Helvetica", system fallbacks.
    static std::string resolvedFamily(const std::optional<std::string>& name, bool monospace);
    static RGBAColor color(const std::optional<std::string>& hex, double alpha = 1);
    static TextBlock ruleBlock(std::string_view hex, double borderWidth, double bottomPadding);
    static TextBlock calloutBlock(std::string_view backgroundHex, std::string_view accentHex);
    static TextBlock shadedBlock(std::string_view backgroundHex);
    // None when the bytes are no picture that can be decoded.
    static std::optional<Run> imageAttachment(std::string data, double width, double height,
                                              const ParagraphStyle& paragraph);

private:
    std::vector<Run> runs_;
    std::size_t length_ = 0;
};

// Whether fontconfig has this family installed itself or through a metric-compatible alias.
bool fontFamilyAvailable(std::string_view family);

} // namespace ToolsOffice
