// The backend reads and writes behind the console's lessons: deletions and the school's published groups.

#include "Korvane/Admin/Lessons/LessonService.h"

#include "Korvane/Admin/People/GroupStore.h"
#include "Korvane/Backend/BackendCallable.h"


#include <algorithm>

namespace Korvane::Admin {

using CloudBackend::FilterOperator;
using CloudBackend::Source;
using DesktopCore::AnyValue;

// Carries the console's lesson reads and writes to the backend and returns each failure as a value
// for the caller to show. Loading queries the document store directly and hands back plain
// records, while saving goes through the "saveLesson" callable with the payload built in
// LessonRecords.cpp. Deletion removes documents one at a time. The calls keep no state between
// them; everything they need arrives in the scope and the arguments.
AdminResult<std::vector<AdminManagedRecord>> loadAdminLessons(const AdminScope& scope, std::string_view audienceTenant,
                                                              std::string_view schoolID)
{
    // Answered before the access check, so this tenant gets an empty list and not a refusal.
    if (audienceTenant == "default") return std::vector<AdminManagedRecord>{};
    if (auto allowed = scope.requireAccess(); !allowed) return std::unexpected(allowed.error());
    const auto database = scope.db();
    auto query = database->collection("lessen")
                     .where("_fl_meta_.env", FilterOperator::equal, AnyValue("production"))
                     .where("_fl_meta_.locale", FilterOperator::equal, AnyValue(scope.context.tenant.tenant))
                     .where("_fl_meta_.schema", FilterOperator::equal, AnyValue("lessen"));
    // The school is stored as a reference, so the filter compares with a document reference and
    // not with the id text.
    if (!schoolID.empty()) {
        auto school = database->document("scholen/" + std::string(schoolID)).value();
        query = query.where("school", FilterOperator::equal, AnyValue(std::move(school)));
    }
    auto found = query.get(Source::server);
    if (!found) return std::unexpected(errorInfo(found.error()));
    std::vector<AdminManagedRecord> rows;
    rows.reserve(found->documents.size());
    for (const auto& document : found->documents) rows.push_back({std::string(document.id()), document.data()});
    return rows;
}

AdminResult<void> saveLessonRecord(const AdminScope& scope, const LessonRecord& record, std::string_view status,
                                   const std::function<std::string(std::string_view)>& translate)
{
    auto reply = BackendCallable(scope.services.functions, "saveLesson")
                     .call(AnyValue(lessonSavePayload(record, scope.context.tenant.tenant, status)));
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    const auto* success = (*reply)["success"];
    // A missing "success", a false one and a value that is no boolean all count as refused, even
    // though the call itself went through.
    if (!success || success->boolValue() != true) {
        auto refused = unavailableFailure();
        // Without a translator the key itself becomes the description, so the failure is never
        // without text.
        refused.description = translate ? translate("ASSISTANTS.OWNERSHIP.ERROR") : std::string("ASSISTANTS.OWNERSHIP.ERROR");
        return std::unexpected(std::move(refused));
    }
    return {};
}

AdminResult<void> deleteAdminLessons(const AdminScope& scope, const std::set<std::string>& ids)
{
    const auto database = scope.db();
    // Lessons removed before a failure stay removed, so the caller has to reload after an error
    // too.
    for (const auto& id : ids) {
        // An id from the list is a document id; anything else could name another collection's path.
        if (!isValidRecordID(id)) return std::unexpected(unavailableFailure());
        if (auto removed = database->document("lessen/" + id).remove(); !removed) return std::unexpected(errorInfo(removed.error()));
    }
    return {};
}

AdminResult<std::vector<AdminGroup>> loadPublishedGroups(const AdminScope& scope, const OrganisationSelection& selection)
{
    // Without this exit an empty school id would reach the group loader.
    if (selection.schoolID.empty()) return std::vector<AdminGroup>{};
    // The console's own group loader, published only and ordered by name as the groups table is.
    return loadGroups(scope, selection, true);
}

} // namespace Korvane::Admin
