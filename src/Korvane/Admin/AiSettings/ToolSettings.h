// The organisation's agent tools: the catalogue, the per-provider values and their checked save.

#pragma once

#include "Korvane/Admin/AiSettings/ModelSettings.h"

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The organisation's agent tools: the tools catalogue ("NativeToolsDefaults.json"), the per-provider
// tool values with their competitors, and the checked save of "providerToolSettings",
// "mcpConnectors" and "mcpServers" of the tenant record.
namespace Korvane::Admin {

struct NativeAdminToolsCatalog {
    struct Preset {
        // What a new server entry started from the preset is filled with; either part may be absent.
        struct Template {
            std::optional<std::string> url;
            std::optional<std::string> authType;
        };
        std::string id;
        std::string name;
        std::optional<Template> serverTemplate;
    };
    struct Connector {
        std::string type;
        std::string displayName;
        std::string description;
    };
    struct Suite {
        std::string id;
        std::string name;
        std::vector<std::string> connectorTypes;
    };
    std::vector<Preset> presets;
    std::vector<std::string> providers;
    std::map<std::string, std::vector<std::string>, std::less<>> nativeTools;
    std::vector<std::string> universalTools;
    std::vector<std::string> assistantWorkflowOnlyTools;
    SettingsMap defaults; // provider → tool → value
    std::map<std::string, std::string, std::less<>> competing;
    std::map<std::string, std::vector<std::string>, std::less<>> competingUniversal;
    std::vector<Connector> connectors;
    std::vector<Suite> suites;
    std::vector<std::string> microsoftWriteActions;
    std::map<std::string, std::string, std::less<>> microsoftActionConnectors; // action → connector type
};

// The whole catalogue, or the reason it does not decode (a required key missing or of another type).
std::expected<NativeAdminToolsCatalog, std::string> decodeToolsCatalog(std::string_view json);

// "auto", "enabled", "disabled", "hidden".
const std::vector<std::string>& toolValues();
// The provider's own tools followed by the universal ones.
std::vector<std::string> providerTools(const NativeAdminToolsCatalog& catalog, std::string_view provider);
// Per catalogue provider the defaults with the stored values over them; other keys untouched.
SettingsMap applyingToolDefaults(const SettingsMap& settings, const NativeAdminToolsCatalog& catalog);
// The tool set to `value` in the provider's map; "auto" and "enabled" disable its competitors.
// Unchanged for an unknown value, provider or tool.
SettingsMap settingToolValue(SettingsMap settings, std::string_view provider, std::string_view tool,
                             std::string_view value, const NativeAdminToolsCatalog& catalog);
// False when one of the provider's tools holds a value outside the four.
bool hasValidToolValues(std::string_view provider, const SettingsMap& settings, const NativeAdminToolsCatalog& catalog);
// A record's identity: its "id" when text, else its "connectorId" when text, else "".
std::string connectorID(const SettingsMap& record);

inline constexpr std::size_t maximumToolServers = 100;

// One transaction writing the three fields: refused without the update right, for more than 100
// servers, an entry that does not normalise (a local one only when it equals its stored entry but
// for "enabled"), repeated ids, or when any of the three stored fields changed since the load. Any thread.
AdminResult<void> writeToolSettings(const AdminScope& scope, const NativeAiPolicyTarget& target,
                                    const std::vector<SettingsMap>& servers, const SettingsMap& connectors,
                                    const SettingsMap& settings);
// Main thread. False at once for a target other than the tenant or a busy model; notice "TOOLS.SAVE_SUCCESS".
bool saveToolSettings(NativeAdminModel& model, const NativeAiPolicyTarget& target, const std::vector<SettingsMap>& servers,
                      const SettingsMap& connectors, const SettingsMap& settings, std::function<void(bool)> done = {});

} // namespace Korvane::Admin
