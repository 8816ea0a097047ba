// The JSON forms of the stored local tool servers.

#include "ToolsIntegrations/MCPServerInfo.h"

#include "DesktopCore/Expected.h"

namespace ToolsIntegrations {

namespace {

using DesktopCore::JSONError;
using DesktopCore::JSONValue;

JSONError missing(std::string_view key)
{
    return JSONError{"missing or wrong \"" + std::string(key) + "\""};
}

std::expected<std::string, JSONError> stringMember(const JSONValue& json, std::string_view key)
{
    const auto* member = json[key];
    if (!member || !member->stringValue()) return std::unexpected(missing(key));
    return *member->stringValue();
}

std::expected<std::int64_t, JSONError> integerMember(const JSONValue& json, std::string_view key)
{
    const auto* member = json[key];
    const auto number = member ? member->doubleValue() : std::nullopt;
    const auto integer = member ? member->intValue() : std::nullopt;
    if (!number || !integer || static_cast<double>(*integer) != *number) return std::unexpected(missing(key));
    return *integer;
}

std::expected<bool, JSONError> boolMember(const JSONValue& json, std::string_view key)
{
    const auto* member = json[key];
    if (!member || !member->boolValue()) return std::unexpected(missing(key));
    return *member->boolValue();
}

} // namespace

bool StoredMCPServer::isApproved() const
{
    return !approvedAt.empty() && !approvalFingerprint.empty() && MCPPreset::preset(config.presetId) != nullptr
        && config.fingerprint() == approvalFingerprint;
}

JSONValue StoredMCPServer::toJSON() const
{
    return JSONValue::object({
        {"config", config.toJSON()},
        {"approvedAt", approvedAt},
        {"approvalFingerprint", approvalFingerprint},
        {"enabled", enabled},
    });
}

std::expected<StoredMCPServer, JSONError> StoredMCPServer::fromJSON(const JSONValue& json)
{
    StoredMCPServer stored;
    const auto* config = json["config"];
    if (!config) return std::unexpected(missing("config"));
    stored.config = TRY(MCPServerConfig::fromJSON(*config));
    stored.approvedAt = TRY(stringMember(json, "approvedAt"));
    stored.approvalFingerprint = TRY(stringMember(json, "approvalFingerprint"));
    stored.enabled = TRY(boolMember(json, "enabled"));
    return stored;
}

JSONValue StoredMCPServerList::toJSON() const
{
    JSONValue::Array entries;
    for (const auto& server : servers) entries.push_back(server.toJSON());
    return JSONValue::object({{"version", version}, {"servers", entries}});
}

std::expected<StoredMCPServerList, JSONError> StoredMCPServerList::fromJSON(const JSONValue& json)
{
    StoredMCPServerList list;
    list.version = TRY(integerMember(json, "version"));
    const auto* servers = json["servers"];
    if (!servers || !servers->arrayValue()) return std::unexpected(missing("servers"));
    for (const auto& entry : *servers->arrayValue()) list.servers.push_back(TRY(StoredMCPServer::fromJSON(entry)));
    return list;
}

} // namespace ToolsIntegrations
