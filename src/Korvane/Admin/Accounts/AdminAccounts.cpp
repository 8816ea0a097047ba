#include "Korvane/Admin/Accounts/AdminAccounts.h"

#include "Korvane/Admin/Organisation/OrganisationRecords.h"
#include "Korvane/Admin/Organisation/OrganisationStore.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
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

namespace Korvane::Admin {

using CloudBackend::BackendError;
using CloudBackend::FieldValue;
using CloudBackend::FilterOperator;
using CloudBackend::Source;
using DesktopCore::AnyValue;

namespace {

constexpr std::int64_t accountPage = 500;

AdminError adminFailure(std::string message) { return {std::string(groupsErrorDomain), 0, std::move(message)}; }

// The error a transaction body returns for a failed check; turned back into the refusal outside.
BackendError mismatch()
{
    return BackendError(CloudBackend::Service::firestore, CloudBackend::StatusCode::failedPrecondition,
                        "the stored account changed");
}

bool holdsRole(const std::vector<AdminRole>& roles, std::string_view id)
{
    return !id.empty() && std::ranges::any_of(roles, [&](const AdminRole& role) { return role.id == id; });
}

const std::string* metaText(const Record& data, std::string_view key)
{
    const AnyValue* meta = nullptr;
    if (const auto found = data.find("_fl_meta_"); found != data.end()) meta = &found->second;
    const auto* value = meta ? (*meta)[key] : nullptr;
    return value ? value->stringValue() : nullptr;
}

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
    const AnyValue value(person);
    const bool staff = collection == "medewerkers";
    const auto main = referenceID(value[staff ? "hoofdvestiging" : "school"]);
    std::vector<std::string> further;
    if (staff)
        if (const auto* all = value["alleVestigingen"]; all && all->arrayValue())
            for (const auto& entry : *all->arrayValue())
                if (auto id = referenceID(&entry)) further.push_back(std::move(*id));
    return idInScope(main, further, schoolID);
}

DesktopCore::DocumentReference roleReference(const AdminScope& scope, std::string_view roleID)
{
    return scope.global()->document("permissies/" + std::string(roleID)).value();
}

// The stored account read from the server, when it exists with data.
AdminResult<Record> readAccount(const AdminScope& scope, const AdminAccount& row)
{
    if (!isValidRecordID(row.id) || !scope.global()) return std::unexpected(unavailableFailure());
    const auto stored = scope.global()->document("accounts/" + row.id).get(Source::server);
    if (!stored) return std::unexpected(errorInfo(stored.error()));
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
    const auto reach = AccountWork::ensureAccountInScope(work, *stored);
    if (!reach) return std::unexpected(reach.error());
    if (!*reach) return std::unexpected(unavailableFailure());
    return work.scope->requireAccess();
}

AdminResult<void> runChecked(const AdminScope& scope, const CloudBackend::TransactionBody& body, const bool& refused)
{
    const auto outcome = scope.global()->runTransaction(body);
    if (refused) return std::unexpected(unavailableFailure());
    if (!outcome) return std::unexpected(errorInfo(outcome.error()));
    return {};
}

} // namespace

AccountWorkScope AccountWorkScope::of(const NativeAdminModel& model, const std::function<std::string(std::string_view)>& translate)
{
    AccountWorkScope work;
    work.scope = model.scope();
    work.schoolID = model.schoolID();
    work.schools = model.schools();
    work.roles = model.roles();
    work.roleNotGrantable = translate("ADMIN.ROLE_NOT_GRANTABLE");
    work.seatsFull = translate(corporateSeatsFullKey);
    return work;
}

AdminResult<bool> AccountWork::ensureAccountInScope(const AccountWorkScope& work, const Record& account)
{
    const auto& scope = *work.scope;
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    const auto* locale = metaText(account, "locale");
    if (!locale || *locale != scope.context.tenant.tenant) return false;
    if (scope.isRootSuper() && work.schoolID.empty()) return true;
    const auto stored = account.find("email");
    const auto* text = stored == account.end() ? nullptr : stored->second.stringValue();
    const auto email = normalizedEmail(text ? *text : std::string());
    if (email.empty()) return false;
    if (std::ranges::find(work.schools, work.schoolID, &AdminSchool::id) == work.schools.end()) return false;
    if (!scope.db()) return std::unexpected(unavailableFailure());
    for (const std::string_view collection : {"medewerkers", "leerlingen"}) {
        const auto found = personQuery(scope, collection, email).limit(2).get(Source::server);
        if (!found) return std::unexpected(errorInfo(found.error()));
        for (const auto& person : found->documents) {
            if (!personDocumentInSchool(person.data(), collection, work.schoolID)) continue;
            if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
            return true;
        }
    }
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    return false;
}

