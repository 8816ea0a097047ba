// The charts, formats and layout entries both workbook tools accept.

#pragma once

#include "ToolsOffice/CellFormats.h"
#include "ToolsOffice/ChartInput.h"
#include "ToolsOffice/SheetLayout.h"

#include "DesktopAgent/Tools/ToolContract.h"
#include "DesktopCore/JSONValue.h"

#include <expected>
#include <string_view>
#include <vector>

namespace ToolsOffice {

// The charts, formats and layout entries both workbook tools accept. Values of the wrong JSON kind
// leave a field absent; only a chart without a known type, a format without a range and too many
// entries fail.
struct WorkbookExtras {
    std::vector<ChartInput> charts;
    std::vector<FormatInput> formats;
    std::vector<SheetLayoutInput> layout;

    static std::expected<WorkbookExtras, DesktopAgent::ToolError> parse(const DesktopCore::JSONValue& arguments, std::string_view toolName);
    static std::expected<ChartInput, DesktopAgent::ToolError> parseChart(const DesktopCore::JSONValue& chart);
    static std::expected<FormatInput, DesktopAgent::ToolError> parseFormat(const DesktopCore::JSONValue& format);
    static SheetLayoutInput parseLayout(const DesktopCore::JSONValue& layout);
};

} // namespace ToolsOffice
