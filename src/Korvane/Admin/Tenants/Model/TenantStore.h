// The backend reads and writes of the tenant documents and their forms' records.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Tenants/Model/TenantRecords.h"
#include "Korvane/Admin/Tenants/Setup/SetupRecords.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The reads and writes of the tenant documents and their forms' records, over an immutable scope.
// Blocking; any thread but the main one. Every operation checks access first: "super" of "default"
// reaches every tenant, "badmin" only its own; anyone else is refused.
namespace Korvane::Admin {

// The user's words for a refusal key; the key itself without one.
using TenantTranslate = std::function<std::string(std::string_view)>;

// "super" signed in to "default". A "super" role from another tenant's sign-in is that tenant's own
// claim: taking it at its word would hand one organisation every other organisation's records.
bool isTenantSuper(const AdminScope& scope);
// The super administrator above, or "badmin" of its own tenant.
bool canOpenTenants(const AdminScope& scope);
// The session check of every tenant operation, before its first read and after each backend step:
// the account-missing failure unless the console may be opened and the user and tenant signed in are
// still its own.
AdminResult<void> verifyTenantSession(const AdminScope& scope);

// The production tenant documents in "publish" and "review" (the own one only for a board
// administrator), by title in the platform's natural order.
AdminResult<std::vector<NativeTenantRecord>> loadTenants(const AdminScope& scope);

// The schools, employees and pupils published in the tenant's database ("default" is the platform's
// database). A record without a "tenant" name is refused before any database is opened; the
// sign-in is checked again after every answer.
AdminResult<NativeTenantCounts> loadTenantCounts(const AdminScope& scope, const Record& tenantData);

// Publishes ("publish") or withdraws ("review") a tenant, "super" only, and only while the stored
// document is still the one listed (else unavailable). False, with nothing asked, when the listed
// record has that status already.
AdminResult<bool> setTenantActive(const AdminScope& scope, const NativeTenantRecord& tenant, bool active);

// Writes a form's payload: a new tenant (form "tenants" without `original`, "super" only) under
// `newTenantDocumentID`, refused when its name or tenant id is taken; a new record of another form;
// or the payload's keys of `original`, refused when one of them changed since it loaded. Only keys of
// the form (and its lists) are written, immutable ones only on creation. A subscription moves
// between customers' "abonnementen" in the same transaction.
AdminResult<void> saveTenantRecord(const AdminScope& scope, const TenantFormSchema& form, const NativeTenantRecord& tenant,
                                   const std::optional<NativeTenantRecord>& original, const Record& payload,
                                   const TenantTranslate& translate = {});

// The tenant's published schools by "naam" ("naam", else the id, as name) from its own database.
AdminResult<std::vector<AdminSchool>> loadTenantSchools(const AdminScope& scope, const Record& tenantData);
// The customers a tenant may be linked to ("companyName", else the id): every one for "super", by
// "companyName"; otherwise only the one the tenant's own subscription names, which must exist.
AdminResult<std::vector<AdminSchool>> loadTenantCustomers(const AdminScope& scope, const NativeTenantRecord& tenant,
                                                          const std::vector<TenantFormSchema>& forms = tenantForms());

// Has the backend replace the OpenAI key of an API-key record ("super" only), sending the SHA-256 of the
// key as loaded so that a key changed meanwhile is not replaced. True only when the backend stored it;
// the new key never passes through here.
AdminResult<bool> rotateOpenAIKey(const AdminScope& scope, std::string_view recordID, const Record& record,
                                  const Record& tenantData);

// One action on a customer's provisioning run ("super" only): "inspect" reads it; any other action
// must carry the state it was decided on (`current`, of the same customer), whose revision the
// backend checks. Gives the run's whole new state; a reply for another customer is refused.
AdminResult<NativeTenantSetup> manageTenantSetup(const AdminScope& scope, std::string_view customerID, std::string_view action,
                                                 const std::optional<NativeTenantSetup>& current, const Record& input);

} // namespace Korvane::Admin