AdminResult<std::vector<AdminAccount>> AccountWork::loadAccounts(const AccountWorkScope& work)
{
    const auto& scope = *work.scope;
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    const auto global = scope.global();
    if (!global) return std::unexpected(unavailableFailure());

    // Which accounts the administrator may see follows from the pupil and staff records of the
    // selected school, whatever their status: a disabled account's record is a draft and must stay listed.
    // The staff records also say who teaches, so the role column names a teacher as the account page does.
    const bool everyAccount = scope.isRootSuper() && work.schoolID.empty();
    std::optional<std::set<std::string, std::less<>>> allowed;
    if (!everyAccount) allowed.emplace();
    std::set<std::string, std::less<>> teachers;
    const bool schoolKnown = std::ranges::find(work.schools, work.schoolID, &AdminSchool::id) != work.schools.end();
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
                if (!email || !email->stringValue()) continue;
                const auto address = normalizedEmail(*email->stringValue());
                if (allowed) allowed->insert(address);
                const auto* teaches = person.get("isDocent");
                if (collection == "medewerkers" && teaches && teaches->boolValue() == true) teachers.insert(address);
            }
        }
    }

    const auto query =
        global->collection("accounts").where("_fl_meta_.locale", FilterOperator::equal, AnyValue(scope.context.tenant.tenant));
    std::vector<AdminAccount> accounts;
    auto page = query.limit(accountPage);
    for (;;) {
        if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
        const auto snapshot = page.get(Source::server);
        if (!snapshot) return std::unexpected(errorInfo(snapshot.error()));
        for (const auto& document : snapshot->documents)
            if (auto row = decodeAdminAccount(document.id(), document.data(), allowed ? &*allowed : nullptr)) {
                row->isTeacher = teachers.contains(normalizedEmail(row->email));
                accounts.push_back(std::move(*row));
            }
        if (static_cast<std::int64_t>(snapshot->documents.size()) < accountPage) break;
        page = query.startAfter(snapshot->documents.back()).limit(accountPage);
    }
    sortByLastLogin(accounts);
    return accounts;
}

AdminResult<void> AccountWork::updateAccount(const AccountWorkScope& work, const AdminAccount& row, const Record& changes,
                                             const Record& expected)
{
    if (auto reachable = requireReachableAccount(work, row, false); !reachable) return reachable;
    const auto reference = work.scope->global()->document("accounts/" + row.id);
    const auto tenantKey = work.scope->context.tenant.tenant;
    bool refused = false;
    return runChecked(*work.scope, [&](CloudBackend::Transaction& transaction) -> std::expected<void, BackendError> {
        refused = false;
        const auto stored = transaction.get(reference);
        if (!stored) return std::unexpected(stored.error());
        const auto& data = stored->data();
        const bool holds = stored->exists() && !data.empty() && accountStillMatches(data, row, tenantKey) &&
                           std::ranges::all_of(expected, [&](const auto& entry) {
                               return expectedValueHolds(entry.first, data, entry.second);
                           });
        if (!holds) {
            refused = true;
            return std::unexpected(mismatch());
        }
        auto fields = changes;
        fields["_fl_meta_.lastModifiedDate"] = FieldValue::serverTimestamp();
        transaction.update(reference, fields);
        return {};
    }, refused);
}

AdminResult<void> AccountWork::setAccountRole(const AccountWorkScope& work, const AdminAccount& row, const std::string& roleID)
{
    const auto refusal = [&] { return std::unexpected(adminFailure(work.roleNotGrantable)); };
    const auto rights = roleRights(roleID);
    if (!rights) return refusal();
    const auto definition = DesktopCore::JSONValue(*rights).anyValue();
    if (!definition.mapValue()) return refusal();
    auto entry = *definition.mapValue();
    if (!entry.contains("id")) entry["id"] = AnyValue(roleID);
    if (!holdsRole(assignableRoles({entry}, work.scope->context.identity.roles), roleID)) return refusal();
    if (!holdsRole(work.roles, row.roleID)) return refusal();
    if (!work.scope->global()) return std::unexpected(unavailableFailure());
    return updateAccount(work, row, {{"permissions", AnyValue(roleReference(*work.scope, roleID))}},
                         {{"permissions", AnyValue(roleReference(*work.scope, row.roleID))}});
}

