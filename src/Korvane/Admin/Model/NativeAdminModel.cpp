// How the console's admin model loads the organisation context and reports its busy, error and notice.

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Model/PolicyTargets.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/FileRules/FileFailure.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Session/LoginMessages.h"
#include "Korvane/Session/RoleRights.h"

#include "DesktopCore/JSONValue.h"

#include <QPointer>

#include <algorithm>
#include <map>
#include <set>

namespace Korvane::Admin {

using CloudBackend::FilterOperator;
using DesktopCore::AnyValue;

namespace {

// Builds one immutable scope per model in the constructor and shares it with the work sent to the
// pool, so background reads use that copy instead of the model. The perform methods share a shape:
// mark the model busy, run the work, come back to the main thread through a QPointer guard, then
// clear busy and report. openFrame and finishFrame carry that shape for the methods that also own
// the error and the notice, while performBusy and performHoldingBusy touch busy alone. Access is
// checked before the guarded work and again once it returns, because the account can change in
// between. The setters emit their signal on a real change, and the first load fills schools,
// selection, roles and retention in one step on the main thread.
bool holds(const std::vector<std::string>& roles, std::string_view role)
{
    return std::ranges::find(roles, role) != roles.end();
}

// Returns whether the field changed, which the setters use to decide on emitting. The comparison
// has to come before the move; setting an empty error on a model without one returns false and
// stays silent.
template <typename T> bool store(T& field, T value)
{
    if (field == value) return false;
    field = std::move(value);
    return true;
}

} // namespace

AdminError unavailableFailure() { return errorInfo(FileFailure::unavailable); }

CloudBackend::BackendError transactionRefusal(std::string_view marker)
{
    return CloudBackend::BackendError(CloudBackend::Service::firestore, CloudBackend::StatusCode::failedPrecondition, std::string(marker));
}

// The match is on the message text alone, not on the status code, so a marker must be a text the
// backend's own errors do not use. With "document exists" as marker, an error carrying exactly
// that message becomes the unavailable failure.
AdminError transactionFailure(const CloudBackend::BackendError& error, std::string_view marker)
{
    if (error.message == marker) return unavailableFailure();
    return errorInfo(error);
}

AdminError accessRefused()
{
    return {"Korvane.AccountLoadFailure", 1,
            loginErrorMessage(AccountLoadFailure::accountMissing, NativeBrand::current())};
}

// The context is copied here, not moved: the same argument list reads its tenant id, and the order
// in which arguments are evaluated is unspecified, so a move could empty the id before it is read.
NativeAdminModel::NativeAdminModel(SignedInContext context, AdminServices services, QObject* parent)
    : NativeAdminModel(context, std::move(services), context.tenant.tenantId, parent)
{
}

NativeAdminModel::NativeAdminModel(SignedInContext context, AdminServices services, std::string authenticatedTenantID,
                                   QObject* parent)
    : QObject(parent)
{
    auto scope = std::make_shared<AdminScope>();
    scope->context = std::move(context);
    scope->services = std::move(services);
    scope->authenticatedTenantID = std::move(authenticatedTenantID);
    // Without an auth service or a signed-in user the uid stays empty, and requireAccess refuses
    // an empty uid. As the scope does not change later, such a model keeps refusing even after
    // someone signs in.
    if (scope->services.auth)
        if (const auto user = scope->services.auth->currentUser()) scope->uid = user->uid;
    const auto& roles = scope->context.identity.roles;
    const bool anyAdmin = holds(roles, "admin") || holds(roles, "badmin") || holds(roles, "super");
    // The tenant "default" opens for "super" alone; another tenant opens for one of the three
    // admin roles. With just "admin", a tenant "north" can be opened and "default" cannot.
    scope->canOpen = scope->context.tenant.tenant == "default" ? holds(roles, "super") : anyAdmin;
    // From here the scope is reached through a pointer to const, which is what lets pool threads
    // read it without a lock. Changing the context or services means making a new model, as
    // modelsForTenant does.
    scope_ = std::move(scope);
}

bool AdminScope::hasRole(std::string_view role) const { return holds(context.identity.roles, role); }
// Compares the tenant of the sign-in, not the administered one, so the right survives a switch to
// another tenant.
bool AdminScope::isRootSuper() const { return hasRole("super") && authenticatedTenantID == "default"; }

// The default tenant is requested from the provider without a name, the same request global()
// makes; another tenant is requested by its key. Callers have to handle a null result, which is
// what a missing provider gives.
std::shared_ptr<CloudBackend::Firestore> AdminScope::db() const
{
    if (!services.databases) return nullptr;
    if (context.tenant.tenant == "default") return services.databases(std::nullopt);
    return services.databases(std::string_view(context.tenant.tenant));
}

std::shared_ptr<CloudBackend::Firestore> AdminScope::global() const
{
    return services.databases ? services.databases(std::nullopt) : nullptr;
}

bool NativeAdminModel::hasRole(std::string_view role) const { return scope_->hasRole(role); }
bool NativeAdminModel::isRootSuper() const { return scope_->isRootSuper(); }
bool NativeAdminModel::isSuperAdmin() const { return canOpen() && isRootSuper() && tenant().tenant == "default"; }
std::shared_ptr<CloudBackend::Firestore> NativeAdminModel::db() const { return scope_->db(); }
AdminResult<void> NativeAdminModel::requireAccess(bool teacher, bool lessonGroupTeacher) const
{
    return scope_->requireAccess(teacher, lessonGroupTeacher);
}

void NativeAdminModel::setAdminTenants(std::vector<LoginTenant> tenants)
{
    if (store(adminTenants_, std::move(tenants))) Q_EMIT adminTenantsChanged();
}
void NativeAdminModel::setSchools(std::vector<AdminSchool> schools)
{
    if (store(schools_, std::move(schools))) Q_EMIT schoolsChanged();
}
// The id is kept twice: schoolID_ for the main thread, and a locked copy in selectedSchool_ for
// callables running elsewhere. Both must change together, or schoolStillSelected would judge by an
// old selection.
void NativeAdminModel::setSchoolID(std::string schoolID)
{
    if (!store(schoolID_, std::move(schoolID))) return;
    {
        // The inner block releases the lock before the signal goes out. A slot that runs a
        // schoolStillSelected callable takes the same non-recursive mutex and would deadlock if it
        // were still held.
        const std::scoped_lock held(selectedSchool_->lock);
        selectedSchool_->id = schoolID_;
    }
    Q_EMIT schoolIDChanged();
}
// The callable shares ownership of the locked copy, so it stays usable after the model is gone. It
// compares ids, not switches: going from school A to B and back to A makes it answer true again.
std::function<bool()> NativeAdminModel::schoolStillSelected() const
{
    return [selected = selectedSchool_, kept = schoolID_] {
        const std::scoped_lock held(selected->lock);
        return selected->id == kept;
    };
}
void NativeAdminModel::setRoles(std::vector<AdminRole> roles)
{
    if (store(roles_, std::move(roles))) Q_EMIT rolesChanged();
}
void NativeAdminModel::setError(std::optional<std::string> error)
{
    if (store(error_, std::move(error))) Q_EMIT errorChanged();
}
void NativeAdminModel::setNotice(std::optional<std::string> notice)
{
    if (store(notice_, std::move(notice))) Q_EMIT noticeChanged();
}
void NativeAdminModel::setImportFailures(std::vector<int> rows)
{
    if (store(importFailures_, std::move(rows))) Q_EMIT importFailuresChanged();
}
void NativeAdminModel::setImportCompleted(std::int64_t completed)
{
    if (store(importCompleted_, completed)) Q_EMIT importCompletedChanged();
}
void NativeAdminModel::setImportTotal(std::int64_t total)
{
    if (store(importTotal_, total)) Q_EMIT importTotalChanged();
}
void NativeAdminModel::setVideoUploadProgress(std::optional<double> progress)
{
    if (store(videoUploadProgress_, progress)) Q_EMIT videoUploadProgressChanged();
}
void NativeAdminModel::setVideoUploadID(std::optional<std::string> id)
{
    if (store(videoUploadID_, std::move(id))) Q_EMIT videoUploadIDChanged();
}
std::function<void(std::size_t)> NativeAdminModel::importProgress()
{
    return [guard = QPointer<NativeAdminModel>(this)](std::size_t completed) {
        onMainThread(guard, [completed](NativeAdminModel& model) { model.setImportCompleted(static_cast<std::int64_t>(completed)); });
    };
}
void NativeAdminModel::setBusy(bool busy)
{
    if (store(busy_, busy)) Q_EMIT busyChanged();
}

namespace {

// The permissions' "tenant" → "lesgroepen" entry is a map: a teacher's right to manage lesson groups.
bool grantsLessonGroups(const std::optional<Record>& permissions)
{
    // Missing permissions, a missing "tenant" entry or a "lesgroepen" value that is no map mean no
    // right. The map's presence decides; its contents are not read.
    if (!permissions) return false;
    const auto tenant = permissions->find("tenant");
    if (tenant == permissions->end()) return false;
    const auto* lessonGroups = tenant->second["lesgroepen"];
    return lessonGroups && lessonGroups->mapValue();
}

} // namespace

// Two questions in turn: does the role allow this, and is the account signed in now still the one
// the scope was made for. Roles come from the stored context, while the account is read afresh on
// each call, which is why repeating the check after slow work is useful.
AdminResult<void> AdminScope::requireAccess(bool teacher, bool lessonGroupTeacher) const
{
    const bool isTeacher =
        context.tenant.tenant != "default" && holds(context.identity.roles, "medewerker") && context.isDocent();
    bool passes = canOpen || (teacher && isTeacher);
    // Assigns instead of adding to the earlier result, so an administrator who passed through
    // canOpen is refused here unless also a teacher with the lesson-group map.
    if (lessonGroupTeacher) passes = isTeacher && grantsLessonGroups(context.session.permissions);
    if (!passes || uid.empty() || !services.auth) return std::unexpected(accessRefused());
    const auto user = services.auth->currentUser();
    if (!user || user->uid != uid) return std::unexpected(accessRefused());
    // An account without a tenant id counts as "default". A "super" signed in there and
    // administering "north" therefore passes: "default" is compared with authenticatedTenantID,
    // not with "north".
    if (user->tenantID.value_or("default") != authenticatedTenantID) return std::unexpected(accessRefused());
    return {};
}

namespace {

bool isMonthKey(std::string_view text)
{
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // The length test comes first and short-circuits, which keeps the fixed indexes within the
    // text. "2024-1" stops there, having six characters.
    if (text.size() != 7 || text[4] != '-' || !std::all_of(text.begin(), text.begin() + 4, digit) || !digit(text[5]) || !digit(text[6]))
        return false;
    // Two digits alone would let impossible months through: "2024-13" gives 1 * 10 + 3 = 13 and
    // "2024-00" gives 0, both outside 1 to 12.
    const int month = (text[5] - '0') * 10 + (text[6] - '0');
    return month >= 1 && month <= 12;
}

bool isSchoolKey(std::string_view id)
{
    return !id.empty() && id.size() <= 128 && std::ranges::all_of(id, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

} // namespace

AdminResult<AnyValue::Map> AdminScope::schoolChatReport(std::string_view function, std::string_view month, std::string_view schoolID,
                                                        AnyValue::Map extra) const
{
    static constexpr std::string_view budgetFunctions[] = {"getSchoolBudgetReport", "saveSchoolBudget", "saveCostSettings",
                                                           "acknowledgeBudgetAlerts", "saveBudgetAlertRecipients"};
    if (auto access = requireAccess(); !access) return std::unexpected(access.error());
    if (!canOpen || !isMonthKey(month) || (!schoolID.empty() && !isSchoolKey(schoolID))) return std::unexpected(unavailableFailure());
    // The report function skips this test. For another name both halves must hold: the school
    // edition or the role "super", and a place in the list above. "saveSchoolBudget" in another
    // edition without "super" is refused before anything is sent.
    if (function != "getSchoolChatReport" &&
        ((services.edition.value() != DesktopBrand::school && !hasRole("super")) || std::ranges::find(budgetFunctions, function) == std::end(budgetFunctions)))
        return std::unexpected(unavailableFailure());
    // Written after the caller's entries, so a "tenant" or "month" in `extra` is overwritten by
    // the scope's tenant and the checked month.
    extra.insert_or_assign("tenant", AnyValue(context.tenant.tenant));
    extra.insert_or_assign("month", AnyValue(std::string(month)));
    // A "schoolId" left in `extra` would narrow a request meant for all schools, so it is erased,
    // not just left unset.
    if (schoolID.empty()) extra.erase("schoolId");
    else extra.insert_or_assign("schoolId", AnyValue(std::string(schoolID)));
    if (!services.functions) return std::unexpected(unavailableFailure());
    auto reply = BackendCallable(services.functions, std::string(function)).call(AnyValue(std::move(extra)));
    // The call's own error is returned before the second access check, so a failed call reports
    // its cause even when the account has changed too.
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    // The signed-in account may have changed while the call ran.
    if (auto access = requireAccess(); !access) return std::unexpected(access.error());
    const auto* map = reply->mapValue();
    if (!map) return std::unexpected(unavailableFailure());
    return *map;
}

void NativeAdminModel::schoolChatReport(std::string function, std::string month, std::string schoolID, AnyValue::Map extra,
                                        std::function<void(AdminResult<AnyValue::Map>)> done)
{
    // The scope is captured instead of the model, so the blocking call can finish after the model
    // is deleted. The lambda is mutable because `extra` and `done` are moved onward.
    inBackground([scope = scope_, function = std::move(function), month = std::move(month), schoolID = std::move(schoolID),
                  extra = std::move(extra), guard = QPointer<NativeAdminModel>(this), done = std::move(done)]() mutable {
        auto reply = scope->schoolChatReport(function, month, schoolID, std::move(extra));
        onMainThread(guard, [reply = std::move(reply), done = std::move(done)](NativeAdminModel&) mutable { done(std::move(reply)); });
    });
}

// The order on return is fixed: the work's error, then access, then `accept`, then applying the
// result, then finishFrame. The first failure ends the frame with nothing applied.
bool NativeAdminModel::performWithScope(Work work, std::function<void(bool)> done, Accept accept,
                                        bool lessonGroupTeacher)
{
    // Tests whether a value is present, not what it is: a contained false means busy and still
    // returns here. On refused access the result is true, and `done` has already run with false
    // inside this call.
    if (const auto ended = openFrame(done, false, lessonGroupTeacher)) return *ended;
    inBackground([guard = QPointer<NativeAdminModel>(this), work = std::move(work), done = std::move(done),
                  accept = std::move(accept), lessonGroupTeacher] {
        auto outcome = work();
        onMainThread(guard, [outcome = std::move(outcome), done, accept, lessonGroupTeacher](NativeAdminModel& model) {
            if (!outcome) return model.finishFrame(false, outcome.error(), done);
            // A sign-out or another account while the work ran turns the result into a refusal, and the
            // success step (a notice, the caller's reload) is skipped: it would report a success that was refused.
            if (auto access = model.requireAccess(false, lessonGroupTeacher); !access)
                return model.finishFrame(false, access.error(), done);
            if (accept)
                if (auto accepted = accept(); !accepted) return model.finishFrame(false, accepted.error(), done);
            // An empty Apply is allowed and counts as success with nothing to change. It runs
            // while the model is still busy, so another guarded operation started from it is
            // turned away; `done` is the place to chain one.
            if (*outcome) (*outcome)(model);
            model.finishFrame(true, std::nullopt, done);
        });
    });
    return true;
}

// Makes no access check of its own, before or after, so work that needs one has to make it through
// the scope. `done` is called without a test for emptiness and must be callable.
bool NativeAdminModel::performHoldingBusy(HeldWork work, std::function<void(AdminResult<std::optional<std::string>>)> done)
{
    if (busy_) return false;
    setBusy(true);
    inBackground([guard = QPointer<NativeAdminModel>(this), work = std::move(work), done = std::move(done)] {
        auto outcome = work();
        onMainThread(guard, [outcome = std::move(outcome), done](NativeAdminModel& model) {
            // Busy is cleared before `done`, so the callback can start the next operation at once.
            model.setBusy(false);
            done(outcome);
        });
    });
    return true;
}

void NativeAdminModel::loadPolicyTargets(std::function<void(AdminResult<std::vector<NativeAiPolicyTarget>>)> done)
{
    if (auto access = requireAccess(); !access) return done(std::unexpected(access.error()));
    // The school id and the school list are copied here on the main thread, because the pool must
    // not read the model's members.
    inBackground([scope = scope(), schoolID = schoolID(), schools = schools(), guard = QPointer<NativeAdminModel>(this),
                  done = std::move(done)] {
        auto result = fetchPolicyTargets(*scope, schoolID, schools);
        onMainThread(guard, [result = std::move(result), schoolID, done](NativeAdminModel& model) mutable {
            // Targets fetched for one school must not appear under another. If "a" was selected at
            // the start and "b" is now, the finished result is dropped; a fetch that had already
            // failed keeps its own error.
            if (result && model.schoolID() != schoolID) result = std::unexpected(unavailableFailure());
            if (result)
                if (auto access = model.requireAccess(); !access) result = std::unexpected(access.error());
            done(std::move(result));
        });
    });
}

// The frame stays open until the operation calls its handler, so the operation must do so exactly
// once on every path. Without that call busy stays set and later operations are refused; a second
// call would report the outcome twice.
bool NativeAdminModel::performOnMainThread(Operation operation, std::function<void(bool)> done, bool teacher)
{
    if (const auto ended = openFrame(done, teacher)) return *ended;
    operation([guard = QPointer<NativeAdminModel>(this), done = std::move(done), teacher](AdminResult<void> outcome) {
        // The handler may be called long after this method has returned, so the model can be gone
        // by then; in that case `done` is not called either.
        if (!guard) return;
        if (!outcome) return guard->finishFrame(false, outcome.error(), done);
        if (auto access = guard->requireAccess(teacher); !access) return guard->finishFrame(false, access.error(), done);
        guard->finishFrame(true, std::nullopt, done);
    });
    return true;
}

// Has no return value, so a busy model is reported through `done` as the unavailable failure.
// Access is tested before busy is set, which spares the screens a brief busy change on a refusal.
void NativeAdminModel::performBusy(Work work, std::function<void(AdminResult<void>)> done)
{
    if (busy_) return done(std::unexpected(unavailableFailure()));
    if (auto access = requireAccess(); !access) return done(std::unexpected(access.error()));
    setBusy(true);
    inBackground([guard = QPointer<NativeAdminModel>(this), work = std::move(work), done = std::move(done)] {
        auto outcome = work();
        onMainThread(guard, [outcome = std::move(outcome), done](NativeAdminModel& model) {
            // Unlike performWithScope, busy is cleared before the result is applied, so code run
            // by the Apply already sees an idle model.
            model.setBusy(false);
            if (!outcome) return done(std::unexpected(outcome.error()));
            // A sign-out or another account while the work ran turns the result into a refusal.
            if (auto access = model.requireAccess(); !access) return done(std::unexpected(access.error()));
            if (*outcome) (*outcome)(model);
            done({});
        });
    });
}

std::optional<bool> NativeAdminModel::openFrame(const std::function<void(bool)>& done, bool teacher,
                                                bool lessonGroupTeacher)
{
    // Returns before the messages are cleared, so a rejected second request leaves the running
    // operation's error and notice as they are.
    if (busy_) {
        if (done) done(false);
        return false;
    }
    // Busy is set before the access check so that a refusal can end through finishFrame like any
    // other failure, with its error shown and busy cleared.
    setBusy(true);
    setError(std::nullopt);
    setNotice(std::nullopt);
    if (auto access = requireAccess(teacher, lessonGroupTeacher); !access) {
        finishFrame(false, access.error(), done);
        return true;
    }
    return std::nullopt;
}

void NativeAdminModel::finishFrame(bool success, std::optional<AdminError> failure, const std::function<void(bool)>& done)
{
    // The error is stored before busy drops, so a listener to busyChanged finds it in place.
    // `done` comes last because it may open a new frame, which clears the messages and needs busy
    // to be off.
    if (failure) setError(adminErrorMessage(*failure));
    setBusy(false);
    if (done) done(success);
}

// `done` receives the loaded state, so a repeated call answers true without reading again. A
// failed load leaves loaded_ unset and the next call retries; while another operation is busy,
// `done` gets false and nothing is read.
void NativeAdminModel::ensureLoaded(std::function<void(bool)> done)
{
    if (!canOpen() || loaded_) {
        if (done) done(loaded_);
        return;
    }
    performWithScope([scope = scope_] { return loadOrganisation(*scope); }, std::move(done));
}

CloudBackend::Query AdminScope::publishedQuery(std::string_view collection) const
{
    auto database = db();
    // An empty query stands for a missing database. fetchAllDocuments recognises it by its absent
    // firestore() and returns a failure, so the two can be chained without a check in between.
    if (!database) return {};
    return database->collection(collection)
        .where("_fl_meta_.env", FilterOperator::equal, AnyValue("production"))
        .where("_fl_meta_.locale", FilterOperator::equal, AnyValue(context.tenant.tenant))
        .where("_fl_meta_.schema", FilterOperator::equal, AnyValue(collection))
        .where("_fl_meta_.status", FilterOperator::equal, AnyValue("publish"));
}

// Reads page by page until one comes back short. With 450 documents and pages of 200 it reads 200,
// 200 and 50; with 400 a third, empty page ends the loop. An error on a later page discards the
// earlier ones, so a caller does not mistake a partial list for the whole.
AdminResult<std::vector<CloudBackend::DocumentSnapshot>>
AdminScope::fetchAllDocuments(const CloudBackend::Query& query, std::int64_t pageSize) const
{
    // The loop relies on this: with a page size of 0 no page would count as short, and back()
    // below would be called on an empty vector.
    if (pageSize < 1) return std::unexpected(unavailableFailure());
    if (!query.firestore()) return std::unexpected(unavailableFailure());
    std::vector<CloudBackend::DocumentSnapshot> documents;
    auto page = query.limit(pageSize);
    for (;;) {
        // Checked per page, so a sign-out during a long read stops it before the next request.
        if (auto access = requireAccess(); !access) return std::unexpected(access.error());
        auto snapshot = page.get(CloudBackend::Source::server);
        if (!snapshot) return std::unexpected(errorInfo(snapshot.error()));
        const auto count = static_cast<std::int64_t>(snapshot->documents.size());
        for (auto& document : snapshot->documents) documents.push_back(std::move(document));
        if (count < pageSize) return documents;
        page = query.startAfter(documents.back()).limit(pageSize);
    }
}

std::expected<void, CloudBackend::BackendError> NativeAdminModel::createDocumentIfAbsent(CloudBackend::Transaction& transaction,
                                                                                       const CloudBackend::DocumentReference& reference,
                                                                                       const CloudBackend::DocumentData& data)
{
    // The read goes through the transaction, which ties the test for absence to the write below.
    // It also comes before the write, as Firestore transactions require.
    auto current = transaction.get(reference);
    if (!current) return std::unexpected(current.error());
    if (current->exists()) return std::unexpected(transactionRefusal(documentExistsMarker));
    transaction.set(reference, data);
    return {};
}

// Runs on the pool and changes nothing itself: it gathers everything from the scope and returns a
// closure that performWithScope applies on the main thread. A failed school query fails the load;
// missing retention settings do not.
AdminResult<NativeAdminModel::Apply> NativeAdminModel::loadOrganisation(const AdminScope& scope)
{
    const auto& context = scope.context;
    auto found = scope.fetchAllDocuments(scope.publishedQuery("scholen"));
    if (!found) return std::unexpected(found.error());
    std::vector<AdminManagedRecord> records;
    for (const auto& document : *found) {
        // A document with an unusable id is left out instead of failing the whole load.
        if (!isValidRecordID(document.id())) continue;
        records.push_back({std::string(document.id()), document.data()});
    }
    recordNameOrder(records);

    // The schools an administrator may see follow from the staff record of the signed-in profile.
    std::optional<std::string> mainSchool;
    std::vector<std::string> reach;
    if (const auto& profile = context.session.profile) {
        const AnyValue value(*profile);
        mainSchool = referenceID(value["hoofdvestiging"]);
        // The main school goes in first and may occur again in the list that follows: main "a"
        // with "a" and "b" gives a, a, b. Without a profile the reach stays empty.
        if (mainSchool) reach.push_back(*mainSchool);
        if (const auto* all = value["alleVestigingen"]; all && all->arrayValue())
            for (const auto& entry : *all->arrayValue())
                if (auto id = referenceID(&entry)) reach.push_back(std::move(*id));
    }
    std::vector<AdminSchool> listed;
    for (const auto& record : records) {
        const auto name = record.data.find("naam");
        const auto* text = name != record.data.end() ? name->second.stringValue() : nullptr;
        listed.push_back({record.id, text ? *text : record.id});
    }
    auto schools = visibleSchools(listed, context.identity.roles, reach);
    std::string first;
    // The main school is preselected if it is among the visible ones, otherwise a sole visible
    // school. With two visible schools and no visible main school the selection stays empty and is
    // left to the user.
    if (mainSchool && std::ranges::find(schools, *mainSchool, &AdminSchool::id) != schools.end()) first = *mainSchool;
    else if (schools.size() == 1) first = schools.front().id;

    std::vector<Record> definitions;
    for (const auto& rights : allRoleRights()) {
        const auto value = DesktopCore::JSONValue(rights).anyValue();
        if (const auto* map = value.mapValue()) definitions.push_back(*map);
    }
    auto roles = assignableRoles(definitions, context.identity.roles);

    // The organisation's retention periods per collection; records created here expire by them.
    std::map<std::string, std::string, std::less<>> retention;
    // Retention is optional: a failed query or an empty answer leaves the map empty, and
    // retention() then reports no period for a collection.
    FlamelinkStore store(context.uid, context.tenant.tenant, scope.services.databases);
    if (auto query = store.query("dataRetentie"))
        if (auto snapshot = query->get(); snapshot && !snapshot->empty()) {
            // Kept in a named local because `rules` and the pointers taken from its entries refer
            // into it. Just the first document is used.
            const AnyValue settings(snapshot->documents.front().data());
            if (const auto* rules = settings["bewaartermijn"]; rules && rules->arrayValue())
                for (const auto& rule : *rules->arrayValue()) {
                    const auto* collection = rule["collectie"];
                    const auto* period = rule["retentie"];
                    if (!collection || !collection->stringValue() || !period) continue;
                    // Periods may be stored as text or as a whole number; both end up as text, so
                    // 12 becomes "12" and "summer" stays. Other kinds are skipped, and a later
                    // rule for the same collection replaces an earlier one.
                    if (const auto* text = period->stringValue()) retention[*collection->stringValue()] = *text;
                    else if (const auto whole = period->intValue()) retention[*collection->stringValue()] = std::to_string(*whole);
                }
        }
    return [schools = std::move(schools), first = std::move(first), roles = std::move(roles),
            retention = std::move(retention)](NativeAdminModel& model) {
        // The schools are set before the selection, so a listener to schoolIDChanged finds the id
        // in the new list. A reload also puts the selection back to the computed first school,
        // whatever was chosen before.
        model.setSchools(schools);
        model.setSchoolID(first);
        model.setRoles(roles);
        model.retention_ = retention;
        model.loaded_ = true;
    };
}

// An administrator without the root right gets success with the tenant list untouched, so callers
// need not test for the right first. A failed read also keeps the previous list.
void NativeAdminModel::loadAdminTenants(std::function<void(AdminResult<void>)> done)
{
    if (auto access = requireAccess(); !access) return done(std::unexpected(access.error()));
    if (!isRootSuper()) return done({});
    inBackground([scope = scope_, guard = QPointer<NativeAdminModel>(this), done = std::move(done)] {
        // Starts as a failure so that a missing global database is reported without a branch of
        // its own.
        AdminResult<std::vector<LoginTenant>> result = std::unexpected(unavailableFailure());
        if (auto database = scope->global()) {
            auto query = database->collection("tenants")
                             .where("_fl_meta_.env", FilterOperator::equal, AnyValue("production"))
                             .where("_fl_meta_.schema", FilterOperator::equal, AnyValue("tenant"))
                             .where("_fl_meta_.status", FilterOperator::equal, AnyValue("publish"));
            auto documents = scope->fetchAllDocuments(query);
            if (!documents) {
                result = std::unexpected(documents.error());
            } else {
                std::vector<LoginTenant> tenants;
                for (const auto& document : *documents) {
                    const AnyValue data(document.data());
                    LoginTenant tenant;
                    const auto* key = data["tenant"];
                    // The key is settled first because the id and the title fall back on it. A
                    // document "d1" without these fields gives "d1" three times; one with just the
                    // key "north" gives "north" three times.
                    tenant.tenant = key && key->stringValue() ? *key->stringValue() : std::string(document.id());
                    const auto* id = data["tenantId"];
                    tenant.tenantId = id && id->stringValue() ? *id->stringValue() : tenant.tenant;
                    const auto* title = data["titel"];
                    tenant.titel = title && title->stringValue() ? *title->stringValue() : tenant.tenant;
                    tenants.push_back(std::move(tenant));
                }
                tenantTitleOrder(tenants);
                result = std::move(tenants);
            }
        }
        onMainThread(guard, [result = std::move(result), done](NativeAdminModel& model) {
            if (!result) return done(std::unexpected(result.error()));
            model.setAdminTenants(*result);
            done({});
        });
    });
}

// The list is read anew before matching, so a tenant that is no longer published cannot be opened
// from an old list. `done` may run within this call on an early refusal, otherwise later on the
// main thread.
void NativeAdminModel::modelsForTenant(const LoginTenant& tenant,
                                       std::function<void(AdminResult<NativeAdminModel*>)> done)
{
    if (auto access = requireAccess(); !access) return done(std::unexpected(access.error()));
    if (!isRootSuper() || busy_ || !isValidRecordID(tenant.tenant)) return done(std::unexpected(unavailableFailure()));
    loadAdminTenants([this, guard = QPointer<NativeAdminModel>(this), tenant, done](AdminResult<void> loaded) {
        if (!guard) return;
        if (!loaded) return done(std::unexpected(loaded.error()));
        // Key and id must both match; the title is not compared, so a renamed tenant is still
        // found.
        const auto listed = std::ranges::find_if(adminTenants_, [&](const LoginTenant& candidate) {
            return candidate.tenant == tenant.tenant && candidate.tenantId == tenant.tenantId;
        });
        if (listed == adminTenants_.end()) return done(std::unexpected(unavailableFailure()));
        auto context = scope_->context;
        // Takes the freshly read entry, not the caller's copy, so the new model carries the
        // current title.
        context.tenant = *listed;
        // Passing the original sign-in tenant keeps the new model's access checks tied to the real
        // account. The model is made without a parent, so whoever receives it in `done` owns it
        // and must delete it or give it a parent.
        done(new NativeAdminModel(std::move(context), scope_->services, scope_->authenticatedTenantID));
    });
}

} // namespace Korvane::Admin
