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

// Absent is fine; present must be the right kind.
std::expected<std::optional<std::int64_t>, JSONError> optionalInteger(const JSONValue& json, std::string_view key)
{
    const auto* member = json[key];
    if (!member || member->isNull()) return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(TRY(integerMember(json, key)));
}

} // namespace

std::string_view rawValue(MCPServerStatus status)
{
    switch (status) {
    case MCPServerStatus::starting: return "starting";
    case MCPServerStatus::running: return "running";
    case MCPServerStatus::stopped: return "stopped";
    case MCPServerStatus::error: return "error";
    }
    return "error";
}

std::optional<MCPServerStatus> serverStatusFromRawValue(std::string_view text)
{
    for (const auto status :
         {MCPServerStatus::starting, MCPServerStatus::running, MCPServerStatus::stopped, MCPServerStatus::error}) {
        if (rawValue(status) == text) return status;
    }
    return std::nullopt;
}

JSONValue MCPServerInfo::toJSON() const
{
    JSONValue::Array capabilityList;
    for (const auto& capability : capabilities) capabilityList.emplace_back(capability);
    JSONValue json = JSONValue::object({
        {"id", id},
        {"presetId", presetId},
        {"name", name},
        {"status", rawValue(status)},
        {"restartCount", restartCount},
        {"enabled", enabled},
        {"toolCount", toolCount},
        {"capabilities", capabilityList},
    });
    auto& members = *json.objectValue();
    if (error) members.insertOrAssign("error", *error);
    if (pid) members.insertOrAssign("pid", *pid);
    if (startedAt) members.insertOrAssign("startedAt", *startedAt);
    if (stoppedAt) members.insertOrAssign("stoppedAt", *stoppedAt);
    return json;
}

std::expected<MCPServerInfo, JSONError> MCPServerInfo::fromJSON(const JSONValue& json)
{
    MCPServerInfo info;
    info.id = TRY(stringMember(json, "id"));
    info.presetId = TRY(stringMember(json, "presetId"));
    info.name = TRY(stringMember(json, "name"));
    const auto status = serverStatusFromRawValue(TRY(stringMember(json, "status")));
    if (!status) return std::unexpected(JSONError{"unknown \"status\""});
    info.status = *status;
    if (const auto* error = json["error"]; error && !error->isNull()) info.error = TRY(stringMember(json, "error"));
    const auto pid = TRY(optionalInteger(json, "pid"));
    if (pid && (*pid < INT32_MIN || *pid > INT32_MAX)) return std::unexpected(missing("pid"));
    if (pid) info.pid = static_cast<std::int32_t>(*pid);
    info.startedAt = TRY(optionalInteger(json, "startedAt"));
    info.stoppedAt = TRY(optionalInteger(json, "stoppedAt"));
    info.restartCount = TRY(integerMember(json, "restartCount"));
    info.enabled = TRY(boolMember(json, "enabled"));
    info.toolCount = TRY(integerMember(json, "toolCount"));
    const auto* capabilities = json["capabilities"];
    if (!capabilities || !capabilities->arrayValue()) return std::unexpected(missing("capabilities"));
    for (const auto& capability : *capabilities->arrayValue()) {
        if (!capability.stringValue()) return std::unexpected(missing("capabilities"));
        info.capabilities.push_back(*capability.stringValue());
    }
    return info;
}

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
