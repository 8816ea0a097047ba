// The backend reads and the checked write of the chosen school's lesson groups.

#include "Korvane/Admin/SchoolData/LessonGroupStore.h"

#include "CloudBackend/Firestore.h"

#include <algorithm>

namespace Korvane::Admin {

using CloudBackend::BackendError;
using CloudBackend::FieldValue;
using CloudBackend::FilterOperator;
using DesktopCore::AnyValue;

namespace {

BackendError refused()
{
    // The marker is what saveLessonGroup hands to transactionFailure, so a refusal here can be
    // told from a backend error.
    return transactionRefusal(lessonGroupRefusedMarker);
}

bool textIs(const Record& data, std::string_view dotted, std::string_view expected)
{
    const auto value = valueAtDottedPath(data, dotted);
    // A missing value or one that is no text never matches, so the record checks built on this
    // fail closed.
    return value && value->stringValue() && *value->stringValue() == expected;
}

// Leaves the status out on purpose of its use: the stored group may be a draft and still be
// edited, while the school and newly linked people go through isPublishedRecordOf.
bool isRecordOf(const Record& data, std::string_view collection, std::string_view tenantKey)
{
    return textIs(data, "_fl_meta_.locale", tenantKey) && textIs(data, "_fl_meta_.env", "production") &&
           textIs(data, "_fl_meta_.schema", collection);
}

bool isPublishedRecordOf(const Record& data, std::string_view collection, std::string_view tenantKey)
{
    return isRecordOf(data, collection, tenantKey) && textIs(data, "_fl_meta_.status", "publish");
}

// Whether the school is one the person record names: a teacher's "hoofdvestiging" or
// "alleVestigingen" (only a list of references counts), a pupil's "school".
bool personRecordInSchool(const Record& data, std::string_view collection, std::string_view schoolID)
{
    const bool teacher = collection == "medewerkers";
    const auto main = data.find(teacher ? "hoofdvestiging" : "school");
    const auto mainSchoolID = main == data.end() ? std::nullopt : referenceID(&main->second);
    std::vector<std::string> furtherSchoolIDs;
    if (const auto further = data.find("alleVestigingen");
        teacher && further != data.end() && further->second.arrayValue()) {
        const auto& list = *further->second.arrayValue();
        // One entry that is no reference voids the whole list, leaving just the main school to
        // match.
        if (std::ranges::all_of(list, [](const AnyValue& entry) { return entry.referenceValue() != nullptr; }))
            for (const auto& entry : list)
                furtherSchoolIDs.push_back(*referenceID(&entry));
    }
    return personBelongsToSchool(mainSchoolID, furtherSchoolIDs, schoolID);
}

} // namespace

AdminResult<std::vector<AdminManagedRecord>> loadLessonGroups(const AdminScope& scope, const OrganisationSelection& selection)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!selection.chosenSchoolListed()) return std::unexpected(unavailableFailure());
    const auto database = scope.db();
    if (!database) return std::unexpected(unavailableFailure());
    // The filters mirror isRecordOf plus the two statuses a save can write. The school is compared
    // as a full reference, not by its id.
    const auto query = database->collection("lesgroepen")
                           .where("_fl_meta_.env", FilterOperator::equal, AnyValue("production"))
                           .where("_fl_meta_.locale", FilterOperator::equal, AnyValue(scope.context.tenant.tenant))
                           .where("_fl_meta_.schema", FilterOperator::equal, AnyValue("lesgroepen"))
                           .where("_fl_meta_.status", FilterOperator::in, AnyValue::array({AnyValue("publish"), AnyValue("draft")}))
                           .where("school", FilterOperator::equal, AnyValue(database->document("scholen/" + selection.schoolID).value()));
    auto documents = scope.fetchAllDocuments(query);
    if (!documents) return std::unexpected(documents.error());
    // The fetch blocks and access may end meanwhile; what was read is then discarded instead of
    // returned.
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    std::vector<Record> data;
    for (const auto& document : *documents)
        if (isValidRecordID(document.id())) {
            auto fields = document.data();
            // Sorting works on bare records, so the document id travels inside the fields under a
            // temporary key. Documents with an invalid id are left out of the list.
            fields["__id"] = AnyValue(std::string(document.id()));
            data.push_back(std::move(fields));
        }
    sortByOrder(data);
    std::vector<AdminManagedRecord> records;
    for (auto& fields : data) {
        auto id = *fields.at("__id").stringValue();
        // The helper key must go before the record is handed out. The save compares the loaded
        // fields with the stored ones exactly, so a leftover "__id" would get each later save of
        // the group refused.
        fields.erase("__id");
        records.push_back({std::move(id), std::move(fields)});
    }
    return records;
}

// Runs in two stages: prepareLessonGroupSave checks the request without reading, then the
// transaction compares it with what is stored. Just the second stage can notice changes made by
// others since the group was loaded.
AdminResult<void> saveLessonGroup(const AdminScope& scope, bool remove, const AdminManagedRecord& loaded, Record values,
                                  const OrganisationSelection& selection)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    const auto database = scope.db();
    if (!database) return std::unexpected(unavailableFailure());
    auto save = prepareLessonGroupSave(remove, loaded, std::move(values), selection.schoolID, selection.schools,
                                       [&](const std::string& path) { return AnyValue(database->document(path).value()); });
    if (!save) return std::unexpected(unavailableFailure());
    // The order of the initialisers matters: they run from left to right, so the group's reference
    // reads the id before `*save` is moved from in the last one.
    const LessonGroupSettled settled{selection.schoolID, database->document("scholen/" + selection.schoolID),
                                     database->document("lesgroepen/" + save->groupID), loaded.data, std::move(*save)};
    // Lives outside the transaction body, because that body can return just a backend error and a
    // failed access check has to reach the caller as itself.
    std::optional<AdminError> accessFailure;
    const auto written = database->runTransaction([&](CloudBackend::Transaction& transaction) {
        return saveLessonGroupInTransaction(transaction, scope, selection, settled, accessFailure);
    });
    // Must come before the general case: the body also returns a refusal when access fails, and
    // that would hide the real reason.
    if (!written && accessFailure) return std::unexpected(*accessFailure);
    if (!written) return std::unexpected(transactionFailure(written.error(), lessonGroupRefusedMarker));
    return {};
}

