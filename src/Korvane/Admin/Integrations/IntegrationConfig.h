// The checks of a school's Somtoday and Edu-V settings before they are saved or tested.

#pragma once

#include "Korvane/Session/SignedInContext.h"

#include <array>
#include <string_view>

// The checks of a school's Somtoday and Edu-V settings maps before they are saved or tested. Pure.
namespace Korvane::Admin {

// The Somtoday environments a configuration may name, in the order the picker offers them.
inline constexpr std::array<std::string_view, 3> somtodayEnvironments{"acceptatie", "test", "productie"};

// Exactly "enabled", "environment", "organizationUuid" and "vestigingUuid"; two UUIDs unless switched
// off with both ids empty.
bool somtodayConfigValid(const Record& settings);
// Valid, with both ids filled (a switched-off configuration may be tested).
bool somtodayConfigTestable(const Record& settings);
// The six Edu-V keys with their values, whether switched on or not.
bool eduVConfigValid(const Record& settings);

} // namespace Korvane::Admin
