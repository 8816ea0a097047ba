// The worksheet functions the formula engine computes, their criteria and their rounding.

#pragma once

#include "ToolsOffice/FormulaParser.h"

#include <string_view>
#include <vector>

namespace ToolsOffice {

enum class RoundingMode { round, up, down };

// The worksheet functions by upper-case name; any other name is Unsupported. Always a single value.
FormulaResult<Evaluated> callFunction(std::string_view name, const std::vector<Evaluated>& arguments);
// COUNTIF/SUMIF criteria: an optional leading comparison, numeric when the operand reads as a
// number, else a case-insensitive text comparison; "*" and "?" are ordinary characters.
bool matchesCriterion(const CellValue& value, const CellValue& criterion);
// Rounds |x| × 10^digits with a 1e-9 nudge so values stored slightly low still round as written.
double roundNumber(double x, double digits, RoundingMode mode);

} // namespace ToolsOffice
