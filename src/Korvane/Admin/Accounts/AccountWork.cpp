// The server work on accounts: loading, changing, deleting, inspecting, exporting and mailing them within the console's reach.

#include "Korvane/Admin/Accounts/AdminAccounts.h"
#include "Korvane/Admin/Model/PolicyTargets.h"

#include "Korvane/Admin/Organisation/OrganisationRecords.h"
#include "Korvane/Admin/Organisation/OrganisationStore.h"
#include "Korvane/Admin/People/GroupStore.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/Groups/TeacherGroup.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Session/RoleRights.h"

#include "DesktopCore/JSONValue.h"

#include <QDateTime>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <set>
#include "AccountRefusal.h"

namespace Korvane::Admin {

using CloudBackend::BackendError;

using CloudBackend::FieldValue;

using CloudBackend::FilterOperator;

using CloudBackend::Source;

using DesktopCore::AnyValue;

namespace {

// Page size of loadAccounts, used both as the query limit and as the test for the last page. The
// two must stay equal: with a limit below the tested size, the first page would already look short
// and the remaining accounts would be missing from the list.
constexpr std::int64_t accountPage = 500;

// The error a transaction body returns for a failed check; turned back into the refusal outside.
BackendError mismatch()
{
    return transactionRefusal("the stored account changed");
}

// An empty id never counts as held, even if a listed role had an empty id itself. Callers pass
// row.roleID straight in, so an account without a role fails this test and can neither change role
// through setAccountRole nor be removed through deleteAccount.
bool holdsRole(const std::vector<AdminRole>& roles, std::string_view id)
{
    return !id.empty() && std::ranges::any_of(roles, [&](const AdminRole& role) { return role.id == id; });
}

// Looks up one text inside the record's "_fl_meta_" map. Null stands for each way this can fail:
// no meta entry, no such key, or a value that is not text, so callers need a single check. The
// pointer refers into the record, which has to outlive it.
const std::string* metaText(const Record& data, std::string_view key)
{
    const AnyValue* meta = nullptr;
    if (const auto found = data.find("_fl_meta_"); found != data.end()) meta = &found->second;
    const auto* value = meta ? (*meta)[key] : nullptr;
    return value ? value->stringValue() : nullptr;
}

// Finds people of one collection by address, limited to this tenant's production records of the
// matching schema. The address is compared for equality, so both callers pass it through
// normalizedEmail first. They also test scope.db() beforehand, because it is dereferenced here
// without a check.
CloudBackend::Query personQuery(const AdminScope& scope, std::string_view collection, const std::string& email)
{
    return scope.db()
        ->collection(collection)
        .where("_fl_meta_.locale", FilterOperator::equal, AnyValue(scope.context.tenant.tenant))
        .where("_fl_meta_.env", FilterOperator::equal, AnyValue("production"))
        .where("_fl_meta_.schema", FilterOperator::equal, AnyValue(std::string(collection)))
        .where("email", FilterOperator::equal, AnyValue(email));
}

// The school test of a pupil or staff document found by e-mail.
bool personDocumentInSchool(const Record& person, std::string_view collection, std::string_view schoolID)
{
    // The two collections keep their schools differently. A staff record with main school A and
    // further schools B and C is tested as A plus {B, C}; a pupil record has just its one "school"
    // reference and is tested with an empty further list.
    const AnyValue value(person);
    const bool staff = collection == "medewerkers";
    const auto main = referenceID(value[staff ? "hoofdvestiging" : "school"]);
    // One entry that is no reference makes the whole list count as no further schools.
    const auto further = staff ? Korvane::referenceIDs(value["alleVestigingen"]).value_or(std::vector<std::string>{})
                               : std::vector<std::string>{};
    return idInScope(main, further, schoolID);
}

// Builds the reference under which a role is stored in an account's "permissions" field. It
// dereferences the global database unchecked, so setAccountRole makes sure there is one before
// calling this.
DesktopCore::DocumentReference roleReference(const AdminScope& scope, std::string_view roleID)
{
    return scope.global()->document("permissies/" + std::string(roleID)).value();
}

// The stored account read from the server, when it exists with data.
AdminResult<Record> readAccount(const AdminScope& scope, const AdminAccount& row)
{
    // The id becomes part of a document path, so it is validated before the path is built. Callers
    // that later use row.id or scope.global() without a test of their own depend on this line
    // having run.
    if (!isValidRecordID(row.id) || !scope.global()) return std::unexpected(unavailableFailure());
    const auto stored = scope.global()->document("accounts/" + row.id).get(Source::server);
    if (!stored) return std::unexpected(errorInfo(stored.error()));
    // A missing document and one without fields get the same answer as an invalid id. Only a
    // failed read is passed on with the backend's own error.
    if (!stored->exists() || stored->data().empty()) return std::unexpected(unavailableFailure());
    return stored->data();
}

// The account read from the server, still the row's and within reach, with the access re-checked.
AdminResult<void> requireReachableAccount(const AccountWorkScope& work, const AdminAccount& row, bool sameEmail)
{
    auto stored = readAccount(*work.scope, row);
    if (!stored) return std::unexpected(stored.error());
    if (sameEmail) {
        const auto found = stored->find("email");
        const auto* email = found == stored->end() ? nullptr : found->second.stringValue();
        if (!email || *email != row.email) return std::unexpected(unavailableFailure());
    }
    // The result carries two different negatives: an error means the reach could not be
    // determined, while a value of false means the account lies outside it. The first is passed on
    // as it is, the second becomes the general failure.
    const auto reach = AccountWork::ensureAccountInScope(work, *stored);
    if (!reach) return std::unexpected(reach.error());
    if (!*reach) return std::unexpected(unavailableFailure());
    // The reads above take time in which the administrator's own rights may have changed, so
    // access is tested once more before the caller goes on to change something.
    return work.scope->requireAccess();
}

// Runs a transaction and turns its outcome into an admin result. The flag is taken by reference
// because the body sets it while the transaction runs; a copy would still hold the value from
// before. It is read ahead of the outcome, since a refused body also returns an error and that
// placeholder text would otherwise be reported as a backend failure.
AdminResult<void> runChecked(const AdminScope& scope, const CloudBackend::TransactionBody& body, const bool& refused)
{
    const auto outcome = scope.global()->runTransaction(body);
    if (refused) return std::unexpected(unavailableFailure());
    if (!outcome) return std::unexpected(errorInfo(outcome.error()));
    return {};
}

} // namespace

// Gathers the scope, the selected school, the lists and the translated texts while the model is at
// hand. The AccountWork functions take this object instead of the model, so they can run in the
// background. schoolStill is kept as a callable, because it has to answer for the moment it is
// asked and not for the moment the work began.
AccountWorkScope AccountWorkScope::of(const NativeAdminModel& model, const std::function<std::string(std::string_view)>& translate)
{
    AccountWorkScope work;
    work.scope = model.scope();
    work.schoolID = model.schoolID();
    work.schools = model.schools();
    work.roles = model.roles();
    work.roleNotGrantable = translate("ADMIN.ROLE_NOT_GRANTABLE");
    work.seatsFull = translate(corporateSeatsFullKey);
    work.schoolStill = model.schoolStillSelected();
    return work;
}

// Decides whether an account is within the administrator's reach by going from its address to a
// person record and from there to the selected school. False means out of reach; an error means
// that access was denied, the database was absent or a query failed.
AdminResult<bool> AccountWork::ensureAccountInScope(const AccountWorkScope& work, const Record& account)
{
    const auto& scope = *work.scope;
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    // The tenant comes first and holds for everyone: an account whose meta names another tenant,
    // or none, is out of reach even for a root administrator.
    const auto* locale = metaText(account, "locale");
    if (!locale || *locale != scope.context.tenant.tenant) return false;
    // Without a selected school a root administrator reaches every account of the tenant,
    // including those that have no address or no person record. Once a school is selected, the
    // same administrator goes through the person lookup below like anyone else.
    if (scope.isRootSuper() && work.schoolID.empty()) return true;
    const auto stored = account.find("email");
    const auto* text = stored == account.end() ? nullptr : stored->second.stringValue();
    const auto email = normalizedEmail(text ? *text : std::string());
    // An account without a usable address cannot be tied to a person, and so not to a school
    // either. It is out of reach here rather than an error.
    if (email.empty()) return false;
    // The selected school must be one of those the administrator was given. This is settled before
    // any person query is sent.
    if (std::ranges::find(work.schools, work.schoolID, &AdminSchool::id) == work.schools.end()) return false;
    if (!scope.db()) return std::unexpected(unavailableFailure());
    // One person record in the selected school is enough, whichever collection it comes from.
    // Staff are searched first, and a match there spares the pupil query. A failed query ends the
    // search with its error, so that a network problem is not mistaken for an account out of
    // reach.
    for (const std::string_view collection : {"medewerkers", "leerlingen"}) {
        const auto found = personQuery(scope, collection, email).limit(2).get(Source::server);
        if (!found) return std::unexpected(errorInfo(found.error()));
        for (const auto& person : found->documents) {
            if (!personDocumentInSchool(person.data(), collection, work.schoolID)) continue;
            // Access is tested again before either answer is given, here and after the loop,
            // because the queries in between may have outlasted the administrator's rights.
            if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
            return true;
        }
    }
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    return false;
}

// Builds the account list in two steps: first the addresses of the people in the selected school,
// then the tenant's accounts page by page, with each document decoded against those addresses. Any
// failed query ends the whole load, so a partly filled list is never returned.
AdminResult<std::vector<AdminAccount>> AccountWork::loadAccounts(const AccountWorkScope& work)
{
    const auto& scope = *work.scope;
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    const auto global = scope.global();
    if (!global) return std::unexpected(unavailableFailure());

    // Which accounts the administrator may see follows from the pupil and staff records of the
    // selected school, whatever their status: a disabled account's record is a draft and must stay listed.
    const bool everyAccount = scope.isRootSuper() && work.schoolID.empty();
    // An absent set and an empty set mean different things. Absent means there is no restriction
    // by address, as for a root administrator without a selected school. Present but empty means
    // that no address has been allowed.
    std::optional<std::set<std::string, std::less<>>> allowed;
    if (!everyAccount) allowed.emplace();
    const bool schoolKnown = std::ranges::find(work.schools, work.schoolID, &AdminSchool::id) != work.schools.end();
    // With an unknown school or without the tenant database this block is skipped, and the set
    // stays present but empty. The accounts are then decoded against an empty set, not against no
    // set at all.
    if ((everyAccount || schoolKnown) && scope.db()) {
        for (const std::string_view collection : {"medewerkers", "leerlingen"}) {
            if (everyAccount && collection == "leerlingen") continue;
            auto query = scope.db()
                             ->collection(collection)
                             .where("_fl_meta_.env", FilterOperator::equal, AnyValue("production"))
                             .where("_fl_meta_.locale", FilterOperator::equal, AnyValue(scope.context.tenant.tenant))
                             .where("_fl_meta_.schema", FilterOperator::equal, AnyValue(std::string(collection)));
            auto people = scope.fetchAllDocuments(query);
            if (!people) return std::unexpected(people.error());
            for (const auto& person : *people) {
                if (!everyAccount && !recordReachesSchool(person.data(), work.schoolID)) continue;
                const auto* email = person.get("email");
                // A person without an address in text form cannot be linked to an account and adds
                // nothing to the set. The others are stored normalised, so that differences in
                // spelling do not split one address into two.
                if (!email || !email->stringValue()) continue;
                if (allowed) allowed->insert(normalizedEmail(*email->stringValue()));
            }
        }
    }

    const auto query =
        global->collection("accounts").where("_fl_meta_.locale", FilterOperator::equal, AnyValue(scope.context.tenant.tenant));
    std::vector<AdminAccount> accounts;
    auto page = query.limit(accountPage);
    // Each round fetches one page and continues after its last document. With 1200 accounts the
    // pages hold 500, 500 and 200, and the third ends the loop. With exactly 1000 a third, empty
    // page is fetched, and 0 < 500 ends it. Taking back() is valid because the short-page test has
    // already left the loop for an empty page.
    for (;;) {
        if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
        const auto snapshot = page.get(Source::server);
        if (!snapshot) return std::unexpected(errorInfo(snapshot.error()));
        for (const auto& document : snapshot->documents)
            if (auto row = decodeAdminAccount(document.id(), document.data(), allowed ? &*allowed : nullptr))
                accounts.push_back(std::move(*row));
        if (static_cast<std::int64_t>(snapshot->documents.size()) < accountPage) break;
        page = query.startAfter(snapshot->documents.back()).limit(accountPage);
    }
    accountLastLoginOrder(accounts);
    return accounts;
}

// Writes changes only if the account still looks as the administrator saw it. The reach is
// established first, outside the transaction; inside, the document is read again and compared with
// the row and with each expected field. An edit made by someone else in between therefore leads to
// a refusal instead of being overwritten.
AdminResult<void> AccountWork::updateAccount(const AccountWorkScope& work, const AdminAccount& row, const Record& changes,
                                             const Record& expected)
{
    if (auto reachable = requireReachableAccount(work, row, false); !reachable) return reachable;
    const auto reference = work.scope->global()->document("accounts/" + row.id);
    const auto tenantKey = work.scope->context.tenant.tenant;
    bool refused = false;
    return runChecked(*work.scope, [&](CloudBackend::Transaction& transaction) -> std::expected<void, BackendError> {
        // The flag is cleared at the start of every run of the body. Should the transaction run it
        // again, a refusal from an earlier attempt must not be reported for a later one that
        // succeeded.
        refused = false;
        const auto stored = transaction.get(reference);
        if (!stored) return std::unexpected(stored.error());
        const auto& data = stored->data();
        // The order matters: existence and content are established before the row and the expected
        // values are compared. An empty expected record adds no condition, since all_of over
        // nothing is true.
        const bool holds = stored->exists() && !data.empty() && accountStillMatches(data, row, tenantKey) &&
                           std::ranges::all_of(expected, [&](const auto& entry) {
                               return expectedValueHolds(entry.first, data, entry.second);
                           });
        if (!holds) {
            refused = true;
            return std::unexpected(mismatch());
        }
        // The changes are copied so that the modification time can be added without touching the
        // caller's record. The time is set by the server and does not depend on this computer's
        // clock.
        auto fields = changes;
        fields["_fl_meta_.lastModifiedDate"] = FieldValue::serverTimestamp();
        transaction.update(reference, fields);
        return {};
    }, refused);
}

// Gives an account another role after two separate tests: the new role must be one this
// administrator can assign, and the present role must be among those he manages. The second keeps
// accounts with a role outside his list from being changed, even to a role he could otherwise
// grant.
AdminResult<void> AccountWork::setAccountRole(const AccountWorkScope& work, const AdminAccount& row, const std::string& roleID)
{
    const auto refusal = [&] { return std::unexpected(adminFailure(work.roleNotGrantable)); };
    const auto rights = roleRights(roleID);
    if (!rights) return refusal();
    const auto definition = DesktopCore::JSONValue(*rights).anyValue();
    if (!definition.mapValue()) return refusal();
    auto entry = *definition.mapValue();
    // The rights text may leave out its own id. It is filled in from roleID, because the test that
    // follows searches the assignable roles by id and would refuse a role without one.
    if (!entry.contains("id")) entry["id"] = AnyValue(roleID);
    // assignableRoles gets a list of just this one role. It works as a yes or no question: the
    // role either comes back in the result, or it may not be granted.
    if (!holdsRole(assignableRoles({entry}, work.scope->context.identity.roles), roleID)) return refusal();
    if (!holdsRole(work.roles, row.roleID)) return refusal();
    if (!work.scope->global()) return std::unexpected(unavailableFailure());
    // The old role reference is passed as the expected value, so the change is refused if the
    // account was given a different role after the row was loaded.
    return updateAccount(work, row, {{"permissions", AnyValue(roleReference(*work.scope, roleID))}},
                         {{"permissions", AnyValue(roleReference(*work.scope, row.roleID))}});
}

// Asks whether a person may take the given status without exceeding the subscription's seats. The
// usage is loaded anew for each call, and a failure to load it is returned as an error instead of
// being read as room to spare. Only a real shortage produces the seatsFull text.
AdminResult<void> NativeAdminModel::checkCorporateSeats(const AdminScope& scope, std::string_view seatsFull, const Record* stored,
                                                       const Record& payload, std::string_view status)
{
    // The school edition counts schools, not staff: a person never takes a seat there.
    if (scope.services.edition == DesktopBrand::school) return {};
    const auto seats = loadSeatUsage(scope);
    if (!seats) return std::unexpected(seats.error());
    if (!corporateSeatsAllow(*seats, stored, payload, status, scope.services.staffDomainSuffix))
        return std::unexpected(adminFailure(std::string(seatsFull)));
    return {};
}

void NativeAdminModel::setAccountEnabled(const AdminAccount& account, bool enabled, std::function<void(AdminResult<void>)> done,
                                         Translate translate)
{
    // The texts are looked up here, before the work moves to the background, and travel along as
    // plain strings. The same default translation is used when the caller supplies none.
    if (!translate) translate = [](std::string_view key) { return adminLocalized(key); };
    const auto success = translate("ADMIN.UPDATE_SUCCESS");
    // The QPointer becomes null when the model is destroyed, so the background work can end after
    // the model without holding a dangling pointer. The work itself uses only the captured values
    // and returns to the main thread to set the notice and call done.
    inBackground([guard = QPointer<NativeAdminModel>(this), work = AccountWorkScope::of(*this, translate), account, enabled,
                  success, done = std::move(done)]() mutable {
        auto outcome = AccountWork::setAccountEnabled(work, account, enabled);
        onMainThread(guard, [outcome = std::move(outcome), announced = !normalizedEmail(account.email).empty(), success,
                             done = std::move(done)](NativeAdminModel& model) mutable {
            // An account without an address has no record to go with it and gets no word.
            if (outcome && announced) model.setNotice(success);
            done(std::move(outcome));
        });
    });
}

void NativeAdminModel::welcomeMailHistory(std::string kind, std::string personID,
                                          std::function<void(AdminResult<std::vector<Record>>)> done)
{
    inBackground([guard = QPointer<NativeAdminModel>(this), work = AccountWorkScope::of(*this, [](std::string_view key) {
                      return adminLocalized(key);
                  }),
                  kind = std::move(kind), personID = std::move(personID), done = std::move(done)]() mutable {
        auto mails = AccountWork::loadWelcomeMailHistory(work, kind, personID);
        onMainThread(guard, [mails = std::move(mails), done = std::move(done)](NativeAdminModel&) mutable { done(std::move(mails)); });
    });
}

bool NativeAdminModel::sendPasswordReset(const AdminAccount& account, std::function<void(bool)> done, Translate translate)
{
    if (!translate) translate = [](std::string_view key) { return adminLocalized(key); };
    // The work does not touch the model directly. It returns either an error or a small function
    // that receives the model and sets the notice, so the notice appears only when the backend
    // call succeeded.
    return performWithScope(
        [scope = this->scope(), account, sent = translate("LOGIN.PASSWORD_RESET_EMAIL_SENT")]() -> AdminResult<Apply> {
            if (!scope->services.functions) return std::unexpected(unavailableFailure());
            const auto payload = AnyValue::map({{"accountId", AnyValue(account.id)},
                                                {"tenant", AnyValue(scope->context.tenant.tenant)},
                                                {"language", AnyValue(InterfaceLanguageSetting::current())}});
            const auto reply = BackendCallable(scope->services.functions, "sendPasswordReset").call(payload);
            if (!reply) return std::unexpected(errorInfo(reply.error()));
            return [sent](NativeAdminModel& model) { model.setNotice(sent); };
        },
        std::move(done));
}

bool NativeAdminModel::sendWelcomeMail(std::vector<std::string> staffIDs, std::vector<std::string> pupilIDs, std::function<void(bool)> done,
                                       Translate translate)
{
    if (!translate) translate = [](std::string_view key) { return adminLocalized(key); };
    return performWithScope(
        [work = AccountWorkScope::of(*this, translate), staffIDs = std::move(staffIDs), pupilIDs = std::move(pupilIDs),
         text = translate("ADMIN.WELCOME_MAIL_SENT")]() -> AdminResult<Apply> {
            const auto counts = AccountWork::sendWelcomeMail(work, staffIDs, pupilIDs);
            if (!counts) return std::unexpected(counts.error());
            auto notice = text;
            // Fills in both counts wherever their placeholder occurs: "{{sent}} sent, {{skipped}}
            // skipped" with 12 and 3 becomes "12 sent, 3 skipped". The search restarts from the
            // beginning each time, and it ends because a written number never contains a
            // placeholder.
            for (const auto& [placeholder, value] : {std::pair{std::string("{{sent}}"), counts->first},
                                                     std::pair{std::string("{{skipped}}"), counts->second}})
                for (auto at = notice.find(placeholder); at != std::string::npos; at = notice.find(placeholder))
                    notice.replace(at, placeholder.size(), std::to_string(value));
            return [notice](NativeAdminModel& model) { model.setNotice(notice); };
        },
        std::move(done));
}

// Keeps an account and its person record in step. Disabling writes the account first and the
// person afterwards; enabling writes the person first and the account last. If a step fails
// halfway, a disabled account has thus not been opened yet, and one being disabled is already
// closed.
AdminResult<void> AccountWork::setAccountEnabled(const AccountWorkScope& work, const AdminAccount& row, bool enabled)
{
    const auto& scope = *work.scope;
    // The state shown in the row is what the account must still have when it is written. If
    // someone else switched it in the meantime, updateAccount refuses.
    const Record expected{{"enabled", AnyValue(enabledText(row.enabled))}};
    const auto email = normalizedEmail(row.email);
    // Without the tenant's database the person record cannot be looked for; going on would change the
    // account alone and call that a success. Refused before anything is written.
    if (!email.empty() && !scope.db()) return std::unexpected(unavailableFailure());
    if (enabled) {
        // Enabling changes the person record before updateAccount gets to run its checks. The
        // reach, and the address used to find that person, are therefore verified here first.
        // Disabling needs no such step, as updateAccount comes first there and checks the reach
        // itself.
        if (auto reachable = requireReachableAccount(work, row, true); !reachable) return reachable;
    } else if (auto disabled = updateAccount(work, row, {{"enabled", AnyValue("No")}}, expected); !disabled) {
        return disabled;
    }

    if (!email.empty()) {
        // Pupils are searched before staff, and the first record found is the only one changed. An
        // account without a matching person is no failure: the loop finds nothing and only the
        // account's own state changes.
        for (const std::string_view collection : {"leerlingen", "medewerkers"}) {
            const auto found = personQuery(scope, collection, email).limit(1).get(Source::server);
            if (!found) return std::unexpected(errorInfo(found.error()));
            if (found->documents.empty()) continue;
            const auto& person = found->documents.front();
            const Record payload{{"id", AnyValue(std::string(person.id()))}};
            // A staff member published again may take a seat of the business edition's subscription.
            if (collection == "medewerkers")
                if (auto seats = NativeAdminModel::checkCorporateSeats(scope, work.seatsFull, &person.data(), payload,
                                                                       enabled ? "publish" : "draft");
                    !seats)
                    return seats;
            // The last access test before the write, because the lookup and the seat check each
            // may have waited for the server.
            if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
            // The stored meta is handed over only when it is really a map; otherwise null is
            // passed. Enabling gives the person the status "publish" and disabling "draft", which
            // is why loadAccounts cannot filter people by status.
            const auto present = person.data().find("_fl_meta_");
            const Record* presentMeta =
                present != person.data().end() && present->second.mapValue() ? present->second.mapValue() : nullptr;
            auto meta = writtenCmsDocumentMeta(presentMeta, person.id(), collection, scope.context.tenant.tenant,
                                               scope.uid, enabled ? "publish" : "draft");
            const auto written = scope.db()
                                     ->document(person.path)
                                     .set({{"id", AnyValue(std::string(person.id()))}, {"_fl_meta_", AnyValue(meta)}}, true);
            if (!written) return std::unexpected(errorInfo(written.error()));
            break;
        }
    }
    // Opening the account comes last, after the person record has been written and any seat check
    // has passed. An error above returns before this line and leaves the account as it was.
    if (enabled) return updateAccount(work, row, {{"enabled", AnyValue("Yes")}}, expected);
    return {};
}

// Two refusals need no server: administrators cannot delete the account they are signed in with,
// nor one whose role is outside their list. The reach is checked next, and the transaction then
// compares the stored account with the row once more.
AdminResult<void> AccountWork::deleteAccount(const AccountWorkScope& work, const AdminAccount& row)
{
    const auto& scope = *work.scope;
    if (row.id == scope.uid || !holdsRole(work.roles, row.roleID)) return std::unexpected(unavailableFailure());
    if (auto reachable = requireReachableAccount(work, row, false); !reachable) return reachable;
    const auto reference = scope.global()->document("accounts/" + row.id);
    bool refused = false;
    return runChecked(
        scope, [&](CloudBackend::Transaction& transaction) { return deleteAccountInTransaction(transaction, reference, row, work, refused); },
        refused);
}

std::expected<void, BackendError> AccountWork::deleteAccountInTransaction(CloudBackend::Transaction& transaction,
                                                                          const CloudBackend::DocumentReference& reference,
                                                                          const AdminAccount& row, const AccountWorkScope& work,
                                                                          bool& refused)
{
    refused = false;
    const auto stored = transaction.get(reference);
    if (!stored) return std::unexpected(stored.error());
    // Besides the general match, the role and the enabled state must equal those in the row. The
    // role test in deleteAccount was made on the row's value, so an account that has since been
    // given another role must not be deleted on the strength of it.
    const auto role = referenceID(stored->get("permissions"));
    if (!stored->exists() || !accountStillMatches(stored->data(), row, work.scope->context.tenant.tenant) || role != row.roleID ||
        storedAccountEnabled(stored->get("enabled")) != row.enabled) {
        refused = true;
        return std::unexpected(mismatch());
    }
    transaction.remove(reference);
    return {};
}

AdminResult<void> AccountWork::deleteAccountFile(const AccountWorkScope& work, const AdminAccount& row,
                                                 const std::string& fileID, const std::function<bool()>& schoolStill)
{
    const auto& scope = *work.scope;
    // The file id comes from the caller and becomes part of a document path, so it is validated
    // like an account id. The reach check after it also ensures that the global database used
    // below is present.
    if (!isValidRecordID(fileID)) return std::unexpected(unavailableFailure());
    if (auto reachable = requireReachableAccount(work, row, false); !reachable) return reachable;
    const auto reference = scope.global()->document("bestanden/" + fileID);
    const auto tenantKey = scope.context.tenant.tenant;
    bool refused = false;
    // A failed access check inside the transaction is reported as itself, not as a refusal.
    std::optional<AdminError> accessFailure;
    auto outcome = runChecked(scope, [&](CloudBackend::Transaction& transaction) -> std::expected<void, BackendError> {
        refused = false;
        // Both outcomes are cleared for each run of the body, so that only the last attempt
        // determines what is reported.
        accessFailure.reset();
        if (auto access = scope.requireAccess(); !access) {
            accessFailure = access.error();
            return std::unexpected(mismatch());
        }
        const auto stored = transaction.get(reference);
        if (!stored) return std::unexpected(stored.error());
        // The file must be deletable for this tenant and this account according to the stored
        // document, and the school must still be selected. The callable is optional: without one,
        // the school test is left out.
        if (!accountFileDeletable(stored->data(), tenantKey, row.id) || (schoolStill && !schoolStill())) {
            refused = true;
            return std::unexpected(mismatch());
        }
        transaction.remove(reference);
        return {};
    }, refused);
    // This has to be read before the outcome. A failed access check leaves refused at false, so
    // runChecked would pass on the placeholder error and hide the real reason.
    if (accessFailure) return std::unexpected(*accessFailure);
    if (!outcome) return outcome;
    // From here on the transaction is complete. A refusal by these two tests concerns the answer
    // given to the caller and does not mean that the file is still there.
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (schoolStill && !schoolStill()) return std::unexpected(unavailableFailure());
    return {};
}

AdminResult<NativeAccountSessionStats> AccountWork::loadSessionStats(const AccountWorkScope& work, const AdminAccount& row,
                                                               AdminDate since)
{
    if (auto reachable = requireReachableAccount(work, row, false); !reachable) return std::unexpected(reachable.error());
    const auto sessions = work.scope->global()
                              ->collection("accounts/" + row.id + "/sessies")
                              .where("start", FilterOperator::greaterThanOrEqual,
                                     AnyValue(DesktopCore::Timestamp::fromTimePoint(since)));
    // Count and sum are computed by the server, so the sessions themselves are not downloaded. The
    // labels "count" and "duur" are the keys under which the figures are looked up below.
    const auto figures = sessions.aggregate({{CloudBackend::Aggregation::Kind::count, std::nullopt, "count"},
                                             {CloudBackend::Aggregation::Kind::sum, CloudBackend::FieldPath({"duur"}), "duur"}});
    if (!figures) return std::unexpected(errorInfo(figures.error()));
    if (auto access = work.scope->requireAccess(); !access) return std::unexpected(access.error());
    const auto count = figures->find("count");
    const auto total = figures->find("duur");
    // No sum of an empty set is a sum of 0; any other missing or odd figure refuses.
    const std::int64_t counted = count == figures->end() ? -1 : count->second.intValue().value_or(-1);
    const double summed = total == figures->end() || total->second.isNull() ? 0.0 : total->second.numberValue().value_or(-1.0);
    // The -1 fallbacks for unreadable figures are caught here. Without sessions, a count of 0 and
    // a null sum give {0, 0.0}; a sum that is text becomes -1.0 and is refused. isfinite is needed
    // as well, because NaN would pass both comparisons.
    if (counted < 0 || !std::isfinite(summed) || summed < 0 || summed > 9e15) return std::unexpected(unavailableFailure());
    return NativeAccountSessionStats{counted, summed};
}

AdminResult<Record> AccountWork::inspectAccount(const AccountWorkScope& work, const AdminAccount& row, const std::string& action,
                                                Record payload)
{
    const auto& scope = *work.scope;
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!isValidRecordID(row.id) || !scope.services.functions) return std::unexpected(unavailableFailure());
    // These keys are set after the caller's payload was taken over, so they replace entries of the
    // same name. The account, action and tenant sent are always those of this call.
    payload["accountId"] = AnyValue(row.id);
    payload["action"] = AnyValue(action);
    payload["tenant"] = AnyValue(scope.context.tenant.tenant);
    if (!work.schoolID.empty()) payload["schoolId"] = AnyValue(work.schoolID);
    const auto reply = BackendCallable(scope.services.functions, "manageAccountInspection").call(AnyValue(std::move(payload)));
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    const auto* map = reply->mapValue();
    // A reply that arrives after another school was selected is dropped, because it would describe
    // an account in a context the screen no longer shows.
    if (!map || (work.schoolStill && !work.schoolStill())) return std::unexpected(unavailableFailure());
    return *map;
}

