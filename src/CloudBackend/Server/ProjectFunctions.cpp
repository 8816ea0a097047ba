// The local server's shared cloud projects: overview, sharing, chats, files, assistants and notes.

#include "CloudBackend/Server/ProjectFunctions.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/CallerTenant.h"
#include "DesktopCore/TextMeasures.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>
#include <set>
#include <string>

namespace CloudBackend {
namespace {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;
using Array = AnyValue::Array;

// Counts the projects one user owns. The test before a create is "at least", so with 99 owned the
// hundredth is accepted and with 100 the next is refused.
constexpr std::size_t projectLimit = 100;

// The message is a key such as "PROJECTS.NOT_FOUND", not a sentence. Changing a key changes what
// the caller of the function receives.
BackendError refused(std::string_view key, StatusCode code = StatusCode::failedPrecondition)
{
    return functionsError(code, std::string(key));
}

// The pointer leads into the value itself, so it must not outlive it.
const std::string* text(const AnyValue* value)
{
    return value ? value->stringValue() : nullptr;
}

// The fallback applies when there is no string at all. A stored empty string is returned as it is
// and does not trigger it.
std::string textOr(const AnyValue* value, std::string fallback = {})
{
    const auto* found = text(value);
    return found ? *found : fallback;
}

std::string textOf(const Map& map, const char* key)
{
    const auto found = map.find(key);
    return found == map.end() ? std::string() : textOr(&found->second);
}

// Elements that are not strings are skipped without an error, so the result can be shorter than
// the stored list.
std::vector<std::string> textList(const AnyValue* value)
{
    std::vector<std::string> out;
    if (value && value->arrayValue())
        for (const auto& element : *value->arrayValue())
            if (element.stringValue()) out.push_back(*element.stringValue());
    return out;
}

AnyValue listOf(const std::vector<std::string>& values)
{
    Array out;
    for (const auto& value : values) out.emplace_back(value);
    return AnyValue(std::move(out));
}

// Returns copies, which callers edit and write back as a whole through mapList. Elements that are
// not maps are left out here and so disappear from the stored list at the next such write.
std::vector<Map> maps(const AnyValue* value)
{
    std::vector<Map> out;
    if (value && value->arrayValue())
        for (const auto& element : *value->arrayValue())
            if (element.mapValue()) out.push_back(*element.mapValue());
    return out;
}

AnyValue mapList(const std::vector<Map>& values)
{
    Array out;
    for (const auto& value : values) out.emplace_back(value);
    return AnyValue(std::move(out));
}

// Compares the whole path, so the caller must pass it in the form a document's value() gives, as
// caller() and access() do. A bare "leerlingen/<id>" is converted that way first.
bool holdsReference(const AnyValue* list, const std::string& path)
{
    if (!list || !list->arrayValue()) return false;
    return std::ranges::any_of(*list->arrayValue(), [&](const AnyValue& element) {
        const auto* reference = element.referenceValue();
        return reference && reference->path == path;
    });
}

std::string trimmed(std::string_view value)
{
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto first = value.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    // A first non-blank was found, so the search from the end finds one too. For "  a b " the
    // positions are 2 and 4, which gives a length of 3 and "a b".
    return std::string(value.substr(first, value.find_last_not_of(blanks) - first + 1));
}

// Writes UTC with a fixed width and three digits of milliseconds, so comparing two results as
// strings orders them by time. reply() and the sorting of notes depend on that. A time 1500 ms
// after the epoch ends in "00:00:01.500Z".
std::string isoTime(std::chrono::system_clock::time_point when)
{
    const auto seconds = std::chrono::system_clock::to_time_t(when);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buffer[40];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &utc);
    char out[48];
    std::snprintf(out, sizeof out, "%s.%03lldZ", buffer, static_cast<long long>(millis));
    return out;
}

// Joins both parts when both are there, otherwise gives the one that is filled, or an empty string
// when neither is.
std::string personName(const DocumentSnapshot& record)
{
    const auto first = textOr(record.get("voornaam"));
    const auto last = textOr(record.get("achternaam"));
    if (!first.empty() && !last.empty()) return first + " " + last;
    return first.empty() ? last : first;
}

// Who calls, in the tenant's database: staff or pupil record, name, home groups.
struct Caller {
    std::string uid;
    // The database of the caller's tenant, through which projects, chats, notes and assistants are
    // read and written.
    std::shared_ptr<Firestore> database;
    // Comes from the claims of the call, not from which record was found.
    bool staff = false;
    // Path of the person's record, "medewerkers/<id>" or "leerlingen/<id>", the same form as in a
    // project's "personIds". Empty when no record carries the caller's address, so it must be
    // checked before it is compared.
    std::string person;
    // The name in the person's record if it has one, else the name claim, else the address.
    std::string name;
    // Home groups the caller is a pupil of, and those he teaches.
    std::set<std::string> memberGroups;
    // Both sets hold paths such as "groepen/<id>", so they compare directly with a project's
    // "groupIds".
    std::set<std::string> taughtGroups;
};

// Builds the caller anew from claims and stored records, so a change of group counts from the next
// request on. Any failed query ends the request rather than leaving a caller with too few rights.
std::expected<Caller, BackendError> caller(LocalBackend& engine, const CallContext& context)
{
    if (!context.uid) return std::unexpected(functionsError(StatusCode::unauthenticated, "Niet aangemeld."));
    Caller found;
    found.uid = *context.uid;
    const AnyValue claims(context.claims);
    const auto flag = [&](const char* key) {
        const auto* value = claims[key];
        return value && value->boolValue().value_or(false);
    };
    found.staff = flag("medewerker") || flag("admin") || flag("badmin") || flag("super");
    auto tenant = callerTenantKey(engine, claims);
    if (!tenant) return std::unexpected(tenant.error());
    // Two levels are unwrapped here: the outer one carries an error, the inner one is empty when
    // the claims lead to no tenant.
    if (!*tenant) return std::unexpected(functionsError(StatusCode::failedPrecondition, "Onbekende organisatie."));
    found.database = **tenant == "default" ? engine.firestore() : engine.firestore(**tenant);
    const auto email = textOr(claims["email"]);
    found.name = textOr(claims["name"], email);
    // Without an address no record can be looked up. The caller then has no person and no groups
    // and reaches projects through his uid alone.
    if (email.empty()) return found;
    // Staff records come first, so someone whose address is in both collections is treated as the
    // staff member.
    for (const auto* collection : {"medewerkers", "leerlingen"}) {
        auto records = found.database->collection(collection).where("email", FilterOperator::equal, email).limit(1).get();
        if (!records) return std::unexpected(records.error());
        if (records->empty()) continue;
        const auto& record = records->documents.front();
        found.person = std::string(collection) + "/" + std::string(record.id());
        if (auto name = personName(record); !name.empty()) found.name = std::move(name);
        break;
    }
    if (found.person.empty()) return found;
    auto groups = found.database->collection("groepen").get();
    if (!groups) return std::unexpected(groups.error());
    // Group lists hold references, so the person's path is taken in the form a reference has
    // before it is compared.
    const auto reference = found.database->document(found.person).value().path;
    // Walks through all groups and tests both lists, because membership is stored in the group and
    // not looked up in the person's record.
    for (const auto& group : groups->documents) {
        const auto path = "groepen/" + std::string(group.id());
        if (holdsReference(group.get("leerlingen"), reference)) found.memberGroups.insert(path);
        if (holdsReference(group.get("medewerkers"), reference)) found.taughtGroups.insert(path);
    }
    return found;
}

// What the caller may do with one project. A supervisor may read it but is stopped by reachable()
// for changes; a member may change its lists and notes; renaming, sharing and deleting are for the
// owner.
enum class Access { none, supervisor, member, owner };

// Serves a single request: the handler makes one, calls run() once and discards it. The caller and
// the cached names therefore never go stale between requests.
class Projects {
public:
    Projects(LocalBackend& engine, Caller who, std::shared_ptr<const DesktopCore::Clock> clock)
        : engine_(engine), who_(std::move(who)), db_(who_.database), clock_(std::move(clock))
    {
    }

