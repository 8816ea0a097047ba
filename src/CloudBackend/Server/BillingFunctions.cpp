// The local stand-in of the bookkeeping service behind the console's agreement and billing screens.

#include "CloudBackend/Server/BillingFunctions.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/CallValues.h"
#include "CloudBackend/Server/CallerTenant.h"
#include "CloudBackend/Server/EngineFunction.h"
#include "CloudBackend/Storage.h"

#include "DesktopCore/Base64.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

using Reply = std::expected<AnyValue, BackendError>;

// 6 × 1024 × 1024 bytes. Upload applies it to the encoded and the decoded size, and download
// passes it to storage as its limit, so lowering it also affects objects that are already stored.
constexpr std::size_t maximumPDFBytes = 6'291'456;

// Takes the map by value so callers can move a finished reply in. A "success" entry already in the
// map, for instance one copied from a stored record, is overwritten.
AnyValue succeeded(AnyValue::Map reply)
{
    reply.insert_or_assign("success", AnyValue(true));
    return AnyValue(std::move(reply));
}
// Gives 18 decimal digits as text, because leading zeros count and must survive. Nothing checks
// whether the id is already taken; uniqueness rests on the 10^18 possible values.
std::string newIdentifier()
{
    // One generator per thread, seeded on that thread's first call, so concurrent calls share no
    // state and need no lock.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    constexpr std::string_view digits = "0123456789";
    std::string id;
    for (int i = 0; i < 18; ++i) id.push_back(digits[random() % digits.size()]);
    return id;
}

// UTC time with every field zero-padded to a fixed width, so comparing two results as text also
// compares them in time. The ordering on "createdAt" depends on that.
std::string isoNow()
{
    const auto moment = std::chrono::system_clock::now();
    const auto seconds = std::chrono::system_clock::to_time_t(moment);
    // The remainder keeps only the part below one second: a count of 1234567 ms gives 567. Seconds
    // and milliseconds come from the same clock reading, so they describe one moment.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count() % 1000;
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[96];
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                  parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(millis));
    return text;
}

// The customer a call names, once the caller may act for it.
std::expected<std::string, BackendError> customer(LocalBackend& engine, const CallContext& context, const AnyValue& payload)
{
    // The checks run from caller to customer: signed in, tenant known, role sufficient, and only
    // then is the customer record read. A caller without the role therefore learns nothing about
    // the id it sent.
    if (!context.uid) return std::unexpected(functionsError(StatusCode::unauthenticated, "sign in first"));
    const AnyValue claims(context.claims);
    auto callerTenant = callerTenantKey(engine, claims);
    if (!callerTenant) return std::unexpected(callerTenant.error());
    // Two different outcomes: the check above catches a lookup that failed, this one a lookup that
    // worked but found no tenant.
    if (!*callerTenant) return std::unexpected(functionsError(StatusCode::permissionDenied, "the account's tenant is unknown"));
    // The "super" claim reaches across tenants only when the caller belongs to "default". A super
    // of another tenant still needs "badmin" below and is held to that tenant's own customers.
    const bool rootSuper = **callerTenant == "default" && flag(claims, "super");
    if (!rootSuper && !flag(claims, "badmin")) return std::unexpected(functionsError(StatusCode::permissionDenied, "board administrators only"));
    const auto* klantId = text(payload, "klantId");
    // The id becomes part of document and storage paths here and in the handlers, so it has to be
    // one valid path segment before it is joined to anything.
    if (!klantId || !isValidPathSegmentID(*klantId)) return std::unexpected(functionsError(StatusCode::invalidArgument, "name the customer"));
    auto record = engine.firestore()->document("klanten/" + *klantId).get(Source::server);
    if (!record) return std::unexpected(record.error());
    if (!rootSuper) {
        // Whether another organisation's customer exists is not told.
        const auto* owner = record->exists() ? record->get("tenant") : nullptr;
        if (!owner || !owner->stringValue() || *owner->stringValue() != **callerTenant)
            return std::unexpected(functionsError(StatusCode::permissionDenied, "another organisation's customer"));
    }
    // Only a root super can get here with a missing record; for other callers a missing record has
    // no owner and was refused above.
    if (!record->exists()) return std::unexpected(functionsError(StatusCode::notFound, "no such customer"));
    return *klantId;
}

