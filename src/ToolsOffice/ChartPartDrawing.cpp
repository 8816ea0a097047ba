// Drawing a DrawingML chart part, or a framed box where it is no readable chart.

#include "ToolsOffice/ChartPartDrawing.h"

#include "ToolsOffice/AttributedDocument.h"
#include "ToolsOffice/ChartData.h"
#include "ToolsOffice/ChartDrawing.h"

#include <algorithm>

namespace ToolsOffice {

void drawChartPart(OfficeDrawing::Canvas& canvas, std::string_view chartXML, double x, double y, double width, double height)
{
    if (width <= 0 || height <= 0) return;
    if (const auto chart = ChartData::parse(chartXML)) {
        drawChart(*chart, canvas, {x, y, width, height});
        return;
    }
    // A part that is no readable chart keeps its place as a framed box.
    canvas.save();
    canvas.rectangle(x, y, width, height);
    canvas.setColor({0.96, 0.97, 0.98, 1});
    canvas.fill(true);
    canvas.setColor({0.61, 0.64, 0.69, 1});
    canvas.setLineWidth(0.75);
    canvas.stroke();
    canvas.restore();
    TextAttributes attributes;
    attributes.fontFamily = AttributedDocument::resolvedFamily(std::nullopt, false);
    attributes.fontSize = std::clamp(height / 8, 6.0, 14.0);
    attributes.foreground = AttributedDocument::color(std::string("6B7280"));
    canvas.drawLine("Grafiek", attributes, x, y + (height - attributes.fontSize * 1.2) / 2, width, attributes.fontSize * 1.5,
                  OfficeDrawing::Canvas::Alignment::center);
}

} // namespace ToolsOffice
