// The local server's usage and price functions: comparisons, prices, tenants' costs and draft invoices.

#include "CloudBackend/Server/UsageFunctions.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/CallerTenant.h"
#include "CloudBackend/Server/EngineFunction.h"

#include "DesktopCore/Clock.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

using Reply = std::expected<AnyValue, BackendError>;
using Map = AnyValue::Map;

// A missing key and a value that is not a string both read as "", so callers have one case to
// test. A number is not converted: 5 reads as "" too.
std::string textOr(const AnyValue& map, std::string_view key)
{
    const auto* value = map[key];
    return value && value->stringValue() ? *value->stringValue() : std::string();
}

// Checks the shape before the range: "2024-1" fails on its length, and "2024-13" has the right
// shape but gives 1 * 10 + 3 = 13 and is refused. "2024-00" fails at the lower bound.
bool isMonth(std::string_view text)
{
    if (text.size() != 7 || text[4] != '-') return false;
    for (std::size_t i : {0U, 1U, 2U, 3U, 5U, 6U})
        if (text[i] < '0' || text[i] > '9') return false;
    const int month = (text[5] - '0') * 10 + (text[6] - '0');
    return month >= 1 && month <= 12;
}

// A measurement's month: its own, or for one without (the demo's) the month it is now, so the demo's
// running month is never empty while its earlier months keep what their chats cost.
std::string measuredMonth(LocalBackend& engine, const AnyValue& row)
{
    const auto own = textOr(row, "month");
    // The first seven characters of an ISO 8601 time are its year and month: "2024-05-17T..."
    // gives "2024-05", the form that isMonth() accepts. The time comes from the engine's clock,
    // not directly from the system's.
    return own.empty() ? DesktopCore::Timestamp::fromTimePoint(engine.clock().wallNow()).iso8601().substr(0, 7) : own;
}

using Handler = std::function<Reply(LocalBackend&, const AnyValue& payload, const std::string& uid)>;

// Wraps a handler so that it runs only for a signed-in "super" of the tenant "default". The
// handlers make no such check themselves, so registering one without this wrapper would open it to
// other callers.
FunctionHandler platformOnly(const std::shared_ptr<LocalBackend>& backend, Handler handler)
{
    return engineFunction(backend, [handler](LocalBackend& engine, const AnyValue& payload, const CallContext& context) -> Reply {
        if (!context.uid) return std::unexpected(functionsError(StatusCode::unauthenticated, "sign in first"));
        const AnyValue claims(context.claims);
        // The result has two layers: an error in finding the tenant is passed on as it is, while a
        // caller without a tenant is refused below as not permitted.
        auto tenant = callerTenantKey(engine, claims);
        if (!tenant) return std::unexpected(tenant.error());
        const auto* super = claims["super"];
        // Both conditions must hold: a "super" of another tenant is refused, and so is a user of
        // "default" whose claim is absent or not true.
        if (!*tenant || **tenant != "default" || !super || super->boolValue() != true)
            return std::unexpected(functionsError(StatusCode::permissionDenied, "platform super administrators only"));
        // `uid` can be dereferenced here because a call without one was turned away at the start.
        return handler(engine, payload, *context.uid);
    });
}

// Reads the whole collection and filters it here, since a row's month may have to be filled in by
// measuredMonth(). An undated row therefore matches the running month and no other.
Reply usageComparison(LocalBackend& engine, const AnyValue& payload, const std::string&)
{
    const auto tenant = textOr(payload, "tenant");
    if (!isValidPathSegmentID(tenant) || tenant.size() > 128) return std::unexpected(functionsError(StatusCode::invalidArgument, "name the tenant"));
    const auto month = textOr(payload, "month");
    if (!isMonth(month)) return std::unexpected(functionsError(StatusCode::invalidArgument, "month as YYYY-MM"));
    auto found = engine.firestore()->collection("usageMeasurements").get(Source::server);
    if (!found) return std::unexpected(found.error());
    std::vector<Map> rows;
    for (const auto& document : found->documents) {
        auto data = document.data();
        const AnyValue row(data);
        if (textOr(row, "tenant") != tenant || measuredMonth(engine, row) != month) continue;
        // The month has served its purpose in the comparison. Without it, dated and undated
        // measurements look alike in the reply.
        data.erase("month");
        rows.push_back(std::move(data));
    }
    // Pairs compare by provider first and by model only when the providers are equal, so ("a",
    // "z") comes before ("b", "a"). Rows equal in both keep the order in which they were read.
    std::ranges::stable_sort(rows, [](const Map& a, const Map& b) {
        const AnyValue left(a), right(b);
        return std::pair(textOr(left, "provider"), textOr(left, "model")) < std::pair(textOr(right, "provider"), textOr(right, "model"));
    });
    // The reply carries this list twice, as "rows" and as "measurements", so it is copied there
    // and not moved.
    AnyValue::Array list(rows.begin(), rows.end());
    // Measured usage only: the figures come from the measurements, never from an invoice.
    return AnyValue(Map{{"success", AnyValue(true)}, {"rows", AnyValue(list)}, {"measurements", AnyValue(list)}, {"invoiceSource", AnyValue(false)}});
}