// Wraps a handler so that it runs only after customer() has accepted the call, and passes it the
// checked id. Handlers rely on this and do no access checks of their own, so they should not be
// registered without it.
template <typename Handler> FunctionHandler served(const std::shared_ptr<LocalBackend>& backend, Handler handler)
{
    // The backend is held weakly, so a registered function does not keep it alive. The lock below
    // does keep it alive for the length of one call.
    return [weak = std::weak_ptr<LocalBackend>(backend), handler](const AnyValue& request, const CallContext& context,
                                                                  const StreamMessageHandler&) -> Reply {
        const auto engine = weak.lock();
        if (!engine) return std::unexpected(functionsError(StatusCode::unavailable, "the backend is shutting down"));
        const auto& payload = callPayload(request);
        auto klantId = customer(*engine, context, payload);
        if (!klantId) return std::unexpected(klantId.error());
        return handler(*engine, *klantId, payload);
    };
}

Reply upload(LocalBackend& engine, const std::string& klantId, const AnyValue& payload)
{
    const auto* encoded = text(payload, "pdfBase64");
    const auto* filename = text(payload, "filename");
    const auto* reference = text(payload, "reference");
    if (!encoded || !filename || !reference || filename->empty() || filename->size() > 200 || reference->size() > 500)
        return std::unexpected(functionsError(StatusCode::invalidArgument, "pdfBase64, filename and reference are required"));
    // Base64 turns each started group of 3 bytes into 4 characters, so the limit is 6291458 / 3 *
    // 4 = 8388608 characters. Testing the text first avoids decoding an oversized payload.
    if (encoded->size() > (maximumPDFBytes + 2) / 3 * 4)
        return std::unexpected(functionsError(StatusCode::invalidArgument, "the PDF is larger than 6 MiB"));
    const auto bytes = DesktopCore::base64Decode(*encoded);
    static constexpr std::string_view magic = "%PDF-";
    // The length tests must stay ahead of the comparison, which reads the first five bytes; the
    // short-circuit keeps it from reading past a shorter result.
    if (!bytes || bytes->empty() || bytes->size() > maximumPDFBytes || bytes->size() < magic.size()
        || std::string_view(reinterpret_cast<const char*>(bytes->data()), magic.size()) != magic)
        return std::unexpected(functionsError(StatusCode::invalidArgument, "not a PDF of at most 6 MiB"));
    const auto documentId = newIdentifier();
    const auto attachmentId = newIdentifier();
    const auto base = "klanten/" + klantId;
    // Text in ISO form, so the newest sorts last within a second's precision; the id breaks ties.
    const auto now = isoNow();
    // The PDF is an object of its own: a record holds at most 1 MiB.
    const auto object = "billing/" + klantId + "/" + attachmentId + ".pdf";
    // The object is stored before any record is written, so a failed upload leaves no record
    // pointing at a missing PDF.
    if (auto stored = engine.storage()->upload(object, *bytes, "application/pdf", {}, {}); !stored)
        return std::unexpected(stored.error());
    // Both records go into one batch, so a document is not listed without the attachment record
    // that download needs. That record's "documentId" ties the two together.
    auto batch = engine.firestore()->batch();
    batch.set(engine.firestore()->document(base + "/bijlagen/" + attachmentId),
              {{"documentId", AnyValue(documentId)}, {"object", AnyValue(object)}});
    AnyValue::Map attachment{{"id", AnyValue(attachmentId)}, {"filename", AnyValue(*filename)},
                             {"content_type", AnyValue("application/pdf")}, {"file_size", AnyValue(static_cast<std::int64_t>(bytes->size()))}};
    batch.set(engine.firestore()->document(base + "/documenten/" + documentId),
              {{"id", AnyValue(documentId)}, {"reference", AnyValue(*reference)}, {"createdAt", AnyValue(now)},
               {"attachments", AnyValue(AnyValue::Array{AnyValue(std::move(attachment))})}});
    if (auto written = batch.commit(); !written) return std::unexpected(written.error());
    return succeeded({{"documentId", AnyValue(documentId)}});
}

