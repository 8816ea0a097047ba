// One live command of the agent, shared by the command manager and the tasks that run it.

#pragma once

#include "DesktopAgent/Approvals/ApprovalCenter.h"
#include "DesktopAgent/Commands/DesktopCommand.h"
#include "DesktopAgent/Processes/ChildProcess.h"
#include "DesktopAgent/Run/ChatScope.h"
#include "DesktopAgent/Sandbox/LoopbackRelay.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Clock.h"

#include "ToolsCommands/BackgroundTasks.h"
#include "ToolsCommands/BuiltinTask.h"
#include "ToolsCommands/CommandLaunch.h"
#include "ToolsCommands/CommandRequest.h"
#include "ToolsCommands/Signal.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace ToolsCommands {

// One live command, shared by the command manager and the tasks that run it (approval time-out,
// decision delivery, process waiter, time limit, output readers, built-in action). Every field
// below `lock` is read and written only with `lock` held; events are emitted with it held, while
// stop handlers, the remember callback and the approval center are called after releasing it.
class ActiveCommand : public std::enable_shared_from_this<ActiveCommand> {
public:
    static constexpr std::size_t outputLimit = 65536;
    static constexpr int deliveryAttempts = 1000;
    static constexpr std::chrono::milliseconds deliveryPause{10};

    using Emit = std::function<void(const DesktopAgent::CommandEvent&)>;
    using StopHandler = std::function<void(DesktopAgent::CommandStatus)>;

    ActiveCommand(DesktopAgent::DesktopCommand state, DesktopAgent::ChatScope scope, bool server,
                  std::shared_ptr<DesktopAgent::ApprovalCenter> approvals, decltype(CommandHooks::remember) remember,
                  Emit emit, std::shared_ptr<const DesktopCore::Clock> clock, BackgroundTasks& tasks);

    const std::string id;
    const DesktopAgent::ChatScope scope;
    // The record's `server`, which never changes.
    const bool server;
    const std::shared_ptr<DesktopAgent::ApprovalCenter> approvals;
    const decltype(CommandHooks::remember) remember;
    // The caller may stop waiting: a server is ready, or the command ended.
    Signal ready;
    Signal ended;
    // Cancelled once the status has left `approval`: a delivery pausing between attempts stops.
    const DesktopCore::CancellationToken approvalOver;

    std::recursive_mutex lock;
    DesktopAgent::DesktopCommand state;
    std::optional<DesktopAgent::CommandStatus> reason; // recorded once
    bool cancelled = false;
    bool detached = false;
    bool decided = false;
    bool timedOutApproval = false;
    std::optional<std::string> tempDir;
    // A server kept to its own loopback is reached through this relay socket, at its address's port.
    std::optional<std::string> loopbackRelay;
    std::unique_ptr<DesktopAgent::LoopbackRelay::Forwarder> forwarder;
    std::optional<std::int32_t> group;

    DesktopAgent::DesktopCommand snapshot();
    // Emits the current record; the lock is taken (recursively) for it.
    void emitState();
    // The final status with its end time, emitted.
    void finish(DesktopAgent::CommandStatus status);
    // Running since now; the caller emits.
    void markRunning();
    // Records the reason and stops what runs, once, for a command not yet final. The status
    // changes only when what runs has ended.
    void stop(DesktopAgent::CommandStatus reason);
    // How to stop what runs. A stop asked for before there was anything to stop is carried out now.
    void installStopHandler(StopHandler handler);
    // Ends the relay of a server's loopback, then deletes the private temporary folder, if any;
    // failures are ignored.
    void removeTempDir();

    // Stops the command whatever its status: a waiting one is answered with a denial.
    void cancel();
    // Carries out the remembered choice through `remember`; false when it cannot be.
    bool applyChoice(bool approved, std::optional<DesktopAgent::CommandRemember> remember);
    // Hands the decision to the approval center until a waiting party takes it or the command no
    // longer waits: `deliveryAttempts` tries, `deliveryPause` apart, for a wait that has not begun yet.
    void deliverDecision(DesktopAgent::ApprovalCenter::Decision decision, const DesktopCore::CancellationToken& token);

    // Output of the process: at most `outputLimit` bytes in all for an ordinary command, then it
    // is stopped. Called on the reader threads.
    void receiveOutput(DesktopAgent::ChildProcess::Stream stream, std::span<const std::uint8_t> bytes);
    // Decoded process text: escapes removed, appended, emitted; a server becomes ready at its first
    // local address. Lock held.
    // An ordinary command's text cut to what the output limit leaves; false when cut.
    bool appendWithinLimit(std::string text);
    void appendText(std::string text);
    // A failure text or a built-in action's text: escapes removed, the last `outputLimit`
    // characters kept. Lock held.
    void appendMessage(std::string text);
    // A built-in action is ready, with its address when it has one.
    void setReady(const std::optional<std::string>& address);

    // Starts a built-in action on a task of its own.
    void startBuiltin(const BuiltinTask& task);
    // Spawns the prepared process and starts its time limit and its waiter; the command's end
    // comes through `ended`.
    void startProcess(const LaunchPlan& plan);

private:
    std::int64_t nowMillis() const;
    // Makes the server's port reachable on this computer's loopback through the relay. Lock held.
    void openForwarder(std::optional<int> port);
    void keepLastCharacters();
    void stopProcessGroup(const std::shared_ptr<DesktopAgent::ChildProcess>& child);
    void waitForProcess(const std::shared_ptr<DesktopAgent::ChildProcess>& child,
                        DesktopCore::CancellationToken timeoutTask);

    const Emit emit_;
    const std::shared_ptr<const DesktopCore::Clock> clock_;
    BackgroundTasks& tasks_;

    // Guarded by `lock`.
    StopHandler stopHandler_;
    std::size_t outputBytes_ = 0;
    std::array<DesktopAgent::UTF8StreamDecoder, 2> decoders_;
    std::optional<DesktopCore::CancellationToken> killTask_;
    std::function<DesktopAgent::CommandSandbox::PlantedUndo()> undoPlanted_;
};

} // namespace ToolsCommands
