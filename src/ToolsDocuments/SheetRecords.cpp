#include "ToolsDocuments/SpreadsheetReader.h"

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

void Sheet::setCell(std::int64_t row, std::int64_t column, Cell cell)
{
    if (row < 0 || row > maxRow || column < 0 || column > maxColumn) return;
    // Readers store cells row by row, left to right: the end of each map is the usual place.
    auto line = !cells.empty() && cells.rbegin()->first == row ? std::prev(cells.end())
                                                                : cells.try_emplace(cells.lower_bound(row), row);
    auto& columns = line->second;
    if (!columns.empty() && columns.rbegin()->first < column) columns.emplace_hint(columns.end(), column, std::move(cell));
    else columns.insert_or_assign(column, std::move(cell));
}

const Cell* Sheet::cell(std::int64_t row, std::int64_t column) const
{
    auto line = cells.find(row);
    if (line == cells.end()) return nullptr;
    auto found = line->second.find(column);
    return found == line->second.end() ? nullptr : &found->second;
}

std::optional<CellRange> Sheet::occupiedRange() const
{
    if (cells.empty()) return std::nullopt;
    CellRange range{cells.begin()->first, maxColumn + 1, cells.rbegin()->first, -1};
    for (const auto& [row, columns] : cells) {
        if (columns.empty()) continue;
        range.startColumn = std::min(range.startColumn, columns.begin()->first);
        range.endColumn = std::max(range.endColumn, columns.rbegin()->first);
    }
    return range;
}

} // namespace ToolsDocuments::SpreadsheetReader
