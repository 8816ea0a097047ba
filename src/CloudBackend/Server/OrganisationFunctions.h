// The local server's console moves of pupils between groups and of staff between schools.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

#include "DesktopCore/AnyValue.h"

#include <expected>
#include <string>

namespace CloudBackend {

// The console's moves of people, for a caller already found to administer `tenant` (its claims given).
// Both take {tenant, env: "production", ...} and answer {results: [{<id key>, success, error?}]}, one
// entry per id in the order sent; each id is changed in its own transaction. The error codes:
// "permission" (the caller may not act on that record), "unavailable" (a record or group is missing,
// of another tenant or environment, or not a production record), "membership" (the person is not where
// the request says it is). A malformed request is invalid-argument; a caller without the role the
// function needs is permission-denied before anything is read.
//
//   "moveStudentsToGroup" {sourceGroupId, targetGroupId, studentIds: 1 to 500 distinct ids}
//       -> results of {studentId, success, error?}. Any administrator of the tenant; a plain "admin"
//       only when both groups belong to a school of his own staff record. Both groups must belong to
//       the same school. The pupil's "stamgroep" must be the source group; it becomes the target group,
//       the source group's "leerlingen" lets go of the pupil and the target group's gains it.
//   "assignEmployeesToSchool" {sourceSchoolId, targetSchoolId, employeeIds: 1 to 500 distinct ids}
//       -> results of {employeeId, success, error?}. Only "super" or "badmin". The employee's
//       "alleVestigingen" must hold the source school; it gains the target school, whose "medewerkers"
//       gains the employee. The employee stays at the source school too.
std::expected<DesktopCore::AnyValue, BackendError> moveStudentsToGroup(LocalBackend& engine, const DesktopCore::AnyValue& claims,
                                                                       const std::string& tenant,
                                                                       const DesktopCore::AnyValue& payload);
std::expected<DesktopCore::AnyValue, BackendError> assignEmployeesToSchool(LocalBackend& engine,
                                                                           const DesktopCore::AnyValue& claims,
                                                                           const std::string& tenant,
                                                                           const DesktopCore::AnyValue& payload);

} // namespace CloudBackend