Reply documents(LocalBackend& engine, const std::string& klantId, const AnyValue& payload)
{
    std::int64_t perPage = 100;
    // Without "per_page" the limit stays 100. A fraction within the range is cut off, so 2.9 gives
    // 2, while 0.5 and 100.5 are refused.
    if (const auto* given = payload["per_page"]) {
        const auto number = given->numberValue();
        if (!number || *number < 1 || *number > 100) return std::unexpected(functionsError(StatusCode::invalidArgument, "per_page: 1 to 100"));
        perPage = static_cast<std::int64_t>(*number);
    }
    auto found = engine.firestore()->collection("klanten/" + klantId + "/documenten").orderBy("createdAt", true).limit(perPage).get(Source::server);
    if (!found) return std::unexpected(found.error());
    AnyValue::Array list;
    for (const auto& document : found->documents) {
        auto data = document.data();
        // "createdAt" serves only the ordering and is left out of the reply. The id is taken from
        // the document's own name and replaces a stored "id".
        data.erase("createdAt");
        data.insert_or_assign("id", AnyValue(std::string(document.id())));
        list.emplace_back(std::move(data));
    }
    return succeeded({{"data", AnyValue(std::move(list))}});
}

Reply download(LocalBackend& engine, const std::string& klantId, const AnyValue& payload)
{
    const auto* documentId = text(payload, "documentId");
    const auto* attachmentId = text(payload, "attachmentId");
    if (!documentId || !attachmentId || !isValidPathSegmentID(*documentId) || !isValidPathSegmentID(*attachmentId))
        return std::unexpected(functionsError(StatusCode::invalidArgument, "documentId and attachmentId are required"));
    auto stored = engine.firestore()->document("klanten/" + klantId + "/bijlagen/" + *attachmentId).get(Source::server);
    if (!stored) return std::unexpected(stored.error());
    // The attachment must belong to the document named in the call. A missing record and a
    // mismatch get the same answer.
    const auto* owner = stored->exists() ? stored->get("documentId") : nullptr;
    if (!owner || !owner->stringValue() || *owner->stringValue() != *documentId)
        return std::unexpected(functionsError(StatusCode::notFound, "no such attachment"));
    // Seeded attachments keep their small PDF in the record itself.
    if (const auto* inline_ = stored->get("pdfBase64"); inline_ && inline_->stringValue()) return succeeded({{"data", *inline_}});
    // The path must lie under this customer's own prefix. The closing slash matters: for customer
    // 12, "billing/12/" does not match "billing/123/x.pdf".
    const auto* object = stored->get("object");
    if (!object || !object->stringValue() || !object->stringValue()->starts_with("billing/" + klantId + "/"))
        return std::unexpected(functionsError(StatusCode::notFound, "no such attachment"));
    auto bytes = engine.storage()->download(*object->stringValue(), static_cast<std::int64_t>(maximumPDFBytes), {});
    if (!bytes) return std::unexpected(bytes.error());
    return succeeded({{"data", AnyValue(DesktopCore::base64Encode(*bytes))}});
}

// A list in the order the bookkeeping service keeps ("order"), each entry with its "id".
std::expected<AnyValue, BackendError> listed(LocalBackend& engine, const std::string& path)
{
    auto found = engine.firestore()->collection(path).orderBy("order").get(Source::server);
    if (!found) return std::unexpected(found.error());
    AnyValue::Array list;
    for (const auto& document : found->documents) {
        auto data = document.data();
        data.erase("order");
        data.insert_or_assign("id", AnyValue(std::string(document.id())));
        list.emplace_back(std::move(data));
    }
    return AnyValue(std::move(list));
}

// Both lists must be read for the call to succeed; an error in either one is returned instead of a
// partial answer.
Reply subscriptions(LocalBackend& engine, const std::string& klantId, const AnyValue&)
{
    auto subscriptionList = listed(engine, "klanten/" + klantId + "/abonnementen");
    if (!subscriptionList) return std::unexpected(subscriptionList.error());
    auto invoiceList = listed(engine, "klanten/" + klantId + "/terugkerendeFacturen");
    if (!invoiceList) return std::unexpected(invoiceList.error());
    return succeeded({{"data", AnyValue(AnyValue::Map{{"subscriptions", std::move(*subscriptionList)},
                                                      {"recurringInvoices", std::move(*invoiceList)}})}});
}