AdminResult<void> AccountWork::setAccountEnabled(const AccountWorkScope& work, const AdminAccount& row, bool enabled)
{
    const auto& scope = *work.scope;
    const Record expected{{"enabled", AnyValue(enabledText(row.enabled))}};
    if (enabled) {
        if (auto reachable = requireReachableAccount(work, row, true); !reachable) return reachable;
    } else if (auto disabled = updateAccount(work, row, {{"enabled", AnyValue("No")}}, expected); !disabled) {
        return disabled;
    }

    const auto email = normalizedEmail(row.email);
    if (!email.empty() && scope.db()) {
        for (const std::string_view collection : {"leerlingen", "medewerkers"}) {
            const auto found = personQuery(scope, collection, email).limit(1).get(Source::server);
            if (!found) return std::unexpected(errorInfo(found.error()));
            if (found->documents.empty()) continue;
            const auto& person = found->documents.front();
            const Record payload{{"id", AnyValue(std::string(person.id()))}};
            // A staff member published again may take a seat of the business edition's subscription.
            if (collection == "medewerkers" && scope.services.edition != DesktopBrand::school) {
                const auto seats = loadSeatUsage(scope);
                if (!seats) return std::unexpected(seats.error());
                if (!corporateSeatsAllow(*seats, &person.data(), payload, enabled ? "publish" : "draft",
                                         scope.services.staffDomainSuffix))
                    return std::unexpected(adminFailure(work.seatsFull));
            }
            if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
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
    if (enabled) return updateAccount(work, row, {{"enabled", AnyValue("Yes")}}, expected);
    return {};
}

AdminResult<void> AccountWork::deleteAccount(const AccountWorkScope& work, const AdminAccount& row)
{
    const auto& scope = *work.scope;
    if (row.id == scope.uid || !holdsRole(work.roles, row.roleID)) return std::unexpected(unavailableFailure());
    if (auto reachable = requireReachableAccount(work, row, false); !reachable) return reachable;
    const auto reference = scope.global()->document("accounts/" + row.id);
    const auto tenantKey = scope.context.tenant.tenant;
    bool refused = false;
    return runChecked(scope, [&](CloudBackend::Transaction& transaction) -> std::expected<void, BackendError> {
        refused = false;
        const auto stored = transaction.get(reference);
        if (!stored) return std::unexpected(stored.error());
        const auto& data = stored->data();
        const auto role = referenceID(stored->get("permissions"));
        if (!stored->exists() || !accountStillMatches(data, row, tenantKey) || role != row.roleID ||
            storedAccountEnabled(stored->get("enabled")) != row.enabled) {
            refused = true;
            return std::unexpected(mismatch());
        }
        transaction.remove(reference);
        return {};
    }, refused);
}

AdminResult<void> AccountWork::deleteAccountFile(const AccountWorkScope& work, const AdminAccount& row,
                                                 const std::string& fileID, const std::function<bool()>& schoolStill)
{
    const auto& scope = *work.scope;
    if (!isValidRecordID(fileID)) return std::unexpected(unavailableFailure());
    if (auto reachable = requireReachableAccount(work, row, false); !reachable) return reachable;
    const auto reference = scope.global()->document("bestanden/" + fileID);
    const auto tenantKey = scope.context.tenant.tenant;
    bool refused = false;
    auto outcome = runChecked(scope, [&](CloudBackend::Transaction& transaction) -> std::expected<void, BackendError> {
        refused = false;
        if (auto access = scope.requireAccess(); !access) {
            refused = true;
            return std::unexpected(mismatch());
        }
        const auto stored = transaction.get(reference);
        if (!stored) return std::unexpected(stored.error());
        if (!accountFileDeletable(stored->data(), tenantKey, row.id) || (schoolStill && !schoolStill())) {
            refused = true;
            return std::unexpected(mismatch());
        }
        transaction.remove(reference);
        return {};
    }, refused);
    if (!outcome) return outcome;
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (schoolStill && !schoolStill()) return std::unexpected(unavailableFailure());
    return {};
}

AdminResult<AccountSessionStats> AccountWork::sessionTotals(const AccountWorkScope& work, const AdminAccount& row, AdminDate since)
{
    if (auto reachable = requireReachableAccount(work, row, false); !reachable) return std::unexpected(reachable.error());
    const auto sessions = work.scope->global()
                              ->collection("accounts/" + row.id + "/sessies")
                              .where("start", FilterOperator::greaterThanOrEqual,
                                     AnyValue(DesktopCore::Timestamp::fromTimePoint(since)));
    const auto figures = sessions.aggregate({{CloudBackend::Aggregation::Kind::count, std::nullopt, "count"},
                                             {CloudBackend::Aggregation::Kind::sum, CloudBackend::FieldPath({"duur"}), "duur"}});
    if (!figures) return std::unexpected(errorInfo(figures.error()));
    if (auto access = work.scope->requireAccess(); !access) return std::unexpected(access.error());
    const auto count = figures->find("count");
    const auto total = figures->find("duur");
    // No sum of an empty set is a sum of 0; any other missing or odd figure refuses.
    const std::int64_t counted = count == figures->end() ? -1 : count->second.intValue().value_or(-1);
    const double summed = total == figures->end() || total->second.isNull() ? 0.0 : total->second.numberValue().value_or(-1.0);
    if (counted < 0 || !std::isfinite(summed) || summed < 0 || summed > 9e15) return std::unexpected(unavailableFailure());
    return AccountSessionStats{counted, summed};
}

AdminResult<Record> AccountWork::inspectAccount(const AccountWorkScope& work, const AdminAccount& row, const std::string& action,
                                                Record payload)
{
    const auto& scope = *work.scope;
    if (!isValidRecordID(row.id) || !scope.services.functions) return std::unexpected(unavailableFailure());
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    payload["accountId"] = AnyValue(row.id);
    payload["action"] = AnyValue(action);
    payload["tenant"] = AnyValue(scope.context.tenant.tenant);
    if (!work.schoolID.empty()) payload["schoolId"] = AnyValue(work.schoolID);
    const auto reply = scope.services.functions->callable("manageAccountInspection").call(AnyValue(std::move(payload)));
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    const auto* map = reply->mapValue();
    return map ? *map : Record{};
}

AdminResult<std::vector<Record>> AccountWork::exportAccountData(const AccountWorkScope& work, const std::vector<AdminAccount>& rows)
{
    const auto& scope = *work.scope;
    if (rows.empty() || rows.size() > 100 || !scope.services.functions) return std::unexpected(unavailableFailure());
    std::set<std::string> wanted;
    AnyValue::Array ids;
    for (const auto& row : rows) {
        if (!isValidRecordID(row.id) || !wanted.insert(row.id).second) return std::unexpected(unavailableFailure());
        ids.emplace_back(row.id);
    }
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    const auto reply = scope.services.functions->callable("manageAccountInspection")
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
    if (covered != wanted) return std::unexpected(unavailableFailure());
    return records;
}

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
    const bool staff = !staffIDs.empty();
    AnyValue::Array ids;
    for (const auto& id : staff ? staffIDs : pupilIDs) ids.emplace_back(id);
    const auto reply = scope.services.functions->callable("welkomMail")
                           .call(AnyValue::map({{"action", AnyValue(staff ? "stuurNaarMedewerker" : "stuurNaarLeerling")},
                                                {staff ? "medewerkerIds" : "leerlingIds", AnyValue(std::move(ids))},
                                                {"tenant", AnyValue(scope.context.tenant.tenant)}}));
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    const auto count = [&](const char* key) -> std::int64_t {
        const auto* value = (*reply)[key];
        const auto number = value ? value->numberValue() : std::nullopt;
        return number && std::isfinite(*number) ? static_cast<std::int64_t>(*number) : 0;
    };
    return std::pair{count("sent"), count("skipped")};
}

AdminResult<std::vector<Record>> AccountWork::welcomeMailHistory(const AccountWorkScope& work, const std::string& kind,
                                                                 const std::string& personID)
{
    const auto& scope = *work.scope;
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if ((kind != "medewerkers" && kind != "leerlingen") || !scope.services.functions) return std::unexpected(unavailableFailure());
    auto records = scope.fetchAllDocuments(scope.publishedQuery(kind));
    if (!records) return std::unexpected(records.error());
    const bool visible = std::ranges::any_of(*records, [&](const CloudBackend::DocumentSnapshot& record) {
        return record.id() == personID && recordReachesSchool(record.data(), work.schoolID);
    });
    if (!visible) return std::unexpected(unavailableFailure());
    const bool staff = kind == "medewerkers";
    const auto reply = scope.services.functions->callable("welkomMail")
                           .call(AnyValue::map({{"action", AnyValue(staff ? "geschiedenisMedewerker" : "geschiedenisLeerling")},
                                                {staff ? "medewerkerId" : "leerlingId", AnyValue(personID)},
                                                {"tenant", AnyValue(scope.context.tenant.tenant)}}));
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    std::vector<Record> mails;
    const auto* list = (*reply)["mails"];
    if (!list || !list->arrayValue()) return mails;
    for (const auto& mail : *list->arrayValue()) {
        if (!mail.mapValue()) return std::vector<Record>{};
        mails.push_back(*mail.mapValue());
    }
    return mails;
}

AccountExportFile::~AccountExportFile() { clear(); }

void AccountExportFile::clear()
{
    if (folder_) {
        std::error_code ignored;
        std::filesystem::remove_all(*folder_, ignored);
    }
    folder_.reset();
    file_.reset();
}

bool AccountExportFile::write(const std::filesystem::path& root, std::string_view csv)
{
    namespace fs = std::filesystem;
    clear();
    std::error_code error;
    fs::create_directories(root, error);
    if (error) return false;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace, error);
    // The session folders' shared root is ours and private too; any other parent (the system's temporary
    // folder, say) is left exactly as it is.
    if (root.parent_path() == sharedRoot()) fs::permissions(root.parent_path(), fs::perms::owner_all, fs::perm_options::replace, error);
    const auto folder = root / ("native-account-export-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString());
    if (!fs::create_directory(folder, error) || error) return false;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    folder_ = folder;
    const auto file = folder / "Accounts.csv";
    QSaveFile out(QString::fromStdString(file.string()));
    const bool written = out.open(QIODevice::WriteOnly) && out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                         out.write("\xEF\xBB\xBF", 3) == 3 &&
                         out.write(csv.data(), static_cast<qint64>(csv.size())) == static_cast<qint64>(csv.size()) && out.commit();
    if (!written) {
        clear();
        return false;
    }
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, error);
    file_ = file;
    return true;
}

