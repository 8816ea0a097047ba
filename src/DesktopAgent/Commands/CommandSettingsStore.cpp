// How the command settings are stored, changed and read back, and why a change is refused.

#include "DesktopAgent/Commands/CommandSettingsStore.h"

#include "DesktopAgent/Support/AgentIdentifiers.h"
#include "DesktopAgent/Commands/CommandRules.h"
#include "DesktopAgent/Support/EnumNames.h"
#include "DesktopAgent/Support/Hashing.h"

#include "DesktopCore/Digest.h"
#include "DesktopCore/Expected.h"
#include "DesktopCore/Log.h"

#include <fmt/format.h>

#include <string>

namespace DesktopAgent {

using DesktopCore::JSONValue;

namespace {

// Keeps a folder's mode and flags in one table and its remembered rules in another, both addressed
// by a hashed key of account scope and folder. Loading joins the two into one settings object;
// saving and planning start from that object. Adding a rule checks its tokens first, then looks
// for a duplicate and inserts within one transaction. Rule tokens and the last known administrator
// policy are stored as encoded records that may fail to open later, and the readers then continue
// without them. Refusals and storage errors reach the caller through the same result type.
const DesktopCore::Logger logger("DesktopAgent", "Commands");

constexpr std::string_view policySettingBase = "command_admin_policy";

// A missing or unknown text becomes ask, the mode in which commands wait for the user, so an
// unreadable row can't switch a folder to automatic runs. The cost is that renaming a mode's wire
// string silently resets folders stored under the old one.
CommandApprovalMode storedMode(const std::optional<std::string>& text)
{
    const auto mode = text ? commandApprovalModeFromRawValue(*text) : std::nullopt;
    return mode.value_or(CommandApprovalMode::ask);
}

} // namespace

// A mode that is not set gets no key at all, which fromJSON reads back as "leave unchanged".
JSONValue CommandSettingsPatch::toJSON() const
{
    JSONValue::Object object;
    if (mode) object.insertOrAssign("mode", rawValue(*mode));
    Coding::setOptional(object, "useSandbox", useSandbox);
    Coding::setOptional(object, "allowNetwork", allowNetwork);
    Coding::setOptional(object, "allowPackageInstalls", allowPackageInstalls);
    return JSONValue(std::move(object));
}

// Absent and wrong are kept apart: without "mode" the field stays empty and the stored mode
// survives, while an unknown text such as "auto" fails the whole change. This is stricter than
// storedMode, which falls back to ask.
std::expected<CommandSettingsPatch, CodingError> CommandSettingsPatch::fromJSON(const JSONValue& value)
{
    const auto* object = TRY(Coding::object(value, "a command settings change"));
    CommandSettingsPatch patch;
    if (const auto modeText = TRY(Coding::optionalString(*object, "mode"))) {
        patch.mode = commandApprovalModeFromRawValue(*modeText);
        if (!patch.mode) return std::unexpected(CodingError{fmt::format("\"{}\" is no valid \"mode\"", *modeText)});
    }
    patch.useSandbox = TRY(Coding::optionalBool(*object, "useSandbox"));
    patch.allowNetwork = TRY(Coding::optionalBool(*object, "allowNetwork"));
    patch.allowPackageInstalls = TRY(Coding::optionalBool(*object, "allowPackageInstalls"));
    return patch;
}

// Lets insertRule find a duplicate by comparing a column, without opening the stored token
// records. The zero bytes keep key, kind and tokens apart, and the JSON list keeps token borders:
// ["git", "status"] and ["git status"] give different texts. Stored hashes depend on this exact
// layout, so after a change to it existing rules would no longer be recognised as duplicates.
std::string CommandSettingsStore::tokensHash(const std::string& key, CommandRuleKind kind,
                                             const std::vector<std::string>& tokens)
{
    std::string text = key;
    text.push_back('\0');
    text += rawValue(kind);
    text.push_back('\0');
    text += stringListJSON(tokens);
    return DesktopCore::sha256Hex(text);
}

std::string CommandSettingsError::description() const
{
    // Only invalidRule carries its own message, because addRule refuses for two different reasons
    // under that one case.
    switch (kind) {
    case Case::invalidRule:
        return message;
    case Case::invalidScope:
        return "Invalid command settings scope";
    case Case::folderNotApproved:
        return "Folder is not approved.";
    case Case::automaticNotAllowed:
        return "Automatic commands are not allowed by the administrator.";
    case Case::noSandbox:
        return "No sandbox is available on this computer.";
    case Case::ruleNotFound:
        return "Rule not found.";
    case Case::storage:
        return "Could not access command settings.";
    }
    return {};
}

// Without a refusal the store error is dereferenced unchecked, so an error object must hold one of
// the two.
CommandSettingsError CommandSettingsStoreError::settingsError() const
{
    if (const auto* refused = refusal()) return *refused;
    return CommandSettingsError::storage(*storeError());
}

// For a storage failure this gives the store's own text, whereas settingsError().description()
// gives only the general sentence about command settings.
std::string CommandSettingsStoreError::description() const
{
    if (const auto* refused = refusal()) return refused->description();
    return storeError()->description();
}

std::string CommandSettingsStore::stringListJSON(const std::vector<std::string>& texts)
{
    auto text = Coding::stringList(texts).write();
    return text ? std::move(*text) : std::string("[]");
}

// The four parts are hashed as a JSON list, so uid "ab" with locale "c" differs from uid "a" with
// locale "bc". An empty env counts as "production", and both spellings therefore reach the same
// rows. The order of the parts and the "scoped:" prefix are part of the stored key: changing
// either would make existing settings and rules unreachable.
std::string CommandSettingsStore::workspaceKey(const AccountScope& scope, std::string_view folder)
{
    const std::string env = scope.env.empty() ? std::string("production") : scope.env;
    return "scoped:" + DesktopCore::sha256Hex(stringListJSON({scope.uid, scope.locale, env, std::string(folder)}));
}

// Uid and locale need 1 to 512 characters. Env has only an upper limit of 128, since workspaceKey
// gives an empty one a meaning.
bool CommandSettingsStore::validScope(const AccountScope& scope)
{
    // Lengths in characters: count the code points of the UTF-8 text.
    const auto characters = [](const std::string& text) {
        std::size_t count = 0;
        // Bytes of the form 10xxxxxx continue a character and are not counted. The two bytes C3 A9
        // count as one: C3 & C0 is C0, but A9 & C0 is 80.
        for (const unsigned char c : text)
            count += (c & 0xC0) != 0x80 ? 1 : 0;
        return count;
    };
    const auto uid = characters(scope.uid);
    const auto locale = characters(scope.locale);
    return uid >= 1 && uid <= 512 && locale >= 1 && locale <= 512 && characters(scope.env) <= 128;
}

// A folder without a settings row keeps the defaults, yet its rules are still read, because adding
// a rule writes no settings row. Database errors fail the call, while a single bad rule is merely
// skipped.
CommandSettingsStoreResult<CommandWorkspaceSettings> CommandSettingsStore::load(const AccountScope& scope,
                                                                           const std::string& folder) const
{
    const auto key = workspaceKey(scope, folder);
    auto& db = store_->db();
    CommandWorkspaceSettings settings(folder);
    const auto row = TRY(db.queryFirst(
        "SELECT mode, use_sandbox, allow_network, allow_package_installs, trust_asked FROM command_workspace_settings "
        "WHERE workspace = ?",
        {key}));
    if (row) {
        settings.mode = storedMode(row->string("mode"));
        settings.useSandbox = row->boolean("use_sandbox");
        settings.allowNetwork = row->boolean("allow_network");
        settings.allowPackageInstalls = row->boolean("allow_package_installs");
        settings.trustAsked = row->boolean("trust_asked");
    }

    // The id breaks ties between rules created in the same millisecond, which keeps the order
    // stable. Order matters because CommandRules::matchingRule takes the first match.
    const auto rules = TRY(db.query(
        "SELECT id, kind, tokens, created_at FROM command_rules WHERE workspace = ? ORDER BY created_at ASC, id ASC",
        {key}));
    for (const auto& ruleRow : rules) {
        auto id = ruleRow.string("id");
        const auto kind = commandRuleKindFromRawValue(ruleRow.string("kind").value_or(""));
        if (!id || !kind) continue;
        // A rule sealed under another key or written badly is left out, not reported to the caller.
        const auto record = store_->decodeRecord(ruleRow.dataView("tokens"));
        if (!record) logger.notice("left out a command rule that does not open: {}", record.error().description());
        if (!record || !*record) continue;
        const auto* array = (*record)->arrayValue();
        if (!array) continue;
        std::vector<std::string> tokens;
        bool readable = true;
        for (const auto& element : *array) {
            const auto* text = element.stringValue();
            if (!text) {
                readable = false;
                break;
            }
            tokens.push_back(*text);
        }
        // Stored rules are checked again with the test addRule uses, so a rule that was acceptable
        // when saved stops applying once the test becomes stricter.
        if (!readable || !CommandRules::isValidRule(*kind, tokens)) continue;
        settings.rules.push_back({std::move(*id), *kind, std::move(tokens), ruleRow.int64("created_at").value_or(0)});
    }
    return settings;
}

// Writes the mode and flags only; settings.rules is ignored here, as rules live in their own
// table. The key must already come from workspaceKey. The upsert replaces every flag, so callers
// pass a loaded and then modified object, not a fresh one.
CommandSettingsStoreResult<void> CommandSettingsStore::writeSettings(const std::string& key,
                                                                const CommandWorkspaceSettings& settings) const
{
    const auto written = store_->db().execute(
        "INSERT INTO command_workspace_settings (workspace, mode, use_sandbox, allow_network, "
        "allow_package_installs, trust_asked, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(workspace) DO UPDATE SET mode = excluded.mode, use_sandbox = excluded.use_sandbox, "
        "allow_network = excluded.allow_network, allow_package_installs = excluded.allow_package_installs, "
        "trust_asked = excluded.trust_asked, updated_at = excluded.updated_at",
        {key, rawValue(settings.mode), settings.useSandbox, settings.allowNetwork, settings.allowPackageInstalls,
         settings.trustAsked, store_->nowMillis()});
    if (!written) return std::unexpected(CommandSettingsStoreError(written.error()));
    return {};
}

// Fields missing from the patch keep their stored value. trustAsked is a separate argument because
// the patch, which can be read from JSON, has no such field. The final load returns what the
// database now holds, rules included.
CommandSettingsStoreResult<CommandWorkspaceSettings> CommandSettingsStore::save(const AccountScope& scope,
                                                                           const std::string& folder,
                                                                           const CommandSettingsPatch& patch,
                                                                           std::optional<bool> trustAsked) const
{
    auto settings = TRY(load(scope, folder));
    if (patch.mode) settings.mode = *patch.mode;
    if (patch.useSandbox) settings.useSandbox = *patch.useSandbox;
    if (patch.allowNetwork) settings.allowNetwork = *patch.allowNetwork;
    if (patch.allowPackageInstalls) settings.allowPackageInstalls = *patch.allowPackageInstalls;
    if (trustAsked) settings.trustAsked = *trustAsked;
    TRY(writeSettings(workspaceKey(scope, folder), settings));
    return load(scope, folder);
}

// In one transaction: the rule already stored for the folder, kind and tokens, else a new one; none
// when the folder has no room for another rule.
StoreResult<std::optional<CommandRule>> CommandSettingsStore::insertRule(const std::string& key, CommandRuleKind kind,
                                                                         const std::vector<std::string>& tokens,
                                                                         const std::string& hash) const
{
    auto& db = store_->db();
    return db.transaction([&]() -> StoreResult<std::optional<CommandRule>> {
        const auto existing = TRY(db.queryFirst(
            "SELECT id, created_at FROM command_rules WHERE workspace = ? AND kind = ? AND tokens_hash = ?",
            {key, rawValue(kind), hash}));
        // Comes before the limit check, so saving a known rule again succeeds even in a full
        // folder and returns the old id and creation time.
        if (existing) {
            if (auto id = existing->string("id"))
                return CommandRule{std::move(*id), kind, tokens, existing->int64("created_at").value_or(0)};
        }
        const auto counted =
            TRY(db.queryFirst("SELECT COUNT(*) AS count FROM command_rules WHERE workspace = ?", {key}));
        const auto count = counted ? counted->int64("count") : std::nullopt;
        // The check runs before the insert: with maxRules - 1 rows one more fits, with maxRules
        // none does. The empty result is no storage error; addRule turns it into a refusal.
        if (count && *count >= static_cast<std::int64_t>(maxRules)) return std::nullopt;

        CommandRule rule{newUUIDString(), kind, tokens, store_->nowMillis()};
        // The tokens are written only in sealed form, with the hash beside them for the duplicate
        // lookup. A sealing error leaves the transaction before anything is inserted.
        const auto sealed = TRY(store_->sealStringList(tokens));
        TRY(db.execute("INSERT INTO command_rules (id, workspace, kind, tokens, tokens_hash, created_at) "
                       "VALUES (?, ?, ?, ?, ?, ?)",
                       {rule.id, key, rawValue(kind), DesktopCore::SQLValue::blob(sealed), hash, rule.createdAt}));
        return rule;
    });
}

// Tokens are validated before the key is built or the database touched, so a refused rule leaves
// no trace.
CommandSettingsStoreResult<CommandRule> CommandSettingsStore::addRule(const AccountScope& scope, const std::string& folder,
                                                                 CommandRuleKind kind,
                                                                 const std::vector<std::string>& tokens) const
{
    if (!CommandRules::isValidRule(kind, tokens))
        return std::unexpected(CommandSettingsError::invalidRule("This command cannot be saved as a rule."));
    const auto key = workspaceKey(scope, folder);
    auto rule = TRY(insertRule(key, kind, tokens, tokensHash(key, kind, tokens)));
    if (!rule)
        return std::unexpected(CommandSettingsError::invalidRule("Too many saved command rules for this folder."));
    return std::move(*rule);
}

// The folder's key is part of the condition, so an id belonging to another folder or account
// deletes nothing. No match gives false, not an error.
CommandSettingsStoreResult<bool> CommandSettingsStore::deleteRule(const AccountScope& scope, const std::string& folder,
                                                             const std::string& ruleId) const
{
    const auto changed = TRY(store_->db().execute("DELETE FROM command_rules WHERE workspace = ? AND id = ?",
                                                  {workspaceKey(scope, folder), ruleId}));
    return changed > 0;
}

CommandSettingsStoreResult<void> CommandSettingsStore::remember(const AccountScope& scope, const std::string& folder,
                                                           const CommandChoice& choice) const
{
    if (const auto* option = std::get_if<CommandRuleOption>(&choice.value)) {
        TRY(addRule(scope, folder, option->kind, option->tokens));
        return {};
    }
    // Goes through save so that useSandbox and allowNetwork, which the patch leaves unset, keep
    // their stored values. The last argument records that the trust question has been asked.
    if (std::holds_alternative<CommandChoice::TrustProject>(choice.value)) {
        TRY(save(scope, folder, {.mode = CommandApprovalMode::sandboxAuto, .allowPackageInstalls = true}, true));
        return {};
    }
    auto settings = TRY(load(scope, folder));
    // Choosing automatic runs leaves trustAsked as it was. The remaining choice changes only
    // trustAsked, so the mode stays the same.
    if (std::holds_alternative<CommandChoice::SandboxAuto>(choice.value))
        settings.mode = CommandApprovalMode::sandboxAuto;
    else
        settings.trustAsked = true;
    TRY(writeSettings(workspaceKey(scope, folder), settings));
    TRY(load(scope, folder));
    return {};
}

// Decides from the stored settings and runs nothing. The first step plans the line itself; the
// second receives that plan and may add the trust offer, using a copy of the policy in which
// managedCommands is replaced by the caller's text. The policy passed in stays unchanged.
CommandSettingsStoreResult<CommandRunPlan> CommandSettingsStore::plan(std::string_view line, const AccountScope& scope,
                                                                 const std::string& folder,
                                                                 const CommandAdminPolicy& policy,
                                                                 const SandboxInfo& sandbox,
                                                                 std::string_view managedCommands, bool offline) const
{
    const auto settings = TRY(load(scope, folder));
    auto planned =
        CommandPlanning::plan(line, settings, policy.enabled, policy.autoRunAllowed, offline, sandbox.available);
    auto managed = policy;
    managed.managedCommands = std::string(managedCommands);
    return CommandPlanning::withTrustOffer(std::move(planned), settings, managed, offline, sandbox.available);
}

// Unless the limits could not be read, the policy is computed from them and stored for this
// account before it is returned; a failed write fails the call. After a failed read the stored
// record is only consulted, not overwritten, so repeated failures all fall back on the last policy
// that was written.
CommandSettingsStoreResult<CommandAdminPolicy> CommandSettingsStore::tenantPolicy(const AccountScope& scope,
                                                                             const TenantLimits& limits) const
{
    const auto key = RuntimeStore::accountSettingKey(policySettingBase, scope);
    auto& db = store_->db();
    if (limits.state != TenantLimits::State::readFailed) {
        const auto policy = CommandAdminPolicy::fromTenant(limits, std::nullopt);
        const auto sealed = TRY(store_->encodeRecord(policy.toJSON()));
        TRY(db.execute(
            "INSERT INTO settings(key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
            {key, DesktopCore::SQLValue::blob(sealed)}));
        return policy;
    }
    // Stays empty when there is no row, the record does not open or its JSON is not a policy.
    // fromTenant then has only the failed limits to go by.
    std::optional<CommandAdminPolicy> lastSeen;
    const auto row = TRY(
        db.queryFirst("SELECT value FROM settings WHERE key = ?", {key}));
    if (row) {
        // A record that no longer opens (another data key) counts as unknown: everything stays off.
        const auto record = store_->decodeRecord(row->dataView("value"));
        if (!record) logger.notice("the last known command policy does not open: {}", record.error().description());
        if (record && *record) {
            if (auto policy = CommandAdminPolicy::fromJSON(**record)) lastSeen = std::move(*policy);
        }
    }
    return CommandAdminPolicy::fromTenant(limits, lastSeen);
}

} // namespace DesktopAgent

std::size_t std::hash<DesktopAgent::CommandSettingsPatch>::operator()(const DesktopAgent::CommandSettingsPatch& patch) const noexcept
{
    return DesktopAgent::Hashing::all(patch.mode, patch.useSandbox, patch.allowNetwork, patch.allowPackageInstalls);
}

// The index of the held alternative is mixed in because choices without a rule all contribute 0 as
// their second part and would otherwise collide.
std::size_t std::hash<DesktopAgent::CommandChoice>::operator()(const DesktopAgent::CommandChoice& choice) const noexcept
{
    const auto* rule = std::get_if<DesktopAgent::CommandRuleOption>(&choice.value);
    return DesktopAgent::Hashing::all(choice.value.index(), rule ? std::hash<DesktopAgent::CommandRuleOption>{}(*rule) : 0);
}
