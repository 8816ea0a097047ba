// The local server's assistant library: reading, listing, saving, sharing and removing assistants and workflows.

#include "CloudBackend/Server/AssistantLibraryFunctions.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/CallerTenant.h"
#include "CloudBackend/Server/TeacherOversightFunctions.h"
#include "CloudBackend/Server/TextForms.h"
#include "CloudBackend/ValueOrder.h"
#include "CloudBackend/Wire/CallableMarks.h"
#include "DesktopCore/Expected.h"
#include "DesktopCore/NameBasedUUID.h"

#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <tuple>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

using Reply = std::expected<AnyValue, BackendError>;
using Map = AnyValue::Map;

// Answers the calls with which the library and the console read, change, share and convert
// assistants and workflows. Each registered function resolves the caller first and hands it with
// the payload to the handler for the action. Handlers for a stored item find it through stored,
// then ask visible whether the caller may know of it and manageable whether they may change it.
// save raises the record's "revision", and a caller who sends an outdated one is refused, so edits
// don't silently overwrite each other. The handlers that consult the model server return proposals
// and store nothing.
BackendError refused(StatusCode code, std::string message) { return functionsError(code, std::move(message)); }

// Null means the key is absent; a key that holds a null value still gives a pointer. It points
// into the map and must not be kept past a change to it.
const AnyValue* member(const Map& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

// An absent key, a value of another type and an empty text all read as "". Use member where that
// difference matters.
std::string textOf(const Map& map, std::string_view key)
{
    const auto* value = member(map, key);
    return value && value->stringValue() ? *value->stringValue() : std::string();
}

// Only a stored boolean true counts: a missing key, or the text "true", is false.
bool flagOf(const Map& map, std::string_view key)
{
    const auto* value = member(map, key);
    return value && value->boolValue() == true;
}

// Returns a reference into the record, or to one shared empty map when there is no metadata, so
// callers can look up keys without a test. The record must outlive the result.
const Map& metaOf(const Map& record)
{
    static const Map empty;
    const auto* meta = member(record, "_fl_meta_");
    return meta && meta->mapValue() ? *meta->mapValue() : empty;
}

// "groepen/12" gives "12". Without a slash rfind returns npos, adding one wraps to 0, and the
// whole text comes back.
std::string lastSegment(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Elements that aren't references are skipped, and a missing list gives an empty result. Only the
// path is kept, without the reference's database, so later comparisons are between paths.
std::vector<std::string> referencePaths(const Map& record, std::string_view key)
{
    std::vector<std::string> out;
    const auto* list = member(record, key);
    if (!list || !list->arrayValue()) return out;
    for (const auto& element : *list->arrayValue())
        if (const auto* reference = element.referenceValue()) out.push_back(reference->path);
    return out;
}

// Who calls: roles from the token, the staff or pupil record of their e-mail address, its schools
// and the groups that hold it.
struct Caller {
    std::string uid;
    std::string tenant;
    std::shared_ptr<Firestore> database;
    std::set<std::string> roles;
    // "medewerkers/<id>" or "leerlingen/<id>". Empty when the token has no e-mail address or no
    // record carries it; schools and groupPaths are then empty too.
    std::optional<std::string> profilePath;
    // Bare school ids, the last segment of each reference, ready to compare with a record's
    // school.
    std::set<std::string> schools;
    // Whole paths such as "groepen/12" or "lesgroepen/12", because the same id may occur in both
    // collections.
    std::set<std::string> groupPaths;

    bool has(std::string_view role) const { return roles.contains(std::string(role)); }
    bool staff() const { return has("medewerker") || has("admin") || has("badmin") || has("super"); }
    // Someone with both a pupil and a staff role counts as staff. A token with none of the roles
    // is neither, so "not staff" doesn't mean "pupil".
    bool pupilOnly() const { return has("leerling") && !staff(); }
};

// Builds the caller in steps that each rest on the one before: roles from the token, then the
// tenant, then the profile by e-mail address in that tenant's database, then the groups that hold
// the profile. It runs anew for each request, so a changed role or group counts at the next call.
std::expected<Caller, BackendError> caller(LocalBackend& engine, const CallContext& context)
{
    // The uid becomes part of document ids further on, as in preset, so it must be a valid path
    // segment and not merely present.
    if (!context.uid || !isValidPathSegmentID(*context.uid)) return std::unexpected(refused(StatusCode::unauthenticated, "Niet aangemeld."));
    Caller who;
    who.uid = *context.uid;
    // A role counts only when its claim is the boolean true; a claim that is present but false, or
    // of another type, gives nothing.
    for (const auto* role : {"leerling", "medewerker", "admin", "badmin", "super"})
        if (const auto found = context.claims.find(role); found != context.claims.end() && found->second.boolValue() == true)
            who.roles.insert(role);
    const AnyValue claims(context.claims);
    auto tenant = TRY(callerTenantKey(engine, claims));
    if (!tenant) return std::unexpected(refused(StatusCode::failedPrecondition, "Onbekende organisatie."));
    who.tenant = *tenant;
    // "default" is this code's key for the default database and is not passed on as a database
    // name.
    who.database = who.tenant == "default" ? engine.firestore() : engine.firestore(who.tenant);
    const auto* email = claims["email"] ? claims["email"]->stringValue() : nullptr;
    // Without an address the caller keeps uid, roles and tenant, and can still reach their own
    // items and what is shared with the whole board.
    if (!email) return who;
    // Staff records are searched first and the loop stops at the first hit, so an address found in
    // both collections gives the staff profile only.
    for (const auto* collection : {"medewerkers", "leerlingen"}) {
        // The address is lowered before the query, which compares exactly: stored addresses have
        // to be in lower case to be found.
        auto found = TRY(who.database->collection(collection).where("email", FilterOperator::equal, lowered(*email)).limit(1).get());
        if (found.empty()) continue;
        const auto& profile = found.documents.front();
        who.profilePath = std::string(collection) + "/" + std::string(profile.id());
        const auto data = profile.data();
        // These two fields hold a single reference each, the one below a list. The set merges a
        // school that is named more than once.
        for (const auto* key : {"hoofdvestiging", "school"})
            if (const auto* school = member(data, key); school && school->referenceValue()) who.schools.insert(lastSegment(school->referenceValue()->path));
        for (const auto& path : referencePaths(data, "alleVestigingen")) who.schools.insert(lastSegment(path));
        break;
    }
    // Group membership is matched on the profile path, so without a profile there is nothing to
    // look for and the groups are not read.
    if (!who.profilePath) return who;
    // Both collections are read whole and searched in memory. Both member lists can be tried for
    // any caller, since the profile path begins with its collection and a staff member can't match
    // a pupil with the same id.
    for (const auto* collection : {"groepen", "lesgroepen"}) {
        const auto groups = TRY(who.database->collection(collection).get());
        for (const auto& group : groups.documents) {
            const auto data = group.data();
            for (const auto* key : {"medewerkers", "leerlingen"}) {
                const auto members = referencePaths(data, key);
                if (std::ranges::find(members, *who.profilePath) != members.end())
                    who.groupPaths.insert(std::string(collection) + "/" + std::string(group.id()));
            }
        }
    }
    return who;
}

// Decides whether the caller may see the item at all, the first rule that applies winning. Being
// able to see it says nothing about changing it, which is for manageable: a teacher sees an
// assistant of ownership "school", but being neither administrator nor board administrator can't
// save it.
bool visible(const Caller& who, const std::string& id, const Map& record)
{
    // These ids stay hidden even from their creator, so this test has to come before the one for
    // ownership.
    if (id.starts_with("systeem-")) return false;
    const auto& meta = metaOf(record);
    const bool own = textOf(meta, "createdBy") == who.uid;
    if (own) return true;
    // An item in review is its creator's alone. The test stands before the sharing rules, so
    // sharing doesn't open it to others while it is in review.
    if (textOf(meta, "status") == "review") return false;
    if (who.profilePath)
        for (const auto* key : {"gedeeldMetMedewerkers", "gedeeldMetLeerlingen"}) {
            // Both lists are tried for any profile; the collection at the start of the path keeps
            // staff and pupils apart.
            const auto paths = referencePaths(record, key);
            if (std::ranges::find(paths, *who.profilePath) != paths.end()) return true;
        }
    for (const auto& path : referencePaths(record, "gedeeldMetGroepen"))
        if (who.groupPaths.contains(path)) return true;
    // One flag is looked at, chosen by the caller's role. A person with both a pupil and a staff
    // role is not pupilOnly and so goes by the staff flag.
    if (flagOf(record, who.pupilOnly() ? "isBestuurBreedGedeeldMetLeerlingen" : "isBestuurBreedGedeeldMetMedewerkers")) return true;
    const auto owner = textOf(record, "ownership");
    // Any staff member sees the school's and the board's items, whichever school they belong to
    // themselves; the school is compared only in manageable.
    return (owner == "school" || owner == "board") && who.staff();
}

// The library's own permission to edit and delete (the same rules the application offers its actions by).
bool manageable(const Caller& who, bool workflow, const Map& record)
{
    const auto& meta = metaOf(record);
    // A record that names another tenant can't be changed, not even by a "super", as this comes
    // before the role tests. A record without a locale passes.
    if (const auto* locale = member(meta, "locale"); locale && locale->stringValue() && *locale->stringValue() != who.tenant) return false;
    // A record with a preset id, as preset writes it, can't be edited or deleted through these
    // rules, not even by the user it was made for. Starting the preset again replaces it.
    if (!textOf(record, "presetId").empty()) return false;
    if (who.has("super")) return true;
    const auto creator = textOf(meta, "createdBy");
    auto owner = textOf(record, "ownership");
    // Records without an ownership are judged as personal, so that their creator keeps the right
    // to change them.
    if (owner.empty()) owner = "personal";
    // A pupil changes only personal assistants they made themselves, and no workflows at all.
    if (who.pupilOnly()) return !workflow && owner == "personal" && creator == who.uid;
    if (owner == "board") return who.has("badmin");
    // Board administrators may change the items of any school, administrators only those of
    // schools in their own profile.
    if (owner == "school") {
        if (who.has("badmin")) return true;
        if (!who.has("admin")) return false;
        // The "school" reference goes first and "ownerSchoolId" counts only when there is no such
        // reference. A reference ending in "/7" gives "7", which must be among the caller's
        // schools. With no school named at all the answer is no.
        std::string school;
        if (const auto* reference = member(record, "school"); reference && reference->referenceValue()) school = lastSegment(reference->referenceValue()->path);
        else school = textOf(record, "ownerSchoolId");
        return !school.empty() && who.schools.contains(school);
    }
    // What is left is personal, or an ownership not known here. Either way only the creator may
    // change it.
    return creator == who.uid;
}

// Where an item is stored and what was there. An empty record means nothing was found; the
// document then points at the place where a new assistant of that id would go.
struct Stored {
    DocumentReference document;
    bool workflow = false;
    std::optional<Map> record;
};

// Looks among the tenant's assistants first and then among the workflows, so an assistant hides a
// workflow with the same id. Finding nothing is not an error but a result with an empty record,
// which each caller has to test before using it.
std::expected<Stored, BackendError> stored(LocalBackend& engine, const Caller& who, const std::string& id)
{
    auto assistant = who.database->document("assistenten/" + id);
    auto found = TRY(assistant.get());
    if (found.exists()) return Stored{assistant, false, found.data()};
    auto workflow = engine.firestore()->document("workflows/" + id);
    auto flow = TRY(workflow.get());
    // Workflows of different tenants share one collection, so the locale must match. Another
    // tenant's workflow looks just like no workflow, which is why save tests the document again
    // before it creates one.
    if (flow.exists() && textOf(metaOf(flow.data()), "locale") == who.tenant) return Stored{workflow, true, flow.data()};
    return Stored{assistant, false, std::nullopt};
}

// Reads a required id, named by key so that the error can say which one is wrong. Callers put the
// result straight into a document path, so an id that isn't one valid segment is refused here.
std::expected<std::string, BackendError> idOf(const AnyValue& payload, std::string_view key = "id")
{
    const auto* value = payload[key];
    const auto* text = value ? value->stringValue() : nullptr;
    if (!text || !isValidPathSegmentID(*text)) return std::unexpected(refused(StatusCode::invalidArgument, std::string(key) + " ontbreekt of is ongeldig."));
    return *text;
}

// Prepares a stored record for a reply. The stored document doesn't carry its own id, so it is put
// in here, and workflows get their type. The record is taken by value, which leaves the caller's
// copy unmarked.
AnyValue outgoing(std::string id, Map record, bool workflow)
{
    record.insert_or_assign("id", AnyValue(std::move(id)));
    if (workflow) record.insert_or_assign("type", AnyValue("workflow"));
    return CallableMarks::marked(AnyValue(std::move(record)), "__timestamp");
}

// Follows a dotted name through nested maps. "_fl_meta_.status" first finds the map "_fl_meta_",
// drops that part of the name and then looks up "status" in it. Null means that a part is missing
// or that a part before the last isn't a map.
const AnyValue* fieldAt(const Map& record, std::string_view dotted)
{
    const Map* map = &record;
    while (true) {
        const auto dot = dotted.find('.');
        const auto* value = member(*map, dotted.substr(0, dot));
        if (dot == std::string_view::npos || !value) return value;
        map = value->mapValue();
        if (!map) return nullptr;
        dotted.remove_prefix(dot + 1);
    }
}

struct Constraints {
    // All of these must hold for a record to be kept. The field names may be dotted.
    std::vector<std::pair<std::string, AnyValue>> equal;
    // The field to sort by, and true for descending.
    std::optional<std::pair<std::string, bool>> order;
};

// Turns the payload's list into equality tests and an optional order. One entry it doesn't know
// fails the whole request, so a caller never gets a list that is wider than what they asked for.
std::expected<Constraints, BackendError> constraints(const AnyValue& payload, const std::string& database)
{
    Constraints out;
    const auto* list = payload["constraints"];
    if (!list) return out;
    if (!list->arrayValue()) return std::unexpected(refused(StatusCode::invalidArgument, "constraints moet een lijst zijn."));
    for (const auto& entry : *list->arrayValue()) {
        const auto* map = entry.mapValue();
        if (!map) return std::unexpected(refused(StatusCode::invalidArgument, "Een constraint moet een map zijn."));
        const auto type = textOf(*map, "type");
        const auto field = textOf(*map, "field");
        if (field.empty()) return std::unexpected(refused(StatusCode::invalidArgument, "Een constraint mist 'field'."));
        if (type == "where") {
            if (textOf(*map, "op") != "==") return std::unexpected(refused(StatusCode::invalidArgument, "Alleen '==' wordt ondersteund."));
            const auto* value = member(*map, "value");
            // Values arrive in the marked form of a call and must be turned back into plain ones
            // to compare equal to stored ones. A "where" without a value is compared with null.
            auto plain = TRY(CallableMarks::unmarked(value ? *value : AnyValue(), database, "constraints.value"));
            out.equal.emplace_back(field, std::move(plain));
        } else if (type == "orderBy") {
            // A second orderBy replaces the first. Any direction other than "desc", a missing one
            // included, sorts ascending.
            out.order.emplace(field, textOf(*map, "direction") == "desc");
        } else {
            return std::unexpected(refused(StatusCode::invalidArgument, "Onbekend constraint-type."));
        }
    }
    return out;
}

// Reads all assistants of the tenant and all its workflows, and filters and sorts in memory,
// because visible depends on the caller and can't be put in a query. The constraints are parsed
// first, so a faulty request is refused before anything is read.
Reply readList(LocalBackend& engine, const Caller& who, const AnyValue& payload)
{
    const auto wanted = TRY(constraints(payload, who.tenant == "default" ? std::string(defaultDatabaseName) : who.tenant));
    struct Row {
        std::string id;
        Map record;
        bool workflow;
    };
    std::vector<Row> rows;
    const auto keep = [&](std::string id, Map record, bool workflow) {
        // Visibility is tested before the constraints, so a filter can't reveal a hidden record.
        if (!isValidPathSegmentID(id) || !visible(who, id, record)) return;
        for (const auto& [field, value] : wanted.equal) {
            const auto* actual = fieldAt(record, field);
            // A record that lacks the field is dropped, also when the wanted value is null.
            if (!actual || compareValues(*actual, value) != std::strong_ordering::equal) return;
        }
        rows.push_back({std::move(id), std::move(record), workflow});
    };
    for (const auto& document : TRY(who.database->collection("assistenten").get()).documents) keep(std::string(document.id()), document.data(), false);
    const auto workflows = TRY(engine.firestore()->collection("workflows").where("_fl_meta_.locale", FilterOperator::equal, who.tenant).get());
    for (const auto& document : workflows.documents) keep(std::string(document.id()), document.data(), true);
    if (wanted.order) {
        const auto& [field, descending] = *wanted.order;
        // The sort is stable: records with equal values stay in the order they were read,
        // assistants before workflows. A record without the field is compared as null and not left
        // out.
        std::ranges::stable_sort(rows, [&](const Row& a, const Row& b) {
            const auto* x = fieldAt(a.record, field);
            const auto* y = fieldAt(b.record, field);
            const AnyValue none;
            const auto order = compareValues(x ? *x : none, y ? *y : none);
            return descending ? order > 0 : order < 0;
        });
    }
    AnyValue::Array records;
    records.reserve(rows.size());
    // The rows are emptied here: their ids and records are moved into the reply.
    for (auto& row : rows) records.push_back(outgoing(std::move(row.id), std::move(row.record), row.workflow));
    return AnyValue(Map{{"records", AnyValue(std::move(records))}});
}

Reply read(LocalBackend& engine, const Caller& who, const AnyValue& payload)
{
    const auto id = TRY(idOf(payload));
    const auto found = TRY(stored(engine, who, id));
    // A hidden item gets the same answer as one that doesn't exist, so the reply doesn't give away
    // that the id is in use.
    if (!found.record || !visible(who, id, *found.record)) return std::unexpected(refused(StatusCode::notFound, "Niet gevonden."));
    return AnyValue(Map{{"record", outgoing(id, *found.record, found.workflow)}});
}

Reply remove(LocalBackend& engine, const Caller& who, const AnyValue& payload)
{
    const auto id = TRY(idOf(payload));
    const auto found = TRY(stored(engine, who, id));
    // Visibility comes before the right to delete: permission-denied is only told to someone who
    // may know that the item exists.
    if (!found.record || !visible(who, id, *found.record)) return std::unexpected(refused(StatusCode::notFound, "Niet gevonden."));
    if (!manageable(who, found.workflow, *found.record))
        return std::unexpected(refused(StatusCode::permissionDenied, "ASSISTANTS.OWNERSHIP.ERROR"));
    // The check is made only when the caller sends a revision as text. With 3 stored and "2" sent
    // the delete is aborted. A record without a revision counts as "0".
    if (const auto* expected = payload["expectedRevision"]; expected && expected->stringValue()) {
        const auto* current = member(*found.record, "revision");
        if (*expected->stringValue() != (current && current->intValue() ? std::to_string(*current->intValue()) : std::string("0")))
            return std::unexpected(refused(StatusCode::aborted, "Het item is intussen door iemand anders gewijzigd."));
    }
    TRY(found.document.remove());
    return AnyValue(Map{{"success", AnyValue(true)}});
}

// Creates or updates an item in one action. An update starts from the stored record and lays the
// sent fields over it, so fields that weren't sent keep their value. The rights are judged on the
// stored record and not on the sent fields, so a caller can't gain them by sending another
// ownership.
Reply save(LocalBackend& engine, const Caller& who, const AnyValue& payload)
{
    const auto* given = payload["record"];
    if (!given || !given->mapValue()) return std::unexpected(refused(StatusCode::invalidArgument, "record moet een map zijn."));
    const auto database = who.tenant == "default" ? std::string(defaultDatabaseName) : who.tenant;
    // The marks used in transport are decoded before anything is stored, so that a timestamp, for
    // example, is stored as a timestamp and not as the map that carried it.
    auto decoded = TRY(CallableMarks::unmarked(*given, database, "record"));
    auto fields = std::move(*decoded.mapValue());
    // The console names the assistant beside its record.
    const auto id = TRY(idOf(fields.contains("id") ? AnyValue(fields) : payload));
    auto status = textOf(payload.mapValue() ? *payload.mapValue() : Map{}, "status");
    if (status.empty()) status = "publish";
    // Read before it is erased: it steers this call and doesn't belong in the stored record.
    const bool expectNew = flagOf(fields, "expectNew");
    fields.erase("expectNew");
    // The sent metadata and "vervaltOp" are dropped, so a caller can't set their own creator,
    // locale or expiry field. On an update the stored values remain, because the merge starts from
    // the stored record.
    fields.erase("_fl_meta_");
    fields.erase("vervaltOp");
    auto found = TRY(stored(engine, who, id));
    // A new workflow lives beside the backend's other workflows, in the default database.
    if (!found.record && textOf(fields, "type") == "workflow") {
        found = Stored{engine.firestore()->document("workflows/" + id), true, std::nullopt};
        // Another organisation's workflow of that id is no new one to overwrite.
        if (TRY(found.document.get()).exists()) return std::unexpected(refused(StatusCode::alreadyExists, "Dit item bestaat al."));
    }
    const auto now = AnyValue(DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now()));
    Map record;
    Map meta;
    std::int64_t revision = 0;
    if (found.record) {
        // A caller who means to create gets an error if the id is taken, instead of changing the
        // existing item.
        if (expectNew) return std::unexpected(refused(StatusCode::alreadyExists, "Dit item bestaat al."));
        if (!manageable(who, found.workflow, *found.record))
            return std::unexpected(refused(StatusCode::permissionDenied, "ASSISTANTS.OWNERSHIP.ERROR"));
        // As with deleting, this is only checked when a revision was sent as text. Without one the
        // save goes through on top of whatever is stored.
        if (const auto* expected = payload["expectedRevision"]; expected && expected->stringValue()) {
            const auto* current = member(*found.record, "revision");
            const auto stored = current && current->intValue() ? std::to_string(*current->intValue()) : std::string("0");
            if (*expected->stringValue() != stored)
                return std::unexpected(refused(StatusCode::aborted, "Het item is intussen door iemand anders gewijzigd."));
        }
        record = *found.record;
        // Keeping the old metadata preserves creator, creation date and locale; below only the
        // status and the date of change are replaced.
        meta = metaOf(record);
        if (const auto* current = member(record, "revision"); current && current->intValue()) revision = *current->intValue();
    } else {
        // A pupil makes only personal assistants; staff anything their rights allow.
        const auto owner = textOf(fields, "ownership");
        const bool personal = owner.empty() || owner == "personal";
        // For a new item. Staff pass here; a pupil passes only with an assistant whose ownership
        // is personal or absent. A token without any of the roles is neither, and is refused.
        if (!who.staff() && !(who.pupilOnly() && personal && !found.workflow))
            return std::unexpected(refused(StatusCode::permissionDenied, "ASSISTANTS.OWNERSHIP.ERROR"));
        // The creator and locale come from the resolved caller, and manageable and visible go by
        // them from now on. The schema follows the collection in which the item is stored.
        meta = Map{{"createdBy", AnyValue(who.uid)}, {"createdDate", now}, {"env", AnyValue("production")},
                   {"locale", AnyValue(who.tenant)}, {"schema", AnyValue(found.workflow ? "workflows" : "assistenten")}};
    }
    // A pupil shares with pupils and groups only: the staff list stays as it was.
    if (who.pupilOnly()) fields.erase("gedeeldMetMedewerkers");
    // Merges at the top level only: a sent list or nested map replaces the stored one as a whole.
    // The values are moved out, so fields must not be read after this loop.
    for (auto& [key, value] : fields) record.insert_or_assign(key, std::move(value));
    // Removing the field above kept what was stored. Where nothing was stored, as in a new
    // assistant, the record gets an empty list.
    if (who.pupilOnly() && !member(record, "gedeeldMetMedewerkers")) record.insert_or_assign("gedeeldMetMedewerkers", AnyValue(AnyValue::Array{}));
    // A pupil's assistant stays theirs and public to those they share it with: never another
    // owner, never private, never shared board-wide.
    if (who.pupilOnly()) {
        // This has to follow the merge, because it overwrites what the pupil may have sent for
        // these fields.
        record.insert_or_assign("ownership", AnyValue("personal"));
        record.insert_or_assign("zichtbaarheid", AnyValue("openbaar"));
        for (const auto* key : {"isBestuurBreedGedeeldMetLeerlingen", "isBestuurBreedGedeeldMetMedewerkers"})
            record.insert_or_assign(key, AnyValue(false));
    }
    meta.insert_or_assign("status", AnyValue(status));
    meta.insert_or_assign("lastModifiedDate", now);
    record.insert_or_assign("_fl_meta_", AnyValue(meta));
    // A new record, or an old one that had no revision, becomes 1; a stored 4 becomes 5. The next
    // save or delete that still sends "4" is then refused.
    record.insert_or_assign("revision", AnyValue(revision + 1));
    // Neither is stored: the id is the document's name and the type follows from the collection.
    // outgoing puts them back in the reply, the type for workflows only.
    record.erase("id");
    record.erase("type");
    // set replaces the whole document, which is why record had to be built up from the stored
    // fields first.
    TRY(found.document.set(record));
    return AnyValue(Map{{"record", outgoing(id, record, found.workflow)}});
}

// The ownerships the caller may give the record (personal always; a school's for its administrators
// and the board's; the board's for board administrators) and the stored record's revision.
std::string displayName(const Map& data, const std::string& fallback)
{
    // "naam" goes first, as groups have. Otherwise the first and last name are joined: "A" and "B"
    // give "A B", and "B" alone gives "B" without a leading space. With none of these the fallback
    // is used, here the id.
    if (const auto name = textOf(data, "naam"); !name.empty()) return name;
    auto name = textOf(data, "voornaam");
    if (const auto last = textOf(data, "achternaam"); !last.empty()) name += (name.empty() ? "" : " ") + last;
    return name.empty() ? fallback : name;
}

// A pupil's groups (class and lesson groups that hold them) and classmates (the pupils of those
// groups, or whose class is one of them), the caller left out.
Reply recipients(LocalBackend&, const Caller& who, const AnyValue&)
{
    AnyValue::Array groups;
    AnyValue::Array students;
    // Starting with the caller's own path leaves them out of the list. The same set keeps a
    // classmate from appearing twice when they share several groups with the caller, or are found
    // both by reference and by class.
    std::set<std::string> seen{who.profilePath.value_or("")};
    const auto addStudent = [&](const std::string& path, const Map& data) {
        if (!seen.insert(path).second) return;
        students.emplace_back(Map{{"id", AnyValue(lastSegment(path))}, {"name", AnyValue(displayName(data, lastSegment(path)))}});
    };
    for (const auto& path : who.groupPaths) {
        const auto group = TRY(who.database->document(path).get());
        // A group may have been removed since the caller was resolved; it is passed over and
        // doesn't fail the call.
        if (!group.exists()) continue;
        const auto data = group.data();
        // Only classes are listed as groups. Lesson groups do supply their pupils below, but
        // aren't offered themselves.
        if (path.starts_with("groepen/")) groups.emplace_back(Map{{"id", AnyValue(lastSegment(path))}, {"name", AnyValue(displayName(data, lastSegment(path)))}});
        for (const auto& pupil : referencePaths(data, "leerlingen")) {
            const auto record = TRY(who.database->document(pupil).get());
            // A reference to a pupil whose record is gone is skipped.
            if (record.exists()) addStudent(pupil, record.data());
        }
        // The query below matches pupils on the class they belong to, so it has no use for a
        // lesson group.
        if (!path.starts_with("groepen/")) continue;
        // References are compared with their database included, so this one needs the real name of
        // the default database and not the key "default".
        const DesktopCore::DocumentReference klas{who.tenant == "default" ? std::string(defaultDatabaseName) : who.tenant, path};
        const auto members = TRY(who.database->collection("leerlingen").where("stamgroep", FilterOperator::equal, AnyValue(klas)).get());
        for (const auto& member : members.documents) addStudent("leerlingen/" + std::string(member.id()), member.data());
    }
    return AnyValue(Map{{"groups", AnyValue(std::move(groups))}, {"students", AnyValue(std::move(students))}});
}

// The backend's own workflows a library entry starts at once: the caller's copy, replaced on
// every start, in "workflows" of the default database.
Reply preset(LocalBackend& engine, const Caller& who, const AnyValue& payload)
{
    struct Preset {
        const char* id;
        const char* name;
        const char* prompt;
    };
    static constexpr Preset presets[] = {
        {"assistent-maken", "Assistent maken met AI", "Vraag wat de assistent moet doen, voor wie en met welk materiaal, en stel dan naam, beschrijving en instructies voor."},
        {"les-assistent", "Lesassistent", "Vraag naar vak, niveau en leerdoel en ontwerp samen met de docent een les."},
        {"deep-research", "Diepgaand onderzoek", "Onderzoek de vraag grondig in stappen en geef een verslag met bronnen."},
        {"nieuws-maken", "Nieuws maken met AI", "Vraag waarover het nieuwsbericht gaat en voor wie, en schrijf dan titel, korte beschrijving en tekst."},
    };
    // A payload that isn't a map gives an empty text, which matches no preset and ends as an
    // invalid argument.
    const auto wanted = textOf(payload.mapValue() ? *payload.mapValue() : Map{}, "presetId");
    const auto* chosen = std::ranges::find_if(presets, [&](const Preset& entry) { return wanted == entry.id; });
    if (chosen == std::end(presets)) return std::unexpected(refused(StatusCode::invalidArgument, "Onbekende preset."));
    // One document for each user and preset: user "u1" starting "les-assistent" gets
    // "les-assistent-u1". Because the id is the same each time, a new start replaces the earlier
    // copy and doesn't add another.
    const auto id = std::string(chosen->id) + "-" + who.uid;
    if (!isValidPathSegmentID(id)) return std::unexpected(refused(StatusCode::invalidArgument, "Ongeldige gebruiker."));
    const auto now = AnyValue(DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now()));
    Map node{{"id", AnyValue("stap-1")}, {"type", AnyValue("assistant")}, {"prompt", AnyValue(chosen->prompt)}};
    // "presetId" makes manageable refuse edits to this copy, so the next start doesn't wipe out
    // changes a user made through save. "activeVersion" must agree with the version in the reply
    // below.
    Map workflow{{"naam", AnyValue(chosen->name)},
                 {"beschrijving", AnyValue("")},
                 {"presetId", AnyValue(chosen->id)},
                 {"activeVersion", AnyValue(1)},
                 {"nodes", AnyValue(AnyValue::Array{AnyValue(std::move(node))})},
                 {"_fl_meta_", AnyValue(Map{{"createdBy", AnyValue(who.uid)}, {"createdDate", now}, {"lastModifiedDate", now},
                                            {"env", AnyValue("production")}, {"locale", AnyValue(who.tenant)},
                                            {"schema", AnyValue("workflows")}, {"status", AnyValue("publish")}})}};
    TRY(engine.firestore()->document("workflows/" + id).set(workflow));
    return AnyValue(Map{{"id", AnyValue(id)}, {"version", AnyValue(1)}});
}

