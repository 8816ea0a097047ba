// How the tenant console's flags are taken and the list load, publication switch, form save, key rotation and provisioning
// call run under them.

#include "Korvane/Admin/Tenants/Model/NativeTenantModel.h"

#include "Korvane/Admin/Tenants/Model/TenantStore.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Admin/People/GroupRows.h"
#include "Korvane/Errors/ErrorMessages.h"

namespace Korvane::Admin {

// Runs the tenant console's backend work on background threads and brings each result back to the
// main thread. Two flags steer it: loading_ for the tenant list and saving_ for writes, and each
// change of either emits changed(). List loads and writes take their flag before the work starts
// and release it before they call done, so a callback may start the next operation. Counts,
// billing and document calls take no flag and can overlap them. The user's rights and uid are read
// from the scope once, here, and a session check is made separately where a call needs it.
NativeTenantModel::NativeTenantModel(NativeAdminModel& admin, QObject* parent)
    : QObject(parent), admin_(&admin), isSuper_(isTenantSuper(*admin.scope())), canOpen_(canOpenTenants(*admin.scope())),
      owner_(admin.scope()->uid), forms_(tenantForms())
{
    setObjectName(QStringLiteral("nativeTenantModel"));
}

// Takes the load flag, or returns false when a load or a write holds the model. A caller that gets
// true must call endLoad() on every path, or later loads and ordinary writes stay refused.
bool NativeTenantModel::beginLoad()
{
    if (loading_ || saving_) return false;
    loading_ = true;
    Q_EMIT changed();
    return true;
}

// A call without a running load does nothing and emits no signal.
void NativeTenantModel::endLoad()
{
    if (!loading_) return;
    loading_ = false;
    Q_EMIT changed();
}

// Takes the write flag. A running write always refuses; a running load refuses unless duringLoad
// is true. The reverse does not hold: beginLoad() has no such exception, so a load never starts
// during a write.
bool NativeTenantModel::beginWrite(bool duringLoad)
{
    if (saving_ || (loading_ && !duringLoad)) return false;
    saving_ = true;
    Q_EMIT changed();
    return true;
}

// Leaves loading_ as it is, so after a write that began during a load the model still counts as
// loading.
void NativeTenantModel::endWrite()
{
    if (!saving_) return;
    saving_ = false;
    Q_EMIT changed();
}

// Runs one setup action for a customer, for the super administrator only. Both refusals call done
// before this method returns, so a caller must be ready for an answer during its own call. A
// failure goes to done alone and does not set error_.
void NativeTenantModel::manageTenantSetup(std::string customerID, std::string action, std::optional<NativeTenantSetup> current, Record input,
                                          std::function<void(AdminResult<NativeTenantSetup>)> done)
{
    if (!admin_ || !isSuper_ || saving_ || loading_) return done(std::unexpected(unavailableFailure()));
    if (auto access = verifySession(); !access) return done(std::unexpected(access.error()));
    // Both flags were found clear above, so the result is not tested. The flag is taken after the
    // session check, so a refused session leaves nothing to release.
    beginWrite();
    inBackground([scope = admin_->scope(), customerID = std::move(customerID), action = std::move(action), current = std::move(current),
                  input = std::move(input), guard = QPointer<NativeTenantModel>(this), done = std::move(done)] {
        // The qualifier is needed: without it the name would find this class's own method and not
        // the namespace function.
        auto state = Admin::manageTenantSetup(*scope, customerID, action, current, input);
        onMainThread(guard, [state = std::move(state), done](NativeTenantModel& model) mutable {
            model.endWrite();
            done(std::move(state));
        });
    });
}

void NativeTenantModel::setTenants(std::vector<NativeTenantRecord> tenants)
{
    tenants_ = std::move(tenants);
    Q_EMIT changed();
}

// An unchanged error emits nothing, so clearing an error that is already absent causes no redraw.
void NativeTenantModel::setError(std::optional<std::string> error)
{
    if (error_ == error) return;
    error_ = std::move(error);
    Q_EMIT changed();
}

// The plural panel title is for a super administrator whose list does not hold exactly one tenant:
// 0 or 2 tenants give "PANELS.OMGEVINGEN", 1 gives the other key. Other users get the environment
// title whatever the count.
std::string NativeTenantModel::titleKey() const
{
    return isSuper_ && tenants_.size() != 1 ? "PANELS.OMGEVINGEN" : "ADMIN.POLICY_COMMON.ENVIRONMENT";
}

// Refuses when the admin model is gone, so after a success the caller can read admin_ in the same
// call.
AdminResult<void> NativeTenantModel::verifySession() const
{
    if (!admin_) return std::unexpected(accessRefused());
    return verifyTenantSession(*admin_->scope());
}

// Reloads the tenant list. A call refused because the model is busy or gone returns without
// calling done; a load that starts calls it on success and on failure alike, and the outcome is
// read from tenants_ and error_.
void NativeTenantModel::loadTenants(std::function<void()> done)
{
    if (!admin_ || !beginLoad()) return;
    setError(std::nullopt);
    inBackground([scope = admin_->scope(), guard = QPointer<NativeTenantModel>(this), done = std::move(done)] {
        auto tenants = Admin::loadTenants(*scope);
        onMainThread(guard, [tenants = std::move(tenants), done](NativeTenantModel& model) {
            if (tenants) {
                model.setTenants(*tenants);
            } else {
                // A failed load empties the list, so no tenants of an earlier load stay on show
                // beside the error.
                model.setTenants({});
                model.setError(userMessage(tenants.error()));
            }
            // Released after the list and the error are set, so the last changed() of the load
            // shows the finished state.
            model.endLoad();
            if (done) done();
        });
    });
}

// Takes no flag, so counts can be fetched during a load or a write, and a failure reaches the
// callback without touching error_.
void NativeTenantModel::loadCounts(Record tenantData, std::function<void(AdminResult<NativeTenantCounts>)> done)
{
    if (!admin_) return done(std::unexpected(accessRefused()));
    inBackground([scope = admin_->scope(), tenantData = std::move(tenantData), guard = QPointer<NativeTenantModel>(this), done = std::move(done)] {
        auto counts = loadTenantCounts(*scope, tenantData);
        onMainThread(guard, [counts = std::move(counts), done](NativeTenantModel&) { done(counts); });
    });
}

// Writes the Active status of one tenant. done(false) covers a refusal, a failed write and a write
// that reported false; only a failed write leaves a message in error_.
void NativeTenantModel::setPublished(const NativeTenantRecord& record, bool published, std::function<void(bool)> done)
{
    const auto answer = [&done](bool result) {
        if (done) done(result);
    };
    // beginWrite() stands last because it takes the flag: any earlier refusal returns with nothing
    // to release. A record that already has the wanted status counts as a refusal.
    if (!admin_ || !isSuper_ || isPublishedRecord(record.data) == published || !beginWrite()) return answer(false);
    setError(std::nullopt);
    inBackground([scope = admin_->scope(), record, published, guard = QPointer<NativeTenantModel>(this), done = std::move(done)] {
        auto written = setTenantActive(*scope, record, published);
        onMainThread(guard, [written = std::move(written), done](NativeTenantModel& model) {
            if (!written) model.setError(userMessage(written.error()));
            model.endWrite();
            if (done) done(written && *written);
        });
    });
}

// Saves one form's record. The callback gets nullopt when the save never started, and otherwise
// the result of the write, so a caller can tell a busy model from a failed save.
void NativeTenantModel::saveFormRecord(const TenantFormSchema& form, const NativeTenantRecord& tenant,
                                       const std::optional<NativeTenantRecord>& original, Record payload,
                                       std::function<std::string(std::string_view)> translate,
                                       std::function<void(std::optional<AdminResult<void>>)> done)
{
    // The form "abonnementen" needs the super administrator even if its schema is not marked
    // super-only.
    if (!admin_ || ((form.superOnly || form.id == "abonnementen") && !isSuper_) || !beginWrite()) return done(std::nullopt);
    setError(std::nullopt);
    inBackground([scope = admin_->scope(), form, tenant, original, payload = std::move(payload), translate = std::move(translate),
                  guard = QPointer<NativeTenantModel>(this), done = std::move(done)] {
        auto written = saveTenantRecord(*scope, form, tenant, original, payload, translate);
        onMainThread(guard, [written = std::move(written), done](NativeTenantModel& model) {
            if (!written) model.setError(userMessage(written.error()));
            model.endWrite();
            done(written);
        });
    });
}

// Rotates the key stored in a record. As in saveFormRecord(), nullopt means that nothing was
// started. The record is taken by value and moved into the worker, which is mutable so that it can
// overwrite the key there.
void NativeTenantModel::rotateOpenAIApiKey(std::string recordID, Record record, Record tenantData,
                                           std::function<void(std::optional<AdminResult<bool>>)> done)
{
    // The one write here that may start while the list loads.
    if (!admin_ || !isSuper_ || !beginWrite(true)) return done(std::nullopt);
    setError(std::nullopt);
    inBackground([scope = admin_->scope(), recordID = std::move(recordID), record = std::move(record), tenantData = std::move(tenantData),
                  guard = QPointer<NativeTenantModel>(this), done = std::move(done)]() mutable {
        auto rotated = rotateOpenAIKey(*scope, recordID, record, tenantData);
        // The key as loaded does not outlive the request.
        if (const auto key = record.find("openAi"); key != record.end()) key->second = DesktopCore::AnyValue(std::string());
        onMainThread(guard, [rotated = std::move(rotated), done](NativeTenantModel& model) {
            if (!rotated) model.setError(userMessage(rotated.error()));
            model.endWrite();
            done(rotated);
        });
    });
}

// Falls back on the current brand once the admin model is gone.
DesktopBrand NativeTenantModel::edition() const { return admin_ ? admin_->services().edition : DesktopBrand::current(); }

namespace {

// The key the bookkeeping service's records of a tenant are filed under: its "tenant" only, so a record
// without one is refused rather than looked up under its document id.
QString billingKey(const NativeTenantRecord& tenant)
{
    return QString::fromStdString(tenantValueText(tenant.data, "tenant"));
}

} // namespace

// Shared path of the calls below: checks the session, runs work in the background and moves its
// result to done on the main thread. Result must be an AdminResult, since a refused session is
// returned as its error, before this method returns. The callers name Result explicitly because it
// cannot be deduced from a lambda passed as std::function.
template <typename Result>
void NativeTenantModel::tenantWork(std::function<Result(const AdminScope&)> work, std::function<void(Result)> done)
{
    if (auto access = verifySession(); !access) return done(std::unexpected(access.error()));
    inBackground([scope = admin_->scope(), work = std::move(work), guard = QPointer<NativeTenantModel>(this), done = std::move(done)] {
        auto result = work(*scope);
        onMainThread(guard, [result = std::move(result), done](NativeTenantModel&) mutable { done(std::move(result)); });
    });
}

void NativeTenantModel::resolveCustomerID(const NativeTenantRecord& tenant,
                                          std::function<void(AdminResult<QString>)> done)
{
    // The key and the forms are copied into the work, which runs on another thread after the
    // caller's record may have gone.
    tenantWork<AdminResult<QString>>(
        [key = billingKey(tenant), forms = forms_](const AdminScope& scope) {
            return Admin::resolveCustomerID(scope, key, forms);
        },
        std::move(done));
}

void NativeTenantModel::loadCustomers(const NativeTenantRecord& tenant, std::function<void(AdminResult<std::vector<AdminSchool>>)> done)
{
    // Passes the whole record and not the billing key, so the rule that a tenant needs its
    // "tenant" value is not applied at this point.
    tenantWork<AdminResult<std::vector<AdminSchool>>>([tenant](const AdminScope& scope) { return loadTenantCustomers(scope, tenant); },
                                                      std::move(done));
}

void NativeTenantModel::loadGeneralDocuments(const NativeTenantRecord& tenant,
                                             std::function<void(AdminResult<std::vector<NativeBillingEntry>>)> done)
{
    tenantWork<AdminResult<std::vector<NativeBillingEntry>>>(
        [key = billingKey(tenant)](const AdminScope& scope) { return Admin::loadGeneralDocuments(scope, key); },
        std::move(done));
}

void NativeTenantModel::uploadProcessingAgreement(const NativeTenantRecord& tenant, QByteArray pdf,
                                                  std::function<void(AdminResult<void>)> done)
{
    // The title is taken from the record now, together with the key, so the worker needs neither
    // the record nor the model.
    tenantWork<AdminResult<void>>(
        [key = billingKey(tenant), title = QString::fromStdString(tenant.title()), pdf = std::move(pdf)](
            const AdminScope& scope) { return Admin::uploadProcessingAgreement(scope, key, title, pdf); },
        std::move(done));
}

void NativeTenantModel::downloadDocument(const NativeTenantRecord& tenant, QString documentID, QString attachmentID,
                                         std::function<void(AdminResult<QByteArray>)> done)
{
    tenantWork<AdminResult<QByteArray>>(
        [key = billingKey(tenant), documentID = std::move(documentID), attachmentID = std::move(attachmentID)](const AdminScope& scope) {
            return Admin::downloadDocument(scope, key, documentID, attachmentID);
        },
        std::move(done));
}

void NativeTenantModel::loadSubscriptions(
    const NativeTenantRecord& tenant,
    std::function<void(AdminResult<std::pair<std::vector<NativeBillingEntry>, std::vector<NativeBillingEntry>>>)> done)
{
    // Both lists come from one call and so succeed or fail together.
    tenantWork<AdminResult<std::pair<std::vector<NativeBillingEntry>, std::vector<NativeBillingEntry>>>>(
        [key = billingKey(tenant)](const AdminScope& scope) { return Admin::loadSubscriptions(scope, key); },
        std::move(done));
}

void NativeTenantModel::customerPortalURL(QString kind, const NativeTenantRecord& tenant, std::optional<QString> subscriptionID,
                                          std::function<void(AdminResult<QUrl>)> done)
{
    tenantWork<AdminResult<QUrl>>(
        [key = billingKey(tenant), kind = std::move(kind), subscriptionID = std::move(subscriptionID)](const AdminScope& scope) {
            return Admin::customerPortalURL(scope, key, kind, subscriptionID);
        },
        std::move(done));
}

void NativeTenantModel::loadSubscriptionDetails(const NativeTenantRecord& tenant,
                                                std::function<void(AdminResult<std::optional<NativeSubscriptionDetails>>)> done)
{
    // An empty optional inside a successful result is distinct from an error, and callers have to
    // handle both.
    tenantWork<AdminResult<std::optional<NativeSubscriptionDetails>>>(
        [key = billingKey(tenant)](const AdminScope& scope) { return Admin::loadSubscriptionDetails(scope, key); }, std::move(done));
}

} // namespace Korvane::Admin