void AccountExportFile::sweep(const std::filesystem::path& root)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        const auto name = entry.path().filename().string();
        bool stale = name.starts_with("native-account-export-");
        // A running instance's folder stays (this one's included): its sheet may still show the file.
        if (name.starts_with("session-")) {
            const auto pid = std::atoll(name.c_str() + 8);
            stale = pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH);
        }
        if (stale) {
            std::error_code ignored;
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }
}

std::filesystem::path AccountExportFile::sharedRoot()
{
    const auto runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return std::filesystem::path(runtime.toStdString()) / "korvane-account-exports";
    return std::filesystem::path(QStandardPaths::writableLocation(QStandardPaths::CacheLocation).toStdString()) / "account-exports";
}

std::filesystem::path AccountExportFile::defaultRoot()
{
    return sharedRoot() / ("session-" + std::to_string(::getpid()));
}

AdminResult<void> AccountWork::applyChange(const AccountWorkScope& work, const AdminAccount& row, const std::string& kind,
                                           const std::string& value)
{
    if (kind == "interfaceMode") {
        if (value != "basic" && value != "advanced") return std::unexpected(unavailableFailure());
        return updateAccount(work, row, {{"interfaceMode", AnyValue(value)}}, {{"interfaceMode", AnyValue(row.interfaceMode)}});
    }
    if (kind == "role") return setAccountRole(work, row, value);
    if (kind == "enabled") {
        if (value != "Yes" && value != "No") return std::unexpected(unavailableFailure());
        return setAccountEnabled(work, row, value == "Yes");
    }
    if (kind == "delete") return deleteAccount(work, row);
    return std::unexpected(unavailableFailure());
}

