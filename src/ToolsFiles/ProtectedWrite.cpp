// How a write to a protected path asks the user and is checked again at write time.

#include "ToolsFiles/ProtectedWrite.h"

#include "DesktopAgent/Support/AgentIdentifiers.h"
#include "DesktopAgent/Tools/ToolContext.h"

#include "DesktopCore/TextMeasures.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <unistd.h>

namespace ToolsFiles {

using namespace DesktopAgent;

namespace {

// Decides whether a write to a path may go ahead, by asking the user when the path's verdict calls
// for it. prepare judges the target and either fails, returns at once for a free path, or shows a
// card and blocks in awaitFileApproval until there is an outcome. The reason the user approved
// stays in the returned object, and the recheck methods compare it with a fresh verdict just
// before the write. finish then ends the card, so it comes last.
void emitState(const ToolContext& context, const DesktopCommand& command)
{
    context.emit(AgentEvent::command(CommandEvent::state(command)));
}

} // namespace

// Wall time, as the card's start and end are dates; the cast drops fractions, so 1.9996 s gives
// 1999.
std::int64_t nowMillis(const DesktopCore::Clock& clock)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.wallNow().time_since_epoch()).count();
}

ApprovalOutcome awaitFileApproval(const DesktopCommand& command, const ToolContext& context,
                                  const DesktopCore::CancellationToken& token,
                                  const std::shared_ptr<const DesktopCore::Clock>& clock)
{
    const auto approvals = context.approvals();
    // Without an approval centre nobody can answer, so the write is denied rather than let
    // through; a cancelled token wins over that.
    if (!approvals || token.isCancelled()) return token.isCancelled() ? ApprovalOutcome::cancelled : ApprovalOutcome::denied;
    std::atomic<bool> timedOut{false};
    DesktopCore::CancellationToken timerStop;
    std::thread timer;
    // The card goes out and the timer starts inside wait's callback, so the 600 seconds are not
    // counted from before the wait. The thread uses this function's locals by reference and must
    // have ended before the function returns.
    const auto decision = approvals->wait(command.id, token, [&] {
        emitState(context, command);
        timer = std::thread([&, id = command.id] {
            if (clock->sleepFor(std::chrono::seconds(600), timerStop)) {
                // Set before decide, so that the waiter decide wakes already finds the flag.
                timedOut = true;
                approvals->decide(id, ApprovalCenter::Decision{false, std::nullopt});
            }
        });
    });
    // Cancelling first ends the sleep early; without it the join would last until the 600 seconds
    // were over. The thread is not joinable if the callback never ran.
    timerStop.cancel();
    if (timer.joinable()) timer.join();
    // Cancellation outranks even an approval that came in at the same moment.
    if (token.isCancelled()) return ApprovalOutcome::cancelled;
    if (decision.approved) return ApprovalOutcome::approved;
    // The timer answers with an ordinary refusal, so the flag is what tells a timeout from the
    // user's no.
    return timedOut ? ApprovalOutcome::timedOut : ApprovalOutcome::denied;
}

