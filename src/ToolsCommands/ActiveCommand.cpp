// How one live command moves through approval, running, output, limits and its end.

#include "ToolsCommands/ActiveCommand.h"

#include "DesktopAgent/Processes/AnsiEscapePattern.h"

#include "DesktopCore/TextMeasures.h"

#include "ToolsCommands/LocalURL.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <system_error>
#include <utility>

namespace ToolsCommands {

using DesktopAgent::CommandEvent;
using DesktopAgent::CommandStatus;

namespace {

// Carries one command from its start to its final status, whether a child process or a built-in
// action does the work. startProcess() and startBuiltin() mark it running, install a stop handler
// and leave the time limit and the waiting to background tasks. stop() only records a reason and
// calls that handler; the final status is set later by the code that sees the work end, and there
// a recorded reason wins over the exit code. Output goes through decoding, limits and escape
// removal into the shared record under one recursive lock. On the end paths finish() comes before
// `ready` and `ended` fire, so a waiter they wake finds a final status.
constexpr auto killGrace = std::chrono::seconds(1);
constexpr double drainSeconds = 2;

// Text with neither introducer comes back as it was, so the pattern runs only on pieces that need
// it. The result can be empty when the piece held nothing but escapes, which is why the callers
// test for that before emitting.
std::string withoutEscapes(std::string text)
{
    // ESC, or U+009B as UTF-8.
    if (text.find('\x1B') == std::string::npos && text.find("\xC2\x9B") == std::string::npos) return text;
    return DesktopAgent::ansiEscapePattern().removingMatches(text);
}

// A negative limit becomes zero, so -5 is handled like 0 and the time limit is due at once.
std::chrono::duration<double> seconds(double value)
{
    return std::chrono::duration<double>(value < 0 ? 0 : value);
}

} // namespace

ActiveCommand::ActiveCommand(DesktopAgent::DesktopCommand initial, DesktopAgent::ChatScope scope, bool server,
                             std::shared_ptr<DesktopAgent::ApprovalCenter> approvals,
                             decltype(CommandHooks::remember) remember, Emit emit,
                             std::shared_ptr<const DesktopCore::Clock> clock, BackgroundTasks& tasks)
    : id(initial.id), scope(std::move(scope)), server(server), approvals(std::move(approvals)),
      remember(std::move(remember)), state(std::move(initial)), emit_(std::move(emit)), clock_(std::move(clock)),
      tasks_(tasks)
{
}

// Returns a copy made under the lock, so the caller can read it while other tasks go on changing
// the record.
DesktopAgent::DesktopCommand ActiveCommand::snapshot()
{
    const std::lock_guard guard(lock);
    return state;
}

// The event goes out while the lock is held, so events leave in the order of the changes they
// describe. The mutex is recursive, which lets finish() and the start methods call this while
// already holding it.
void ActiveCommand::emitState()
{
    const std::lock_guard guard(lock);
    if (emit_) emit_(CommandEvent::state(state));
}

std::int64_t ActiveCommand::nowMillis() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_->wallNow().time_since_epoch()).count();
}

// Sets the status without looking at the recorded reason or at an earlier final status: the caller
// has to choose between them first, usually with `reason.value_or(...)`, and has to fire `ready`
// and `ended` afterwards.
void ActiveCommand::finish(CommandStatus status)
{
    const std::lock_guard guard(lock);
    state.status = status;
    state.endedAt = nowMillis();
    emitState();
}

void ActiveCommand::markRunning()
{
    const std::lock_guard guard(lock);
    state.status = CommandStatus::running;
    state.startedAt = nowMillis();
}

// The first reason stays: a time-out that follows a cancel changes nothing. The handler is moved
// out under the lock and called after its release, because it may start tasks or signal a process.
// With no handler installed yet, the recorded reason waits for installStopHandler().
void ActiveCommand::stop(CommandStatus why)
{
    StopHandler handler;
    {
        const std::lock_guard guard(lock);
        if (reason || DesktopAgent::isFinal(state.status)) return;
        reason = why;
        handler = std::move(stopHandler_);
        // A moved-from std::function has an unspecified value, so it is emptied explicitly.
        stopHandler_ = nullptr;
    }
    if (handler) handler(why);
}

// Checking the reason and storing the handler happen under one lock, so a concurrent stop() either
// finds the handler or leaves a reason that is found here. If the command has already ended, the
// handler is stored but not called, because stop() returns early for a final status.
void ActiveCommand::installStopHandler(StopHandler handler)
{
    std::optional<CommandStatus> pending;
    {
        const std::lock_guard guard(lock);
        // A stop that came before there was anything to stop would otherwise be lost, and the
        // process would run on until its own end.
        if (reason && !DesktopAgent::isFinal(state.status)) pending = reason;
        else stopHandler_ = std::move(handler);
    }
    if (pending) handler(*pending);
}

