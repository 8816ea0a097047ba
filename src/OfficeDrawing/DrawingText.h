// The styled text the drawing module lays out: colours, paragraph styles, runs and inline pictures.

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace OfficeDrawing {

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

// One run of text; paragraphs end at "\n", a form feed ends a page.
struct TextRun {
    std::string text; // UTF-8; one U+FFFC for an attachment
    TextAttributes attributes;
    std::optional<ImageAttachment> image;
};

// One paragraph of a text frame: its runs (text only) and the font an empty line takes.
struct FrameParagraph {
    std::shared_ptr<const ParagraphStyle> style = std::make_shared<const ParagraphStyle>();
    TextAttributes lineAttributes;
    std::vector<TextRun> runs;
};

} // namespace OfficeDrawing
