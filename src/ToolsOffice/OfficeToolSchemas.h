// The JSON Schema builders and the parameter schemas of the Office tools.

#pragma once

#include "DesktopCore/JSONValue.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ToolsOffice::OfficeToolSchemas {

using Properties = std::vector<std::pair<std::string, DesktopCore::JSONValue>>;

// The JSON Schema builders every Office tool's parameters are made with. Objects never allow
// properties of their own; "required" appears only when names are given.
DesktopCore::JSONValue objectSchema(Properties properties, std::vector<std::string> required = {},
                                    std::optional<std::string> description = {});
DesktopCore::JSONValue stringSchema(std::optional<std::string> description = {}, std::optional<int> minLength = {},
                                    std::optional<int> maxLength = {}, std::optional<std::vector<std::string>> allowed = {});
DesktopCore::JSONValue integerSchema(std::optional<std::string> description = {}, std::optional<int> minimum = {},
                                     std::optional<int> maximum = {}, std::optional<int> defaultValue = {});
DesktopCore::JSONValue arraySchema(DesktopCore::JSONValue items, std::optional<std::string> description = {},
                                   std::optional<int> minItems = {}, std::optional<int> maxItems = {});
DesktopCore::JSONValue anyOfSchema(std::vector<DesktopCore::JSONValue> alternatives, std::optional<std::string> description = {});

// Each made once per process.
const DesktopCore::JSONValue& createDocumentParameters();
const DesktopCore::JSONValue& editDocumentParameters();
const DesktopCore::JSONValue& createSpreadsheetParameters();
const DesktopCore::JSONValue& editSpreadsheetParameters();
const DesktopCore::JSONValue& querySpreadsheetParameters();
const DesktopCore::JSONValue& saveImageParameters();

} // namespace ToolsOffice::OfficeToolSchemas