void ActiveCommand::removeTempDir()
{
    std::optional<std::string> folder;
    std::unique_ptr<DesktopAgent::LoopbackRelay::Forwarder> relay;
    {
        const std::lock_guard guard(lock);
        // Taking both members out under the lock makes a second call find nothing to do, and keeps
        // the slow deletion outside the lock.
        folder = std::exchange(tempDir, std::nullopt);
        relay = std::move(forwarder);
    }
    relay.reset();
    if (!folder) return;
    std::error_code ignored;
    // The overload with an error code reports file system errors through it instead of throwing.
    std::filesystem::remove_all(*folder, ignored);
}

// A command waiting for approval has nothing running, so it gets a denial instead of a stop and no
// reason is recorded. The `cancelled` flag is set in both cases; the start methods read it to
// catch a cancel that arrived during approval while the command was about to start.
void ActiveCommand::cancel()
{
    bool waiting = false;
    {
        const std::lock_guard guard(lock);
        cancelled = true;
        waiting = state.status == CommandStatus::approval;
        if (waiting) decided = true;
    }
    if (!waiting) {
        stop(CommandStatus::cancelled);
        return;
    }
    // Delivery may retry for a while; stopping a card does not wait for it.
    tasks_.start([self = shared_from_this()](const DesktopCore::CancellationToken& token) {
        self->deliverDecision(DesktopAgent::ApprovalCenter::Decision{false, std::nullopt}, token);
    });
}

bool ActiveCommand::applyChoice(bool approved, std::optional<DesktopAgent::CommandRemember> choice)
{
    using DesktopAgent::CommandChoice;
    using DesktopAgent::CommandRemember;
    using TrustOffer = DesktopAgent::DesktopCommand::TrustOffer;

    // The offers are copied under the lock because `remember` is called below without it. A choice
    // is accepted only if the record offered it, so a caller cannot have a rule stored that the
    // card did not show.
    std::optional<std::vector<DesktopAgent::CommandRuleOption>> ruleOptions;
    bool offerSandboxAuto = false;
    bool trustAvailable = false;
    {
        const std::lock_guard guard(lock);
        ruleOptions = state.ruleOptions;
        offerSandboxAuto = state.offerSandboxAuto.value_or(false);
        trustAvailable = state.trustOffer == TrustOffer::available;
    }

    if (choice) {
        // A remembered choice goes only with an approval: a denial that carries one is turned down
        // before anything is stored.
        if (!approved || !remember) return false;
        switch (*choice) {
        case CommandRemember::exact:
        case CommandRemember::prefix: {
            const auto kind = *choice == CommandRemember::exact ? DesktopAgent::CommandRuleKind::exact
                                                                : DesktopAgent::CommandRuleKind::prefix;
            if (!ruleOptions) return false;
            // The caller names only the kind; the rule that gets remembered is the record's own
            // option of that kind.
            const auto option = std::find_if(ruleOptions->begin(), ruleOptions->end(),
                                             [kind](const auto& entry) { return entry.kind == kind; });
            if (option == ruleOptions->end()) return false;
            if (!remember(CommandChoice{*option})) return false;
            break;
        }
        case CommandRemember::sandboxAuto:
            if (!offerSandboxAuto) return false;
            if (!remember(CommandChoice{CommandChoice::SandboxAuto{}})) return false;
            break;
        case CommandRemember::trustProject:
            if (!trustAvailable) return false;
            // Returns directly, so the note below that trust was merely asked about is not sent
            // after trust has been granted.
            return remember(CommandChoice{CommandChoice::TrustProject{}}).has_value();
        }
    }
    // Asked once: the card does not offer the project's trust again. A failure here loses nothing.
    if (trustAvailable && remember) (void)remember(CommandChoice{CommandChoice::TrustAsked{}});
    return true;
}

void ActiveCommand::deliverDecision(DesktopAgent::ApprovalCenter::Decision decision,
                                    const DesktopCore::CancellationToken& token)
{
    // The pause ends early when the caller gives up or the command no longer waits; either way the
    // next attempt follows at once.
    const auto pause = approvalOver.child();
    const auto registration = token.onCancel([pause] { pause.cancel(); });
    // With 1000 attempts 10 ms apart, the pauses add up to about ten seconds. Once the pause token
    // is cancelled the remaining attempts run without delay, until one is taken, the status leaves
    // approval or the count runs out.
    for (int attempt = 0; attempt < deliveryAttempts; ++attempt) {
        if (approvals->decide(id, decision)) return;
        {
            const std::lock_guard guard(lock);
            if (state.status != CommandStatus::approval) return;
        }
        // A cancelled sleep counts as done.
        (void)clock_->sleepFor(deliveryPause, pause);
    }
}

