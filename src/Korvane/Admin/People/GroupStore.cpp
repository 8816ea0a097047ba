#include "Korvane/Admin/People/GroupStore.h"

#include "Korvane/Admin/Organisation/OrganisationRecords.h"
#include "Korvane/Admin/People/PersonRows.h"

#include "CloudBackend/Firestore.h"

#include <QDate>
#include <QDateTime>
#include <QUuid>

#include <algorithm>
#include <array>
#include <set>

namespace Korvane::Admin {

using CloudBackend::BackendError;
using CloudBackend::FieldValue;
using CloudBackend::FilterOperator;
using CloudBackend::Source;
using DesktopCore::AnyValue;

namespace {

constexpr std::string_view refusedMarker = "people record refused";

BackendError refusedInTransaction()
{
    return BackendError(CloudBackend::Service::firestore, CloudBackend::StatusCode::failedPrecondition,
                        std::string(refusedMarker));
}

AdminError transactionFailure(const BackendError& error)
{
    if (error.message == refusedMarker) return unavailableFailure();
    return errorInfo(error);
}

bool textIs(const Record& data, std::string_view dotted, std::string_view expected)
{
    const auto value = valueAtDottedPath(data, dotted);
    return value && value->stringValue() && *value->stringValue() == expected;
}

bool isProductionRecordOf(const Record& data, std::string_view collection, std::string_view tenantKey)
{
    return textIs(data, "_fl_meta_.locale", tenantKey) && textIs(data, "_fl_meta_.env", "production") &&
           textIs(data, "_fl_meta_.schema", collection);
}

bool referencesSchool(const AnyValue* value, std::string_view schoolID)
{
    const auto id = referenceID(value);
    return id && *id == schoolID;
}

// The record belongs to the chosen school: staff through "alleVestigingen", others through "school".
bool belongsToSchool(const Record& data, std::string_view collection, std::string_view schoolID)
{
    if (collection == "medewerkers") {
        const auto found = data.find("alleVestigingen");
        if (found == data.end() || !found->second.arrayValue()) return false;
        return std::ranges::any_of(*found->second.arrayValue(), [&](const AnyValue& entry) { return referencesSchool(&entry, schoolID); });
    }
    const auto found = data.find("school");
    return found != data.end() && referencesSchool(&found->second, schoolID);
}

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

constexpr std::array groupActions{"publish", "draft", "delete", "order"};
constexpr std::array personActions{"publish",      "draft",         "delete",    "spraakChatToegang", "mcpToegang",
                                   "documentenMakenToegang", "move", "isDocent", "afdelingen", "hoofdvestiging",
                                   "vervaltOp",    "removeExpiry",  "interfaceMode", "assignSchool"};
constexpr std::array employeeOnlyActions{"isDocent", "afdelingen", "hoofdvestiging", "vervaltOp", "removeExpiry", "assignSchool"};
// The person actions this store writes itself; the others go through their own operations.
constexpr std::array recordPersonActions{"publish", "draft", "delete", "spraakChatToegang", "mcpToegang",
                                         "documentenMakenToegang", "isDocent", "vervaltOp", "removeExpiry"};

template <std::size_t N>
bool listed(const std::array<const char*, N>& names, std::string_view name)
{
    return std::ranges::find(names, name) != names.end();
}

// A strict "yyyy-MM-dd" day, as the local midnight that starts it.
std::optional<AnyValue> storedDay(std::string_view text)
{
    const auto value = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const auto day = QDate::fromString(value, QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid() || day.toString(QStringLiteral("yyyy-MM-dd")) != value) return std::nullopt;
    const auto start = day.startOfDay().toSecsSinceEpoch();
    return AnyValue(DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::time_point(std::chrono::seconds(start))));
}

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

} // namespace

