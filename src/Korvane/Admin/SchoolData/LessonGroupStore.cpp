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

constexpr std::string_view refusedMarker = "lesson group refused";

BackendError refused() { return transactionRefusal(refusedMarker); }

bool textIs(const Record& data, std::string_view dotted, std::string_view expected)
{
    const auto value = valueAtDottedPath(data, dotted);
    return value && value->stringValue() && *value->stringValue() == expected;
}

bool isRecordOf(const Record& data, std::string_view collection, std::string_view tenantKey)
{
    return textIs(data, "_fl_meta_.locale", tenantKey) && textIs(data, "_fl_meta_.env", "production") &&
           textIs(data, "_fl_meta_.schema", collection);
}

bool isPublishedRecordOf(const Record& data, std::string_view collection, std::string_view tenantKey)
{
    return isRecordOf(data, collection, tenantKey) && textIs(data, "_fl_meta_.status", "publish");
}

// A teacher through "hoofdvestiging" or "alleVestigingen", a pupil through "school".
bool personOfSchool(const Record& data, std::string_view collection, std::string_view schoolID)
{
    const auto main = data.find(collection == "medewerkers" ? "hoofdvestiging" : "school");
    if (main != data.end() && referenceID(&main->second) == std::optional<std::string>(schoolID)) return true;
    if (collection != "medewerkers") return false;
    const auto further = data.find("alleVestigingen");
    if (further == data.end() || !further->second.arrayValue()) return false;
    const auto& list = *further->second.arrayValue();
    if (!std::ranges::all_of(list, [](const AnyValue& entry) { return entry.referenceValue() != nullptr; })) return false;
    return std::ranges::any_of(list, [&](const AnyValue& entry) { return referenceID(&entry) == std::optional<std::string>(schoolID); });
}

} // namespace

AdminResult<std::vector<AdminManagedRecord>> loadLessonGroups(const AdminScope& scope, const OrganisationSelection& selection)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!selection.chosenSchoolListed()) return std::unexpected(unavailableFailure());
    const auto database = scope.db();
    if (!database) return std::unexpected(unavailableFailure());
    const auto query = database->collection("lesgroepen")
                           .where("_fl_meta_.env", FilterOperator::equal, AnyValue("production"))
                           .where("_fl_meta_.locale", FilterOperator::equal, AnyValue(scope.context.tenant.tenant))
                           .where("_fl_meta_.schema", FilterOperator::equal, AnyValue("lesgroepen"))
                           .where("_fl_meta_.status", FilterOperator::in, AnyValue::array({AnyValue("publish"), AnyValue("draft")}))
                           .where("school", FilterOperator::equal, AnyValue(database->document("scholen/" + selection.schoolID).value()));
    auto documents = scope.fetchAllDocuments(query);
    if (!documents) return std::unexpected(documents.error());
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    std::vector<Record> data;
    for (const auto& document : *documents)
        if (isValidRecordID(document.id())) {
            auto fields = document.data();
            fields["__id"] = AnyValue(std::string(document.id()));
            data.push_back(std::move(fields));
        }
    sortByOrder(data);
    std::vector<AdminManagedRecord> records;
    for (auto& fields : data) {
        auto id = *fields.at("__id").stringValue();
        fields.erase("__id");
        records.push_back({std::move(id), std::move(fields)});
    }
    return records;
}

AdminResult<void> saveLessonGroup(const AdminScope& scope, bool remove, const AdminManagedRecord& loaded, Record values,
                                  const OrganisationSelection& selection)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    const auto database = scope.db();
    if (!database) return std::unexpected(unavailableFailure());
    auto save = prepareLessonGroupSave(remove, loaded, std::move(values), selection.schoolID, selection.schools,
                                       [&](const std::string& path) { return AnyValue(database->document(path).value()); });
    if (!save) return std::unexpected(unavailableFailure());
    const auto& tenantKey = scope.context.tenant.tenant;
    const auto schoolDocument = database->document("scholen/" + selection.schoolID);
    const auto schoolReference = AnyValue(schoolDocument.value());
    const auto groupDocument = database->document("lesgroepen/" + save->groupID);

    // A failed access check inside the transaction is reported as itself, not as a refusal.
    std::optional<AdminError> accessFailure;
    const auto accessHolds = [&] {
        auto access = scope.requireAccess();
        if (!access) accessFailure = access.error();
        return access.has_value();
    };
    const auto written = database->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, BackendError> {
        // The body may run again when a read document changes before the commit: every check repeats.
        accessFailure.reset();
        const auto schoolKept = [&] { return !selection.stillChosen || selection.stillChosen(); };
        if (!accessHolds()) return std::unexpected(refused());
        if (!schoolKept()) return std::unexpected(refused());
        auto school = transaction.get(schoolDocument);
        if (!school) return std::unexpected(school.error());
        if (!school->exists() || !isPublishedRecordOf(school->data(), "scholen", tenantKey)) return std::unexpected(refused());
        auto group = transaction.get(groupDocument);
        if (!group) return std::unexpected(group.error());
        const Record* storedMeta = nullptr;
        if (!group->exists()) {
            if (!save->creating) return std::unexpected(refused());
        } else {
            const auto& stored = group->data();
            if (save->creating || stored != loaded.data) return std::unexpected(refused());
            const auto owner = stored.find("school");
            if (owner == stored.end() || referenceID(&owner->second) != std::optional<std::string>(selection.schoolID) ||
                !owner->second.referenceValue() || !isRecordOf(stored, "lesgroepen", tenantKey))
                return std::unexpected(refused());
            if (const auto meta = stored.find("_fl_meta_"); meta != stored.end()) storedMeta = meta->second.mapValue();
        }
        for (const auto& person : save->newlyLinked) {
            auto record = transaction.get(database->document(person.collection + "/" + person.id));
            if (!record) return std::unexpected(record.error());
            const auto data = record->exists() ? record->data() : Record{};
            if (data.empty() || !isPublishedRecordOf(data, person.collection, tenantKey)) return std::unexpected(refused());
            if (const auto active = data.find("isActive"); active != data.end() && active->second.boolValue() == false)
                return std::unexpected(refused());
            if (!personOfSchool(data, person.collection, selection.schoolID)) return std::unexpected(refused());
        }
        if (!accessHolds() || !schoolKept()) return std::unexpected(refused());
        if (save->remove) {
            transaction.remove(groupDocument);
            return {};
        }
        auto meta = writtenCmsDocumentMeta(storedMeta, save->groupID, "lesgroepen", tenantKey, scope.uid, save->status);
        auto fields = save->values;
        fields["_fl_meta_"] = AnyValue(std::move(meta));
        if (save->creating) {
            fields["id"] = AnyValue(save->groupID);
            fields["school"] = schoolReference;
            fields["accounts"] = AnyValue(AnyValue::Array{});
        }
        transaction.set(groupDocument, fields, !save->creating);
        return {};
    });
    if (!written && accessFailure) return std::unexpected(*accessFailure);
    if (!written) return std::unexpected(transactionFailure(written.error(), refusedMarker));
    return {};
}

} // namespace Korvane::Admin