void ActiveCommand::receiveOutput(DesktopAgent::ChildProcess::Stream stream, std::span<const std::uint8_t> bytes)
{
    bool limitReached = false;
    {
        const std::lock_guard guard(lock);
        std::size_t taken = bytes.size();
        if (!server) {
            // The inner min keeps the subtraction from going below zero. With 65,000 bytes already
            // counted, a chunk of 1,000 gives 536 taken, a count of 65,536 and a reached limit. A
            // command that writes exactly 65,536 bytes is not stopped; the next byte does it.
            taken = std::min(bytes.size(), outputLimit - std::min(outputLimit, outputBytes_));
            outputBytes_ += taken;
            limitReached = bytes.size() > taken;
        }
        if (taken > 0) {
            // Each stream has its own decoder, because a character split over two chunks must be
            // completed by bytes of the same stream, and the two streams can alternate.
            auto& decoder = decoders_[stream == DesktopAgent::ChildProcess::Stream::standardOutput ? 0 : 1];
            // Only the bytes the command wrote count towards its limit; the kept text is cut
            // on its own where replacement characters made it longer.
            (void)appendWithinLimit(decoder.decode(bytes.first(taken)));
        }
    }
    // Called after the lock is released, since the stop handler must not run under it. Further
    // chunks may repeat the call, which then finds the reason recorded.
    if (limitReached) stop(CommandStatus::outputLimit);
}

bool ActiveCommand::appendWithinLimit(std::string text)
{
    const std::lock_guard guard(lock);
    bool whole = true;
    if (!server) {
        // Bytes that are no UTF-8 become U+FFFD, three bytes each: a binary flood would outgrow the
        // limit in the kept text while its raw bytes stay within it.
        const std::size_t room = outputLimit - std::min(outputLimit, state.output.size());
        if (text.size() > room) {
            text.resize(DesktopCore::prefixUTF8(text, room).size());
            whole = false;
        }
    }
    appendText(std::move(text));
    return whole;
}

void ActiveCommand::keepLastCharacters()
{
    // Cheap test first: a text of at most that many bytes has at most that many characters.
    if (state.output.size() <= outputLimit) return;
    const std::size_t count = DesktopCore::graphemeCount(state.output);
    if (count <= outputLimit) return;
    // Removes from the front what exceeds the limit: 65,540 characters lose their first 4.
    // Counting graphemes keeps a combined character from being cut in half.
    state.output.erase(0, DesktopCore::prefixGraphemes(state.output, count - outputLimit).size());
}

void ActiveCommand::appendText(std::string text)
{
    const std::lock_guard guard(lock);
    text = withoutEscapes(std::move(text));
    // The piece is added before a server's text is trimmed, but the event below carries the whole
    // piece, so listeners get text that the record may no longer keep.
    state.output += text;
    if (server) keepLastCharacters();
    if (!text.empty() && emit_) emit_(CommandEvent::output(id, text));
    if (server && !state.url) {
        // The search covers the kept output rather than the new piece, so an address that began in
        // an earlier chunk is still found. It stops once `url` is set, and the address and the
        // relay are in place before `ready` wakes a waiter.
        if (auto address = LocalURL::firstURL(state.output)) {
            state.url = std::move(address);
            if (loopbackRelay && !forwarder) openForwarder(LocalURL::port(*state.url));
            ready.fire();
        }
    }
}

// Without a port nothing is opened. When opening fails, the explanation is added to the output,
// `forwarder` stays empty and the server runs on. There is no second attempt from appendText(),
// because the address is already recorded by then.
void ActiveCommand::openForwarder(std::optional<int> port)
{
    if (!port) return;
    auto opened = DesktopAgent::LoopbackRelay::Forwarder::open(*port, *loopbackRelay);
    if (opened) {
        forwarder = std::move(*opened);
        return;
    }
    appendMessage(fmt::format("\nThe server keeps to its own network in the sandbox, and port {} is taken on this "
                              "computer, so it cannot be reached here. Start it on another port.\n",
                              *port));
}

// Unlike process text, this is not counted against an ordinary command's byte limit. If the record
// is full, old characters go at the front, so a failure text at the end stays visible.
void ActiveCommand::appendMessage(std::string text)
{
    const std::lock_guard guard(lock);
    text = withoutEscapes(std::move(text));
    if (text.empty()) return;
    state.output += text;
    keepLastCharacters();
    if (emit_) emit_(CommandEvent::output(id, text));
}