// Takes no input from the payload: the complete price list is returned, including prices that a
// newer one has followed.
Reply usagePrices(LocalBackend& engine, const AnyValue&, const std::string&)
{
    auto found = engine.firestore()->collection("usagePrices").get(Source::server);
    if (!found) return std::unexpected(found.error());
    std::vector<Map> prices;
    for (const auto& document : found->documents) prices.push_back(document.data());
    std::ranges::stable_sort(prices, [](const Map& a, const Map& b) {
        const AnyValue left(a), right(b);
        const auto key = [](const AnyValue& price) { return std::pair(textOr(price, "provider"), textOr(price, "model")); };
        if (key(left) != key(right)) return key(left) < key(right);
        // The operands are compared the other way round to put the newest first. Comparing as text
        // works because saveUsagePrice() stores one fixed-width form, year first:
        // "2025-01-01T00:00:00Z" comes before "2024-07-01T00:00:00Z".
        return textOr(left, "effective_from") > textOr(right, "effective_from");
    });
    AnyValue::Array list(prices.begin(), prices.end());
    return AnyValue(Map{{"success", AnyValue(true)}, {"prices", AnyValue(std::move(list))}});
}

// Provider, model and starting date together identify a price. Saving the same three again
// overwrites the stored record, while a new date adds a record beside the older ones, which keeps
// the price history.
Reply saveUsagePrice(LocalBackend& engine, const AnyValue& payload, const std::string& uid)
{
    // One letter and at most 59 further characters, so 60 in all. The patterns are static because
    // building a regex is costly, and they are then built only once.
    static const std::regex providerPattern("^[A-Za-z][A-Za-z0-9_-]{0,59}$");
    // The time of day is fixed at midnight UTC and only the date varies. This keeps equal dates
    // equal as text, on which the search for an existing price relies.
    static const std::regex datePattern("^[0-9]{4}-[0-9]{2}-[0-9]{2}T00:00:00Z$");
    const auto provider = textOr(payload, "provider");
    const auto model = textOr(payload, "model");
    const auto* pricing = payload["pricing"];
    if (!std::regex_match(provider, providerPattern) || model.empty() || model.size() > 200 || !pricing || !pricing->mapValue())
        return std::unexpected(functionsError(StatusCode::invalidArgument, "provider, model and pricing"));
    const auto unit = textOr(*pricing, "unit");
    const auto currency = textOr(*pricing, "currency");
    const auto from = textOr(*pricing, "effectiveFrom");
    static const std::set<std::string, std::less<>> units{"tokens", "seconds", "characters", "pages", "megapixels"};
    // The comparison is exact, so "EUR" or "Tokens" is refused.
    if (!units.contains(unit) || (currency != "eur" && currency != "usd") || !std::regex_match(from, datePattern))
        return std::unexpected(functionsError(StatusCode::invalidArgument, "unit, currency and effectiveFrom"));
    auto prices = engine.firestore()->collection("usagePrices");
    auto found = prices.get(Source::server);
    if (!found) return std::unexpected(found.error());
    std::string id;
    for (const auto& document : found->documents) {
        const AnyValue data(document.data());
        // The search runs to the end, so if several records matched, the last one read would be
        // replaced.
        if (textOr(data, "provider") == provider && textOr(data, "model") == model && textOr(data, "effective_from") == from)
            id = std::string(document.id());
    }
    // "pricing" is stored whole, with any fields that were not checked above. The starting date is
    // also copied to the top level, where the listing and the search above read it.
    Map record{{"provider", AnyValue(provider)}, {"model", AnyValue(model)}, {"effective_from", AnyValue(from)},
               {"pricing", *pricing}, {"updatedBy", AnyValue(uid)}};
    // An empty `id` means that no stored price matched. Either branch leaves `id` naming the
    // record that was written, which the reply returns.
    if (id.empty()) {
        auto added = prices.add(record);
        if (!added) return std::unexpected(added.error());
        id = std::string(added->id());
    } else if (auto written = prices.document(id).set(record); !written) {
        return std::unexpected(written.error());
    }
    return AnyValue(Map{{"success", AnyValue(true)}, {"saved", AnyValue(true)}, {"id", AnyValue(id)}});
}

