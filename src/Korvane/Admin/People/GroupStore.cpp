// The backend reads and writes of the chosen school's groups and people, and their bulk actions.

#include "Korvane/Admin/People/GroupStore.h"

#include "Korvane/Admin/People/GroupRows.h"

#include "Korvane/Admin/Accounts/AdminAccounts.h"
#include "Korvane/Admin/Organisation/OrganisationRecords.h"
#include "Korvane/Admin/People/PersonRows.h"
#include "Korvane/Admin/People/PersonStore.h"
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Records/GroupRecords.h"

#include "CloudBackend/Firestore.h"

#include <QDate>
#include <QDateTime>
#include <QUuid>

#include <algorithm>
#include <array>
#include <chrono>
#include <set>

namespace Korvane::Admin {

using CloudBackend::BackendError;
using CloudBackend::FieldValue;
using CloudBackend::FilterOperator;
using CloudBackend::Source;
using DesktopCore::AnyValue;

namespace {

// Reads a school's groups, staff and pupils from Firestore, and changes them singly or in bulk.
// The loaders narrow each query to one tenant, the production environment and the chosen school,
// and the records they return are what a caller later passes to the bulk actions. Direct writes
// run in a transaction per record, which reads the record again and refuses when it differs from
// what was loaded or falls outside the tenant or school. Moving pupils and assigning staff to
// another school go through backend functions instead, whose replies are checked entry by entry.
// Access is checked again after slow steps and between records.
constexpr std::string_view refusedMarker = "people record refused";

// Returned from inside a transaction to abandon it. It carries the same marker that
// transactionFailure below passes on with the error, so both sides must keep using refusedMarker.
BackendError refusedInTransaction() { return transactionRefusal(refusedMarker); }

AdminError transactionFailure(const BackendError& error) { return Admin::transactionFailure(error, refusedMarker); }

// A missing path and a value that isn't text both count as no match, so a damaged record fails the
// checks built on this.
bool textIs(const Record& data, std::string_view dotted, std::string_view expected)
{
    const auto value = valueAtDottedPath(data, dotted);
    return value && value->stringValue() && *value->stringValue() == expected;
}

// All three marks must match at once: a "groepen" record of the right tenant but with another
// environment than "production" is not accepted. The writes rely on this, since a document path
// alone names neither tenant nor environment.
bool isProductionRecordOf(const Record& data, std::string_view collection, std::string_view tenantKey)
{
    return textIs(data, "_fl_meta_.locale", tenantKey) && textIs(data, "_fl_meta_.env", "production") &&
           textIs(data, "_fl_meta_.schema", collection);
}

// Compares only the ID taken from the reference, so a value without an ID never matches.
bool referencesSchool(const AnyValue* value, std::string_view schoolID)
{
    const auto id = referenceID(value);
    return id && *id == schoolID;
}

// The record belongs to the chosen school: staff through "alleVestigingen", others through "school".
bool belongsToSchool(const Record& data, std::string_view collection, std::string_view schoolID)
{
    // One matching entry is enough, as an employee can be linked to several schools. A missing
    // field or one that isn't a list means the employee belongs to none. The filters in
    // loadCollection follow the same split between staff and the rest.
    if (collection == "medewerkers") {
        const auto found = data.find("alleVestigingen");
        if (found == data.end() || !found->second.arrayValue()) return false;
        return std::ranges::any_of(*found->second.arrayValue(), [&](const AnyValue& entry) { return referencesSchool(&entry, schoolID); });
    }
    const auto found = data.find("school");
    return found != data.end() && referencesSchool(&found->second, schoolID);
}

// Returns a view into the given text, so that text must outlive the result; the callers copy it
// into a string at once. For "  3A " the first kept position is 2 and the last is 3, which gives a
// length of 3 - 2 + 1 = 2. Text of blanks alone returns early, before the length is worked out
// from a position that doesn't exist.
std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A group action outside this list is refused before anything is read or written. Apart from
// "delete" and "order", the names double as the status text that is stored.
constexpr std::array groupActions{"publish", "draft", "delete", "order"};
constexpr std::array personActions{"publish",      "draft",         "delete",    "spraakChatToegang", "mcpToegang",
                                   "documentenMakenToegang", "move", "isDocent", "afdelingen", "hoofdvestiging",
                                   "vervaltOp",    "removeExpiry",  "interfaceMode", "assignSchool"};
// Refused for pupils. The opposite case, "move", is for pupils only and is tested separately in
// applyBulkAction.
constexpr std::array employeeOnlyActions{"isDocent", "afdelingen", "hoofdvestiging", "vervaltOp", "removeExpiry", "assignSchool"};
// The person actions this store writes itself; the others go through their own operations.
constexpr std::array recordPersonActions{"publish",      "draft",    "delete",    "spraakChatToegang", "mcpToegang",
                                         "documentenMakenToegang", "isDocent", "vervaltOp", "removeExpiry", "afdelingen",
                                         "hoofdvestiging"};

// The names are compared by their characters, not by pointer, because the sought name is a string
// view.
template <std::size_t N>
bool listed(const std::array<const char*, N>& names, std::string_view name)
{
    return std::ranges::find(names, name) != names.end();
}

// A strict "yyyy-MM-dd" day, as the local midnight that starts it.
std::optional<AnyValue> storedDay(std::string_view text)
{
    // The parsed day is written out again and compared with the input, so only the exact form
    // passes. "2025-02-30" is no real day and gives nothing. The start of the day follows the time
    // zone of the computer: at one hour ahead of UTC, "2025-03-01" is stored as 23:00 UTC on 28
    // February.
    const auto value = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const auto day = QDate::fromString(value, QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid() || day.toString(QStringLiteral("yyyy-MM-dd")) != value) return std::nullopt;
    const auto start = day.startOfDay().toSecsSinceEpoch();
    return AnyValue(DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::time_point(std::chrono::seconds(start))));
}

// Keeps the order of the rest, and also keeps entries that are not references. A missing list
// gives an empty one. The slash put before the path makes the suffix test stop at a path boundary:
// for "groepen/a1" an entry ending in "/groepen/a1" goes, while "oudgroepen/a1" stays.
AnyValue::Array withoutReference(const AnyValue* list, std::string_view path)
{
    AnyValue::Array kept;
    if (list && list->arrayValue())
        for (const auto& entry : *list->arrayValue())
            // A stored reference may carry the database's full path before the document's own.
            if (!entry.referenceValue() || !(entry.referenceValue()->path == path || entry.referenceValue()->path.ends_with("/" + std::string(path))))
                kept.push_back(entry);
    return kept;
}

// Without a translator the key itself becomes the text, so a notice is never blank for want of
// one.
std::string words(const OrganisationSelection& selection, std::string_view key)
{
    return selection.translate ? selection.translate(key) : std::string(key);
}

AdminError failureOf(const OrganisationSelection& selection, std::string_view key)
{
    return AdminFailure{words(selection, key)}.error();
}

// A null pointer, a value that isn't text and a stored empty text all come back as the empty
// string, so callers cannot tell these apart.
std::string textOf(const AnyValue* value) { return value && value->stringValue() ? *value->stringValue() : std::string(); }

// A list of texts as stored; anything else in it is left out.
std::vector<std::string> textsOf(const AnyValue* value)
{
    std::vector<std::string> out;
    if (value && value->arrayValue())
        for (const auto& entry : *value->arrayValue())
            if (entry.stringValue()) out.push_back(*entry.stringValue());
    return out;
}

// A school's departments: its list when every entry is a text, else none, so no stray value is offered.
std::vector<std::string> departmentsOf(const AnyValue* value)
{
    // Stricter than textsOf, which skips stray entries: for a list holding "Havo" and the number
    // 5, textsOf gives "Havo" while this gives nothing at all.
    const auto isText = [](const AnyValue& entry) { return entry.stringValue() != nullptr; };
    if (!value || !value->arrayValue() || !std::ranges::all_of(*value->arrayValue(), isText)) return {};
    return textsOf(value);
}

// Adding a reference that is already there leaves the list as it was, in the form it was stored.
// The suffix is tested in both directions because either path may be the longer one with the
// database's path in front. When the stored value isn't a list, the result holds just the new
// reference.
AnyValue::Array withReferenceAdded(const AnyValue* list, const DesktopCore::DocumentReference& reference)
{
    AnyValue::Array out;
    if (list && list->arrayValue()) out = *list->arrayValue();
    const auto& path = reference.path;
    const auto held = std::ranges::any_of(out, [&](const AnyValue& entry) {
        const auto* stored = entry.referenceValue();
        return stored && (stored->path == path || stored->path.ends_with("/" + path) || path.ends_with("/" + stored->path));
    });
    if (!held) out.emplace_back(reference);
    return out;
}

} // namespace

