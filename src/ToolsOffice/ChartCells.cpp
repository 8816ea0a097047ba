// Reading the values charts show from a snapshot of a workbook's cells.

#include "ToolsOffice/ChartCells.h"

#include "DesktopCore/Expected.h"
#include "ToolsOffice/FormulaParser.h"
#include "ToolsOffice/WorkbookPackage.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace ToolsOffice::SpreadsheetCharts {

namespace {

// White space other than line breaks.
std::string_view trimmedBlanks(std::string_view text)
{
    return trimmedWhitespace(text, false);
}

// Looser than CellValue's own number test: text counts too once it is trimmed. Empty text,
// booleans and empty cells give no number.
std::optional<double> chartValueNumber(const CellValue& value)
{
    if (value.isNumber()) return value.asNumber();
    if (!value.isText()) return std::nullopt;
    std::string text(trimmedBlanks(value.asText()));
    if (text.empty()) return std::nullopt;
    // Only the first comma becomes a point, so 1,5 reads as 1.5 while a second comma stays in the
    // text.
    if (const auto comma = text.find(','); comma != std::string::npos) text[comma] = '.';
    const std::string_view trimmed = trimmedBlanks(text);
    double number = 0;
    // strtod would skip leading white space of its own; the trimmed text must be the number.
    if (trimmed.empty() || !readPosixNumber(trimmed, number) || !std::isfinite(number) ||
        (trimmed.front() != '-' && trimmed.front() != '+' && trimmed.front() != '.' &&
         (trimmed.front() < '0' || trimmed.front() > '9')))
        return std::nullopt;
    return number;
}

} // namespace

std::expected<CellSnapshot, ToolsOfficeError> CellSnapshot::read(WorkbookPackage& workbook)
{
    // Reads the workbook once; a failure there is handed to the caller and no snapshot is made.
    return of(TRY(workbook.readSheets()));
}

// The formulas are evaluated over all sheets together, after the sheets have moved into the
// snapshot.
CellSnapshot CellSnapshot::of(std::vector<std::pair<std::string, SheetCells>> sheets)
{
    CellSnapshot snapshot;
    snapshot.sheets_ = std::move(sheets);
    snapshot.results_ = FormulaEvaluator::evaluateAll(snapshot.sheets_);
    for (std::size_t i = 0; i < snapshot.sheets_.size(); ++i)
        snapshot.index_.emplace(snapshot.sheets_[i].first, i);
    return snapshot;
}

// The pointer refers into the snapshot and lives no longer than it does; an unknown sheet gives
// null.
const SheetCells* CellSnapshot::cells(const std::string& sheet) const
{
    const auto found = index_.find(sheet);
    return found == index_.end() ? nullptr : &sheets_[found->second].second;
}

const CellValue* CellSnapshot::formulaResult(const std::string& sheet, const std::string& cell) const
{
    // Results are keyed by sheet and cell together, as in Blad1!B7.
    const auto result = results_.find(sheet + "!" + cell);
    return result == results_.end() ? nullptr : &result->second;
}

CellReference CellSnapshot::extent(const std::string& sheet) const
{
    CellReference largest{0, 0};
    const SheetCells* sheetCells = cells(sheet);
    if (!sheetCells) return largest;
    for (const auto& [name, cell] : *sheetCells) {
        const auto reference = parseCellReference(name);
        if (!reference) continue;
        // Column and row grow separately, so cells A9 and C2 give column 3 and row 9, a corner
        // that may itself be empty.
        largest.column = std::max(largest.column, reference->column);
        largest.row = std::max(largest.row, reference->row);
    }
    return largest;
}

std::vector<std::int64_t> CellSnapshot::numericColumns(const std::string& sheet, std::int64_t maxColumn,
                                                       std::int64_t skipped) const
{
    // The set removes repeats and yields the columns in ascending order.
    std::set<std::int64_t> columns;
    const SheetCells* sheetCells = cells(sheet);
    if (!sheetCells) return {};
    for (const auto& [name, cell] : *sheetCells) {
        const auto reference = parseCellReference(name);
        if (!reference || reference->row < 2 || reference->column > maxColumn || reference->column == skipped) continue;
        // Goes through chartCellValue so that a formula without a stored value counts by its
        // result. Text that merely reads as a number does not make a column numeric here, although
        // numericValues would accept it.
        if (chartCellValue(*this, sheet, reference->column, reference->row).isNumber())
            columns.insert(reference->column);
    }
    return {columns.begin(), columns.end()};
}

CellValue chartCellValue(const CellSnapshot& snapshot, const std::string& sheet, std::int64_t column, std::int64_t row)
{
    const SheetCells* cells = snapshot.cells(sheet);
    if (!cells) return CellValue::null();
    // The lookup uses the plain upper-case name that cellName builds, such as B7.
    const std::string name = cellName({column, row});
    const auto cell = cells->find(name);
    if (cell == cells->end()) return CellValue::null();
    // A stored value takes precedence over the computed one, even in a formula cell.
    if (cell->second.formula && cell->second.value.isNull()) {
        const CellValue* result = snapshot.formulaResult(sheet, name);
        return result ? *result : CellValue::null();
    }
    return cell->second.value;
}

// Returns one entry per data row, gaps included, so that position i belongs to row headerRow + 1 +
// i: header row 1 with three data rows reads rows 2 to 4. With zero data rows the list is empty.
std::vector<std::optional<double>> numericValues(const CellSnapshot& snapshot, const std::string& sheet,
                                                 std::int64_t column, std::int64_t headerRow, std::int64_t dataRows)
{
    std::vector<std::optional<double>> values;
    for (std::int64_t row = headerRow + 1; row <= headerRow + dataRows; ++row)
        values.push_back(chartValueNumber(chartCellValue(snapshot, sheet, column, row)));
    return values;
}

} // namespace ToolsOffice::SpreadsheetCharts
