/*
 * Stores a quiz evaluation turn as a chat message, asks the backend to evaluate it, and returns a
 * failure or nothing. The message and the quiz result are stored before the request goes out, so a
 * failed store returns early and no request is made. A failure after that point is also written
 * into the stored message, provided its current status still takes an error.
 */
#include "Korvane/Chat/QuizSubmitter.h"

#include "Korvane/Backend/BackendCallable.h"

#include <utility>

namespace Korvane {

using DesktopCore::AnyValue;

std::optional<QuizSubmitter::Failure> QuizSubmitter::send(const std::shared_ptr<FlamelinkStore>& store,
                                                          const CallableProviderTransport::FunctionsProvider& functions,
                                                          const FunctionGroupRouter* router,
                                                          const QuizSubmission::Turn& turn, AnyValue::Map request,
                                                          const std::string& quizId, const std::string& unknownError)
{
    auto document = QuizSubmission::messageDocument(turn);
    if (!store) return Failure{"CHAT.GENERIC_ERROR"};
    auto chats = store->database("chats");
    if (!chats) return Failure{"CHAT.GENERIC_ERROR"};
    document.emplace("chat", (*chats)->document("chats/" + turn.chatId).value());
    if (!store->createDocumentAndUpdate("chatberichten", turn.messageId, document, quizId,
                                        {{"id", quizId}, {"quizResultaat", AnyValue(turn.result)}}))
        return Failure{"CHAT.GENERIC_ERROR"};

    std::optional<std::string> failure;
    const auto backend = functions ? functions() : nullptr;
    if (!backend) {
        failure = unknownError;
    } else if (auto reply = BackendCallable(backend, "generateAIResponse", QuizSubmission::evaluationTimeout, router)
                                .call(AnyValue(std::move(request)));
               !reply) {
        const auto description = reply.error().description();
        failure = description.empty() ? unknownError : description;
    } else {
        // A call that went through can still carry a failure in its reply; no value here means the
        // evaluation succeeded.
        failure = QuizSubmission::replyFailure(*reply, unknownError);
    }
    if (!failure) return std::nullopt;
    // Stays null when the message cannot be read or does not exist, and takesError then decides on
    // that null. The snapshot is declared out here so that it outlives the pointer obtained from
    // it.
    const AnyValue* status = nullptr;
    std::optional<CloudBackend::DocumentSnapshot> snapshot;
    if (auto database = store->database("chatberichten")) {
        if (auto read = (*database)->document("chatberichten/" + turn.messageId).get(); read && read->exists()) {
            snapshot = std::move(*read);
            status = snapshot->get("status");
        }
    }
    // The status is read just before this, so an ending the backend has already written is
    // respected. The result of the write is ignored, since the caller gets the failure either way.
    if (QuizSubmission::takesError(status))
        (void)store->updateDocument("chatberichten", turn.messageId,
                                    {{"id", turn.messageId}, {"status", "error"}, {"response", *failure}});
    return Failure{"CHAT.GENERATION_ERROR", *failure};
}

} // namespace Korvane
