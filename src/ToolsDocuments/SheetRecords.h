// The records a workbook is read into: cells, ranges and sheets, and the cells' error codes.

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace ToolsDocuments::SpreadsheetReader {

struct Cell {
    std::variant<double, std::string, bool, std::uint8_t> value; // number, text, logical, error code
    static Cell number(double v) { return {v}; }
    static Cell string(std::string v) { return {std::move(v)}; }
    static Cell boolean(bool v) { return {v}; }
    static Cell error(std::uint8_t code) { return {code}; }
    friend bool operator==(const Cell&, const Cell&) = default;
};

struct CellRange {
    std::int64_t startRow = 0, startColumn = 0, endRow = 0, endColumn = 0;
    friend bool operator==(const CellRange&, const CellRange&) = default;
};

inline constexpr std::int64_t maxRow = 0xFFFFF;
inline constexpr std::int64_t maxColumn = 0x3FFF;
inline constexpr std::int64_t maxRowElements = 200'000;

struct Sheet {
    std::string name;
    std::optional<CellRange> range;
    // Row, then column, to cell. A row is present only while it holds a cell.
    std::map<std::int64_t, std::map<std::int64_t, Cell>> cells;

    // Outside the grid: nothing stored.
    void setCell(std::int64_t row, std::int64_t column, Cell cell);
    const Cell* cell(std::int64_t row, std::int64_t column) const;
    std::optional<CellRange> occupiedRange() const;
};

std::uint8_t errorCode(std::string_view text);
std::string errorText(std::uint8_t code);

} // namespace ToolsDocuments::SpreadsheetReader
