// The sheet records workbooks are read into: cells, error codes and the occupied range.

#include "ToolsDocuments/SpreadsheetReader.h"

#include <algorithm>
#include <array>

namespace ToolsDocuments::SpreadsheetReader {

namespace {
// Keeps a sheet's cells in a sparse map of rows to columns and translates error names to and from
// one-byte codes. The lookups and bounds rest on setCell, which adds a row only together with a
// cell; the bounds can therefore read a row's first and last column without checking for an empty
// one.
constexpr std::array<std::pair<std::string_view, std::uint8_t>, 8> errorCodes{{
    {"#NULL!", 0x00}, {"#DIV/0!", 0x07}, {"#VALUE!", 0x0F}, {"#REF!", 0x17},
    {"#NAME?", 0x1D}, {"#NUM!", 0x24}, {"#N/A", 0x2A}, {"#GETTING_DATA", 0x2B}}};
}

std::uint8_t errorCode(std::string_view text)
{
    for (const auto& [name, code] : errorCodes)
        if (name == text) return code;
    // An unknown name takes the code of #N/A and so reads back as that.
    return 0x2A;
}

std::string errorText(std::uint8_t code)
{
    for (const auto& [name, value] : errorCodes)
        if (value == code) return std::string(name);
    return "#ERROR!";
}

void Sheet::setCell(std::int64_t row, std::int64_t column, Cell cell)
{
    if (row < 0 || row > maxRow || column < 0 || column > maxColumn) return;
    // Readers store row by row, left to right: hinted at the end, appending is the cheap step.
    auto& columns = cells.try_emplace(cells.end(), row)->second;
    // The hint affects speed only: a cell out of order still lands in place, and a repeated one
    // replaces the earlier.
    columns.insert_or_assign(columns.end(), column, std::move(cell));
}

const Cell* Sheet::cell(std::int64_t row, std::int64_t column) const
{
    const auto line = cells.find(row);
    if (line == cells.end()) return nullptr;
    const auto found = line->second.find(column);
    return found != line->second.end() ? &found->second : nullptr;
}

std::optional<CellRange> Sheet::occupiedRange() const
{
    if (cells.empty()) return std::nullopt;
    // Rows come sorted from the map; the columns start outside the grid so that the first row sets
    // both. Cells at (2,5) and (7,1) give rows 2 to 7, columns 1 to 5.
    CellRange range{cells.begin()->first, maxColumn + 1, cells.rbegin()->first, -1};
    for (const auto& [row, columns] : cells) {
        range.startColumn = std::min(range.startColumn, columns.begin()->first);
        range.endColumn = std::max(range.endColumn, columns.rbegin()->first);
    }
    return range;
}

} // namespace ToolsDocuments::SpreadsheetReader
