// The rules over the organisation's remote tool servers and their registration with the backend.

#include "Korvane/Admin/AiSettings/ToolServers.h"

#include "Korvane/Admin/Records/AdminRecords.h"
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Errors/ErrorMessages.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// Brings tool server entries into one stored shape and registers new servers with the backend.
// registerToolServer refuses bad input at once and otherwise hands performToolServerRegistration
// to the model's runner. That function repeats the check, reads the tenant record for the write
// right, registers the connector and, for the two types that carry a secret, stores it in a second
// call. The finished entry passes through decodeMcpServers, so a new server has the same shape as
// one read from storage.
QString trimmedText(const std::string& text) { return QString::fromStdString(text).trimmed(); }

} // namespace

// The record is rebuilt from known keys, not copied, so a key not named here drops out.
// writeToolSettings stores this result, which means a new server field has to be added here to
// survive a save.
std::optional<SettingsMap> decodeMcpServers(const SettingsMap& entry)
{
    const auto* connector = recordTextAt(entry, "connectorId");
    if (!connector || !isValidConnectorID(*connector)) return std::nullopt;
    const auto* transport = recordTextAt(entry, "transport");
    // Local entries end here; writeToolSettings looks for the same "stdio" text and handles them
    // on its own path.
    if (transport && *transport == "stdio") return std::nullopt;
    const auto* id = recordTextAt(entry, "id");
    const auto* name = recordTextAt(entry, "name");
    const auto enabled = entry.find("enabled");
    // Gaps are filled, not refused: {"connectorId": "crm"} alone becomes id "crm", an empty name,
    // transport "http" and enabled true. Any transport other than "sse" also turns into "http",
    // and an "enabled" value that is not a boolean counts as true.
    SettingsMap record{{"id", AnyValue(id ? *id : *connector)},
                       {"connectorId", AnyValue(*connector)},
                       {"name", AnyValue(name ? *name : std::string())},
                       {"transport", AnyValue(transport && *transport == "sse" ? "sse" : "http")},
                       {"enabled", AnyValue(enabled != entry.end() && enabled->second.boolValue() ? *enabled->second.boolValue() : true)}};
    // A present value is kept whatever its shape, so an empty map stays empty; the default of all
    // three applies only when the key is absent.
    if (const auto environments = entry.find("environments"); environments != entry.end())
        record.insert_or_assign("environments", environments->second);
    else
        record.insert_or_assign("environments", AnyValue(SettingsMap{{"school", AnyValue(true)}, {"corporate", AnyValue(true)},
                                                                    {"public", AnyValue(true)}}));
    // Copied without a type check and left out when absent, so readers must expect any of these to
    // be missing.
    for (const char* key : {"description", "authType", "timeout", "maxRetries"})
        if (const auto found = entry.find(key); found != entry.end()) record.insert_or_assign(key, found->second);
    return record;
}

bool isValidConnectorID(std::string_view id) { return !id.empty() && id.find('/') == std::string_view::npos; }

bool isValidToolServerURL(std::string_view url)
{
    // Strict mode refuses a malformed address, where Qt's default tolerant mode would try to
    // repair it.
    const QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::StrictMode);
    return parsed.isValid() && parsed.scheme().toLower() == QStringLiteral("https") && !parsed.host().isEmpty()
        && parsed.userName().isEmpty() && parsed.password().isEmpty() && !parsed.hasFragment();
}

bool toolServerRegistrationValid(const ToolServerRegistration& registration)
{
    // Compared exactly, so "Bearer" is refused.
    static const std::vector<std::string> types{"none", "oauth", "bearer", "api-key"};
    const auto name = QString::fromStdString(registration.name);
    if (!isValidConnectorID(registration.connectorID) || name.trimmed().isEmpty() || name.size() > maximumToolServerNameUnits)
        return false;
    // Checked in trimmed form because that is the form sent to the backend.
    if (!isValidToolServerURL(trimmedText(registration.baseURL).toStdString())) return false;
    if (std::ranges::find(types, registration.authType) == types.end()) return false;
    const bool needsSecret = registration.authType == "bearer" || registration.authType == "api-key";
    // A secret given with "none" or "oauth" does not fail the check, but
    // performToolServerRegistration never sends it.
    return !needsSecret || !registration.secret.empty();
}

