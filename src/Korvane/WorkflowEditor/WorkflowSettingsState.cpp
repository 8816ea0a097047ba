// Loading the workflow settings sheet's copy of the editor's fields and writing it back on save.

#include "Korvane/Localisation/HorizontalSpace.h"
#include "Korvane/WorkflowEditor/WorkflowSettingsState.h"

#include "Korvane/Assistants/Library/AssistantTools.h"

#include <QString>

#include <algorithm>

namespace Korvane {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;

namespace {

// Gives null both for a missing key and for a value that is not text, so callers need one check.
// The pointer leads into `map` and must not outlive that entry.
const std::string* textAt(const Map& map, std::string_view key)
{
    const auto found = map.find(key);
    return found != map.end() ? found->second.stringValue() : nullptr;
}

// Unlike textAt, this treats an empty text like a missing one: a stored "ownerTenant" of "" gives
// way to the fallback.
std::string nonEmptyText(const Map& map, std::string_view key, std::string fallback)
{
    const auto* text = textAt(map, key);
    return text && !text->empty() ? *text : std::move(fallback);
}

// The single test of what counts as switched on, shared by load and toolOn; any other value means
// off.
bool isMode(const AnyValue& value)
{
    const auto* mode = value.stringValue();
    return mode && (*mode == "enabled" || *mode == "auto");
}

} // namespace

WorkflowSettingsState WorkflowSettingsState::load(const WorkflowEditorModel::Fields& f, bool isNew)
{
    WorkflowSettingsState s;
    s.name = f.name;
    s.summary = f.summary;
    s.model = f.model;
    s.imageModel = f.imageModel;
    s.canViewFiles = f.canViewFiles;
    s.canViewImages = f.canViewImages;
    s.canAddFiles = f.canAddFiles;
    s.canAddImages = f.canAddImages;
    // Any other text, an empty one included, becomes "automatisch", so the loaded copy holds one
    // of two values.
    s.sourceText = f.sourceText == "volledig_vereist" ? "volledig_vereist" : "automatisch";
    // Entries with another mode are dropped here, and since save writes `tools` whole, they leave
    // the editor's fields too.
    for (const auto& [tool, mode] : f.tools)
        if (isMode(mode)) s.tools.emplace(tool, mode);
    s.servers = f.mcpServers;
    s.files = f.files;
    s.images = f.images;
    // This local copy has to stay alive while `visibility` below points into it.
    const Map governance = f.governance.value_or(Map{});
    s.ownership = nonEmptyText(governance, "ownership", "personal");
    const auto* visibility = textAt(governance, "zichtbaarheid");
    // The default applies only when no text is stored; a stored empty text is kept, unlike the
    // ownership above.
    s.visibility = visibility ? *visibility : isNew ? "openbaar" : "persoonlijk";
    return s;
}

std::string WorkflowSettingsState::trimmedName() const
{
    return trimmedHorizontal(name).toStdString();
}

void WorkflowSettingsState::save(WorkflowEditorModel::Fields& f, bool isNew, const Saver& saver) const
{
    f.name = trimmedName();
    f.summary = summary;
    f.model = model;
    f.imageModel = imageModel;
    f.canViewFiles = canViewFiles;
    f.canViewImages = canViewImages;
    // The right to add depends on the right to view: with canViewFiles false and canAddFiles true,
    // false is written. The sheet's own copy keeps its tick.
    f.canAddFiles = canViewFiles && canAddFiles;
    f.canAddImages = canViewImages && canAddImages;
    f.sourceText = sourceText;
    f.tools = tools;
    f.mcpServers = servers;
    f.files = files;
    f.images = images;

    const auto* currentOwnership = f.governance ? textAt(*f.governance, "ownership") : nullptr;
    const auto* currentVisibility = f.governance ? textAt(*f.governance, "zichtbaarheid") : nullptr;
    // These repeat the defaults of load, so that a sheet nobody touched compares equal in the
    // check below.
    const std::string ownedBy = currentOwnership ? *currentOwnership : "personal";
    const std::string seenBy = currentVisibility ? *currentVisibility : isNew ? "openbaar" : "persoonlijk";
    // Fields without governance stay without it until the owner or visibility really changes. An
    // existing workflow opened as "personal" and "persoonlijk" and saved unchanged ends here, with
    // the other fields already written.
    if (!f.governance && ownership == ownedBy && visibility == seenBy) return;
    Map base;
    // With the owner unchanged, its stored tenant and school are kept. A new owner takes them from
    // the first matching scope, and if none matches, `base` stays empty and the saver's values
    // fill in.
    if (ownership == ownedBy) base = f.governance.value_or(Map{});
    else if (const auto scope = std::ranges::find_if(scopes, [this](const Map& s) { return matchesOwnership(s); });
             scope != scopes.end())
        base = *scope;
    const bool personal = ownership == "personal";
    std::string tenant = personal ? std::string() : nonEmptyText(base, "ownerTenant", saver.tenant);
    std::string school;
    if (ownership == "school") school = nonEmptyText(base, "ownerSchoolId", saver.schoolID.value_or(std::string()));
    // Only a personal workflow of someone who is not studentOnly keeps the chosen visibility;
    // otherwise "openbaar" is stored, whatever the copy holds.
    const std::string seen = !personal || saver.studentOnly ? std::string("openbaar") : visibility;
    // The map is built from these four keys alone, so other keys of the earlier governance or of
    // the scope are not carried over.
    f.governance = Map{{"ownership", AnyValue(ownership)},
                       {"ownerTenant", AnyValue(std::move(tenant))},
                       {"ownerSchoolId", AnyValue(std::move(school))},
                       {"zichtbaarheid", AnyValue(seen)}};
}

void WorkflowSettingsState::applyScopes(const std::expected<Map, CloudBackend::BackendError>& reply)
{
    if (reply) {
        scopes.clear();
        const auto found = reply->find("ownerships");
        const auto* list = found != reply->end() ? found->second.arrayValue() : nullptr;
        // One entry that is not a map rejects the whole list. As the old scopes are already
        // cleared, the personal scope below is then the only one left.
        if (list && std::ranges::all_of(*list, [](const AnyValue& v) { return v.mapValue() != nullptr; }))
            for (const auto& scope : *list) scopes.push_back(*scope.mapValue());
    }
    if (scopes.empty())
        scopes.push_back(Map{{"ownership", AnyValue("personal")}, {"ownerTenant", AnyValue("")}, {"ownerSchoolId", AnyValue("")}});
}

bool WorkflowSettingsState::matchesOwnership(const Map& scope) const
{
    const auto* owner = textAt(scope, "ownership");
    return owner && *owner == ownership;
}

std::vector<std::string> WorkflowSettingsState::ownershipOptions() const
{
    std::vector<std::string> options;
    // Scopes without an ownership text are skipped, so there can be fewer options than scopes.
    for (const auto& scope : scopes)
        if (const auto* owner = textAt(scope, "ownership")) options.push_back(*owner);
    return options;
}

bool WorkflowSettingsState::ownershipChoiceShown() const
{
    const auto options = ownershipOptions();
    // A single option is still shown when it is not "personal": {"school"} gives true,
    // {"personal"} gives false.
    return options.size() >= 2 || (options.size() == 1 && options.front() != "personal");
}

bool WorkflowSettingsState::ownershipSectionShown(bool studentOnly) const
{
    const auto options = ownershipOptions();
    const bool onlyPersonal = options.empty() || (options.size() == 1 && options.front() == "personal");
    return !(onlyPersonal && studentOnly);
}

std::vector<std::string> WorkflowSettingsState::toolList(std::string_view provider, bool school) const
{
    auto list = AssistantTools::available(provider, school, false, "");
    std::vector<std::string> extra;
    // A tool that is switched on but not offered for this provider must stay visible, or the user
    // could not switch it off.
    for (const auto& [tool, mode] : tools)
        if (std::ranges::find(list, tool) == list.end()) extra.push_back(tool);
    std::ranges::sort(extra);
    list.insert(list.end(), extra.begin(), extra.end());
    return list;
}

bool WorkflowSettingsState::toolOn(const std::string& tool) const
{
    const auto found = tools.find(tool);
    return found != tools.end() && isMode(found->second);
}

void WorkflowSettingsState::setTool(const std::string& tool, bool on)
{
    if (!on) {
        tools.erase(tool);
        return;
    }
    const auto found = tools.find(tool);
    // "auto" survives only while the entry exists. Switching a tool off erases it, so off and on
    // again turns "auto" into "enabled".
    const bool automatic = found != tools.end() && found->second.stringValue() && *found->second.stringValue() == "auto";
    tools.insert_or_assign(tool, AnyValue(automatic ? "auto" : "enabled"));
}

void keepAttachedFiles(const FlamelinkStore::DatabaseProvider& databases, const std::string& uid, const std::vector<std::string>& names)
{
    if (!databases || names.empty()) return;
    // The file library writes every record of "bestanden" as a whole document in the default database, also
    // for tenants with a database of their own. A store made with the tenant key would look in the tenant's
    // database and never find the author's records, so the store is made for the default database.
    FlamelinkStore store(uid, "default", databases);
    const auto database = store.database("bestanden");
    if (!database || !*database) return;
    for (const auto& name : names) {
        const auto found = (*database)
                               ->collection("bestanden")
                               .where("_fl_meta_.createdBy", CloudBackend::FilterOperator::equal, AnyValue(uid))
                               .where("file", CloudBackend::FilterOperator::equal, AnyValue(name))
                               .limit(1)
                               .get();
        if (!found || found->documents.empty() || !found->documents.front().fields) continue;
        const auto& document = found->documents.front();
        const auto expiry = document.fields->find("vervaltOp");
        // Records without an expiry, or with a null one, need no write.
        if (expiry == document.fields->end() || expiry->second.isNull()) continue;
        // The update wants the bare document id, the part after the last slash: "bestanden/abc"
        // gives "abc".
        const auto slash = document.path.rfind('/');
        const auto id = slash == std::string::npos ? document.path : document.path.substr(slash + 1);
        (void)store.updateDocument("bestanden", id, {{"vervaltOp", AnyValue()}}, "publish");
    }
}

} // namespace Korvane