Reply portal(LocalBackend&, const std::string& klantId, const AnyValue& payload)
{
    const auto* type = text(payload, "type");
    if (!type || (*type != "portal" && *type != "invoices" && *type != "subscriptions"))
        return std::unexpected(functionsError(StatusCode::invalidArgument, "type: portal, invoices or subscriptions"));
    std::string url = std::string("https://") + localBillingDomain + "/portal/" + klantId;
    // The type becomes a path segment, which is why only the three fixed words pass above. For
    // customer 12, "portal" gives the path /portal/12 and "invoices" gives /portal/12/invoices.
    if (*type != "portal") url += "/" + *type;
    // Optional, but a value that is present and malformed fails the call rather than being
    // ignored.
    if (const auto* subscription = payload["subscriptionId"]) {
        if (!subscription->stringValue() || !isValidPathSegmentID(*subscription->stringValue()))
            return std::unexpected(functionsError(StatusCode::invalidArgument, "subscriptionId is not a plain identifier"));
        url += "/" + *subscription->stringValue();
    }
    return succeeded({{"url", AnyValue(url)}});
}

// The prepaid API account of a tenant, kept as one record "apiVoorschotten/<tenant>"; a tenant
// without one is answered as not linked. For the tenant's board administrators or the platform's super.
Reply prepayment(LocalBackend& engine, const AnyValue& payload, const CallContext& context)
{
    // This call names a tenant instead of a customer, so customer() cannot guard it and the
    // sign-in and tenant checks are made here.
    if (!context.uid) return std::unexpected(functionsError(StatusCode::unauthenticated, "sign in first"));
    const AnyValue claims(context.claims);
    auto callerTenant = callerTenantKey(engine, claims);
    if (!callerTenant) return std::unexpected(callerTenant.error());
    if (!*callerTenant) return std::unexpected(functionsError(StatusCode::permissionDenied, "the account's tenant is unknown"));
    const auto* tenant = text(payload, "tenant");
    if (!tenant || !isValidPathSegmentID(*tenant)) return std::unexpected(functionsError(StatusCode::invalidArgument, "name the tenant"));
    const bool rootSuper = **callerTenant == "default" && flag(claims, "super");
    // Within its own tenant either role is enough. A "badmin" of tenant a may read a but not b,
    // and a "badmin" of "default" without "super" reads only "default".
    const bool ownBoard = **callerTenant == *tenant && (flag(claims, "badmin") || flag(claims, "super"));
    if (!rootSuper && !ownBoard) return std::unexpected(functionsError(StatusCode::permissionDenied, "the tenant's billing administrators only"));
    auto record = engine.firestore()->document("apiVoorschotten/" + *tenant).get(Source::server);
    if (!record) return std::unexpected(record.error());
    // Having no account is a normal, successful answer; callers must look at "linked", not only at
    // "success".
    if (!record->exists()) return succeeded({{"linked", AnyValue(false)}, {"reason", AnyValue("no-prepayment-account")}});
    // The whole record is returned, so any field added to it becomes visible to the tenant's
    // administrators.
    auto reply = record->data();
    reply.insert_or_assign("linked", AnyValue(true));
    return succeeded(std::move(reply));
}

} // namespace

// The names are the keys under which the functions are registered, so renaming one breaks its
// callers. The first five go through served() and need a "klantId"; the last does its own checks
// and takes the call context, so it uses engineFunction().
void registerBillingFunctions(const std::shared_ptr<LocalBackend>& backend)
{
    auto& registry = backend->functionRegistry();
    registry.registerFunction("uploadDocumentToMoneybird", served(backend, upload));
    registry.registerFunction("getGeneralDocuments", served(backend, documents));
    registry.registerFunction("downloadDocument", served(backend, download));
    registry.registerFunction("getSubscriptions", served(backend, subscriptions));
    registry.registerFunction("getCustomerPortalUrl", served(backend, portal));
    registry.registerFunction("getTenantApiPrepaymentOverview", engineFunction(backend, prepayment));
}

} // namespace CloudBackend
