// Table column proportions and widths from content alone, shared by every writer.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ToolsOffice {

// Column proportions from content alone (no font measuring), shared by every writer so a table has
// the same shape in each format. Rows hold the plain texts of their cells and may differ in length.
double tableColumnWeight(const std::vector<std::vector<std::string>>& rows, std::size_t column);
std::vector<double> tableColumnFractions(const std::vector<std::vector<std::string>>& rows);
// Whole widths adding up to the total exactly; the last column takes the remainder.
std::vector<std::int64_t> tableColumnWidths(const std::vector<std::vector<std::string>>& rows, std::int64_t total);

} // namespace ToolsOffice