// Fetches the data of 1 to 100 accounts in one call and accepts the reply only if it covers
// exactly those accounts. It is all or nothing, and the records come back in the order of the
// reply, not that of the rows.
AdminResult<std::vector<Record>> AccountWork::exportAccountData(const AccountWorkScope& work, const std::vector<AdminAccount>& rows)
{
    const auto& scope = *work.scope;
    if (rows.empty() || rows.size() > 100 || !scope.services.functions) return std::unexpected(unavailableFailure());
    std::set<std::string> wanted;
    AnyValue::Array ids;
    for (const auto& row : rows) {
        // A duplicate row refuses the whole request instead of being merged, so the ids sent and
        // the set used to judge the reply describe the same accounts.
        if (!isValidRecordID(row.id) || !wanted.insert(row.id).second) return std::unexpected(unavailableFailure());
        ids.emplace_back(row.id);
    }
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    const auto reply = BackendCallable(scope.services.functions, "manageAccountInspection")
                           .call(AnyValue::map({{"action", AnyValue("export")},
                                                {"tenant", AnyValue(scope.context.tenant.tenant)},
                                                {"accountIds", AnyValue(std::move(ids))}}));
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    const auto* items = (*reply)["items"];
    if (!items || !items->arrayValue()) return std::unexpected(unavailableFailure());
    std::vector<Record> records;
    std::set<std::string> covered;
    for (const auto& item : *items->arrayValue()) {
        const auto* id = item["id"];
        // Every item one of the accounts asked for, each once: a reply about others is refused whole.
        if (!item.mapValue() || !id || !id->stringValue() || !wanted.contains(*id->stringValue()) ||
            !covered.insert(*id->stringValue()).second)
            return std::unexpected(unavailableFailure());
        records.push_back(*item.mapValue());
    }
    // The loop has already ruled out strangers and repeats, so a difference here means that
    // accounts are missing. Asked for A and B, a reply with A alone ends here, while A twice or A
    // with C was refused inside the loop.
    if (covered != wanted) return std::unexpected(unavailableFailure());
    return records;
}

