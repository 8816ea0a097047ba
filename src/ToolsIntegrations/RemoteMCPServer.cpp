// Decoding a remote tool server and its token as the backend describes them.

#include "ToolsIntegrations/RemoteMCPServer.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace ToolsIntegrations {

namespace {

// A missing member and one of another type both give nullopt, so callers' defaults cover both. An
// empty string is a value and is kept.
std::optional<std::string> text(const DesktopCore::JSONValue& json, std::string_view key)
{
    const auto* member = json[key];
    if (!member || !member->stringValue()) return std::nullopt;
    return *member->stringValue();
}

// Elements that are not strings are dropped without failing the list: ["a", 3, "b"] gives "a" and
// "b".
std::vector<std::string> texts(const DesktopCore::JSONValue::Array& elements)
{
    std::vector<std::string> values;
    for (const auto& element : elements) {
        if (element.stringValue()) values.push_back(*element.stringValue());
    }
    return values;
}

std::string lowered(std::string text)
{
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::optional<RemoteMCPServer> RemoteMCPServer::fromJSON(const DesktopCore::JSONValue& json)
{
    if (!json.objectValue()) return std::nullopt;
    auto id = text(json, "id");
    // "connectorId" stands in only when "id" is missing or not a string. An empty "id" is not
    // replaced, and the server is rejected below.
    if (!id) id = text(json, "connectorId");
    if (!id || id->empty()) return std::nullopt;
    RemoteMCPServer server;
    server.id = *id;
    // From here on nothing rejects the server: missing or mistyped members get a default. A
    // missing url becomes an empty string, so callers must be ready for that.
    server.name = text(json, "name").value_or(*id);
    server.url = text(json, "url").value_or("");
    server.transport = text(json, "transport").value_or("http");
    server.authType = text(json, "authType").value_or("none");
    server.apiKeyHeader = text(json, "apiKeyHeader");
    if (const auto* headers = json["headers"]; headers && headers->objectValue()) {
        for (const auto& [name, value] : *headers->objectValue()) {
            if (value.stringValue()) server.headers[name] = *value.stringValue();
        }
    }
    // Without an array the member keeps its default value, here and for the scopes below.
    if (const auto* enabled = json["enabledTools"]; enabled && enabled->arrayValue())
        server.enabledTools = texts(*enabled->arrayValue());
    if (const auto* scopes = json["requiredScopes"]; scopes && scopes->arrayValue())
        server.requiredScopes = texts(*scopes->arrayValue());
    return server;
}

std::optional<RemoteMCPToken> RemoteMCPToken::fromJSON(const DesktopCore::JSONValue& json)
{
    // A token without a usable accessToken is no token at all, while a missing scope is kept as
    // nullopt; authHeaders() then treats it as granting nothing.
    const auto accessToken = text(json, "accessToken");
    if (!accessToken || accessToken->empty()) return std::nullopt;
    return RemoteMCPToken{*accessToken, text(json, "scope")};
}

namespace RemoteMCPTools {

// Replaces characters outside the allowed set with "_" and makes the result start with a letter or
// "_". "Café 1" becomes "Caf__1" (one "_" for é, one for the space), "9am" becomes "_9am", and an
// empty name "_server".
std::string sanitizeServerName(const std::string& name)
{
    static const std::string_view allowed = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.:-";
    std::string out;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) == 0x80) continue; // one "_" per scalar, written at its first byte
        out.push_back(byte < 0x80 && allowed.find(c) != std::string_view::npos ? c : '_');
    }
    if (out.empty()) return "_server";
    const char first = out.front();
    if (first != '_' && !std::isalpha(static_cast<unsigned char>(first))) out.insert(out.begin(), '_');
    return out;
}

// The result has one prefix per server in the same order, and earlier servers keep the plainer
// name, so reordering the input can change prefixes.
std::vector<std::string> uniquePrefixes(const std::vector<RemoteMCPServer>& servers)
{
    std::set<std::string> taken;
    std::vector<std::string> prefixes;
    for (const auto& server : servers) {
        const std::string base = sanitizeServerName(server.name);
        std::string prefix = base;
        // Each candidate is checked against all prefixes taken so far, including those that came
        // straight from a name: "Docs", "Docs", "Docs_2" give "Docs", "Docs_2", "Docs_2_2".
        for (int counter = 2; taken.contains(prefix); ++counter) prefix = base + "_" + std::to_string(counter);
        taken.insert(prefix);
        prefixes.push_back(prefix);
    }
    return prefixes;
}

std::expected<std::vector<DesktopCore::HttpHeader>, MCPClientError>
authHeaders(const RemoteMCPServer& server, const std::optional<RemoteMCPToken>& token)
{
    // Missing scopes fail here, before any header is built. Scopes are split at whitespace and
    // compared exactly: with "read" and "write" required and "read" granted, the error lists
    // "write". Without a token, all required scopes are missing.
    if (server.authType == "oauth" && !server.requiredScopes.empty()) {
        std::set<std::string> granted;
        if (token && token->scope) {
            std::istringstream words(*token->scope);
            for (std::string word; words >> word;) granted.insert(word);
        }
        std::string missing;
        for (const auto& scope : server.requiredScopes) {
            if (granted.contains(scope)) continue;
            missing += (missing.empty() ? "" : ", ") + scope;
        }
        if (!missing.empty()) return std::unexpected(MCPClientError("MCP OAuth-token mist vereiste scopes: " + missing));
    }

    std::vector<DesktopCore::HttpHeader> headers;
    if ((server.authType == "oauth" || server.authType == "bearer") && token) {
        headers.push_back({"Authorization", "Bearer " + token->accessToken});
    } else if (server.authType == "api-key" && token) {
        // A configured header whose name contains "api", "key" or "authorization" in any case,
        // such as "X-Api-Key", is taken as the key itself, and the token is then left out.
        const bool fixedKey = std::any_of(server.headers.begin(), server.headers.end(), [](const auto& header) {
            const std::string name = lowered(header.first);
            return name.find("api") != std::string::npos || name.find("key") != std::string::npos
                || name.find("authorization") != std::string::npos;
        });
        if (!fixedKey) headers.push_back({server.apiKeyHeader.value_or("X-API-Key"), token->accessToken});
    }
    for (const auto& [name, value] : server.headers) {
        // Configured headers are applied last and win: a configured "authorization" replaces the
        // Bearer header built above instead of being sent beside it.
        std::erase_if(headers, [&](const DesktopCore::HttpHeader& header) { return lowered(header.name) == lowered(name); });
        headers.push_back({name, value});
    }
    return headers;
}

} // namespace RemoteMCPTools

} // namespace ToolsIntegrations
