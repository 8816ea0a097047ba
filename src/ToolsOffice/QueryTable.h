// One sheet as a table for spreadsheet queries, and the sparse cells it is built from.

#pragma once

#include "ToolsOffice/CellValue.h"
#include "ToolsOffice/OfficeXML.h"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsOffice {

// The sparse cells of one sheet: row index → column index → value, both from 0.
using SheetGrid = std::map<std::int64_t, std::map<std::int64_t, CellValue>>;

struct SheetReading {
    std::string sheetName;
    std::vector<std::string> sheetNames;
    SheetGrid cells;
};

// One sheet as a table for queries: a detected header row and dense rows below it.
struct QueryTable {
    std::string sheetName;
    std::vector<std::string> sheetNames;
    std::vector<std::string> header;
    std::vector<std::vector<CellValue>> rows;
    std::int64_t firstColumn = 1; // sheet column of the first table column, A = 1

    // One sheet of a file as a table, read by the reader of its extension ("." and lower case):
    // .csv and .tsv as delimited text, .ods, .xls refused, anything else as a workbook.
    static std::expected<QueryTable, ToolsOfficeError> load(std::string_view bytes, std::string_view extension,
                                                            const std::optional<std::string>& sheet);
};

inline constexpr std::size_t maximumQueryRows = 100000;
inline constexpr std::int64_t maximumQueryColumns = 500; // A to SF

std::expected<QueryTable, ToolsOfficeError> buildQueryTable(SheetReading reading);
// One stored cell, 0-based.
struct SheetCell {
    std::int64_t row = 0;
    std::int64_t column = 0;
    CellValue value;
};
// The same from cells ordered by row and then column, each place once.
std::expected<QueryTable, ToolsOfficeError> buildQueryTable(std::string sheetName, std::vector<std::string> sheetNames, std::vector<SheetCell> cells);
bool isHeaderRow(const std::vector<CellValue>& row, std::size_t widestCount);
// The numeric value of a cell as sheets write numbers in text: decimal commas, thousands
// separators, spaces or apostrophes inside, a trailing percent sign.
std::optional<double> queryNumber(const CellValue& value);

} // namespace ToolsOffice
