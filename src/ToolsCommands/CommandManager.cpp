// How the command manager registers, approves, starts, limits and stops the agent's commands.

#include "ToolsCommands/CommandManager.h"

#include "DesktopAgent/Approvals/WorkspaceLocks.h"
#include "DesktopAgent/Model/AgentError.h"
#include "DesktopAgent/Sandbox/CommandSandbox.h"
#include "DesktopAgent/Support/AgentIdentifiers.h"
#include "DesktopAgent/Support/AgentText.h"

#include "DesktopCore/TextMeasures.h"

#include "ToolsCommands/ActiveCommand.h"
#include "ToolsCommands/ListeningPorts.h"
#include "ToolsCommands/LocalURL.h"

#include <algorithm>
#include <cassert>
#include <chrono>

namespace ToolsCommands {

using DesktopAgent::ChatScope;
using DesktopAgent::CommandEvent;
using DesktopAgent::CommandStatus;
using DesktopAgent::DesktopCommand;
using DesktopAgent::ToolError;
using DesktopAgent::ToolFailure;

namespace {

// Carries each agent command from registration through approval, the workspace lock and launch to
// its end, and keeps live commands in one registry. run() blocks its caller for that whole path,
// while decide(), stop() and the queries reach the same command from other threads by its id. The
// registry lock guards the list, the observer and the last ended server; each command has its own
// lock for its state. A server that is up is detached: run() returns, and a background task waits
// for its end and removes it from the registry.
constexpr std::size_t maxCommandUnits = 8000;
constexpr std::int64_t minTimeoutSeconds = 1;
constexpr std::int64_t maxTimeoutSeconds = 300;

// Length is counted in UTF-16 units, so an emoji outside the basic plane counts as 2; 8000 units
// pass and 8001 fail. A NUL byte is refused because a C string argument would end there and run
// something shorter than what was shown. Timeouts of 1 and 300 seconds are both accepted.
bool isValid(const CommandRequest& request)
{
    if (DesktopAgent::trimWhitespaceAndNewlines(request.command).empty()) return false;
    if (DesktopCore::utf16Length(request.command) > maxCommandUnits) return false;
    if (request.command.find('\0') != std::string::npos) return false;
    return request.timeoutSeconds >= minTimeoutSeconds && request.timeoutSeconds <= maxTimeoutSeconds;
}

// Leaves the chat out of the comparison, so commands from different chats of one account match.
bool sameAccount(const DesktopAgent::AccountScope& a, const DesktopAgent::AccountScope& b)
{
    return a.uid == b.uid && a.locale == b.locale && a.env == b.env;
}

DesktopCommand newRecord(const CommandRequest& request, const DesktopAgent::CommandRunPlan& plan,
                         const std::optional<BuiltinTask>& builtin, bool server)
{
    DesktopCommand record;
    record.id = DesktopAgent::newUUIDString();
    record.chatId = request.scope.chatId;
    record.chatberichtId = request.chatberichtId;
    record.command = request.command;
    record.purpose = request.purpose;
    record.workspace = request.workspace;
    record.timeoutSeconds = request.timeoutSeconds;
    record.fileMoves = request.fileMoves;
    record.notices = request.notices;
    record.details = request.details;
    const bool needsApproval = !plan.autoApproval;
    // The approval field below stays empty while the status is approval; execute() fills it in
    // when the user agrees.
    record.status = needsApproval ? CommandStatus::approval : CommandStatus::queued;
    record.approval = plan.autoApproval;
    record.sandboxed = plan.sandboxed;
    // Without a sandbox nothing restricts the network, so the record says true whatever the plan
    // asked for; a built-in file move is the exception.
    if (builtin && builtin->kind == DesktopCommand::Builtin::fileMove) record.network = false;
    else record.network = plan.sandboxed ? plan.network : true;
    if (plan.offlineNetworkWarning == true) record.offlineNetworkWarning = true;
    // A sandboxed command with the shared network reaches abstract sockets (the display server, a session bus)
    // unless the launcher can scope them; a card without this notice would promise a confinement it lacks. A
    // server shares the network only where no launcher relays its own loopback.
    const auto launcher = DesktopAgent::CommandSandbox::installedLauncher();
    if (plan.sandboxed && !builtin && (plan.network || (server && !launcher)) &&
        !DesktopAgent::CommandSandbox::scopesAbstractSockets(launcher)) {
        // The list is created when the request brought none, so notices it did bring are kept and
        // this one goes last.
        if (!record.notices) record.notices.emplace();
        record.notices->emplace_back(DesktopAgent::CommandSandbox::abstractSocketsNotice);
    }
    if (server) record.server = true;
    if (builtin) record.builtin = builtin->kind;
    // These choices belong to the approval card, so an automatically approved command carries none
    // of them.
    if (needsApproval) {
        if (plan.ruleOptions && !plan.ruleOptions->empty()) record.ruleOptions = plan.ruleOptions;
        if (plan.offerSandboxAuto == true) record.offerSandboxAuto = true;
        if (!builtin) record.trustOffer = plan.trustOffer;
    }
    return record;
}

} // namespace

// The later initializers read the configuration_ member, since the parameter has already been
// moved from.
CommandManager::CommandManager(CommandManagerConfiguration configuration, std::shared_ptr<const DesktopCore::Clock> clock)
    : configuration_(std::move(configuration)), clock_(std::move(clock)),
      sandboxDetector_(configuration_.environment),
      searchPath_(configuration_.environment, configuration_.readLoginShellPath)
{
}

// Cancelling comes before closing the tasks: an awaitEnd task blocks until its server ends and
// uses this manager, so a server left running would keep it waiting.
CommandManager::~CommandManager()
{
    shutdown();
    tasks_.close();
}

// registerCommand() copies the observer into each command, so a new one applies to commands
// registered afterwards, not to those already live.
void CommandManager::setObserver(Observer observer)
{
    const std::lock_guard guard(registry_);
    observer_ = std::move(observer);
}

DesktopAgent::SandboxInfo CommandManager::sandboxInfo()
{
    if (configuration_.sandboxOverride) return *configuration_.sandboxOverride;
    return sandboxDetector_.detect();
}

// Returns a copy of the list so that callers can lock, cancel or snapshot commands without holding
// the registry lock. A command may leave the registry meanwhile, but the shared pointer keeps it
// alive.
std::vector<std::shared_ptr<ActiveCommand>> CommandManager::liveCommands()
{
    const std::lock_guard guard(registry_);
    std::vector<std::shared_ptr<ActiveCommand>> commands;
    commands.reserve(active_.size());
    for (const auto& [id, command] : active_) commands.push_back(command);
    return commands;
}

std::shared_ptr<ActiveCommand> CommandManager::find(const std::string& id)
{
    const std::lock_guard guard(registry_);
    const auto found = active_.find(id);
    return found == active_.end() ? nullptr : found->second;
}

// Returns true once the answer has been accepted and passed on, not when the command has started.
// A wrong scope gives the same false as an unknown id.
bool CommandManager::decide(const std::string& id, const ChatScope& scope, bool approved,
                            std::optional<DesktopAgent::CommandRemember> remember)
{
    const auto command = find(id);
    if (!command || command->scope != scope) return false;
    {
        const std::lock_guard guard(command->lock);
        // Setting decided under the lock claims the answer, so a second click or the approval
        // timeout cannot decide as well. The lock is released before the choice is applied.
        if (command->state.status != CommandStatus::approval || command->decided) return false;
        command->decided = true;
    }
    // When the choice cannot be applied the claim is given back, and nothing has been delivered to
    // the waiting run.
    if (!command->applyChoice(approved, remember)) {
        const std::lock_guard guard(command->lock);
        command->decided = false;
        return false;
    }
    // Wakes awaitApproval(), which finds decided already set and so does not apply the choice a
    // second time.
    command->deliverDecision(DesktopAgent::ApprovalCenter::Decision{approved, remember},
                             DesktopCore::CancellationToken());
    return true;
}

// True means that the stop was requested; the command may still be ending when this returns. A
// finished command gives false.
bool CommandManager::stop(const std::string& id, const ChatScope& scope)
{
    const auto command = find(id);
    if (!command || command->scope != scope) return false;
    if (DesktopAgent::isFinal(command->snapshot().status)) return false;
    command->cancel();
    return true;
}

std::vector<DesktopCommand> CommandManager::servers(const ChatScope& scope)
{
    std::vector<DesktopCommand> result;
    for (const auto& command : liveCommands())
        if (command->server && command->scope == scope) result.push_back(command->snapshot());
    // A server without a start time sorts as 0, so it comes first; equal times keep the registry's
    // order.
    std::ranges::stable_sort(result, {}, [](const DesktopCommand& state) { return state.startedAt.value_or(0); });
    return result;
}

std::vector<CommandManager::ScopedServer> CommandManager::allServers()
{
    std::vector<ScopedServer> result;
    for (const auto& command : liveCommands())
        if (command->server) result.push_back({command->scope, command->snapshot()});
    return result;
}

// Looks among live commands first, then at the one remembered ended server. As a single slot is
// kept, the end of another server replaces it and the earlier id gives nullopt.
std::optional<DesktopCommand> CommandManager::server(const std::string& id, const ChatScope& scope)
{
    if (const auto command = find(id)) {
        if (!command->server || command->scope != scope) return std::nullopt;
        return command->snapshot();
    }
    const std::lock_guard guard(registry_);
    if (endedServer_ && endedServer_->id == id && endedServer_->scope == scope) return endedServer_->state;
    return std::nullopt;
}

std::set<int> CommandManager::serverPorts(const DesktopAgent::AccountScope& account)
{
    std::set<int> ports;
    for (const auto& command : liveCommands()) {
        if (!command->server || !sameAccount(command->scope.account, account)) continue;
        std::optional<std::int32_t> group;
        DesktopCommand state;
        {
            // State and process group are copied together under the lock, so they belong to the
            // same moment; the port lookup then runs without holding it.
            const std::lock_guard guard(command->lock);
            state = command->state;
            group = command->group;
        }
        if (state.status != CommandStatus::running) continue;
        // A built-in server has no process group of its own to inspect, so its port comes from the
        // address it reported. For a process, the ports its group listens on are looked up, which
        // may be several.
        if (state.builtin) {
            if (state.url)
                if (const auto port = LocalURL::port(*state.url)) ports.insert(*port);
        } else if (group) {
            ports.merge(listeningPorts(*group));
        }
    }
    return ports;
}

// The address is tested first, so foreign URLs never cause a port lookup. A local URL on port 5173
// passes only while a running server of this account has port 5173.
bool CommandManager::isServerURL(std::optional<std::string_view> url, const DesktopAgent::AccountScope& account)
{
    if (!url || !LocalURL::isLocal(url)) return false;
    const auto port = LocalURL::port(*url);
    return port && serverPorts(account).contains(*port);
}

std::vector<DesktopCommand> CommandManager::commands()
{
    std::vector<DesktopCommand> result;
    for (const auto& command : liveCommands()) result.push_back(command->snapshot());
    return result;
}

// Covers the account's commands in all its chats, servers and ordinary commands alike, and does
// not wait for them to end.
void CommandManager::stopAll(const DesktopAgent::AccountScope& account)
{
    for (const auto& command : liveCommands())
        if (sameAccount(command->scope.account, account)) command->cancel();
}

void CommandManager::shutdown()
{
    {
        const std::lock_guard guard(registry_);
        // Set before the list is copied: a registration that got the lock earlier is in the list
        // and is cancelled, and a later one sees the flag and is refused.
        stopping_ = true;
    }
    for (const auto& command : liveCommands()) command->cancel();
}

// Either adds the command to the registry or returns an error and leaves the registry unchanged.
// After a success the caller must see to its removal, as run() does.
std::expected<std::shared_ptr<ActiveCommand>, ToolError>
CommandManager::registerCommand(const CommandRequest& request, const DesktopAgent::CommandRunPlan& plan,
                                std::shared_ptr<DesktopAgent::ApprovalCenter> approvals, const CommandHooks& hooks,
                                const std::optional<BuiltinTask>& builtin, bool server,
                                const DesktopCore::CancellationToken& token)
{
    assert(approvals && "a command needs an approval center");
    const bool valid = isValid(request);
    // Checks and registration under one lock, so that concurrent servers cannot pass the limit together.
    const std::lock_guard guard(registry_);
    if (stopping_) return std::unexpected(ToolFailure{"Local runtime is shutting down."});
    if (server) {
        // Servers count from registration, so one still waiting for approval already takes up a
        // place.
        const auto live = std::count_if(active_.begin(), active_.end(), [](const auto& entry) { return entry.second->server; });
        if (static_cast<std::size_t>(live) >= maxServers)
            return std::unexpected(ToolFailure{"At most " + std::to_string(maxServers) +
                                               " local servers can run at once. Stop one first."});
    }
    if (!valid) return std::unexpected(ToolFailure{"Invalid command or timeout."});
    if (token.isCancelled()) return std::unexpected(DesktopAgent::AgentError::cancelled());

    auto record = newRecord(request, plan, builtin, server);
    const ChatScope scope = request.scope;
    // The observer is copied while the registry lock is held, so sending an event later needs no
    // access to the manager. The run's own hook hears of an event before the observer.
    ActiveCommand::Emit emit = [onEvent = hooks.onEvent, observer = observer_, scope](const CommandEvent& event) {
        if (onEvent) onEvent(event);
        if (observer) observer(scope, event);
    };
    auto command = std::make_shared<ActiveCommand>(std::move(record), scope, server, std::move(approvals),
                                                   hooks.remember, std::move(emit), clock_, tasks_);
    active_.emplace(command->id, command);
    return command;
}

// Blocks until the command has ended or, for a server, until it is up. A refused registration is
// returned as an error; later failures come back as a record with a final status.
std::expected<DesktopCommand, ToolError>
CommandManager::run(const CommandRequest& request, const DesktopAgent::CommandRunPlan& plan,
                    std::shared_ptr<DesktopAgent::ApprovalCenter> approvals, CommandHooks hooks,
                    std::optional<BuiltinTask> builtin, bool server, const DesktopCore::CancellationToken& token)
{
    auto registered = registerCommand(request, plan, std::move(approvals), hooks, builtin, server, token);
    if (!registered) return std::unexpected(registered.error());
    const auto command = *registered;
    command->emitState();

    DesktopCommand result;
    {
        // The callback holds a weak pointer, so the registration does not keep a finished command
        // alive.
        const std::weak_ptr<ActiveCommand> weak = command;
        DesktopCore::CancellationRegistration registration = token.onCancel([weak] {
            const auto cancelled = weak.lock();
            if (!cancelled) return;
            {
                const std::lock_guard guard(cancelled->lock);
                // A detached server is meant to outlive the call that started it, so cancelling
                // that call no longer stops it.
                if (cancelled->detached) return;
            }
            cancelled->cancel();
        });
        result = execute(command, request, plan, hooks, builtin, token);
    }

    bool detached = false;
    {
        const std::lock_guard guard(command->lock);
        detached = command->detached;
    }
    if (detached) {
        // A detached server stays in the registry, where it can be listed and stopped, until
        // awaitEnd() removes it. Any other command is finished here and is erased at once.
        tasks_.start([this, command](const DesktopCore::CancellationToken&) { awaitEnd(command); });
    } else {
        const std::lock_guard guard(registry_);
        active_.erase(command->id);
    }
    return result;
}

DesktopCommand CommandManager::execute(const std::shared_ptr<ActiveCommand>& command, const CommandRequest& request,
                                       const DesktopAgent::CommandRunPlan& plan, const CommandHooks& hooks,
                                       const std::optional<BuiltinTask>& builtin,
                                       const DesktopCore::CancellationToken& token)
{
    // Ends the command before anything started; nobody else waits for it then.
    const auto endNow = [&](CommandStatus status) {
        command->finish(status);
        command->ready.fire();
        command->ended.fire();
    };

    if (!plan.autoApproval) {
        const bool approved = awaitApproval(command);
        std::optional<DesktopCommand> ended;
        {
            const std::lock_guard guard(command->lock);
            // Cancellation is tested before the answer, because a cancelled command also arrives
            // here as not approved and would otherwise be recorded as denied.
            if (command->cancelled || token.isCancelled()) {
                endNow(CommandStatus::cancelled);
                ended = command->state;
            } else if (!approved) {
                // A timeout reaches this point as a refusal too; the flag set by the timer tells
                // it from the user's own no.
                endNow(command->timedOutApproval ? CommandStatus::timeout : CommandStatus::denied);
                ended = command->state;
            } else {
                command->state.status = CommandStatus::queued;
                command->state.approval = DesktopCommand::Approval::user;
                command->emitState();
            }
        }
        command->approvalOver.cancel();
        if (ended) return *ended;
    }

    const auto isCancelled = [&] {
        const std::lock_guard guard(command->lock);
        return command->cancelled;
    };
    // Commands for the same workspace take turns here. An ordinary command holds the lock until it
    // ends, so a long one delays the next.
    const auto body = DesktopAgent::WorkspaceLocks::shared().withLock(
        request.workspace, [&]() -> std::expected<void, ToolError> {
            // Waiting for the lock can take long, so a command stopped in the queue ends here
            // before the hook or any process runs.
            if (isCancelled()) {
                endNow(CommandStatus::cancelled);
                return {};
            }
            if (hooks.beforeStart) {
                if (auto prepared = hooks.beforeStart(); !prepared) return std::unexpected(prepared.error());
            }
            // Tested again because the hook itself may take time, and a stop during it must still
            // prevent the start.
            if (isCancelled()) {
                endNow(CommandStatus::cancelled);
                return {};
            }
            if (builtin) {
                command->startBuiltin(*builtin);
            } else if (auto launched = launch(command, request, plan); !launched) {
                return std::unexpected(launched.error());
            }
            // A ready server runs on without the folder's lock.
            if (command->server) command->ready.wait();
            else command->ended.wait();
            return {};
        });

    // Reached when the hook or the launch preparation failed. The error text goes into the
    // command's output, so the caller gets an ordinary failed record, or a cancelled one if a stop
    // came in meanwhile.
    if (!body) {
        DesktopCommand state;
        {
            const std::lock_guard guard(command->lock);
            const std::string message = body.error().description();
            command->state.output += message.empty() ? "Command failed." : message;
            endNow(command->cancelled || token.isCancelled() ? CommandStatus::cancelled : CommandStatus::failed);
            state = command->state;
        }
        command->removeTempDir();
        return state;
    }

    {
        const std::lock_guard guard(command->lock);
        // Status and detached are handled under one lock, so the server cannot be marked as ended
        // between the test and the mark. The temporary folder stays, since the server is still
        // using it.
        if (command->server && command->state.status == CommandStatus::running) {
            command->detached = true;
            command->emitState();
            return command->state;
        }
    }
    // A server can become ready by ending early, without running any more. Its full end is awaited
    // so that the final state is complete before the temporary folder goes.
    if (!DesktopAgent::isFinal(command->snapshot().status)) command->ended.wait();
    DesktopCommand state;
    {
        const std::lock_guard guard(command->lock);
        command->emitState();
        state = command->state;
    }
    command->removeTempDir();
    return state;
}

// Three sources can answer: decide(), the timer below, or the approval center directly. Whichever
// sets decided first settles it, and the wait returns with the decision that was delivered.
bool CommandManager::awaitApproval(const std::shared_ptr<ActiveCommand>& command)
{
    // A negative timeout is raised to 0, so -5 behaves like an immediate timeout instead of giving
    // the clock a negative duration.
    const auto timeout = std::chrono::duration_cast<DesktopCore::Clock::Duration>(
        std::chrono::duration<double>(std::max(0.0, configuration_.approvalTimeout)));
    const auto clock = clock_;
    const auto timeoutTask = tasks_.start([command, clock, timeout](const DesktopCore::CancellationToken& task) {
        // An interrupted sleep means that the answer came first, or that the task was cancelled
        // for another reason; no refusal is sent then.
        if (!clock->sleepFor(timeout, task)) return;
        {
            const std::lock_guard guard(command->lock);
            if (command->decided) return;
            // Both flags are set before the refusal is delivered, so the woken run already sees
            // that it was a timeout.
            command->decided = true;
            command->timedOutApproval = true;
        }
        command->deliverDecision(DesktopAgent::ApprovalCenter::Decision{false, std::nullopt}, task);
    });

    // Not the caller's token: a cancellation arrives as a denial from ActiveCommand::cancel, after
    // `decided` is set, so that it is never taken for the user's own answer.
    const auto decision = command->approvals->wait(command->id, DesktopCore::CancellationToken());
    bool apply = false;
    {
        const std::lock_guard guard(command->lock);
        // Still unset means that the answer bypassed decide() and the timer, so its choice has not
        // been applied yet.
        if (!command->decided) {
            command->decided = true;
            apply = true;
        }
    }
    // A decision that came straight through the approval center still carries out its choice.
    if (apply) (void)command->applyChoice(decision.approved, decision.remember);
    bool answer = false;
    {
        const std::lock_guard guard(command->lock);
        // An approval does not count if a stop or timeout was recorded while it was on its way.
        answer = decision.approved && !command->cancelled && !command->timedOutApproval;
    }
    // Ends the timer's sleep, so that it does not linger for the rest of the approval period.
    timeoutTask.cancel();
    return answer;
}

std::expected<void, ToolError> CommandManager::launch(const std::shared_ptr<ActiveCommand>& command,
                                                      const CommandRequest& request,
                                                      const DesktopAgent::CommandRunPlan& plan)
{
    // The sandbox query is passed as a function, so detection is skipped for a command that runs
    // without the sandbox.
    auto prepared = CommandLaunch::prepare(configuration_, searchPath_, [this] { return sandboxInfo(); }, request, plan,
                                           command->server);
    if (!prepared) return std::unexpected(prepared.error());
    {
        // Stored before the process starts, so that the folder and relay are already on record
        // however soon the command ends.
        const std::lock_guard guard(command->lock);
        command->tempDir = prepared->tempDir;
        command->loopbackRelay = prepared->loopbackRelay;
    }
    command->startProcess(*prepared);
    return {};
}

// Runs as a background task for a detached server and does the finishing work that execute() does
// for other commands.
void CommandManager::awaitEnd(const std::shared_ptr<ActiveCommand>& command)
{
    command->ended.wait();
    DesktopCommand state;
    {
        const std::lock_guard guard(command->lock);
        command->emitState();
        state = command->state;
    }
    {
        // Removal and remembering share one lock, so a lookup in server() that no longer finds the
        // live command finds its final state instead.
        const std::lock_guard guard(registry_);
        active_.erase(command->id);
        endedServer_ = EndedServer{command->id, command->scope, state};
    }
    command->removeTempDir();
}

} // namespace ToolsCommands
