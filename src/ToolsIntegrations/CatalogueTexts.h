// The tool catalogues compiled into the program.

#pragma once

#include <string_view>

namespace ToolsIntegrations {

// The JSON catalogues compiled into the program, generated at configure time from the .json files
// of this folder.
std::string_view applicationToolCatalogueText();
std::string_view connectorToolCatalogueText();

} // namespace ToolsIntegrations
