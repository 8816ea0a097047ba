// A tool setting record's text or a fallback, read alike by the tools screen and its server editor (private to both).

#pragma once

#include "Korvane/Admin/AiSettings/ToolSettings.h"
#include "Korvane/Admin/Records/AdminRecords.h"

#include <string>
#include <string_view>

namespace Korvane::Admin {

namespace {

inline std::string textOr(const SettingsMap& map, std::string_view key, std::string fallback = {})
{
    const auto* found = recordTextAt(map, key);
    return found ? *found : std::move(fallback);
}

} // namespace

} // namespace Korvane::Admin
