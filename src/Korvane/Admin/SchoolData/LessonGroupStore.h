// The backend reads and the checked write of the chosen school's lesson groups.

#pragma once

#include "Korvane/Admin/Organisation/OrganisationStore.h"
#include "Korvane/Admin/SchoolData/LessonGroupRules.h"

#include "CloudBackend/Firestore.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The reads and the checked write of the chosen school's lesson groups. Blocking; any thread but
// the main one.
namespace Korvane::Admin {

// The published and draft "lesgroepen" of the chosen school, by "order". Access checked before and after.
AdminResult<std::vector<AdminManagedRecord>> loadLessonGroups(const AdminScope& scope, const OrganisationSelection& selection);

// Creates, merges or deletes one lesson group. Refused (unavailable) when the request fails its
// checks, the school is no published school of the tenant, the group is no longer stored exactly as
// `loaded` (or, for a new group, its id is taken), or a newly linked person is not a published,
// active record of the school, or the model's school is no longer the selection's
// (`OrganisationSelection::stillChosen`). Nothing is written then.
AdminResult<void> saveLessonGroup(const AdminScope& scope, bool remove, const AdminManagedRecord& loaded, Record values,
                                  const OrganisationSelection& selection);

// The mark of a refusal by the save's transaction body, for transactionFailure.
inline constexpr std::string_view lessonGroupRefusedMarker = "lesson group refused";

// What the first checks of a save settled, for its transaction.
struct LessonGroupSettled {
    std::string schoolID;
    CloudBackend::DocumentReference school; // "scholen/<schoolID>" of the tenant's database
    CloudBackend::DocumentReference group;  // "lesgroepen/<group id>" of the same database
    Record loaded;                          // the group as the caller last read it; empty for a new one
    LessonGroupSave save;                   // group id, delete flag, prepared values, status, newly linked
};

// The save's transaction body; it may run more than once, and repeats every read and check each
// time. Writes or deletes the group only when access still holds, the school is still chosen and
// published, the stored group is still `loaded` (its "school" the school's reference) or, for a
// new group, absent, and every newly linked person is a published, active record of the school.
// A refusal is marked `lessonGroupRefusedMarker`; a failed access check is also kept in
// `accessFailure`; a failed read is its own error.
std::expected<void, CloudBackend::BackendError> saveLessonGroupInTransaction(CloudBackend::Transaction& transaction,
                                                                             const AdminScope& scope,
                                                                             const OrganisationSelection& selection,
                                                                             const LessonGroupSettled& settled,
                                                                             std::optional<AdminError>& accessFailure);

} // namespace Korvane::Admin
