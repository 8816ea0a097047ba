// What a stored answer shows, by its status and kind.

#pragma once

#include "Korvane/ChatData/ChatMessage.h"

#include <optional>
#include <string>

namespace Korvane {

// What a stored answer shows, by its status and kind.
struct AnswerContent {
    enum class Main { error, generating, answer, nothing };

    Main main = Main::nothing;
    std::string errorText;           // the stored text; empty means the generic error text
    bool showsMarkdown = false;      // the response as Markdown (not when it is only the quiz's JSON)
    bool showsQuiz = false;
    std::optional<const char*> stopLineKey;
    bool stopLinePaused = false;     // the pause symbol rather than the stop symbol

    static AnswerContent of(const ChatMessage& message);
};

} // namespace Korvane
