// How an online git action is proposed as a command card, approved, run and reported.

#include "ToolsGit/GitCommandCard.h"

#include "ToolsGit/GitToolSet.h"

#include "DesktopAgent/Approvals/WorkspaceLocks.h"
#include "DesktopAgent/Model/AgentError.h"
#include "DesktopAgent/Support/AgentIdentifiers.h"

#include "DesktopCore/TextMeasures.h"

#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace ToolsGit {

using DesktopAgent::CommandStatus;
using DesktopAgent::DesktopCommand;

namespace {

// How long a card waits for the user's answer before approvalTimer refuses it.
constexpr std::chrono::seconds approvalLimit{600};
// How long an approved action may run; the card also shows it as its timeout.
constexpr std::chrono::seconds actionLimit{300};

// Keeps the last `count` graphemes by skipping the first total - count: with 5 graphemes and a
// count of 3, the first 2 go. The result is a view into `text`, so callers copy it while that text
// still exists.
std::string_view suffixGraphemes(std::string_view text, std::size_t count)
{
    const std::size_t total = DesktopCore::graphemeCount(text);
    if (total <= count) return text;
    return text.substr(DesktopCore::prefixGraphemes(text, total - count).size());
}

std::int64_t millisecondsNow(const DesktopCore::Clock& clock)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.wallNow().time_since_epoch()).count();
}

} // namespace

namespace GitCommandCard {

// Builds the card in the approval state without showing it; the caller publishes it. The purpose
// is cut to 200 graphemes and the details to 50 entries, while empty notices or details leave
// their field untouched.
std::expected<DesktopCommand, std::string> makeCommand(const DesktopAgent::ToolContext& context, const std::string& workspace,
                                                       const std::string& command, const std::string& purpose,
                                                       const std::vector<std::string>& notices,
                                                       const std::vector<std::string>& details)
{
    std::string id = DesktopAgent::newUUIDString();
    // The unsigned char parameter matters because std::tolower is undefined for negative values
    // other than EOF.
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    DesktopCommand card;
    card.id = id;
    card.chatId = context.scope().chatId;
    card.chatberichtId = context.chatberichtId();
    card.command = command;
    card.purpose = std::string(DesktopCore::prefixGraphemes(purpose, 200));
    card.workspace = workspace;
    card.timeoutSeconds = actionLimit.count();
    card.status = CommandStatus::approval;
    card.sandboxed = false;
    card.network = true;
    card.builtin = DesktopCommand::Builtin::git;
    if (!notices.empty()) card.notices = notices;
    if (!details.empty())
        card.details = std::vector<std::string>(details.begin(), details.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(details.size(), 50)));
    // The record passes through its JSON form, as every card does, so a card the chat cannot read
    // is never shown.
    auto decoded = DesktopCommand::fromJSON(card.toJSON());
    if (!decoded) return std::unexpected(std::string("The command card could not be built."));
    return *decoded;
}

void publish(const DesktopCommand& command, const DesktopAgent::ToolContext& context)
{
    context.emit(DesktopAgent::AgentEvent::command(DesktopAgent::CommandEvent::state(command)));
}