// "2026-12-19 9" in the zone, as the library's codes are made from: no padding, 24-hour clock.
std::optional<std::string> hourName(const std::string& zoneID, std::chrono::system_clock::time_point moment)
{
    // For a name it doesn't know ICU returns the zone "Etc/Unknown" and not null, so the id has to
    // be compared as well. Without that an unknown zone would count as GMT.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneID)));
    icu::UnicodeString known;
    if (!zone || zone->getID(known) == icu::UnicodeString("Etc/Unknown")) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // The calendar takes over ownership of the zone, hence release(). The root locale keeps the
    // result independent of the machine's language settings.
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zone.release(), icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return std::nullopt;
    // ICU counts time as milliseconds since 1970 in a floating-point number.
    calendar->setTime(static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count()), status);
    const auto field = [&](UCalendarDateFields which) { return calendar->get(which, status); };
    // ICU numbers months from 0, so December is 11 and needs the added one. At 09:05 on 19
    // December 2026 this gives "2026-12-19 9". The spelling must stay exactly so, because the code
    // is computed from this text.
    auto name = std::to_string(field(UCAL_YEAR)) + "-" + std::to_string(field(UCAL_MONTH) + 1) + "-" + std::to_string(field(UCAL_DATE)) + " " +
                std::to_string(field(UCAL_HOUR_OF_DAY));
    // ICU calls do nothing once status holds a failure, so one test after the last call covers
    // setTime and all the fields.
    if (U_FAILURE(status)) return std::nullopt;
    return name;
}