struct AdminAccounts::Batch {
    std::vector<AdminAccount> accounts;
    std::string kind;
    std::string value;
    std::string keptSchoolID;
    std::size_t next = 0;
    std::size_t succeeded = 0;
    std::vector<std::string> failures;
    std::function<void(AdminResult<void>)> done;
};

AdminAccounts::AdminAccounts(NativeAdminModel& model, Translate translate, QObject* parent)
    : QObject(parent), model_(&model), translate_(std::move(translate))
{
    if (!translate_) translate_ = [](std::string_view key) { return L10n::shared().text(key); };
}

void AdminAccounts::loadAccounts(std::function<void(AdminResult<std::vector<AdminAccount>>)> done)
{
    if (!model_) return;
    const auto generation = ++loadGeneration_;
    auto work = AccountWorkScope::of(*model_, translate_);
    const auto key = work.schoolID + "\n" + work.scope->context.tenant.tenant;
    inBackground([guard = QPointer<AdminAccounts>(this), work = std::move(work), generation, key, done = std::move(done)] {
        auto outcome = AccountWork::loadAccounts(work);
        onMainThread(guard, [outcome = std::move(outcome), generation, key, done](AdminAccounts& accounts) {
            // Only the newest load of the school and tenant still selected may decide the rows.
            if (generation != accounts.loadGeneration_ || !accounts.model_) return;
            if (key != accounts.model_->schoolID() + "\n" + accounts.model_->tenant().tenant) return;
            done(outcome);
        });
    });
}

void AdminAccounts::updateAccounts(std::vector<AdminAccount> accounts, std::string kind, std::string value,
                                   std::function<void(AdminResult<void>)> done)
{
    if (!model_ || !accountBatchIsWellFormed(accounts, kind)) return done(std::unexpected(unavailableFailure()));
    auto batch = std::make_shared<Batch>();
    batch->accounts = std::move(accounts);
    batch->kind = std::move(kind);
    batch->value = std::move(value);
    batch->keptSchoolID = model_->schoolID();
    batch->done = std::move(done);
    runRow(std::move(batch));
}

void AdminAccounts::runRow(std::shared_ptr<Batch> batch)
{
    if (!model_) return;
    if (batch->next == batch->accounts.size()) {
        model_->setNotice(accountBatchNotice(translate_("ADMIN.UPDATE_SUCCESS"), batch->succeeded, batch->accounts.size()));
        if (batch->failures.empty()) return batch->done({});
        std::string message;
        for (const auto& line : batch->failures) message += (message.empty() ? "" : "\n") + line;
        return batch->done(std::unexpected(adminFailure(std::move(message))));
    }
    const auto index = batch->next++;
    const auto finish = [this, batch, index](const AdminResult<void>& outcome) {
        if (outcome) ++batch->succeeded;
        else batch->failures.push_back(batch->accounts[index].email + ": " + adminErrorMessage(outcome.error()));
        Q_EMIT rowFinished(static_cast<int>(index));
        runRow(batch);
    };
    if (auto access = model_->requireAccess(); !access) return finish(std::unexpected(access.error()));
    if (model_->schoolID() != batch->keptSchoolID) return finish(std::unexpected(unavailableFailure()));
    inBackground([guard = QPointer<AdminAccounts>(this), work = AccountWorkScope::of(*model_, translate_),
                  row = batch->accounts[index], kind = batch->kind, value = batch->value, finish] {
        auto outcome = AccountWork::applyChange(work, row, kind, value);
        onMainThread(guard, [outcome = std::move(outcome), finish](AdminAccounts&) { finish(outcome); });
    });
}

AccountStatistics::AccountStatistics(NativeAdminModel& model, std::optional<AdminAccount> account,
                                     AdminAccounts::Translate translate, QObject* parent)
    : QObject(parent), model_(&model), account_(std::move(account)), translate_(std::move(translate))
{
    // A list of its own: its loads never overtake the table's.
    accounts_ = new AdminAccounts(model, translate_, this);
}

AdminDate AccountStatistics::currentMonthStart()
{
    const auto now = QDateTime::currentDateTime();
    const QDateTime start(QDate(now.date().year(), now.date().month(), 1), QTime(0, 0));
    if (!start.isValid()) return std::chrono::system_clock::now();
    return AdminDate(std::chrono::milliseconds(start.toMSecsSinceEpoch()));
}

