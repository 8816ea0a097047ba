// The run-time state of local tool servers, their availability, and the stored server list.

#pragma once

#include "ToolsIntegrations/MCPServerConfig.h"
#include "ToolsIntegrations/OrderedJSON.h"

#include "DesktopCore/JSONValue.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsIntegrations {

// The run-time state of one local server.
struct MCPServerInfo {
    enum class Status { starting, running, stopped, error };
    // "starting", "running", "stopped", "error"; any other text is no status.
    static std::string_view text(Status status);
    static std::optional<Status> fromText(std::string_view text);

    std::string id;
    std::string presetId;
    std::string name;
    Status status = Status::stopped;
    std::optional<std::string> error;
    std::optional<std::int32_t> pid;
    std::optional<std::int64_t> startedAt; // milliseconds since 1970
    std::optional<std::int64_t> stoppedAt;
    std::int64_t restartCount = 0;
    bool enabled = false;
    std::int64_t toolCount = 0;
    std::vector<std::string> capabilities;

    // "error", "pid", "startedAt" and "stoppedAt" are left out when absent; the other keys are required.
    DesktopCore::JSONValue toJSON() const;
    static std::expected<MCPServerInfo, DesktopCore::JSONError> fromJSON(const DesktopCore::JSONValue& json);

    friend bool operator==(const MCPServerInfo&, const MCPServerInfo&) = default;
};

// The outcome of one tool call through the manager: the call's raw result, or its failure's text.
struct MCPToolCallResult {
    bool success = false;
    std::optional<OrderedJSON> result;
    std::optional<std::string> error;
};

// Whether a command's program can run on this computer.
struct MCPRuntimeAvailability {
    std::string command;
    std::optional<std::string> executable; // absolute path
    // Why it cannot run, for the user.
    std::optional<std::string> message;

    bool isAvailable() const { return executable.has_value(); }

    friend bool operator==(const MCPRuntimeAvailability&, const MCPRuntimeAvailability&) = default;
};

// One approved server of the stored list; the manager calls it `LocalMCPManager::Stored`.
struct StoredMCPServer {
    MCPServerConfig config;
    std::string approvedAt; // ISO 8601 in UTC, to the second
    std::string approvalFingerprint;
    bool enabled = false;

    // Still approved: approved at all, its preset still exists and nothing changed since.
    bool isApproved() const;

    DesktopCore::JSONValue toJSON() const;
    static std::expected<StoredMCPServer, DesktopCore::JSONError> fromJSON(const DesktopCore::JSONValue& json);

    friend bool operator==(const StoredMCPServer&, const StoredMCPServer&) = default;
};

// The manager's stored list (`LocalMCPManager::StoredList`), kept under `LocalMCPManager::settingsKey`.
struct StoredMCPServerList {
    static constexpr std::int64_t currentVersion = 3;

    std::int64_t version = currentVersion;
    std::vector<StoredMCPServer> servers;

    DesktopCore::JSONValue toJSON() const;
    static std::expected<StoredMCPServerList, DesktopCore::JSONError> fromJSON(const DesktopCore::JSONValue& json);

    friend bool operator==(const StoredMCPServerList&, const StoredMCPServerList&) = default;
};

} // namespace ToolsIntegrations

template <> struct std::hash<ToolsIntegrations::MCPServerInfo> {
    std::size_t operator()(const ToolsIntegrations::MCPServerInfo& info) const noexcept;
};
template <> struct std::hash<ToolsIntegrations::MCPRuntimeAvailability> {
    std::size_t operator()(const ToolsIntegrations::MCPRuntimeAvailability& availability) const noexcept;
};
