// How quiz answers are sent in a turn the backend evaluates.

#include "Korvane/Runs/QuizSubmitter.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/ChatData/RunPolicy.h"
#include "Korvane/Runs/RunLauncher.h"

#include "DesktopAgent/Support/AgentIdentifiers.h"

#include <utility>
#include <vector>

namespace Korvane {

using DesktopCore::AnyValue;

// Sends quiz answers as a chat turn of their own and tracks which chats wait for the outcome.
// submit checks the request, marks the chat as waiting and builds the turn, then hands the
// blocking send to a worker; the completion callback clears the mark and reports a failure. send
// is static and works on what it is given, so it does not touch the set of waiting chats. It
// stores the turn before asking the backend, and therefore has to close the stored message itself
// when the request fails.
QuizSubmitter::QuizSubmitter(const ChatRunCoordinator::Environment& environment, RunHooks hooks,
                             std::function<void()> changed)
    : environment_(environment), hooks_(std::move(hooks)), changed_(std::move(changed))
{
}

void QuizSubmitter::submit(const ChatMessage& quiz, const QuizAnswers& answers, const std::string& chatId,
                           ChatRunCoordinator::Model model)
{
    // A chat whose id starts with "offline-" is refused even when the app is online. An unset
    // offlineMode hook counts as online.
    if ((environment_.offlineMode && environment_.offlineMode()) || chatId.starts_with("offline-"))
        return hooks_.reportError(hooks_.text("OFFLINE_MODE.CLOUD_FEATURE_UNAVAILABLE"));
    // A busy chat or a quiz without its JSON is dropped silently, so a second click sends nothing.
    if (hooks_.isBusy(chatId) || !quiz.quizJSON()) return;
    // Both identifiers become document paths.
    if (!RunPolicy::isDocumentID(chatId) || !RunPolicy::isDocumentID(quiz.id)) return;
    // The backend evaluates the answers: a local model gives way to the best cloud one.
    if (model.isLocal) {
        const auto models = environment_.availableModels ? environment_.availableModels()
                                                         : std::vector<ChatRunCoordinator::Model>{};
        // Without a cloud model the error is reported before the chat is marked as waiting, so
        // there is no mark to clear.
        if (models.empty()) return hooks_.reportError(hooks_.text("CHAT.MODEL_MISSING"));
        model = models.front();
    }
    // Marked before the work is handed off, so that the chat already counts as waiting while the
    // request is being built.
    submittingQuiz_.insert(chatId);
    changed_();
    QuizSubmission::Turn turn{chatId,
                              DesktopAgent::newUUIDString(),
                              hooks_.text("CHAT.QUIZ_SUBMITTED_PROMPT"),
                              RunLauncher::messagePrompt(environment_, chatId, hooks_.text),
                              model.identifier,
                              model.label,
                              QuizSubmission::result(*quiz.quizJSON(), answers)};
    auto request = QuizSubmission::request(turn, environment_.tenant, environment_.language());
    // The worker gets copies of the turn, the quiz id and the already translated fallback text, so
    // it needs neither this object nor the hooks while it runs.
    RunHooks::offload(
        hooks_.owner, nullptr,
        [store = environment_.flamelink, functions = environment_.functions, router = environment_.router, turn,
         request = std::move(request), quizId = quiz.id, unknownError = hooks_.text("CHAT.UNKNOWN_ERROR")] {
            return send(store, functions, router, turn, request, quizId, unknownError);
        },
        // The key is translated on the main thread; the detail is shown as received.
        [this, chatId](std::optional<Failure> failure) {
            // The mark goes on success and failure alike, and listeners are told only if it was
            // still there.
            if (submittingQuiz_.erase(chatId) > 0) changed_();
            if (!failure) return;
            if (failure->detail) hooks_.reportError(hooks_.textWith(failure->key, {{"message", *failure->detail}}));
            else hooks_.reportError(hooks_.text(failure->key));
        });
}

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
    // One call stores the new message and merges the result into the quiz. If it fails, the
    // backend is not asked.
    if (!store->createDocumentAndMerge("chatberichten", turn.messageId, document, quizId,
                                        {{"id", quizId}, {"quizResultaat", AnyValue(turn.result)}}))
        return Failure{"CHAT.GENERIC_ERROR"};

    std::optional<std::string> failure;
    const auto backend = functions ? functions() : nullptr;
    // No early return here: the message is already stored, so a missing backend must pass through
    // the same closing steps as a failed request.
    if (!backend) {
        failure = unknownError;
    } else if (auto reply = BackendCallable(backend, "generateAIResponse", QuizSubmission::evaluationTimeout, router)
                                .call(AnyValue(std::move(request)));
               !reply) {
        const auto description = reply.error().description();
        failure = description.empty() ? unknownError : description;
    } else {
        // A reply that arrived can still carry a failure; none means the evaluation succeeded.
        failure = QuizSubmission::replyFailure(*reply, unknownError);
    }
    if (!failure) return std::nullopt;
    const AnyValue* status = nullptr;
    // Declared outside the block because status points into the snapshot and is read after the
    // block ends.
    std::optional<CloudBackend::DocumentSnapshot> snapshot;
    if (auto database = store->database("chatberichten")) {
        if (auto read = (*database)->document("chatberichten/" + turn.messageId).get(); read && read->exists()) {
            snapshot = std::move(*read);
            status = snapshot->get("status");
        }
    }
    // If the message could not be read, status is null and takesError decides on that. The result
    // of the write is ignored, since the failure is returned to the user either way.
    if (QuizSubmission::takesError(status))
        (void)store->updateDocument("chatberichten", turn.messageId,
                                    {{"id", turn.messageId}, {"status", "error"}, {"response", *failure}});
    return Failure{"CHAT.GENERATION_ERROR", *failure};
}

} // namespace Korvane
