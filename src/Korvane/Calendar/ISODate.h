#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// An ISO 8601 internet date-time ("2024-02-29T00:00:00Z", "...T10:00:00.250+01:00"), with or
// without fractional seconds; none outside the clock's range (about 1678 to 2262). A day beyond
// the month's end rolls over ("2024-02-30" is 1 March): callers that need an existing date
// compare the formatted result with what was entered.
std::optional<std::chrono::system_clock::time_point> parseISODate(std::string_view text);

// "2024-02-29T13:05:00Z": whole seconds, UTC.
std::string iso8601InternetDate(std::chrono::system_clock::time_point moment);

} // namespace Korvane
