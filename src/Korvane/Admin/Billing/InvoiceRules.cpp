// The rules of draft invoices: the update payload and the match of a subscription to its invoice.

#include "Korvane/Admin/Billing/InvoiceRules.h"

#include <algorithm>
#include <cmath>
#include <charconv>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;

// Returns a pointer into the map, so it is valid only while that entry lives. Null means the key
// is absent; a key with a value of the wrong type still gives a pointer, which is why callers
// check the type separately.
const AnyValue* member(const InvoiceMap& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

// Changes ASCII letters only and ignores the locale, which is enough to compare currency codes.
std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Shortest text that reads back to the same number, never in exponent form.
std::string numberText(double number)
{
    // Fixed notation needs up to 309 digits before the point for the largest doubles and well over
    // 300 places after it for the smallest, so a buffer sized for ordinary amounts would fail and
    // give an empty text.
    char buffer[400];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed);
    return written.ec == std::errc() ? std::string(buffer, written.ptr) : std::string();
}

} // namespace

const std::vector<InvoiceProvider>& invoiceProviders()
{
    static const std::vector<InvoiceProvider> providers{
        {"openAI", "openAICost", {"Verbruikskosten API OpenAI"}},
        {"anthropic", "anthropicCost", {"Verbruikskosten API Claude", "Verbruikskosten API Anthropic"}},
        {"google", "googleCost", {"Verbruikskosten API Google"}},
        {"mistral", "mistralCost", {"Verbruikskosten API Mistral"}},
        {"blackForestLabs", "blackForestLabsCost", {"Verbruikskosten API Black Forest Labs"}},
    };
    return providers;
}

