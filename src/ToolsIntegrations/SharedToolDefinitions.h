// The model-facing definitions of the program's own tools, and the guidance texts a run's prompt may carry.

#pragma once

#include "DesktopAgent/Tools/ToolContract.h"

#include <chrono>
#include <string>
#include <string_view>

namespace ToolsIntegrations {

// The model-facing definitions of the tools the program defines itself, read from the application
// tool catalogue compiled into the program, and the two guidance texts a run's prompt may carry.
namespace SharedToolDefinitions {

// The catalogue's entry as a definition. A date-dependent entry ("google_routes") has its
// placeholders filled for `moment` in `timeZone` (an IANA name; an unknown one counts as UTC). A
// name outside the catalogue gives a definition with that name, no description and the empty
// schema: the catalogue is part of the program, so that only happens while developing.
DesktopAgent::ToolDefinition definition(std::string_view name, std::chrono::system_clock::time_point moment,
                                        std::string_view timeZone);
// As above at the current moment in the machine's time zone.
DesktopAgent::ToolDefinition definition(std::string_view name);

// "M/d/yyyy, h:mm:ss a" in en_US_POSIX, the ISO moment in UTC with milliseconds, and the zone's
// offset in hours at that moment, as the "google_routes" entry's placeholders read them.
std::string localeMoment(std::chrono::system_clock::time_point moment, std::string_view timeZone);
std::string isoMoment(std::chrono::system_clock::time_point moment);
std::string offsetHours(std::chrono::system_clock::time_point moment, std::string_view timeZone);
// The machine's IANA time-zone name ("UTC" when it cannot be told).
std::string currentTimeZone();

const std::string& writeTodosGuidance();
const std::string& taskBoardsGuidance();

} // namespace SharedToolDefinitions

} // namespace ToolsIntegrations
