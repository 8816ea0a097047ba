// The cell values charts read: the workbook's cells and formula results as they were when a call began.

#pragma once

#include "ToolsOffice/CellReference.h"
#include "ToolsOffice/CellValue.h"
#include "ToolsOffice/FormulaEvaluator.h"
#include "ToolsOffice/OfficeXML.h"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ToolsOffice {

class WorkbookPackage;

namespace SpreadsheetCharts {

// The cells of every sheet and the formula results of the whole workbook, read once, so every chart
// of one call sees the same values whatever the call changes afterwards.
class CellSnapshot {
public:
    static std::expected<CellSnapshot, ToolsOfficeError> read(WorkbookPackage& workbook);
    static CellSnapshot of(std::vector<std::pair<std::string, SheetCells>> sheets);

    // Highest column and row among the sheet's parsable references; 0 and 0 without cells.
    CellReference extent(const std::string& sheet) const;
    // Columns up to maxColumn, other than `skipped`, holding a number below the first row: read from
    // the stored cells, so a sparse sheet costs its cells, not its extent.
    std::vector<std::int64_t> numericColumns(const std::string& sheet, std::int64_t maxColumn,
                                             std::int64_t skipped) const;

    const SheetCells* cells(const std::string& sheet) const;
    const CellValue* formulaResult(const std::string& sheet, const std::string& cell) const;

private:
    std::vector<std::pair<std::string, SheetCells>> sheets_;
    std::unordered_map<std::string, CellValue> results_;
    std::map<std::string, std::size_t> index_;
};

// The stored value; for a formula cell without one, its computed result. Null outside the snapshot
// and for a formula that did not compute.
CellValue chartCellValue(const CellSnapshot& snapshot, const std::string& sheet, std::int64_t column, std::int64_t row);

// The numbers of one column over the data rows below the header row: numbers as they are, text that
// reads as a number (a decimal comma allowed), none for everything else.
std::vector<std::optional<double>> numericValues(const CellSnapshot& snapshot, const std::string& sheet,
                                                 std::int64_t column, std::int64_t headerRow, std::int64_t dataRows);

} // namespace SpreadsheetCharts

} // namespace ToolsOffice
