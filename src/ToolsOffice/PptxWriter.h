// The writer of one 16:9 presentation from Markdown, and its slide layouts.

#pragma once

#include "ToolsOffice/DocumentBlock.h"
#include "ToolsOffice/DocumentStyle.h"
#include "ToolsOffice/OfficeImage.h"
#include "ToolsOffice/SlideText.h"
#include "ToolsOffice/ZipPackage.h"

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsOffice {

// Makes one 16:9 deck (13.33 x 7.5 inches) from Markdown: init from the style, render, makePackage.
// Every slide shape is written explicitly, so the deck looks the same in every presentation program;
// the theme, master and layouts only serve slides a user adds later. Content never makes it fail:
// what cannot be placed is left out.
class PptxWriter {
public:
    struct Relationship {
        std::string id;
        std::string type; // the last word of the relationship type: "hyperlink", "image"
        std::string target;
        bool external = false;
        friend bool operator==(const Relationship&, const Relationship&) = default;
    };
    // Shared between `slides` and `slide`, so a shape added through either lands on the same slide.
    struct Slide {
        std::string background;
        std::vector<std::string> shapes;
        std::vector<Relationship> relationships;
        std::int64_t nextID = 2;
        std::string addRelationship(std::string type, std::string target, bool external);
        std::int64_t takeID() { return nextID++; }
    };
    using SlidePointer = std::shared_ptr<Slide>;

    struct TextOptions {
        double size = 18;
        bool bold = false;
        std::string color;
        std::optional<std::string> fontFace;
        std::string align = "left";
        std::string valign = "t";
        bool rtl = false;
        std::optional<std::string> fill;
        double margin = 0;
        std::optional<double> lineSpacing;
        bool shrink = false;
        std::optional<std::string> name;
    };
    struct TableCell {
        std::vector<SlideParagraph> lines;
        std::optional<std::string> fill;
        bool bold = false;
        std::optional<std::string> color;
        bool rtl = false;
    };
    struct Media {
        std::string name;
        std::string data;
    };

    std::string font;
    std::string primary;
    std::string light;
    std::string accent;
    bool dark = false;
    std::string ink;
    std::string body;
    std::string muted;
    std::string background;
    std::string rule;
    std::string zebra;
    std::string codeFill;
    std::string onPrimary;
    std::vector<SlidePointer> slides;
    std::vector<Media> media;
    std::string currentTitle;
    SlidePointer slide;
    double y = 1.75;
    std::int64_t count = 0;
    double textLeft = 0.7;
    double textWidth = 11.9;
    double bodySize = 22;
    double lineHeight = 0.4;
    double gap = 0.2;
    double top = 1.85;
    std::map<std::int64_t, std::int64_t> counters;
    bool skipImages = false;

    // `light` is the caller's pale tint of the primary colour, when it has one.
    static PptxWriter init(const DocumentStyle& style, const std::optional<std::string>& light);
    // The tint the Office tools pass as `light`: each component c becomes c x 0.15 + 216.75.
    static std::optional<std::string> lightTint(const DocumentStyle& style);

    // Deck assembly: the cover, then one section per level-1 or level-2 heading.
    void render(std::string_view markdown);
    // The PPTX bytes; the title only reaches the core properties. Fails only past the ZIP format's
    // 32-bit limits, rather than writing a truncated archive.
    std::expected<std::string, ZipPackage::ZipError> makePackage(std::string_view title) const;

    // Content slide frame: title, accent bar, footer rule and slide number; resets the cursor.
    SlidePointer beginContentSlide();

    // Shape emitters; positions and sizes in inches.
    void addShape(Slide& target, std::string_view kind, double x, double y, double cx, double cy, std::string_view fill,
                  std::string_view line, std::int64_t adjustment = 0);
    void addText(const std::vector<SlideParagraph>& paragraphs, const TextOptions& options, Slide& target, double x, double y,
                 double w, double h);
    void addPicture(const OfficeImage& image, Slide& target, double x, double y, double w, double h);
    void addTable(const std::vector<std::vector<TableCell>>& rows, const std::vector<double>& rowHeights,
                  const std::vector<double>& columnWidths, Slide& target, double x, double y, double fontSize);

    // Layout of the blocks under one heading, in one of the six layouts.
    void renderSection(const std::optional<DocumentBlock>& heading, const std::vector<DocumentBlock>& blocks,
                       const std::optional<std::string>& layout);
    void addBlock(const DocumentBlock& block);
    // Running text from the cursor, continued on new content slides until it is placed.
    void addInlineParagraph(const InlineTokens& inline_, std::string_view prefix, double indent);
    void addParagraph(const std::vector<SlideRun>& runs, bool code, std::string_view prefix, const std::optional<std::string>& color,
                      double indent);
    // A native table continued on new slides with its header repeated; very wide tables as labelled text.
    void addTableBlock(const DocumentBlock& block);

    // The runs covering the next occurrence of `piece` at or after `cursor` in `characters` (the
    // clusters of the runs' concatenation), cut to it; the cursor moves past it. Without an occurrence
    // the span starts at the cursor.
    static std::vector<SlideRun> slicedRuns(std::string_view piece, std::int64_t& cursor, const std::vector<std::string>& characters,
                                            const std::vector<SlideRun>& runs);

    bool isShortBulletList(const std::vector<DocumentBlock>& blocks) const;
    bool areShortColumns(const std::vector<std::vector<DocumentBlock>>& columns) const;

private:
    void useMetrics(double size, double height, double spacing, double start);
    void renderSectionSlide(const DocumentBlock& heading, const std::vector<DocumentBlock>& content);
    void renderStatement(const std::vector<DocumentBlock>& content);
    bool renderSteps(const std::vector<DocumentBlock>& blocks);
    void renderTwoColumns(const std::vector<DocumentBlock>& blocks);
    bool renderPicture(const std::vector<DocumentBlock>& blocks, const std::vector<OfficeImage>& images,
                       const std::vector<DocumentBlock>& content);
    void renderBullets(const std::optional<DocumentBlock>& heading, const std::vector<DocumentBlock>& blocks, bool hasImage);
};

// The header cells of a slide table for the columns first ... end - 1 (`rows` from the header row on,
// `headerTexts` the header row's plain texts): the primary fill with bold text in the colour on it,
// right to left when the table is or the cell's text is.
std::vector<PptxWriter::TableCell> tableHeaderCells(std::size_t first, std::size_t end,
                                                    const std::vector<std::vector<InlineTokens>>& rows,
                                                    const std::vector<std::string>& headerTexts,
                                                    const std::vector<std::int64_t>& capacities,
                                                    const PptxWriter& writer, bool rtl);

// The DrawingML solid fill; `alpha` in percent, used only when not opaque.
std::string solidFill(std::string_view color, double alpha = 100, bool opaque = true);
std::int64_t emu(double inches);
std::string lineSpacingXML(double multiplier);
std::string cellBorder(std::string_view name, std::string_view fill);

struct LayoutDirectives {
    std::string markdown;
    std::vector<std::optional<std::string>> directives; // one per heading line outside code fences
};
// "## Plan {layout: steps}" gives "## Plan" and the directive "steps".
LayoutDirectives extractLayoutDirectives(std::string_view markdown);
std::vector<OfficeImage> embeddedImages(const std::vector<DocumentBlock>& blocks);
bool hasVisibleText(const DocumentBlock& block);
bool areShortBlocks(const std::vector<DocumentBlock>& blocks);
std::vector<DocumentBlock> columnSlice(std::size_t index, std::size_t start, const std::vector<std::size_t>& splits,
                                       const std::vector<DocumentBlock>& blocks);

// Theme, master and the six layouts every deck carries.
struct SlideLayout {
    std::string_view name;
    std::string_view type;
    std::vector<std::string_view> placeholders;
};
const std::vector<SlideLayout>& slideLayouts();
std::string themeXML(std::string_view font, std::string_view accent1, std::string_view accent2);
std::string slideMasterXML();
std::string slideLayoutXML(const SlideLayout& layout);
std::string masterLayoutRelationship(std::size_t n);
std::string placeholderShapeXML(std::string_view type, std::int64_t index, std::int64_t id);

} // namespace ToolsOffice
