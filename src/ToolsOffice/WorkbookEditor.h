// Editing an existing workbook's cells, charts, formats and layout.

#pragma once

#include "ToolsOffice/CellValue.h"
#include "ToolsOffice/WorkbookWriter.h"
#include "ToolsOffice/OfficeXML.h"

#include <pugixml.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsOffice {

struct CellChange {
    std::optional<std::string> sheet; // absent: the first sheet
    std::string cell;                 // A1, "$" marks allowed
    std::optional<CellValue> value;   // absent: the cell is emptied
    std::optional<std::string> formula; // wins over the value
};

// Applies the changes in order to a copy of the file, fits the touched sheets' column widths,
// recomputes every cached result and checks the file it produced; the input is never changed.
std::expected<WrittenWorkbook, ToolsOfficeError> editWorkbook(std::string_view bytes, const std::vector<CellChange>& changes,
                                                              const std::vector<ChartInput>& charts, const std::vector<FormatInput>& formats,
                                                              const std::vector<SheetLayoutInput>& layouts);
// Size and structure of any XLSX, described in one sentence.
std::expected<std::string, ToolsOfficeError> checkWorkbook(std::string_view bytes);
// One col per column that has cells and no width yet, from the longest text (8 to 60).
void fitColumnWidths(pugi::xml_document& worksheet);

} // namespace ToolsOffice
