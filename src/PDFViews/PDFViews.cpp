// How Qt Pdf's module is opened, once, by the first PDF shown.

#include "PDFViews/PDFViews.h"

#include "DesktopCore/Log.h"
#include "ModuleLoader/ModuleLoader.h"

namespace PDFViews {

std::expected<const Viewer*, QString> viewer()
{
    const auto& opened = ModuleLoader::entry<Viewer>("korvane-pdf-views.so", "korvanePDFViews", KORVANE_PDF_VIEWS_BUILD_FILE);
    if (!opened) return std::unexpected(QString::fromStdString(opened.error()));
    return *opened;
}

const Viewer* viewerOrNone(std::string area)
{
    const auto opened = viewer();
    if (opened) return *opened;
    DesktopCore::Logger("Korvane", std::move(area)).error("no PDF views: {}", opened.error().toStdString());
    return nullptr;
}

} // namespace PDFViews