std::string cleanedOutput(std::string_view chunk)
{
    // The pattern is compiled once and shared by later calls. The alternatives cover sequences
    // opened by ESC [, those opened by ESC ] and closed by BEL, and two-character escapes. The
    // last class leaves out "[", so ESC [ is removed only as part of a full sequence.
    static const RE2 escapes(R"(\x1B\[[0-?]*[ -/]*[@-~]|\x1B\][^\x07]*\x07|\x1B[@-Z\\-_])");
    std::string text(chunk);
    RE2::GlobalReplace(&text, escapes, "");
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A carriage return becomes a line feed, and CR LF becomes just one: "10%\r20%\r\n" turns
        // into "10%\n20%\n".
        if (text[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

void appendOutput(std::string_view chunk, State& state, const DesktopAgent::ToolContext& context)
{
    const std::string cleaned = cleanedOutput(chunk);
    // A chunk made up of escape sequences alone causes no event.
    if (cleaned.empty()) return;
    std::string id;
    {
        std::lock_guard guard(state.lock);
        // The card keeps only the last outputLimit graphemes, while the event below carries the
        // whole cleaned chunk. The copy into a string is needed because the view points into the
        // temporary sum.
        state.command.output = std::string(suffixGraphemes(state.command.output + cleaned, outputLimit));
        id = state.command.id;
    }
    // Emitted after the lock is released, which is why the id was copied under it.
    context.emit(DesktopAgent::AgentEvent::command(DesktopAgent::CommandEvent::output(id, cleaned)));
}

void approvalTimer(Flag& flag, DesktopAgent::ApprovalCenter* approvals, const std::string& id, const DesktopCore::Clock& clock,
                   const DesktopCore::CancellationToken& token)
{
    // When the token ends the wait early, an answer has already come and the timer must not decide
    // anything.
    if (!clock.sleepFor(approvalLimit, token)) return;
    {
        std::lock_guard guard(flag.lock);
        // The refusal below reaches the waiting side just like a user's no; this flag is what lets
        // it report a timeout instead.
        flag.raised = true;
    }
    if (approvals) approvals->decide(id, {false, std::nullopt});
}

Outcome run(const Step& preparation, const DesktopAgent::ToolContext& context, const DesktopCore::CancellationToken& token,
            const DesktopCore::Clock& clock, const std::function<void(const DesktopCommand&)>& publish, State& state,
            const Action& action, const OutputSink& sink)
{
    using Kind = Outcome::Kind;
    // A stop that came while waiting for the workspace lock ends here, before preparation or
    // action has begun.
    if (token.isCancelled()) return {Kind::cancelled, {}};
    // Only a stop of this task is a cancellation; a model, provider or offline error is a failure
    // whose message the card shows.
    const auto failedOr = [&](const DesktopAgent::ToolError& error) -> Outcome {
        // The token is checked first, so an error that comes after a stop is reported as
        // cancelled, not as a failure.
        if (token.isCancelled()) return {Kind::cancelled, {}};
        return {Kind::failed, failureMessage(error)};
    };
    if (preparation)
        if (auto prepared = preparation(); !prepared) return failedOr(prepared.error());
    // Noted after the preparation and before the action: a failed preparation leaves no side
    // effect noted, and if the noting fails the action never starts.
    if (auto noted = context.noteSideEffect(token); !noted) return failedOr(noted.error());
    DesktopCommand copy;
    {
        // The status changes under the lock, but the copy is published after it is released, so no
        // callback runs while the state is locked.
        std::lock_guard guard(state.lock);
        state.command.status = CommandStatus::running;
        state.command.startedAt = millisecondsNow(clock);
        copy = state.command;
    }
    publish(copy);

    // The action races the time limit; whichever ends first decides, and the other stops.
    const DesktopCore::CancellationToken actionToken = token.child();
    const DesktopCore::CancellationToken finished = token.child();
    // Written by the worker and read only after join, so it needs no lock of its own.
    std::optional<std::expected<void, DesktopAgent::ToolError>> acted;
    std::thread worker([&] {
        auto result = action(sink, actionToken);
        acted = std::move(result);
        finished.cancel();
    });
    const bool limitReached = clock.sleepFor(actionLimit, finished);
    // Without this the join below would wait for an action that nobody had told to stop.
    if (limitReached || token.isCancelled()) actionToken.cancel();
    // The join must come before any return, since the worker uses this function's locals by
    // reference and destroying a joinable thread ends the program.
    worker.join();
    // A stop by the user takes precedence over the time limit: if both happened, the outcome is
    // cancelled.
    if (limitReached && !token.isCancelled()) return {Kind::timeout, {}};
    if (token.isCancelled() || !acted) return {Kind::cancelled, {}};
    if (!*acted) {
        const auto* agentError = acted->error().as<DesktopAgent::AgentError>();
        // The action can report a stop itself even when the task's token is not cancelled; that
        // too is a cancellation.
        if (agentError && agentError->isStop()) return {Kind::cancelled, {}};
        return failedOr(acted->error());
    }
    return {Kind::completed, {}};
}

std::string failureMessage(const DesktopAgent::ToolError& error)
{
    // A ToolFailure gives its own message; other errors fall back on their description.
    if (const auto* failure = error.as<DesktopAgent::ToolFailure>()) return failure->message;
    return error.description();
}

// Builds the JSON text in a fixed order: status, output, the extras, then the instruction. The
// output is cut again to its last resultOutputLimit graphemes.
std::string result(const DesktopCommand& command, const JS::Object& extras)
{
    JS::Object members{{"status", JS(std::string(rawValue(command.status)))},
                       {"output", JS(std::string(suffixGraphemes(command.output, resultOutputLimit)))}};
    members.insert(members.end(), extras.begin(), extras.end());
    // A failed command gets no such instruction; only a refusal, a stop or a timeout does.
    if (command.status == CommandStatus::denied || command.status == CommandStatus::cancelled || command.status == CommandStatus::timeout)
        members.emplace_back("instruction", JS("Do not retry unless the user asks."));
    return JS::object(std::move(members)).jsonText();
}

} // namespace GitCommandCard

// Checks the policy and the command, publishes a card and blocks until it is answered, then runs
// the action under the workspace lock. An error is returned only before the card is shown; after
// that, refusal, failure and timeout are told by the returned card's status.
ToolOutcome<DesktopCommand> GitToolSet::proposeOnlineAction(const GitSession& session, Proposal proposal)
{
    using DesktopAgent::ToolFailure;
    auto& context = *session.context;
    const bool offline = context.offline() || (context.commandPolicy() && context.commandPolicy()->offline);
    if (offline) return std::unexpected(ToolFailure{std::string(offlineMessage)});
    // A missing policy counts as disabled.
    if (!context.commandPolicy() || !context.commandPolicy()->enabled)
        return std::unexpected(ToolFailure{"Online git actions are disabled because the administrator turned off local commands."});
    std::vector<std::string> notices;
    if (proposal.target && !proposal.target->github) notices.emplace_back("other_host");
    if (proposal.publicRepository) notices.emplace_back("public_repository");
    // Without a workspace in the context, the card names the session's root.
    const std::string workspace = context.workspace() ? context.workspace()->root() : session.root;
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    // std::all_of is true for an empty range, so an empty command is refused along with a blank
    // one.
    if (std::all_of(proposal.command.begin(), proposal.command.end(), isSpace) ||
        DesktopCore::graphemeCount(proposal.command) > 8000 || proposal.command.find('\0') != std::string::npos)
        return std::unexpected(ToolFailure{"Invalid command or timeout."});
    if (session.token.isCancelled()) return std::unexpected(DesktopAgent::AgentError::cancelled());

    auto built = GitCommandCard::makeCommand(context, workspace, proposal.command, proposal.purpose, notices, proposal.details);
    if (!built) return std::unexpected(ToolFailure{built.error()});
    GitCommandCard::State state;
    state.command = *built;
    const auto& clock = *session.options.clock;
    // Takes the state lock itself, so it must not be called while that lock is held.
    const auto publishCopy = [&] {
        DesktopCommand copy;
        {
            std::lock_guard guard(state.lock);
            copy = state.command;
        }
        GitCommandCard::publish(copy, context);
    };
    publishCopy();

    const std::string id = built->id;
    GitCommandCard::Flag flag;
    DesktopCore::CancellationToken timerToken;
    const auto approvals = context.approvals();
    std::thread timer([&] { GitCommandCard::approvalTimer(flag, approvals.get(), id, clock, timerToken); });
    // Without an approval centre nothing can approve the card, so it ends as denied at once.
    const bool approved = approvals && approvals->wait(id, session.token).approved;
    // The cancel must precede the join, or a quick answer would still wait out the full ten
    // minutes. After the join the flag can no longer change.
    timerToken.cancel();
    timer.join();

    if (!approved || session.token.isCancelled()) {
        const bool timedOut = flag.isRaised();
        std::lock_guard guard(state.lock);
        // The order decides: a stop comes before a timeout, and a timeout before a denial. A card
        // approved just as the task was stopped therefore ends as cancelled.
        state.command.status = session.token.isCancelled() ? CommandStatus::cancelled
                               : timedOut                   ? CommandStatus::timeout
                                                            : CommandStatus::denied;
        state.command.endedAt = millisecondsNow(clock);
    } else {
        {
            std::lock_guard guard(state.lock);
            // Queued is what the card shows while another holder of the workspace lock is still
            // busy; run changes it to running.
            state.command.status = CommandStatus::queued;
            state.command.approval = DesktopCommand::Approval::user;
        }
        publishCopy();

        using Kind = GitCommandCard::Outcome::Kind;
        // Called from run's worker thread during the action, and from this thread for the failure
        // message below.
        const auto sink = [&](const std::string& chunk) { GitCommandCard::appendOutput(chunk, state, context); };
        const GitCommandCard::Step preparation = [&]() -> ToolOutcome<void> {
            // Runs inside the workspace lock, after any wait for it, so the approval is checked
            // again just before the preparation.
            return session.runIfStillApproved(proposal.preparation);
        };
        // The lock is taken only after approval, so an unanswered card does not hold up other work
        // on the same key.
        const auto outcome = DesktopAgent::WorkspaceLocks::shared().withLock(session.lockKey, [&] {
            const auto publish = [&](const DesktopCommand& command) { GitCommandCard::publish(command, context); };
            return GitCommandCard::run(preparation, context, session.token, clock, publish, state, proposal.action, sink);
        });
        // Must come before the guard below, because the sink locks the state itself. The message
        // joins the card's output, so the result text carries it too.
        if (outcome.kind == Kind::failed) sink(outcome.message.empty() ? std::string("Failed.") : outcome.message);
        std::lock_guard guard(state.lock);
        switch (outcome.kind) {
        case Kind::completed:
            state.command.status = CommandStatus::completed;
            // Only a completed action sets an exit code; the other outcomes leave it as it was.
            state.command.exitCode = 0;
            break;
        case Kind::failed: state.command.status = CommandStatus::failed; break;
        case Kind::cancelled: state.command.status = CommandStatus::cancelled; break;
        case Kind::timeout: state.command.status = CommandStatus::timeout; break;
        }
        state.command.endedAt = millisecondsNow(clock);
    }
    // Both branches have released their guard by now, so the final state can be published.
    publishCopy();
    std::lock_guard guard(state.lock);
    return state.command;
}

} // namespace ToolsGit
