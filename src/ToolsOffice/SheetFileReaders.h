// Reading one sheet of a CSV, TSV, XLSX or ODS file.

#pragma once

#include "ToolsOffice/CellValueText.h"

#include "ToolsOffice/QueryTable.h"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace ToolsOffice {

// One CSV or TSV file as the single sheet "Sheet1"; every value a text. Never fails.
SheetReading readDelimitedSheet(std::string_view bytes, bool tabSeparated);
// The CSV delimiter of a first line: the most frequent of , ; tab | outside quotes, the comma on ties.
char detectDelimiter(std::string_view line);
// One sheet of an XLSX or XLSM file: cached values, the engine's result for formulas without one,
// numbers in date styles as year-month-day text.
std::expected<SheetReading, ToolsOfficeError> readWorkbookSheet(std::string_view bytes, const std::optional<std::string>& sheet);
// One sheet of an ODS file, repeated rows and cells expanded within their caps.
std::expected<SheetReading, ToolsOfficeError> readOpenDocumentSheet(std::string_view bytes, const std::optional<std::string>& sheet);
bool isDateNumberFormat(std::int64_t id, const std::map<std::int64_t, std::string>& customFormats);
std::set<std::int64_t> dateStyleIndices(const std::map<std::string, std::string, std::less<>>& parts);

} // namespace ToolsOffice
