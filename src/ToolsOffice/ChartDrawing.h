// A simplified picture of a chart drawn inside a rectangle.

#pragma once

#include "OfficeDrawing/OfficeDrawing.h"
#include "ToolsOffice/ChartData.h"

#include <string>
#include <string_view>

namespace ToolsOffice {

struct ChartRect {
    double x = 0;
    double y = 0; // top edge: the space runs y downwards
    double width = 0;
    double height = 0;
};

// A simplified, recognisable picture of the chart inside the rectangle: pies, lines with markers, or
// grouped bars, with a title, five grid lines, category labels and a legend. The canvas's state is
// restored afterwards.
void drawChart(const ChartData& chart, OfficeDrawing::Canvas& canvas, ChartRect rect);

// A chart's text with the attributes it is measured and drawn with.
struct ChartLabel {
    std::string text;
    OfficeDrawing::TextAttributes attributes;
};

// "Helvetica" (the system face when it is missing) at the size, bold when asked, in the colour.
ChartLabel chartLabel(std::string_view text, double size, bool bold, std::string_view hex);

// The value axis text: 12.5k, 2M, 0.13.
std::string formatAxisValue(double value);

} // namespace ToolsOffice
