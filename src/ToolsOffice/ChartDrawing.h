// A simplified picture of a chart drawn inside a rectangle.

#pragma once

#include "ToolsOffice/ChartData.h"

#include <string>

typedef struct _cairo cairo_t;

namespace ToolsOffice {

struct ChartRect {
    double x = 0;
    double y = 0; // top edge: the space runs y downwards
    double width = 0;
    double height = 0;
};

// A simplified, recognisable picture of the chart inside the rectangle: pies, lines with markers, or
// grouped bars, with a title, five grid lines, category labels and a legend. The context's state is
// restored afterwards.
void drawChart(const ChartData& chart, cairo_t* context, ChartRect rect);

// The value axis text: 12.5k, 2M, 0.13.
std::string formatAxisValue(double value);

} // namespace ToolsOffice
