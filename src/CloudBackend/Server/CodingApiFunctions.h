// The organisation's coding API for the console: its integration record, keys and their budgets, and usage reports.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

#include <memory>

namespace CloudBackend {

// Registers the organisation's coding API (its integration record, keys, budgets and usage report) for the
// console. Each names the tenant it acts in ("tenantId"); the caller needs "admin", "badmin" or "super" in it (in
// "default" only "super"), or "super" in "default", else permission-denied.
//   "getCoderenApiIntegratie"  {tenantId} -> {integratie: the tenant's "integraties/coderen" document, or {}}
void registerCodingApiFunctions(const std::shared_ptr<LocalBackend>& backend);

} // namespace CloudBackend
