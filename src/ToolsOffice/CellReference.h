// A1 cell references and ranges, and their names.

#pragma once

#include "ToolsOffice/OfficeXML.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsOffice {

inline constexpr std::int64_t maximumColumn = 16384;   // XFD
inline constexpr std::int64_t maximumRow = 1048576;

// One A1 cell: column 1 is A.
struct CellReference {
    std::int64_t column = 0;
    std::int64_t row = 0;
    friend bool operator==(const CellReference&, const CellReference&) = default;
};

// Bijective base 26: 1 → A, 27 → AA; 0 and below → "".
std::string columnLetters(std::int64_t column);
// Letters, any case, to the column number; callers pass letters only.
std::int64_t columnNumber(std::string_view letters);
// "B7" from a reference.
std::string cellName(CellReference reference);
// One A1 reference with optional $ marks and surrounding spaces or tabs, inside the sheet's limits.
std::expected<CellReference, ToolsOfficeError> parseCellReference(std::string_view text);

// The rectangle between two corners, whichever is written first.
struct CellRange {
    CellReference first; // top left
    CellReference last;  // bottom right
    std::int64_t cellCount() const { return (last.column - first.column + 1) * (last.row - first.row + 1); }
    bool contains(CellReference cell) const
    {
        return cell.column >= first.column && cell.column <= last.column && cell.row >= first.row && cell.row <= last.row;
    }
};
std::expected<CellRange, ToolsOfficeError> parseCellRange(std::string_view from, std::string_view to);
// Cell names row by row, top to bottom, each row left to right.
std::vector<std::string> cellNames(const CellRange& range);

} // namespace ToolsOffice