// A bad cost only leaves out its provider, while a problem with the invoice itself refuses the
// whole payload. The costs are gathered first because the line check below needs to know which
// providers have one.
std::optional<InvoiceMap> decodeInvoice(const InvoiceMap& invoice, const InvoiceMap& costs, double usdToEurRate)
{
    const auto* idValue = member(invoice, "id");
    const auto* id = idValue ? idValue->stringValue() : nullptr;
    if (!id || id->empty() || id->size() > 40
        || !std::all_of(id->begin(), id->end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // The rate is a divisor below, so zero, negative and NaN values have to stop here.
    if (!std::isfinite(usdToEurRate) || usdToEurRate <= 0) return std::nullopt;
    const auto* stateValue = member(invoice, "state");
    const auto* state = stateValue ? stateValue->stringValue() : nullptr;
    if (!state || *state != "draft") return std::nullopt;

    InvoiceMap payload{{"invoiceId", AnyValue(*id)}, {"usdToEurRate", AnyValue(usdToEurRate)}};
    const auto* errorsValue = member(costs, "providerErrors");
    const auto* errors = errorsValue ? errorsValue->mapValue() : nullptr;
    for (const auto& provider : invoiceProviders()) {
        if (errors) {
            if (const auto* error = member(*errors, provider.key)) {
                const auto* text = error->stringValue();
                // Only an empty text counts as no error; an error entry that is not text also
                // excludes the provider.
                if (!text || !text->empty()) continue;
            }
        }
        const auto* entryValue = member(costs, provider.key);
        const auto* entry = entryValue ? entryValue->mapValue() : nullptr;
        if (!entry || entry->empty()) continue;
        const auto* costValue = member(*entry, "cost");
        const auto cost = costValue ? costValue->numberValue() : std::nullopt;
        // Zero is a valid cost and stays in the payload.
        if (!cost || !std::isfinite(*cost) || *cost < 0) continue;
        const auto* currencyValue = member(*entry, "currency");
        const auto* currencyText = currencyValue ? currencyValue->stringValue() : nullptr;
        const auto currency = upper(currencyText ? *currencyText : std::string());
        double dollars = 0;
        // The rate is euros per dollar: EUR 9.20 at 0.92 becomes 10 dollars. Any currency other
        // than these two drops the provider.
        if (currency == "USD") dollars = *cost;
        else if (currency == "EUR") dollars = *cost / usdToEurRate;
        else continue;
        // Dividing by a very small rate can overflow to infinity even though both inputs are
        // finite.
        if (!std::isfinite(dollars)) continue;
        payload[std::string(provider.payloadKey)] = AnyValue(dollars);
    }

    const auto* detailsValue = member(invoice, "details");
    const auto* details = detailsValue ? detailsValue->arrayValue() : nullptr;
    if (!details) return std::nullopt;
    // An empty list passes this test and is refused further down, where no line has matched.
    if (!std::all_of(details->begin(), details->end(), [](const AnyValue& line) { return line.mapValue() != nullptr; }))
        return std::nullopt;
    bool anyLine = false;
    for (const auto& provider : invoiceProviders()) {
        int lines = 0;
        for (const auto& line : *details) {
            const auto* description = line["description"] ? line["description"]->stringValue() : nullptr;
            const std::string_view text = description ? std::string_view(*description) : std::string_view();
            // A line counts once for a provider even when it contains several of its texts.
            if (std::any_of(provider.lineTexts.begin(), provider.lineTexts.end(),
                            [&](std::string_view lineText) { return text.find(lineText) != std::string_view::npos; }))
                ++lines;
        }
        // With two lines for one provider it is ambiguous which should carry the cost, so nothing
        // is sent.
        if (lines > 1) return std::nullopt;
        // A line without a usable cost refuses the invoice, but a cost without a line does not:
        // with costs for openAI and google and only an OpenAI line, both costs stay in the
        // payload.
        if (lines == 1 && !payload.contains(provider.payloadKey)) return std::nullopt;
        anyLine = anyLine || lines == 1;
    }
    // The payload starts with two entries, so three means at least one cost. The timestamp must be
    // added after this test, or it would be counted as a cost.
    if (!anyLine || payload.size() < 3) return std::nullopt;
    if (const auto* updated = member(invoice, "updated_at"); updated && updated->stringValue())
        payload["expectedUpdatedAt"] = *updated;
    return payload;
}

// The flag in the result is true only for an error text, and an error takes precedence over a cost
// that is also present.
ProviderCostLine providerCostLine(const InvoiceMap* costEntry, std::string_view provider)
{
    const std::string name(provider);
    if (!costEntry) return {name + ": \u2014", false};
    if (const auto* errors = member(*costEntry, "providerErrors"); errors && errors->mapValue()) {
        if (const auto* error = member(*errors->mapValue(), provider); error && error->stringValue()
                                                                       && !error->stringValue()->empty())
            return {name + ": " + *error->stringValue(), true};
    }
    if (const auto* entry = member(*costEntry, provider); entry && entry->mapValue()) {
        const auto* cost = member(*entry->mapValue(), "cost");
        if (const auto number = cost ? cost->numberValue() : std::nullopt) {
            const auto* currency = member(*entry->mapValue(), "currency");
            const std::string currencyText = currency && currency->stringValue() ? *currency->stringValue() : "";
            // A value held as an integer is printed directly, the rest through numberText.
            const std::string amount = cost->intValue() ? std::to_string(*cost->intValue()) : numberText(*number);
            return {name + ": " + amount + " " + currencyText, false};
        }
    }
    return {name + ": \u2014", false};
}

// Keeps the pointer and stores positions, so the list must outlive the index and keep its order. A
// null list gives an index that finds nothing.
InvoiceIndex::InvoiceIndex(const std::vector<InvoiceMap>* invoices) : invoices_(invoices)
{
    if (!invoices_) return;
    first_.reserve(invoices_->size());
    for (std::size_t i = 0; i < invoices_->size(); ++i) {
        const auto* contact = member((*invoices_)[i], "contact_id");
        // try_emplace leaves an existing entry alone: if invoices 0 and 2 share a contact, 0 is
        // kept.
        if (contact && contact->stringValue()) first_.try_emplace(*contact->stringValue(), i);
    }
}

const InvoiceMap* InvoiceIndex::invoiceFor(std::string_view contactId) const
{
    if (!invoices_ || contactId.empty()) return nullptr;
    const auto found = first_.find(std::string(contactId));
    return found == first_.end() ? nullptr : &(*invoices_)[found->second];
}

// Gives the same answer as InvoiceIndex, first match and empty contact included, by walking the
// list without building a table.
const InvoiceMap* scannedInvoiceFor(const std::vector<InvoiceMap>& invoices, std::string_view contactId)
{
    if (contactId.empty()) return nullptr;
    for (const auto& invoice : invoices) {
        const auto* contact = member(invoice, "contact_id");
        if (contact && contact->stringValue() && *contact->stringValue() == contactId) return &invoice;
    }
    return nullptr;
}

} // namespace Korvane::Admin
