// Drawing a DrawingML chart part into a rectangle.

#pragma once

#include <cairo.h>

#include <string_view>

namespace ToolsOffice {

class PangoTextFrame;

// Draws a DrawingML chart part into a rectangle of the current cairo coordinates; a part that is no
// readable chart is marked by a framed box, so the layout stays visible.
void drawChartPart(cairo_t* cr, PangoTextFrame& text, std::string_view chartXML, double x, double y, double width,
                   double height);

} // namespace ToolsOffice
