// // Registering the administration console's functions.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

#include <memory>

namespace CloudBackend {

// Registers the administration console's functions: the directory search, the coding API, invoice processing
// and tool-server connectors (AdminDirectoryFunctions.h, CodingApiFunctions.h, InvoiceProcessingFunctions.h,
// TenantConnectorFunctions.h), moving pupils and staff, and the welcome mail. Each names the tenant it acts in; the
// caller needs "admin", "badmin" or "super" in that tenant (in "default" only "super"), or "super" in "default",
// else permission-denied. The budget screen's functions and the platform logbook come with them (BudgetFunctions.h,
// LogbookFunctions.h).
void registerAdminFunctions(const std::shared_ptr<LocalBackend>& backend);

} // namespace CloudBackend