    std::expected<AnyValue, BackendError> run(const std::string& action, const AnyValue& payload);

private:
    std::string now() const { return isoTime(clock_->wallNow()); }

    // Tests from the strongest right to the weakest and returns the first that holds, so an owner
    // who is also listed as a person stays the owner.
    Access access(const DocumentSnapshot& project)
    {
        if (textOr(project.get("ownerUid")) == who_.uid) return Access::owner;
        const auto persons = textList(project.get("personIds"));
        // The person is empty for a caller without a record; the check keeps such a caller from
        // matching an empty entry in the list.
        if (!who_.person.empty() && std::ranges::find(persons, who_.person) != persons.end()) return Access::member;
        for (const auto& group : textList(project.get("groupIds")))
            if (who_.memberGroups.contains(group) || who_.taughtGroups.contains(group)) return Access::member;
        // A pupil's project reaches the teachers of the pupil's home group, to read.
        const auto owner = textOr(project.get("ownerPerson"));
        if (owner.starts_with("leerlingen/") && !who_.taughtGroups.empty()) {
            // "ownerPerson" is stored as a plain path, while the groups hold references, so it is
            // converted before the comparison.
            const auto pupil = db_->document(owner).value().path;
            for (const auto& group : who_.taughtGroups) {
                // The group is read again here, and a failed read counts as no access through that
                // group.
                auto record = db_->document(group).get();
                if (record && record->exists() && holdsReference(record->get("leerlingen"), pupil)) return Access::supervisor;
            }
        }
        return Access::none;
    }

    // The project and the caller's access; NOT_FOUND when it is not there for him.
    std::expected<std::pair<DocumentSnapshot, Access>, BackendError> reachable(const AnyValue& payload, bool changing)
    {
        const auto id = textOr(payload["projectId"]);
        // The id becomes part of a document path, so it is checked before the path is built.
        if (id.empty() || !isValidPathSegmentID(id)) return std::unexpected(refused("PROJECTS.NOT_FOUND", StatusCode::notFound));
        auto project = db_->document("projecten/" + id).get();
        if (!project) return std::unexpected(project.error());
        if (!project->exists()) return std::unexpected(refused("PROJECTS.NOT_FOUND", StatusCode::notFound));
        const auto level = access(*project);
        // Gives the same answer as for a project that does not exist, so a caller without access
        // cannot tell the two apart.
        if (level == Access::none) return std::unexpected(refused("PROJECTS.NOT_FOUND", StatusCode::notFound));
        if (changing && level == Access::supervisor) return std::unexpected(refused("PROJECTS.ERRORS.OWNER_ONLY", StatusCode::permissionDenied));
        return std::pair{std::move(*project), level};
    }

    // Looks a name up once per request. An empty name is cached as well, so a missing record
    // shared by many projects is read a single time.
    std::string nameOf(const std::string& path)
    {
        if (auto found = names_.find(path); found != names_.end()) return found->second;
        std::string name;
        // The path comes from stored data, so its form is checked first; a malformed one yields an
        // empty name and no read.
        if (isValidDocumentPath(path))
            if (auto record = db_->document(path).get(); record && record->exists())
                name = path.starts_with("groepen/") ? textOr(record->get("naam")) : personName(*record);
        names_.emplace(path, name);
        return name;
    }

    // Accepts exactly two valid segments: "groepen/a" passes, "groepen" and "groepen/a/b" do not.
    static bool isValidDocumentPath(const std::string& path)
    {
        const auto slash = path.find('/');
        return slash != std::string::npos && path.find('/', slash + 1) == std::string::npos &&
               isValidPathSegmentID(path.substr(0, slash)) && isValidPathSegmentID(path.substr(slash + 1));
    }

