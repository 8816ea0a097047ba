// How the drawing module is opened, once, on the first PDF or picture drawn.

#include "OfficeDrawing/OfficeDrawing.h"

#include "ModuleLoader/ModuleLoader.h"

namespace OfficeDrawing {

std::expected<const Drawing*, std::string> drawing()
{
    return ModuleLoader::entry<Drawing>("korvane-office-drawing.so", "korvaneOfficeDrawing", KORVANE_OFFICE_DRAWING_BUILD_FILE);
}

} // namespace OfficeDrawing