void ActiveCommand::setReady(const std::optional<std::string>& address)
{
    // A missing address leaves an earlier one in place; `ready` fires either way.
    if (address) {
        const std::lock_guard guard(lock);
        state.url = address;
    }
    ready.fire();
}

void ActiveCommand::startBuiltin(const BuiltinTask& task)
{
    {
        const std::lock_guard guard(lock);
        markRunning();
        emitState();
    }
    auto self = shared_from_this();
    BuiltinTaskContext context;
    // The handlers hold the command weakly, so a context kept longer than the command does not
    // keep it alive, and a late call does nothing.
    context.appendHandler = [weak = weak_from_this()](const std::string& text) {
        if (const auto command = weak.lock()) command->appendMessage(text);
    };
    context.readyHandler = [weak = weak_from_this()](const std::optional<std::string>& address) {
        if (const auto command = weak.lock()) command->setReady(address);
    };

    // An ordinary action has a time limit; a server action runs until stopped.
    std::optional<DesktopCore::CancellationToken> timeoutTask;
    if (!server) {
        const auto limit = seconds(static_cast<double>(snapshot().timeoutSeconds));
        // sleepFor() gives false when its token is cancelled, so a task that ends in time leads to
        // no stop. `self` keeps the command alive until this thread is done.
        timeoutTask = tasks_.start([self, limit](const DesktopCore::CancellationToken& token) {
            if (!self->clock_->sleepFor(std::chrono::duration_cast<DesktopCore::Clock::Duration>(limit), token)) return;
            self->stop(CommandStatus::timeout);
        });
    }

    const auto runTask = tasks_.start([self, run = task.run, context, timeoutTask](
                                          const DesktopCore::CancellationToken& token) mutable {
        // A task without a function takes the error path with an empty message, which ends as the
        // text "Failed." and the status failed.
        auto result = run ? run(context, token)
                          : std::expected<int, DesktopAgent::ToolError>(
                                std::unexpected(DesktopAgent::ToolFailure{""}));
        {
            const std::lock_guard guard(self->lock);
            if (result) {
                self->state.exitCode = *result;
                // A recorded reason comes first: an action that returns 0 after a time-out is
                // still reported as timed out. Without a reason, 0 means completed and any other
                // code failed.
                self->finish(self->reason.value_or(*result == 0 ? CommandStatus::completed : CommandStatus::failed));
            } else {
                const auto* agentError = result.error().as<DesktopAgent::AgentError>();
                std::string message = agentError && agentError->isStop() ? "Cancelled." : result.error().description();
                if (message.empty()) message = "Failed.";
                self->appendMessage(message);
                self->finish(self->reason.value_or(CommandStatus::failed));
            }
        }
        // Its late stop would find a finished command; ending it now frees its thread.
        if (timeoutTask) timeoutTask->cancel();
        self->ready.fire();
        self->ended.fire();
    });

    // Stopping a built-in action only cancels its token; the status changes when the action
    // notices and returns.
    installStopHandler([runTask](CommandStatus) { runTask.cancel(); });
    bool stopNow = false;
    {
        const std::lock_guard guard(lock);
        // A cancel that came during approval set only this flag and no reason, so
        // installStopHandler() had nothing to carry out. This check stops the action in that case.
        stopNow = cancelled;
    }
    if (stopNow) stop(CommandStatus::cancelled);
}