AdminResult<std::vector<AdminManagedRecord>> loadCollection(const AdminScope& scope, std::string_view collection,
                                                            const OrganisationSelection& selection)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (collection != "medewerkers" && collection != "leerlingen" && collection != "groepen")
        return std::unexpected(unavailableFailure());
    if (!selection.chosenSchoolListed()) return std::unexpected(unavailableFailure());
    const auto database = scope.db();
    if (!database) return std::unexpected(unavailableFailure());
    const auto school = AnyValue(database->document("scholen/" + selection.schoolID).value());
    auto query = database->collection(collection)
                     .where("_fl_meta_.env", FilterOperator::equal, AnyValue("production"))
                     .where("_fl_meta_.locale", FilterOperator::equal, AnyValue(scope.context.tenant.tenant))
                     .where("_fl_meta_.schema", FilterOperator::equal, AnyValue(collection))
                     .where("_fl_meta_.status", FilterOperator::in, AnyValue::array({AnyValue("publish"), AnyValue("draft")}));
    query = collection == "medewerkers" ? query.where("alleVestigingen", FilterOperator::arrayContains, school)
                                        : query.where("school", FilterOperator::equal, school);
    auto documents = scope.fetchAllDocuments(query);
    if (!documents) return std::unexpected(documents.error());
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    std::vector<AdminManagedRecord> records;
    for (const auto& document : *documents)
        if (isValidRecordID(document.id())) records.push_back({std::string(document.id()), document.data()});
    return records;
}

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
    const auto id = created ? QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString() : group.id;
    const auto document = database->document("groepen/" + id);

    Record fields{{"id", AnyValue(id)},
                  {"order", AnyValue(created ? order : group.order)},
                  {"naam", AnyValue(std::string(trimmed(group.name)))},
                  {"schooljaar", AnyValue(std::string(trimmed(group.schoolYear)))},
                  {"school", AnyValue(database->document("scholen/" + selection.schoolID).value())}};
    AnyValue::Array creators;
    if (const auto& profile = scope.context.session.profile)
        if (const auto found = profile->find("id"); found != profile->end() && found->second.stringValue() &&
                                                    isValidRecordID(*found->second.stringValue()))
            creators.emplace_back(database->document("medewerkers/" + *found->second.stringValue()).value());

    const auto written = database->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, BackendError> {
        auto current = transaction.get(document);
        if (!current) return std::unexpected(current.error());
        auto data = fields;
        if (!current->exists()) {
            if (!created) return std::unexpected(refusedInTransaction());
            data["leerlingen"] = AnyValue(AnyValue::Array{});
            data["medewerkers"] = AnyValue(creators);
            auto meta = cmsDocumentMeta(nullptr, id, "groepen", tenantKey, scope.uid, "publish");
            meta["createdDate"] = FieldValue::serverTimestamp();
            meta["lastModifiedDate"] = FieldValue::serverTimestamp();
            data["_fl_meta_"] = AnyValue(std::move(meta));
            transaction.set(document, data);
            return {};
        }
        // Only a group of this tenant's production "groepen" at the chosen school is merged into.
        const auto& stored = current->data();
        if (created || !isProductionRecordOf(stored, "groepen", tenantKey) ||
            !belongsToSchool(stored, "groepen", selection.schoolID))
            return std::unexpected(refusedInTransaction());
        if (!scope.requireAccess()) return std::unexpected(refusedInTransaction());
        const auto members = stored.find("medewerkers");
        if (members == stored.end() || !members->second.arrayValue() || members->second.arrayValue()->empty())
            data["medewerkers"] = AnyValue(creators);
        const auto storedMeta = stored.find("_fl_meta_");
        const Record* existing = storedMeta != stored.end() ? storedMeta->second.mapValue() : nullptr;
        auto meta = cmsDocumentMeta(existing, id, "groepen", tenantKey, scope.uid, group.published ? "publish" : "draft");
        meta["lastModifiedDate"] = FieldValue::serverTimestamp();
        if (!existing || !existing->contains("createdDate")) meta["createdDate"] = FieldValue::serverTimestamp();
        data["_fl_meta_"] = AnyValue(std::move(meta));
        transaction.set(document, data, true);
        return {};
    });
    if (!written) return std::unexpected(transactionFailure(written.error()));
    return {};
}

