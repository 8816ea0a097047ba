// The settings catalogue shipped with the application: what the settings can offer.

#pragma once

#include "DesktopCore/JSONValue.h"

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// Tool name → tool state ("auto", "enabled", "disabled", "hidden").
using ToolStates = std::map<std::string, std::string, std::less<>>;
// Provider family ("OpenAI", "Anthropic", "Google", "Other") → its tool states.
using FamilyToolStates = std::map<std::string, ToolStates, std::less<>>;

// What the settings can offer, shipped read-only as "SettingsCatalog.json": the provider families
// and their tools, the tools every family gets, competitors, default states, labels per language,
// connectors, tool-server presets and a few lists kept for later readers. Decoded all or nothing.
struct NativeSettingsCatalog {
    struct Language {
        std::string code;
        std::string name;
        friend bool operator==(const Language&, const Language&) = default;
    };
    struct ImageModel {
        std::string identifier;
        std::string label;
        friend bool operator==(const ImageModel&, const ImageModel&) = default;
    };
    struct Pair {
        std::string provider;
        std::optional<std::string> topQualityTextModel;
        std::optional<std::string> highQualityTextModel;
        std::optional<std::string> costEffectiveTextModel;
        std::optional<std::string> highQualityImageModel;
        std::optional<std::string> costEffectiveImageModel;
        friend bool operator==(const Pair&, const Pair&) = default;
    };
    struct ToolLabel {
        std::string name;
        std::string description;
        friend bool operator==(const ToolLabel&, const ToolLabel&) = default;
    };
    struct Connector {
        std::string type;
        std::string displayName;
        std::string description;
        std::string oauthProvider;
        std::vector<std::string> requiredScopes;
        friend bool operator==(const Connector&, const Connector&) = default;
    };
    struct Preset {
        struct Template {
            std::optional<std::string> name;
            std::optional<std::string> description;
            std::optional<std::string> url;
            std::optional<std::string> authType;
            friend bool operator==(const Template&, const Template&) = default;
        };
        std::string id;
        std::string name;
        std::string description;
        std::optional<Template> serverTemplate;
        friend bool operator==(const Preset&, const Preset&) = default;
    };
    struct Suite {
        std::string id;
        std::string name;
        std::string description;
        std::vector<std::string> connectorTypes;
        friend bool operator==(const Suite&, const Suite&) = default;
    };

    static constexpr std::string_view resourceName = "SettingsCatalog.json";

    std::vector<Language> languages;
    std::vector<ImageModel> models;
    std::vector<Pair> pairs;
    std::vector<std::string> providers;
    std::map<std::string, std::vector<std::string>, std::less<>> nativeTools;
    std::vector<std::string> universalTools;
    std::optional<std::vector<std::string>> assistantWorkflowOnlyTools;
    std::map<std::string, std::string, std::less<>> competing;
    std::map<std::string, std::vector<std::string>, std::less<>> competingUniversal;
    FamilyToolStates defaults;
    std::map<std::string, std::map<std::string, ToolLabel, std::less<>>, std::less<>> labels;
    std::vector<Connector> connectors;
    std::vector<Preset> presets;
    std::vector<Suite> suites;

    // Every required key present with its JSON type, optional ones absent, null or of their type;
    // anything else fails the whole catalogue with the path of the first fault.
    static std::expected<NativeSettingsCatalog, std::string> decode(const DesktopCore::JSONValue& json);
    static std::expected<NativeSettingsCatalog, std::string> decodeText(std::string_view text);
    // The resource in the resources folder; none when missing or faulty.
    static std::optional<NativeSettingsCatalog> load();
    static std::optional<NativeSettingsCatalog> load(const std::filesystem::path& file);

    // Every tool of every `nativeTools` list and of `universalTools`.
    std::set<std::string, std::less<>> allToolNames() const;

    // Whether the user may set `tool` to `value`: one of "auto", "enabled" and "disabled", for a tool
    // the base does not hide.
    static bool acceptsToolSetting(std::string_view tool, std::string_view value, const ToolStates& base);
    // The account's new map for one family after the user sets `tool` to `value`: refused values
    // and tools the base hides leave `current` as it is; switching a tool on switches its
    // competitors off; only real overrides of known tools stay, unknown tools' entries survive.
    ToolStates changedToolSettings(std::string_view tool, std::string_view value, const ToolStates& base,
                                   const ToolStates& current) const;

    friend bool operator==(const NativeSettingsCatalog&, const NativeSettingsCatalog&) = default;
};

// `overrides` laid over `base`; whatever `base` hides stays hidden.
ToolStates mergedToolSettings(const ToolStates& base, const ToolStates& overrides);

// Whether an entry of the account's family map changes something: a known tool, not hidden, not
// hidden in the base and different from it.
bool isToolOverride(const std::set<std::string, std::less<>>& known, std::string_view tool, std::string_view state,
                    const ToolStates& base);

} // namespace Korvane
