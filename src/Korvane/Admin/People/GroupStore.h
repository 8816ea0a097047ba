// The backend reads and writes of the chosen school's groups and people.

#pragma once

#include "Korvane/Admin/Organisation/OrganisationStore.h"
#include "Korvane/Admin/People/GroupRows.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

// The reads and writes of the chosen school's groups and people. Blocking; any thread but the main one.
namespace Korvane::Admin {

// The published and draft records of "medewerkers", "leerlingen" or "groepen" of the chosen school
// (staff through "alleVestigingen", the others through "school"), in pages of `pageSize`. Access
// checked before and after.
AdminResult<std::vector<AdminManagedRecord>> loadCollection(const AdminScope& scope, std::string_view collection,
                                                            const OrganisationSelection& selection, std::int64_t pageSize = 200);
// The chosen school's class groups ("groepen"): with `publishedOnly` only the published ones, ordered
// by "naam", else every status, ordered by "order". None, and no failure, while no school is chosen.
AdminResult<std::vector<AdminGroup>> loadGroups(const AdminScope& scope, const OrganisationSelection& selection, bool publishedOnly);
// The staff ("medewerkers") or pupils ("leerlingen") of the chosen school that may join a lesson
// group: published and not switched off, sorted by name. Any other collection is refused.
AdminResult<std::vector<AdminManagedRecord>> loadPeople(const AdminScope& scope, std::string_view collection,
                                                        const OrganisationSelection& selection);
// One school's record ("scholen"), read from the server, when it is a published school of this tenant.
// The id must be a record id of one of the selection's schools; a board or super administrator may
// read any school. Access checked first.
AdminResult<AdminManagedRecord> loadSchool(const AdminScope& scope, std::string_view schoolID, const OrganisationSelection& selection);
// A school record's departments ("afdelingen"), in stored order, when that is a list of texts; else none.
std::vector<std::string> schoolDepartments(const AdminManagedRecord& school);
// The published pupils whose "stamgroep" is the group, counted by the server.
AdminResult<std::int64_t> groupStudentCount(const AdminScope& scope, std::string_view groupID);

// Creates (empty id: a random one, order `order`, always published) or merges one group of the
// chosen school. A stored group is merged only while it is a production record of this tenant's
// "groepen" whose "school" is the chosen school.
AdminResult<void> saveGroup(const AdminScope& scope, const AdminGroup& group, std::int64_t order,
                            const OrganisationSelection& selection);

// What a finished bulk action says: its notice (in the selection's words), and for a school
// assignment that left employees out, the refusal of the first of them, shown beside the notice.
struct BulkOutcome {
    std::string notice;
    std::optional<AdminError> partialFailure;
};

// The tables' actions on 1 to 100 distinct records exactly as loaded; the whole request is refused
// before any write when it is malformed. Groups: "publish", "draft", "delete" and "order", one
// transaction per record, stopping at the first refusal; a group that a pupil still names as
// "stamgroep", or whose "leerlingen" is not empty, is never deleted. People: status, feature access,
// teacher flag, expiry, delete, main branch ("hoofdvestiging", a school of this tenant) and
// departments ("afdelingen": `departments` as chosen, each one of the school's, added to the
// record's), each in its own transaction; "move" hands each source group's pupils to
// `moveStudentsToGroup`, "assignSchool" (staff, "super" or "badmin" only) to `assignEmployeesToSchool`;
// "interfaceMode" ("basic" or "advanced") sets the mode on the people's sign-in accounts.
AdminResult<BulkOutcome> applyBulkAction(const AdminScope& scope, const std::vector<AdminManagedRecord>& records,
                                         std::string_view collection, std::string_view action, std::string_view value,
                                         const OrganisationSelection& selection,
                                         const std::vector<std::string>& departments = {});

// The backend's move of pupils from one group to another. A reply without one result per pupil is a
// failure; the first refused pupil's code gives the refusal "ADMIN.GROUP_MOVE.*".
AdminResult<void> moveStudentsToGroup(const AdminScope& scope, const std::vector<std::string>& studentIDs,
                                      std::string_view sourceGroupID, std::string_view targetGroupID,
                                      const OrganisationSelection& selection);

// The backend's assignment of employees of the chosen school to another school of the tenant
// ("super" or "badmin" only, another school than the chosen one). A reply whose employees are not
// exactly those sent is the refusal "ADMIN.SCHOOL_ASSIGN.REQUEST_FAILED"; otherwise the notice counts
// the assigned ones and a refused one gives the partial failure "ADMIN.SCHOOL_ASSIGN.*".
AdminResult<BulkOutcome> assignEmployeesToSchool(const AdminScope& scope, const std::vector<std::string>& employeeIDs,
                                                 std::string_view targetSchoolID, const OrganisationSelection& selection);

// The message keys of the refusals and notices above, for the selection's words; the counted notice
// "ADMIN.INTERFACE_MODE_UPDATED" is not among them: it needs its count, through `translateCount`.
inline constexpr std::array<std::string_view, 11> bulkMessageKeys{
    "ADMIN.UPDATE_SUCCESS",          "ADMIN.GROUP_MOVE.PERMISSION",       "ADMIN.GROUP_MOVE.UNAVAILABLE",
    "ADMIN.GROUP_MOVE.MEMBERSHIP",   "ADMIN.GROUP_MOVE.FAILED",           "ADMIN.SCHOOL_ASSIGN.SUCCESS",
    "ADMIN.SCHOOL_ASSIGN.PERMISSION", "ADMIN.SCHOOL_ASSIGN.UNAVAILABLE", "ADMIN.SCHOOL_ASSIGN.MEMBERSHIP",
    "ADMIN.SCHOOL_ASSIGN.FAILED",    "ADMIN.SCHOOL_ASSIGN.REQUEST_FAILED"};

} // namespace Korvane::Admin
