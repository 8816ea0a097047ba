// How the commands of one folder are approved: the modes, the remembered rules and the folder's settings.

#pragma once

#include "DesktopAgent/Commands/CommandRuleOption.h"
#include "DesktopAgent/Support/JSONCoding.h"

#include "DesktopCore/JSONValue.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopAgent {

// How the commands of one folder are approved.
enum class CommandApprovalMode {
    ask,         // every command waits for the user unless planning approves it by itself
    trusted,     // a command matching a remembered rule runs without asking
    sandboxAuto, // "sandbox_auto": commands run without asking, inside the sandbox
};

std::string_view rawValue(CommandApprovalMode mode);
std::optional<CommandApprovalMode> commandApprovalModeFromRawValue(std::string_view text);
// In the order the settings form lists them.
std::span<const CommandApprovalMode> allCommandApprovalModes();

// What the user asked to remember when approving a command.
enum class CommandRemember {
    exact,        // save the offered exact rule
    prefix,       // save the offered prefix rule
    sandboxAuto,  // "sandbox_auto": switch the folder to sandboxAuto
    trustProject, // "trust_project": sandboxAuto, package installs allowed, trust asked
};

std::string_view rawValue(CommandRemember remember);
std::optional<CommandRemember> commandRememberFromRawValue(std::string_view text);

// A rule a folder remembers. In lists a rule is named by its id alone.
struct CommandRule {
    std::string id;
    CommandRuleKind kind = CommandRuleKind::exact;
    std::vector<std::string> tokens;
    // Milliseconds since 1970-01-01 UTC.
    std::int64_t createdAt = 0;

    // {"id", "kind", "tokens", "createdAt"}, all required.
    DesktopCore::JSONValue toJSON() const;
    static std::expected<CommandRule, CodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const CommandRule&, const CommandRule&) = default;
};

// The command settings of one approved folder; a folder with nothing stored has the defaults.
struct CommandWorkspaceSettings {
    std::string workspace;
    CommandApprovalMode mode = CommandApprovalMode::ask;
    bool useSandbox = true;
    bool allowNetwork = false;
    bool allowPackageInstalls = false;
    bool trustAsked = false;
    // Oldest first.
    std::vector<CommandRule> rules;

    CommandWorkspaceSettings() = default;
    explicit CommandWorkspaceSettings(std::string folder) : workspace(std::move(folder)) {}

    // All seven keys; reading requires every one of them and fills no default in.
    DesktopCore::JSONValue toJSON() const;
    static std::expected<CommandWorkspaceSettings, CodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const CommandWorkspaceSettings&, const CommandWorkspaceSettings&) = default;
};

} // namespace DesktopAgent

template <> struct std::hash<DesktopAgent::CommandRule> {
    std::size_t operator()(const DesktopAgent::CommandRule& rule) const noexcept;
};
template <> struct std::hash<DesktopAgent::CommandWorkspaceSettings> {
    std::size_t operator()(const DesktopAgent::CommandWorkspaceSettings& settings) const noexcept;
};
