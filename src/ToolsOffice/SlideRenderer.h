// The drawing of a presentation's slides into PDF pages without an Office suite.

#pragma once

#include "OfficeDrawing/OfficeDrawing.h"
#include "ToolsOffice/AttributedDocument.h"
#include "ToolsOffice/OfficeXML.h"
#include "ToolsOffice/ZipPackage.h"

#include <pugixml.hpp>

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ToolsOffice {

// A DrawingML colour resolved to six upper-case hexadecimal digits and an alpha.
struct SlideColor {
    std::string hex;
    double alpha = 1;
    friend bool operator==(const SlideColor&, const SlideColor&) = default;
};

// What a properties element says about its fill: nothing (a style or another part decides), no
// fill, or a colour.
struct SlideFill {
    enum class Kind { unspecified, none, color };
    Kind kind = Kind::unspecified;
    SlideColor color;
    friend bool operator==(const SlideFill&, const SlideFill&) = default;
};

// A rectangle in points, y growing downwards.
struct SlideRect {
    double x = 0, y = 0, width = 0, height = 0;
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    friend bool operator==(const SlideRect&, const SlideRect&) = default;
};

// Scale and translation only: rotation is never read.
struct SlideTransform {
    double scaleX = 1, scaleY = 1, dx = 0, dy = 0;
    SlideRect map(const SlideRect& r) const
    {
        return {r.x * scaleX + dx, r.y * scaleY + dy, r.width * scaleX, r.height * scaleY};
    }
};

// Draws a PPTX presentation into PDF pages, one per slide, without an Office suite: backgrounds,
// the shapes of master, layout and slide, pictures, tables, chart frames and text, with Dutch
// warnings about text that does not fit and boxes outside the slide.
class SlideRenderer {
public:
    struct Part {
        std::string name;
        XMLRoot root;
        std::map<std::string, std::string> relations;
        pugi::xml_node element() const { return root.element(); }
    };
    struct Output {
        std::string pdf;
        std::vector<std::string> warnings;
    };
    using Failure = std::variant<ZipPackage::ZipError, ToolsOfficeError>;

    static constexpr std::size_t maximumWarnings = 30;
    // Group nesting beyond any real deck; hostile files stop here.
    static constexpr int maximumDepth = 64;

    // The slide size in points.
    struct Size {
        double width = 960;
        double height = 540;

        friend bool operator==(const Size&, const Size&) = default;
    };

    // Opens the bytes of a PPTX file; a package without "ppt/presentation.xml" is refused.
    static std::expected<SlideRenderer, Failure> init(std::string_view bytes);
    std::expected<Output, ToolsOfficeError> renderPDF();
    // One line about the deck's slide layouts for the model, or none.
    static std::optional<std::string> layoutSummary(std::string_view bytes);
    // Placeholder type -> the Dutch kind the summary shows.
    static const std::map<std::string, std::string, std::less<>>& layoutKindNames();
    // "index: name (kinds)" for one layout part.
    static std::string layoutLine(std::size_t index, const std::string& partName, const PartEntries& entries,
                                  const std::map<std::string, std::string, std::less<>>& kindNames);
    // By the number the name's digits form, so slideLayout2 comes before slideLayout10.
    static bool layoutNumberOrder(std::string_view first, std::string_view second);

    // Colours and fills.
    std::optional<SlideColor> resolveColor(pugi::xml_node holder) const;
    SlideFill fillColor(pugi::xml_node properties) const;
    std::optional<SlideColor> lineColor(pugi::xml_node line) const;
    void setTheme(std::map<std::string, std::string> theme) { theme_ = std::move(theme); }

    // Frames: the shape's own transform, else the frame of the matching placeholder of the chain.
    static std::optional<SlideRect> shapeFrame(pugi::xml_node shape, const std::vector<const Part*>& chain);
    static pugi::xml_node placeholderElement(pugi::xml_node shape);
    static std::string warningLabel(std::string_view text);

    const std::vector<std::string>& warnings() const { return warnings_; }
    Size slideSize() const { return slideSize_; }
    // The paths that are entries of the package, in their order.
    std::vector<std::string> existingParts(const std::vector<std::string>& paths) const;

private:
    using Canvas = OfficeDrawing::Canvas;
    std::optional<Part> loadPart(const std::string& name) const;
    std::optional<std::string> relatedPartName(const Part& part, std::string_view suffix) const;
    void drawSlide(const std::string& path, Canvas& canvas);
    void drawShapeTree(pugi::xml_node container, const Part& part, const std::vector<const Part*>& chain, bool inherited,
                       Canvas& canvas, const SlideTransform& transform, int depth);
    void drawShape(pugi::xml_node shape, const std::vector<const Part*>& chain, bool inherited, Canvas& canvas,
                   const SlideTransform& transform);
    void drawPicture(pugi::xml_node picture, const Part& part, const std::vector<const Part*>& chain, Canvas& canvas,
                     const SlideTransform& transform);
    void drawGraphicFrame(pugi::xml_node frame, const Part& part, Canvas& canvas, const SlideTransform& transform);
    void drawTable(pugi::xml_node table, Canvas& canvas, const SlideRect& frame);
    void drawTextBody(pugi::xml_node body, bool quiet, Canvas& canvas, const SlideRect& rect, double defaultSize);
    void warn(std::string text);

    ZipPackage package_;
    std::map<std::string, std::string> theme_;
    std::vector<std::string> warnings_;
    int slideIndex_ = 0;
    Size slideSize_;
};

// Fills and strokes in a slide colour.
void setSlideSource(OfficeDrawing::Canvas& canvas, const SlideColor& color);

} // namespace ToolsOffice
