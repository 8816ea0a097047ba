// The first prompt of a new chat from the start screen, and what waits until the chat exists.

#include "Korvane/Chat/StartChatActions.h"

#include "DesktopAgent/Goals/ComposerCommand.h"

#include <QString>

namespace Korvane {

std::string StartChatActions::text(std::string_view key) const
{
    return environment_.text ? environment_.text(key) : std::string(key);
}

ComposerDraft StartChatActions::submit(ComposerDraft draft, const ChatPlace& place)
{
    if (sending_) return draft;
    if (!environment_.hasModel || !environment_.hasModel()) {
        const bool offline = environment_.offline && environment_.offline();
        if (environment_.setLastError) environment_.setLastError(text(offline ? "CHAT.LOCAL_MODEL_MISSING" : "CHAT.MODEL_MISSING"));
        return draft;
    }
    ChatSendRequest request{std::string(newChatId), QString::fromStdString(draft.text).trimmed().toStdString(),
                            draft.attachments, draft.fileNames, draft.annotations, draft.repeatDocuments, {}, {}, {},
                            draft.images, draft.videoStills, draft.localFiles};
    const bool planBefore = environment_.inPlanMode && environment_.inPlanMode(newChatId);
    if (const auto command = DesktopAgent::ComposerCommand::parse(request.text)) {
        if (command->kind == DesktopAgent::ComposerCommand::Kind::goal) {
            if (command->text.empty()) {
                if (environment_.setNotice) environment_.setNotice(text("DESKTOP_PLAN_GOAL.GOAL_COMMAND_HINT"));
                return draft;
            }
            if (environment_.setPendingGoal) environment_.setPendingGoal(command->text);
        } else {
            if (environment_.setPlanMode) environment_.setPlanMode(newChatId, true);
            if (command->text.empty()) {
                if (environment_.setComposerText) environment_.setComposerText({});
                draft.text.clear();
                return draft;
            }
        }
        request.text = command->text;
    }
    sending_ = true;
    if (environment_.sendingChanged) environment_.sendingChanged(true);
    const bool plan = planBefore || (environment_.inPlanMode && environment_.inPlanMode(newChatId));
    const auto prompt = request.text;
    // Emptied before the start, so a start refused at once finds the composer empty and gets its prompt back.
    if (environment_.emptyComposer) environment_.emptyComposer();
    auto done = [this, prompt](std::optional<std::string> chatId) {
        if (environment_.setPlanMode) environment_.setPlanMode(newChatId, false);
        if (chatId) {
            const auto goal = environment_.pendingGoal ? environment_.pendingGoal() : std::nullopt;
            if (goal) {
                if (environment_.setPendingGoal) environment_.setPendingGoal(std::nullopt);
                // A goal the store refuses is dropped; the chat goes on without one.
                if (environment_.saveGoal) (void)environment_.saveGoal(*chatId, *goal);
            }
        } else if (environment_.restoreText) {
            environment_.restoreText(prompt);
        }
        sending_ = false;
        if (environment_.sendingChanged) environment_.sendingChanged(false);
    };
    if (environment_.startNewChat) environment_.startNewChat(request, place, plan, std::move(done));
    else done(std::nullopt);
    return {};
}

} // namespace Korvane