    // A malformed id, a failed read and a missing record all give no value, so callers cannot tell
    // them apart and treat each as no chat.
    std::optional<Map> chat(const std::string& chatId)
    {
        if (chatId.empty() || !isValidPathSegmentID(chatId)) return std::nullopt;
        auto record = db_->document("chats/" + chatId).get();
        if (!record || !record->exists()) return std::nullopt;
        return record->data();
    }

    // Returns false for an absent record, so a caller that has passed this test may dereference
    // the optional.
    bool ownChat(const std::optional<Map>& record)
    {
        if (!record) return false;
        const auto meta = record->find("_fl_meta_");
        return meta != record->end() && meta->second.mapValue() && textOf(*meta->second.mapValue(), "createdBy") == who_.uid;
    }

    // Describes the project as this caller sees it. The level is passed in rather than worked out
    // here, because most callers have just determined it.
    AnyValue reply(const DocumentSnapshot& project, Access level)
    {
        const bool owner = level == Access::owner;
        Map out;
        out["id"] = std::string(project.id());
        for (const auto* key : {"name", "instructions", "createdAt", "updatedAt"}) out[key] = textOr(project.get(key));
        out["archived"] = project.get("archived") && project.get("archived")->boolValue().value_or(false);
        out["owner"] = textOr(project.get("ownerName"));
        out["isOwner"] = owner;
        out["supervised"] = level == Access::supervisor;
        const auto persons = textList(project.get("personIds"));
        // Leaving takes the person out of "personIds", so it is offered just to members named
        // there. Someone who is a member through a group has no entry to remove.
        out["canLeave"] = level == Access::member && !who_.person.empty() && std::ranges::find(persons, who_.person) != persons.end();
        Array people;
        for (const auto& id : persons)
            people.emplace_back(Map{{"id", AnyValue(id)}, {"name", AnyValue(nameOf(id))}, {"student", AnyValue(id.starts_with("leerlingen/"))}});
        out["persons"] = AnyValue(std::move(people));
        Array groups;
        for (const auto& id : textList(project.get("groupIds"))) groups.emplace_back(Map{{"id", AnyValue(id)}, {"name", AnyValue(nameOf(id))}});
        out["groups"] = AnyValue(std::move(groups));
        const auto rhythm = project.get("rhythmDays") ? project.get("rhythmDays")->intValue().value_or(0) : 0;
        out["rhythmDays"] = rhythm;
        const auto last = textOr(project.get("lastChatAt"));
        // The field is left out when no chat has been started, so its absence carries meaning for
        // the reader of the reply.
        if (!last.empty()) out["lastChatAt"] = last;
        // Due when a rhythm is set and no chat was started within it.
        out["due"] = rhythm > 0 && (last.empty() || last < isoTime(clock_->wallNow() - std::chrono::hours(24 * rhythm)));
        // "canRemove" mirrors the rule listChange enforces: the owner may remove any entry, a
        // member those he added, a supervisor none. Change both together.
        Array files;
        for (const auto& file : maps(project.get("files")))
            files.emplace_back(Map{{"id", AnyValue(textOf(file, "id"))},
                                   {"title", AnyValue(textOf(file, "title"))},
                                   {"addedBy", AnyValue(textOf(file, "addedByName"))},
                                   {"canRemove", AnyValue(level != Access::supervisor && (owner || textOf(file, "addedByUid") == who_.uid))}});
        out["files"] = AnyValue(std::move(files));
        Array shared;
        for (const auto& entry : maps(project.get("sharedChats"))) {
            // The title is read from the chat itself and so follows a rename. The entry of a chat
            // that cannot be read stays in the list with an empty title, while the owner's name is
            // the one stored when it was shared.
            const auto record = chat(textOf(entry, "chatId"));
            shared.emplace_back(Map{{"chatId", AnyValue(textOf(entry, "chatId"))},
                                    {"title", AnyValue(record ? textOf(*record, "titel") : std::string())},
                                    {"owner", AnyValue(textOf(entry, "ownerName"))},
                                    {"sharedAt", AnyValue(textOf(entry, "sharedAt"))},
                                    {"isOwn", AnyValue(textOf(entry, "ownerUid") == who_.uid)}});
        }
        out["sharedChats"] = AnyValue(std::move(shared));
        Array assistants;
        for (const auto& entry : maps(project.get("assistants")))
            assistants.emplace_back(Map{{"id", AnyValue(textOf(entry, "id"))},
                                        {"name", AnyValue(textOf(entry, "name"))},
                                        {"addedBy", AnyValue(textOf(entry, "addedByName"))},
                                        {"canRemove", AnyValue(level != Access::supervisor && (owner || textOf(entry, "addedByUid") == who_.uid))},
                                        {"sharesAccess", AnyValue(entry.contains("sharesAccess") && entry.at("sharesAccess").boolValue().value_or(false))}});
        out["assistants"] = AnyValue(std::move(assistants));
        return AnyValue(std::move(out));
    }

    // Reads the project again after a write, so the reply shows what is stored, including fields
    // the write did not touch. It does not refuse anyone for lack of access; callers must have
    // checked that before.
    std::expected<AnyValue, BackendError> current(const std::string& id)
    {
        auto project = db_->document("projecten/" + id).get();
        if (!project) return std::unexpected(project.error());
        if (!project->exists()) return std::unexpected(refused("PROJECTS.NOT_FOUND", StatusCode::notFound));
        return reply(*project, access(*project));
    }

