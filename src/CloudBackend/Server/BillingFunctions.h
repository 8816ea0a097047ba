// The local server's customer billing functions over a stand-in of the bookkeeping service.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

#include <memory>

namespace CloudBackend {

// Registers the customer billing functions the console's agreement and billing screens call, over a
// local stand-in of the bookkeeping service kept in the central database: the customer "klanten/<klantId>"
// (its "tenant" names the organisation it belongs to), its documents "klanten/<klantId>/documenten"
// ({reference, attachments: [{id, filename}]}) with their PDFs as objects under "billing/<klantId>/" (named by
// "klanten/<klantId>/bijlagen"), its
// subscriptions in "klanten/<klantId>/abonnementen" and its recurring invoices in
// "klanten/<klantId>/terugkerendeFacturen". Each needs "super" in "default", or "badmin" in the
// customer's own tenant; anyone else gets permission-denied, an unknown customer not-found.
//   "uploadDocumentToMoneybird" {klantId, pdfBase64, filename, reference} -> {success, documentId}: keeps the
//                               PDF (1 to 6,291,456 bytes starting "%PDF-", else invalid-argument)
//   "getGeneralDocuments"       {klantId, per_page} -> {success, data: the documents, newest first, at most per_page (1-100)}
//   "downloadDocument"          {klantId, documentId, attachmentId} -> {success, data: the PDF's base64}
//   "getSubscriptions"          {klantId} -> {success, data: {subscriptions, recurringInvoices}}
//   "getCustomerPortalUrl"      {klantId, type: "portal" | "invoices" | "subscriptions", subscriptionId?}
//                               -> {success, url: an https link on the billing domain}
//   "getTenantApiPrepaymentOverview" {tenant} -> {success, linked, ...}: the record "apiVoorschotten/<tenant>"
//                               ({klant, tenant, balance, ledgerCoId, subscriptionDetails, largeSchoolCount,
//                               discounts, lines}) with linked true, else linked false with a reason; for the
//                               tenant's "badmin" or "super", or "super" in "default"
void registerBillingFunctions(const std::shared_ptr<LocalBackend>& backend);

// The billing service's domain that portal links are on.
inline constexpr const char* localBillingDomain = "billing.korvane.test";

} // namespace CloudBackend
