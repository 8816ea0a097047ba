#pragma once

#include "Korvane/Admin/Organisation/OrganisationStore.h"
#include "Korvane/Admin/People/GroupRows.h"

#include <string>
#include <vector>

// The reads and writes of the chosen school's groups and people. Blocking; any thread but the main one.
namespace Korvane::Admin {

// The published and draft records of "medewerkers", "leerlingen" or "groepen" of the chosen school
// (staff through "alleVestigingen", the others through "school"). Access checked before and after.
AdminResult<std::vector<AdminManagedRecord>> loadCollection(const AdminScope& scope, std::string_view collection,
                                                            const OrganisationSelection& selection);
// The published pupils whose "stamgroep" is the group, counted by the server.
AdminResult<std::int64_t> groupStudentCount(const AdminScope& scope, std::string_view groupID);

// Creates (empty id: a random one, order `order`, always published) or merges one group of the
// chosen school. A stored group is merged only while it is a production record of this tenant's
// "groepen" whose "school" is the chosen school.
AdminResult<void> saveGroup(const AdminScope& scope, const AdminGroup& group, std::int64_t order,
                            const OrganisationSelection& selection);

// The group actions of the table: "publish", "draft", "delete" and "order", on 1 to 100 distinct
// records exactly as loaded, one transaction per record, stopping at the first refusal. A group
// that a pupil still names as "stamgroep", or whose "leerlingen" is not empty, is never deleted.
AdminResult<void> applyBulkAction(const AdminScope& scope, const std::vector<AdminManagedRecord>& records,
                                  std::string_view collection, std::string_view action, std::string_view value,
                                  const OrganisationSelection& selection);

} // namespace Korvane::Admin
