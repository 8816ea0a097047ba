// Registering an organisation's tool server under the identifier the console chose.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

#include <memory>

namespace CloudBackend {

// Registers "registerMcpHttpConnector" {tenant, connectorId, name, baseUrl ("https://"), authType ("none",
// "oauth", "bearer", "api-key"), ...} -> {connectorId, status: "active"}, for a "badmin" or "super" of the tenant.
void registerTenantConnectorFunctions(const std::shared_ptr<LocalBackend>& backend);

} // namespace CloudBackend