// A code of this hour in the caller's zone, for a record the caller may list, shares the record
// with the caller's staff or pupil record.
Reply redeem(LocalBackend& engine, const Caller& who, const AnyValue& payload)
{
    const auto id = TRY(idOf(payload));
    const Map& sent = payload.mapValue() ? *payload.mapValue() : Map{};
    const auto code = textOf(sent, "code");
    // The zone is the caller's, but the moment comes from the server's clock.
    const auto hour = hourName(textOf(sent, "timeZone"), std::chrono::system_clock::now());
    if (!hour) return std::unexpected(refused(StatusCode::invalidArgument, "timeZone ontbreekt of is onbekend."));
    // The hour and the id are joined without a separator: "2026-12-19 9" and "abc" give
    // "2026-12-19 9abc", and the code is the first six characters of the UUID made from that. When
    // the hour changes, so does the code: one made at 9:59 no longer works at 10:00.
    const auto expected = DesktopCore::nameBasedUUID(DesktopCore::lessonNamespace, *hour + id).value_or("").substr(0, 6);
    const auto found = TRY(stored(engine, who, id));
    if (!found.record || !visible(who, id, *found.record)) return std::unexpected(refused(StatusCode::notFound, "SHARED.ASSISTANT_SHARE.ERROR_CODE_NOT_FOUND"));
    // If no UUID could be made, expected is empty; the test on six characters keeps an empty code
    // from matching it.
    if (code.size() != 6 || code != expected)
        return std::unexpected(refused(StatusCode::failedPrecondition, "SHARED.ASSISTANT_SHARE.ERROR_CODE_NOT_FOUND"));
    if (!who.profilePath) return std::unexpected(refused(StatusCode::failedPrecondition, "Geen profiel om mee te delen."));
    // The profile's collection decides which list is extended, the same two lists that visible
    // reads.
    const auto key = who.profilePath->starts_with("leerlingen/") ? "gedeeldMetLeerlingen" : "gedeeldMetMedewerkers";
    auto record = *found.record;
    const auto paths = referencePaths(record, key);
    // Redeeming a second time still succeeds but adds nothing, so the list holds no duplicates.
    if (std::ranges::find(paths, *who.profilePath) == paths.end()) {
        AnyValue::Array list;
        // The stored list is copied as it is, and not rebuilt from paths, so entries that aren't
        // plain references are kept.
        if (const auto* current = member(record, key); current && current->arrayValue()) list = *current->arrayValue();
        list.emplace_back(DesktopCore::DocumentReference{who.tenant == "default" ? std::string(defaultDatabaseName) : who.tenant, *who.profilePath});
        // Writes this one field and leaves the rest of the record, its revision included, as it
        // was.
        TRY(found.document.update(Map{{key, AnyValue(std::move(list))}}));
    }
    return AnyValue(Map{{"success", AnyValue(true)}});
}

