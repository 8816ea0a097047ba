// The records of a submitted quiz: its result, its evaluation turn and request.

#pragma once

#include "Korvane/Quizzes/NativeQuiz.h"

#include "DesktopCore/AnyValue.h"

#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// The records of a submitted quiz: the result kept on the quiz message and its evaluation turn, the
// evaluation request, and how a failed request ends that turn. Pure.
struct QuizSubmission {
    static constexpr double evaluationTimeout = 920.0;

    // {"vragenlijst": the quiz as stored, "antwoorden": the answers as JSON text}.
    static DesktopCore::AnyValue::Map result(std::string_view quizJSON, const QuizAnswers& answers);

    struct Turn {
        std::string chatId;
        std::string messageId;
        std::string prompt;
        std::string systemPrompt;
        std::string modelIdentifier;
        std::string modelLabel;
        DesktopCore::AnyValue::Map result;
    };
    // The new message's fields, the chat reference added by the caller.
    static DesktopCore::AnyValue::Map messageDocument(const Turn& turn);
    // The "generateAIResponse" request that streams the evaluation into the new message.
    static DesktopCore::AnyValue::Map request(const Turn& turn, std::string_view tenant, std::string_view language);

    // The failure a reply reports: none for a success (or a reply that is no map); the reply's
    // "message", else `unknownError`, for "success" false.
    static std::optional<std::string> replyFailure(const DesktopCore::AnyValue& reply, std::string_view unknownError);
    // A message the backend has not finished yet takes the error; a finished one stays as it is.
    static bool takesError(const DesktopCore::AnyValue* status);
};

} // namespace Korvane
