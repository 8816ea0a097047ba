// The organisation's remote tool servers: their stored form, the editor's rules and their registration.

#pragma once

#include "Korvane/Admin/AiSettings/ModelSettings.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The organisation's remote tool servers: the stored record's normal form, the editor's rules and
// the registration with the backend (the secret goes only to "saveMcpStaticSecret").
namespace Korvane::Admin {

// The normal form of a stored or new entry: "id", "connectorId", "name", "transport", "enabled",
// "environments", and "description", "authType", "timeout", "maxRetries" when present; nothing for
// a connector id that is absent, empty or holds "/", and for a local ("stdio") entry.
std::optional<SettingsMap> decodeMcpServers(const SettingsMap& entry);
// Not empty and without "/": the identifier names one document on the server.
bool isValidConnectorID(std::string_view id);
// An https address with a host and no user, password or fragment.
bool isValidToolServerURL(std::string_view url);
inline constexpr qsizetype maximumToolServerNameUnits = 200;

struct ToolServerRegistration {
    std::string connectorID;
    std::string name;
    std::string baseURL;
    std::string authType; // "none", "oauth", "bearer", "api-key"
    std::string secret;
    std::string headerName;
    std::vector<std::string> requiredScopes;
};
// The editor's check before any call: the connector id's pattern, a trimmed name of 1-200 units,
// the address, a known type, and a secret for "bearer" and "api-key".
bool toolServerRegistrationValid(const ToolServerRegistration& registration);

// Blocking: the tenant record's write right, "registerMcpHttpConnector" (no secret), its reply
// naming the same id as active, then the secret to "saveMcpStaticSecret" alone. Any thread.
AdminResult<std::optional<SettingsMap>> performToolServerRegistration(const AdminScope& scope,
                                                                      const ToolServerRegistration& registration);
// Main thread. False at once, calling nothing, for an invalid registration or a busy model;
// otherwise the guarded registration, `done` with the new entry or nothing.
bool registerToolServer(NativeAdminModel& model, const ToolServerRegistration& registration,
                        std::function<void(std::optional<SettingsMap>)> done);

} // namespace Korvane::Admin
