// The first prompt of a new chat from the start screen, and what waits until the chat exists.

#include "Korvane/Chat/StartChatActions.h"

#include "DesktopAgent/Goals/ComposerCommand.h"

#include <QString>

namespace Korvane {

std::string StartChatActions::text(std::string_view key) const
{
    const auto& environment = state_->environment;
    // Without a translator the key itself is shown.
    return environment.text ? environment.text(key) : std::string(key);
}

// Returns what the composer should hold next: the draft when nothing was started, or an empty one
// once the start has been handed over.
ComposerDraft StartChatActions::submit(ComposerDraft draft, const ChatPlace& place)
{
    auto& environment = state_->environment;
    // One start at a time: the flag is set below and cleared in `done`, so a second press in
    // between gets its draft back untouched.
    if (state_->sending) return draft;
    if (!environment.hasModel || !environment.hasModel()) {
        const bool offline = environment.offline && environment.offline();
        if (environment.setLastError) environment.setLastError(text(offline ? "CHAT.LOCAL_MODEL_MISSING" : "CHAT.MODEL_MISSING"));
        return draft;
    }
    ChatSendRequest request{std::string(newChatId),
                            QString::fromStdString(draft.text).trimmed().toStdString(),
                            draft.attachments,
                            draft.fileNames,
                            draft.annotations,
                            draft.repeatDocuments,
                            {},
                            {},
                            {},
                            draft.images,
                            draft.videoStills};
    // Read here and again after the command, because a plan command switches the mode on in
    // between; either reading is enough to start with a plan.
    const bool planBefore = environment.inPlanMode && environment.inPlanMode(newChatId);
    if (const auto command = DesktopAgent::ComposerCommand::parse(request.text)) {
        if (command->kind == DesktopAgent::ComposerCommand::Kind::goal) {
            // A goal command needs a text, so without one the draft stays and a hint appears. A
            // plan command without a text is complete in itself: it switches the mode on and
            // empties the composer.
            if (command->text.empty()) {
                if (environment.setNotice) environment.setNotice(text("DESKTOP_PLAN_GOAL.GOAL_COMMAND_HINT"));
                return draft;
            }
            // A goal is saved under a chat id, which does not exist yet, so it waits here until
            // `done` receives one.
            if (environment.setPendingGoal) environment.setPendingGoal(command->text);
        } else {
            if (environment.setPlanMode) environment.setPlanMode(newChatId, true);
            if (command->text.empty()) {
                if (environment.setComposerText) environment.setComposerText({});
                draft.text.clear();
                return draft;
            }
        }
        request.text = command->text;
    }
    // Must be set before startNewChat, which may call `done` at once. Set afterwards, the flag
    // would stay true with nothing left to clear it.
    state_->sending = true;
    if (environment.sendingChanged) environment.sendingChanged(true);
    const bool plan = planBefore || (environment.inPlanMode && environment.inPlanMode(newChatId));
    const auto prompt = request.text;
    // Emptied before the start, so a start refused at once finds the composer empty and gets its prompt back.
    if (environment.emptyComposer) environment.emptyComposer();
    // Holds the shared state and not `this`, so it can still run after this object is gone. A
    // missing chat id means that the start was refused.
    auto done = [state = state_, prompt](std::optional<std::string> chatId) {
        const auto& environment = state->environment;
        if (environment.setPlanMode) environment.setPlanMode(newChatId, false);
        if (chatId) {
            // Taken out and cleared before it is saved, so the next new chat does not inherit it.
            const auto goal = environment.pendingGoal ? environment.pendingGoal() : std::nullopt;
            if (goal) {
                if (environment.setPendingGoal) environment.setPendingGoal(std::nullopt);
                // A goal the store refuses is dropped; the chat goes on without one.
                if (environment.saveGoal) (void)environment.saveGoal(*chatId, *goal);
            }
        } else if (environment.restoreText) {
            environment.restoreText(prompt);
        }
        // Cleared after the goal or the prompt has been dealt with, so a new submit cannot come in
        // between.
        state->sending = false;
        if (environment.sendingChanged) environment.sendingChanged(false);
    };
    if (environment.startNewChat) environment.startNewChat(request, place, plan, std::move(done));
    else done(std::nullopt);
    return {};
}

} // namespace Korvane
