// The local server's administration console functions and who may call them.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

#include <memory>

namespace CloudBackend {

// Registers the administration console's functions. Each names the tenant it acts in ("tenant", or
// "tenantId" for the coding API); the caller needs "admin", "badmin" or "super" in that tenant (in
// "default" only "super"), or "super" in "default", else permission-denied.
//   "searchAdminDirectoryFn"   {query, tenant} -> {results: [{type: "school" | "employee" | "student" |
//                              "account" | "board", id, label, context, searchValue, targetTenant: {tenant}}]}:
//                              the tenant's published schools, staff, pupils and accounts whose name or
//                              address holds the query (case ignored, at most 50); a "super" of "default"
//                              searching "default" searches every published tenant and finds the tenants
//                              themselves as boards. A query under 2 characters is invalid-argument.
//   "getCoderenApiIntegratie"  {tenantId} -> {integratie: the tenant's "integraties/coderen" document, or {}}
//   "invoiceProcessing"        {action: "availability", tenant} -> {available: the "available" of the
//                              tenant's "integraties/factuurverwerking", else false}; other actions
//                              invalid-argument
// The budget screen's functions and the platform logbook come with them (BudgetFunctions.h,
// LogbookFunctions.h).
void registerAdminFunctions(const std::shared_ptr<LocalBackend>& backend);

} // namespace CloudBackend
