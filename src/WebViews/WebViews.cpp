// How the web engine's module is opened, once, by the first page.

#include "WebViews/WebViews.h"

#include "ModuleLoader/ModuleLoader.h"

namespace WebViews {

std::expected<const Engine*, QString> engine()
{
    const auto& opened = ModuleLoader::entry<Engine>("korvane-web-views.so", "korvaneWebViews", KORVANE_WEB_VIEWS_BUILD_FILE);
    if (!opened) return std::unexpected(QString::fromStdString(opened.error()));
    return *opened;
}

} // namespace WebViews
