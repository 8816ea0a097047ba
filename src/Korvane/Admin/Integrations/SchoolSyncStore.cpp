// The school integration's backend calls: the callables it may run, their timeouts and the stored configuration.

#include "Korvane/Admin/Integrations/SchoolSyncStore.h"

#include "Korvane/Admin/Integrations/IntegrationConfig.h"
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Records/GroupRecords.h"

#include "CloudBackend/Firestore.h"

#include <algorithm>
#include <array>

namespace Korvane::Admin {

using CloudBackend::BackendError;
using CloudBackend::FieldValue;
using DesktopCore::AnyValue;

namespace {

// Reads, runs and writes the school integration's backend data, and gives up whenever the scope no
// longer has access. Loading a school is the gate for the others: both the callables and the
// configuration save load it first and use only its success or failure, while the run log is gated
// on the role and the ids alone. Every call blocks, so access is asked for again after the backend
// has answered, and a result that arrives after access was lost is dropped. The two markers below
// travel as error messages out of the transaction and tell its refusals apart afterwards.
constexpr std::string_view refusedMarker = "school integration record refused";
constexpr std::string_view changedMarker = "school integration settings changed elsewhere";

// A missing path and a value that is no text both count as a mismatch, so a record with incomplete
// metadata is refused rather than let through.
bool fieldIs(const Record& data, std::string_view dotted, std::string_view expected)
{
    const auto value = valueAtDottedPath(data, dotted);
    return value && value->stringValue() && *value->stringValue() == expected;
}

// All four metadata values must match exactly. The tenant is compared with the record's locale, so
// a published production school of another locale is refused just like a draft.
bool isPublishedSchool(const Record& data, std::string_view tenant)
{
    return fieldIs(data, "_fl_meta_.locale", tenant) && fieldIs(data, "_fl_meta_.env", "production") &&
           fieldIs(data, "_fl_meta_.schema", "scholen") && fieldIs(data, "_fl_meta_.status", "publish");
}

// The list of schools matters only to someone with neither role; a super or badmin may open a
// school that is not in it.
bool mayReadSchool(const AdminScope& scope, const std::vector<AdminSchool>& schools, std::string_view id)
{
    return scope.hasRole("super") || scope.hasRole("badmin") ||
           std::ranges::any_of(schools, [&](const AdminSchool& school) { return school.id == id; });
}

} // namespace

// The match is exact and case-sensitive. The array size has to follow the list: a size larger than
// the list would pad it with empty names, and an empty name would then be accepted.
bool isSchoolSyncFunction(std::string_view name)
{
    constexpr std::array<std::string_view, 11> names{
        "getEduVState",  "discoverEduVSchools", "saveEduVConfig",     "manualEduVSync",         "cancelEduVSync",
        "getEduVChanges", "fetchSomtodayVestigingen", "manualSomtodaySync", "cancelSomtodaySync", "getSomtodaySyncChanges",
        "testSomtodayConnection"};
    return std::ranges::find(names, name) != names.end();
}

// Decided by prefix, not by a list: "manualEduVSync" waits 600 seconds and "cancelEduVSync" 120. A
// new callable whose name starts with "manual" gets the long wait without a change here.
double schoolSyncTimeout(std::string_view name) { return name.starts_with("manual") ? 600.0 : 120.0; }

AdminResult<AdminManagedRecord> loadIntegrationSchool(const AdminScope& scope, const std::vector<AdminSchool>& schools,
                                                      const std::string& schoolID)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    // The id is checked before it is joined into a document path below. A malformed id and a
    // school outside the person's reach give the same failure, so the caller cannot tell them
    // apart.
    if (!isValidRecordID(schoolID) || !mayReadSchool(scope, schools, schoolID)) return std::unexpected(unavailableFailure());
    const auto database = scope.db();
    if (!database) return std::unexpected(unavailableFailure());
    // Read from the server, not the local cache, because the callers treat this answer as the
    // current state of the school.
    auto snapshot = database->document("scholen/" + schoolID).get(CloudBackend::Source::server);
    if (!snapshot) return std::unexpected(errorInfo(snapshot.error()));
    if (!snapshot->exists() || !isPublishedSchool(snapshot->data(), scope.context.tenant.tenant))
        return std::unexpected(unavailableFailure());
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    return AdminManagedRecord{schoolID, snapshot->data()};
}

