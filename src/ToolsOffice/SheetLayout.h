// The column widths and frozen pane of one sheet, and applying them.

#pragma once

#include "ToolsOffice/OfficeXML.h"

#include "DesktopCore/JSONValue.h"

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ToolsOffice {

class WorkbookPackage;

struct SheetLayoutInput {
    std::optional<std::string> sheet;
    std::optional<std::vector<std::pair<std::string, double>>> columnWidths; // letters, width
    std::optional<std::string> freeze; // first cell that scrolls

    // One layout entry of a tool's arguments; never fails: fields of the wrong JSON kind are left
    // absent, and a width that is no number counts as 0.
    static SheetLayoutInput parse(const DesktopCore::JSONValue& json);
};

// Column widths (existing col records split around the column) and the frozen pane of one sheet;
// no line when the sheet document has no root.
std::expected<std::optional<std::string>, ToolsOfficeError> applySheetLayout(WorkbookPackage& workbook, const SheetLayoutInput& layout);
std::vector<std::string> nonEmptyStrings(const std::vector<std::string>& texts);

} // namespace ToolsOffice