// The stand-in's rate: euros per dollar.
constexpr double usdToEurRate = 0.92;

// Each tenant's costs of the month per provider, in the currency measured; a provider measured in
// two currencies has no figure but an error, as the real service reports one it cannot price.
Reply allTenantsCosts(LocalBackend& engine, const AnyValue& payload, const std::string&)
{
    const auto* ids = payload["tenantIds"];
    if (!ids || !ids->arrayValue() || ids->arrayValue()->empty())
        return std::unexpected(functionsError(StatusCode::invalidArgument, "tenantIds"));
    // A set, so a tenant named twice is counted and answered once.
    std::set<std::string> wanted;
    for (const auto& id : *ids->arrayValue()) {
        const auto text = id.stringValue() ? *id.stringValue() : std::string();
        if (!isValidPathSegmentID(text)) return std::unexpected(functionsError(StatusCode::invalidArgument, "tenantIds are plain identifiers"));
        wanted.insert(text);
    }
    auto found = engine.firestore()->collection("usageMeasurements").get(Source::server);
    if (!found) return std::unexpected(found.error());
    // The running total of one provider for one tenant. `amount` means something only while
    // `currencies` holds a single entry, because amounts are added without conversion.
    struct Sum {
        double amount = 0;
        std::set<std::string> currencies;
    };
    std::map<std::string, std::map<std::string, Sum>> sums;
    for (const auto& document : found->documents) {
        const AnyValue row(document.data());
        const auto tenant = textOr(row, "tenant");
        // A month's own measurements were billed in that month; the running month's are undated.
        if (!wanted.contains(tenant) || !textOr(row, "month").empty()) continue;
        auto& sum = sums[tenant][textOr(row, "provider")];
        // Amounts are stored as text. strtod gives 0 for text that does not start with a number,
        // so a row without an amount adds nothing.
        sum.amount += std::strtod(textOr(row, "amount").c_str(), nullptr);
        // A row without a currency counts as euros, so mixing it with "eur" rows does not look
        // like two currencies.
        sum.currencies.insert(textOr(row, "currency").empty() ? "eur" : textOr(row, "currency"));
    }
    Map costs;
    // Goes through the tenants asked for, not those found: one without measurements gets an empty
    // entry instead of being absent from the reply.
    for (const auto& tenant : wanted) {
        Map entry, errors;
        for (const auto& [provider, sum] : sums[tenant]) {
            if (sum.currencies.size() > 1) {
                errors[provider] = AnyValue("measured in more than one currency");
                continue;
            }
            // Rounded to cents only after adding: 1.234 twice gives 2.468 and so 2.47, where
            // rounding each first would give 2.46. The set has an entry here because each amount
            // added above also recorded a currency.
            entry[provider] = AnyValue(Map{{"cost", AnyValue(std::round(sum.amount * 100) / 100)}, {"currency", AnyValue(*sum.currencies.begin())}});
        }
        // Sits beside the providers in the same map and is present only when there is an error to
        // report.
        if (!errors.empty()) entry["providerErrors"] = AnyValue(std::move(errors));
        costs[tenant] = AnyValue(std::move(entry));
    }
    return AnyValue(Map{{"success", AnyValue(true)}, {"costs", AnyValue(std::move(costs))}, {"usdToEurRate", AnyValue(usdToEurRate)}});
}

// The bookkeeping stand-in's draft invoices ("conceptFacturen" in the central database).
Reply invoices(LocalBackend& engine, const AnyValue&, const std::string&)
{
    auto found = engine.firestore()->collection("conceptFacturen").get(Source::server);
    if (!found) return std::unexpected(found.error());
    AnyValue::Array list;
    // Documents go out as stored, without their document ids. updateInvoice() later finds an
    // invoice by its "id" field.
    for (const auto& document : found->documents) list.emplace_back(document.data());
    return AnyValue(Map{{"success", AnyValue(true)}, {"data", AnyValue(std::move(list))}});
}

