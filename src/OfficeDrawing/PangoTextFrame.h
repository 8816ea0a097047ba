// Styled paragraphs and single lines measured and drawn in a box with pango, for the canvas.

#pragma once

#include "OfficeDrawing/OfficeDrawing.h"

#include <cairo.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;

namespace OfficeDrawing {

// Measures and draws styled paragraphs in a box with pango on a cairo context: what the slide, sheet
// and chart drawings draw that does not flow over pages.
class PangoTextFrame {
public:
    PangoTextFrame(cairo_t* cr, std::string defaultFamily);
    ~PangoTextFrame();
    PangoTextFrame(const PangoTextFrame&) = delete;
    PangoTextFrame& operator=(const PangoTextFrame&) = delete;

    // The height of the paragraphs wrapped at the width, stacked from the top.
    double height(const std::vector<FrameParagraph>& paragraphs, double width);
    void draw(const std::vector<FrameParagraph>& paragraphs, double x, double y, double width);

    using Alignment = Canvas::Alignment;
    // One line that is never wrapped: its natural size, drawn at a point, and drawn clipped to a rectangle.
    TextSize lineSize(std::string_view text, const TextAttributes& attributes);
    void showLine(std::string_view text, const TextAttributes& attributes, double x, double y);
    void drawLine(std::string_view text, const TextAttributes& attributes, double x, double y, double width, double height,
                  Alignment alignment);
    // Text as given, line breaks kept, its direction found from its letters: its size, and drawn at a point.
    TextSize labelSize(std::string_view text, const TextAttributes& attributes);
    void showLabel(std::string_view text, const TextAttributes& attributes, double x, double y);

private:
    struct LayoutDeleter {
        void operator()(PangoLayout* layout) const;
    };
    using Layout = std::unique_ptr<PangoLayout, LayoutDeleter>;
    Layout layout(const FrameParagraph& paragraph, double width);
    // One line: line breaks drawn as spaces, left to right; or the text as given (a label).
    enum class Flow { oneLine, asGiven };
    Layout textLayout(std::string_view text, const TextAttributes& attributes, Flow flow);
    static TextSize naturalSize(const Layout& laid);
    void show(const Layout& laid, double x, double y);

    cairo_t* cr_;
    PangoContext* context_;
    std::string defaultFamily_;
};

} // namespace OfficeDrawing
