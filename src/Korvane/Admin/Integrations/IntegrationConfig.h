#pragma once

#include "Korvane/Session/SignedInContext.h"

// The checks of a school's Somtoday and Edu-V settings maps before they are saved or tested. Pure.
namespace Korvane::Admin {

// Exactly "enabled", "environment", "organizationUuid" and "vestigingUuid"; two UUIDs unless switched
// off with both ids empty.
bool isValidSomtodayConfig(const Record& settings);
// Valid, with both ids filled (a switched-off configuration may be tested).
bool somtodayConfigTestable(const Record& settings);
// The six Edu-V keys with their values, whether switched on or not.
bool eduVConfigValid(const Record& settings);

} // namespace Korvane::Admin
