#pragma once

#include <string_view>

namespace ToolsIntegrations {

// The application tool catalogue's JSON text, generated at configure time from
// ApplicationToolCatalogue.json.
std::string_view applicationToolCatalogueText();

} // namespace ToolsIntegrations
