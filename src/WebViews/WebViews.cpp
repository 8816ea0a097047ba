// How the web engine's module is opened, once, by the first page.

#include "WebViews/WebViews.h"

#include "ModuleLoader/ModuleLoader.h"

#include <mutex>

namespace WebViews {

std::expected<const Engine*, QString> engine()
{
    static std::once_flag once;
    static std::expected<const Engine*, QString> opened = std::unexpected(QString());
    std::call_once(once, [] {
        auto entry = ModuleLoader::open("korvane-web-views.so", "korvaneWebViews", KORVANE_WEB_VIEWS_BUILD_FILE);
        if (entry) opened = static_cast<const Engine*>(*entry);
        else opened = std::unexpected(QString::fromStdString(entry.error()));
    });
    return opened;
}

} // namespace WebViews
