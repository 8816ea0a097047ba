// The rules of the bookkeeping service's draft invoices and the AI costs written into them.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The draft invoices of the bookkeeping service and the month's AI costs written into them: the
// "updateInvoice" payload and the match of a subscription row to its invoice. Pure; any thread.
namespace Korvane::Admin {

using InvoiceMap = DesktopCore::AnyValue::Map;

struct InvoiceProvider {
    std::string_view key;        // in a tenant's cost entry
    std::string_view payloadKey; // in the "updateInvoice" payload
    std::vector<std::string_view> lineTexts;
};

// The five providers in the order they are handled.
const std::vector<InvoiceProvider>& invoiceProviders();

// The payload of "updateInvoice" for a draft invoice, a tenant's cost entry and the euros per
// dollar; none when the invoice may not be updated with these figures. The payload is in dollars:
// euro costs are divided by the rate, dollar costs pass. The same inputs always give an equal
// payload, so a payload rebuilt from freshly read data can be compared with the shown one.
std::optional<InvoiceMap> decodeInvoice(const InvoiceMap& invoice, const InvoiceMap& costs, double usdToEurRate);

// "openAI: 12.5 USD", "openAI: <error>" (an error line) or "openAI: —": what the backend sent,
// neither rounded nor converted.
struct ProviderCostLine {
    std::string text;
    bool error = false;
};
ProviderCostLine providerCostLine(const InvoiceMap* costEntry, std::string_view provider);

// The invoices by "contact_id", each contact to its first invoice in list order; built once per
// load so matching every row is not a scan of every invoice.
class InvoiceIndex {
public:
    explicit InvoiceIndex(const std::vector<InvoiceMap>* invoices = nullptr);
    // The first invoice of the contact, or none for an empty id or no match.
    const InvoiceMap* invoiceFor(std::string_view contactId) const;

private:
    const std::vector<InvoiceMap>* invoices_ = nullptr;
    std::unordered_map<std::string, std::size_t> first_;
};

// The same match by a scan of the list, kept for the benchmark's comparison.
const InvoiceMap* scannedInvoiceFor(const std::vector<InvoiceMap>& invoices, std::string_view contactId);

} // namespace Korvane::Admin
