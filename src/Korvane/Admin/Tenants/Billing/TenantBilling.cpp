// The agreement and billing screens' backend reads and writes through the bookkeeping service's functions.

#include "Korvane/Admin/Tenants/Billing/TenantBilling.h"

#include "Korvane/Admin/Tenants/Model/TenantRecords.h"
#include "Korvane/Admin/Tenants/Model/TenantStore.h"
#include "Korvane/Admin/Tenants/Model/NativeTenantModel.h"
#include "Korvane/Backend/BackendCallable.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTimeZone>

#include <chrono>
#include <QJsonObject>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// The reply, which must be a map, once the session is checked again.
AdminResult<QJsonObject> mapReply(const AdminScope& scope, std::string_view function, AnyValue::Map payload)
{
    // Shared by the calls to the service's functions below. A failed call is reported with its own
    // error, translated by errorInfo.
    auto reply = BackendCallable(scope.services.functions, std::string(function)).call(AnyValue(std::move(payload)));
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    // Access is tested after the call because the session can change while the reply is under way;
    // a reply that arrives after access is lost is dropped.
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!reply->mapValue()) return std::unexpected(unavailableFailure());
    return billingJSON(*reply).toObject();
}

// The reply as a map whose "success" is true.
AdminResult<QJsonObject> successfulReply(const AdminScope& scope, std::string_view function, AnyValue::Map payload)
{
    auto object = mapReply(scope, function, std::move(payload));
    // A failure from mapReply passes through untouched, since the left side is false for it. A
    // missing "success", or one holding the text "true", is turned into a failure.
    if (object && object->value(QStringLiteral("success")) != QJsonValue(true)) return std::unexpected(unavailableFailure());
    return object;
}

// Converts to UTF-8, the encoding in which tenant keys and ids go into payloads and queries.
AnyValue text(const QString& value) { return AnyValue(value.toStdString()); }

} // namespace

// The step from a tenant to the customer id that the service's functions take as "klantId". The
// document, subscription and portal functions below go through it before their own call, so they
// inherit its access and tenant checks. Each way of not finding an id is a failure, so a caller
// that gets a value can send it straight on.
AdminResult<QString> resolveCustomerID(const AdminScope& scope, const QString& tenant, const std::vector<TenantFormSchema>& forms)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    // An empty tenant is refused for everyone. A root super may name any other tenant; the rest
    // may name only the one in their own context.
    if (tenant.isEmpty() || (!scope.isRootSuper() && tenant.toStdString() != scope.context.tenant.tenant))
        return std::unexpected(unavailableFailure());
    // The tenant's one published subscription record, as its form loads it: two of them name no customer.
    const auto* subscriptions = tenantForm(forms, "abonnementen");
    if (!subscriptions) return std::unexpected(unavailableFailure());
    // Built just for this lookup, with the tenant key as its only data.
    const NativeTenantRecord record{{}, {{"tenant", text(tenant)}}};
    auto found = NativeTenantModel::loadFormRecord(scope, *subscriptions, record);
    // Two levels are told apart: a load that failed keeps its own error, while a load that worked
    // but found no record becomes the general failure below. Access is tested between them, before
    // the record is used.
    if (!found) return std::unexpected(found.error());
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!*found) return std::unexpected(unavailableFailure());
    // A record without a usable customer id ends in the same failure as a missing record.
    if (auto id = tenantCustomerIDs((*found)->data)) return QString::fromStdString(*id);
    return std::unexpected(unavailableFailure());
}

AdminResult<std::vector<NativeBillingEntry>> loadGeneralDocuments(const AdminScope& scope, const QString& tenant)
{
    auto customer = resolveCustomerID(scope, tenant);
    if (!customer) return std::unexpected(customer.error());
    // One request is made, with per_page set to 100, and its "data" goes to billingEntries without
    // a type test here.
    auto reply = successfulReply(scope, "getGeneralDocuments", {{"klantId", text(*customer)}, {"per_page", AnyValue(100)}});
    if (!reply) return std::unexpected(reply.error());
    return billingEntries(reply->value(QStringLiteral("data")));
}

AdminResult<QByteArray> downloadDocument(const AdminScope& scope, const QString& tenant, const QString& documentID,
                                         const QString& attachmentID)
{
    auto customer = resolveCustomerID(scope, tenant);
    if (!customer) return std::unexpected(customer.error());
    // A download's reply is its "data" alone; it need not say "success".
    auto reply = mapReply(scope, "downloadDocument",
                                 {{"klantId", text(*customer)}, {"documentId", text(documentID)}, {"attachmentId", text(attachmentID)}});
    if (!reply) return std::unexpected(reply.error());
    const auto data = reply->value(QStringLiteral("data"));
    // The length is tested before decoding, so an oversized text is never decoded. The largest
    // accepted PDF, 6,291,456 bytes, takes 8,388,608 base64 characters and fits under this limit
    // of 9,437,184.
    if (!data.isString() || data.toString().size() > maximumDownloadBase64Bytes) return std::unexpected(unavailableFailure());
    // Strict decoding refuses the whole text at the first invalid character. The PDF test below is
    // still needed for size: a text at the limit decodes to as much as 7,077,888 bytes, more than
    // a PDF may have.
    const auto decoded = QByteArray::fromBase64Encoding(data.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || !isAcceptablePDF(decoded.decoded)) return std::unexpected(unavailableFailure());
    return decoded.decoded;
}

