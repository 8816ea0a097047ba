// The local server's access rules on staff members' main locations, administered accounts and their files.

#pragma once

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Firestore.h"
#include "CloudBackend/Local/LocalBackend.h"

#include <expected>
#include <string_view>

namespace CloudBackend {

// The employee's main location ("medewerkers/<id>.hoofdvestiging") is written only by the
// employee whose record it is (its "email", letter case ignored, is the caller's) and only to a
// location of the record's "alleVestigingen"; a board administrator ("badmin" claim) of the
// tenant owning the database may set any. Other writes pass. Refusals are permission-denied.
std::expected<void, BackendError> employeeLocationAccess(LocalBackend& engine, std::string_view database,
                                                         const Write& write, const DocumentData& claims);

// An administrator ("admin", "badmin" or "super" claim) manages the accounts of their own tenant:
// the account documents ("accounts/<id>" of the default database) whose "_fl_meta_.locale" is the
// caller's tenant key, any tenant's for a super administrator of "default". A query must ask for
// that locale; a write may not hand an account to another tenant, and a write or deletion by a plain
// administrator needs the account in his reach (`accountInCallerReach`). They also query the account's
// sessions ("accounts/<id>/sessies").
bool administersAccount(LocalBackend& engine, std::string_view database, std::string_view path,
                        const DocumentData& claims, const Write* write = nullptr);
bool administersAccountQuery(LocalBackend& engine, std::string_view database, const QuerySpec& query,
                             const DocumentData& claims);

// An administrator of a tenant also reads and deletes (never writes) a file record ("bestanden/<id>"
// of the default database) that an account of that tenant in his reach made there: its
// "_fl_meta_.locale" is the tenant's key, its "_fl_meta_.createdBy" that account, and it is neither
// the institution's ("institutionalOwnership" present) nor hidden ("hiddenInFileManager" true).
bool administersAccountFile(LocalBackend& engine, std::string_view database, std::string_view path,
                            const DocumentData& claims, const Write* write = nullptr);

// A super administrator of "default" (the platform's news administrators) reads the platform's public
// pictures, whoever stored them: a file record ("bestanden/<id>" of the default database) whose
// "_fl_meta_.locale" is "default", "type" "images" and "isOpenbaar" true, and a query that asks for
// exactly those three. Nothing else of another's file records.
bool readsPublicPicture(LocalBackend& engine, std::string_view database, std::string_view path, const DocumentData& claims);
bool listsPublicPictures(LocalBackend& engine, std::string_view database, const QuerySpec& query, const DocumentData& claims);
// The one write a news item makes on such a picture: an update of "vervaltOp" alone to null, so it never expires.
bool keepsPublicPicture(LocalBackend& engine, std::string_view database, const Write& write, const DocumentData& claims);

// The tenant documents ("tenants/<id>" of the default database): only a super administrator of
// "default" creates, deletes or publishes one; anyone else changes only the document of their own
// tenant and never its "tenant", "tenantId", "_fl_meta_.status" or "_fl_meta_.locale". Refusals are
// permission-denied.
std::expected<void, BackendError> tenantDocumentAccess(LocalBackend& engine, std::string_view database,
                                                       const Write& write, const DocumentData& claims);

} // namespace CloudBackend
