// A tool server reached over HTTP, and its token, as the backend describes them for a run.

#pragma once

#include "ToolsIntegrations/MCPClientError.h"

#include "DesktopCore/HttpClient.h"
#include "DesktopCore/JSONValue.h"

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ToolsIntegrations {

// A tool server reached over HTTP, as the backend describes it for a run.
struct RemoteMCPServer {
    std::string id;
    std::string name;
    std::string url;
    std::string transport = "http"; // "stdio" servers cannot be reached from here
    std::string authType = "none";   // "oauth", "bearer", "api-key" or none
    std::optional<std::string> apiKeyHeader;
    std::map<std::string, std::string> headers;
    std::optional<std::vector<std::string>> enabledTools;
    std::vector<std::string> requiredScopes;

    // None for a record without a usable identifier.
    static std::optional<RemoteMCPServer> fromJSON(const DesktopCore::JSONValue& json);

    friend bool operator==(const RemoteMCPServer&, const RemoteMCPServer&) = default;
};

struct RemoteMCPToken {
    std::string accessToken;
    std::optional<std::string> scope; // granted scopes separated by white space

    // None without a non-empty access token.
    static std::optional<RemoteMCPToken> fromJSON(const DesktopCore::JSONValue& json);

    friend bool operator==(const RemoteMCPToken&, const RemoteMCPToken&) = default;
};

namespace RemoteMCPTools {

// The tool-name prefix of a server: characters outside [A-Za-z0-9_.:-] become "_", never empty,
// never starting with anything but a letter or "_".
std::string sanitizeServerName(const std::string& name);
// One prefix per server in list order, later duplicates numbered "_2", "_3", ...
std::vector<std::string> uniquePrefixes(const std::vector<RemoteMCPServer>& servers);
// The authentication and fixed headers of a server; an OAuth token lacking required scopes fails.
std::expected<std::vector<DesktopCore::HttpHeader>, MCPClientError>
authHeaders(const RemoteMCPServer& server, const std::optional<RemoteMCPToken>& token);

} // namespace RemoteMCPTools

} // namespace ToolsIntegrations