// Makes a new draft workflow out of an assistant, under an id chosen by the client, and leaves the
// assistant as it was. All checks come before the single write, so a refusal leaves nothing half
// made.
Reply convert(LocalBackend& engine, const Caller& who, const AnyValue& payload)
{
    const auto id = TRY(idOf(payload));
    const auto copyID = TRY(idOf(payload, "copyId"));
    const auto found = TRY(stored(engine, who, id));
    // An id that belongs to a workflow is answered as not found, since there is nothing to
    // convert.
    if (!found.record || found.workflow || !visible(who, id, *found.record)) return std::unexpected(refused(StatusCode::notFound, "Niet gevonden."));
    const auto& record = *found.record;
    const auto owner = textOf(record, "ownership");
    // Converting is for staff, and only for their own personal assistants that aren't voice
    // chatbots. Being able to see or even manage someone else's assistant is not enough.
    if (!who.staff() || flagOf(record, "isSpraakChatBot") || !(owner.empty() || owner == "personal") ||
        textOf(metaOf(record), "createdBy") != who.uid)
        return std::unexpected(refused(StatusCode::permissionDenied, "ASSISTANTS.OWNERSHIP.ERROR"));
    auto target = engine.firestore()->document("workflows/" + copyID);
    // The workflows collection is shared by all tenants, so the id must be free in the whole
    // collection and not only within this tenant.
    if (TRY(target.get()).exists()) return std::unexpected(refused(StatusCode::alreadyExists, "Deze workflow bestaat al."));
    const auto now = AnyValue(DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now()));
    // The assistant's instructions as the one model step between a start and an end; the editor
    // asks the model for a fuller workflow once it opens the conversion.
    const auto node = [&](const char* suffix, const char* type, const std::string& label, double x, Map config) {
        Map out{{"id", AnyValue(copyID + "-" + suffix)}, {"type", AnyValue(type)}, {"label", AnyValue(label)},
                {"position", AnyValue(Map{{"x", AnyValue(x)}, {"y", AnyValue(200.0)}})}};
        if (!config.empty()) out.emplace("config", AnyValue(std::move(config)));
        return AnyValue(std::move(out));
    };
    // The ends of an edge are given as node suffixes and must match those used for the nodes
    // below, or the edge would point at nothing.
    const auto edge = [&](const char* suffix, const char* from, const char* to) {
        return AnyValue(Map{{"id", AnyValue(copyID + "-" + suffix)}, {"source", AnyValue(copyID + "-" + from)},
                            {"target", AnyValue(copyID + "-" + to)}, {"sourceHandle", AnyValue("default")}});
    };
    auto name = textOf(record, "naam");
    // The substitute only labels the step; the workflow below keeps the assistant's own name, even
    // when that is empty.
    if (name.empty()) name = "Stap";
    // The three steps stand in a row from left to right, 300 apart at the same height.
    AnyValue::Array nodes{node("start", "start", "Start", 100, {}),
                          node("stap", "llm", name, 400, Map{{"systemPrompt", AnyValue(textOf(record, "systeemPrompt"))}}),
                          node("einde", "end", "Einde", 700, {})};
    // The status "review" makes visible hide the workflow from everyone but its creator.
    // "convertedFromAssistantId" records which assistant it came from.
    Map workflow{{"naam", AnyValue(textOf(record, "naam"))},
                 {"beschrijving", AnyValue(textOf(record, "beschrijving"))},
                 {"systeemPrompt", AnyValue(textOf(record, "systeemPrompt"))},
                 {"eerstePrompt", AnyValue(textOf(record, "eerstePrompt"))},
                 {"nodes", AnyValue(std::move(nodes))},
                 {"edges", AnyValue(AnyValue::Array{edge("naar-stap", "start", "stap"), edge("naar-einde", "stap", "einde")})},
                 {"convertedFromAssistantId", AnyValue(id)},
                 {"workflowStatus", AnyValue("draft")},
                 {"_fl_meta_", AnyValue(Map{{"createdBy", AnyValue(who.uid)}, {"createdDate", now}, {"lastModifiedDate", now},
                                            {"env", AnyValue("production")}, {"locale", AnyValue(who.tenant)},
                                            {"schema", AnyValue("workflows")}, {"status", AnyValue("review")}})}};
    TRY(target.set(workflow));
    return AnyValue(Map{{"id", AnyValue(copyID)}});
}

