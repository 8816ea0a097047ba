// The local server's tenant functions of the administration console.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

#include <memory>

namespace CloudBackend {

// Registers the tenant functions of the administration console, for a super administrator of
// "default" only (anyone else gets permission-denied):
//   "rotateOpenAIApiKey"  {persistToConfig: true, apiConfigId, tenant, projectId, expectedKeyDigest}
//                         -> {persisted: true}: replaces the "openAi" key of "apiSleutels/<apiConfigId>"
//                         (the platform's database) when the record names the tenant and project and
//                         the lower-case hex SHA-256 of its stored key is `expectedKeyDigest`, else
//                         failed-precondition. The new key is never returned nor logged.
//   "manageTenantSetup"   {customerId, action, input, expectedRevision?} -> the run's state {id, revision,
//                         steps, operations, schools?}: a stand-in for provisioning a customer of
//                         "klanten" in eleven steps, kept in "tenantSetups/<customerId>". "inspect" reads;
//                         "board-schools" loads the linked board's school catalogue; a step action runs
//                         the step when its prerequisites are complete, nothing runs and its input is
//                         acceptable. Any change needs the current revision (failed-precondition
//                         otherwise, nothing written). A database or sign-in name starting "fail-" leaves
//                         its operation "running" (recoverable; a database with a receipt) and answers
//                         aborted, as an interrupted provisioning does. "recover" {operation, resourceId,
//                         confirmed, ...} completes an interrupted operation (the sign-in, OpenAI and
//                         Anthropic steps with an identifier of 1-128 letters, digits, "_" or "-");
//                         "release-retry" {operation, confirmed, checkedAbsent, reason} drops one without
//                         a receipt for a new attempt, with a reason of at least 20 characters. The
//                         run's refusals carry "NATIVE_SETUP.ERRORS.<KEY>" text keys as their messages.
void registerTenantFunctions(const std::shared_ptr<LocalBackend>& backend);

} // namespace CloudBackend
