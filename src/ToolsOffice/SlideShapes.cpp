// Drawing a slide's shape outlines and tables.

#include "ToolsOffice/SlideRenderer.h"

#include "ToolsOffice/OfficeAttributes.h"
#include "ToolsOffice/SlideNamespaces.h"

#include <algorithm>
#include <numbers>

namespace ToolsOffice {

namespace {

// Draws slide shapes and tables by tracing paths on a canvas, then filling and stroking them. For
// a shape, drawShape settles the frame, fill and outline first, lets tracePath add the geometry to
// a fresh path, paints it and hands the text to drawTextBody last, so the text lies on top. Tables
// take their own route: drawTable lays out cells from the grid's column widths and paints plain
// rectangles. File lengths are in EMU, 12700 to the point, and are divided down before use.
void tracePath(OfficeDrawing::Canvas& canvas, std::string_view geometry, const SlideRect& rect, pugi::xml_node properties)
{
    if (geometry == "ellipse") {
        if (rect.width <= 0 || rect.height <= 0) return;
        canvas.save();
        canvas.translate(rect.x + rect.width / 2, rect.y + rect.height / 2);
        canvas.scale(rect.width / 2, rect.height / 2);
        canvas.newSubPath();
        canvas.arc(0, 0, 1, 0, 2 * std::numbers::pi);
        canvas.restore();
    } else if (geometry == "roundRect") {
        double adjust = 16667;
        if (auto guide = firstDescendant(properties, "gd", drawingNamespace)) {
            std::string formula = attribute(guide, "fmla").value_or("");
            // The formula reads like "val 25000"; with each "val " erased the rest parses as a
            // number, and anything else falls back to 16667.
            for (auto at = formula.find("val "); at != std::string::npos; at = formula.find("val ")) formula.erase(at, 4);
            adjust = decimalNumber(formula).value_or(16667);
        }
        // The adjustment is a share of the shorter side in hundred-thousandths: 25000 on a 100 by
        // 60 rectangle gives a radius of 15 points.
        const double radius = adjust / 100000 * std::min(rect.width, rect.height);
        const double rx = std::max(std::min(rect.width / 2, radius), 0.0), ry = std::max(std::min(rect.height / 2, radius), 0.0);
        // A zero or negative adjustment, or a rectangle without size, leaves no radius. A plain
        // rectangle is traced then, which also keeps a zero scale out of the corner arcs.
        if (rx <= 0 || ry <= 0) {
            canvas.rectangle(rect.x, rect.y, rect.width, rect.height);
            return;
        }
        // Traces a quarter of a unit circle, stretched to the radii and starting at angle from.
        // The restore comes before any stroke, so the stretching does not distort the line width.
        auto corner = [&](double cx, double cy, double from) {
            canvas.save();
            canvas.translate(cx, cy);
            canvas.scale(rx, ry);
            canvas.arc(0, 0, 1, from, from + std::numbers::pi / 2);
            canvas.restore();
        };
        canvas.newSubPath();
        // With y growing downwards, rising angles run clockwise: top right, bottom right, bottom
        // left, top left. Each arc starts on the side where the previous one ended, so another
        // order would cross the outline.
        corner(rect.maxX() - rx, rect.y + ry, -std::numbers::pi / 2);
        corner(rect.maxX() - rx, rect.maxY() - ry, 0);
        corner(rect.x + rx, rect.maxY() - ry, std::numbers::pi / 2);
        corner(rect.x + rx, rect.y + ry, std::numbers::pi);
        canvas.closePath();
    } else if (geometry == "line" || geometry == "straightConnector1") {
        canvas.moveTo(rect.x, rect.y);
        canvas.lineTo(rect.maxX(), rect.maxY());
    } else if (geometry == "triangle") {
        canvas.moveTo(rect.x + rect.width / 2, rect.y);
        canvas.lineTo(rect.maxX(), rect.maxY());
        canvas.lineTo(rect.x, rect.maxY());
        canvas.closePath();
    } else {
        canvas.rectangle(rect.x, rect.y, rect.width, rect.height);
    }
}

} // namespace

// A shape without a frame, neither its own nor one from the chain, is skipped whole, text
// included. Its own properties win over its style references, and the style is asked only where
// they leave the matter open.
void SlideRenderer::drawShape(pugi::xml_node shape, const std::vector<const Part*>& chain, bool inherited, Canvas& canvas,
                              const SlideTransform& transform)
{
    const auto frame = shapeFrame(shape, chain);
    if (!frame) return;
    const SlideRect rect = transform.map(*frame);
    const auto properties = firstChild(shape, "spPr", presentationNamespace);
    const bool connector = elementLocalName(shape) == "cxnSp";
    std::string geometry = connector ? "line" : "rect";
    if (auto preset = firstChild(properties, "prstGeom", drawingNamespace))
        if (auto name = attribute(preset, "prst")) geometry = *name;

    const auto style = firstChild(shape, "style", presentationNamespace);
    auto styleReference = [&](const char* name) -> std::optional<SlideColor> {
        const auto reference = firstChild(style, name, drawingNamespace);
        // Style indexes count from 1, so an index of 0, a missing one or an unreadable one means
        // the style gives no colour.
        if (!reference || integerNumber(attribute(reference, "idx")).value_or(0) < 1) return std::nullopt;
        return resolveColor(reference);
    };
    SlideFill fill = fillColor(properties);
    if (fill.kind == SlideFill::Kind::unspecified) {
        // An explicit "no fill" never gets here; only an unspecified fill may take the style's
        // colour.
        if (auto color = styleReference("fillRef")) fill = {SlideFill::Kind::color, *color};
        else fill = {SlideFill::Kind::none, {}};
    }
    std::optional<SlideColor> outline;
    const auto line = firstChild(properties, "ln", drawingNamespace);
    // Separates "no outline" from "nothing said": an ln with noFill keeps the outline empty, while
    // an ln that only sets a width, say, still takes its colour from lnRef.
    bool outlineDecided = false;
    if (line) {
        outline = lineColor(line);
        outlineDecided = outline || firstChild(line, "noFill", drawingNamespace);
    }
    if (!outlineDecided) outline = styleReference("lnRef");
    // A w of 25400 gives 2 points, and an ln without w gives 1. Thinner values, including 0 and
    // unreadable text, are raised to half a point.
    const double width = std::max(line ? decimalNumber(attribute(line, "w").value_or("12700")).value_or(0) / 12700 : 1.0, 0.5);

    canvas.save();
    canvas.newPath();
    tracePath(canvas, geometry, rect, properties);
    if (fill.kind == SlideFill::Kind::color && geometry != "line") {
        setSlideSource(canvas, fill.color);
        // The stroke below uses the same path, so the fill must leave it in place.
        canvas.fill(true);
    }
    if (outline || geometry == "line") {
        // A line has no area to show, so without a colour of its own or from the style it is still
        // drawn, in opaque black.
        setSlideSource(canvas, outline.value_or(SlideColor{"000000", 1}));
        canvas.setLineWidth(width);
        canvas.stroke();
    }
    // A shape with a fill but no outline would otherwise leave its path behind for the next
    // drawing step.
    canvas.newPath();
    canvas.restore();

    if (auto body = firstChild(shape, "txBody", presentationNamespace)) {
        const auto placeholder = placeholderElement(shape);
        const auto type = placeholder ? attribute(placeholder, "type") : std::nullopt;
        // A shape that is no placeholder, or one without a type, has an empty type; that equals
        // neither title name and gives 18 points.
        const double size = type == "title" || type == "ctrTitle" ? 32 : 18;
        drawTextBody(body, inherited, canvas, rect, size);
    }
}

// Only the frame's top left corner is used: widths come from the grid and heights from the rows,
// so the table may end short of the frame or run past it.
void SlideRenderer::drawTable(pugi::xml_node table, Canvas& canvas, const SlideRect& frame)
{
    std::vector<double> columns;
    if (auto grid = firstChild(table, "tblGrid", drawingNamespace))
        for (auto column : children(grid, "gridCol", drawingNamespace))
            columns.push_back(decimalNumber(attribute(column, "w")).value_or(0) / 12700);
    const auto count = static_cast<std::int64_t>(columns.size());
    double y = frame.y;
    for (auto row : children(table, "tr", drawingNamespace)) {
        const double height = decimalNumber(attribute(row, "h")).value_or(0) / 12700;
        double x = frame.x;
        std::vector<std::pair<pugi::xml_node, SlideRect>> cells;
        std::int64_t k = 0;
        for (auto cell : children(row, "tc", drawingNamespace)) {
            // A negative span counts as no span: the cell gets no width.
            const std::int64_t span = std::max<std::int64_t>(integerNumber(attribute(cell, "gridSpan")).value_or(1), 0);
            // Both ends stay within the grid: with 3 columns, a span of 5 at k = 1 covers columns
            // 1 and 2, and a cell past the last column gets width 0. Limiting the span before
            // adding also keeps a huge value from overflowing.
            const std::int64_t first = std::min(k, count);
            const std::int64_t end = first + std::min(span, count - first);
            double width = 0;
            for (auto c = first; c < end; ++c) width += columns[static_cast<std::size_t>(c)];
            cells.push_back({cell, {x, y, width, height}});
            x += width;
            ++k;
        }
        for (const auto& [cell, rect] : cells) {
            const auto properties = firstChild(cell, "tcPr", drawingNamespace);
            const SlideFill fill = fillColor(properties);
            if (fill.kind == SlideFill::Kind::color) {
                canvas.rectangle(rect.x, rect.y, rect.width, rect.height);
                setSlideSource(canvas, fill.color);
                canvas.fill();
            }
            // The bottom border's colour serves all four sides, with grey when it has none.
            auto border = resolveColor(firstChild(firstChild(properties, "lnB", drawingNamespace), "solidFill", drawingNamespace));
            canvas.rectangle(rect.x, rect.y, rect.width, rect.height);
            setSlideSource(canvas, {border ? border->hex : "BFBFBF", 1});
            canvas.setLineWidth(0.75);
            canvas.stroke();
            if (auto body = firstChild(cell, "txBody", drawingNamespace)) {
                auto margin = [&](const char* name, const char* fallback) {
                    const auto text = properties ? attribute(properties, name) : std::nullopt;
                    return decimalNumber(text.value_or(fallback)).value_or(0) / 12700;
                };
                const double left = margin("marL", "91440"), top = margin("marT", "45720");
                // Default margins are 7.2 and 3.6 points, so these offsets cancel them and the
                // body gets the cell's own x, y and width. A marL of 182880 (14.4 points) moves
                // the text 7.2 points right and narrows it by 14.4, as the left margin counts for
                // both sides.
                drawTextBody(body, true, canvas, {rect.x + left - 7.2, rect.y + top - 3.6, rect.width - 2 * left + 14.4, rect.height},
                             18);
            }
        }
        y += height;
    }
}

} // namespace ToolsOffice