std::optional<AccountSessionStats> AccountStatistics::summary() const
{
    if (loading_ || error_ || !failures_.empty() || rows_.empty() || stats_.size() != rows_.size()) return std::nullopt;
    AccountSessionStats sum;
    for (const auto& [id, figures] : stats_) {
        sum.count += figures.count;
        sum.totalSeconds += figures.totalSeconds;
    }
    if (sum.count < 0 || !std::isfinite(sum.totalSeconds) || sum.totalSeconds < 0 || sum.totalSeconds > 9e15) return std::nullopt;
    return sum;
}

void AccountStatistics::load()
{
    if (!model_) return;
    const auto token = ++token_;
    loading_ = true;
    error_.reset();
    stats_.clear();
    failures_.clear();
    rows_.clear();
    Q_EMIT changed();
    const auto start = [this, token](std::vector<AdminAccount> rows) {
        if (token != token_) return;
        rows_ = std::move(rows);
        monthStart_ = currentMonthStart();
        Q_EMIT changed();
        runBatch(token, 0);
    };
    if (account_) return start({*account_});
    accounts_->loadAccounts([this, token, start](AdminResult<std::vector<AdminAccount>> loaded) {
        if (token != token_) return;
        if (!loaded) {
            error_ = userMessage(loaded.error());
            loading_ = false;
            Q_EMIT changed();
            return;
        }
        start(std::move(*loaded));
    });
}

void AccountStatistics::runBatch(std::uint64_t token, std::size_t offset)
{
    if (token != token_ || !model_) return;
    if (offset >= rows_.size()) {
        loading_ = false;
        Q_EMIT changed();
        return;
    }
    const auto end = std::min(rows_.size(), offset + 8);
    auto pending = std::make_shared<std::size_t>(end - offset);
    const auto keptSchool = model_->schoolID();
    for (auto index = offset; index < end; ++index) {
        inBackground([guard = QPointer<AccountStatistics>(this), work = AccountWorkScope::of(*model_, translate_),
                      row = rows_[index], since = monthStart_, token, end, pending, keptSchool] {
            auto figures = AccountWork::sessionTotals(work, row, since);
            onMainThread(guard, [figures = std::move(figures), id = row.id, token, end, pending, keptSchool](AccountStatistics& view) {
                if (token != view.token_ || !view.model_) return;
                // Figures read while the school changed belong to no school the screen shows.
                if (figures && view.model_->schoolID() == keptSchool) {
                    view.stats_[id] = *figures;
                    view.failures_.erase(id);
                } else {
                    view.stats_.erase(id);
                    view.failures_[id] = userMessage(figures ? unavailableFailure() : figures.error());
                }
                Q_EMIT view.changed();
                if (--*pending == 0) view.runBatch(token, end);
            });
        });
    }
}

bool AdminAccounts::sendWelcomeMail(std::vector<std::string> staffIDs, std::vector<std::string> pupilIDs,
                                    std::function<void(bool)> done)
{
    if (!model_) return false;
    auto work = AccountWorkScope::of(*model_, translate_);
    const auto text = translate_("ADMIN.WELCOME_MAIL_SENT");
    return model_->performWithScope(
        [work = std::move(work), staffIDs = std::move(staffIDs), pupilIDs = std::move(pupilIDs), text]() -> AdminResult<NativeAdminModel::Apply> {
            const auto counts = AccountWork::sendWelcomeMail(work, staffIDs, pupilIDs);
            if (!counts) return std::unexpected(counts.error());
            auto notice = text;
            for (const auto& [placeholder, value] : {std::pair{std::string("{{sent}}"), counts->first},
                                                     std::pair{std::string("{{skipped}}"), counts->second}})
                for (auto at = notice.find(placeholder); at != std::string::npos; at = notice.find(placeholder))
                    notice.replace(at, placeholder.size(), std::to_string(value));
            return [notice](NativeAdminModel& model) { model.setNotice(notice); };
        },
        std::move(done));
}

bool AdminAccounts::sendPasswordReset(const AdminAccount& account, std::function<void(bool)> done)
{
    if (!model_) return false;
    const auto scope = model_->scope();
    const auto sent = translate_("LOGIN.PASSWORD_RESET_EMAIL_SENT");
    return model_->performWithScope(
        [scope, account, sent]() -> AdminResult<NativeAdminModel::Apply> {
            if (!scope->services.functions) return std::unexpected(unavailableFailure());
            const auto payload = AnyValue::map({{"accountId", AnyValue(account.id)},
                                                {"tenant", AnyValue(scope->context.tenant.tenant)},
                                                {"language", AnyValue(InterfaceLanguageSetting::current())}});
            const auto reply = scope->services.functions->callable("sendPasswordReset").call(payload);
            if (!reply) return std::unexpected(errorInfo(reply.error()));
            return [sent](NativeAdminModel& model) { model.setNotice(sent); };
        },
        std::move(done));
}

AccountExport::AccountExport(NativeAdminModel& model, AdminAccounts::Translate translate, std::filesystem::path root, QObject* parent)
    : QObject(parent), model_(&model), translate_(std::move(translate)), root_(std::move(root))
{
    if (!translate_) translate_ = [](std::string_view key) { return std::string(key); };
}