// The console's list: the organisation's assistants the caller may edit, by name then id, a page of
// 50 after the cursor (the last id of the page before).
Reply managementList(const Caller& who, const AnyValue& payload)
{
    if (!who.has("admin") && !who.has("badmin") && !who.has("super"))
        return std::unexpected(refused(StatusCode::permissionDenied, "Alleen beheerders beheren assistenten."));
    constexpr std::size_t pageSize = 50;
    std::vector<std::tuple<std::string, std::string, Map>> rows;
    for (const auto& document : TRY(who.database->collection("assistenten").get()).documents) {
        const std::string id(document.id());
        auto record = document.data();
        // Goes by the right to manage and not by visible, so an administrator also finds items
        // that are still in review by someone else. Workflows aren't part of this list.
        if (!isValidPathSegmentID(id) || id.starts_with("systeem-") || !manageable(who, false, record)) continue;
        // The list shows publication from "status"; the library keeps it in the record's metadata.
        if (!member(record, "status")) record.insert_or_assign("status", AnyValue(textOf(metaOf(record), "status")));
        // std::move is only a cast here: the record is really moved when the tuple is built, after
        // its name has been read. The name is lowered so that sorting ignores case.
        rows.emplace_back(lowered(textOf(record, "naam")), id, std::move(record));
    }
    // The id breaks ties between equal names. That gives one fixed order, without which pages
    // could repeat or skip items. The record itself isn't compared.
    std::ranges::sort(rows, [](const auto& a, const auto& b) { return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b)); });
    std::size_t start = 0;
    if (const auto* cursor = payload["cursor"]; cursor && cursor->stringValue() && !cursor->stringValue()->empty()) {
        // The cursor is looked up by id in the fresh list. If that item has since gone, start is
        // set past the end: the page is empty and carries no cursor, so the listing stops there.
        const auto after = std::ranges::find_if(rows, [&](const auto& row) { return std::get<1>(row) == *cursor->stringValue(); });
        start = after == rows.end() ? rows.size() : static_cast<std::size_t>(after - rows.begin()) + 1;
    }
    AnyValue::Array records;
    for (std::size_t index = start; index < rows.size() && records.size() < pageSize; ++index)
        records.push_back(outgoing(std::get<1>(rows[index]), std::get<2>(rows[index]), false));
    Map reply{{"records", AnyValue(std::move(records))}};
    // A cursor is sent only when more rows follow. With 120 rows the first page ends at index 49
    // and the second at 99, each with a cursor; the third has the last 20 and none, as 100 + 50 is
    // not below 120.
    if (start + pageSize < rows.size()) reply.insert_or_assign("cursor", AnyValue(std::get<1>(rows[start + pageSize - 1])));
    return AnyValue(std::move(reply));
}