// Returns the published and draft records of one collection at the chosen school, put in order by
// recordNameOrder. Only the three named collections are accepted, and the chosen school must be
// among the selection's listed schools, because its ID goes straight into a document path and the
// filter.
AdminResult<std::vector<AdminManagedRecord>> loadCollection(const AdminScope& scope, std::string_view collection,
                                                            const OrganisationSelection& selection, std::int64_t pageSize)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (collection != "medewerkers" && collection != "leerlingen" && collection != "groepen")
        return std::unexpected(unavailableFailure());
    if (!selection.chosenSchoolListed()) return std::unexpected(unavailableFailure());
    const auto database = scope.db();
    if (!database) return std::unexpected(unavailableFailure());
    // The filters compare against a document reference, as the records store their school as one;
    // the bare ID text would match nothing.
    const auto school = AnyValue(database->document("scholen/" + selection.schoolID).value());
    auto query = database->collection(collection)
                     .where("_fl_meta_.env", FilterOperator::equal, AnyValue("production"))
                     .where("_fl_meta_.locale", FilterOperator::equal, AnyValue(scope.context.tenant.tenant))
                     .where("_fl_meta_.schema", FilterOperator::equal, AnyValue(collection))
                     .where("_fl_meta_.status", FilterOperator::in, AnyValue::array({AnyValue("publish"), AnyValue("draft")}));
    // Staff hold a list of schools, so the filter looks for the school inside it. Pupils and
    // groups hold a single reference, which must be equal.
    query = collection == "medewerkers" ? query.where("alleVestigingen", FilterOperator::arrayContains, school)
                                        : query.where("school", FilterOperator::equal, school);
    auto documents = scope.fetchAllDocuments(query, pageSize);
    if (!documents) return std::unexpected(documents.error());
    // Access may have ended while the pages were being fetched; in that case the records are
    // dropped instead of handed to the caller.
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    std::vector<AdminManagedRecord> records;
    // Records whose ID fails the check are left out without an error. The bulk actions refuse a
    // whole request over one such ID, so it must not reach a selection.
    for (const auto& document : *documents)
        if (isValidRecordID(document.id())) records.push_back({std::string(document.id()), document.data()});
    recordNameOrder(records);
    return records;
}