// All reads come before the single write or delete, as a Firestore transaction requires. The body
// changes nothing in `settled`, so a repeated run starts from the same values.
std::expected<void, BackendError> saveLessonGroupInTransaction(CloudBackend::Transaction& transaction,
                                                               const AdminScope& scope,
                                                               const OrganisationSelection& selection,
                                                               const LessonGroupSettled& settled,
                                                               std::optional<AdminError>& accessFailure)
{
    // A failed access check is reported as itself, not as a refusal.
    accessFailure.reset();
    // Besides answering, it keeps the error for the caller; the reset above stops a failure of an
    // earlier run from outliving a later run that succeeds.
    const auto accessHolds = [&] {
        auto access = scope.requireAccess();
        if (!access) accessFailure = access.error();
        return access.has_value();
    };
    const auto schoolKept = [&] {
        // `stillChosen` is optional: when it is not set, equal school ids are enough.
        return selection.schoolID == settled.schoolID && (!selection.stillChosen || selection.stillChosen());
    };
    const auto& tenantKey = scope.context.tenant.tenant;
    const auto& save = settled.save;
    if (!accessHolds() || !schoolKept()) return std::unexpected(refused());
    auto school = transaction.get(settled.school);
    if (!school) return std::unexpected(school.error());
    if (!school->exists() || !isPublishedRecordOf(school->data(), "scholen", tenantKey))
        return std::unexpected(refused());
    auto group = transaction.get(settled.group);
    if (!group) return std::unexpected(group.error());
    const Record* storedMeta = nullptr;
    if (!group->exists()) {
        // Covers a group that was deleted since it was loaded, for an update as well as for a
        // deletion, as `creating` is false for both.
        if (!save.creating) return std::unexpected(refused());
    } else {
        const auto& stored = group->data();
        // For a new group an existing document means its id is taken. Otherwise any difference
        // refuses: if the group was loaded with order 3 and now has 4, someone else saved in
        // between, and this write could undo that.
        if (save.creating || stored != settled.loaded) return std::unexpected(refused());
        // The school's own document: a reference with its id into another collection or database is another school.
        const auto owner = stored.find("school");
        if (owner == stored.end() || owner->second != AnyValue(settled.school.value()) ||
            !isRecordOf(stored, "lesgroepen", tenantKey))
            return std::unexpected(refused());
        // Passed on to writtenCmsDocumentMeta below; stays null for a new group, or when the
        // stored value is no map.
        if (const auto meta = stored.find("_fl_meta_"); meta != stored.end()) storedMeta = meta->second.mapValue();
    }
    // People already linked are not read again, so a teacher who has since become inactive does
    // not block a change to the group's order.
    for (const auto& person : save.newlyLinked) {
        // The database is taken from the group's own reference, so people are looked up where the
        // group is stored.
        auto record = transaction.get(settled.group.firestore()->document(person.collection + "/" + person.id));
        if (!record) return std::unexpected(record.error());
        // A missing document becomes an empty record, which the next check refuses.
        const auto data = record->exists() ? record->data() : Record{};
        if (data.empty() || !isPublishedRecordOf(data, person.collection, tenantKey)) return std::unexpected(refused());
        // Just a stored false refuses; a record without "isActive", or with a value that is no
        // boolean, counts as active.
        if (const auto active = data.find("isActive"); active != data.end() && active->second.boolValue() == false)
            return std::unexpected(refused());
        if (!personRecordInSchool(data, person.collection, settled.schoolID)) return std::unexpected(refused());
    }
    // Asked again after the reads, which take time: access may have ended or another school been
    // chosen meanwhile, and this is the last point before something is written.
    if (!accessHolds() || !schoolKept()) return std::unexpected(refused());
    // A deletion gets here through the same checks as a write, so a group changed since it was
    // loaded is not removed.
    if (save.remove) {
        transaction.remove(settled.group);
        return {};
    }
    // The status that prepareLessonGroupSave took out of the values returns here, as part of the
    // metadata.
    auto meta = writtenCmsDocumentMeta(storedMeta, save.groupID, "lesgroepen", tenantKey, scope.uid, save.status);
    // A copy, since the prepared values are needed unchanged if the body runs again.
    auto fields = save.values;
    fields["_fl_meta_"] = AnyValue(std::move(meta));
    // These fields are set once, at creation. An update leaves them out, so that merging keeps the
    // stored ones; sending an empty "accounts" then would overwrite what the group holds.
    if (save.creating) {
        fields["id"] = AnyValue(save.groupID);
        fields["school"] = AnyValue(settled.school.value());
        fields["accounts"] = AnyValue(AnyValue::Array{});
    }
    // The last argument asks for a merge on an update: a synchronised group sends just its order,
    // login-code flag and metadata, and its name, year and members stay. A new group is written
    // whole.
    transaction.set(settled.group, fields, !save.creating);
    return {};
}

} // namespace Korvane::Admin