void ActiveCommand::startProcess(const LaunchPlan& plan)
{
    {
        const std::lock_guard guard(lock);
        // Checked under the same lock that marks the command running, so a cancel seen here ends
        // the command before a process exists.
        if (cancelled) {
            finish(CommandStatus::cancelled);
            ready.fire();
            ended.fire();
            return;
        }
        markRunning();
        emitState();
        undoPlanted_ = plan.undoPlanted;
    }

    // The readers hold the handler; a weak reference keeps the command free of a cycle through them.
    auto spawned = DesktopAgent::ChildProcess::start(
        plan.program, plan.arguments, plan.environment, plan.workingFolder,
        [weak = weak_from_this()](DesktopAgent::ChildProcess::Stream stream, std::span<const std::uint8_t> bytes) {
            if (const auto command = weak.lock()) command->receiveOutput(stream, bytes);
        });
    if (!spawned) {
        {
            const std::lock_guard guard(lock);
            appendMessage(spawned.error().message.empty() ? "spawn failed" : spawned.error().message);
            finish(CommandStatus::failed);
        }
        ready.fire();
        ended.fire();
        return;
    }
    std::shared_ptr<DesktopAgent::ChildProcess> child = std::move(*spawned);
    {
        const std::lock_guard guard(lock);
        group = child->pid();
    }
    // From the spawn on, output may already have passed the limit. The reason stop() then recorded
    // is carried out by this call. The handler owns the child but not the command.
    installStopHandler([weak = weak_from_this(), child](CommandStatus) {
        if (const auto command = weak.lock()) command->stopProcessGroup(child);
    });
    bool stopNow = false;
    {
        const std::lock_guard guard(lock);
        stopNow = cancelled;
    }
    if (stopNow) stop(CommandStatus::cancelled);

    auto self = shared_from_this();
    const auto limit = seconds(static_cast<double>(snapshot().timeoutSeconds));
    // Started only once the child runs, so the time spent waiting for approval does not count
    // towards the limit.
    const auto timeoutTask = tasks_.start([self, limit](const DesktopCore::CancellationToken& token) {
        if (!self->clock_->sleepFor(std::chrono::duration_cast<DesktopCore::Clock::Duration>(limit), token)) return;
        // A server that never named its address is waited for no longer, and runs on.
        if (self->server) self->ready.fire();
        else self->stop(CommandStatus::timeout);
    });
    // The waiter holds both the command and the child, so they live until the exit has been
    // handled.
    tasks_.start([self, child, timeoutTask](const DesktopCore::CancellationToken&) {
        self->waitForProcess(child, timeoutTask);
    });
}

// Asks the process group to end and, a second later, forces it on a background task, so the caller
// is not held up. The kill task's token is kept for waitForProcess(), which cancels it after the
// exit.
void ActiveCommand::stopProcessGroup(const std::shared_ptr<DesktopAgent::ChildProcess>& child)
{
    // The child refuses to signal once its leader is reaped, when the id may name another group.
    child->signalGroup(SIGTERM);
    const auto clock = clock_;
    const auto killTask = tasks_.start([clock, child](const DesktopCore::CancellationToken& token) {
        // A cancelled wait counts as done: a closing manager kills at once.
        (void)clock->sleepFor(killGrace, token);
        child->signalGroup(SIGKILL);
    });
    const std::lock_guard guard(lock);
    killTask_ = killTask;
}

void ActiveCommand::waitForProcess(const std::shared_ptr<DesktopAgent::ChildProcess>& child,
                                   DesktopCore::CancellationToken timeoutTask)
{
    const auto exit = child->waitForExit(drainSeconds);
    timeoutTask.cancel();
    // The sandbox's process namespace ends with its first process, so nothing the command started
    // can plant anything after this search.
    std::function<DesktopAgent::CommandSandbox::PlantedUndo()> undoPlanted;
    {
        const std::lock_guard guard(lock);
        // Taken out so that the search runs at most once, and run below without the lock, which
        // output and snapshots need meanwhile.
        undoPlanted = std::exchange(undoPlanted_, nullptr);
    }
    const auto undo = undoPlanted ? undoPlanted() : DesktopAgent::CommandSandbox::PlantedUndo{};
    {
        const std::lock_guard guard(lock);
        for (auto& decoder : decoders_) {
            // An incomplete character at the end of a stream is still held by its decoder. It is
            // added before finish(), so its output event precedes the final state.
            std::string rest = decoder.finish();
            if (!rest.empty()) (void)appendWithinLimit(std::move(rest));
        }
        if (!undo.empty()) {
            // The report begins on its own line: after "abc" a newline is put first, after "abc\n"
            // or no output it is not.
            const bool fresh = state.output.empty() || state.output.back() == '\n';
            appendMessage((fresh ? "" : "\n") + undo.report() + "\n");
            if (!state.notices) state.notices.emplace();
            if (!undo.trashed.empty()) state.notices->emplace_back(DesktopAgent::CommandSandbox::plantedUndoneNotice);
            if (!undo.kept.empty()) state.notices->emplace_back(DesktopAgent::CommandSandbox::plantedKeptNotice);
        }
        // Two levels are tested: whether waiting gave a result, and whether that result holds an
        // exit code. Without a code the old value is cleared and the command counts as failed,
        // unless a reason was recorded.
        if (exit && *exit) state.exitCode = **exit;
        else state.exitCode.reset();
        const bool success = exit && *exit && **exit == 0;
        finish(reason.value_or(success ? CommandStatus::completed : CommandStatus::failed));
        // Nothing is left to kill: the pending second signal would find a reaped leader anyway.
        if (killTask_) killTask_->cancel();
    }
    ready.fire();
    ended.fire();
}

} // namespace ToolsCommands
