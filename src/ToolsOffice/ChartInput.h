// One native chart the spreadsheet tools ask for.

#pragma once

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

    friend bool operator==(const ChartInput&, const ChartInput&) = default;
};

} // namespace ToolsOffice
