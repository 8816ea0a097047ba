// The charts, formats and layout entries both workbook tools accept.

#pragma once

#include "ToolsOffice/CellFormats.h"
#include "ToolsOffice/ChartInput.h"
#include "ToolsOffice/OfficeXML.h"
#include "ToolsOffice/SheetLayout.h"

#include "DesktopAgent/Tools/ToolContract.h"
#include "DesktopCore/JSONValue.h"

#include <expected>
#include <string_view>
#include <variant>
#include <vector>

namespace ToolsOffice {

// The charts, formats and layout entries of one workbook tool call, in argument order.
struct WorkbookExtras {
    std::vector<ChartInput> charts;
    std::vector<FormatInput> formats;
    std::vector<SheetLayoutInput> layout;

    // A chart without a known type and too many entries are the Office tools' own refusals; a format
    // without a range is a missing required argument.
    using Failure = std::variant<ToolsOfficeError, DesktopAgent::ToolFailure>;
};

namespace OfficeTools {

// The three lists of a workbook tool's arguments (each a list, one object or nothing). Values of the
// wrong JSON kind leave a field absent; the first malformed chart or format fails, and only then
// are the counts checked, against the shape message of `toolName`.
std::expected<WorkbookExtras, WorkbookExtras::Failure> parseWorkbookExtras(const DesktopCore::JSONValue& arguments,
                                                                           std::string_view toolName);

} // namespace OfficeTools

} // namespace ToolsOffice
