#include "CloudBackend/Server/AdminFunctions.h"

#include "CloudBackend/Server/AccountAdminFunctions.h"
#include "CloudBackend/Server/BudgetFunctions.h"
#include "CloudBackend/Server/LogbookFunctions.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/CallerTenant.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

using Reply = std::expected<AnyValue, BackendError>;

constexpr std::size_t maximumHits = 50;

BackendError callError(StatusCode code, std::string message) { return BackendError(Service::functions, code, std::move(message)); }

const std::string* text(const AnyValue& value, std::string_view key)
{
    const auto* member = value[key];
    return member ? member->stringValue() : nullptr;
}

std::string textOr(const AnyValue& value, std::string_view key)
{
    const auto* found = text(value, key);
    return found ? *found : std::string();
}

bool flag(const AnyValue& value, std::string_view key)
{
    const auto* member = value[key];
    return member && member->boolValue() == true;
}

std::string lowered(std::string value)
{
    std::ranges::transform(value, value.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return value;
}

std::string trimmed(std::string_view value)
{
    constexpr std::string_view space = " \t\n\r\v\f";
    const auto first = value.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return std::string(value.substr(first, value.find_last_not_of(space) - first + 1));
}

struct Caller {
    std::string tenant;
    AnyValue claims;
    std::string uid;

    bool rootSuper() const { return tenant == "default" && flag(claims, "super"); }
    bool administers(const std::string& target) const
    {
        // The platform's own tenant is administered by its super administrators only.
        if (rootSuper()) return true;
        if (target == "default") return false;
        return tenant == target && (flag(claims, "admin") || flag(claims, "badmin") || flag(claims, "super"));
    }
};

std::shared_ptr<Firestore> tenantDatabase(LocalBackend& engine, const std::string& tenant)
{
    return tenant == "default" ? engine.firestore() : engine.firestore(tenant);
}

Query published(LocalBackend& engine, const std::string& tenant, std::string_view collection)
{
    return tenantDatabase(engine, tenant)
        ->collection(collection)
        .where("_fl_meta_.env", FilterOperator::equal, AnyValue("production"))
        .where("_fl_meta_.locale", FilterOperator::equal, AnyValue(tenant))
        .where("_fl_meta_.schema", FilterOperator::equal, AnyValue(collection))
        .where("_fl_meta_.status", FilterOperator::equal, AnyValue("publish"));
}

// Checks the caller against the tenant the payload names; gives that tenant.
template <typename Handler> FunctionHandler administering(const std::shared_ptr<LocalBackend>& backend,
                                                          std::string_view tenantKey, Handler handler)
{
    return [weak = std::weak_ptr<LocalBackend>(backend), tenantKey = std::string(tenantKey),
            handler](const AnyValue& request, const CallContext& context, const StreamMessageHandler&) -> Reply {
        const auto engine = weak.lock();
        if (!engine) return std::unexpected(callError(StatusCode::unavailable, "the backend is shutting down"));
        if (!context.uid) return std::unexpected(callError(StatusCode::unauthenticated, "sign in first"));
        Caller who{"default", AnyValue(context.claims), *context.uid};
        auto tenant = callerTenantKey(*engine, who.claims);
        if (!tenant) return std::unexpected(tenant.error());
        if (!*tenant) return std::unexpected(callError(StatusCode::failedPrecondition, "the account's tenant is unknown"));
        who.tenant = std::move(**tenant);
        const auto& payload = callPayload(request);
        const auto* target = text(payload, tenantKey);
        if (!target || !isValidPathSegmentID(*target))
            return std::unexpected(callError(StatusCode::invalidArgument, "name the tenant"));
        if (!who.administers(*target))
            return std::unexpected(callError(StatusCode::permissionDenied, "administrators of the tenant only"));
        return handler(*engine, who, *target, payload);
    };
}

void searchTenant(LocalBackend& engine, const std::string& tenant, const std::string& title, const std::string& needle,
                  AnyValue::Array& results)
{
    const auto add = [&](std::string type, std::string_view id, std::string label, std::string context,
                         const std::string& email) {
        if (results.size() >= maximumHits) return;
        if (lowered(label).find(needle) == std::string::npos && lowered(email).find(needle) == std::string::npos) return;
        AnyValue::Map hit{{"type", AnyValue(std::move(type))},
                          {"id", AnyValue(std::string(id))},
                          {"label", AnyValue(label)},
                          {"context", AnyValue(std::move(context))},
                          {"searchValue", AnyValue(email.empty() ? label : email)},
                          {"targetTenant", AnyValue(AnyValue::Map{{"tenant", AnyValue(tenant)}})}};
        results.push_back(AnyValue(std::move(hit)));
    };
    std::map<std::string, std::string, std::less<>> schools;
    if (auto found = published(engine, tenant, "scholen").get(Source::server))
        for (const auto& document : found->documents) {
            const AnyValue data(document.data());
            schools[std::string(document.id())] = textOr(data, "naam");
            add("school", document.id(), textOr(data, "naam"), title, "");
        }
    const auto schoolOf = [&](const AnyValue& data, std::string_view key) {
        const auto* reference = data[key];
        if (!reference || !reference->referenceValue()) return title;
        const auto& path = reference->referenceValue()->path;
        const auto found = schools.find(path.substr(path.rfind('/') + 1));
        return found == schools.end() ? title : found->second;
    };
    for (const auto& [collection, type, schoolKey] :
         {std::tuple{"medewerkers", "employee", "hoofdvestiging"}, std::tuple{"leerlingen", "student", "school"}})
        if (auto found = published(engine, tenant, collection).get(Source::server))
            for (const auto& document : found->documents) {
                const AnyValue data(document.data());
                auto name = trimmed(textOr(data, "voornaam") + " " + textOr(data, "tussenvoegsel") + " " +
                                    textOr(data, "achternaam"));
                if (name.find("  ") != std::string::npos) name.erase(name.find("  "), 1);
                if (name.empty()) name = textOr(data, "naam");
                add(type, document.id(), name, schoolOf(data, schoolKey), textOr(data, "email"));
            }
    auto accounts = engine.firestore()->collection("accounts").where("_fl_meta_.locale", FilterOperator::equal, AnyValue(tenant));
    if (auto found = accounts.get(Source::server))
        for (const auto& document : found->documents) {
            const AnyValue data(document.data());
            auto name = textOr(data, "displayName");
            if (name.empty()) name = textOr(data, "email");
            add("account", document.id(), name, title, textOr(data, "email"));
        }
}

Reply searchDirectory(LocalBackend& engine, const Caller& who, const std::string& tenant, const AnyValue& payload)
{
    const auto* query = text(payload, "query");
    const auto needle = lowered(trimmed(query ? *query : std::string()));
    if (needle.size() < 2) return std::unexpected(callError(StatusCode::invalidArgument, "search for 2 characters or more"));
    AnyValue::Array results;
    std::vector<std::pair<std::string, std::string>> tenants;
    auto listed = engine.firestore()
                      ->collection("tenants")
                      .where("_fl_meta_.env", FilterOperator::equal, AnyValue("production"))
                      .where("_fl_meta_.schema", FilterOperator::equal, AnyValue("tenant"))
                      .where("_fl_meta_.status", FilterOperator::equal, AnyValue("publish"))
                      .get(Source::server);
    if (!listed) return std::unexpected(listed.error());
    for (const auto& document : listed->documents) {
        const AnyValue data(document.data());
        auto key = textOr(data, "tenant");
        if (key.empty()) key = std::string(document.id());
        auto title = textOr(data, "titel");
        if (title.empty()) title = textOr(data, "naam");
        tenants.emplace_back(std::move(key), std::move(title));
    }
    const auto titleOf = [&](const std::string& key) {
        const auto found = std::ranges::find(tenants, key, &std::pair<std::string, std::string>::first);
        return found == tenants.end() ? key : found->second;
    };
    if (who.rootSuper() && tenant == "default") {
        for (const auto& [key, title] : tenants) {
            if (results.size() >= maximumHits) break;
            if (key != "default" && lowered(title).find(needle) != std::string::npos)
                results.push_back(AnyValue(AnyValue::Map{{"type", AnyValue("board")},
                                                         {"id", AnyValue(key)},
                                                         {"label", AnyValue(title)},
                                                         {"context", AnyValue(key)},
                                                         {"targetTenant", AnyValue(AnyValue::Map{{"tenant", AnyValue(key)}})}}));
        }
        for (const auto& [key, title] : tenants)
            if (isValidPathSegmentID(key)) searchTenant(engine, key, title, needle, results);
    } else {
        searchTenant(engine, tenant, titleOf(tenant), needle, results);
    }
    return AnyValue(AnyValue::Map{{"results", AnyValue(std::move(results))}});
}

Reply codingIntegration(LocalBackend& engine, const Caller&, const std::string& tenant, const AnyValue&)
{
    auto document = tenantDatabase(engine, tenant)->document("integraties/coderen").get(Source::server);
    if (!document) return std::unexpected(document.error());
    return AnyValue(AnyValue::Map{{"integratie", AnyValue(document->data())}});
}

Reply invoiceAvailability(LocalBackend& engine, const Caller&, const std::string& tenant, const AnyValue& payload)
{
    if (textOr(payload, "action") != "availability")
        return std::unexpected(callError(StatusCode::invalidArgument, "unknown action"));
    auto document = tenantDatabase(engine, tenant)->document("integraties/factuurverwerking").get(Source::server);
    if (!document) return std::unexpected(document.error());
    return AnyValue(AnyValue::Map{{"available", AnyValue(flag(AnyValue(document->data()), "available"))}});
}

// An organisation's tool server: its address and scopes stay here, under an identifier the console
// chose, so the tenant's "mcpServers" record refers to it by that identifier alone.
Reply registerTenantConnector(LocalBackend& engine, const Caller& who, const std::string& tenant, const AnyValue& payload)
{
    if (!flag(who.claims, "badmin") && !flag(who.claims, "super"))
        return std::unexpected(callError(StatusCode::permissionDenied, "board administrators only"));
    const auto connectorID = textOr(payload, "connectorId");
    if (!isValidPathSegmentID(connectorID) || connectorID.size() > 128)
        return std::unexpected(callError(StatusCode::invalidArgument, "connectorId is not a plain identifier"));
    const auto baseURL = textOr(payload, "baseUrl");
    const auto authType = textOr(payload, "authType");
    if (textOr(payload, "name").empty()) return std::unexpected(callError(StatusCode::invalidArgument, "name the server"));
    if (!lowered(baseURL).starts_with("https://")) return std::unexpected(callError(StatusCode::invalidArgument, "baseUrl must be https"));
    if (authType != "none" && authType != "oauth" && authType != "bearer" && authType != "api-key")
        return std::unexpected(callError(StatusCode::invalidArgument, "unknown authType"));
    auto document = engine.firestore()->collection("mcpConnectors").document(connectorID);
    auto existing = document.get(Source::server);
    if (!existing) return std::unexpected(existing.error());
    if (existing->exists()) {
        const auto* owner = existing->get("tenant");
        if (!owner || !owner->stringValue() || *owner->stringValue() != tenant)
            return std::unexpected(callError(StatusCode::permissionDenied, "the identifier belongs to another organisation"));
    }
    AnyValue::Map registration{{"tenant", AnyValue(tenant)}, {"name", AnyValue(textOr(payload, "name"))},
                               {"baseUrl", AnyValue(baseURL)}, {"authType", AnyValue(authType)},
                               {"registeredBy", AnyValue(who.uid)}};
    for (const char* key : {"tenantId", "allowedTools", "requiredScopes", "allowedRoles", "apiKeyHeader"})
        if (const AnyValue* value = payload[key]) registration[key] = *value;
    if (auto written = document.set(registration); !written) return std::unexpected(written.error());
    return AnyValue(AnyValue::Map{{"connectorId", AnyValue(connectorID)}, {"status", AnyValue("active")}});
}

} // namespace

void registerAdminFunctions(const std::shared_ptr<LocalBackend>& backend)
{
    auto& registry = backend->functionRegistry();
    registry.registerFunction("searchAdminDirectoryFn", administering(backend, "tenant", searchDirectory));
    registry.registerFunction("getCoderenApiIntegratie", administering(backend, "tenantId", codingIntegration));
    registry.registerFunction("invoiceProcessing", administering(backend, "tenant", invoiceAvailability));
    registry.registerFunction("registerMcpHttpConnector", administering(backend, "tenant", registerTenantConnector));
    registerWelcomeMailFunction(*backend);
    registerBudgetFunctions(backend);
    registerLogbookFunctions(backend);
}

} // namespace CloudBackend
