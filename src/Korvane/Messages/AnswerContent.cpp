// Choosing what a stored answer shows by its status and kind.

#include "Korvane/Messages/AnswerContent.h"

namespace Korvane {

AnswerContent AnswerContent::of(const ChatMessage& message)
{
    AnswerContent content;
    // "fout" is the failure status the workflow runner and the voice session store: read as an answer,
    // a failed turn's reason would look like the assistant's reply.
    if (message.status == "error" || message.status == "fout") {
        content.main = Main::error;
        content.errorText = message.response;
        return content;
    }
    if (message.isInProgress() && message.response.empty()) {
        content.main = Main::generating;
        return content;
    }
    content.showsMarkdown = !message.response.empty() && (!message.quizJSON() || message.response != *message.quizJSON());
    content.showsQuiz = message.type == "quiz" && message.quiz().has_value();
    content.main = content.showsMarkdown || content.showsQuiz ? Main::answer : Main::nothing;
    if (message.status == "gestopt") {
        const std::string reason = message.stopReason().value_or("");
        if (reason == "goal_paused") {
            content.stopLineKey = "DESKTOP_PARITY_POLISH.GOAL_PAUSED_MESSAGE";
            content.stopLinePaused = true;
        } else if (reason == "tool_call_limit") {
            content.stopLineKey = "MESSAGE.GENERATION_STOPPED";
        } else {
            content.stopLineKey = "MESSAGE.GENERATION_STOPPED_STATUS";
        }
    }
    return content;
}

} // namespace Korvane