// No chosen school is an ordinary state here and gives an empty list, whereas loadCollection would
// treat it as a failure. With publishedOnly the drafts are left out and the order is by name;
// otherwise drafts are included and the stored order number decides.
AdminResult<std::vector<AdminGroup>> loadGroups(const AdminScope& scope, const OrganisationSelection& selection, bool publishedOnly)
{
    if (selection.schoolID.empty()) return std::vector<AdminGroup>{};
    auto records = loadCollection(scope, "groepen", selection);
    if (!records) return std::unexpected(records.error());
    const auto text = [](const auto& data, const char* key) {
        const auto found = data.find(key);
        const auto* value = found == data.end() ? nullptr : found->second.stringValue();
        return value ? *value : std::string();
    };
    std::vector<AdminGroup> groups;
    for (const auto& record : *records) {
        const auto meta = record.data.find("_fl_meta_");
        const auto* fields = meta == record.data.end() ? nullptr : meta->second.mapValue();
        // A group without metadata, or whose status isn't text, counts as not published.
        const bool published = fields && text(*fields, "status") == "publish";
        if (publishedOnly && !published) continue;
        // Read as the groups table reads a record; a group without its school reference is the school's it was listed under.
        auto group = AdminGroupRow{record, std::nullopt}.group();
        if (group.schoolID.empty()) group.schoolID = selection.schoolID;
        // The stored name itself: a group without one is listed unnamed, not under its id.
        group.name = text(record.data, "naam");
        groups.push_back(std::move(group));
    }
    // The sorts are stable, so two groups with the same name or the same order number keep the
    // order in which loadCollection gave them.
    if (publishedOnly) std::ranges::stable_sort(groups, {}, &AdminGroup::name);
    else std::ranges::stable_sort(groups, {}, &AdminGroup::order);
    return groups;
}

// Narrower than loadCollection: groups are refused, and drafts, which that function does return,
// are filtered out by isPublishedAndActive. The access checks are those of loadCollection.
AdminResult<std::vector<AdminManagedRecord>> loadPeople(const AdminScope& scope, std::string_view collection,
                                                        const OrganisationSelection& selection)
{
    if (collection != "medewerkers" && collection != "leerlingen") return std::unexpected(unavailableFailure());
    auto records = loadCollection(scope, collection, selection);
    if (!records) return records;
    std::erase_if(*records, [](const AdminManagedRecord& record) { return !isPublishedAndActive(record.data); });
    recordNameOrder(*records);
    return records;
}

// The school asked for need not be the chosen one, but it must be published and belong to this
// tenant.
AdminResult<AdminManagedRecord> loadSchool(const AdminScope& scope, std::string_view schoolID, const OrganisationSelection& selection)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!isValidRecordID(schoolID)) return std::unexpected(unavailableFailure());
    // A school outside the selection's list can be opened only with the "badmin" or "super" role.
    // The ID is checked before this, as it becomes part of the document path.
    if (!selection.listed(schoolID) && !scope.hasRole("badmin") && !scope.hasRole("super")) return std::unexpected(unavailableFailure());
    const auto database = scope.db();
    if (!database) return std::unexpected(unavailableFailure());
    // Asks the server and not the local cache, so a school that was just unpublished isn't
    // accepted on an old copy.
    auto school = database->document("scholen/" + std::string(schoolID)).get(Source::server);
    if (!school) return std::unexpected(errorInfo(school.error()));
    // Another tenant's school is refused too, as every record these screens read is the tenant's own.
    if (!school->exists() || textOf(school->get("_fl_meta_.status")) != "publish" ||
        textOf(school->get("_fl_meta_.locale")) != scope.context.tenant.tenant)
        return std::unexpected(unavailableFailure());
    return AdminManagedRecord{std::string(schoolID), school->data()};
}

// Reads the list through departmentsOf, as the "afdelingen" bulk action does when it checks the
// chosen names. Keep the two on the same function, or names could be offered that the action
// refuses.
std::vector<std::string> schoolDepartments(const AdminManagedRecord& school)
{
    const auto found = school.data.find("afdelingen");
    return departmentsOf(found == school.data.end() ? nullptr : &found->second);
}

// Counts from the pupils' side, by the group each one names in "stamgroep", and not by the length
// of the group's own "leerlingen" list. The count query returns a number without loading the
// pupils.
AdminResult<std::int64_t> groupStudentCount(const AdminScope& scope, std::string_view groupID)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!isValidRecordID(groupID)) return std::unexpected(unavailableFailure());
    const auto database = scope.db();
    if (!database) return std::unexpected(unavailableFailure());
    const auto group = AnyValue(database->document("groepen/" + std::string(groupID)).value());
    auto counted = scope.publishedQuery("leerlingen").where("stamgroep", FilterOperator::equal, group).count();
    if (!counted) return std::unexpected(errorInfo(counted.error()));
    return *counted;
}