// The console's editor: the record with its revision and the caller's rights, or for a new
// assistant the ownerships the caller may create it under.
// One reply for the library's editor and the console's: the ownerships the caller may give, the
// stored revision and, for a stored assistant, the record with what the caller may do with it. The
// console asks for a new one with {"type": "assistent"} and gets the caller's widest ownership only.
Reply editor(LocalBackend& engine, const Caller& who, const AnyValue& payload)
{
    // A "super" has the board's rights here. administrator includes both, so the tests below
    // needn't name each role.
    const bool board = who.has("badmin") || who.has("super");
    const bool administrator = board || who.has("admin");
    const Map request = payload.mapValue() ? *payload.mapValue() : Map{};
    // Applies only without an id; a payload with an id always goes on to the stored record,
    // whatever its type says.
    if (!payload["id"] && textOf(request, "type") == "assistent") {
        if (!administrator) return std::unexpected(refused(StatusCode::permissionDenied, "Alleen beheerders beheren assistenten."));
        // One option, the widest the caller has: "board" for a board administrator or "super",
        // otherwise "school".
        const Map option{{"ownership", AnyValue(board ? "board" : "school")}, {"type", AnyValue("assistent")}};
        return AnyValue(Map{{"ownerships", AnyValue(AnyValue::Array{AnyValue(option)})}, {"canShareBoard", AnyValue(board)}});
    }
    std::optional<Map> record;
    std::string id;
    // Whether the caller may change the record. It decides "update" and "delete" in the reply and
    // keeps them false for an administrator who only reads.
    bool mine = false;
    bool workflow = false;
    if (payload["id"]) {
        id = TRY(idOf(payload));
        const auto found = TRY(stored(engine, who, id));
        if (!found.record || !visible(who, id, *found.record) || id.starts_with("systeem-"))
            return std::unexpected(refused(StatusCode::notFound, "Niet gevonden."));
        mine = manageable(who, found.workflow, *found.record);
        // Administrators may open what they cannot change, to read it; others only their own.
        if (!mine && (!administrator || found.workflow))
            return std::unexpected(refused(StatusCode::permissionDenied, "ASSISTANTS.OWNERSHIP.ERROR"));
        record = *found.record;
        workflow = found.workflow;
    }
    std::string school;
    // The school of a stored school item goes before the one in the payload. The payload's
    // "schoolId" counts only for a new item, or when the record names no school or isn't a
    // school's.
    if (record && textOf(*record, "ownership") == "school") school = textOf(*record, "ownerSchoolId");
    if (school.empty()) school = textOf(request, "schoolId");
    AnyValue::Array ownerships{AnyValue(Map{{"ownership", AnyValue("personal")}})};
    // An administrator may give an item to a school only if that school is in their own profile.
    // For the board's administrators no school has to be named.
    if (board || (who.has("admin") && !school.empty() && who.schools.contains(school)))
        ownerships.emplace_back(Map{{"ownership", AnyValue("school")}});
    if (board) ownerships.emplace_back(Map{{"ownership", AnyValue("board")}});
    Map reply{{"ownerships", AnyValue(std::move(ownerships))}, {"canShareBoard", AnyValue(board)}};
    if (record) {
        const auto* current = member(*record, "revision");
        // Sent as text, the form in which save and remove expect it back as "expectedRevision".
        reply.emplace("revision", AnyValue(current && current->intValue() ? std::to_string(*current->intValue()) : std::string("0")));
        auto shown = *record;
        // Changes a copy made for the reply. Workflows are left out here, since outgoing gives
        // them their own type.
        if (!workflow) shown.insert_or_assign("type", AnyValue("assistent"));
        reply.emplace("record", outgoing(id, std::move(shown), workflow));
        reply.emplace("update", AnyValue(mine));
        reply.emplace("delete", AnyValue(mine));
        // Copying needs only a staff role, so it may be true where "update" and "delete" are
        // false.
        reply.emplace("copy", AnyValue(who.staff()));
    }
    return AnyValue(std::move(reply));
}

// The console's copy: a new draft under the client's id, for everyone ("openbaar") under the
// caller's widest ownership, else personal. Refused over a newer revision.
Reply managementCopy(LocalBackend& engine, const Caller& who, const AnyValue& payload)
{
    if (!who.has("admin") && !who.has("badmin") && !who.has("super"))
        return std::unexpected(refused(StatusCode::permissionDenied, "Alleen beheerders beheren assistenten."));
    const auto id = TRY(idOf(payload));
    const auto copyID = TRY(idOf(payload, "copyId"));
    const auto found = TRY(stored(engine, who, id));
    // Either right is enough. An item in someone else's review can be manageable but not visible,
    // and a school's item can be visible but not manageable; both may be copied.
    if (!found.record || found.workflow || id.starts_with("systeem-") || (!manageable(who, false, *found.record) && !visible(who, id, *found.record)))
        return std::unexpected(refused(StatusCode::notFound, "Niet gevonden."));
    const auto* current = member(*found.record, "revision");
    const auto revision = current && current->intValue() ? std::to_string(*current->intValue()) : std::string("0");
    // Here the revision is required: a call without one is aborted too, unlike save and remove,
    // which then skip the check.
    if (const auto* expected = payload["expectedRevision"]; !expected || !expected->stringValue() || *expected->stringValue() != revision)
        return std::unexpected(refused(StatusCode::aborted, "Het item is intussen door iemand anders gewijzigd."));
    auto target = who.database->document("assistenten/" + copyID);
    // The client chooses the id, so a taken one is refused and the existing assistant isn't
    // overwritten.
    if (TRY(target.get()).exists()) return std::unexpected(refused(StatusCode::alreadyExists, "Dit item bestaat al."));
    auto record = *found.record;
    const auto now = AnyValue(DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now()));
    const bool everyone = payload["visibility"] && payload["visibility"]->stringValue() && *payload["visibility"]->stringValue() == "openbaar";
    // "board" for a board administrator or "super". Anyone else who reached this line is an
    // administrator, so "school" is what remains. Without "openbaar" the copy is personal.
    record.insert_or_assign("ownership", AnyValue(!everyone ? "personal" : (who.has("badmin") || who.has("super") ? "board" : "school")));
    // The copy starts its own count; the revision of the source means nothing for it.
    record.insert_or_assign("revision", AnyValue(std::int64_t(1)));
    // The metadata is replaced as a whole, so the copy belongs to the caller and is a draft,
    // whoever made the source and whatever its status was.
    record.insert_or_assign("_fl_meta_", AnyValue(Map{{"createdBy", AnyValue(who.uid)}, {"createdDate", now}, {"lastModifiedDate", now},
                                                     {"env", AnyValue("production")}, {"locale", AnyValue(who.tenant)},
                                                     {"schema", AnyValue("assistenten")}, {"status", AnyValue("draft")}}));
    TRY(target.set(record));
    return AnyValue(Map{{"id", AnyValue(copyID)}});
}

