// Drawing a DrawingML chart part, or a framed box where it is no readable chart.

#include "ToolsOffice/ChartPartDrawing.h"

#include "ToolsOffice/ChartData.h"
#include "ToolsOffice/ChartDrawing.h"
#include "ToolsOffice/PangoTextFrame.h"

#include <algorithm>

namespace ToolsOffice {

void drawChartPart(cairo_t* cr, PangoTextFrame& text, std::string_view chartXML, double x, double y, double width, double height)
{
    if (width <= 0 || height <= 0) return;
    if (const auto chart = ChartData::parse(chartXML)) {
        drawChart(*chart, cr, {x, y, width, height});
        return;
    }
    // A part that is no readable chart keeps its place as a framed box.
    cairo_save(cr);
    cairo_rectangle(cr, x, y, width, height);
    cairo_set_source_rgb(cr, 0.96, 0.97, 0.98);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.61, 0.64, 0.69);
    cairo_set_line_width(cr, 0.75);
    cairo_stroke(cr);
    cairo_restore(cr);
    TextAttributes attributes;
    attributes.fontFamily = AttributedDocument::resolvedFamily(std::nullopt, false);
    attributes.fontSize = std::clamp(height / 8, 6.0, 14.0);
    attributes.foreground = AttributedDocument::color(std::string("6B7280"));
    text.drawLine("Grafiek", attributes, x, y + (height - attributes.fontSize * 1.2) / 2, width, attributes.fontSize * 1.5,
                  PangoTextFrame::Alignment::center);
}

} // namespace ToolsOffice
