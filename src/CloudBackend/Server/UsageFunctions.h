// The local server's platform usage and price functions.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

#include <memory>

namespace CloudBackend {

// The platform's usage and price functions, for a "super" of "default" only; anyone else gets
// permission-denied. Measurements live in the central database's "usageMeasurements" ({tenant,
// month?, provider, model, schoolName?, requests, unpriced, input, output, ..., amount, currency}; a
// measurement without a month is the demo's and stands in every month), prices in "usagePrices".
//   "getUsageComparison" {tenant, month "YYYY-MM"} -> {success, rows: the tenant's measurements of the
//                        month, by provider then model}
//   "listUsagePrices"    {} -> {success, prices: by provider, model, then newest "effective_from" first}
//   "saveUsagePrice"     {provider, model, pricing: {unit, currency, effectiveFrom, ...}} -> {success, id};
//                        the price of the same provider, model and date is replaced
//   "getAllTenantsCosts" {tenantIds} -> {success, costs: per tenant {provider: {cost, currency}, providerErrors?},
//                        usdToEurRate}; a provider measured in two currencies gets an error instead of a cost
//   "getInvoices"        {} -> {success, data: the bookkeeping stand-in's draft invoices ("conceptFacturen")}
//   "updateInvoice"      {invoiceId, usdToEurRate, <provider>Cost in dollars, expectedUpdatedAt?} -> {success};
//                        writes each cost as euros into its line; a non-draft or an invoice whose
//                        "updated_at" differs from expectedUpdatedAt is failed-precondition and untouched
void registerUsageFunctions(const std::shared_ptr<LocalBackend>& backend);

} // namespace CloudBackend
