// The console's invoice processing: the tenant's administrations and the pipeline's work items and their review.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

#include <memory>

namespace CloudBackend {

// Registers the console's invoice processing; the caller needs "admin", "badmin" or "super" in the tenant the
// payload names (in "default" only "super"), or "super" in "default", else permission-denied.
//   "invoiceProcessing"        {action: "availability", tenant} -> {available: the "available" of the
//                              tenant's "integraties/factuurverwerking", else false}; other actions
//                              invalid-argument
void registerInvoiceProcessingFunctions(const std::shared_ptr<LocalBackend>& backend);

} // namespace CloudBackend
