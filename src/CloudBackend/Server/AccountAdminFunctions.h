// The administrators' actions of the local server's account inspection callable.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

#include "DesktopCore/AnyValue.h"

#include <expected>
#include <optional>
#include <set>
#include <string>

namespace CloudBackend {

// The administrators' actions of "manageAccountInspection"; none for an action that is not theirs.
//   "export" {tenant, accountIds: 1 to 100 ids} -> {items: [{id, name, email, role, school, createdAt,
//            lastLogin, enabled, started, recordedComplete, percentage, completed, total}]}, in the order asked.
//   "describe" {tenant, accountId} -> {progress, history, files, copyId} as Booleans.
//   "progress" / "files" {tenant, accountId, cursor?} -> {items, cursor?}: pages of 20 by id; progress
//            entries {id, title, tree, completed, total, nodes: [{title, status, completedAt?}]}, files
//            {id, name, status, contentType, createdAt, available}.
//   "file-url" {tenant, accountId, fileId} -> {url, name} of a file the account made.
//   "chat-policy" {tenant} / "save-chat-policy" {tenant, beleid: {setting: preset}} -> {leerlingen,
//            medewerkers, bestandenLeerlingen, bestandenMedewerkers, afwijkingen}; the policy needs
//            "badmin" or "super", an unknown setting or preset is invalid-argument.
// The caller needs "admin", "badmin" or "super" in the accounts' tenant (a super administrator of
// "default" any tenant) and every account in reach: its school, by its staff or pupil record, one of
// the caller's for a plain "admin". Anything else is permission-denied; a malformed list invalid-argument.
std::optional<std::expected<DesktopCore::AnyValue, BackendError>>
accountAdminAction(LocalBackend& engine, const DesktopCore::AnyValue& payload, const CallContext& context);

// Whether a stored account of `tenant` lies in the caller's reach: always for "badmin" or "super";
// for a plain "admin" only when the account's staff or pupil record names one of the schools of the
// caller's own staff record in that tenant.
bool accountInCallerReach(LocalBackend& engine, const std::string& tenant, const DocumentData& claims,
                          const DocumentSnapshot& account);

// "welkomMail", for the administrators of the payload's "tenant" (as above). No mail leaves a local
// backend: each is noted in "welkomMails" of the tenant's database ({collectie, persoonId, email,
// verstuurd}).
//   {action: "stuurNaarMedewerker", medewerkerIds} / {action: "stuurNaarLeerling", leerlingIds}
//       -> {sent, skipped}: a published record with an address is sent, any other id skipped;
//   {action: "geschiedenisMedewerker", medewerkerId} / {action: "geschiedenisLeerling", leerlingId}
//       -> {mails: [{email, verstuurd, subject, status: "sent", createdAt}]}, oldest first.
void registerWelcomeMailFunction(LocalBackend& backend);

// The schools a plain administrator reaches: those of the staff record with the (trimmed, lower-cased)
// address in the tenant; none without one.
std::set<std::string> staffSchoolReach(LocalBackend& engine, const std::string& tenant, const std::string& email);
// "getSchoolChatReport" {tenant, month: "YYYY-MM", schoolId?} -> {messages, images, activeAccounts,
// models: [{identifier, messages, images}]}: the tenant's chat messages made in that month (UTC),
// images being those of type "beeld", each under its own model or else its chat's; a message
// belongs to the school its chat names, else to its author's. Roles as above; a plain
// administrator sees his own schools only.
std::expected<DesktopCore::AnyValue, BackendError> schoolChatReport(LocalBackend& engine, const DesktopCore::AnyValue& payload,
                                                                    const CallContext& context);

} // namespace CloudBackend