std::optional<std::pair<std::vector<std::string>, std::vector<std::vector<std::string>>>>
AccountExport::table(const std::vector<Record>& items, const AdminAccounts::Translate& translate)
{
    std::vector<std::string> headers;
    for (const auto& column : accountExportColumns) headers.push_back(translate(column.headerKey));
    // Equal headers would make the columns indistinguishable in the document.
    if (std::set<std::string>(headers.begin(), headers.end()).size() != headers.size()) return std::nullopt;
    std::vector<std::vector<std::string>> rows;
    rows.reserve(items.size());
    for (const auto& item : items) {
        auto& cells = rows.emplace_back();
        for (const auto& column : accountExportColumns) cells.push_back(exportCellText(column.dataKey, item, translate));
    }
    return std::pair{std::move(headers), std::move(rows)};
}

const std::array<std::string_view, 5> AccountExport::formats{"csv", "excel", "word", "pdf", "powerpoint"};

void AccountExport::setFormat(const std::string& format)
{
    if (loading_ || format == format_ || std::ranges::find(formats, format) == formats.end()) return;
    format_ = format;
    Q_EMIT changed();
}

bool AccountExport::start(std::vector<AdminAccount> rows)
{
    if (loading_ || !model_ || model_->busy()) return false;
    loading_ = true;
    error_.reset();
    documentID_.reset();
    file_.clear();
    Q_EMIT changed();
    const auto keptSchool = model_->schoolID();
    inBackground([guard = QPointer<AccountExport>(this), work = AccountWorkScope::of(*model_, translate_), rows = std::move(rows),
                  translate = translate_, keptSchool, format = format_] {
        auto items = AccountWork::exportAccountData(work, rows);
        std::optional<std::string> csv;
        std::optional<std::string> document;
        std::optional<AdminError> failure;
        if (!items) {
            failure = items.error();
        } else if (const auto cells = table(*items, translate); !cells) {
            failure = unavailableFailure();
        } else if (format == "csv") {
            csv = csvText(cells->first, cells->second);
        } else {
            // The backend makes the document of the same rows, each a map from header to cell.
            std::vector<Record> records;
            for (const auto& row : cells->second) {
                auto& record = records.emplace_back();
                for (std::size_t i = 0; i < row.size(); ++i) record[cells->first[i]] = AnyValue(row[i]);
            }
            auto id = AccountWork::exportAccountDocument(work, records, format, markdownTable(cells->first, cells->second));
            if (id) document = std::move(*id);
            else failure = id.error();
        }
        onMainThread(guard, [csv = std::move(csv), document = std::move(document), failure = std::move(failure),
                             keptSchool](AccountExport& exporter) {
            exporter.loading_ = false;
            auto failed = failure;
            // Items read while the school changed belong to no school the screen shows.
            if (!failed && (!exporter.model_ || exporter.model_->schoolID() != keptSchool)) failed = unavailableFailure();
            if (!failed && csv && !exporter.file_.write(exporter.root_, *csv)) failed = unavailableFailure();
            if (failed) exporter.error_ = userMessage(*failed);
            if (!failed && document) {
                exporter.documentID_ = document;
                // The document opens in the file service's preview; its failures are the service's.
                if (auto* files = exporter.files_.data())
                    files->attachStoredFile(*document, [files = QPointer<NativeFileService>(files)](auto attached) {
                        if (!files) return;
                        if (attached) files->previewAttachment(*attached);
                        else files->setError(attached.error());
                    });
            }
            Q_EMIT exporter.changed();
        });
    });
    return true;
}

AccountInspection::AccountInspection(NativeAdminModel& model, AdminAccount account, std::optional<Record> chat,
                                     AdminAccounts::Translate translate, QObject* parent)
    : QObject(parent), model_(&model), account_(std::move(account)), chat_(std::move(chat)), translate_(std::move(translate))
{
    if (!translate_) translate_ = [](std::string_view key) { return std::string(key); };
}

bool AccountInspection::pageAllowed(const Korvane::Record& capabilities, std::string_view page)
{
    const auto found = capabilities.find(page == "chats" ? std::string_view("history") : page);
    return found != capabilities.end() && found->second.boolValue() == true;
}

void AccountInspection::prepare()
{
    if (!model_) return;
    const auto generation = ++generation_;
    inBackground([guard = QPointer<AccountInspection>(this), work = AccountWorkScope::of(*model_, translate_), row = account_, generation] {
        auto reply = AccountWork::inspectAccount(work, row, "describe", {});
        onMainThread(guard, [reply = std::move(reply), generation](AccountInspection& view) {
            if (generation != view.generation_) return;
            if (!reply) {
                view.error_ = userMessage(reply.error());
                Q_EMIT view.changed();
                return;
            }
            view.capabilities_ = *reply;
            view.load(false);
        });
    });
}

void AccountInspection::setPage(std::string page)
{
    // Records of one page never show under another page's rows.
    if (page == page_ || loading_) return;
    page_ = std::move(page);
    load(false);
}

