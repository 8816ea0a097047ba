// What the chat page does when its composer sends, steers or queues, and when a workflow card answers.

#include "Korvane/Chat/ChatActions.h"

#include "Korvane/Chat/WorkflowCards.h"

#include "DesktopAgent/Goals/ComposerCommand.h"

#include <QString>

#include <algorithm>
#include <array>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

std::string trimmed(const std::string& text)
{
    return QString::fromStdString(text).trimmed().toStdString();
}

} // namespace

// Blanks are not removed here, so the caller passes trimmed text, as submitComposer() does: "Stop"
// matches, while " stop" or "stop de export" does not.
bool ChatActions::isStopWord(std::string_view prompt)
{
    static constexpr std::array<std::string_view, 6> words{"stop", "stoppen", "halt", "pauze", "annuleren", "cancel"};
    const auto lower = QString::fromUtf8(prompt.data(), static_cast<qsizetype>(prompt.size())).toLower().toStdString();
    return std::find(words.begin(), words.end(), lower) != words.end();
}

AnyValue::Map ChatActions::toolSettings(const AnyValue::Map& chat)
{
    const auto found = chat.find("toolSettings");
    const auto* map = found == chat.end() ? nullptr : found->second.mapValue();
    if (!map) return {};
    // The map as the chat holds it: an entry may be an object ({"enabled": false}) as well as a text.
    return *map;
}

// Without a translator the key itself is shown, so a notice or error is not lost.
std::string ChatActions::text(std::string_view key) const
{
    return environment_.text ? environment_.text(key) : std::string(key);
}

// Works in a fixed order: check the model, read a slash command, attach a workflow answer, empty
// the composer, then submit. The early returns before the composer is emptied leave the draft with
// the user.
void ChatActions::submitComposer(ComposerDraft draft, const std::string& chatId, const AnyValue::Map& chat,
                                 const std::vector<ChatMessage>& messages, const std::optional<std::string>& folder,
                                 ComposerHolds holds)
{
    if (!environment_.hasModel || !environment_.hasModel(chatId)) {
        if (environment_.setLastError) environment_.setLastError(text("CHAT.MODEL_MISSING"));
        return;
    }
    // Positional initialisation: the values must stay in the order of ChatSendRequest's fields.
    // The prompt is trimmed first, because both the command parser and the stop words look at the
    // whole text.
    ChatSendRequest request{chatId,
                            trimmed(draft.text),
                            draft.attachments,
                            draft.fileNames,
                            draft.annotations,
                            draft.repeatDocuments,
                            toolSettings(chat),
                            std::nullopt,
                            folder,
                            draft.images,
                            draft.videoStills};

    if (const auto command = DesktopAgent::ComposerCommand::parse(request.text)) {
        if (command->kind == DesktopAgent::ComposerCommand::Kind::goal) {
            if (command->text.empty()) {
                // A goal command without an argument only shows the hint. `holds` is not called,
                // so the composer keeps its content.
                if (environment_.setNotice) environment_.setNotice(text("DESKTOP_PLAN_GOAL.GOAL_COMMAND_HINT"));
                return;
            }
            // A goal that cannot be stored still runs: the argument becomes the prompt.
            if (environment_.saveGoal && environment_.saveGoal(chatId, command->text) && environment_.setNotice)
                environment_.setNotice(text("DESKTOP_PLAN_GOAL.GOAL_SET"));
        } else {
            // Plan mode is entered even when no prompt follows. In that case only the text is
            // cleared and the rest of the draft goes back through `holds`, so attached files
            // survive the command.
            if (environment_.enterPlanMode) environment_.enterPlanMode(chatId);
            if (command->text.empty()) {
                draft.text.clear();
                if (holds) holds(draft);
                return;
            }
        }
        // From here on the command word is gone: the model, a waiting workflow and a refused draft
        // all get only the argument.
        request.text = command->text;
    }

    if (!messages.empty()) {
        const auto& last = messages.back();
        // Only the chat's last message can be waiting for an answer. Its reply always carries the
        // text; "cancel" as the whole prompt also adds the choice "stop", while "cancel the order"
        // stays plain text.
        if ((last.workflowId() || !last.workflowSteps().empty()) && last.needsWorkflowInput()) {
            AnyValue::Map resume{{"text", AnyValue(request.text)}};
            if (isStopWord(request.text)) resume.emplace("choice", AnyValue("stop"));
            request.workflowResume = std::move(resume);
        }
    }

    // The composer empties before the coordinator answers; a refusal gives back the prompt (after
    // the command) and the annotations, not the files.
    if (holds) holds({});
    // Copied from the request and not from the draft, so a refusal returns the prompt without its
    // command.
    ComposerDraft back;
    back.text = request.text;
    back.annotations = request.annotations;
    auto answered = [back = std::move(back), holds = std::move(holds), reload = environment_.reloadOffline](bool accepted) {
        if (!accepted && holds) holds(back);
        if (reload) reload();
    };
    // Without a coordinator the callback is called with false, so the text still returns to the
    // composer that was just emptied.
    if (environment_.submit) environment_.submit(request, std::move(answered));
    else answered(false);
}

// An empty result clears the composer, so it is given only when the instruction was accepted.
std::string ChatActions::steerRun(const std::string& chatId, const std::string& text)
{
    return environment_.steer && environment_.steer(chatId, text) ? std::string() : text;
}

std::string ChatActions::queueFollowUp(const std::string& chatId, const std::string& text)
{
    if (environment_.enqueue && environment_.enqueue(chatId, text)) return {};
    // A missing queue is treated like a full one: the notice is shown and the text stays with the
    // user.
    if (environment_.setNotice) environment_.setNotice(this->text("FOLLOW_UP_QUEUE.FULL"));
    return text;
}

void ChatActions::sendTrackedChanges(const std::string& chatId, const AnyValue::Map& chat, const std::string& text,
                                     const AnyValue::Map& toolSettings, const std::optional<std::string>& folder)
{
    auto request = turnRequest(chatId, text, folder);
    if (!request) return;
    request->toolSettings = ChatActions::toolSettings(chat);
    // The view wins over the chat: with {a: on, b: on} in the chat and {b: off} in the view the
    // request carries {a: on, b: off}.
    for (const auto& [tool, state] : toolSettings) request->toolSettings.insert_or_assign(tool, state);
    auto answered = [reload = environment_.reloadOffline](bool) {
        if (reload) reload();
    };
    if (environment_.submit) environment_.submit(*request, std::move(answered));
    else answered(false);
}

void ChatActions::respondToWorkflow(const std::string& chatId, const AnyValue::Map& payload, const std::string& text,
                                    const std::optional<std::string>& folder)
{
    auto request = turnRequest(chatId, text, folder);
    if (!request) return;
    request->workflowResume = payload;
    // No callback is passed: a card's answer did not come from the composer, so a refusal has no
    // text to restore.
    if (environment_.submit) environment_.submit(*request, {});
}

std::optional<ChatSendRequest> ChatActions::turnRequest(const std::string& chatId, const std::string& text,
                                                        const std::optional<std::string>& folder)
{
    // A missing hasModel callback counts as no model, the same rule submitComposer() applies.
    if (!environment_.hasModel || !environment_.hasModel(chatId)) {
        if (environment_.setLastError) environment_.setLastError(this->text("CHAT.MODEL_MISSING"));
        return std::nullopt;
    }
    ChatSendRequest request;
    request.chatId = chatId;
    request.text = text;
    request.folder = folder;
    return request;
}

} // namespace Korvane
