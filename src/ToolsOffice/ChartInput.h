// One native chart the spreadsheet tools ask for.

#pragma once

#include "ToolsOffice/OfficeXML.h"

#include "DesktopCore/JSONValue.h"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace ToolsOffice {

// One native chart the spreadsheet tools ask for.
struct ChartInput {
    std::string type; // "column", "bar", "line" or "pie"
    std::optional<std::string> sheet;
    std::optional<std::string> title;
    std::optional<std::string> dataRange;
    std::optional<std::string> categoryColumn;
    std::optional<std::vector<std::string>> valueColumns;
    std::optional<std::string> anchor;

    // One chart entry of a tool's arguments: a known type is required, other fields of the wrong JSON
    // kind are left absent and the title is cut to 200 characters.
    static std::expected<ChartInput, ToolsOfficeError> parse(const DesktopCore::JSONValue& json);

    friend bool operator==(const ChartInput&, const ChartInput&) = default;
};

} // namespace ToolsOffice