// An empty ID means a new group; any other ID must belong to a group that already exists. The
// order argument is used only for a new group, while an existing one takes group.order. Likewise
// group.published counts only for an existing group, as a new one is always stored as published.
AdminResult<void> saveGroup(const AdminScope& scope, const AdminGroup& group, std::int64_t order,
                            const OrganisationSelection& selection)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!selection.chosenSchoolListed()) return std::unexpected(unavailableFailure());
    if (!group.id.empty() && !isValidRecordID(group.id)) return std::unexpected(unavailableFailure());
    const auto database = scope.db();
    if (!database) return std::unexpected(unavailableFailure());
    const auto& tenantKey = scope.context.tenant.tenant;
    const bool created = group.id.empty();
    // The ID is made before the transaction because the document path needs it, and it is also
    // stored in the record's own "id" field.
    const auto id = created ? QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString() : group.id;
    const auto document = database->document("groepen/" + id);

    Record fields{{"id", AnyValue(id)},
                  {"order", AnyValue(created ? order : group.order)},
                  {"naam", AnyValue(std::string(trimmed(group.name)))},
                  {"schooljaar", AnyValue(std::string(trimmed(group.schoolYear)))},
                  {"school", AnyValue(database->document("scholen/" + selection.schoolID).value())}};
    // Holds the signed-in employee, or nobody when the profile is missing or has no valid ID. It
    // fills the group's staff list for a new group, and for an existing group whose list is
    // missing or empty.
    AnyValue::Array creators;
    if (const auto& profile = scope.context.session.profile)
        if (const auto found = profile->find("id"); found != profile->end() && found->second.stringValue() &&
                                                    isValidRecordID(*found->second.stringValue()))
            creators.emplace_back(database->document("medewerkers/" + *found->second.stringValue()).value());

    const auto written = database->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, BackendError> {
        auto current = transaction.get(document);
        if (!current) return std::unexpected(current.error());
        // Each run works on its own copy, so the additions below do not leak into the shared
        // fields if the transaction is run again.
        auto data = fields;
        if (!current->exists()) {
            // An existing group whose document has gone in the meantime is refused, not created
            // again under its old ID. Only a new group gets past this line, with an empty pupil
            // list.
            if (!created) return std::unexpected(refusedInTransaction());
            data["leerlingen"] = AnyValue(AnyValue::Array{});
            data["medewerkers"] = AnyValue(creators);
            data["_fl_meta_"] =
                AnyValue(writtenCmsDocumentMeta(nullptr, id, "groepen", tenantKey, scope.uid, "publish"));
            transaction.set(document, data);
            return {};
        }
        // Only a group of this tenant's production "groepen" at the chosen school is merged into.
        const auto& stored = current->data();
        // A new ID that turns out to name an existing document is refused too, so creating a group
        // never overwrites another one.
        if (created || !isProductionRecordOf(stored, "groepen", tenantKey) ||
            !belongsToSchool(stored, "groepen", selection.schoolID))
            return std::unexpected(refusedInTransaction());
        // The read above takes time, so access is checked once more right before the write is
        // built.
        if (!scope.requireAccess()) return std::unexpected(refusedInTransaction());
        // A staff list with entries is left out of the data, and the merge below then keeps it as
        // stored. The pupil list is never put in the data for an existing group, for the same
        // reason.
        const auto members = stored.find("medewerkers");
        if (members == stored.end() || !members->second.arrayValue() || members->second.arrayValue()->empty())
            data["medewerkers"] = AnyValue(creators);
        const auto storedMeta = stored.find("_fl_meta_");
        const Record* existing = storedMeta != stored.end() ? storedMeta->second.mapValue() : nullptr;
        // Built on the stored metadata, if there is any. The creation date is set only when the
        // record has none, so saving again doesn't move it.
        auto meta = cmsDocumentMeta(existing, id, "groepen", tenantKey, scope.uid, group.published ? "publish" : "draft");
        meta["lastModifiedDate"] = FieldValue::serverTimestamp();
        if (!existing || !existing->contains("createdDate")) meta["createdDate"] = FieldValue::serverTimestamp();
        data["_fl_meta_"] = AnyValue(std::move(meta));
        // The last argument makes this a merge: stored fields that the data doesn't name stay.
        // Without it, saving a new name would wipe the pupil list.
        transaction.set(document, data, true);
        return {};
    });
    if (!written) return std::unexpected(transactionFailure(written.error()));
    return {};
}