void AccountInspection::load(bool more)
{
    if (loading_ || !model_) return;
    loading_ = true;
    error_.reset();
    Korvane::Record payload;
    if (more && cursor_) payload["cursor"] = AnyValue(*cursor_);
    if (!more) {
        records_.clear();
        cursor_.reset();
    }
    if (chat_) payload["chatId"] = AnyValue(chat_->id);
    const auto action = chat_ ? std::string("messages") : page_;
    const auto generation = ++generation_;
    Q_EMIT changed();
    inBackground([guard = QPointer<AccountInspection>(this), work = AccountWorkScope::of(*model_, translate_), row = account_, action,
                  payload = std::move(payload), generation, more]() mutable {
        auto reply = AccountWork::inspectAccount(work, row, action, std::move(payload));
        onMainThread(guard, [reply = std::move(reply), generation, more](AccountInspection& view) {
            if (generation != view.generation_) return;
            view.loading_ = false;
            std::vector<Record> items;
            const auto* list = reply ? [&]() -> const AnyValue::Array* {
                const auto found = reply->find("items");
                return found == reply->end() ? nullptr : found->second.arrayValue();
            }() : nullptr;
            bool wellFormed = list != nullptr;
            if (list)
                for (const auto& item : *list) {
                    const auto* map = item.mapValue();
                    const auto id = map ? map->find("id") : Korvane::Record::const_iterator{};
                    if (!map || id == map->end() || !id->second.stringValue()) {
                        wellFormed = false;
                        break;
                    }
                    items.push_back({*id->second.stringValue(), *map});
                }
            if (!reply || !wellFormed) {
                // A fresh load stays empty; a next page keeps what came before.
                view.error_ = userMessage(reply ? unavailableFailure() : reply.error());
                Q_EMIT view.changed();
                return;
            }
            if (!more) view.records_.clear();
            std::set<std::string> seen;
            for (const auto& record : view.records_) seen.insert(record.id);
            for (auto& item : items)
                if (seen.insert(item.id).second) view.records_.push_back(std::move(item));
            const auto cursor = reply->find("cursor");
            view.cursor_.reset();
            if (cursor != reply->end() && cursor->second.stringValue()) view.cursor_ = *cursor->second.stringValue();
            Q_EMIT view.changed();
        });
    });
}

void AccountInspection::deleteFile(const std::string& id)
{
    if (loading_ || !model_) return;
    loading_ = true;
    error_.reset();
    const auto generation = ++generation_;
    Q_EMIT changed();
    inBackground([guard = QPointer<AccountInspection>(this), work = AccountWorkScope::of(*model_, translate_), row = account_, id, generation] {
        auto outcome = AccountWork::deleteAccountFile(work, row, id, {});
        onMainThread(guard, [outcome = std::move(outcome), id, generation](AccountInspection& view) {
            if (generation != view.generation_) return;
            view.loading_ = false;
            if (outcome)
                std::erase_if(view.records_, [&](const Record& record) { return record.id == id; });
            else
                view.error_ = userMessage(outcome.error());
            Q_EMIT view.changed();
        });
    });
}

void AccountInspection::openFile(const std::string& id, NativeFileService* files)
{
    if (loading_ || !model_ || !files || files->previewLoading()) return;
    loading_ = true;
    const auto generation = ++generation_;
    Q_EMIT changed();
    inBackground([guard = QPointer<AccountInspection>(this), work = AccountWorkScope::of(*model_, translate_), row = account_, id, generation,
                  files = QPointer<NativeFileService>(files)] {
        auto reply = AccountWork::inspectAccount(work, row, "file-url", {{"fileId", AnyValue(id)}});
        onMainThread(guard, [reply = std::move(reply), generation, files](AccountInspection& view) {
            if (generation != view.generation_) return;
            view.loading_ = false;
            const auto field = [&](const char* key) -> const std::string* {
                const auto found = reply ? reply->find(key) : Korvane::Record::const_iterator{};
                return reply && found != reply->end() ? found->second.stringValue() : nullptr;
            };
            const auto* url = field("url");
            const auto* name = field("name");
            if (!reply) {
                view.error_ = userMessage(reply.error());
            } else if (!url || !name || !QUrl(QString::fromStdString(*url), QUrl::StrictMode).isValid() ||
                       QUrl(QString::fromStdString(*url)).scheme().isEmpty()) {
                view.error_ = userMessage(unavailableFailure());
            } else if (files) {
                // The file service fetches only from the storage host, over https, and reports its own failures.
                files->loadPreview(*url, *name);
            }
            Q_EMIT view.changed();
        });
    });
}

std::vector<const AccountInspection::Record*> AccountInspection::ordered() const
{
    std::vector<const Record*> shown;
    for (const auto& record : records_) shown.push_back(&record);
    const auto created = [](const Record* record) {
        const auto found = record->data.find("createdAt");
        const auto* text = found == record->data.end() ? nullptr : found->second.stringValue();
        return text ? *text : std::string();
    };
    std::ranges::stable_sort(shown, [&](const Record* left, const Record* right) {
        return chat_ ? created(left) < created(right) : created(right) < created(left);
    });
    return shown;
}

} // namespace Korvane::Admin