// Has the backend turn records that were already exported into a document and returns the id of
// the resulting file, not its content. Unknown formats, an empty list and more than 100 records
// are refused before any call is made.
AdminResult<std::string> AccountWork::exportAccountDocument(const AccountWorkScope& work, const std::vector<Record>& records,
                                                            const std::string& format, const std::string& markdown)
{
    const auto& scope = *work.scope;
    static const std::set<std::string, std::less<>> documents{"excel", "word", "pdf", "powerpoint"};
    if (!documents.contains(format) || records.empty() || records.size() > 100 || !scope.services.functions)
        return std::unexpected(unavailableFailure());
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    AnyValue::Array items;
    for (const auto& record : records) items.emplace_back(record);
    const auto reply = BackendCallable(scope.services.functions, "exporteerResponse", 180)
                           .call(AnyValue::map({{"response", AnyValue(markdown)},
                                                {"items", AnyValue(std::move(items))},
                                                {"exportNaar", AnyValue(format)},
                                                {"locale", AnyValue(scope.context.tenant.tenant)},
                                                {"schoolId", AnyValue(work.schoolID)},
                                                {"includeHeaders", AnyValue(true)},
                                                {"baseName", AnyValue("Accounts")}}));
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    // The id becomes a document path of the library: only a plain identifier is taken.
    static const QRegularExpression plainID(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    const auto* id = (*reply)["fileId"];
    if (!reply->mapValue() || !id || !id->stringValue() || !plainID.match(QString::fromStdString(*id->stringValue())).hasMatch())
        return std::unexpected(unavailableFailure());
    return *id->stringValue();
}

AdminResult<std::pair<std::int64_t, std::int64_t>> AccountWork::sendWelcomeMail(const AccountWorkScope& work,
                                                                                const std::vector<std::string>& staffIDs,
                                                                                const std::vector<std::string>& pupilIDs)
{
    const auto& scope = *work.scope;
    if (!scope.services.functions) return std::unexpected(unavailableFailure());
    // One call serves one kind of person. Staff ids take precedence, and the pupil ids are used
    // only when the staff list is empty. The same flag picks the action and the key, so those two
    // always belong together.
    const bool staff = !staffIDs.empty();
    AnyValue::Array ids;
    for (const auto& id : staff ? staffIDs : pupilIDs) ids.emplace_back(id);
    const auto reply = BackendCallable(scope.services.functions, "welkomMail")
                           .call(AnyValue::map({{"action", AnyValue(staff ? "stuurNaarMedewerker" : "stuurNaarLeerling")},
                                                {staff ? "medewerkerIds" : "leerlingIds", AnyValue(std::move(ids))},
                                                {"tenant", AnyValue(scope.context.tenant.tenant)}}));
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    // A missing or unusable figure counts as 0 and does not fail the call, since the backend has
    // already answered by then. Fractions are cut off: 12.7 becomes 12.
    const auto count = [&](const char* key) -> std::int64_t {
        const auto* value = (*reply)[key];
        const auto number = value ? value->numberValue() : std::nullopt;
        // A count beyond any real one is no count: its conversion would be undefined.
        return number && std::isfinite(*number) && std::fabs(*number) < 9.0e15 ? static_cast<std::int64_t>(*number) : 0;
    };
    return std::pair{count("sent"), count("skipped")};
}

// Returns the welcome mails of one person, but only if that person appears in the list loaded for
// the selected school. The id is thus checked against records loaded just before, not against what
// a screen showed earlier.
AdminResult<std::vector<Record>> AccountWork::loadWelcomeMailHistory(const AccountWorkScope& work, const std::string& kind,
                                                                     const std::string& personID)
{
    const auto& scope = *work.scope;
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if ((kind != "medewerkers" && kind != "leerlingen") || !scope.services.functions) return std::unexpected(unavailableFailure());
    // The records the people screens list, so the history answers for exactly the persons they show.
    auto records = loadCollection(scope, kind, {work.schoolID, work.schools, {}, {}, {}});
    if (!records) return std::unexpected(records.error());
    const bool visible = std::ranges::any_of(*records, [&](const AdminManagedRecord& record) { return record.id == personID; });
    if (!visible) return std::unexpected(unavailableFailure());
    const bool staff = kind == "medewerkers";
    const auto reply = BackendCallable(scope.services.functions, "welkomMail")
                           .call(AnyValue::map({{"action", AnyValue(staff ? "geschiedenisMedewerker" : "geschiedenisLeerling")},
                                                {staff ? "medewerkerId" : "leerlingId", AnyValue(personID)},
                                                {"tenant", AnyValue(scope.context.tenant.tenant)}}));
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    std::vector<Record> mails;
    const auto* list = (*reply)["mails"];
    // No list in the reply reads as no mails, not as an error. One entry that is no map empties
    // the whole result, so a history is shown either complete or not at all.
    if (!list || !list->arrayValue()) return mails;
    for (const auto& mail : *list->arrayValue()) {
        if (!mail.mapValue()) return std::vector<Record>{};
        mails.push_back(*mail.mapValue());
    }
    return mails;
}

// Maps a change named by text to the function that carries it out. The value matters for
// "interfaceMode" and "role" and is ignored for "delete"; an unknown kind is refused without
// contacting the server.
AdminResult<void> AccountWork::applyChange(const AccountWorkScope& work, const AdminAccount& row, const std::string& kind,
                                           const std::string& value)
{
    if (kind == "interfaceMode") {
        if (value != "basic" && value != "advanced") return std::unexpected(unavailableFailure());
        // The mode shown in the row is the expected value, so a mode changed elsewhere in the
        // meantime is not silently overwritten.
        return updateAccount(work, row, {{"interfaceMode", AnyValue(value)}}, {{"interfaceMode", AnyValue(row.interfaceMode)}});
    }
    if (kind == "role") return setAccountRole(work, row, value);
    if (kind == "delete") return deleteAccount(work, row);
    return std::unexpected(unavailableFailure());
}

} // namespace Korvane::Admin