AdminResult<void> uploadProcessingAgreement(const AdminScope& scope, const QString& tenant, const QString& displayName,
                                            const QByteArray& pdf)
{
    // Tested before the customer is resolved, so an unacceptable file causes no backend traffic.
    if (!isAcceptablePDF(pdf)) return std::unexpected(unavailableFailure());
    auto customer = resolveCustomerID(scope, tenant);
    if (!customer) return std::unexpected(customer.error());
    // The file name is the same for every tenant; displayName goes into the reference alone. The
    // reply's content is not used beyond its "success".
    auto reply = successfulReply(scope, "uploadDocumentToMoneybird",
                                 {{"klantId", text(*customer)},
                                  {"pdfBase64", AnyValue(pdf.toBase64().toStdString())},
                                  {"filename", AnyValue("verwerkersovereenkomst.pdf")},
                                  {"reference", text(QStringLiteral("Verwerkersovereenkomst - ") + displayName)}});
    if (!reply) return std::unexpected(reply.error());
    return {};
}

AdminResult<std::pair<std::vector<NativeBillingEntry>, std::vector<NativeBillingEntry>>> loadSubscriptions(const AdminScope& scope,
                                                                                               const QString& tenant)
{
    auto customer = resolveCustomerID(scope, tenant);
    if (!customer) return std::unexpected(customer.error());
    auto reply = successfulReply(scope, "getSubscriptions", {{"klantId", text(*customer)}});
    if (!reply) return std::unexpected(reply.error());
    const auto data = reply->value(QStringLiteral("data"));
    // Both lists sit inside "data", so anything but an object there fails the load instead of
    // showing two empty lists.
    if (!data.isObject()) return std::unexpected(unavailableFailure());
    // Subscriptions come first and recurring invoices second. Both halves have the same type, so
    // swapping them would still compile.
    return std::pair{billingEntries(data.toObject().value(QStringLiteral("subscriptions"))),
                     billingEntries(data.toObject().value(QStringLiteral("recurringInvoices")))};
}

AdminResult<std::optional<NativeSubscriptionDetails>> loadSubscriptionDetails(const AdminScope& scope, const QString& tenant)
{
    // This read goes to the stored CRM snapshot and needs no customer id. It does not pass through
    // resolveCustomerID and therefore repeats the same access and tenant checks itself.
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (tenant.isEmpty() || (!scope.isRootSuper() && tenant.toStdString() != scope.context.tenant.tenant))
        return std::unexpected(unavailableFailure());
    const auto global = scope.global();
    if (!global) return std::unexpected(unavailableFailure());
    // Asks the server rather than a local cache, and narrows the collection to documents whose
    // locale is the tenant key.
    auto found = global->collection("abonnementsgegevens")
                     .where("_fl_meta_.locale", CloudBackend::FilterOperator::equal, text(tenant))
                     .get(CloudBackend::Source::server);
    if (!found) return std::unexpected(errorInfo(found.error()));
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    for (const auto& document : found->documents) {
        // The locale filter can match several documents; the one whose id equals the tenant key is
        // the contract.
        if (QString::fromUtf8(document.id().data(), static_cast<qsizetype>(document.id().size())) != tenant) continue;
        // The snapshot is a copy as JSON, in which "opgehaaldOp" is overwritten if it was stored
        // as a timestamp. A moment 1,500 ms after the epoch becomes "1970-01-01T00:00:01.500Z"; a
        // value of another type stays as billingJSON gave it.
        auto snapshot = billingJSON(AnyValue(document.data())).toObject();
        // A stored timestamp is read as the moment it names.
        if (const auto* fetched = document.get("opgehaaldOp"))
            if (const auto moment = fetched->timestampValue())
                snapshot.insert(QStringLiteral("opgehaaldOp"),
                                QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                   moment->timePoint().time_since_epoch())
                                                                   .count(),
                                                               Qt::UTC)
                                    .toString(Qt::ISODateWithMs));
        return std::optional<NativeSubscriptionDetails>(NativeSubscriptionDetails::decode(snapshot));
    }
    // No matching document is a success holding nothing, so callers can tell a tenant without a
    // snapshot from a read that failed.
    return std::optional<NativeSubscriptionDetails>();
}

AdminResult<QUrl> customerPortalURL(const AdminScope& scope, const QString& tenant, const QString& kind,
                                    const std::optional<QString>& subscriptionID)
{
    if (!isPortalKind(kind)) return std::unexpected(unavailableFailure());
    auto customer = resolveCustomerID(scope, tenant);
    if (!customer) return std::unexpected(customer.error());
    AnyValue::Map payload{{"klantId", text(*customer)}, {"type", text(kind)}};
    // The key is left out entirely when no subscription is given, rather than sent empty.
    if (subscriptionID) payload.insert_or_assign("subscriptionId", text(*subscriptionID));
    auto reply = successfulReply(scope, "getCustomerPortalUrl", std::move(payload));
    if (!reply) return std::unexpected(reply.error());
    const auto link = reply->value(QStringLiteral("url"));
    if (!link.isString()) return std::unexpected(unavailableFailure());
    // The link is not returned as received: it has to pass billingPortalURL against the service's
    // domain, and a link that yields no URL there fails the request.
    auto url = billingPortalURL(link.toString(), billingServiceDomain());
    if (!url) return std::unexpected(unavailableFailure());
    return *url;
}

} // namespace Korvane::Admin
