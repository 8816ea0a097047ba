// The store of command settings: folders' modes and rules, the policy, and the changes it refuses.

#pragma once

#include "DesktopAgent/Run/ChatScope.h"
#include "DesktopAgent/Commands/CommandAdminPolicy.h"
#include "DesktopAgent/Commands/CommandPlanning.h"
#include "DesktopAgent/Commands/CommandSettings.h"
#include "DesktopAgent/Store/RuntimeStore.h"
#include "DesktopAgent/Sandbox/SandboxInfo.h"
#include "DesktopAgent/Store/StoreRecords.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace DesktopAgent {

// Why a change of command settings was refused, or that the store failed.
struct CommandSettingsError {
    enum class Case {
        invalidRule,
        invalidScope,
        folderNotApproved,
        automaticNotAllowed,
        noSandbox,
        ruleNotFound,
        storage
    };

    Case kind = Case::storage;
    // The refusal's text for invalidRule.
    std::string message;
    // For storage: the database's or the sealing's own error.
    std::optional<RuntimeStoreError> cause;

    static CommandSettingsError invalidRule(std::string message) { return {Case::invalidRule, std::move(message), {}}; }
    static CommandSettingsError of(Case kind) { return {kind, {}, {}}; }
    static CommandSettingsError storage(RuntimeStoreError error) { return {Case::storage, {}, std::move(error)}; }

    std::string description() const;

    friend bool operator==(const CommandSettingsError& a, const CommandSettingsError& b)
    {
        return a.kind == b.kind && (a.kind != Case::invalidRule || a.message == b.message);
    }
};

template <class T> using CommandSettingsResult = std::expected<T, CommandSettingsError>;

// A failure of the command settings store: a rule it refused, or the database's or the sealing's own
// error, passed on unchanged.
struct CommandSettingsStoreError {
    std::variant<CommandSettingsError, RuntimeStoreError> value;

    CommandSettingsStoreError(CommandSettingsError error) : value(std::move(error)) {}
    template <class T>
        requires std::is_constructible_v<RuntimeStoreError, T&&> &&
                 (!std::is_same_v<std::decay_t<T>, CommandSettingsError>)
    CommandSettingsStoreError(T&& error) : value(RuntimeStoreError(std::forward<T>(error)))
    {
    }

    const CommandSettingsError* refusal() const { return std::get_if<CommandSettingsError>(&value); }
    const RuntimeStoreError* storeError() const { return std::get_if<RuntimeStoreError>(&value); }
    // As the folder-settings operations report it: a store error is `storage`, with it as the cause.
    CommandSettingsError settingsError() const;
    std::string description() const;

    friend bool operator==(const CommandSettingsStoreError& a, const CommandSettingsError& b)
    {
        const auto* refused = a.refusal();
        return refused && *refused == b;
    }
};

template <class T> using CommandSettingsStoreResult = std::expected<T, CommandSettingsStoreError>;

// A change of a folder's settings; absent fields stay as they are.
struct CommandSettingsPatch {
    std::optional<CommandApprovalMode> mode{};
    std::optional<bool> useSandbox{};
    std::optional<bool> allowNetwork{};
    std::optional<bool> allowPackageInstalls{};

    // {"mode", "useSandbox", "allowNetwork", "allowPackageInstalls"}: absent fields are left out, and
    // missing or null keys read as absent.
    DesktopCore::JSONValue toJSON() const;
    static std::expected<CommandSettingsPatch, CodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const CommandSettingsPatch&, const CommandSettingsPatch&) = default;
};

// What the user asked to remember when deciding about a command.
struct CommandChoice {
    struct SandboxAuto {
        friend bool operator==(const SandboxAuto&, const SandboxAuto&) = default;
    };
    struct TrustProject {
        friend bool operator==(const TrustProject&, const TrustProject&) = default;
    };
    struct TrustAsked {
        friend bool operator==(const TrustAsked&, const TrustAsked&) = default;
    };
    std::variant<CommandRuleOption, SandboxAuto, TrustProject, TrustAsked> value;

    friend bool operator==(const CommandChoice&, const CommandChoice&) = default;
};

// The command settings of every account's folders, in two tables of the agent store, with the
// remembered choices and the planning of a command against them. Holds no state of its own.
class CommandSettingsStore {
public:
    static constexpr std::size_t maxRules = 200;

    explicit CommandSettingsStore(std::shared_ptr<RuntimeStore> store) : store_(std::move(store)) {}

    // "scoped:" and the SHA-256 of [uid, locale, env or "production", folder] as compact JSON.
    static std::string workspaceKey(const AccountScope& scope, std::string_view folder);
    // Compact JSON of the texts, "/" not escaped; "[]" when a text cannot be written.
    static std::string stringListJSON(const std::vector<std::string>& texts);
    // The SHA-256 of the folder key, the kind and the tokens' JSON, NUL-separated: one rule per folder,
    // kind and tokens.
    static std::string tokensHash(const std::string& key, CommandRuleKind kind, const std::vector<std::string>& tokens);
    // uid and locale of 1 to 512 characters, env of at most 128.
    static bool validScope(const AccountScope& scope);

    // The defaults for a folder with nothing stored; rules that cannot be read back are left out.
    CommandSettingsStoreResult<CommandWorkspaceSettings> load(const AccountScope& scope, const std::string& folder) const;
    CommandSettingsStoreResult<CommandWorkspaceSettings> save(const AccountScope& scope, const std::string& folder,
                                                         const CommandSettingsPatch& patch,
                                                         std::optional<bool> trustAsked = std::nullopt) const;
    // The stored rule for that kind and tokens, new or already there.
    CommandSettingsStoreResult<CommandRule> addRule(const AccountScope& scope, const std::string& folder,
                                               CommandRuleKind kind, const std::vector<std::string>& tokens) const;
    CommandSettingsStoreResult<bool> deleteRule(const AccountScope& scope, const std::string& folder,
                                           const std::string& ruleId) const;
    CommandSettingsStoreResult<void> remember(const AccountScope& scope, const std::string& folder,
                                         const CommandChoice& choice) const;
    // The command planned against the stored settings, with the trust offer settled by the device's
    // managed value in place of the policy's own.
    CommandSettingsStoreResult<CommandRunPlan> plan(std::string_view line, const AccountScope& scope,
                                               const std::string& folder, const CommandAdminPolicy& policy,
                                               const SandboxInfo& sandbox, std::string_view managedCommands,
                                               bool offline) const;

    // The organisation's policy for the account from what reading its limits record gave. A
    // document or its absence is remembered (sealed) as the account's last known policy; a failed
    // read gives that policy back, or the locked-down one when none is known.
    CommandSettingsStoreResult<CommandAdminPolicy> tenantPolicy(const AccountScope& scope, const TenantLimits& limits) const;

private:
    // The folder's stored rule of that kind and tokens, else a new one; none when the folder is full.
    StoreResult<std::optional<CommandRule>> insertRule(const std::string& key, CommandRuleKind kind,
                                                       const std::vector<std::string>& tokens,
                                                       const std::string& hash) const;
    CommandSettingsStoreResult<void> writeSettings(const std::string& key, const CommandWorkspaceSettings& settings) const;

    std::shared_ptr<RuntimeStore> store_;
};

} // namespace DesktopAgent

template <> struct std::hash<DesktopAgent::CommandSettingsPatch> {
    std::size_t operator()(const DesktopAgent::CommandSettingsPatch& patch) const noexcept;
};
template <> struct std::hash<DesktopAgent::CommandChoice> {
    std::size_t operator()(const DesktopAgent::CommandChoice& choice) const noexcept;
};
