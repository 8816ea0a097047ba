// How the former desktop application's projects are brought over.

#include "DesktopAgent/Import/ElectronImporter.h"

#include "DesktopAgent/Support/AgentText.h"

#include "DesktopCore/TextMeasures.h"

#include <algorithm>

namespace DesktopAgent {

using DesktopCore::JSONValue;
using DesktopCore::SQLRow;
using DesktopCore::SQLValue;

namespace {

// Copies an account's projects and then their chat links from the snapshot into the store. For
// each project the name and instructions are opened with the former key, checked against limits,
// and sealed again, while the folder list is parsed, reordered and encoded as JSON text. The links
// come second because a link is inserted only when its project is found in the store under the
// same scope. The same filter builder serves both queries, as either table may lack the
// environment column.
bool isProjectIdentifier(std::string_view id)
{
    if (id.empty() || id.size() > 64) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

// All or nothing: one element that is no string empties the whole list, and the caller skips a
// project without folders.
std::vector<std::string> folderList(const SQLRow& row)
{
    auto text = row.string("folders");
    if (!text) return {};
    auto parsed = JSONValue::parse(*text);
    if (!parsed || !parsed->arrayValue()) return {};
    std::vector<std::string> folders;
    for (const auto& element : *parsed->arrayValue()) {
        const auto* folder = element.stringValue();
        if (!folder) return {};
        folders.push_back(*folder);
    }
    return folders;
}

// JSON text of the folders with every "/" escaped, as the former application's encoder wrote it.
std::string encodedFolders(const std::vector<std::string>& folders)
{
    JSONValue::Array list;
    for (const auto& folder : folders) list.emplace_back(folder);
    auto text = JSONValue(std::move(list)).write();
    if (!text) return "[]";
    // Escaping the finished text is enough, because in JSON a slash can stand only inside a
    // string. The list ["/a"] becomes ["\/a"], which a parser reads as the same value.
    std::string escaped;
    for (char c : *text) {
        if (c == '/') escaped.push_back('\\');
        escaped.push_back(c);
    }
    return escaped;
}

// The statement's filter, with the environment only when the former table has that column.
std::pair<std::string, std::vector<SQLValue>> scopeFilter(ElectronSnapshot& snapshot, std::string_view table,
                                                          const AccountScope& scope)
{
    // The clause begins with a space because it is appended straight after the table name. Each
    // question mark needs its bind in the same order, so the two must grow together.
    std::string clause = " WHERE uid = ? AND locale = ?";
    std::vector<SQLValue> binds{scope.uid, scope.locale};
    if (snapshot.columns(table).contains("environment")) {
        clause += " AND environment = ?";
        binds.emplace_back(scope.env);
    }
    return {clause, binds};
}

} // namespace

void ElectronImporter::importProjects(ElectronSnapshot& snapshot, const AccountScope& scope,
                                      const std::optional<Key>& key, ElectronImportResult& result) const
{
    // Without this table the links are not read either.
    if (!snapshot.hasTable("desktop_projects")) return;
    auto& db = store_->db();
    {
        // The inner block ends the life of these two names, which are declared again for the
        // links.
        auto [clause, binds] = scopeFilter(snapshot, "desktop_projects", scope);
        auto rows = snapshot.rows("SELECT id, name, folders, primary_folder, instructions, created_at, updated_at "
                                  "FROM desktop_projects" + clause,
                                  binds);
        for (const SQLRow& row : rows.value_or(std::vector<SQLRow>{})) {
            auto id = row.string("id");
            if (!id || !isProjectIdentifier(*id)) {
                ++result.skipped;
                continue;
            }
            // The lookup goes by id alone, so a project stored under another scope also stops the
            // row. It is passed over without being counted.
            auto existing = db.queryFirst("SELECT id FROM projects WHERE id = ?", {*id});
            if (existing && *existing) continue;

            auto nameBytes = row.dataView("name");
            // A missing name is turned into an error and so fails the check below, whereas missing
            // instructions are accepted as empty text.
            auto name = nameBytes ? openSealedText(*nameBytes, key) : ElectronImportOutcome<std::string>(std::unexpected(ElectronImportError::corrupt));
            std::string instructions;
            // Tells instructions that are absent from instructions that could not be opened, since
            // both leave the text empty.
            bool instructionsOpened = true;
            if (auto bytes = row.dataView("instructions")) {
                auto opened = openSealedText(*bytes, key);
                instructionsOpened = opened.has_value();
                if (opened) instructions = std::move(*opened);
            }
            const std::vector<std::string> folders = folderList(row);
            const std::string trimmed = name ? std::string(trimWhitespaceAndNewlines(*name)) : std::string();
            // Measured after trimming, so a name made of spaces has length 0 and the project is
            // skipped.
            const std::size_t nameLength = DesktopCore::graphemeCount(trimmed);
            // Accepts a name of 1 to 120 graphemes, instructions of up to 20000 and 1 to 20
            // folders. Rejecting an empty list here is what makes front() valid below.
            if (!name || !instructionsOpened || nameLength < 1 || nameLength > 120 ||
                DesktopCore::graphemeCount(instructions) > 20000 || folders.empty() || folders.size() > 20) {
                ++result.skipped;
                continue;
            }

            auto primary = row.string("primary_folder");
            // A primary folder that is absent or not in the list gives way to the first folder.
            if (!primary || std::find(folders.begin(), folders.end(), *primary) == folders.end()) primary = folders.front();
            // The primary folder is moved to the front and the others keep their order: a, b, c
            // with primary b becomes b, a, c. Repeats of the primary fall away; other repeats
            // stay.
            std::vector<std::string> ordered{*primary};
            for (const auto& folder : folders)
                if (folder != *primary) ordered.push_back(folder);

            const std::int64_t createdAt = row.int64("created_at").value_or(now());
            const std::int64_t updatedAt = row.int64("updated_at").value_or(createdAt);
            auto sealedName = store_->sealData(trimmed);
            auto sealedInstructions = store_->sealData(instructions);
            // Both seals are tested before the insert, whose arguments dereference them.
            if (!sealedName || !sealedInstructions ||
                !db.execute("INSERT INTO projects(id, uid, locale, environment, name, folders, primary_folder, instructions, "
                            "created_at, updated_at)\nVALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                            {*id, scope.uid, scope.locale, scope.env, std::move(*sealedName), encodedFolders(ordered),
                             *primary, std::move(*sealedInstructions), createdAt, updatedAt})) {
                ++result.skipped;
                continue;
            }
            ++result.projects;
        }
    }

