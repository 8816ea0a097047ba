// The local tool-server rules: presets, a server's configuration and their refusals.

#pragma once

#include "DesktopCore/JSONValue.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsIntegrations {

// A refusal of the local tool-server rules; `message` is shown to the user as it is.
struct MCPManagerError {
    std::string message;

    friend bool operator==(const MCPManagerError&, const MCPManagerError&) = default;
};

using EnvironmentMap = std::map<std::string, std::string>;

// One program the user may run as a local tool server; the user only fills in its setup fields.
struct MCPPreset {
    std::string id;
    std::string name;
    std::string command;
    std::vector<std::string> args;
    // Values may hold placeholders: a field name between braces.
    EnvironmentMap env;
    std::vector<std::string> requiredFields;
    std::vector<std::string> capabilities;
    std::vector<std::string> filesystemScopes;

    // The five built-in presets, in their fixed order.
    static const std::vector<MCPPreset>& all();
    // The built-in preset whose id is exactly `id`.
    static const MCPPreset* preset(std::string_view id);

    // The fields the user fills in: the required ones in their order, then the environment names in
    // ascending order, each once; "MEMORY_FILE_PATH" is the manager's, never the user's.
    std::vector<std::string> inputFields() const;

    friend bool operator==(const MCPPreset&, const MCPPreset&) = default;
};

// The configuration of one local server, as approved, stored and launched.
struct MCPServerConfig {
    std::string id;
    std::string presetId;
    std::string name;
    std::string command;
    std::vector<std::string> args;
    // The user's values, secrets included: never logged, never shown (names only).
    EnvironmentMap env;
    std::vector<std::string> filesystemScopes;
    std::vector<std::string> capabilities;

    // A checked configuration made from a preset and the user's field values.
    static std::expected<MCPServerConfig, MCPManagerError>
    fromPreset(std::string_view presetID, const std::map<std::string, std::string>& fields,
               const std::string& memoryFilePath);

    // SHA-256 (64 lower-case hex digits) of exactly what will be launched; an approval is bound to it.
    std::string fingerprint() const;
    std::vector<std::string> sortedEnvironmentKeys() const;

    DesktopCore::JSONValue toJSON() const;
    // All eight keys are required.
    static std::expected<MCPServerConfig, DesktopCore::JSONError> fromJSON(const DesktopCore::JSONValue& json);

    friend bool operator==(const MCPServerConfig&, const MCPServerConfig&) = default;
};

// `label` is "Preset-ID" or "Server-ID".
std::expected<void, MCPManagerError> validateIdentifier(std::string_view value, std::string_view label);

// Whether a command, its arguments and environment are exactly what the preset allows: never a
// shell, never an inline script, the preset's command and arguments, only its environment names.
std::expected<void, MCPManagerError> validateLaunch(const std::string& command, const std::vector<std::string>& arguments,
                                                    const EnvironmentMap& environment, const MCPPreset& preset);

} // namespace ToolsIntegrations

template <> struct std::hash<ToolsIntegrations::MCPPreset> {
    std::size_t operator()(const ToolsIntegrations::MCPPreset& preset) const noexcept;
};
template <> struct std::hash<ToolsIntegrations::MCPServerConfig> {
    std::size_t operator()(const ToolsIntegrations::MCPServerConfig& config) const noexcept;
};