AdminResult<Record> callSyncFunction(const AdminScope& scope, const std::vector<AdminSchool>& schools, std::string_view name,
                                     const std::string& schoolID, Record payload)
{
    if (!scope.hasRole("super") || !isSchoolSyncFunction(name)) return std::unexpected(unavailableFailure());
    // Only the outcome is used; the loaded record itself is discarded.
    if (auto school = loadIntegrationSchool(scope, schools, schoolID); !school) return std::unexpected(school.error());
    payload["tenant"] = AnyValue(scope.context.tenant.tenant);
    payload["schoolId"] = AnyValue(schoolID);
    auto reply = BackendCallable(scope.services.functions, std::string(name), schoolSyncTimeout(name)).call(AnyValue(std::move(payload)));
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    // By now the callable has run, so a failure here withholds the reply but does not undo what
    // the backend did.
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    const auto* map = reply->mapValue();
    if (!map) return std::unexpected(unavailableFailure());
    return *map;
}

AdminResult<std::vector<AdminManagedRecord>> loadSomtodaySyncLogs(const AdminScope& scope, const std::string& schoolID,
                                                                  const std::optional<std::string>& afterRunID)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!scope.hasRole("super") || !isValidRecordID(schoolID)) return std::unexpected(unavailableFailure());
    if (afterRunID && !isValidRecordID(*afterRunID)) return std::unexpected(unavailableFailure());
    const auto database = scope.db();
    if (!database) return std::unexpected(unavailableFailure());
    const auto logs = database->collection("scholen/" + schoolID + "/somtodaySyncLogs");
    // Descending by start time, which puts the newest run first. With 120 runs the pages hold 50,
    // 50 and 20; with exactly 100, the third request succeeds with an empty list.
    auto query = logs.orderBy("startTime", true).limit(syncLogPageSize);
    if (afterRunID) {
        // The cursor needs the document itself and not just its id, since the query continues from
        // that document's place in the ordering.
        auto last = logs.document(*afterRunID).get(CloudBackend::Source::server);
        if (!last) return std::unexpected(errorInfo(last.error()));
        if (!last->exists()) return std::unexpected(unavailableFailure());
        query = query.startAfter(*last);
    }
    auto page = query.get(CloudBackend::Source::server);
    if (!page) return std::unexpected(errorInfo(page.error()));
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    std::vector<AdminManagedRecord> runs;
    for (const auto& document : page->documents) runs.push_back({std::string(document.id()), document.data()});
    return runs;
}

AdminResult<void> saveSomtodayConfig(const AdminScope& scope, const std::vector<AdminSchool>& schools, const Record& config,
                                     const std::string& schoolID, const Record& expected, const std::string& changedElsewhere)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!scope.hasRole("super") || !somtodayConfigValid(config)) return std::unexpected(unavailableFailure());
    if (auto school = loadIntegrationSchool(scope, schools, schoolID); !school) return std::unexpected(school.error());
    const auto database = scope.db();
    const auto document = database->document("scholen/" + schoolID);
    const auto& tenant = scope.context.tenant.tenant;
    // Firestore may run this body again when the document changes under it, so the comparison and
    // the field map are made afresh from the current read on each attempt.
    const auto written = database->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, BackendError> {
        const auto refused = [](std::string_view marker = refusedMarker) { return std::unexpected(transactionRefusal(marker)); };
        auto current = transaction.get(document);
        if (!current) return std::unexpected(current.error());
        if (!current->exists() || !isPublishedSchool(current->data(), tenant)) return refused();
        CloudBackend::DocumentData fields;
        for (const auto& [key, value] : config) {
            // A dotted path updates one key inside the map and leaves its other keys alone. The
            // update comes after the loop, so a mismatch on the last key still writes nothing.
            const auto path = "somtodayConfig." + key;
            // Changed elsewhere since the screen loaded it: a missing value on either side is null.
            if (valueAtDottedPath(current->data(), path).value_or(AnyValue()) != valueAtDottedPath(expected, path).value_or(AnyValue()))
                return refused(changedMarker);
            fields[path] = value;
        }
        fields["somtodayConfig.lastModifiedDate"] = FieldValue::serverTimestamp();
        transaction.update(document, fields);
        return {};
    });
    if (!written) {
        // Said as such: the person has to leave the screen and open it again to start from the stored settings.
        if (written.error().message == changedMarker)
            return std::unexpected(
                AdminFailure{changedElsewhere.empty() ? std::string(changedMarker) : changedElsewhere}.error(2));
        return std::unexpected(transactionFailure(written.error(), refusedMarker));
    }
    // The write is already committed here; a failure means only that access was lost meanwhile,
    // not that the configuration was left unsaved.
    return scope.requireAccess();
}

} // namespace Korvane::Admin
