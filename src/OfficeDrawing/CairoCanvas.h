// The canvas drawn by cairo, with pango's text: on a PDF of its own or on a context of the caller's.

#pragma once

#include "OfficeDrawing/OfficeDrawing.h"
#include "OfficeDrawing/PangoTextFrame.h"

#include <cairo.h>

#include <memory>
#include <optional>
#include <string>

namespace OfficeDrawing {

// Maps the canvas interface onto cairo: path, state and paint calls go straight to one cairo
// context, and text calls go to a PangoTextFrame built on the same context. A canvas made by pdf
// owns its surface, context and bytes, while the public constructor borrows a context. A PDF is
// drawn page by page, with showPage ending a page and finish called once at the end.
class CairoCanvas final : public PDFCanvas {
public:
    // A PDF of pages of one size; null when cairo cannot make the surface.
    static std::unique_ptr<CairoCanvas> pdf(double width, double height, std::string defaultFamily);
    // Draws on `cr`, which stays the caller's: tests and fuzzers draw on image surfaces.
    CairoCanvas(cairo_t* cr, std::string defaultFamily);
    ~CairoCanvas() override;
    CairoCanvas(const CairoCanvas&) = delete;
    CairoCanvas& operator=(const CairoCanvas&) = delete;

    // The saved state covers transform, clip, colour and line width, but not the current path.
    void save() override { cairo_save(cr_); }
    void restore() override { cairo_restore(cr_); }
    void translate(double x, double y) override { cairo_translate(cr_, x, y); }
    // A factor of zero cannot be inverted and leaves the context in an error state that later
    // calls do not clear.
    void scale(double x, double y) override { cairo_scale(cr_, x, y); }
    void newPath() override { cairo_new_path(cr_); }
    // Drops the current point, so an arc that follows is not joined to the path so far.
    void newSubPath() override { cairo_new_sub_path(cr_); }
    void moveTo(double x, double y) override { cairo_move_to(cr_, x, y); }
    void lineTo(double x, double y) override { cairo_line_to(cr_, x, y); }
    // A line joins the current point, if there is one, to the arc's start. An end angle below the
    // start is raised by full turns: from 0 to -π/2 runs to 3π/2, three quarters round.
    void arc(double centreX, double centreY, double radius, double from, double to) override
    {
        cairo_arc(cr_, centreX, centreY, radius, from, to);
    }
    void closePath() override { cairo_close_path(cr_); }
    void rectangle(double x, double y, double width, double height) override { cairo_rectangle(cr_, x, y, width, height); }
    void setColor(const RGBAColor& color) override { cairo_set_source_rgba(cr_, color.red, color.green, color.blue, color.alpha); }
    // Measured in the transform in force when stroke runs, not at this call.
    void setLineWidth(double width) override { cairo_set_line_width(cr_, width); }
    void fill(bool keepPath) override { keepPath ? cairo_fill_preserve(cr_) : cairo_fill(cr_); }
    void stroke() override { cairo_stroke(cr_); }
    // Can only narrow the clip, and clears the path; the larger clip comes back with a restore to
    // an earlier save.
    void clip() override { cairo_clip(cr_); }

    double textHeight(const std::vector<FrameParagraph>& paragraphs, double width) override { return text_.height(paragraphs, width); }
    void drawText(const std::vector<FrameParagraph>& paragraphs, double x, double y, double width) override
    {
        text_.draw(paragraphs, x, y, width);
    }
    TextSize lineSize(std::string_view text, const TextAttributes& attributes) override { return text_.lineSize(text, attributes); }
    void showLine(std::string_view text, const TextAttributes& attributes, double x, double y) override
    {
        text_.showLine(text, attributes, x, y);
    }
    void drawLine(std::string_view text, const TextAttributes& attributes, double x, double y, double width, double height,
                  Alignment alignment) override
    {
        text_.drawLine(text, attributes, x, y, width, height, alignment);
    }
    TextSize labelSize(std::string_view text, const TextAttributes& attributes) override { return text_.labelSize(text, attributes); }
    void showLabel(std::string_view text, const TextAttributes& attributes, double x, double y) override
    {
        text_.showLabel(text, attributes, x, y);
    }

    bool drawImage(const std::string& bytes, double x, double y, double width, double height) override;
    void showPage() override { cairo_show_page(cr_); }
    std::optional<std::string> finish() override;

private:
    CairoCanvas(cairo_surface_t* surface, std::unique_ptr<std::string> bytes, std::string defaultFamily);

    cairo_surface_t* surface_ = nullptr; // owned, with cr_, by a canvas of its own PDF
    // Where the PDF stream writes; null on a borrowed context and after finish.
    std::unique_ptr<std::string> bytes_;
    // Must stand before text_, whose initialiser reads it: members are initialised in the order
    // declared here.
    cairo_t* cr_;
    bool owned_;
    PangoTextFrame text_;
};

// cairo's stream writer appending to a std::string.
cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length);

} // namespace OfficeDrawing
