// A sheet cell's value as the sheet renderer shows it under its number format.

#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace ToolsOffice {

// A sheet cell's value as the sheet renderer shows it: nothing, a number, a text or a boolean.
using CellDisplayValue = std::variant<std::monostate, double, std::string, bool>;

// The text a Dutch (nl_NL) spreadsheet roughly shows for the value under the number-format code:
// the code's first section only; booleans in Dutch, general numbers with a decimal comma, fixed
// decimals, grouping, percentages, quoted literals, the euro sign, and every date as day-month-year.
std::string cellValueText(const CellDisplayValue& value, std::string_view formatCode);

// A serial day of the 1900 date system as "yyyy-mm-dd" (59 and 60 are both 28 February 1900),
// or the number's text when no date can be formed.
std::string serialDateText(double serial);

} // namespace ToolsOffice