// Writes the providers' dollar figures into the invoice's lines, as euros at the rate sent. An
// invoice changed since it was read ("expectedUpdatedAt") or no longer a draft is refused untouched.
Reply updateInvoice(LocalBackend& engine, const AnyValue& payload, const std::string&)
{
    // Links each cost field of the payload to the texts that mark its invoice lines. Several texts
    // for one field are alternatives, so either "API Claude" or "API Anthropic" takes the
    // "anthropicCost" figure.
    static const std::vector<std::pair<std::string, std::vector<std::string>>> providers{
        {"openAICost", {"Verbruikskosten API OpenAI"}},
        {"anthropicCost", {"Verbruikskosten API Claude", "Verbruikskosten API Anthropic"}},
        {"googleCost", {"Verbruikskosten API Google"}},
        {"mistralCost", {"Verbruikskosten API Mistral"}},
        {"blackForestLabsCost", {"Verbruikskosten API Black Forest Labs"}},
    };
    const auto id = textOr(payload, "invoiceId");
    const auto* rate = payload["usdToEurRate"];
    const auto euros = rate ? rate->numberValue() : std::nullopt;
    // The finiteness test also stops NaN, which would pass `*euros <= 0` because each ordered
    // comparison with NaN is false.
    if (!isValidPathSegmentID(id) || !euros || !std::isfinite(*euros) || *euros <= 0)
        return std::unexpected(functionsError(StatusCode::invalidArgument, "invoiceId and usdToEurRate"));
    auto db = engine.firestore();
    std::string path;
    auto found = db->collection("conceptFacturen").get(Source::server);
    if (!found) return std::unexpected(found.error());
    // The "id" field need not equal the document's own id, so the documents are searched for it
    // and the path is built from the one that matches.
    for (const auto& document : found->documents)
        if (textOr(AnyValue(document.data()), "id") == id) path = "conceptFacturen/" + std::string(document.id());
    if (path.empty()) return std::unexpected(functionsError(StatusCode::notFound, "no such invoice"));
    // The state and the time stamp are checked on a copy read inside the transaction, not on the
    // one from the search above, so that the checks and the write belong to the same version of
    // the invoice.
    auto result = db->runTransaction([&](Transaction& transaction) -> std::expected<void, BackendError> {
        auto current = transaction.get(db->document(path));
        if (!current) return std::unexpected(current.error());
        const AnyValue invoice(current->data());
        if (textOr(invoice, "state") != "draft") return std::unexpected(functionsError(StatusCode::failedPrecondition, "only drafts are updated"));
        // Leaving the field out skips the check. If it is present but not a string, it reads as ""
        // and matches only an invoice without an "updated_at" text.
        if (payload["expectedUpdatedAt"] && textOr(payload, "expectedUpdatedAt") != textOr(invoice, "updated_at"))
            return std::unexpected(functionsError(StatusCode::failedPrecondition, "the invoice changed since it was read"));
        const auto* details = invoice["details"];
        AnyValue::Array lines = details && details->arrayValue() ? *details->arrayValue() : AnyValue::Array();
        for (auto& line : lines) {
            auto* map = line.mapValue();
            // A line that is not a map has no price to set and stays in the list unchanged.
            if (!map) continue;
            const auto description = textOr(line, "description");
            for (const auto& [key, texts] : providers) {
                const auto* dollars = payload[key];
                // A provider without a number in the payload leaves its lines' prices as they
                // were.
                if (!dollars || !dollars->numberValue()) continue;
                // The text may stand anywhere in the description, so a line with a month or other
                // words around it still matches.
                if (std::ranges::none_of(texts, [&](const std::string& text) { return description.find(text) != std::string::npos; })) continue;
                char price[64];
                // The price is stored as text with two decimals: 10 dollars at a rate of 0.92
                // become "9.20".
                std::snprintf(price, sizeof price, "%.2f", *dollars->numberValue() * *euros);
                auto changed = *map;
                changed["price"] = AnyValue(std::string(price));
                line = AnyValue(std::move(changed));
            }
        }
        // Only these two fields are written; the rest of the invoice stays. The new "updated_at"
        // is set even if no line matched, so a caller still holding the old time is refused next
        // time.
        transaction.update(db->document(path), {{"details", AnyValue(std::move(lines))},
                                                {"updated_at", AnyValue(DesktopCore::Timestamp::fromTimePoint(engine.clock().wallNow()).iso8601())}});
        return {};
    });
    if (!result) return std::unexpected(result.error());
    return AnyValue(Map{{"success", AnyValue(true)}});
}

} // namespace

// Each handler is registered through platformOnly(), which is what lets the handlers assume a
// permitted caller.
void registerUsageFunctions(const std::shared_ptr<LocalBackend>& backend)
{
    auto& registry = backend->functionRegistry();
    registry.registerFunction("getUsageComparison", platformOnly(backend, usageComparison));
    registry.registerFunction("listUsagePrices", platformOnly(backend, usagePrices));
    registry.registerFunction("saveUsagePrice", platformOnly(backend, saveUsagePrice));
    registry.registerFunction("getAllTenantsCosts", platformOnly(backend, allTenantsCosts));
    registry.registerFunction("getInvoices", platformOnly(backend, invoices));
    registry.registerFunction("updateInvoice", platformOnly(backend, updateInvoice));
}

} // namespace CloudBackend
