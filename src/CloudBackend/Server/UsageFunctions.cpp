#include "CloudBackend/Server/UsageFunctions.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/CallerTenant.h"

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

using Reply = std::expected<AnyValue, BackendError>;
using Map = AnyValue::Map;

BackendError callError(StatusCode code, std::string message) { return BackendError(Service::functions, code, std::move(message)); }

std::string textOr(const AnyValue& map, std::string_view key)
{
    const auto* value = map[key];
    return value && value->stringValue() ? *value->stringValue() : std::string();
}

bool isMonth(std::string_view text)
{
    if (text.size() != 7 || text[4] != '-') return false;
    for (std::size_t i : {0U, 1U, 2U, 3U, 5U, 6U})
        if (text[i] < '0' || text[i] > '9') return false;
    const int month = (text[5] - '0') * 10 + (text[6] - '0');
    return month >= 1 && month <= 12;
}

using Handler = std::function<Reply(LocalBackend&, const AnyValue& payload, const std::string& uid)>;

FunctionHandler platformOnly(const std::shared_ptr<LocalBackend>& backend, Handler handler)
{
    return [weak = std::weak_ptr<LocalBackend>(backend), handler](const AnyValue& request, const CallContext& context,
                                                                   const StreamMessageHandler&) -> Reply {
        const auto engine = weak.lock();
        if (!engine) return std::unexpected(callError(StatusCode::unavailable, "the backend is shutting down"));
        if (!context.uid) return std::unexpected(callError(StatusCode::unauthenticated, "sign in first"));
        const AnyValue claims(context.claims);
        auto tenant = callerTenantKey(*engine, claims);
        if (!tenant) return std::unexpected(tenant.error());
        const auto* super = claims["super"];
        if (!*tenant || **tenant != "default" || !super || super->boolValue() != true)
            return std::unexpected(callError(StatusCode::permissionDenied, "platform super administrators only"));
        return handler(*engine, callPayload(request), *context.uid);
    };
}

Reply usageComparison(LocalBackend& engine, const AnyValue& payload, const std::string&)
{
    const auto tenant = textOr(payload, "tenant");
    if (!isValidPathSegmentID(tenant) || tenant.size() > 128) return std::unexpected(callError(StatusCode::invalidArgument, "name the tenant"));
    const auto month = textOr(payload, "month");
    if (!isMonth(month)) return std::unexpected(callError(StatusCode::invalidArgument, "month as YYYY-MM"));
    auto found = engine.firestore()->collection("usageMeasurements").get(Source::server);
    if (!found) return std::unexpected(found.error());
    std::vector<Map> rows;
    for (const auto& document : found->documents) {
        auto data = document.data();
        const AnyValue row(data);
        const auto rowMonth = textOr(row, "month");
        if (textOr(row, "tenant") != tenant || (!rowMonth.empty() && rowMonth != month)) continue;
        data.erase("month");
        rows.push_back(std::move(data));
    }
    std::ranges::stable_sort(rows, [](const Map& a, const Map& b) {
        const AnyValue left(a), right(b);
        return std::pair(textOr(left, "provider"), textOr(left, "model")) < std::pair(textOr(right, "provider"), textOr(right, "model"));
    });
    AnyValue::Array list(rows.begin(), rows.end());
    return AnyValue(Map{{"success", AnyValue(true)}, {"rows", AnyValue(std::move(list))}});
}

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
        return textOr(left, "effective_from") > textOr(right, "effective_from");
    });
    AnyValue::Array list(prices.begin(), prices.end());
    return AnyValue(Map{{"success", AnyValue(true)}, {"prices", AnyValue(std::move(list))}});
}

Reply saveUsagePrice(LocalBackend& engine, const AnyValue& payload, const std::string& uid)
{
    static const std::regex providerPattern("^[A-Za-z][A-Za-z0-9_-]{0,59}$");
    static const std::regex datePattern("^[0-9]{4}-[0-9]{2}-[0-9]{2}T00:00:00Z$");
    const auto provider = textOr(payload, "provider");
    const auto model = textOr(payload, "model");
    const auto* pricing = payload["pricing"];
    if (!std::regex_match(provider, providerPattern) || model.empty() || model.size() > 200 || !pricing || !pricing->mapValue())
        return std::unexpected(callError(StatusCode::invalidArgument, "provider, model and pricing"));
    const auto unit = textOr(*pricing, "unit");
    const auto currency = textOr(*pricing, "currency");
    const auto from = textOr(*pricing, "effectiveFrom");
    static const std::set<std::string, std::less<>> units{"tokens", "seconds", "characters", "pages", "megapixels"};
    if (!units.contains(unit) || (currency != "eur" && currency != "usd") || !std::regex_match(from, datePattern))
        return std::unexpected(callError(StatusCode::invalidArgument, "unit, currency and effectiveFrom"));
    auto prices = engine.firestore()->collection("usagePrices");
    auto found = prices.get(Source::server);
    if (!found) return std::unexpected(found.error());
    std::string id;
    for (const auto& document : found->documents) {
        const AnyValue data(document.data());
        if (textOr(data, "provider") == provider && textOr(data, "model") == model && textOr(data, "effective_from") == from)
            id = std::string(document.id());
    }
    Map record{{"provider", AnyValue(provider)}, {"model", AnyValue(model)}, {"effective_from", AnyValue(from)},
               {"pricing", *pricing}, {"updatedBy", AnyValue(uid)}};
    if (id.empty()) {
        auto added = prices.add(record);
        if (!added) return std::unexpected(added.error());
        id = std::string(added->id());
    } else if (auto written = prices.document(id).set(record); !written) {
        return std::unexpected(written.error());
    }
    return AnyValue(Map{{"success", AnyValue(true)}, {"id", AnyValue(id)}});
}

} // namespace

void registerUsageFunctions(const std::shared_ptr<LocalBackend>& backend)
{
    auto& registry = backend->functionRegistry();
    registry.registerFunction("getUsageComparison", platformOnly(backend, usageComparison));
    registry.registerFunction("listUsagePrices", platformOnly(backend, usagePrices));
    registry.registerFunction("saveUsagePrice", platformOnly(backend, saveUsagePrice));
}

} // namespace CloudBackend