    if (!snapshot.hasTable("desktop_project_chats")) return;
    auto [clause, binds] = scopeFilter(snapshot, "desktop_project_chats", scope);
    auto links = snapshot.rows("SELECT project_id, chat_id, linked_at FROM desktop_project_chats" + clause, binds);
    for (const SQLRow& row : links.value_or(std::vector<SQLRow>{})) {
        auto project = row.string("project_id");
        auto chat = row.string("chat_id");
        if (!project || !chat) continue;
        // Finds projects imported just now as well as earlier ones, and drops links whose project
        // was skipped or belongs to another scope.
        auto owned = db.queryFirst("SELECT id FROM projects WHERE id = ? AND uid = ? AND locale = ? AND environment = ?",
                                   {*project, scope.uid, scope.locale, scope.env});
        // Links do not touch the result's counts: one that already exists is ignored, and the
        // outcome of the insert is discarded.
        if (!owned || !*owned) continue;
        (void)db.execute("INSERT OR IGNORE INTO project_chats(project_id, chat_id, uid, locale, environment, linked_at) "
                         "VALUES (?, ?, ?, ?, ?, ?)",
                         {*project, *chat, scope.uid, scope.locale, scope.env, row.int64("linked_at").value_or(now())});
    }
}

} // namespace DesktopAgent