    std::expected<AnyValue, BackendError> overview();
    std::expected<AnyValue, BackendError> colleagues();
    std::expected<AnyValue, BackendError> saveProject(const AnyValue& payload);
    std::expected<AnyValue, BackendError> moveChat(const AnyValue& payload);
    std::expected<AnyValue, BackendError> listChange(const std::string& action, const AnyValue& payload);
    std::expected<AnyValue, BackendError> sharedChat(const AnyValue& payload);
    std::expected<AnyValue, BackendError> notes(const std::string& action, const AnyValue& payload);

    // Needed beside the tenant's database because listChange looks files up in the engine's
    // default one.
    LocalBackend& engine_;
    Caller who_;
    // Must stay declared after who_: members are initialised in the order of declaration, and this
    // one is copied from who_.database.
    std::shared_ptr<Firestore> db_;
    std::shared_ptr<const DesktopCore::Clock> clock_;
    // Names by document path, filled by nameOf.
    std::map<std::string, std::string> names_;
};

// Reads all projects of the tenant and filters them here, since access depends on the caller's
// groups as well as on the project. Those he may just read go into a separate list.
std::expected<AnyValue, BackendError> Projects::overview()
{
    auto all = db_->collection("projecten").get();
    if (!all) return std::unexpected(all.error());
    Array own;
    Array supervised;
    for (const auto& project : all->documents) {
        const auto level = access(project);
        if (level == Access::none) continue;
        (level == Access::supervisor ? supervised : own).push_back(reply(project, level));
    }
    // "canShare" follows the rule in saveProject, which refuses persons and groups from callers
    // who are not staff.
    return AnyValue(Map{{"projects", AnyValue(std::move(own))}, {"supervised", AnyValue(std::move(supervised))}, {"canShare", AnyValue(who_.staff)}});
}

// Lists whom a staff member can share with: the other staff, the groups he teaches and the pupils
// in them.
std::expected<AnyValue, BackendError> Projects::colleagues()
{
    if (!who_.staff) return std::unexpected(refused("PROJECTS.ERRORS.STAFF_ONLY", StatusCode::permissionDenied));
    Array persons;
    auto staff = db_->collection("medewerkers").get();
    if (!staff) return std::unexpected(staff.error());
    for (const auto& record : staff->documents) {
        const auto path = "medewerkers/" + std::string(record.id());
        // The caller's own record is left out, since he is not someone to share with.
        if (path != who_.person) persons.emplace_back(Map{{"id", AnyValue(path)}, {"name", AnyValue(personName(record))}});
    }
    Array groups;
    // A set, so a pupil who is in two of the caller's groups is offered once.
    std::set<std::string> pupils;
    for (const auto& group : who_.taughtGroups) {
        auto record = db_->document(group).get();
        // An unreadable group is passed over; the rest of the list is still returned.
        if (!record || !record->exists()) continue;
        groups.emplace_back(Map{{"id", AnyValue(group)}, {"name", AnyValue(textOr(record->get("naam")))}});
        if (const auto* list = record->get("leerlingen"); list && list->arrayValue())
            for (const auto& element : *list->arrayValue())
                if (const auto* reference = element.referenceValue()) {
                    // Cuts the reference to its last segment and rebuilds the short path that
                    // "personIds" uses. With no slash, npos + 1 wraps to 0 and the whole path is
                    // taken as the id.
                    const auto slash = reference->path.rfind('/');
                    pupils.insert("leerlingen/" + reference->path.substr(slash + 1));
                }
    }
    for (const auto& pupil : pupils)
        persons.emplace_back(Map{{"id", AnyValue(pupil)}, {"name", AnyValue(nameOf(pupil))}, {"student", AnyValue(true)}});
    return AnyValue(Map{{"colleagues", AnyValue(std::move(persons))}, {"groups", AnyValue(std::move(groups))}});
}

// Checks all fields first, then changes the project named by "projectId" or, without one, creates
// it under "newProjectId". Nothing is written when a check fails.
std::expected<AnyValue, BackendError> Projects::saveProject(const AnyValue& payload)
{
    const auto* fields = payload["project"];
    if (!fields || !fields->mapValue()) return std::unexpected(refused("PROJECTS.ERRORS.SAVE", StatusCode::invalidArgument));
    const auto name = trimmed(textOr((*fields)["name"]));
    const auto instructions = trimmed(textOr((*fields)["instructions"]));
    // Lengths are counted in UTF-16 units after trimming, so a character outside the basic plane,
    // such as most emoji, counts as two. A name of 120 units is still accepted, and one of blanks
    // alone counts as empty.
    const auto units = DesktopCore::utf16Length(name);
    if (units == 0 || units > 120 || DesktopCore::utf16Length(instructions) > 20000)
        return std::unexpected(refused("PROJECTS.ERRORS.SAVE", StatusCode::invalidArgument));
    // The pointers are kept beside the lists because a list that was not sent and an empty one
    // mean different things below.
    const auto* personIds = (*fields)["personIds"];
    const auto* groupIds = (*fields)["groupIds"];
    const auto persons = textList(personIds);
    const auto groups = textList(groupIds);
    // Callers who are not staff may still send both lists as long as they are empty.
    if ((!persons.empty() || !groups.empty()) && !who_.staff)
        return std::unexpected(refused("PROJECTS.ERRORS.STAFF_ONLY", StatusCode::permissionDenied));
    // Just the form and the collection of each path are checked. For a path without a record,
    // nameOf later gives an empty name.
    for (const auto& path : persons)
        if (!isValidDocumentPath(path) || !(path.starts_with("medewerkers/") || path.starts_with("leerlingen/")))
            return std::unexpected(refused("PROJECTS.ERRORS.SAVE", StatusCode::invalidArgument));
    for (const auto& path : groups)
        if (!isValidDocumentPath(path) || !path.starts_with("groepen/")) return std::unexpected(refused("PROJECTS.ERRORS.SAVE", StatusCode::invalidArgument));
    const auto rhythm = (*fields)["rhythmDays"] ? (*fields)["rhythmDays"]->intValue().value_or(0) : 0;
    // A rhythm other than 1, 7, 14 or 30 days is stored as 0, which reply() treats as no rhythm:
    // 10 becomes 0, not the nearest allowed value.
    Map changes{{"name", AnyValue(name)}, {"instructions", AnyValue(instructions)},
                {"rhythmDays", AnyValue(rhythm == 1 || rhythm == 7 || rhythm == 14 || rhythm == 30 ? rhythm : 0)}, {"updatedAt", AnyValue(now())}};
    // A list that was sent replaces the stored one, even when empty, which ends the sharing. One
    // that was not sent leaves the stored list as it is.
    if (personIds) changes["personIds"] = listOf(persons);
    if (groupIds) changes["groupIds"] = listOf(groups);

    std::string id = textOr(payload["projectId"]);
    if (!id.empty()) {
        auto found = reachable(payload, true);
        if (!found) return std::unexpected(found.error());
        // reachable() has already turned supervisors away; this stops the members.
        if (found->second != Access::owner) return std::unexpected(refused("PROJECTS.ERRORS.OWNER_ONLY", StatusCode::permissionDenied));
        // The merge keeps fields that are not in the changes, such as the files, the shared chats
        // and the creation time.
        if (auto updated = db_->document("projecten/" + id).set(changes, true); !updated) return std::unexpected(updated.error());
        return current(id);
    }
    // The caller chooses the new identifier, which is what lets a repeated create be recognised.
    id = textOr(payload["newProjectId"]);
    if (id.empty() || !isValidPathSegmentID(id)) return std::unexpected(refused("PROJECTS.ERRORS.SAVE", StatusCode::invalidArgument));
    auto existing = db_->document("projecten/" + id).get();
    if (!existing) return std::unexpected(existing.error());
    // A retried create finds its own project; someone else's identifier is not taken over.
    if (existing->exists()) {
        if (textOr(existing->get("ownerUid")) != who_.uid) return std::unexpected(refused("PROJECTS.ERRORS.OWNER_ONLY", StatusCode::permissionDenied));
        // A repeated create returns the project as stored; the fields sent with the repeat are not
        // written.
        return reply(*existing, Access::owner);
    }
    // Counted after the lookup above, so repeating the create of the hundredth project still
    // succeeds instead of hitting the limit.
    auto owned = db_->collection("projecten").where("ownerUid", FilterOperator::equal, who_.uid).get();
    if (!owned) return std::unexpected(owned.error());
    if (owned->size() >= projectLimit) return std::unexpected(refused("PROJECTS.ERRORS.LIMIT", StatusCode::resourceExhausted));
    changes["createdAt"] = now();
    changes["archived"] = false;
    changes["ownerUid"] = who_.uid;
    changes["ownerName"] = who_.name;
    // access() needs this to find the teachers of a pupil who owns a project. It is empty when the
    // owner has no record, and then the project has no supervisors.
    changes["ownerPerson"] = who_.person;
    if (!changes.contains("personIds")) changes["personIds"] = listOf({});
    if (!changes.contains("groupIds")) changes["groupIds"] = listOf({});
    for (const auto* list : {"files", "sharedChats", "assistants"}) changes[list] = AnyValue(Array{});
    // Written without merging, since the lookup above found no document under this identifier.
    if (auto created = db_->document("projecten/" + id).set(changes); !created) return std::unexpected(created.error());
    return current(id);
}

// Puts a chat into a project, or takes it out of any when "projectId" is empty. The writes follow
// one another: the old project's shared list, the chat, then the new project's time stamp. A
// failure ends the sequence, and earlier writes stay.
std::expected<AnyValue, BackendError> Projects::moveChat(const AnyValue& payload)
{
    const auto chatId = textOr(payload["chatId"]);
    const auto record = chat(chatId);
    // Also covers a chat that could not be read, so the record is present from here on.
    if (!ownChat(record)) return std::unexpected(refused("PROJECTS.ERRORS.CHAT_NOT_ALLOWED", StatusCode::permissionDenied));
    const auto target = textOr(payload["projectId"]);
    if (!target.empty()) {
        // Asked for as a change, so a supervisor cannot put chats into a pupil's project.
        auto found = reachable(payload, true);
        if (!found) return std::unexpected(found.error());
    }
    // The chat leaves the shared list of the project it was in.
    const auto previous = textOf(*record, "projectId");
    // Moving a chat to the project it is already in keeps its shared entry. The caller needs no
    // access to the old project, since the chat is his own.
    if (!previous.empty() && previous != target && isValidPathSegmentID(previous))
        if (auto old = db_->document("projecten/" + previous).get(); old && old->exists()) {
            auto entries = maps(old->get("sharedChats"));
            std::erase_if(entries, [&](const Map& entry) { return textOf(entry, "chatId") == chatId; });
            if (auto written = db_->document("projecten/" + previous).set({{"sharedChats", mapList(entries)}}, true); !written)
                return std::unexpected(written.error());
        }
    // An empty value takes the place of the old project id and reads back as an empty string,
    // which means no project.
    auto written = db_->document("chats/" + chatId).set({{"projectId", target.empty() ? AnyValue() : AnyValue(target)}}, true);
    if (!written) return std::unexpected(written.error());
    // Restarts the rhythm: reply() measures from this time whether the project is due.
    if (!target.empty())
        if (auto stamped = db_->document("projecten/" + target).set({{"lastChatAt", AnyValue(now())}}, true); !stamped)
            return std::unexpected(stamped.error());
    return AnyValue(Map{});
}

// Handles adding and removing for files, assistants and shared chats. Each branch edits a copy of
// one list and hands it to write(), and each first settles whether the caller may touch that
// entry.
std::expected<AnyValue, BackendError> Projects::listChange(const std::string& action, const AnyValue& payload)
{
    auto found = reachable(payload, true);
    if (!found) return std::unexpected(found.error());
    // These names refer into the result above, which must stay alive as long as they are used.
    const auto& [project, level] = *found;
    const auto id = std::string(project.id());
    const bool owner = level == Access::owner;
    // Replaces the one list in full and merges, so the other fields stay, then answers with the
    // project as stored. The whole list is written, which works because requests are handled one
    // at a time.
    const auto write = [&](const char* list, const std::vector<Map>& entries) -> std::expected<AnyValue, BackendError> {
        if (auto written = db_->document("projecten/" + id).set({{list, mapList(entries)}, {"updatedAt", AnyValue(now())}}, true); !written)
            return std::unexpected(written.error());
        return current(id);
    };
    if (action == "addFile" || action == "removeFile") {
        const auto fileId = textOr(payload["fileId"]);
        auto files = maps(project.get("files"));
        if (action == "removeFile") {
            const auto entry = std::ranges::find_if(files, [&](const Map& file) { return textOf(file, "id") == fileId; });
            // Removing what is not there succeeds without a write, so a repeated removal does no
            // harm and does not move "updatedAt".
            if (entry == files.end()) return current(id);
            if (!owner && textOf(*entry, "addedByUid") != who_.uid)
                return std::unexpected(refused("PROJECTS.ERRORS.OWNER_ONLY", StatusCode::permissionDenied));
            files.erase(entry);
            return write("files", files);
        }
        if (fileId.empty() || !isValidPathSegmentID(fileId)) return std::unexpected(refused("PROJECTS.ERRORS.FILE_NOT_ALLOWED", StatusCode::permissionDenied));
        // Files are looked up in the engine's default database, whatever the caller's tenant,
        // while the project itself is in the tenant's.
        auto file = engine_.firestore()->document("bestanden/" + fileId).get();
        if (!file) return std::unexpected(file.error());
        // A file must be the caller's own. A missing one gets the same answer as somebody else's.
        if (!file->exists() || textOr(file->get("_fl_meta_.createdBy")) != who_.uid)
            return std::unexpected(refused("PROJECTS.ERRORS.FILE_NOT_ALLOWED", StatusCode::permissionDenied));
        // A file already listed is not added again and keeps its first "addedBy". The list is
        // still written, so "updatedAt" moves on. Without a stored file name the id serves as
        // title.
        if (std::ranges::none_of(files, [&](const Map& entry) { return textOf(entry, "id") == fileId; }))
            files.push_back({{"id", AnyValue(fileId)}, {"title", AnyValue(textOr(file->get("originalFileName"), fileId))},
                             {"addedByUid", AnyValue(who_.uid)}, {"addedByName", AnyValue(who_.name)}});
        return write("files", files);
    }
    if (action == "addAssistant" || action == "removeAssistant") {
        const auto assistantId = textOr(payload["assistantId"]);
        auto assistants = maps(project.get("assistants"));
        if (action == "removeAssistant") {
            const auto entry = std::ranges::find_if(assistants, [&](const Map& item) { return textOf(item, "id") == assistantId; });
            if (entry == assistants.end()) return current(id);
            if (!owner && textOf(*entry, "addedByUid") != who_.uid)
                return std::unexpected(refused("PROJECTS.ERRORS.OWNER_ONLY", StatusCode::permissionDenied));
            assistants.erase(entry);
            return write("assistants", assistants);
        }
        if (assistantId.empty() || !isValidPathSegmentID(assistantId))
            return std::unexpected(refused("PROJECTS.ERRORS.ASSISTANT_NOT_ALLOWED", StatusCode::permissionDenied));
        auto assistant = db_->document("assistenten/" + assistantId).get();
        if (!assistant) return std::unexpected(assistant.error());
        if (!assistant->exists()) return std::unexpected(refused("PROJECTS.ERRORS.ASSISTANT_NOT_ALLOWED", StatusCode::permissionDenied));
        // Any existing assistant can be added, but "sharesAccess" is recorded as true just when
        // the person adding it also created it.
        const bool mine = textOr(assistant->get("_fl_meta_.createdBy")) == who_.uid;
        if (std::ranges::none_of(assistants, [&](const Map& item) { return textOf(item, "id") == assistantId; }))
            assistants.push_back({{"id", AnyValue(assistantId)}, {"name", AnyValue(textOr(assistant->get("naam")))},
                                  {"addedByUid", AnyValue(who_.uid)}, {"addedByName", AnyValue(who_.name)}, {"sharesAccess", AnyValue(mine)}});
        return write("assistants", assistants);
    }
    // shareChat, unshareChat
    const auto chatId = textOr(payload["chatId"]);
    auto shared = maps(project.get("sharedChats"));
    // The iterator is valid until the list is changed, so both branches below test it before they
    // erase or append.
    const auto entry = std::ranges::find_if(shared, [&](const Map& item) { return textOf(item, "chatId") == chatId; });
    if (action == "unshareChat") {
        if (entry == shared.end()) return current(id);
        // The owner of the project may withdraw any chat, a member his own.
        if (!owner && textOf(*entry, "ownerUid") != who_.uid)
            return std::unexpected(refused("PROJECTS.ERRORS.CHAT_NOT_ALLOWED", StatusCode::permissionDenied));
        shared.erase(entry);
        return write("sharedChats", shared);
    }
    const auto record = chat(chatId);
    // The chat must be the caller's and already belong to this project, so moveChat comes before
    // sharing.
    if (!ownChat(record) || textOf(*record, "projectId") != id)
        return std::unexpected(refused("PROJECTS.ERRORS.CHAT_NOT_ALLOWED", StatusCode::permissionDenied));
    // Sharing a chat again keeps the first entry with its original "sharedAt".
    if (entry == shared.end())
        shared.push_back({{"chatId", AnyValue(chatId)}, {"ownerUid", AnyValue(who_.uid)}, {"ownerName", AnyValue(who_.name)}, {"sharedAt", AnyValue(now())}});
    return write("sharedChats", shared);
}

// Shows a shared chat to anyone who can reach the project, supervisors included. Being on the
// project's list is what gives access, so the chat's owner is not checked.
std::expected<AnyValue, BackendError> Projects::sharedChat(const AnyValue& payload)
{
    auto found = reachable(payload, false);
    if (!found) return std::unexpected(found.error());
    const auto chatId = textOr(payload["chatId"]);
    const auto entries = maps(found->first.get("sharedChats"));
    const auto entry = std::ranges::find_if(entries, [&](const Map& item) { return textOf(item, "chatId") == chatId; });
    if (entry == entries.end()) return std::unexpected(refused("PROJECTS.ERRORS.CHAT_NOT_ALLOWED", StatusCode::permissionDenied));
    const auto record = chat(chatId);
    // The title is empty when the chat record cannot be read; the owner and the time come from the
    // list entry, so the turns can still be shown.
    Map chatReply{{"chatId", AnyValue(chatId)}, {"title", AnyValue(record ? textOf(*record, "titel") : std::string())},
                  {"owner", AnyValue(textOf(*entry, "ownerName"))}, {"sharedAt", AnyValue(textOf(*entry, "sharedAt"))},
                  {"isOwn", AnyValue(textOf(*entry, "ownerUid") == who_.uid)}};
    // Turns point to their chat with a reference, so the comparison value must be a reference too
    // and not the bare id.
    auto turns = db_->collection("chatberichten").where("chat", FilterOperator::equal, AnyValue(db_->document("chats/" + chatId).value())).get();
    if (!turns) return std::unexpected(turns.error());
    auto documents = turns->documents;
    // Sorted oldest first, with turns lacking a time at the end. The sort is stable, so turns with
    // equal or missing times keep the order the query gave them.
    std::ranges::stable_sort(documents, [](const DocumentSnapshot& a, const DocumentSnapshot& b) {
        const auto* first = a.get("_fl_meta_.createdDate");
        const auto* second = b.get("_fl_meta_.createdDate");
        const auto left = first ? first->timestampValue() : std::nullopt;
        const auto right = second ? second->timestampValue() : std::nullopt;
        if (left && right) return *left < *right;
        // Reached when at least one time is missing. The result is true solely when the left has
        // one and the right has none, so two without a time count as equal, as the sort requires.
        return left.has_value() && !right.has_value();
    });
    Array messages;
    for (const auto& turn : documents) {
        const auto* created = turn.get("_fl_meta_.createdDate");
        const auto stamp = created ? created->timestampValue() : std::nullopt;
        // The time is built from whole seconds, so "createdAt" ends in ".000Z" here; a turn
        // without a time gets an empty string.
        messages.emplace_back(Map{{"id", AnyValue(std::string(turn.id()))},
                                  {"prompt", AnyValue(textOr(turn.get("prompt")))},
                                  {"response", AnyValue(textOr(turn.get("response")))},
                                  {"createdAt", AnyValue(stamp ? isoTime(std::chrono::system_clock::time_point(std::chrono::seconds(stamp->seconds))) : std::string())}});
    }
    return AnyValue(Map{{"chat", AnyValue(std::move(chatReply))}, {"messages", AnyValue(std::move(messages))}});
}

// Lists, saves and deletes the notes of one project. Listing is open to supervisors; the other two
// actions count as changes and are refused to them.
std::expected<AnyValue, BackendError> Projects::notes(const std::string& action, const AnyValue& payload)
{
    auto found = reachable(payload, action != "notes");
    if (!found) return std::unexpected(found.error());
    const auto projectId = std::string(found->first.id());
    // One form for listed and saved notes, so both replies carry the same fields. Missing ones
    // become empty strings.
    const auto noteReply = [](const DocumentSnapshot& note) {
        Map out{{"id", AnyValue(std::string(note.id()))}};
        for (const auto* key : {"title", "content", "source", "createdAt", "updatedAt"}) out[key] = textOr(note.get(key));
        out["tags"] = listOf(textList(note.get("tags")));
        return AnyValue(std::move(out));
    };
    if (action == "notes") {
        auto notes = db_->collection("projectNotities").where("projectId", FilterOperator::equal, projectId).get();
        if (!notes) return std::unexpected(notes.error());
        auto documents = notes->documents;
        std::ranges::stable_sort(documents, [](const DocumentSnapshot& a, const DocumentSnapshot& b) {
            // Creation times are written by now() with a fixed width, so comparing the strings
            // gives the order of time.
            return textOr(a.get("createdAt")) < textOr(b.get("createdAt"));
        });
        Array out;
        for (const auto& note : documents) out.push_back(noteReply(note));
        return AnyValue(Map{{"notes", AnyValue(std::move(out))}});
    }
    auto noteId = textOr(payload["noteId"]);
    if (!noteId.empty()) {
        if (!isValidPathSegmentID(noteId)) return std::unexpected(refused("PROJECTS.NOT_FOUND", StatusCode::notFound));
        auto existing = db_->document("projectNotities/" + noteId).get();
        if (!existing) return std::unexpected(existing.error());
        // The note must belong to the project that was checked above. Otherwise access to one
        // project would open the notes of another through their ids.
        if (!existing->exists() || textOr(existing->get("projectId")) != projectId)
            return std::unexpected(refused("PROJECTS.NOT_FOUND", StatusCode::notFound));
    }
    if (action == "deleteNote") {
        if (auto removed = db_->document("projectNotities/" + noteId).remove(); !removed) return std::unexpected(removed.error());
        return AnyValue(Map{});
    }
    const auto* note = payload["note"];
    // A request without a note gives an empty title, which the check below refuses.
    const auto title = trimmed(textOr(note ? (*note)["title"] : nullptr));
    const auto content = textOr(note ? (*note)["content"] : nullptr);
    const auto tags = textList(note ? (*note)["tags"] : nullptr);
    // The content is trimmed for these checks but stored as sent, so its leading spaces and line
    // breaks survive. The title is stored trimmed.
    if (title.empty() || DesktopCore::utf16Length(title) > 200 || trimmed(content).empty() || DesktopCore::utf16Length(trimmed(content)) > 20000 ||
        tags.size() > 20)
        return std::unexpected(refused("PROJECTS.ERRORS.SAVE", StatusCode::invalidArgument));
    Map fields{{"projectId", AnyValue(projectId)}, {"title", AnyValue(title)}, {"content", AnyValue(content)}, {"tags", listOf(tags)},
               {"updatedAt", AnyValue(now())}};
    // These fields are set once, at creation. An edit leaves them out and the merge below keeps
    // them, so an edited note holds its place in the list.
    if (noteId.empty()) {
        noteId = db_->collection("projectNotities").document().id();
        fields["createdAt"] = now();
        fields["source"] = "manual";
        fields["ownerUid"] = who_.uid;
    }
    if (auto written = db_->document("projectNotities/" + noteId).set(fields, true); !written) return std::unexpected(written.error());
    // Read back because an edit holds just the changed fields, while the reply also needs the
    // creation time and source.
    auto saved = db_->document("projectNotities/" + noteId).get();
    if (!saved) return std::unexpected(saved.error());
    return AnyValue(Map{{"note", noteReply(*saved)}});
}

// Chooses the method by the action's name. Access is not checked centrally: each branch has to do
// that itself, and new actions must too.
std::expected<AnyValue, BackendError> Projects::run(const std::string& action, const AnyValue& payload)
{
    if (action == "overview") return overview();
    if (action == "colleagues") return colleagues();
    if (action == "saveProject") return saveProject(payload);
    if (action == "deleteProject" || action == "leaveProject") {
        // Asked for as a read, so that supervisors also get this far and are refused by the more
        // specific checks below.
        auto found = reachable(payload, false);
        if (!found) return std::unexpected(found.error());
        const auto id = std::string(found->first.id());
        if (action == "deleteProject") {
            if (found->second != Access::owner) return std::unexpected(refused("PROJECTS.ERRORS.OWNER_ONLY", StatusCode::permissionDenied));
            if (auto removed = db_->document("projecten/" + id).remove(); !removed) return std::unexpected(removed.error());
            return AnyValue(Map{});
        }
        // An owner has to delete the project instead; if he could leave, it would remain without
        // anyone able to manage it.
        if (found->second == Access::owner) return std::unexpected(refused("PROJECTS.ERRORS.OWNER_CANNOT_LEAVE"));
        auto persons = textList(found->first.get("personIds"));
        // Nothing erased means the caller is not named personally, as with a supervisor or someone
        // who is a member through a group. That is refused, in line with "canLeave".
        if (std::erase(persons, who_.person) == 0) return std::unexpected(refused("PROJECTS.ERRORS.OWNER_ONLY", StatusCode::permissionDenied));
        if (auto written = db_->document("projecten/" + id).set({{"personIds", listOf(persons)}}, true); !written) return std::unexpected(written.error());
        return AnyValue(Map{});
    }
    if (action == "moveChat") return moveChat(payload);
    if (action == "addFile" || action == "removeFile" || action == "addAssistant" || action == "removeAssistant" || action == "shareChat" ||
        action == "unshareChat")
        return listChange(action, payload);
    if (action == "sharedChat") return sharedChat(payload);
    if (action == "notes" || action == "saveNote" || action == "deleteNote") return notes(action, payload);
    if (action == "chatContext") {
        const auto record = chat(textOr(payload["chatId"]));
        if (!ownChat(record)) return std::unexpected(refused("PROJECTS.ERRORS.CHAT_NOT_ALLOWED", StatusCode::permissionDenied));
        // The project comes from the chat's own record, not from the request. A chat in no project
        // gives an empty id and so ends as PROJECTS.NOT_FOUND.
        auto found = reachable(AnyValue(Map{{"projectId", AnyValue(textOf(*record, "projectId"))}}), false);
        if (!found) return std::unexpected(found.error());
        Array fileNames;
        for (const auto& file : maps(found->first.get("files"))) fileNames.emplace_back(textOf(file, "title"));
        return AnyValue(Map{{"prompt", AnyValue(textOr(found->first.get("instructions")))},
                            {"name", AnyValue(textOr(found->first.get("name")))},
                            {"fileNames", AnyValue(std::move(fileNames))}});
    }
    return std::unexpected(functionsError(StatusCode::invalidArgument, "Onbekende actie."));
}

} // namespace

FunctionHandler projectFunction(LocalBackend& backend, std::shared_ptr<const DesktopCore::Clock> clock)
{
    // The handler keeps a plain pointer, so the backend must outlive it.
    LocalBackend* engine = &backend;
    // Shared because the handler may be copied: a mutex cannot be, and all copies must lock the
    // same one. Another call of projectFunction makes a lock of its own, so the protection holds
    // within one handler.
    auto serial = std::make_shared<std::mutex>();
    return [engine, clock, serial](const AnyValue& request, const CallContext& context,
                                   const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
        const auto& payload = callPayload(request);
        const auto action = textOr(payload["action"]);
        // One request at a time: read, check and write of a project never interleave.
        const std::lock_guard lock(*serial);
        // The caller is also worked out under the lock, so the groups his access rests on are read
        // in the same turn as the project.
        auto who = caller(*engine, context);
        if (!who) return std::unexpected(who.error());
        return Projects(*engine, std::move(*who), clock).run(action, payload);
    };
}

void registerProjectFunctions(LocalBackend& backend, std::shared_ptr<const DesktopCore::Clock> clock)
{
    backend.functionRegistry().registerFunction("projecten", projectFunction(backend, std::move(clock)));
}

} // namespace CloudBackend
