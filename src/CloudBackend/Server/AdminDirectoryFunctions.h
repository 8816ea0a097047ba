// The administration console's directory search: schools, staff, pupils and accounts, and boards for the platform.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

#include <memory>

namespace CloudBackend {

// Registers the console's directory search; the caller needs "admin", "badmin" or "super" in the tenant the
// payload names (in "default" only "super"), or "super" in "default", else permission-denied.
//   "searchAdminDirectoryFn"   {query, tenant} -> {results: [{type: "school" | "employee" | "student" |
//                              "account" | "board", id, label, context, searchValue, targetTenant: {tenant}}]}:
//                              the tenant's published schools, staff, pupils and accounts whose name or
//                              address holds the query (case ignored, at most 50); a "super" of "default"
//                              searching "default" searches every published tenant and finds the tenants
//                              themselves as boards. A query under 2 characters is invalid-argument.
void registerAdminDirectoryFunctions(const std::shared_ptr<LocalBackend>& backend);

} // namespace CloudBackend
