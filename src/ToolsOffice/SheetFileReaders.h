#pragma once

#include "ToolsOffice/QueryTable.h"

#include <string>
#include <string_view>

namespace ToolsOffice {

// One CSV or TSV file as the single sheet "Sheet1"; every value a text. Never fails.
SheetReading readDelimitedSheet(std::string_view bytes, bool tabSeparated);
// The CSV delimiter of a first line: the most frequent of , ; tab | outside quotes, the comma on ties.
char detectDelimiter(std::string_view line);
// The year-month-day text of a spreadsheet date serial (1 is 1900-01-01; 59 and 60 both 1900-02-28).
std::string serialDateText(double serial);

} // namespace ToolsOffice
