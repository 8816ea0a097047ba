// The command manager, where the agent's shell commands and built-in actions become work on this computer.

#pragma once

#include "DesktopAgent/Approvals/ApprovalCenter.h"
#include "DesktopAgent/Commands/CommandPlanning.h"
#include "DesktopAgent/Commands/CommandSettings.h"
#include "DesktopAgent/Commands/DesktopCommand.h"
#include "DesktopAgent/Processes/CommandEnvironment.h"
#include "DesktopAgent/Run/ChatScope.h"
#include "DesktopAgent/Sandbox/CommandSandbox.h"
#include "DesktopAgent/Sandbox/SandboxInfo.h"
#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Clock.h"
#include "DesktopCore/SerialQueue.h"

#include "ToolsCommands/BackgroundTasks.h"
#include "ToolsCommands/BuiltinTask.h"
#include "ToolsCommands/CommandRequest.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ToolsCommands {

class ActiveCommand;

// Where the agent's shell commands and built-in actions become work on this computer: it
// registers each as a DesktopCommand, waits for the user's approval when the plan asks for it,
// holds the folder's lock, starts a process (in the sandbox when the plan says so) or the action,
// keeps bounded output, enforces the limits, keeps ready development servers running and reports
// every change as a CommandEvent. One per local runtime; every operation is thread-safe.
class CommandManager {
public:
    // Bytes of output kept for an ordinary command; characters kept for a server.
    static constexpr std::size_t outputLimit = 65536;
    static constexpr std::size_t maxServers = 4;

    // One application-wide listener for every command's events, with the command's scope.
    using Observer = std::function<void(const DesktopAgent::ChatScope&, const DesktopAgent::CommandEvent&)>;

    explicit CommandManager(CommandManagerConfiguration configuration,
                            std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared());
    // Shuts down and waits until every command and task has ended. Every run call must have
    // returned by then.
    ~CommandManager();
    CommandManager(const CommandManager&) = delete;
    CommandManager& operator=(const CommandManager&) = delete;

    const CommandManagerConfiguration& configuration() const { return configuration_; }
    const std::shared_ptr<const DesktopCore::Clock>& clock() const { return clock_; }

    // Where the folder command settings are read and changed, one operation after another, so
    // two quick changes never read the same old row and their answers come back in order.
    DesktopCore::SerialQueue& settingsExecutor() { return settingsExecutor_; }

    // Commands registered before keep the observer they saw.
    void setObserver(Observer observer);

    // The configured override, else whether the sandbox works here (asked once, may block ~5 s).
    DesktopAgent::SandboxInfo sandboxInfo();

    // The approval card's decision for a waiting command of that chat; false when it does not
    // wait, was decided already, or the remembered choice cannot be carried out (it then waits on).
    bool decide(const std::string& id, const DesktopAgent::ChatScope& scope, bool approved,
                std::optional<DesktopAgent::CommandRemember> remember);
    // Cancels an unfinished command of that chat; false for an unknown, finished or foreign one.
    bool stop(const std::string& id, const DesktopAgent::ChatScope& scope);

    // The live servers of that chat, the earliest started first (one not started yet counts as 0).
    std::vector<DesktopAgent::DesktopCommand> servers(const DesktopAgent::ChatScope& scope);
    struct ScopedServer {
        DesktopAgent::ChatScope scope;
        DesktopAgent::DesktopCommand state;
    };
    // Every live server with its chat, in no particular order.
    std::vector<ScopedServer> allServers();
    // A live server of that chat, else the server that ended last if it is that one.
    std::optional<DesktopAgent::DesktopCommand> server(const std::string& id, const DesktopAgent::ChatScope& scope);
    // The ports of the account's running servers: a built-in server's from its address, a
    // process's from what its processes listen on.
    std::set<int> serverPorts(const DesktopAgent::AccountScope& account);
    // A local address with a port that one of the account's running servers serves.
    bool isServerURL(std::optional<std::string_view> url, const DesktopAgent::AccountScope& account);
    std::vector<DesktopAgent::DesktopCommand> commands();

    void stopAll(const DesktopAgent::AccountScope& account);
    // No command is accepted afterwards, and every live one is cancelled.
    void shutdown();

    // Registers and runs one command, blocking until it ended, or, for a server, until it is
    // running and ready (it then runs on, detached). Fails only before registration: shutting
    // down, too many servers, an invalid command or time limit, or an already cancelled token.
    // Cancelling the token afterwards cancels the command unless it is a detached server.
    std::expected<DesktopAgent::DesktopCommand, DesktopAgent::ToolError>
    run(const CommandRequest& request, const DesktopAgent::CommandRunPlan& plan,
        std::shared_ptr<DesktopAgent::ApprovalCenter> approvals, CommandHooks hooks,
        std::optional<BuiltinTask> builtin, bool server, const DesktopCore::CancellationToken& token);

private:
    std::vector<std::shared_ptr<ActiveCommand>> liveCommands();
    std::shared_ptr<ActiveCommand> find(const std::string& id);
    std::expected<std::shared_ptr<ActiveCommand>, DesktopAgent::ToolError>
    registerCommand(const CommandRequest& request, const DesktopAgent::CommandRunPlan& plan,
                    std::shared_ptr<DesktopAgent::ApprovalCenter> approvals, const CommandHooks& hooks,
                    const std::optional<BuiltinTask>& builtin, bool server, const DesktopCore::CancellationToken& token);
    DesktopAgent::DesktopCommand execute(const std::shared_ptr<ActiveCommand>& command, const CommandRequest& request,
                                         const DesktopAgent::CommandRunPlan& plan, const CommandHooks& hooks,
                                         const std::optional<BuiltinTask>& builtin,
                                         const DesktopCore::CancellationToken& token);
    bool awaitApproval(const std::shared_ptr<ActiveCommand>& command);
    std::expected<void, DesktopAgent::ToolError> launch(const std::shared_ptr<ActiveCommand>& command,
                                                        const CommandRequest& request,
                                                        const DesktopAgent::CommandRunPlan& plan);
    void awaitEnd(const std::shared_ptr<ActiveCommand>& command);

    const CommandManagerConfiguration configuration_;
    const std::shared_ptr<const DesktopCore::Clock> clock_;
    DesktopAgent::SandboxDetector sandboxDetector_;
    DesktopAgent::CommandSearchPath searchPath_;

    // The registry. Never held while a command's lock is taken: events are emitted under a
    // command's lock, and an observer may well call back into the manager.
    std::mutex registry_;
    std::map<std::string, std::shared_ptr<ActiveCommand>> active_;
    // The detached server that ended last.
    struct EndedServer {
        std::string id;
        DesktopAgent::ChatScope scope;
        DesktopAgent::DesktopCommand state;
    };
    std::optional<EndedServer> endedServer_;
    bool stopping_ = false;
    Observer observer_;

    BackgroundTasks tasks_;
    DesktopCore::SerialQueue settingsExecutor_{"CommandSettings"};
};

} // namespace ToolsCommands
