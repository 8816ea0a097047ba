// The local server's browser sign-ins of connectors and tool servers, and the authorization server used.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace CloudBackend {

// The authorization server the browser sign-ins of connectors and tool servers go through.
struct OAuthServerSettings {
    // Both https, or pages of the local server itself (DemoAuthorizationServer).
    std::string authorizeEndpoint;
    std::string tokenEndpoint;
    std::string clientID = "korvane-desktop";
    std::string clientSecret;
    // Authorities to trust for the token endpoint instead of the system's (a PEM file).
    std::optional<std::filesystem::path> certificateAuthorities;
};

// The attempts of browser sign-ins, kept in memory for a quarter of an hour each:
//   "startConnectorOAuth"  {provider, scopes, completion, microsoftTenantId?} and
//   "startMcpOAuth"        {connectorId, completion}, or {presetId, completion}: the preset's server
//                         ("mcpPresets/<presetId>": name, description, baseUrl) is registered for the
//                         caller first, idempotently per address, and the reply's "server" describes it
//       → {"attemptId", "authorizationUrl"} (and "server" for a tool server of the caller's own);
//       failedPrecondition when no authorization server is configured.
//   "getConnectorOAuthStatus" / "getMcpOAuthStatus"  {attemptId} → {"completed", "failed"}
//   "finishConnectorOAuth" / "finishMcpOAuth"  {attemptId, receipt} → {"completed"}
//   "oauthCallback"  public plain HTTP function the authorization server sends the browser back
//       to: exchanges the code, stores the tokens and sends the browser on to the application's
//       own address "<appId>://oauth-return?attempt=…&receipt=…".
//   "getConnectorOAuthTokens"  {providers} → {"connectedProviders"}
//   "disconnectConnectorOAuth"  {provider}: drops the provider's tokens.
//   "getMcpOAuthConnections"  {connectorIds} → {"connectedConnectorIds"}
// Attempts, tokens and grants are the caller's own: another account's attempt reads as unknown.
class OAuthFlows {
public:
    explicit OAuthFlows(std::optional<OAuthServerSettings> server);
    ~OAuthFlows();
    OAuthFlows(const OAuthFlows&) = delete;
    OAuthFlows& operator=(const OAuthFlows&) = delete;

    // Where "oauthCallback" is served, known once the HTTP server listens.
    void setCallbackAddress(std::string address);
    // The authorization server, when it is known only once the HTTP server listens (korvane-backend's own).
    void setServer(OAuthServerSettings server);

    struct State;

private:
    friend void registerOAuthFunctions(LocalBackend& backend, std::shared_ptr<OAuthFlows> flows);
    std::shared_ptr<State> state_;
};

void registerOAuthFunctions(LocalBackend& backend, std::shared_ptr<OAuthFlows> flows);

// The address "oauthCallback" has on a server serving functions at `functionsBase`.
std::string oauthCallbackAddress(std::string_view functionsBase, std::string_view project);

} // namespace CloudBackend
