// Styled paragraphs measured and drawn in a box, for the slide and sheet renderers.

#pragma once

#include "ToolsOffice/AttributedDocument.h"

#include <cairo.h>

#include <memory>
#include <string_view>
#include <vector>

typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;

namespace ToolsOffice {

// One paragraph of a text frame: its runs (text only) and the font an empty line takes.
struct FrameParagraph {
    std::shared_ptr<const ParagraphStyle> style = std::make_shared<const ParagraphStyle>();
    TextAttributes lineAttributes;
    std::vector<AttributedDocument::Run> runs;
};

// Measures and draws styled paragraphs in a box with pango on a cairo context: what the slide and
// sheet renderers draw that does not flow over pages.
class PangoTextFrame {
public:
    explicit PangoTextFrame(cairo_t* cr);
    ~PangoTextFrame();
    PangoTextFrame(const PangoTextFrame&) = delete;
    PangoTextFrame& operator=(const PangoTextFrame&) = delete;

    // The height of the paragraphs wrapped at the width, stacked from the top.
    double height(const std::vector<FrameParagraph>& paragraphs, double width);
    void draw(const std::vector<FrameParagraph>& paragraphs, double x, double y, double width);

    enum class Alignment { left, center, right };
    // One line that is never wrapped: its natural width, and drawn clipped to a rectangle.
    double lineWidth(std::string_view text, const TextAttributes& attributes);
    void drawLine(std::string_view text, const TextAttributes& attributes, double x, double y, double width, double height,
                  Alignment alignment);

private:
    struct LayoutDeleter {
        void operator()(PangoLayout* layout) const;
    };
    using Layout = std::unique_ptr<PangoLayout, LayoutDeleter>;
    Layout layout(const FrameParagraph& paragraph, double width);
    Layout lineLayout(std::string_view text, const TextAttributes& attributes);

    cairo_t* cr_;
    PangoContext* context_;
};

} // namespace ToolsOffice
