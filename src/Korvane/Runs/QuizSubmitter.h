// Quiz answers sent for evaluation, and the chats waiting for them.

#pragma once

#include "Korvane/ChatData/CallableProviderTransport.h"
#include "Korvane/ChatData/ChatMessage.h"
#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/ChatData/QuizSubmission.h"
#include "Korvane/Runs/ChatRunCoordinator.h"
#include "Korvane/Runs/RunHooks.h"

#include "DesktopCore/AnyValue.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace Korvane {

class FunctionGroupRouter;

// Quiz answers sent for evaluation: the turn the backend evaluates them in (`QuizSubmission` holds
// its records), and the chats waiting for one, which count as busy until the request ends.
class QuizSubmitter {
public:
    // `changed` is told whenever a chat starts or stops waiting. The environment must outlive the part.
    QuizSubmitter(const ChatRunCoordinator::Environment& environment, RunHooks hooks, std::function<void()> changed);

    // See ChatRunCoordinator::submitQuizAnswers.
    void submit(const ChatMessage& quiz, const QuizAnswers& answers, const std::string& chatId,
                ChatRunCoordinator::Model model);
    const std::set<std::string>& submittingQuiz() const { return submittingQuiz_; }

    // A failed submission: the text's key, translated on the main thread, and what the backend told.
    struct Failure {
        std::string key;
        std::optional<std::string> detail{};
    };
    // Blocking: stores the evaluation turn beside the answers kept on the quiz, then asks the
    // backend, which writes its reply into the turn's message. A failed request ends the message
    // with the failure only while the backend has not ended it.
    static std::optional<Failure> send(const std::shared_ptr<FlamelinkStore>& store,
                                       const CallableProviderTransport::FunctionsProvider& functions,
                                       const FunctionGroupRouter* router, const QuizSubmission::Turn& turn,
                                       DesktopCore::AnyValue::Map request, const std::string& quizId,
                                       const std::string& unknownError);

private:
    const ChatRunCoordinator::Environment& environment_;
    RunHooks hooks_;
    std::function<void()> changed_;
    std::set<std::string> submittingQuiz_;
};

} // namespace Korvane
