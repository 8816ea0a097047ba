// The records of a submitted quiz: its result, its evaluation turn and request.

#include "Korvane/ChatData/QuizSubmission.h"

#include "Korvane/ChatData/ChatMessage.h"
#include "Korvane/ChatData/RunPolicy.h"

#include "DesktopCore/JSONValue.h"

namespace Korvane {

using DesktopCore::AnyValue;

// Builds the maps for a submitted quiz and judges how its evaluation request ended. The result map
// is made first and travels in the turn, from which both the message document and the request copy
// it along with the same message id and prompts. That shared id ties the streamed evaluation to
// the new message. The last two methods read a failure from the reply and decide whether the
// message may still take it.
AnyValue::Map QuizSubmission::result(std::string_view quizJSON, const QuizAnswers& answers)
{
    return {{"vragenlijst", std::string(quizJSON)},
            {"antwoorden", DesktopCore::JSONValue::fromAny(anyValue(answers)).jsonString()}};
}

AnyValue::Map QuizSubmission::messageDocument(const Turn& turn)
{
    return {
        {"id", turn.messageId},
        {"prompt", turn.prompt},
        {"type", "tekst"},
        {"label", turn.modelLabel},
        {"modelIdentifier", turn.modelIdentifier},
        {"assistentId", ""},
        {"response", ""},
        {"annotations", AnyValue::Array{}},
        {"beelden", AnyValue::Array{}},
        {"status", "streaming"},
        {"isFirstPrompt", false},
        {"geschiedenis", AnyValue::Array{}},
        {"systeemPrompt", turn.systemPrompt},
        {"versies", AnyValue::Array{}},
        {"quizResultaat", AnyValue(turn.result)},
        {"currentTools", AnyValue::Array{}},
    };
}

AnyValue::Map QuizSubmission::request(const Turn& turn, std::string_view tenant, std::string_view language)
{
    return {
        {"chatberichtId", turn.messageId},
        {"chatId", turn.chatId},
        {"modelIdentifier", turn.modelIdentifier},
        {"prompt", turn.prompt},
        {"systeemPrompt", turn.systemPrompt},
        {"locale", std::string(tenant)},
        {"env", "production"},
        {"language", RunPolicy::requestLanguage(language)},
        {"quizResultaat", AnyValue(turn.result)},
        {"streamToFirestore", true},
    };
}

std::optional<std::string> QuizSubmission::replyFailure(const AnyValue& reply, std::string_view unknownError)
{
    if (!reply.mapValue()) return std::nullopt;
    const AnyValue* success = reply["success"];
    // Only an explicit false is a failure. A "success" that is missing or not a Boolean gives an
    // empty optional, which is unequal to false, so it reports none.
    if (!success || success->boolValue() != false) return std::nullopt;
    const AnyValue* message = reply["message"];
    return message && message->stringValue() ? *message->stringValue() : std::string(unknownError);
}

bool QuizSubmission::takesError(const AnyValue* status)
{
    // A message without a readable status counts as unfinished and takes the error.
    if (!status || !status->stringValue()) return true;
    return ChatMessage::inProgressStatuses().contains(*status->stringValue());
}

} // namespace Korvane