AdminResult<void> applyBulkAction(const AdminScope& scope, const std::vector<AdminManagedRecord>& records,
                                  std::string_view collection, std::string_view action, std::string_view value,
                                  const OrganisationSelection& selection)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    // The whole request is refused before anything is written.
    if (records.empty() || records.size() > 100) return std::unexpected(unavailableFailure());
    std::set<std::string, std::less<>> ids;
    for (const auto& record : records)
        if (!isValidRecordID(record.id) || !ids.insert(record.id).second) return std::unexpected(unavailableFailure());
    if (!selection.chosenSchoolListed()) return std::unexpected(unavailableFailure());
    const bool groups = collection == "groepen";
    const bool employees = collection == "medewerkers";
    if (groups ? !listed(groupActions, action)
               : !(employees || collection == "leerlingen") || !listed(personActions, action) ||
                     (!employees && listed(employeeOnlyActions, action)) || (employees && action == "move"))
        return std::unexpected(unavailableFailure());
    // Moves, departments, main branches, interface modes and school assignments are not served here.
    if (!groups && !listed(recordPersonActions, action)) return std::unexpected(unavailableFailure());
    std::optional<AnyValue> personValue;
    if (action == "spraakChatToegang" || action == "mcpToegang" || action == "documentenMakenToegang") {
        if (value != "standaard" && value != "toegestaan" && value != "niet-toegestaan") return std::unexpected(unavailableFailure());
        personValue = AnyValue(std::string(value));
    } else if (action == "isDocent") {
        if (value != "true" && value != "false") return std::unexpected(unavailableFailure());
        personValue = AnyValue(value == "true");
    } else if (action == "vervaltOp") {
        personValue = value.empty() ? std::optional(AnyValue()) : storedDay(value);
        if (!personValue) return std::unexpected(unavailableFailure());
    } else if (action == "removeExpiry") {
        personValue = AnyValue();
    }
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
    std::optional<SeatUsage> seats;
    if (employees && action == "publish" && scope.services.edition != DesktopBrand::school) {
        auto usage = loadSeatUsage(scope);
        if (!usage) return std::unexpected(usage.error());
        seats = *usage;
    }
    if (!groups) {
        const auto schoolDocument = database->document("scholen/" + schoolID);
        for (const auto& record : records) {
            if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
            const auto document = database->document(std::string(collection) + "/" + record.id);
            const auto written = database->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, BackendError> {
                auto current = transaction.get(document);
                if (!current) return std::unexpected(current.error());
                if (!current->exists() || current->data() != record.data) return std::unexpected(refusedInTransaction());
                const auto& stored = current->data();
                if (!isProductionRecordOf(stored, collection, tenantKey) ||
                    !(textIs(stored, "_fl_meta_.status", "publish") || textIs(stored, "_fl_meta_.status", "draft")) ||
                    !belongsToSchool(stored, collection, schoolID))
                    return std::unexpected(refusedInTransaction());
                CloudBackend::DocumentData fields{{"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()}};
                if (action == "publish" || action == "draft") {
                    if (action == "publish" && seats) {
                        auto updated = stored;
                        if (!corporateSeatsAllow(seats, &stored, updated, "publish", {})) return std::unexpected(refusedInTransaction());
                    }
                    fields["_fl_meta_.status"] = AnyValue(std::string(action));
                } else if (action == "delete") {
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
                    std::optional<CloudBackend::DocumentReference> holder;
                    if (employees) holder = schoolDocument;
                    else if (isValidRecordID(groupID)) holder = database->document("groepen/" + groupID);
                    const auto key = employees ? "medewerkers" : "leerlingen";
                    std::optional<AnyValue::Array> list;
                    if (holder) {
                        auto held = transaction.get(*holder);
                        if (!held) return std::unexpected(held.error());
                        if (held->exists())
                            if (const auto found = held->data().find(key); found != held->data().end() && found->second.arrayValue())
                                list = withoutReference(&found->second, document.value().path);
                    }
                    if (linkedElsewhere) {
                        // Linked to more schools: only this school lets go of the employee.
                        auto remaining = withoutReference(&schools->second, schoolDocument.value().path);
                        const auto main = stored.find("hoofdvestiging");
                        if (main != stored.end() && referencesSchool(&main->second, schoolID) && !remaining.empty())
                            fields["hoofdvestiging"] = remaining.front();
                        fields["alleVestigingen"] = AnyValue(std::move(remaining));
                        transaction.update(document, fields);
                    } else {
                        transaction.remove(document);
                    }
                    if (list) transaction.update(*holder, {{key, AnyValue(std::move(*list))}});
                    return {};
                } else {
                    fields[action == "removeExpiry" ? "vervaltOp" : std::string(action)] = *personValue;
                }
                transaction.update(document, fields);
                return {};
            });
            if (!written) return std::unexpected(transactionFailure(written.error()));
        }
        return {};
    }

    for (const auto& record : records) {
        if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
        const auto document = database->document("groepen/" + record.id);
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
            if (!current->exists() || current->data() != record.data) return std::unexpected(refusedInTransaction());
            const auto& stored = current->data();
            if (!isProductionRecordOf(stored, "groepen", tenantKey) ||
                !(textIs(stored, "_fl_meta_.status", "publish") || textIs(stored, "_fl_meta_.status", "draft")) ||
                !belongsToSchool(stored, "groepen", schoolID))
                return std::unexpected(refusedInTransaction());
            if (action == "delete") {
                const auto pupils = stored.find("leerlingen");
                if (pupils != stored.end() && pupils->second.arrayValue() && !pupils->second.arrayValue()->empty())
                    return std::unexpected(refusedInTransaction());
                const auto account = stored.find("heeftAccount");
                if (account != stored.end() && account->second.boolValue().value_or(false)) {
                    transaction.update(document, {{"_fl_meta_.status", AnyValue("draft")},
                                                  {"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()}});
                    return {};
                }
                transaction.remove(document);
                return {};
            }
            CloudBackend::DocumentData fields{{"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()}};
            if (action == "order") fields["order"] = AnyValue(*order);
            else fields["_fl_meta_.status"] = AnyValue(std::string(action));
            transaction.update(document, fields);
            return {};
        });
        if (!written) return std::unexpected(transactionFailure(written.error()));
    }
    return {};
}

} // namespace Korvane::Admin
