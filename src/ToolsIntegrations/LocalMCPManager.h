// The local tool servers of the signed-in account: the approved list, the processes and their tools.

#pragma once

#include "ToolsIntegrations/ExecutableLocator.h"
#include "ToolsIntegrations/MCPServerConfig.h"
#include "ToolsIntegrations/MCPServerInfo.h"
#include "ToolsIntegrations/MCPStdioConnection.h"
#include "ToolsIntegrations/MCPToolInfo.h"

#include "DesktopAgent/Run/ChatScope.h"
#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/Clock.h"

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace DesktopAgent {
class RuntimeStore;
}

namespace ToolsIntegrations {

// The local tool servers of the signed-in account: the approved list in the agent's store (sealed
// with its data key), the server processes and their state, and their listed tools as agent tools.
// One per process. Every operation may be called from any thread; waits for a server (start,
// listing, a call, termination) happen outside the manager's lock.
class LocalMCPManager : public std::enable_shared_from_this<LocalMCPManager> {
public:
    struct Options {
        std::shared_ptr<DesktopAgent::RuntimeStore> store;
        std::filesystem::path memoryDirectory; // "mcp-memory" in the application's data folder
        std::optional<DesktopAgent::AccountScope> account;
        ExecutableLocator locator{std::vector<std::string>{}};
        EnvironmentMap baseEnvironment;
        double startupTimeout = 120;
        std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared();
    };
    template <class T> using Result = std::expected<T, MCPManagerError>;
    // The records of the approved list, as the manager stores them.
    using Stored = StoredMCPServer;
    using StoredList = StoredMCPServerList;
    // The settings row of the approved list; each account's row adds "." and its fingerprint.
    static constexpr std::string_view settingsKey = "mcp.servers";

    static std::shared_ptr<LocalMCPManager> make(Options options);
    ~LocalMCPManager();

    void setAccount(const std::optional<DesktopAgent::AccountScope>& account);
    Result<MCPServerConfig> configuration(const std::string& presetID, const std::map<std::string, std::string>& fields) const;
    bool isApproved(const MCPServerConfig& config);
    // `fingerprint` is the one the user saw when approving.
    Result<MCPServerInfo> approve(const MCPServerConfig& config, const std::string& fingerprint);
    Result<MCPServerInfo> start(const std::string& serverID, bool enable);
    Result<void> stop(const std::string& serverID, bool disable);
    void stopAll();
    Result<std::vector<MCPServerInfo>> remove(const std::string& serverID);
    std::vector<MCPServerInfo> startEnabledServers();
    std::vector<MCPServerInfo> servers();
    std::optional<MCPServerInfo> info(const std::string& serverID) const;

    std::optional<MCPRuntimeAvailability> availability(const std::string& presetID) const;
    MCPRuntimeAvailability commandAvailability(const std::string& command) const;
    // The tools a running server listed.
    Result<std::vector<MCPToolInfo>> tools(const std::string& serverID) const;
    // A call ended by its cancellation: the caller stops, nothing is reported.
    struct CallCancelled {};
    using CallFailure = std::variant<MCPManagerError, CallCancelled>;
    // One tool call of a running server; the server's or the connection's failure comes back in the
    // result, only a missing server, an over-long name and a cancellation fail the call.
    std::expected<MCPToolCallResult, CallFailure> callTool(const std::string& serverID, const std::string& name,
                                                           const DesktopCore::JSONValue& arguments, double timeoutSeconds,
                                                           const DesktopCore::CancellationToken& token = {});
    std::vector<std::shared_ptr<DesktopAgent::AgentTool>> managedTools(const std::vector<std::string>& serverIDs) const;
    Result<void> refreshTools(const std::string& serverID);

private:
    struct Running {
        std::shared_ptr<MCPStdioConnection> connection;
        std::vector<MCPToolInfo> tools;
        // Tells starts apart: a late exit of an earlier process must not end a newer one, whose
        // connection may even sit at the same address.
        std::uint64_t generation = 0;
    };

    explicit LocalMCPManager(Options options);
    Result<StoredList> readList();
    Result<void> writeList(const StoredList& list);
    Result<Stored> approvedServer(const std::string& serverID);
    Result<void> setEnabled(const std::string& serverID, bool enabled);
    Result<MCPServerInfo> launch(const Stored& server, MCPStdioConnection::Launch launch);
    void handleExit(const std::string& serverID, std::uint64_t generation, int code);
    MCPServerInfo makeInfo(const Stored& server, MCPServerInfo::Status status, std::optional<std::string> error) const;
    std::filesystem::path memoryFile() const;
    std::optional<DesktopAgent::AccountScope> currentAccount() const;
    std::int64_t nowMillis() const;

    Options options_;
    mutable std::mutex lock_;
    std::map<std::string, std::shared_ptr<Running>> running_;
    std::map<std::string, MCPServerInfo> infos_;
    std::optional<DesktopAgent::AccountScope> account_;
    std::uint64_t accountChange_ = 0;
    std::uint64_t launches_ = 0;
};

} // namespace ToolsIntegrations
