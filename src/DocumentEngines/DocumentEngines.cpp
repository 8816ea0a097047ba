// How the document engines' module is opened, once, on the first PDF or OCR.

#include "DocumentEngines/DocumentEngines.h"

#include "ModuleLoader/ModuleLoader.h"

namespace DocumentEngines {

std::expected<const Engines*, std::string> engines()
{
    return ModuleLoader::entry<Engines>("korvane-document-engines.so", "korvaneDocumentEngines", KORVANE_DOCUMENT_ENGINES_BUILD_FILE);
}

} // namespace DocumentEngines
