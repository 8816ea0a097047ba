#pragma once

#include "CloudBackend/Local/LocalBackend.h"
#include "DesktopCore/Clock.h"

#include <memory>

namespace CloudBackend {

// The teacher's groups place, answered from the caller's tenant database (the "tenants" record of
// the token's identity tenant). Pupils get permission-denied from every one of them.
//   "getLesgroepInlogcodes" {"lesgroepIds": at most 200 identifiers} → {"codes": {id: code},
//                 "vernieuwOp": milliseconds}: six-character codes, only for lesson groups whose
//                 "medewerkers" hold the caller's staff record and whose "inlogcode" is not false,
//                 renewed every ten minutes ("vernieuwOp" is the next renewal).
//   "listAiAlerts" {"tenant", "env", "filters": {"status"?, "limit"?}} → {"alerts": [...]} from
//                 "aiAlerts"; a teacher sees only the pupils of his own home and lesson groups.
//   "listWeeklyAiReports" {"tenant", "env", "filters": {"scopeType"?, "scopeId"?, "limit"?}} →
//                 {"reports": [...]} from "weeklyAiReports", newest first; a teacher sees only
//                 reports on his own groups.
//   "manageAccountInspection" {"action": "chat-history-options"} → {"leerlingen": Bool}: whether
//                 the caller may read pupils' chat histories (a teacher of a group, or an admin).
// Times go out as {"_seconds", "_nanoseconds"}, as the hosted functions send them.
// Whether the caller may read the anonymous account "accounts/<id>" of the default database: a
// teacher whose staff record is among the "medewerkers" of a lesson group whose "accounts" name it.
// Every other account document stays its owner's alone.
bool teachesAnonymousAccount(LocalBackend& engine, std::string_view database, std::string_view path,
                             const DocumentData& claims);

void registerGroupFunctions(LocalBackend& backend,
                            std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared());

} // namespace CloudBackend
