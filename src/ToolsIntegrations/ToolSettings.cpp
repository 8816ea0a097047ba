// Reading a run's tool settings: each tool's state and whether it is on.

#include "ToolsIntegrations/ToolSettings.h"

namespace ToolsIntegrations::ToolSettings {

using DesktopCore::JSONValue;

// Both shapes of a setting, plain text or an object, are brought down to one state text here, and
// the on/off tests build on it, so each shape follows the same rule: a setting with no readable
// state counts as on, while an absent one does not count as enabled.
std::optional<std::string> toolState(const JSONValue& setting)
{
    if (const auto* text = setting.stringValue()) return *text;
    const auto* enabled = setting["enabled"];
    if (!enabled) return std::nullopt;
    if (const auto* text = enabled->stringValue()) return *text;
    if (const auto flag = enabled->boolValue()) return std::string(*flag ? "enabled" : "disabled");
    return std::nullopt;
}

bool isSwitchedOn(const JSONValue& setting)
{
    const auto state = toolState(setting);
    return !state || (*state != "disabled" && *state != "hidden");
}

const JSONValue* setting(const JSONValue& settings, std::string_view name)
{
    return settings.objectValue() ? settings[name] : nullptr;
}

bool isEnabled(const JSONValue& settings, std::string_view name)
{
    const auto* value = setting(settings, name);
    return value && isSwitchedOn(*value);
}

bool allOff(const JSONValue& settings)
{
    const auto* members = settings.objectValue();
    // An empty object must be ruled out first, because the loop would find nothing switched on in
    // it and report true.
    if (!members || members->empty()) return false;
    for (const auto& [name, value] : *members)
        if (isSwitchedOn(value)) return false;
    return true;
}

} // namespace ToolsIntegrations::ToolSettings
