// The JSON forms of the stored local tool servers.

#include "ToolsIntegrations/MCPServerInfo.h"

#include "DesktopAgent/Support/Hashing.h"
#include "DesktopCore/Expected.h"

#include <cstdint>

namespace ToolsIntegrations {

namespace {

using DesktopCore::JSONError;
using DesktopCore::JSONValue;

// Turns the run-time state and the stored list of local tool servers into JSON and back, and
// decides whether a stored server's approval still holds. Reading goes through small typed member
// readers that return a JSONError naming the offending key, and the first bad member ends the
// whole read. A stored list reads its servers one by one, and each of those hands its
// configuration to MCPServerConfig. Reading checks shape only; approval is a separate question,
// answered by recomputing the configuration's fingerprint.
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

// Accepts whole numbers only. The integer is compared with the number it came from, so 2.5 is
// refused even if intValue() yields 2, because 2.0 differs from 2.5.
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

// Only a missing key counts as absent. A key that is there with the wrong type is an error, so
// damaged data is not mistaken for an omitted value.
std::expected<std::optional<std::string>, JSONError> optionalString(const JSONValue& json, std::string_view key)
{
    if (!json[key]) return std::nullopt;
    return TRY(stringMember(json, key));
}

std::expected<std::optional<std::int64_t>, JSONError> optionalInteger(const JSONValue& json, std::string_view key)
{
    if (!json[key]) return std::nullopt;
    return TRY(integerMember(json, key));
}

} // namespace

std::string_view MCPServerInfo::text(Status status)
{
    switch (status) {
    case Status::starting: return "starting";
    case Status::running: return "running";
    case Status::stopped: return "stopped";
    case Status::error: return "error";
    }
    // Reached only by a value outside the four enumerators, such as one made by a cast.
    return "stopped";
}

// Compares against text() so that both directions share one spelling. A new status has to join
// this list as well as the switch, or its own text would not read back. The match is exact:
// "Running" is no status.
std::optional<MCPServerInfo::Status> MCPServerInfo::fromText(std::string_view text)
{
    for (const auto status : {Status::starting, Status::running, Status::stopped, Status::error})
        if (MCPServerInfo::text(status) == text) return status;
    return std::nullopt;
}

JSONValue MCPServerInfo::toJSON() const
{
    JSONValue::Array capabilityTexts;
    for (const auto& capability : capabilities) capabilityTexts.emplace_back(capability);
    auto json = JSONValue::object({
        {"id", id},
        {"presetId", presetId},
        {"name", name},
        {"status", std::string(text(status))},
        {"restartCount", restartCount},
        {"enabled", enabled},
        {"toolCount", toolCount},
        {"capabilities", capabilityTexts},
    });
    // The value was built as an object just above, so the pointer can be dereferenced without a
    // test.
    auto& members = *json.objectValue();
    if (error) members.insertOrAssign("error", *error);
    if (pid) members.insertOrAssign("pid", static_cast<std::int64_t>(*pid));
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
    const auto state = fromText(TRY(stringMember(json, "status")));
    if (!state) return std::unexpected(missing("status"));
    info.status = *state;
    info.error = TRY(optionalString(json, "error"));
    const auto pid = TRY(optionalInteger(json, "pid"));
    // Checked before the narrowing cast: 2147483648 is one past INT32_MAX and is refused here,
    // where the cast would turn it into a negative process number.
    if (pid && (*pid < INT32_MIN || *pid > INT32_MAX)) return std::unexpected(missing("pid"));
    if (pid) info.pid = static_cast<std::int32_t>(*pid);
    info.startedAt = TRY(optionalInteger(json, "startedAt"));
    info.stoppedAt = TRY(optionalInteger(json, "stoppedAt"));
    info.restartCount = TRY(integerMember(json, "restartCount"));
    info.enabled = TRY(boolMember(json, "enabled"));
    info.toolCount = TRY(integerMember(json, "toolCount"));
    const auto* capabilities = json["capabilities"];
    if (!capabilities || !capabilities->arrayValue()) return std::unexpected(missing("capabilities"));
    for (const auto& entry : *capabilities->arrayValue()) {
        // One entry that is not a string refuses the whole record; entries are not skipped.
        if (!entry.stringValue()) return std::unexpected(missing("capabilities"));
        info.capabilities.push_back(*entry.stringValue());
    }
    return info;
}

// The fingerprint is computed afresh from the present configuration, so a change to anything it
// covers ends the approval without a flag being cleared. `enabled` plays no part: a server can be
// approved and switched off.
bool StoredMCPServer::isApproved() const
{
    return !approvedAt.empty() && !approvalFingerprint.empty() && MCPPreset::preset(config.presetId) != nullptr &&
           config.fingerprint() == approvalFingerprint;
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

// Writes the list's own version, not currentVersion: a list read as version 2 is written as
// version 2 unless the caller changes it.
JSONValue StoredMCPServerList::toJSON() const
{
    JSONValue::Array entries;
    for (const auto& server : servers) entries.push_back(server.toJSON());
    return JSONValue::object({{"version", version}, {"servers", entries}});
}

// All or nothing: one unreadable server fails the whole list. An empty array is valid and gives no
// servers, and the version is not compared with currentVersion here.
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

// Covers the same twelve fields as the defaulted equality, so equal infos hash alike. A field
// added to the struct but not here would only cause more collisions.
std::size_t std::hash<ToolsIntegrations::MCPServerInfo>::operator()(const ToolsIntegrations::MCPServerInfo& info) const noexcept
{
    return DesktopAgent::Hashing::all(info.id, info.presetId, info.name, static_cast<int>(info.status), info.error, info.pid,
                                      info.startedAt, info.stoppedAt, info.restartCount, info.enabled, info.toolCount,
                                      info.capabilities);
}

std::size_t std::hash<ToolsIntegrations::MCPRuntimeAvailability>::operator()(
    const ToolsIntegrations::MCPRuntimeAvailability& availability) const noexcept
{
    return DesktopAgent::Hashing::all(availability.command, availability.executable, availability.message);
}
