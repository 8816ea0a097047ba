// The local server's functions the chat coordinator asks before a run.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

namespace CloudBackend {

// The run functions the chat coordinator calls, answered from the tenant's documents:
//   "prepareLocalGenerationPolicy"  {"success": true, "data": the map "localGenerationPolicy" of the
//                         tenant's "tenants" document (empty without one)}, or {"success": false,
//                         "message"} when that map holds "allowed" false; "locale" names the tenant.
//   "executeWorkflow", "deleteWorkflowState"  the workflow runner (WorkflowRunFunctions.h).
//   "checkClosedModeRestrictions"  the map "closedMode" of the tenant's document with "success" true,
//                         "geslotenModus", the four "...Allowed" Booleans and "deniedTools" at the
//                         top (each missing one open: not closed, allowed, no tool denied).
// Every function needs a signed-in caller; identifiers that name documents are checked first.
void registerRunPolicyFunctions(LocalBackend& backend);

} // namespace CloudBackend