// Each step returns its failure at once, so the secret leaves only after the connector came back
// as active. Access is asked for again after each backend call, because the call blocks and the
// right may have ended meanwhile.
AdminResult<std::optional<SettingsMap>> performToolServerRegistration(const AdminScope& scope,
                                                                      const ToolServerRegistration& registration)
{
    // Checked before any call: an id with "/" would register, and store its secret, elsewhere.
    if (!toolServerRegistrationValid(registration)) return std::unexpected(unavailableFailure());
    auto record = fetchTenantRecord(scope);
    if (!record) return std::unexpected(record.error());
    if (record->data.at("_nativeCanWriteModels").boolValue() != true) return std::unexpected(unavailableFailure());

    const auto& tenant = scope.context.tenant;
    // Worked out once so that both calls name the same header; it is sent only for "api-key".
    const auto header = registration.headerName.empty() ? std::string("X-API-Key") : registration.headerName;
    AnyValue::Array scopes;
    for (const auto& entry : registration.requiredScopes) scopes.emplace_back(entry);
    SettingsMap request{{"connectorId", AnyValue(registration.connectorID)},
                        {"tenant", AnyValue(tenant.tenant)},
                        {"name", AnyValue(trimmedText(registration.name).toStdString())},
                        {"baseUrl", AnyValue(trimmedText(registration.baseURL).toStdString())},
                        {"authType", AnyValue(registration.authType)},
                        {"allowedTools", AnyValue(AnyValue::Array{AnyValue("*")})},
                        {"requiredScopes", AnyValue(std::move(scopes))},
                        {"allowedRoles", AnyValue(AnyValue::Array{AnyValue("authenticated"), AnyValue("admin"), AnyValue("super")})}};
    // The id goes along only when it differs from "default"; for "default" the request carries the
    // "tenant" value alone.
    if (tenant.tenantId != "default") request.insert_or_assign("tenantId", AnyValue(tenant.tenantId));
    if (registration.authType == "api-key") request.insert_or_assign("apiKeyHeader", AnyValue(header));
    auto reply = BackendCallable(scope.services.functions, "registerMcpHttpConnector").call(AnyValue(std::move(request)));
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    const auto* answer = reply->mapValue();
    const auto* connector = answer ? recordTextAt(*answer, "connectorId") : nullptr;
    const auto* status = answer ? recordTextAt(*answer, "status") : nullptr;
    // A reply that is not a map leaves both pointers null and fails here too, the same as another
    // id or another status.
    if (!connector || *connector != registration.connectorID || !status || *status != "active")
        return std::unexpected(unavailableFailure());

    if (registration.authType == "bearer" || registration.authType == "api-key") {
        SettingsMap secret{{"connectorId", AnyValue(registration.connectorID)},
                           {"authType", AnyValue(registration.authType)},
                           {"secret", AnyValue(registration.secret)}};
        if (registration.authType == "api-key") secret.insert_or_assign("headerName", AnyValue(header));
        auto stored = BackendCallable(scope.services.functions, "saveMcpStaticSecret").call(AnyValue(std::move(secret)));
        if (!stored) return std::unexpected(errorInfo(stored.error()));
        if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    }
    // Built from the registration, not from the reply. The id has passed the check and the
    // transport is "http", so decoding yields an entry, with the default environments added.
    return decodeMcpServers({{"id", AnyValue(registration.connectorID)},
                            {"connectorId", AnyValue(registration.connectorID)},
                            {"name", AnyValue(trimmedText(registration.name).toStdString())},
                            {"transport", AnyValue("http")},
                            {"authType", AnyValue(registration.authType)},
                            {"enabled", AnyValue(true)}});
}

bool registerToolServer(NativeAdminModel& model, const ToolServerRegistration& registration,
                        std::function<void(std::optional<SettingsMap>)> done)
{
    // On this path `done` runs before the function returns.
    if (!toolServerRegistrationValid(registration) || model.busy()) {
        done(std::nullopt);
        return false;
    }
    // Shared by the two callbacks: the work fills it and the completion reads it. It stays empty
    // when the work fails.
    auto entry = std::make_shared<std::optional<SettingsMap>>();
    return model.performWithScope(
        [scope = model.scope(), registration, entry]() -> AdminResult<NativeAdminModel::Apply> {
            auto registered = performToolServerRegistration(*scope, registration);
            if (!registered) return std::unexpected(registered.error());
            *entry = std::move(*registered);
            // Nothing in the model changes; the new entry reaches the caller through `done`.
            return [](NativeAdminModel&) {};
        },
        [entry, done = std::move(done)](bool ok) { done(ok ? *entry : std::nullopt); });
}

} // namespace Korvane::Admin
