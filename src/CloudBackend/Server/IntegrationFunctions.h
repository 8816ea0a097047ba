// The agent's integration functions as far as the local server can serve them.

#pragma once

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Local/LocalBackend.h"

#include "DesktopCore/AnyValue.h"

#include <expected>
#include <string_view>

namespace CloudBackend {

// The agent's integration functions as far as this machine can serve them:
//   "getConnectorOAuthRuntimeTokens"  {"providers": [...]} → {"accessTokens": {provider: token}}
//                         from the map "accessTokens" of the caller's "connectorOAuthTokens"
//                         document; providers without a token are left out.
//   "executeMicrosoftDesktopTool"  without "toolName": the capabilities {"connectors": [],
//                         "config": {"microsoftWriteActions": {}}}, so no Microsoft tool is
//                         offered; with one: failedPrecondition, not available here.
//   "registerPersonalMcpHttpConnector"  {name, baseUrl, authType, …} → {"connectorId", "status":
//                         "active"}; one registration per caller and "baseUrl", so a repeated
//                         save keeps the identifier.
//   "saveMcpStaticSecret"  {connectorId, authType, secret, headerName?}: kept server-side only,
//                         for the caller's own registration.
//   "disconnectMcpOAuth"  {connectorId}: drops the caller's stored secret and browser sign-in grant.
//   "getMcpOAuthRuntimeTokens"  {connectorIds} → {"servers": [...], "tokens": {id: {accessToken}}}
//                         for the caller's own registrations, for one run (a static secret, else
//                         the token of the caller's browser sign-in, OAuthFunctions.h).
// All need a signed-in caller.
void registerIntegrationFunctions(LocalBackend& backend);

// The identifier of an owner's registration of one address: saving the same server again keeps it.
std::string personalConnectorID(std::string_view uid, std::string_view baseURL);

// Whether "generateAIResponse" hands a mode to integrationRelay: "retrieval", "image",
// "provider-files".
bool isIntegrationRelayMode(std::string_view mode);
// The tools the backend carries out need outside services this machine does not have: a
// well-formed request is refused with failedPrecondition naming the tool; a malformed one with
// invalidArgument. Deleting provider files succeeds, since nothing was uploaded.
std::expected<DesktopCore::AnyValue, BackendError> integrationRelay(std::string_view mode, const DesktopCore::AnyValue& body);

} // namespace CloudBackend