std::expected<ProtectedWrite, ToolError>
ProtectedWrite::prepare(const RootPolicy& policy, const std::vector<std::string>& components, const std::string& action,
                        const std::string& shownPath, const std::string& preview, const ToolContext& context,
                        const DesktopCore::CancellationToken& token,
                        const std::shared_ptr<const DesktopCore::Clock>& clock)
{
    ProtectedWrite write;
    // Kept as a pointer: the context must outlive the returned write, since finish emits through
    // it.
    write.context_ = &context;
    write.root_ = policy.canonical;
    write.clock_ = clock;
    const std::string target = policy.join(components);
    const auto verdict = ProtectedPaths::verdict(target, policy.canonical, ProtectedPaths::homeDirectory());
    if (verdict.kind == ProtectedPaths::Verdict::Kind::refused)
        return std::unexpected(ToolError(ToolFailure{std::string(ProtectedPaths::gitRefusal)}));
    // A free path gets no card and no approved reason, so finish does nothing and a later recheck
    // passes only while the path is still free.
    if (verdict.kind == ProtectedPaths::Verdict::Kind::free) return write;

    std::string shown = preview;
    // Counted in graphemes so that the cut never splits a visible character. A preview of exactly
    // 1200 stays whole; one of 1201 becomes its first 1200 and a line with an ellipsis.
    if (DesktopCore::graphemeCount(shown) > previewLimit)
        shown = std::string(DesktopCore::prefixGraphemes(shown, previewLimit)) + "\n\u2026";
    std::string text = action + " " + shownPath;
    if (!shown.empty()) text += "\n" + shown;

    DesktopCommand card;
    card.id = newUUIDString();
    card.chatId = context.scope().chatId;
    card.chatberichtId = context.chatberichtId();
    card.command = std::move(text);
    card.workspace = context.workspace() ? context.workspace()->root() : policy.base;
    card.timeoutSeconds = 300;
    card.status = CommandStatus::approval;
    card.sandboxed = false;
    card.network = false;
    card.builtin = DesktopCommand::Builtin::fileWrite;
    // Relies on a verdict of kind approval carrying a reason.
    card.notices = std::vector<std::string>{std::string(ProtectedPaths::rawValue(*verdict.reason))};

    switch (awaitFileApproval(card, context, token, clock)) {
    case ApprovalOutcome::approved:
        card.approval = DesktopCommand::Approval::user;
        card.startedAt = nowMillis(*clock);
        // Nothing is emitted here: the card moves into the write, and its closing state goes out
        // when the caller calls finish.
        write.approved_ = verdict.reason;
        write.card_ = std::move(card);
        return write;
    case ApprovalOutcome::denied:
        card.status = CommandStatus::denied;
        card.endedAt = nowMillis(*clock);
        break;
    case ApprovalOutcome::timedOut:
        card.status = CommandStatus::timeout;
        card.endedAt = nowMillis(*clock);
        break;
    // Returns on its own, so that the caller gets a cancellation and not the text for a declined
    // write.
    case ApprovalOutcome::cancelled:
        card.status = CommandStatus::cancelled;
        emitState(context, card);
        return std::unexpected(ToolError(AgentError::cancelled()));
    }
    // Denial and timeout differ in the card's status but give the caller the same error text.
    emitState(context, card);
    return std::unexpected(ToolError(ToolFailure{std::string(ProtectedPaths::autoRunDeclined)}));
}

// Judges the path anew, as links or folders may have changed since prepare. A path that has become
// free passes; one that now needs approval for another reason than the approved one fails.
std::expected<void, ToolFailure> ProtectedWrite::recheck(const std::string& path) const
{
    const auto verdict = ProtectedPaths::verdict(path, root_, ProtectedPaths::homeDirectory());
    switch (verdict.kind) {
    case ProtectedPaths::Verdict::Kind::free:
        return {};
    case ProtectedPaths::Verdict::Kind::refused:
        return std::unexpected(ToolFailure{std::string(ProtectedPaths::gitRefusal)});
    case ProtectedPaths::Verdict::Kind::approval:
        // The test of approved_ comes first because two empty optionals compare equal, which would
        // let a write nobody approved through.
        if (approved_ && verdict.reason == approved_) return {};
        return std::unexpected(ToolFailure{std::string(pathChangedMessage)});
    }
    return {};
}

namespace {

// Linux names an open descriptor's file through /proc, where other systems ask fcntl.
std::expected<std::string, ToolFailure> descriptorPath(int descriptor)
{
    char buffer[4096] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    const auto length = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (length < 0) return std::unexpected(ToolFailure{std::strerror(errno)});
    // readlink adds no terminating zero, so the string is built from the returned length.
    return std::string(buffer, static_cast<std::size_t>(length));
}

} // namespace

// Checks the name the kernel gives the open file now, not the one it was opened by.
std::expected<void, ToolFailure> ProtectedWrite::recheckOpenFile(int descriptor) const
{
    auto path = descriptorPath(descriptor);
    if (!path) return std::unexpected(path.error());
    return recheck(*path);
}

std::expected<void, ToolFailure> ProtectedWrite::recheckInFolder(int folder, std::string_view name) const
{
    auto path = descriptorPath(folder);
    if (!path) return std::unexpected(path.error());
    // The root folder is the one path that ends in a slash: "/" and "x" must give "/x", not "//x".
    return recheck((*path == "/" ? "" : *path) + "/" + std::string(name));
}

void ProtectedWrite::finish(const std::optional<std::string>& message, bool cancelled)
{
    // No card means the user was never asked, so there is nothing to end.
    if (!card_ || !context_) return;
    // A cancelled card gets no exit code, even when a message came along; the message still
    // becomes its output.
    if (cancelled) {
        card_->status = CommandStatus::cancelled;
    } else {
        card_->status = message ? CommandStatus::failed : CommandStatus::completed;
        card_->exitCode = message ? 1 : 0;
    }
    card_->output = message.value_or("");
    card_->endedAt = nowMillis(clock_ ? *clock_ : *DesktopCore::SystemClock::shared());
    emitState(*context_, *card_);
}

} // namespace ToolsFiles