// Runs one action on 1 to 100 loaded records. What value holds depends on the action: a target
// group for "move", a target school for "assignSchool", a day for "vervaltOp", a number for
// "order"; departments is read only for "afdelingen". The request is checked first, and then each
// record is written in a transaction of its own. A refusal at the third record therefore ends the
// run with the first two already changed.
AdminResult<BulkOutcome> applyBulkAction(const AdminScope& scope, const std::vector<AdminManagedRecord>& records,
                                         std::string_view collection, std::string_view action, std::string_view value,
                                         const OrganisationSelection& selection, const std::vector<std::string>& departments)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    // The whole request is refused before anything is written.
    if (records.empty() || records.size() > 100) return std::unexpected(unavailableFailure());
    // A record given twice would refuse itself halfway: the first write changes its stored data,
    // which then no longer equals the loaded copy. Duplicates are therefore turned away before any
    // write.
    std::set<std::string, std::less<>> ids;
    for (const auto& record : records)
        if (!isValidRecordID(record.id) || !ids.insert(record.id).second) return std::unexpected(unavailableFailure());
    if (!selection.chosenSchoolListed()) return std::unexpected(unavailableFailure());
    const bool groups = collection == "groepen";
    const bool employees = collection == "medewerkers";
    // Everything after the colon is one condition for people. It refuses an unknown collection, an
    // unknown action, "isDocent" on pupils and "move" on employees, to name a case of each.
    if (groups ? !listed(groupActions, action)
               : !(employees || collection == "leerlingen") || !listed(personActions, action) ||
                     (!employees && listed(employeeOnlyActions, action)) || (employees && action == "move"))
        return std::unexpected(unavailableFailure());
    const BulkOutcome updated{words(selection, "ADMIN.UPDATE_SUCCESS"), std::nullopt};
    if (action == "move") {
        // Each source group's pupils move together, groups in the order their first pupil was given.
        if (!isValidRecordID(value)) return std::unexpected(unavailableFailure());
        // A list of pairs keeps the order of first appearance, which a map would not. Pupils p1 of
        // group A, p2 of group B and p3 of group A give A with p1 and p3, then B with p2.
        std::vector<std::pair<std::string, std::vector<std::string>>> bySource;
        for (const auto& record : records) {
            const auto source = recordGroupID(record.data);
            // One pupil without a valid group refuses the whole move. As this grouping finishes
            // before the first backend call, nobody has been moved by then.
            if (!isValidRecordID(source)) return std::unexpected(unavailableFailure());
            auto found = std::ranges::find(bySource, source, &std::pair<std::string, std::vector<std::string>>::first);
            if (found == bySource.end()) found = bySource.insert(bySource.end(), {source, {}});
            found->second.push_back(record.id);
        }
        for (const auto& [source, pupils] : bySource) {
            // Pupils who are already in the target group need no call. If that holds for all of
            // them, the action still reports success.
            if (source == value) continue;
            // Each source group is a separate call. When one fails, the rest are not tried and the
            // groups handled before it stay moved.
            if (auto moved = moveStudentsToGroup(scope, pupils, source, value, selection); !moved) return std::unexpected(moved.error());
        }
        return updated;
    }
    if (action == "assignSchool") {
        std::vector<std::string> employeeIDs;
        for (const auto& record : records) employeeIDs.push_back(record.id);
        return assignEmployeesToSchool(scope, employeeIDs, value, selection);
    }
    if (action == "interfaceMode") {
        // The mode lives on the sign-in accounts: the people are checked against a fresh load, then
        // each one's account (matched by trimmed, lower-cased address) gets the mode.
        if (value != "basic" && value != "advanced") return std::unexpected(unavailableFailure());
        auto fresh = loadCollection(scope, collection, selection);
        if (!fresh) return std::unexpected(fresh.error());
        const AccountWorkScope work{std::make_shared<const AdminScope>(scope), selection.schoolID, selection.schools, {}, {}, {}, selection.stillChosen};
        auto accounts = AccountWork::loadAccounts(work);
        if (!accounts) return std::unexpected(accounts.error());
        // Every person is compared in full with the fresh load before the first account is
        // changed, so one outdated record stops the action without any effect.
        for (const auto& record : records)
            if (std::ranges::none_of(*fresh, [&](const AdminManagedRecord& loaded) { return loaded.id == record.id && loaded.data == record.data; }))
                return std::unexpected(unavailableFailure());
        std::int64_t changed = 0;
        for (const auto& record : records) {
            const auto stored = record.data.find("email");
            const auto email = normalisedEmail(textOf(stored == record.data.end() ? nullptr : &stored->second));
            // Someone without an address must be skipped here, because an empty address would
            // equal that of an account that has none either.
            if (email.empty()) continue;
            const auto account = std::ranges::find_if(*accounts, [&](const AdminAccount& row) { return normalisedEmail(row.email) == email; });
            // A person without an account is passed over without an error and isn't counted. With
            // ten people of whom seven have a matching account, the notice says 7.
            if (account == accounts->end()) continue;
            if (auto updated = AccountWork::updateAccount(work, *account, {{"interfaceMode", AnyValue(std::string(value))}}, {}); !updated)
                return std::unexpected(updated.error());
            ++changed;
        }
        if (selection.translateCount)
            return BulkOutcome{selection.translateCount("ADMIN.INTERFACE_MODE_UPDATED", changed), std::nullopt};
        auto notice = words(selection, "ADMIN.INTERFACE_MODE_UPDATED");
        const std::string placeholder = "{{count}}";
        // Each round replaces one placeholder, and the digits put in its place can't form a new
        // one, so the loop ends. With a count of 7, "{{count}} accounts" becomes "7 accounts".
        for (auto at = notice.find(placeholder); at != std::string::npos; at = notice.find(placeholder))
            notice.replace(at, placeholder.size(), std::to_string(changed));
        return BulkOutcome{notice, std::nullopt};
    }
    // The three person actions handled above have returned by now, so this holds back any action
    // that has no write of its own here. Such an action would otherwise end up in the last branch
    // of the transaction, which reads personValue without testing it. A new person action needs an
    // entry in both lists and its own handling.
    if (!groups && !listed(recordPersonActions, action)) return std::unexpected(unavailableFailure());
    // The departments as chosen: trimmed, none empty, none twice. A name may hold a comma.
    std::vector<std::string> chosenDepartments;
    // For " Havo ", "Havo" and an empty name, just "Havo" remains. The order of choosing is kept
    // here, but the write sorts the names.
    if (action == "afdelingen") {
        for (const auto& name : departments)
            if (const auto kept = std::string(trimmed(name)); !kept.empty() && std::ranges::find(chosenDepartments, kept) == chosenDepartments.end())
                chosenDepartments.push_back(kept);
        if (chosenDepartments.empty()) return std::unexpected(unavailableFailure());
    }
    if (action == "hoofdvestiging" && (!isValidRecordID(value) || !selection.listed(value))) return std::unexpected(unavailableFailure());
    // Stays unset for actions that build their own fields in the transaction. A set optional that
    // holds an empty AnyValue is something else: it clears the field.
    std::optional<AnyValue> personValue;
    if (action == "spraakChatToegang" || action == "mcpToegang" || action == "documentenMakenToegang") {
        if (value != "standaard" && value != "toegestaan" && value != "niet-toegestaan") return std::unexpected(unavailableFailure());
        personValue = AnyValue(std::string(value));
    } else if (action == "isDocent") {
        if (value != "true" && value != "false") return std::unexpected(unavailableFailure());
        personValue = AnyValue(value == "true");
    } else if (action == "vervaltOp") {
        // Empty text clears the expiry day, just as "removeExpiry" does, while a text that isn't a
        // day leaves the optional unset and is refused on the next line.
        personValue = value.empty() ? std::optional(AnyValue()) : storedDay(value);
        if (!personValue) return std::unexpected(unavailableFailure());
    } else if (action == "removeExpiry") {
        personValue = AnyValue();
    }
    // Both ends count: 0 and 100000 are accepted, -1 and 100001 are not, and neither is text that
    // isn't a whole number.
    std::optional<std::int64_t> order;
    if (action == "order") {
        order = wholeNumber(value);
        if (!order || *order < 0 || *order > 100000) return std::unexpected(unavailableFailure());
    }
    const auto database = scope.db();
    if (!database) return std::unexpected(unavailableFailure());
    const auto& tenantKey = scope.context.tenant.tenant;
    const auto schoolID = selection.schoolID;

    // The business edition counts seats: publishing staff may not take one that is not left.
    std::optional<NativeSeatUsage> seats;
    // The usage is loaded before the first write. In every other case seats stays unset, and the
    // transaction then skips the seat check.
    if (employees && action == "publish" && scope.services.edition != DesktopBrand::school) {
        auto usage = loadSeatUsage(scope);
        if (!usage) return std::unexpected(usage.error());
        seats = *usage;
    }
    // This branch handles staff and pupils and always returns, so the loop after it deals with
    // groups alone.
    if (!groups) {
        const auto schoolDocument = database->document("scholen/" + schoolID);
        for (const auto& record : records) {
            // Checked for each record, so losing access halfway stops the remaining writes.
            if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
            const auto document = database->document(std::string(collection) + "/" + record.id);
            const auto written = database->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, BackendError> {
                auto current = transaction.get(document);
                if (!current) return std::unexpected(current.error());
                // The stored record must still equal the loaded one in every field. Any change
                // made since then, even to a field this action doesn't touch, refuses the write,
                // so nobody acts on outdated data.
                if (!current->exists() || current->data() != record.data) return std::unexpected(refusedInTransaction());
                const auto& stored = current->data();
                // Equality shows only that the caller's copy is current. Whether the record
                // belongs to this tenant, this collection and the chosen school is judged here, on
                // the stored data.
                if (!isProductionRecordOf(stored, collection, tenantKey) ||
                    !(textIs(stored, "_fl_meta_.status", "publish") || textIs(stored, "_fl_meta_.status", "draft")) ||
                    !belongsToSchool(stored, collection, schoolID))
                    return std::unexpected(refusedInTransaction());
                // In an update a dotted name points at one nested field, so the rest of
                // "_fl_meta_" stays. Writing "_fl_meta_" as a whole map would replace all of it.
                CloudBackend::DocumentData fields{{"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()}};
                if (action == "publish" || action == "draft") {
                    if (action == "publish" && seats) {
                        auto updated = stored;
                        if (!corporateSeatsAllow(seats, &stored, updated, "publish", scope.services.staffDomainSuffix)) return std::unexpected(refusedInTransaction());
                    }
                    fields["_fl_meta_.status"] = AnyValue(std::string(action));
                } else if (action == "delete") {
                    // Deleting has three outcomes. An employee with more than one school is only
                    // unlinked from the chosen one, account or not. A person with an account who
                    // isn't linked elsewhere becomes a draft and stays on the lists. Anyone else
                    // is removed, and the holder's list is shortened to match.
                    const auto schools = stored.find("alleVestigingen");
                    const bool linkedElsewhere = employees && schools != stored.end() && schools->second.arrayValue() &&
                                                 schools->second.arrayValue()->size() > 1;
                    if (!linkedElsewhere && recordBool(stored, "heeftAccount")) {
                        // A person with an account is kept, as a draft.
                        fields["_fl_meta_.status"] = AnyValue("draft");
                        transaction.update(document, fields);
                        return {};
                    }
                    // The school's staff list, or the pupil's group's pupil list, lets go of the person.
                    const auto groupID = recordGroupID(stored);
                    // For staff this is the chosen school and for pupils their group. A pupil
                    // without a valid group has no holder, and then only the pupil's own document
                    // is removed.
                    std::optional<CloudBackend::DocumentReference> holder;
                    if (employees) holder = schoolDocument;
                    else if (isValidRecordID(groupID)) holder = database->document("groepen/" + groupID);
                    const auto key = employees ? "medewerkers" : "leerlingen";
                    std::optional<AnyValue::Array> list;
                    if (holder) {
                        // A Firestore transaction must do its reads before its writes. The
                        // shortened list is therefore worked out here and written only after the
                        // person's own document has been dealt with.
                        auto held = transaction.get(*holder);
                        if (!held) return std::unexpected(held.error());
                        // If the holder is gone or has no such list, nothing is kept to write. An
                        // update of a document that doesn't exist would make the whole transaction
                        // fail.
                        if (held->exists())
                            if (const auto found = held->data().find(key); found != held->data().end() && found->second.arrayValue())
                                list = withoutReference(&found->second, document.value().path);
                    }
                    if (linkedElsewhere) {
                        // Linked to more schools: only this school lets go of the employee.
                        auto remaining = withoutReference(&schools->second, schoolDocument.value().path);
                        // When the main branch is the school being left, the first remaining
                        // school takes its place. For an employee of A and B with A as main
                        // branch, deleting at A leaves the list with B, and B as main branch. This
                        // has to come before the list is moved into the fields.
                        const auto main = stored.find("hoofdvestiging");
                        if (main != stored.end() && referencesSchool(&main->second, schoolID) && !remaining.empty())
                            fields["hoofdvestiging"] = remaining.front();
                        fields["alleVestigingen"] = AnyValue(std::move(remaining));
                        transaction.update(document, fields);
                    } else {
                        transaction.remove(document);
                    }
                    // Part of the same transaction as the person's own change, so the person and
                    // the list can't get out of step.
                    if (list) transaction.update(*holder, {{key, AnyValue(std::move(*list))}});
                    return {};
                } else if (action == "afdelingen") {
                    // Only the school's own departments are added; none is removed.
                    auto school = transaction.get(schoolDocument);
                    if (!school) return std::unexpected(school.error());
                    // The school is read inside the transaction, so the names are checked against
                    // its current list. A school that no longer exists offers nothing, which
                    // refuses every name. One unknown name refuses the action for this employee.
                    const auto offered = school->exists() ? departmentsOf(school->get("afdelingen")) : std::vector<std::string>{};
                    if (std::ranges::any_of(chosenDepartments, [&](const std::string& name) { return std::ranges::find(offered, name) == offered.end(); }))
                        return std::unexpected(refusedInTransaction());
                    const auto found = stored.find("afdelingen");
                    // Joins the stored and the chosen names. Sorting must come first, as unique
                    // drops only neighbouring duplicates: stored Havo and Vwo with chosen Mavo and
                    // Havo become Havo, Mavo, Vwo. Stored entries that aren't text are not written
                    // back.
                    auto names = textsOf(found == stored.end() ? nullptr : &found->second);
                    names.insert(names.end(), chosenDepartments.begin(), chosenDepartments.end());
                    std::ranges::sort(names);
                    names.erase(std::unique(names.begin(), names.end()), names.end());
                    AnyValue::Array list;
                    for (auto& name : names) list.emplace_back(std::move(name));
                    fields["afdelingen"] = AnyValue(std::move(list));
                } else if (action == "hoofdvestiging") {
                    // The main branch is a school of this tenant, which then lists the employee too.
                    const auto branch = database->document("scholen/" + std::string(value));
                    auto school = transaction.get(branch);
                    if (!school) return std::unexpected(school.error());
                    if (!school->exists() || textOf(school->get("_fl_meta_.locale")) != tenantKey) return std::unexpected(refusedInTransaction());
                    fields["hoofdvestiging"] = AnyValue(branch.value());
                    const auto all = stored.find("alleVestigingen");
                    // The new main branch is added to the employee's schools and the old ones
                    // stay, so this action never unlinks anyone.
                    fields["alleVestigingen"] = AnyValue(withReferenceAdded(all == stored.end() ? nullptr : &all->second, branch.value()));
                    transaction.update(document, fields);
                    // The link is kept on both sides, so the school's staff list changes in the
                    // same transaction as the employee. Both reads are done by now, and the return
                    // skips the shared update below.
                    transaction.update(branch, {{"medewerkers", AnyValue(withReferenceAdded(school->get("medewerkers"), document.value()))}});
                    return {};
                } else {
                    // The other actions that come here are named after the field they set, so the
                    // action name serves as the field name. Only "removeExpiry" has to be pointed
                    // at "vervaltOp". The value was checked and set before the loop.
                    fields[action == "removeExpiry" ? "vervaltOp" : std::string(action)] = *personValue;
                }
                transaction.update(document, fields);
                return {};
            });
            if (!written) return std::unexpected(transactionFailure(written.error()));
        }
        return updated;
    }

    for (const auto& record : records) {
        if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
        const auto document = database->document("groepen/" + record.id);
        // The link between a pupil and a group is stored on both sides, and both must be clear
        // before a group goes. This query looks at the pupils' side, where one hit is enough; the
        // transaction below looks at the group's own list.
        if (action == "delete") {
            // A pupil that still names the group as its own is never left without it.
            auto named = scope.publishedQuery("leerlingen")
                             .where("stamgroep", FilterOperator::equal, AnyValue(document.value()))
                             .limit(1)
                             .get(Source::server);
            if (!named) return std::unexpected(errorInfo(named.error()));
            if (!named->documents.empty()) return std::unexpected(unavailableFailure());
        }
        const auto written = database->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, BackendError> {
            auto current = transaction.get(document);
            if (!current) return std::unexpected(current.error());
            // The same rule as for people: a group that has changed since it was loaded is left
            // alone.
            if (!current->exists() || current->data() != record.data) return std::unexpected(refusedInTransaction());
            const auto& stored = current->data();
            if (!isProductionRecordOf(stored, "groepen", tenantKey) ||
                !(textIs(stored, "_fl_meta_.status", "publish") || textIs(stored, "_fl_meta_.status", "draft")) ||
                !belongsToSchool(stored, "groepen", schoolID))
                return std::unexpected(refusedInTransaction());
            if (action == "delete") {
                // Only a list with entries in it holds the deletion back; a missing list counts as
                // empty.
                const auto pupils = stored.find("leerlingen");
                if (pupils != stored.end() && pupils->second.arrayValue() && !pupils->second.arrayValue()->empty())
                    return std::unexpected(refusedInTransaction());
                // A group marked as having an account is kept as a draft, like a person with an
                // account. A missing mark, or one that isn't true or false, counts as no account.
                const auto account = stored.find("heeftAccount");
                if (account != stored.end() && account->second.boolValue().value_or(false)) {
                    transaction.update(document, {{"_fl_meta_.status", AnyValue("draft")},
                                                  {"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()}});
                    return {};
                }
                transaction.remove(document);
                return {};
            }
            // Only "order", "publish" and "draft" get this far. The order was checked to be
            // present before the loop, and the other two names are themselves the status to store.
            CloudBackend::DocumentData fields{{"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()}};
            if (action == "order") fields["order"] = AnyValue(*order);
            else fields["_fl_meta_.status"] = AnyValue(std::string(action));
            transaction.update(document, fields);
            return {};
        });
        if (!written) return std::unexpected(transactionFailure(written.error()));
    }
    return updated;
}

// Asks the backend to move pupils from one group to another and succeeds only when every single
// pupil was moved. All IDs are checked before the call, and an empty list is refused. The
// selection is used only to word the failures.
AdminResult<void> moveStudentsToGroup(const AdminScope& scope, const std::vector<std::string>& studentIDs,
                                      std::string_view sourceGroupID, std::string_view targetGroupID,
                                      const OrganisationSelection& selection)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (studentIDs.empty() || !isValidRecordID(sourceGroupID) || !isValidRecordID(targetGroupID))
        return std::unexpected(unavailableFailure());
    AnyValue::Array ids;
    for (const auto& id : studentIDs) {
        if (!isValidRecordID(id)) return std::unexpected(unavailableFailure());
        ids.emplace_back(id);
    }
    const auto reply = BackendCallable(scope.services.functions, "moveStudentsToGroup")
                           .call(AnyValue::map({{"tenant", AnyValue(scope.context.tenant.tenant)},
                                                {"env", AnyValue("production")},
                                                {"sourceGroupId", AnyValue(std::string(sourceGroupID))},
                                                {"targetGroupId", AnyValue(std::string(targetGroupID))},
                                                {"studentIds", AnyValue(std::move(ids))}}));
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    const auto* results = (*reply)["results"];
    // There must be one result for each pupil sent. A shorter or longer list is a failure, since
    // it would leave the fate of some pupils unknown.
    if (!results || !results->arrayValue() || results->arrayValue()->size() != studentIDs.size())
        return std::unexpected(unavailableFailure());
    // The first result that isn't a plain true decides the message, and later ones are not looked
    // at. For a success, then "membership", then "permission", the caller gets the membership
    // text. An unknown or absent code gives the general failure.
    for (const auto& result : *results->arrayValue()) {
        const auto* success = result["success"];
        if (success && success->boolValue() == true) continue;
        const auto code = textOf(result["error"]);
        if (code == "permission") return std::unexpected(failureOf(selection, "ADMIN.GROUP_MOVE.PERMISSION"));
        if (code == "unavailable") return std::unexpected(failureOf(selection, "ADMIN.GROUP_MOVE.UNAVAILABLE"));
        if (code == "membership") return std::unexpected(failureOf(selection, "ADMIN.GROUP_MOVE.MEMBERSHIP"));
        return std::unexpected(failureOf(selection, "ADMIN.GROUP_MOVE.FAILED"));
    }
    return {};
}

// Links employees of the chosen school to another listed school through the backend. It needs the
// "super" or "badmin" role, a target other than the chosen school, and 1 to 100 employees. Unlike
// moveStudentsToGroup, it doesn't fail as a whole when some employees are refused: the outcome
// then carries both the count and the first reason.
AdminResult<BulkOutcome> assignEmployeesToSchool(const AdminScope& scope, const std::vector<std::string>& employeeIDs,
                                                 std::string_view targetSchoolID, const OrganisationSelection& selection)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!(scope.hasRole("super") || scope.hasRole("badmin")) || !selection.chosenSchoolListed() ||
        !isValidRecordID(targetSchoolID) || targetSchoolID == selection.schoolID || !selection.listed(targetSchoolID) ||
        employeeIDs.empty() || employeeIDs.size() > 100)
        return std::unexpected(unavailableFailure());
    AnyValue::Array ids;
    for (const auto& id : employeeIDs) {
        if (!isValidRecordID(id)) return std::unexpected(unavailableFailure());
        ids.emplace_back(id);
    }
    using namespace std::chrono_literals;
    const auto reply = BackendCallable(scope.services.functions, "assignEmployeesToSchool", 300.0)
                           .call(AnyValue::map({{"tenant", AnyValue(scope.context.tenant.tenant)},
                                                {"env", AnyValue("production")},
                                                {"sourceSchoolId", AnyValue(selection.schoolID)},
                                                {"targetSchoolId", AnyValue(std::string(targetSchoolID))},
                                                {"employeeIds", AnyValue(std::move(ids))}}));
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    // The call can take a while, so its results are passed on only if access still holds.
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    // The reply must speak of exactly the employees sent, each once.
    const auto* results = (*reply)["results"];
    // A multiset ignores the order of the answers but still counts duplicates. For a and b sent,
    // the answers b and a are accepted, while a twice, or a alone, is not. A result without an ID
    // goes in as empty text and so spoils the match.
    std::multiset<std::string> answered;
    if (results && results->arrayValue())
        for (const auto& result : *results->arrayValue()) answered.insert(textOf(result["employeeId"]));
    // This also guards the loop below. Without a list of results the answered set is empty, which
    // can't equal the employees sent, as there is at least one. Past this point the results can be
    // read without testing them again.
    if (answered != std::multiset<std::string>(employeeIDs.begin(), employeeIDs.end()))
        return std::unexpected(failureOf(selection, "ADMIN.SCHOOL_ASSIGN.REQUEST_FAILED"));
    std::size_t assigned = 0;
    std::optional<std::string> firstRefusal;
    for (const auto& result : *results->arrayValue()) {
        const auto* success = result["success"];
        if (success && success->boolValue() == true) {
            ++assigned;
            continue;
        }
        // Only the first refusal is remembered, yet the loop goes on, so that successes after it
        // are still counted.
        if (firstRefusal) continue;
        const auto code = textOf(result["error"]);
        firstRefusal = code == "permission"    ? "ADMIN.SCHOOL_ASSIGN.PERMISSION"
                       : code == "unavailable" ? "ADMIN.SCHOOL_ASSIGN.UNAVAILABLE"
                       : code == "membership"  ? "ADMIN.SCHOOL_ASSIGN.MEMBERSHIP"
                                               : "ADMIN.SCHOOL_ASSIGN.FAILED";
    }
    // With eight of ten employees assigned, the text ends in "8 / 10" and partialFailure holds the
    // first refusal. If none were assigned it reads "0 / 10" and is still returned as an outcome,
    // so callers must look at partialFailure too.
    BulkOutcome outcome{words(selection, "ADMIN.SCHOOL_ASSIGN.SUCCESS") + ": " + std::to_string(assigned) + " / " +
                            std::to_string(employeeIDs.size()),
                        std::nullopt};
    if (firstRefusal) outcome.partialFailure = failureOf(selection, *firstRefusal);
    return outcome;
}

} // namespace Korvane::Admin
