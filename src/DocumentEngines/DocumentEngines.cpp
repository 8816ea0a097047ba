// How the document engines' module is opened, once, on the first PDF or OCR.

#include "DocumentEngines/DocumentEngines.h"

#include "ModuleLoader/ModuleLoader.h"

#include <mutex>

namespace DocumentEngines {

std::expected<const Engines*, std::string> engines()
{
    static std::once_flag once;
    static std::expected<const Engines*, std::string> opened = std::unexpected(std::string());
    std::call_once(once, [] {
        auto entry = ModuleLoader::open("korvane-document-engines.so", "korvaneDocumentEngines", KORVANE_DOCUMENT_ENGINES_BUILD_FILE);
        if (entry) opened = static_cast<const Engines*>(*entry);
        else opened = std::unexpected(std::move(entry.error()));
    });
    return opened;
}

} // namespace DocumentEngines
