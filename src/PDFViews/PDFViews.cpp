// How Qt Pdf's module is opened, once, by the first PDF shown.

#include "PDFViews/PDFViews.h"

#include "ModuleLoader/ModuleLoader.h"

namespace PDFViews {

std::expected<const Viewer*, QString> viewer()
{
    const auto& opened = ModuleLoader::entry<Viewer>("korvane-pdf-views.so", "korvanePDFViews", KORVANE_PDF_VIEWS_BUILD_FILE);
    if (!opened) return std::unexpected(QString::fromStdString(opened.error()));
    return *opened;
}

} // namespace PDFViews
