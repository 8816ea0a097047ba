// How the former desktop application's command settings and rules are brought over.

#include "DesktopAgent/Import/ElectronImporter.h"

#include "DesktopAgent/Commands/CommandRuleOption.h"
#include "DesktopAgent/Commands/CommandSettings.h"
#include "DesktopAgent/Commands/CommandSettingsStore.h"
#include "DesktopAgent/Store/LocalProjects.h"

namespace DesktopAgent {

using DesktopCore::JSONValue;
using DesktopCore::SQLRow;

namespace {

std::optional<std::vector<std::string>> tokenList(const DesktopCore::Bytes& plain)
{
    auto parsed = JSONValue::parse(plain);
    if (!parsed || !parsed->arrayValue() || parsed->arrayValue()->empty()) return std::nullopt;
    std::vector<std::string> tokens;
    for (const auto& element : *parsed->arrayValue()) {
        const auto* text = element.stringValue();
        if (!text) return std::nullopt;
        tokens.push_back(*text);
    }
    return tokens;
}

} // namespace

void ElectronImporter::importCommandSettings(ElectronSnapshot& snapshot, const AccountScope& scope,
                                             const std::optional<Key>& key, ElectronImportResult& result) const
{
    if (!snapshot.hasTable("desktop_command_workspace_settings") && !snapshot.hasTable("desktop_command_rules")) return;
    auto& db = store_->db();

    // The former tables are keyed by a one-way key of account and folder: look up the folders the
    // account is known to use.
    std::set<std::string> folders;
    if (snapshot.hasTable("local_file_allowed_roots")) {
        auto rows = snapshot.rows("SELECT path FROM local_file_allowed_roots");
        for (const SQLRow& row : rows.value_or(std::vector<SQLRow>{}))
            if (auto path = row.string("path")) folders.insert(*path);
    }
    if (auto projects = LocalProjects(store_).projects(scope)) {
        for (const auto& project : *projects) folders.insert(project.folders.begin(), project.folders.end());
    }
    if (auto rows = db.query("SELECT DISTINCT f.workspace FROM file_changes f JOIN threads t ON t.thread_id = f.thread_id "
                             "WHERE t.uid = ? AND t.locale = ? AND t.environment = ?",
                             {scope.uid, scope.locale, scope.env})) {
        for (const SQLRow& row : *rows)
            if (auto workspace = row.string("workspace")) folders.insert(*workspace);
    }

    const auto settingsColumns = snapshot.columns("desktop_command_workspace_settings");
    for (const std::string& folder : folders) {
        const std::string workspace = CommandSettingsStore::workspaceKey(scope, folder);

        if (settingsColumns.contains("mode")) {
            auto rows = snapshot.rows("SELECT * FROM desktop_command_workspace_settings WHERE workspace = ?", {workspace});
            if (rows && !rows->empty()) {
                const SQLRow& row = rows->front();
                auto modeText = row.string("mode");
                auto mode = modeText ? commandApprovalModeFromRawValue(*modeText) : std::nullopt;
                auto existing = db.queryFirst("SELECT workspace FROM command_workspace_settings WHERE workspace = ?", {workspace});
                if (mode && !(existing && *existing)) {
                    if (db.execute("INSERT INTO command_workspace_settings(workspace, mode, use_sandbox, allow_network, "
                                   "allow_package_installs, trust_asked, updated_at)\nVALUES (?, ?, ?, ?, ?, ?, ?)",
                                   {workspace, std::string(rawValue(*mode)), row.int64("use_sandbox").value_or(1),
                                    row.int64("allow_network").value_or(0), row.int64("allow_package_installs").value_or(0),
                                    row.int64("trust_asked").value_or(0), row.int64("updated_at").value_or(now())}))
                        ++result.commandSettings;
                }
            }
        }

        if (!snapshot.hasTable("desktop_command_rules")) continue;
        auto rules = snapshot.rows("SELECT id, kind, tokens, created_at FROM desktop_command_rules WHERE workspace = ? "
                                   "ORDER BY created_at, id",
                                   {workspace});
        for (const SQLRow& row : rules.value_or(std::vector<SQLRow>{})) {
            auto id = row.string("id");
            auto kindText = row.string("kind");
            auto kind = kindText ? commandRuleKindFromRawValue(*kindText) : std::nullopt;
            auto tokenBytes = row.dataView("tokens");
            std::optional<std::vector<std::string>> tokens;
            CommandRuleKind ruleKind = CommandRuleKind::exact;
            if (id && kind && tokenBytes) {
                ruleKind = *kind;
                if (auto plain = openSealedValue(*tokenBytes, key)) tokens = tokenList(*plain);
            }
            if (!tokens) {
                ++result.skipped;
                continue;
            }
            auto count = db.queryFirst("SELECT COUNT(*) AS n FROM command_rules WHERE workspace = ?", {workspace});
            if (count && *count) {
                auto n = (*count)->int64("n");
                if (n && *n >= static_cast<std::int64_t>(CommandSettingsStore::maxRules)) break;
            }
            auto coded = store_->sealStringList(*tokens);
            if (!coded) continue;
            auto changed = db.execute("INSERT OR IGNORE INTO command_rules(id, workspace, kind, tokens, tokens_hash, "
                                      "created_at) VALUES (?, ?, ?, ?, ?, ?)",
                                      {*id, workspace, std::string(rawValue(ruleKind)), std::move(*coded),
                                       CommandSettingsStore::tokensHash(workspace, ruleKind, *tokens),
                                       row.int64("created_at").value_or(now())});
            if (changed) result.commandRules += *changed;
        }
    }
}

} // namespace DesktopAgent
