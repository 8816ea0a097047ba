// The local server's school-data partner functions, served by a stand-in partner.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

#include <memory>

namespace CloudBackend {

// The school-data partners as this machine can serve them: a stand-in partner read from the
// tenant's "syncPartner" documents ("somtoday": organisations by UUID with their locations and
// endpoint counts; "eduv": the partners offered and their schools). Every function takes
// {tenant, schoolId} of a published school of that tenant and needs a super administrator.
//   Somtoday (configuration in the school's "somtodayConfig", runs in its "somtodaySyncLogs"):
//     "fetchSomtodayVestigingen" {organizationUuid} → {vestigingen}; an unknown organisation is notFound.
//     "testSomtodayConnection" {config} → {token, endpoints}: the token fails (401) for an unknown
//         organisation or location, and the endpoints are then skipped.
//     "manualSomtodaySync" starts a run of an enabled, configured school ("syncInProgressBy" set);
//     "cancelSomtodaySync" ends the running one.
//     "getSomtodaySyncChanges" {syncLogId, cursor?} → {changes, nextCursor?}, 25 a page.
//   Edu-V (connection in "eduvConnections/{schoolId}"):
//     "getEduVState" → {connection?, partners, runs}; "discoverEduVSchools" {partner} → {schools};
//     "saveEduVConfig" {config, expectedConfig}: refused unless expectedConfig equals the stored
//         configuration (null when none); "manualEduVSync", "cancelEduVSync";
//     "getEduVChanges" {runId, cursor?} → {changes, nextCursor?}.
//   "advanceSchoolSync" {partner: "somtoday" | "eduv"}: the partner's next step of the running run
//     ("ophalen" → "verwerken" → completed with its figures), for demonstrations and tests.
void registerSchoolSyncFunctions(const std::shared_ptr<LocalBackend>& backend);

} // namespace CloudBackend
