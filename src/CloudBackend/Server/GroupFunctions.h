// The local server's functions of the teacher's groups place.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"
#include "DesktopCore/Clock.h"

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace CloudBackend {

// The teacher's groups place, answered from the caller's tenant database (the "tenants" record of
// the token's identity tenant). Pupils get permission-denied from every one of them.
//   "getLesgroepInlogcodes" {"lesgroepIds": at most 200 identifiers} → {"codes": {id: code},
//                 "vernieuwOp": milliseconds}: six-character codes, only for lesson groups whose
//                 "medewerkers" hold the caller's staff record (any group of the tenant for "badmin"
//                 or "super", a group of one of his staff record's schools for a plain "admin") and
//                 whose "inlogcode" is not false, renewed every ten minutes ("vernieuwOp" is the
//                 next renewal).
//   "listWeeklyAiReports" {"tenant", "env", "filters": {"scopeType"?, "scopeId"?, "limit"?}} →
//                 {"reports": [...]} from "weeklyAiReports", newest first; a teacher sees only
//                 reports on his own groups, a school administrator those of his schools.
// The alerts ("listAiAlerts") and the inspection of pupils' chats ("manageAccountInspection") are
// the teacher oversight's (TeacherOversightFunctions.h).
// Times go out as {"_seconds", "_nanoseconds"}, as the hosted functions send them.
// Whether the caller may read the anonymous account "accounts/<id>" of the default database: a
// teacher whose staff record is among the "medewerkers" of a lesson group whose "accounts" name it.
// Every other account document stays its owner's alone.
// Whether the query looks up, by its "email" equality, the account of a pupil the caller teaches
// (or any account, for an administrator): the pupil history's account lookup.
bool findsTaughtPupilAccount(LocalBackend& engine, std::string_view database, const QuerySpec& query,
                             const DocumentData& claims);
bool teachesAnonymousAccount(LocalBackend& engine, std::string_view database, std::string_view path,
                             const DocumentData& claims);

// Who calls, in which tenant database, and which of its groups and pupils he teaches: the staff
// record of the token's e-mail, the groups whose "medewerkers" hold it, and their pupils.
struct GroupTeacher {
    bool admin = false;
    std::shared_ptr<Firestore> database;
    std::string tenant;
    std::optional<std::string> staffID;
    std::set<std::string> homeGroups;
    std::set<std::string> lessonGroups;
    std::set<std::string> pupils;
};
// Unauthenticated, permission-denied for anyone neither staff nor administrator.
std::expected<GroupTeacher, BackendError> groupTeacher(LocalBackend& engine, const CallContext& context);

// The schools a plain administrator (neither "badmin" nor "super") acts on: those of his own staff
// record ("hoofdvestiging", "alleVestigingen"), none without one. No value for a board
// administrator, who reaches the whole tenant, and for a caller who is no administrator.
std::expected<std::optional<std::set<std::string>>, BackendError> adminSchoolReach(const GroupTeacher& caller,
                                                                                   const CallContext& context);

void registerGroupFunctions(LocalBackend& backend,
                            std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared());

} // namespace CloudBackend
