// Reading and writing ISO 8601 internet date-times.

#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// A moment of the internet date format's whole range (years 0001 to 9999), to the microsecond:
// the system clock's nanoseconds would end in 2262.
using ISOMoment = std::chrono::sys_time<std::chrono::microseconds>;

// An ISO 8601 internet date-time ("2024-02-29T00:00:00Z", "...T10:00:00.250+01:00"), with or
// without fractional seconds (finer than microseconds is cut off), years 0001 to 9999. Nothing
// else is read: an offset needs its colon and the day must exist in its month ("2024-02-30" is none).
std::optional<ISOMoment> parseISODate(std::string_view text);

// "2024-02-29T13:05:00Z": whole seconds, UTC.
std::string iso8601InternetDate(ISOMoment moment);

} // namespace Korvane
