// Local projects: named sets of approved folders with standing instructions, and their chats.
#include "DesktopAgent/Store/LocalProjects.h"

#include "DesktopAgent/Store/ApprovedFolders.h"
#include "DesktopAgent/Support/AgentIdentifiers.h"
#include "DesktopAgent/Support/AgentText.h"

#include "DesktopCore/Expected.h"
#include "DesktopCore/NaturalText.h"
#include "DesktopCore/TextMeasures.h"


#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace DesktopAgent {

using DesktopCore::JSONValue;

namespace {

// Stores projects with sealed names and instructions, and links chats to them, all within one
// account scope. saveProject runs its checks before it writes, then returns the project as read
// back through projects(). Reading goes through projectFromRow, which turns a row and its chat
// links into a record and may decline an unreadable one. The link functions depend on the same
// rows: setChatProject replaces a chat's link, and projectForChat follows it back into the
// listing.
constexpr std::size_t maximumNameCharacters = 120;
constexpr std::size_t maximumInstructionCharacters = 20'000;
constexpr std::size_t maximumFolders = 20;

// Accepts 1 to 64 ASCII letters, digits and hyphens, which covers the usual text form of a UUID.
bool isValidProjectID(std::string_view id)
{
    if (id.empty() || id.size() > 64) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

bool isNestedIn(std::string_view inner, std::string_view outer)
{
    // An outer path ending in a slash, such as "/", already marks the component boundary, so a
    // prefix test is enough.
    if (!outer.empty() && outer.back() == '/') return inner.starts_with(outer);
    // The character after the prefix must be a slash: "/a/b" lies in "/a", but "/ab" does not.
    // Equal paths are not nested.
    return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/';
}

// Names sort as the user's file browser sorts them: by the rules of the language, ignoring case,
// runs of digits by value.
void sortByName(std::vector<DesktopProject>& projects, const std::string& language)
{
    DesktopCore::NaturalOrder(language).stableSort(projects, [](const DesktopProject& project) -> const std::string& { return project.name; });
}

ProjectError projectGone() { return {"Het project bestaat niet meer."}; }

} // namespace

LocalProjects::LocalProjects(std::shared_ptr<RuntimeStore> store, std::string language)
    : store_(std::move(store)), language_(std::move(language))
{
}

// An empty result means the row has no usable id or name and is to be passed over; an error means
// the store itself failed. The row must hold the full set of project columns.
StoreResult<std::optional<DesktopProject>> LocalProjects::projectFromRow(const DesktopCore::SQLRow& row) const
{
    DesktopProject project;
    auto id = row.string("id");
    if (!id) return std::nullopt;
    project.id = std::move(*id);
    auto nameBytes = row.dataView("name");
    if (!nameBytes) return std::nullopt;
    auto name = TRY(store_->openText(nameBytes));
    if (!name) return std::nullopt;
    project.name = std::move(*name);
    if (auto parsed = JSONValue::parse(row.string("folders").value_or("[]"))) {
        if (const auto* array = parsed->arrayValue()) {
            // The list counts as a whole or not at all: one element that is not a string, as in
            // ["/a", 5], leaves the project without folders.
            for (const auto& folder : *array) {
                if (!folder.stringValue()) {
                    project.folders.clear();
                    break;
                }
                project.folders.push_back(*folder.stringValue());
            }
        }
    }
    // The most recently linked chats come first, and beyond 2000 the oldest links are left out.
    // This query runs once for each project listed.
    auto chats = TRY(store_->db().query("SELECT chat_id FROM project_chats WHERE project_id = ? ORDER BY linked_at DESC LIMIT 2000",
                                {project.id}));
    for (const auto& chat : chats) {
        if (auto chatId = chat.string("chat_id")) project.chatIds.push_back(std::move(*chatId));
    }
    // A row without a primary folder falls back to the first one, which is where saveProject puts
    // the primary.
    project.primaryFolder = row.string("primary_folder")
                                .value_or(project.folders.empty() ? std::string() : project.folders.front());
    project.instructions = TRY(store_->openText(row.dataView("instructions"))).value_or("");
    project.createdAt = row.int64("created_at").value_or(0);
    project.updatedAt = row.int64("updated_at").value_or(0);
    return project;
}

StoreResult<std::vector<DesktopProject>> LocalProjects::projects(const AccountScope& scope) const
{
    auto rows = TRY(store_->db().query("SELECT * FROM projects WHERE uid = ? AND locale = ? AND environment = ?",
                               {scope.uid, scope.locale, scope.env}));
    std::vector<DesktopProject> projects;
    for (const auto& row : rows) {
        // Unreadable rows drop out of the listing, while a store error ends it.
        if (auto project = TRY(projectFromRow(row))) projects.push_back(std::move(*project));
    }
    sortByName(projects, language_);
    return projects;
}

StoreResult<DesktopProject> LocalProjects::saveProject(const AccountScope& scope, const std::optional<std::string>& id,
                                                      std::string_view name, const std::vector<std::string>& folders,
                                                      const std::string& primaryFolder, std::string_view instructions) const
{
    // Trimming comes before counting, so a name of nothing but spaces has length 0 and is refused.
    // The instructions are counted and stored as given.
    const std::string trimmedName(trimWhitespaceAndNewlines(name));
    const std::size_t nameLength = DesktopCore::graphemeCount(trimmedName);
    if (nameLength < 1 || nameLength > maximumNameCharacters) {
        return std::unexpected(ProjectError{"Geef het project een naam van 1 tot 120 tekens."});
    }
    if (DesktopCore::graphemeCount(instructions) > maximumInstructionCharacters) {
        return std::unexpected(ProjectError{"De instructies zijn te lang (maximaal 20.000 tekens)."});
    }
    std::vector<std::string> unique;
    // Repeated folders are dropped before the limit applies, so choosing one twice counts once.
    // The order of first appearance is kept.
    for (const auto& folder : folders) {
        if (std::find(unique.begin(), unique.end(), folder) == unique.end()) unique.push_back(folder);
    }
    if (unique.empty() || unique.size() > maximumFolders) return std::unexpected(ProjectError{"Kies 1 tot 20 mappen."});
    // Approval is matched on exact text: a folder must be spelled as approvedRoots returns it, and
    // a subfolder of an approved folder does not pass on its parent's approval.
    auto approved = TRY(ApprovedFolders(store_).approvedRoots(scope));
    for (const auto& folder : unique) {
        if (std::find(approved.begin(), approved.end(), folder) == approved.end()) {
            return std::unexpected(ProjectError{"De map " + folder + " is niet goedgekeurd."});
        }
    }
    // Checks each pair in both directions, so {"/a", "/a/b"} is refused in whichever order it was
    // given. Comparing addresses skips a folder paired with itself.
    for (const auto& outer : unique) {
        for (const auto& inner : unique) {
            if (&outer != &inner && isNestedIn(inner, outer)) {
                return std::unexpected(ProjectError{"Een projectmap mag niet in een andere projectmap liggen."});
            }
        }
    }
    if (std::find(unique.begin(), unique.end(), primaryFolder) == unique.end()) {
        return std::unexpected(ProjectError{"De hoofdmap moet een van de projectmappen zijn."});
    }
    // The primary goes first and the rest keep their order: {"/a", "/b", "/c"} with primary "/b"
    // is stored as {"/b", "/a", "/c"}. projectFromRow relies on this for its fallback.
    std::vector<std::string> ordered{primaryFolder};
    for (const auto& folder : unique) {
        if (folder != primaryFolder) ordered.push_back(folder);
    }
    if (id && !isValidProjectID(*id)) return std::unexpected(ProjectError{"Ongeldig project."});
    const std::string projectID = id ? *id : newUUIDString();
    // Stored with "/" escaped, as rows written by earlier versions are; readers take both forms.
    std::string foldersText;
    {
        auto json = TRY(Coding::stringList(ordered).write());
        // In JSON text a slash occurs only inside strings, where an escaped slash is legal, so the
        // whole text can be escaped without parsing it.
        for (char c : json) {
            if (c == '/') foldersText += "\\/";
            else foldersText.push_back(c);
        }
    }
    const std::int64_t now = store_->nowMillis();
    if (id) {
        // The upsert below conflicts on the id alone, so without this check an id from another
        // scope would overwrite that account's project. It also keeps an unknown id from creating
        // one.
        auto existing = TRY(store_->db().queryFirst("SELECT id FROM projects WHERE id = ? AND uid = ? AND locale = ? AND environment = ?",
                                            {projectID, scope.uid, scope.locale, scope.env}));
        if (!existing) return std::unexpected(projectGone());
    }
    auto sealedName = TRY(store_->sealData(trimmedName));
    auto sealedInstructions = TRY(store_->sealData(instructions));
    // On an update the creation time and the scope columns keep their old values; the first of the
    // two equal times counts only for a new row.
    TRY(store_->db().execute("INSERT INTO projects(id, uid, locale, environment, name, folders, primary_folder, instructions, "
                     "created_at, updated_at)\nVALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\nON CONFLICT(id) DO UPDATE SET name = "
                     "excluded.name, folders = excluded.folders, primary_folder = excluded.primary_folder,\n  "
                     "instructions = excluded.instructions, updated_at = excluded.updated_at",
                     {projectID, scope.uid, scope.locale, scope.env, std::move(sealedName), foldersText, primaryFolder,
                      std::move(sealedInstructions), now, now}));
    // Reading back, rather than returning the input, gives the caller the stored creation time and
    // the linked chats as well.
    auto listed = TRY(projects(scope));
    for (auto& project : listed) {
        if (project.id == projectID) return std::move(project);
    }
    // Deleted by another caller between the write and the listing.
    return std::unexpected(projectGone());
}

StoreResult<bool> LocalProjects::deleteProject(const std::string& id, const AccountScope& scope) const
{
    // The scope is part of the condition, so an id belonging to another account changes nothing
    // and yields false.
    auto changed = TRY(store_->db().execute("DELETE FROM projects WHERE id = ? AND uid = ? AND locale = ? AND environment = ?",
                                    {id, scope.uid, scope.locale, scope.env}));
    return changed > 0;
}

StoreResult<void> LocalProjects::setChatProject(const AccountScope& scope, const std::string& chatId,
                                               const std::optional<std::string>& projectId) const
{
    // The old link goes first: a target removed meanwhile leaves the chat in no project.
    TRY(store_->db().execute("DELETE FROM project_chats WHERE uid = ? AND locale = ? AND environment = ? AND chat_id = ?",
                             {scope.uid, scope.locale, scope.env, chatId}));
    // Without a project this is a plain unlink, which also succeeds when the chat had no link.
    if (!projectId) return {};
    // The target must belong to the same scope. When it is not found the caller gets an error, and
    // the chat is already unlinked by then.
    auto existing = TRY(store_->db().queryFirst("SELECT id FROM projects WHERE id = ? AND uid = ? AND locale = ? AND environment = ?",
                                                {*projectId, scope.uid, scope.locale, scope.env}));
    if (!existing) return std::unexpected(projectGone());
    TRY(store_->db().execute("INSERT INTO project_chats(project_id, chat_id, uid, locale, environment, linked_at) VALUES "
                             "(?, ?, ?, ?, ?, ?)",
                             {*projectId, chatId, scope.uid, scope.locale, scope.env, store_->nowMillis()}));
    return {};
}

StoreResult<std::optional<DesktopProject>> LocalProjects::projectForChat(const std::string& chatId,
                                                                        const AccountScope& scope) const
{
    auto row = TRY(store_->db().queryFirst("SELECT project_id FROM project_chats WHERE uid = ? AND locale = ? AND environment = "
                                   "? AND chat_id = ?",
                                   {scope.uid, scope.locale, scope.env, chatId}));
    auto projectId = row ? row->string("project_id") : std::nullopt;
    if (!projectId) return std::nullopt;
    // Searching the scope's listing means that a link to a deleted project, or to one whose row
    // cannot be read, gives no project rather than an error.
    auto listed = TRY(projects(scope));
    for (auto& project : listed) {
        if (project.id == *projectId) return std::optional<DesktopProject>(std::move(project));
    }
    return std::nullopt;
}

} // namespace DesktopAgent
