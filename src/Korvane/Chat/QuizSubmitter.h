#pragma once

#include "Korvane/Chat/CallableProviderTransport.h"
#include "Korvane/Chat/FlamelinkStore.h"
#include "Korvane/Chat/QuizSubmission.h"

#include "DesktopCore/AnyValue.h"

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace Korvane {

class FunctionGroupRouter;

// Quiz answers sent for evaluation: the chats waiting for one, and the turn the backend evaluates
// the answers in (`QuizSubmission` holds its records).
class QuizSubmitter {
public:
    // A failed submission: the text's key, translated on the main thread, and what the backend told.
    struct Failure {
        std::string key;
        std::optional<std::string> detail{};
    };

    // False when the chat already waits for one.
    bool begin(const std::string& chatId) { return chats_.insert(chatId).second; }
    // False when it waited for none.
    bool end(const std::string& chatId) { return chats_.erase(chatId) > 0; }
    bool submitting(const std::string& chatId) const { return chats_.contains(chatId); }

    // Blocking: stores the evaluation turn beside the answers kept on the quiz, then asks the
    // backend, which writes its reply into the turn's message. A failed request ends the message
    // with the failure only while the backend has not ended it.
    static std::optional<Failure> send(const std::shared_ptr<FlamelinkStore>& store,
                                       const CallableProviderTransport::FunctionsProvider& functions,
                                       const FunctionGroupRouter* router, const QuizSubmission::Turn& turn,
                                       DesktopCore::AnyValue::Map request, const std::string& quizId,
                                       const std::string& unknownError);

private:
    std::set<std::string> chats_;
};

} // namespace Korvane
