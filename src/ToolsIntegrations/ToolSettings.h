// A run's tool settings: each tool's state and whether it is on.

#pragma once

#include "DesktopCore/JSONValue.h"

#include <optional>
#include <string>
#include <string_view>

namespace ToolsIntegrations {

// A run's tool settings: tool name → a state text ("enabled", "disabled", "hidden", "auto"), or
// an object whose "enabled" holds a state text or a Boolean.
namespace ToolSettings {

// The state of one setting value; none for a value that carries none.
std::optional<std::string> toolState(const DesktopCore::JSONValue& setting);
// On unless the state is exactly "disabled" or "hidden"; a setting without a state is on.
bool isSwitchedOn(const DesktopCore::JSONValue& setting);
// The setting of a tool; none when the settings are no object or lack the name.
const DesktopCore::JSONValue* setting(const DesktopCore::JSONValue& settings, std::string_view name);
// A present setting that is switched on.
bool isEnabled(const DesktopCore::JSONValue& settings, std::string_view name);
// A non-empty object in which every setting is "disabled" or "hidden".
bool allOff(const DesktopCore::JSONValue& settings);

} // namespace ToolSettings

} // namespace ToolsIntegrations
