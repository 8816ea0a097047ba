// The agreement and billing screens' backend reads and writes for one tenant.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Tenants/Billing/AgreementRecords.h"
#include "Korvane/Admin/Tenants/Model/TenantRecords.h"
#include "Korvane/Admin/Tenants/Records/BillingRecords.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>
#include <vector>

// The agreement and billing screens' reads and writes through the bookkeeping service's backend
// functions, for one tenant (its key, as in "tenants"/"tenant"). Each blocks: run it on the pool with
// a scope copied on the main thread. Access is checked before the first read and again before a
// reply is used; a malformed reply, another tenant's customer for anyone but the platform's super
// administrator, or a refused PDF is `unavailableFailure()`; call errors pass unchanged.
namespace Korvane::Admin {

// The customer of the tenant's subscription record, loaded through the catalogue's "abonnementen"
// form; without that form there is no customer.
AdminResult<QString> resolveCustomerID(const AdminScope& scope, const QString& tenant,
                                       const std::vector<TenantFormSchema>& forms = tenantForms());
// The customer's stored documents, "per_page" 100.
AdminResult<std::vector<NativeBillingEntry>> loadGeneralDocuments(const AdminScope& scope, const QString& tenant);
// The PDF of one attachment, checked as an upload is.
AdminResult<QByteArray> downloadDocument(const AdminScope& scope, const QString& tenant, const QString& documentID,
                                         const QString& attachmentID);
// The signed agreement, refused before any call unless it is a PDF the service takes. `displayName`
// names the tenant in the document's reference.
AdminResult<void> uploadProcessingAgreement(const AdminScope& scope, const QString& tenant, const QString& displayName,
                                            const QByteArray& pdf);
// (subscriptions, recurring invoices).
AdminResult<std::pair<std::vector<NativeBillingEntry>, std::vector<NativeBillingEntry>>> loadSubscriptions(const AdminScope& scope,
                                                                                               const QString& tenant);
// The CRM snapshot "abonnementsgegevens/<tenant>" (of that locale), none when there is none; only the
// own tenant unless the platform's super administrator asks.
AdminResult<std::optional<NativeSubscriptionDetails>> loadSubscriptionDetails(const AdminScope& scope, const QString& tenant);
// The kind must be "portal", "invoices" or "subscriptions" (checked before anything else); the link
// must pass `billingPortalURL`.
AdminResult<QUrl> customerPortalURL(const AdminScope& scope, const QString& tenant, const QString& kind,
                                    const std::optional<QString>& subscriptionID);

} // namespace Korvane::Admin
