// The tenant console's model: the tenant list, its error, the load and write flags every tenant screen honours, and the
// operations that read and write tenants under them.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Tenants/Billing/TenantBilling.h"
#include "Korvane/Admin/Tenants/Model/TenantRecords.h"
#include "Korvane/Admin/Tenants/Setup/SetupRecords.h"

#include <QObject>
#include <QPointer>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Korvane::Admin {

// One per console model: `loading` while the tenant list loads, `saving` while a write runs (a
// setup call, a publication switch, a form save, a key rotation). A load does not start while either
// runs; a write does not start while another runs, and the setup call, the switch and the form save
// not while a load runs either. Main thread.
class NativeTenantModel : public QObject {
    Q_OBJECT

public:
    // Works through `admin`, the console's own model, which outlives it; a tenant switch keeps it.
    NativeTenantModel(NativeAdminModel& admin, QObject* parent);

    bool loading() const { return loading_; }
    bool saving() const { return saving_; }
    // The listed tenants, by name; setting them always notifies.
    const std::vector<NativeTenantRecord>& tenants() const { return tenants_; }
    void setTenants(std::vector<NativeTenantRecord> tenants);
    // The forms a tenant's records are edited in: the "TenantForms" catalogue read at creation.
    const std::vector<TenantFormSchema>& forms() const { return forms_; }
    // The user message of the last failure; the views may clear it. Notifies only a change.
    const std::optional<std::string>& error() const { return error_; }
    void setError(std::optional<std::string> error);
    // Fixed at creation: the platform's super administrator ("super" signed in to "default"),
    // whether the tenant console may be opened (that, or "badmin"), and the account it belongs to.
    bool isSuper() const { return isSuper_; }
    bool canOpen() const { return canOpen_; }
    const std::string& owner() const { return owner_; }
    // "PANELS.OMGEVINGEN" for the super administrator unless exactly one tenant is listed, else
    // "ADMIN.POLICY_COMMON.ENVIRONMENT".
    std::string titleKey() const;
    // The account-missing failure unless the console may be opened and the user and tenant signed in
    // are still its own.
    AdminResult<void> verifySession() const;

    // The tenant list, published and withdrawn ones; nothing while a load or write runs. `done`
    // runs once the list or the error is in place (not when refused).
    void loadTenants(std::function<void()> done = {});
    // The published schools, employees and pupils of a tenant, counted by the backend; `done` on the
    // main thread. Neither flag holds it: the counts lines load beside the list and its writes.
    void loadCounts(Record tenantData, std::function<void(AdminResult<NativeTenantCounts>)> done);
    // Publishes or withdraws a tenant (super only): false at once, `error` untouched, when refused
    // (busy or already so); a failure is `error`. The list itself is not changed.
    void setPublished(const NativeTenantRecord& record, bool published, std::function<void(bool)> done = {});
    // The record of a form for a tenant: the tenant document itself for "tenants", else the one published
    // production record of the form's collection under the tenant's name; none when there is none, refused
    // when two are published. Blocks: call it off the main thread.
    static AdminResult<std::optional<NativeTenantRecord>> loadFormRecord(const AdminScope& scope, const TenantFormSchema& form,
                                                                         const NativeTenantRecord& tenant);
    // The e-learning modules on offer: published "documentatie" of link type "e-learning", by "order",
    // titled in `language`; a course preview's title ends in `previewBadge` in brackets. Blocks.
    static AdminResult<std::vector<AdminSchool>> loadDocumentation(const AdminScope& scope, std::string_view language,
                                                                   std::string_view previewBadge);
    // Saves a form's payload for a tenant under the write lock (not while a load runs); a failure is
    // also `error`. Refused at once, with nothing held, while the lock is taken.
    void saveFormRecord(const TenantFormSchema& form, const NativeTenantRecord& tenant, const std::optional<NativeTenantRecord>& original,
                        Record payload, std::function<std::string(std::string_view)> translate,
                        std::function<void(std::optional<AdminResult<void>>)> done);
    // Has the backend replace an API-key record's OpenAI key (super only), also while the list loads.
    // None when refused at once.
    void rotateOpenAIApiKey(std::string recordID, Record record, Record tenantData,
                            std::function<void(std::optional<AdminResult<bool>>)> done);

    // The edition the console runs in.
    DesktopBrand edition() const;

    // The agreement and billing screens' work for one tenant, keyed by its "tenant" (none: refused): the
    // session is checked first, the calls run on the pool, `done` runs on the main thread. Neither flag
    // is taken: those screens keep their own busy state beside the list and its writes.
    // The customer of the tenant's subscription record, loaded through the model's "abonnementen" form;
    // the first step of every operation below.
    void resolveCustomerID(const NativeTenantRecord& tenant, std::function<void(AdminResult<QString>)> done);
    // The customers the tenant may be linked to: every one for a super administrator, by company name.
    void loadCustomers(const NativeTenantRecord& tenant, std::function<void(AdminResult<std::vector<AdminSchool>>)> done);
    // The customer's stored documents.
    void loadGeneralDocuments(const NativeTenantRecord& tenant,
                              std::function<void(AdminResult<std::vector<NativeBillingEntry>>)> done);
    // Stores a signed agreement with the customer's documents, referenced by the tenant's title.
    void uploadProcessingAgreement(const NativeTenantRecord& tenant, QByteArray pdf,
                                   std::function<void(AdminResult<void>)> done);
    // The PDF of one stored attachment.
    void downloadDocument(const NativeTenantRecord& tenant, QString documentID, QString attachmentID,
                          std::function<void(AdminResult<QByteArray>)> done);
    // (subscriptions, recurring invoices).
    void loadSubscriptions(
        const NativeTenantRecord& tenant,
        std::function<void(AdminResult<std::pair<std::vector<NativeBillingEntry>, std::vector<NativeBillingEntry>>>)>
            done);
    // The bookkeeping service's page of the kind ("portal", "invoices" or "subscriptions").
    void customerPortalURL(QString kind, const NativeTenantRecord& tenant, std::optional<QString> subscriptionID,
                           std::function<void(AdminResult<QUrl>)> done);
    // The tenant's contract snapshot, none when there is none.
    void loadSubscriptionDetails(const NativeTenantRecord& tenant,
                                 std::function<void(AdminResult<std::optional<NativeSubscriptionDetails>>)> done);

    // Takes the flag and gives true, or gives false, changing nothing, when the lock refuses.
    bool beginLoad();
    void endLoad();
    // `duringLoad`: the key rotation may start while the list loads; every other write may not.
    bool beginWrite(bool duringLoad = false);
    void endWrite();

    // One action on a customer's provisioning run, for the super administrator only: refused at once
    // with the unavailable failure while a load or write runs, the session checked before anything
    // is held; `saving` is held until the reply has been checked and decoded.
    void manageTenantSetup(std::string customerID, std::string action, std::optional<NativeTenantSetup> current, Record input,
                           std::function<void(AdminResult<NativeTenantSetup>)> done);

Q_SIGNALS:
    void changed();

private:
    // Runs `work` on the pool with the console's scope after the session check, and hands its result to `done`.
    template <typename Result>
    void tenantWork(std::function<Result(const AdminScope&)> work, std::function<void(Result)> done);

    QPointer<NativeAdminModel> admin_;
    bool isSuper_ = false;
    bool canOpen_ = false;
    std::string owner_;
    bool loading_ = false;
    bool saving_ = false;
    std::vector<NativeTenantRecord> tenants_;
    std::vector<TenantFormSchema> forms_;
    std::optional<std::string> error_;
};

} // namespace Korvane::Admin
