// The local server's two functions of the school register import.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

namespace CloudBackend {

// The register import's two functions, for "badmin" or "super" of the tenant named (any tenant
// for "super" of "default"); anyone else is permission-denied.
//   "getDuoImportContext" {tenant} -> {bestuur: {nummer, naam}}: the tenant's school board, kept
//       in "duoBesturen/<tenant>" of the default database; failed-precondition when none is known.
//   "duoCkanDatastoreSearch" {resourceKey, limit?, offset?, filters?, sort?} ->
//       {success: true, result: {records, total}}: a local stand-in for the public register's
//       datastore search over "duoRegister" of the default database ({resource, rij: the row}).
//       Filters match a column's value exactly (a number and its digits are the same value);
//       "sort" is a column with an optional " desc"; rows keep their stored order otherwise.
//       "limit" 1 to 32,000 (100 when absent), "offset" from 0; "total" counts the filtered rows.
void registerRegisterFunctions(const std::shared_ptr<LocalBackend>& backend);

} // namespace CloudBackend