// The revision as text, "0" when there is none or it isn't a whole number. Payloads carry
// revisions as text, so comparing texts needs no parsing of what the caller sent.
std::string revisionText(const Map& record)
{
    const auto* current = member(record, "revision");
    return current && current->intValue() ? std::to_string(*current->intValue()) : std::string("0");
}

// Only texts travel, and a setting only with a value the editors know.
Map proposalOut(const Map& reply, const AnyValue& payload)
{
    Map out;
    Map proposed;
    if (const auto* given = member(reply, "proposed"); given && given->mapValue())
        for (const auto* key : {"naam", "beschrijving", "systeemPrompt", "eerstePrompt"})
            if (const auto* value = member(*given->mapValue(), key); value && value->stringValue()) proposed.insert_or_assign(key, *value);
    // Present even when it is empty, so the receiver can rely on the key.
    out.insert_or_assign("proposed", AnyValue(std::move(proposed)));
    if (const auto* explanation = member(reply, "explanation"); explanation && explanation->stringValue())
        out.insert_or_assign("explanation", *explanation);
    const auto* asked = payload["currentSettings"];
    // The model may suggest a visibility only if the caller sent the present one along. Otherwise
    // a suggestion for it is left out, even if its value is a known one.
    const bool visibilityAsked = asked && asked->mapValue() && member(*asked->mapValue(), "zichtbaarheid");
    Map settings;
    if (const auto* given = member(reply, "settings"); given && given->mapValue()) {
        const auto source = textOf(*given->mapValue(), "brontekst");
        // An unknown value is dropped without an error, so one odd setting doesn't cost the caller
        // the rest of the proposal.
        if (source == "automatisch" || source == "volledig_vereist") settings.insert_or_assign("brontekst", AnyValue(source));
        const auto visibility = textOf(*given->mapValue(), "zichtbaarheid");
        if (visibilityAsked && (visibility == "openbaar" || visibility == "persoonlijk"))
            settings.insert_or_assign("zichtbaarheid", AnyValue(visibility));
    }
    if (!settings.empty()) out.insert_or_assign("settings", AnyValue(std::move(settings)));
    return out;
}

// A proposal for an assistant's texts and two settings from the model server, for whoever may
// change the assistant. The library's editor sends the revision it holds as "revision", the
// console's as "expectedRevision"; either one older than the stored record is aborted, so a
// proposal never rests on texts someone has changed since.
Reply editWithAi(LocalBackend& engine, const std::string& server, const Caller& who, const AnyValue& payload)
{
    // The payload is dereferenced without a test: it must be a map, which the registered function
    // checks before it calls this.
    if (textOf(*payload.mapValue(), "action") != "propose") return std::unexpected(refused(StatusCode::invalidArgument, "Onbekende actie."));
    const auto id = TRY(idOf(payload));
    const auto* prompt = payload["prompt"];
    // A prompt of only spaces, tabs or line breaks counts as missing.
    if (!prompt || !prompt->stringValue() || prompt->stringValue()->find_first_not_of(" \t\r\n") == std::string::npos)
        return std::unexpected(refused(StatusCode::invalidArgument, "prompt ontbreekt."));
    // These may be absent, but if they are present they must have the right type. The checks come
    // before the database and the model are used.
    for (const auto* key : {"current", "currentSettings"})
        if (const auto* value = payload[key]; value && !value->mapValue())
            return std::unexpected(refused(StatusCode::invalidArgument, std::string(key) + " moet een map zijn."));
    if (const auto* history = payload["history"]; history && !history->arrayValue())
        return std::unexpected(refused(StatusCode::invalidArgument, "history moet een lijst zijn."));
    const auto found = TRY(stored(engine, who, id));
    if (!found.record || found.workflow || !visible(who, id, *found.record)) return std::unexpected(refused(StatusCode::notFound, "Niet gevonden."));
    if (!manageable(who, false, *found.record)) return std::unexpected(refused(StatusCode::permissionDenied, "ASSISTANTS.OWNERSHIP.ERROR"));
    // Taken before the model is asked and returned with the proposal. If the assistant is saved in
    // the meantime, this revision is outdated, and a save that sends it along is aborted.
    const auto revision = revisionText(*found.record);
    // A caller may send either name or neither. Each one that is there as text must match.
    for (const auto* key : {"revision", "expectedRevision"})
        if (const auto* given = payload[key]; given && given->stringValue() && *given->stringValue() != revision)
            return std::unexpected(refused(StatusCode::aborted, "ASSISTANTS.AI_EDIT.CONFLICT"));
    const auto reply = modelProposal(server, payload,
                                     "Je past een AI-assistent aan op verzoek van een docent. Antwoord met alleen een JSON-object met "
                                     "\"proposed\" (de velden van \"current\": \"naam\", \"beschrijving\", \"systeemPrompt\", "
                                     "\"eerstePrompt\" met hun nieuwe waarden), \"explanation\" (een korte uitleg in het Nederlands) en "
                                     "desgewenst \"settings\" (\"brontekst\": \"automatisch\" of \"volledig_vereist\"; \"zichtbaarheid\": "
                                     "\"openbaar\" of \"persoonlijk\", alleen als \"currentSettings\" die noemt).",
                                     {"prompt", "current", "currentSettings", "history", "previous"});
    // No usable reply becomes an error here, where proposeWorkflow gives a normal reply with an
    // "error" text instead.
    if (!reply) return std::unexpected(refused(StatusCode::unavailable, "Er is geen taalmodel bereikbaar."));
    auto out = proposalOut(*reply, payload);
    out.insert_or_assign("revision", AnyValue(revision));
    // The assistant's files are named but not read: the model gets their names, never their text.
    AnyValue::Array sources;
    if (const auto* names = member(*found.record, "bestandsNamen"); names && names->arrayValue())
        for (const auto& name : *names->arrayValue())
            if (name.stringValue()) sources.emplace_back(Map{{"name", name}, {"hasText", AnyValue(false)}});
    out.insert_or_assign("sources", AnyValue(std::move(sources)));
    return AnyValue(std::move(out));
}

// The model's workflow, reduced to what the editor reads: its four texts, and its nodes and edges
// as lists of objects.
Map workflowProposalOut(const Map& reply)
{
    // Checks the form only: whether edges name existing nodes is not looked at here.
    Map proposed;
    if (const auto* given = member(reply, "proposed"); given && given->mapValue()) {
        for (const auto* key : {"naam", "beschrijving", "systeemPrompt", "eerstePrompt"})
            if (const auto* value = member(*given->mapValue(), key); value && value->stringValue()) proposed.insert_or_assign(key, *value);
        for (const auto* key : {"nodes", "edges"}) {
            const auto* list = member(*given->mapValue(), key);
            // A list the model left out, or sent as another type, is absent from the proposal and
            // not sent as an empty one.
            if (!list || !list->arrayValue()) continue;
            AnyValue::Array kept;
            for (const auto& entry : *list->arrayValue())
                if (entry.mapValue()) kept.push_back(entry);
            proposed.insert_or_assign(key, AnyValue(std::move(kept)));
        }
    }
    Map out{{"proposed", AnyValue(std::move(proposed))}};
    if (const auto* explanation = member(reply, "explanation"); explanation && explanation->stringValue())
        out.insert_or_assign("explanation", *explanation);
    return out;
}

