// The deletion date of a record under the organisation's retention rule.

#pragma once

#include "Korvane/Calendar/UserCalendar.h"

#include <chrono>
#include <optional>
#include <string>

namespace Korvane {

// The deletion date ("vervaltOp") of a record under the organisation's retention rule: "summer"
// for the next 1 August at midnight, or a decimal number of calendar months from now. No rule, a
// rule of another form, or a date the calendar cannot form gives none.
std::optional<std::chrono::system_clock::time_point> retentionExpiryDate(const std::optional<std::string>& rule,
                                                                         std::chrono::system_clock::time_point now,
                                                                         const UserCalendar& calendar);

} // namespace Korvane
