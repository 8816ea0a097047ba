// The local server's account page functions and the records of mail requests and account migrations.

#pragma once

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Local/LocalBackend.h"

#include <memory>
#include <string_view>

namespace CloudBackend {

// Where the mails a local backend never sends are noted, one document each (default database):
// {"soort": "passwordReset" | "signInLink", "email", "tenantId", "language", "returnUrl"?, "aangevraagd"}.
inline constexpr std::string_view mailRequestsCollection = "mailVerzoeken";
// The accounts of former platforms users may copy from (default database), one document each:
// {"tenant": the platform ("demo", ...), "email": lower case, "profiel": {account fields}} with the
// subcollections "chats" ({"titel", "berichten": [{"prompt", "response"}]}), "bestanden" ({"naam",
// "contentType", "inhoud": the file's text}) and "assistenten" (the assistant's fields).
inline constexpr std::string_view formerAccountsCollection = "gebruikerMigratieAccounts";
// The migration job of each user ("<collection>/<uid>", default database).
inline constexpr std::string_view migrationJobsCollection = "gebruikerMigratieJobs";

// Notes a mail request of `kind` with the payload's address, tenant, language and return address.
std::expected<void, BackendError> recordMailRequest(LocalBackend& engine, std::string_view kind,
                                                    const DesktopCore::AnyValue& payload);

// Registers the account page's functions over the engine, all for signed-in callers:
//   "sendSignInLink"                           {email, tenantId, language, returnUrl} -> {success: true}
//   "checkBeschikbareGebruikerMigratieBronnen" {} -> {bronnen: [{tenant, email, aantalChats,
//                                              aantalBestanden, aantalAssistenten}]}
//   "startGebruikerMigratie"                   {sourceTenant, keuzes: {profiel, chats, bestanden,
//                                              assistenten}} -> {status, job}
//   "getGebruikerMigratieStatus"               {} -> {job: {status, sourceTenant, ...} | null}
// Sources are the former accounts holding the caller's e-mail address; a start copies the chosen
// kinds into the caller's account and tenant, appends {"sourceTenant"} to the account's
// "migratieBronnen" and records the job. An unknown source is invalid-argument.
void registerAccountFunctions(const std::shared_ptr<LocalBackend>& backend);

} // namespace CloudBackend
