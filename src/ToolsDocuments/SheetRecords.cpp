// The sheet records workbooks are read into: cells, rows, error codes and the occupied range.

#include "ToolsDocuments/SpreadsheetReader.h"

#include <algorithm>
#include <array>

namespace ToolsDocuments::SpreadsheetReader {

namespace {
constexpr std::array<std::pair<std::string_view, std::uint8_t>, 8> errorCodes{{
    {"#NULL!", 0x00}, {"#DIV/0!", 0x07}, {"#VALUE!", 0x0F}, {"#REF!", 0x17},
    {"#NAME?", 0x1D}, {"#NUM!", 0x24}, {"#N/A", 0x2A}, {"#GETTING_DATA", 0x2B}}};
}

std::uint8_t errorCode(std::string_view text)
{
    for (const auto& [name, code] : errorCodes)
        if (name == text) return code;
    return 0x2A;
}

std::string errorText(std::uint8_t code)
{
    for (const auto& [name, value] : errorCodes)
        if (value == code) return std::string(name);
    return "#ERROR!";
}

namespace {
constexpr auto byColumn = [](const std::pair<std::int64_t, Cell>& entry) { return entry.first; };
}

const Cell* SheetRow::find(std::int64_t column) const
{
    auto found = std::ranges::lower_bound(cells, column, {}, byColumn);
    return found != cells.end() && found->first == column ? &found->second : nullptr;
}

void Sheet::setCell(std::int64_t row, std::int64_t column, Cell cell)
{
    if (row < 0 || row > maxRow || column < 0 || column > maxColumn) return;
    auto line = !rows.empty() && rows.back().row == row ? std::prev(rows.end()) : std::ranges::lower_bound(rows, row, {}, &SheetRow::row);
    if (line == rows.end() || line->row != row) {
        // Rows of a sheet mostly hold as many cells as the one before.
        const std::size_t expected = rows.empty() ? 0 : rows.back().cells.size();
        line = rows.insert(line, SheetRow{row, {}});
        line->cells.reserve(expected);
    }
    auto& columns = line->cells;
    if (columns.empty() || columns.back().first < column) {
        columns.emplace_back(column, std::move(cell));
        return;
    }
    auto place = std::ranges::lower_bound(columns, column, {}, byColumn);
    if (place != columns.end() && place->first == column) place->second = std::move(cell);
    else columns.emplace(place, column, std::move(cell));
}

const Cell* Sheet::cell(std::int64_t row, std::int64_t column) const
{
    auto line = std::ranges::lower_bound(rows, row, {}, &SheetRow::row);
    return line != rows.end() && line->row == row ? line->find(column) : nullptr;
}

std::optional<CellRange> Sheet::occupiedRange() const
{
    if (rows.empty()) return std::nullopt;
    CellRange range{rows.front().row, maxColumn + 1, rows.back().row, -1};
    for (const SheetRow& line : rows) {
        if (line.cells.empty()) continue;
        range.startColumn = std::min(range.startColumn, line.cells.front().first);
        range.endColumn = std::max(range.endColumn, line.cells.back().first);
    }
    return range;
}

} // namespace ToolsDocuments::SpreadsheetReader
