// The interface to cairo and pango, which live in a module opened on the first PDF or picture drawn.

#pragma once

#include "OfficeDrawing/DrawingText.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace OfficeDrawing {

// cairo and pango, with the libraries they link, cost every start of the programs about a twentieth
// of a bare window's start time and two megabytes; only the Office tools draw with them (PDFs from
// Markdown, Word, slide and sheet renderings). They stay in the module below, which the first drawing
// opens. The text types of DrawingText.h and pictures as encoded bytes cross the boundary.

// The size of a line of text at its natural width.
struct TextSize {
    double width = 0;
    double height = 0;
};

// A surface drawn in points with y growing downwards, in cairo's model: a current path traced by
// the path calls, filled (nonzero winding) or stroked in the current colour, and a state stack.
class Canvas {
public:
    virtual ~Canvas() = default;

    virtual void save() = 0;
    virtual void restore() = 0;
    virtual void translate(double x, double y) = 0;
    virtual void scale(double x, double y) = 0;

    virtual void newPath() = 0;
    virtual void newSubPath() = 0;
    virtual void moveTo(double x, double y) = 0;
    virtual void lineTo(double x, double y) = 0;
    // Angles in radians, growing clockwise on the page.
    virtual void arc(double centreX, double centreY, double radius, double from, double to) = 0;
    virtual void closePath() = 0;
    virtual void rectangle(double x, double y, double width, double height) = 0;

    virtual void setColor(const RGBAColor& color) = 0;
    virtual void setLineWidth(double width) = 0;
    // Fills the path and clears it, or keeps it for a stroke.
    virtual void fill(bool keepPath = false) = 0;
    virtual void stroke() = 0;
    virtual void clip() = 0;

    // Styled paragraphs wrapped at a width: their height stacked from the top, and drawn.
    virtual double textHeight(const std::vector<FrameParagraph>& paragraphs, double width) = 0;
    virtual void drawText(const std::vector<FrameParagraph>& paragraphs, double x, double y, double width) = 0;
    // One line that is never wrapped: its natural size, drawn with its top left at a point, and drawn
    // clipped to a rectangle.
    enum class Alignment { left, center, right };
    virtual TextSize lineSize(std::string_view text, const TextAttributes& attributes) = 0;
    virtual void showLine(std::string_view text, const TextAttributes& attributes, double x, double y) = 0;
    virtual void drawLine(std::string_view text, const TextAttributes& attributes, double x, double y, double width,
                          double height, Alignment alignment) = 0;
    // Text as it is given, its line breaks kept and its direction its own (a chart's labels): its
    // natural size, and drawn with its top left at a point.
    virtual TextSize labelSize(std::string_view text, const TextAttributes& attributes) = 0;
    virtual void showLabel(std::string_view text, const TextAttributes& attributes, double x, double y) = 0;

    // Encoded picture bytes stretched into the rectangle; false when they do not decode.
    virtual bool drawImage(const std::string& bytes, double x, double y, double width, double height) = 0;

    // Ends the page; the next drawing starts a new one.
    virtual void showPage() = 0;
};

// A PDF being drawn page by page, all pages of one size.
class PDFCanvas : public Canvas {
public:
    // The document's bytes, once, after its last page; none when cairo failed.
    virtual std::optional<std::string> finish() = 0;
};

// Where styled text flows: the page size and its margin, in points.
struct ComposedPage {
    double width = 595.28;
    double height = 841.89;
    double margin = 72;
};

struct ComposedPDF {
    std::string pdf; // empty when no PDF surface could be made
    int pageCount = 0;
};

// Page numbers count from 1; no run means no footer on that page.
using ComposedFooter = std::function<std::optional<TextRun>(int)>;

class Drawing {
public:
    static constexpr int maximumComposedPages = 2000;

    virtual ~Drawing() = default;
    // `defaultFamily` is the font of text whose attributes name none.
    virtual std::unique_ptr<PDFCanvas> pdf(double width, double height, const std::string& defaultFamily) const = 0;
    // Runs flowed through page-sized frames, each drawn as one PDF page, with forced page breaks,
    // tables, inline pictures and links, at most maximumComposedPages pages.
    virtual ComposedPDF compose(const std::vector<TextRun>& runs, const ComposedFooter& footer, ComposedPage page,
                                const std::string& defaultFamily) const = 0;
};

// The module's drawing, opened once (thread-safe) and kept for the process's life; the error says
// where the module was looked for and why it could not be opened.
std::expected<const Drawing*, std::string> drawing();

} // namespace OfficeDrawing
