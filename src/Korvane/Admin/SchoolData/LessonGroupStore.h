// The backend reads and the checked write of the chosen school's lesson groups.

#pragma once

#include "Korvane/Admin/Organisation/OrganisationStore.h"
#include "Korvane/Admin/SchoolData/LessonGroupRules.h"

#include <string>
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

} // namespace Korvane::Admin
