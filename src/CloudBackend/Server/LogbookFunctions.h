// The local server's callable over the platform's logbook.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

#include <memory>

namespace CloudBackend {

// The platform's logbook across tenants ("adminLogbook" in the default database), for the super
// administrators of "default" only.
//   "listAdminLogbook" {search (at most 100 characters, case ignored, in "functieNaam", "themeName", "bericht", "error"
//                      and "email"), type: "all" | "success" | "failure" (by an empty "error"),
//                      from?, until? (ISO UTC: from <= "datum" < until), cursor?: {offset}} ->
//                      {entries: newest first, 25 a page, cursor: {offset}, hasMore}
void registerLogbookFunctions(const std::shared_ptr<LocalBackend>& backend);

} // namespace CloudBackend
