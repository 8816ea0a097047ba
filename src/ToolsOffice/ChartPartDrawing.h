// Drawing a DrawingML chart part into a rectangle.

#pragma once

#include "OfficeDrawing/OfficeDrawing.h"

#include <string_view>

namespace ToolsOffice {

// Draws a DrawingML chart part into a rectangle of the canvas's current coordinates; a part that is
// no readable chart is marked by a framed box, so the layout stays visible.
void drawChartPart(OfficeDrawing::Canvas& canvas, std::string_view chartXML, double x, double y, double width, double height);

} // namespace ToolsOffice
