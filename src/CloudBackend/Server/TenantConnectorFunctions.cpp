// Registering an organisation's tool server under the identifier the console chose.

#include "CloudBackend/Server/TenantConnectorFunctions.h"

#include "CloudBackend/Server/AdminCaller.h"
#include "CloudBackend/Server/TextForms.h"

#include <string>

namespace CloudBackend {
namespace {

using namespace AdminCalls;

// An organisation's tool server: its address and scopes stay here, under an identifier the console
// chose, so the tenant's "mcpServers" record refers to it by that identifier alone.
Reply registerTenantConnector(LocalBackend& engine, const Caller& who, const std::string& tenant, const AnyValue& payload)
{
    // Either claim is enough. The check comes before the payload is read, so anyone else gets the
    // same refusal whatever was sent.
    if (!flag(who.claims, "badmin") && !flag(who.claims, "super"))
        return std::unexpected(functionsError(StatusCode::permissionDenied, "board administrators only"));
    const auto connectorID = textOr(payload, "connectorId");
    // The identifier becomes a document name below, so it has to be one path segment before any
    // path is built from it. A length of 128 still passes, 129 is refused.
    if (!isValidPathSegmentID(connectorID) || connectorID.size() > 128)
        return std::unexpected(functionsError(StatusCode::invalidArgument, "connectorId is not a plain identifier"));
    const auto baseURL = textOr(payload, "baseUrl");
    const auto authType = textOr(payload, "authType");
    if (textOr(payload, "name").empty()) return std::unexpected(functionsError(StatusCode::invalidArgument, "name the server"));
    if (!lowered(baseURL).starts_with("https://")) return std::unexpected(functionsError(StatusCode::invalidArgument, "baseUrl must be https"));
    if (authType != "none" && authType != "oauth" && authType != "bearer" && authType != "api-key")
        return std::unexpected(functionsError(StatusCode::invalidArgument, "unknown authType"));
    auto document = engine.firestore()->collection("mcpConnectors").document(connectorID);
    auto existing = document.get(Source::server);
    if (!existing) return std::unexpected(existing.error());
    // An identifier already in use may be registered again only by the tenant that holds it. A
    // record without a text "tenant" has no provable owner and is refused as well.
    if (existing->exists()) {
        const auto* owner = existing->get("tenant");
        if (!owner || !owner->stringValue() || *owner->stringValue() != tenant)
            return std::unexpected(functionsError(StatusCode::permissionDenied, "the identifier belongs to another organisation"));
    }
    AnyValue::Map registration{{"tenant", AnyValue(tenant)}, {"name", AnyValue(textOr(payload, "name"))},
                               {"baseUrl", AnyValue(baseURL)}, {"authType", AnyValue(authType)},
                               {"registeredBy", AnyValue(who.uid)}};
    // Optional settings are copied as sent, and one that is absent stays out of the record. The
    // "tenantId" among them is the payload's own; ownership is judged by "tenant" alone.
    for (const char* key : {"tenantId", "allowedTools", "requiredScopes", "allowedRoles", "apiKeyHeader"})
        if (const AnyValue* value = payload[key]) registration[key] = *value;
    if (auto written = document.set(registration); !written) return std::unexpected(written.error());
    return AnyValue(AnyValue::Map{{"connectorId", AnyValue(connectorID)}, {"status", AnyValue("active")}});
}

} // namespace

void registerTenantConnectorFunctions(const std::shared_ptr<LocalBackend>& backend)
{
    // The handler takes the tenant it is handed by the wrapper and stores that one as the owner.
    backend->functionRegistry().registerFunction("registerMcpHttpConnector", administering(backend, "tenant", registerTenantConnector));
}

} // namespace CloudBackend