// A whole workflow proposed by the model server for staff: a new one, or a stored one the caller may
// manage and whose revision they still hold. An unreachable server or an answer without a proposal
// is an "error" reply, never a made-up workflow.
Reply proposeWorkflow(LocalBackend& engine, const std::string& server, const Caller& who, const AnyValue& payload)
{
    if (!who.staff()) return std::unexpected(refused(StatusCode::permissionDenied, "ASSISTANTS.OWNERSHIP.ERROR"));
    const auto* prompt = payload["prompt"];
    if (!prompt || !prompt->stringValue() || prompt->stringValue()->find_first_not_of(" \t\r\n") == std::string::npos)
        return std::unexpected(refused(StatusCode::invalidArgument, "prompt ontbreekt."));
    // Unlike in editWithAi, "current" is required: the instruction to the model refers to it for
    // the shape of the nodes and edges.
    if (const auto* current = payload["current"]; !current || !current->mapValue())
        return std::unexpected(refused(StatusCode::invalidArgument, "current moet een map zijn."));
    if (const auto* history = payload["history"]; history && !history->arrayValue())
        return std::unexpected(refused(StatusCode::invalidArgument, "history moet een lijst zijn."));
    if (const auto* previous = payload["previous"]; previous && !previous->mapValue())
        return std::unexpected(refused(StatusCode::invalidArgument, "previous moet een map zijn."));
    // Stays empty for a new workflow, and the reply then has no "revision" key.
    std::optional<std::string> revision;
    if (payload["id"]) {
        const auto id = TRY(idOf(payload));
        const auto found = TRY(stored(engine, who, id));
        // An assistant's id is answered as not found here, the mirror image of editWithAi, which
        // refuses workflows in the same way.
        if (!found.record || !found.workflow || !visible(who, id, *found.record)) return std::unexpected(refused(StatusCode::notFound, "Niet gevonden."));
        if (!manageable(who, true, *found.record)) return std::unexpected(refused(StatusCode::permissionDenied, "ASSISTANTS.OWNERSHIP.ERROR"));
        revision = revisionText(*found.record);
        // Tested before the model is asked, so no proposal is made for a workflow that has changed
        // since the caller read it.
        if (const auto* given = payload["revision"]; given && given->stringValue() && *given->stringValue() != *revision)
            return std::unexpected(refused(StatusCode::aborted, "ASSISTANTS.AI_EDIT.CONFLICT"));
    }
    const auto reply = modelProposal(
        server, payload,
        "Je ontwerpt een workflow op verzoek van een docent. Antwoord met alleen een JSON-object met \"proposed\" (de hele "
        "workflow: \"naam\", \"beschrijving\", \"systeemPrompt\", \"eerstePrompt\", \"nodes\" en \"edges\" in de vorm van "
        "\"current\"; stappen van de typen start, end, llm, function, subagent, evaluate, note, passthrough, condition en "
        "approval; elke stap en verbinding een eigen id; een start, en vanuit elke stap een weg naar een end) en "
        "\"explanation\" (een korte uitleg in het Nederlands). Staat er \"previous\", dan is dat je vorige voorstel dat niet "
        "klopte: herstel het.",
        {"prompt", "current", "history", "previous"});
    // A successful call with an "error" text, so the caller must look for that key before using
    // the reply.
    if (!reply) return AnyValue(Map{{"error", AnyValue("Het taalmodel gaf geen bruikbaar voorstel.")}});
    auto out = workflowProposalOut(*reply);
    if (revision) out.insert_or_assign("revision", AnyValue(*revision));
    return AnyValue(std::move(out));
}

} // namespace

// Lets other functions ask for an assistant under the library's own rules. An error means that the
// caller couldn't be resolved or the database failed; an empty optional covers an invalid id, a
// missing item, a workflow and a lack of rights alike.
std::expected<std::optional<Map>, BackendError> editableAssistant(LocalBackend& engine, const CallContext& context, const std::string& id)
{
    // Ids that can't succeed are answered before the caller is resolved, which saves the database
    // reads that takes.
    if (!isValidPathSegmentID(id) || id.starts_with("systeem-")) return std::optional<Map>{};
    const auto who = TRY(caller(engine, context));
    const auto found = TRY(stored(engine, who, id));
    if (!found.record || found.workflow || !visible(who, id, *found.record) || !manageable(who, false, *found.record)) return std::optional<Map>{};
    return found.record;
}

void registerAssistantLibraryFunctions(LocalBackend& backend)
{
    // Captured as a raw pointer, so the backend must outlive the functions in its registry.
    LocalBackend* engine = &backend;
    backend.functionRegistry().registerFunction(
        "manageAssistant", [engine](const AnyValue& request, const CallContext& context, const StreamMessageHandler&) -> Reply {
            const auto& payload = callPayload(request);
            if (!payload.mapValue()) return std::unexpected(refused(StatusCode::invalidArgument, "De aanvraag moet een map zijn."));
            // The caller is resolved before the action is looked at, so someone who isn't signed
            // in gets that error even for an unknown action.
            const auto who = TRY(caller(*engine, context));
            const auto action = textOf(*payload.mapValue(), "action");
            if (action == "read-list") return readList(*engine, who, payload);
            if (action == "management-list") return managementList(who, payload);
            if (action == "management-copy") return managementCopy(*engine, who, payload);
            if (action == "read") return read(*engine, who, payload);
            if (action == "delete") return remove(*engine, who, payload);
            if (action == "save") return save(*engine, who, payload);
            if (action == "editor") return editor(*engine, who, payload);
            if (action == "redeem") return redeem(*engine, who, payload);
            if (action == "recipients") return recipients(*engine, who, payload);
            if (action == "preset") return preset(*engine, who, payload);
            if (action == "convert-to-workflow") return convert(*engine, who, payload);
            // Tells which buttons to offer and needs no database beyond resolving the caller.
            // Staff may create with and without AI, a pupil only without, and a token with none of
            // the roles neither.
            if (action == "creation-capabilities")
                return AnyValue(Map{{"canCreate", AnyValue(who.staff() || who.pupilOnly())}, {"canCreateWithAi", AnyValue(who.staff())}});
            return std::unexpected(refused(StatusCode::invalidArgument, "Onbekende actie."));
        });
}

// Registered apart from the library because these functions need the model server. Its address is
// copied into both of them, so the argument needn't live on.
void registerAssistantAiFunctions(LocalBackend& backend, std::string modelServer)
{
    LocalBackend* engine = &backend;
    backend.functionRegistry().registerFunction(
        "editAssistantWithAi", [engine, modelServer](const AnyValue& request, const CallContext& context, const StreamMessageHandler&) -> Reply {
            const auto& payload = callPayload(request);
            // editWithAi dereferences the payload as a map without testing it, so this check must
            // stay in front of it.
            if (!payload.mapValue()) return std::unexpected(refused(StatusCode::invalidArgument, "De aanvraag moet een map zijn."));
            const auto who = TRY(caller(*engine, context));
            return editWithAi(*engine, modelServer, who, payload);
        });
    backend.functionRegistry().registerFunction(
        "proposeWorkflowWithAi", [engine, modelServer](const AnyValue& request, const CallContext& context, const StreamMessageHandler&) -> Reply {
            const auto& payload = callPayload(request);
            if (!payload.mapValue()) return std::unexpected(refused(StatusCode::invalidArgument, "De aanvraag moet een map zijn."));
            const auto who = TRY(caller(*engine, context));
            return proposeWorkflow(*engine, modelServer, who, payload);
        });
}

} // namespace CloudBackend
