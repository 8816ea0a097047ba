// The recovery card's state: resuming an interrupted local run, or dropping its uncertain tool calls.

#pragma once

#include "Korvane/ChatData/ChatMessage.h"

#include "DesktopAgent/Model/AgentError.h"

#include <functional>
#include <string>
#include <vector>

namespace Korvane {

// The card under an interrupted local run's last message that resumes it from its checkpoint.
// When the interruption left tool calls uncertain (they may or may not have taken effect), the
// user drops them or resumes with them accepted.
class RecoveryCardModel {
public:
    enum class Variant { none, resume, uncertain };

    struct Environment {
        std::function<bool(const std::string& chatId)> isBusy;
        std::function<bool(const std::string& chatId)> hasModel;
        std::function<std::vector<DesktopAgent::UncertainToolCall>(const std::string& chatId)> uncertain;
        std::function<void(const std::string& chatId)> clearUncertain;
        // Marks the chat busy at once, so a second press finds it busy.
        std::function<void(const std::string& chatId)> markPreparing;
        // Rebuilds the turn and launches the run; clears the preparing mark whatever happens.
        std::function<void(const std::string& chatId, const ChatMessage& message, bool offline,
                           std::vector<std::string> acceptedCalls)>
            recoverRun;
    };

    explicit RecoveryCardModel(Environment environment) : environment_(std::move(environment)) {}

    // What the card under `message` shows, with the chat's messages as they are now.
    Variant variant(const std::string& chatId, const ChatMessage& message, const std::vector<ChatMessage>& messages) const;
    std::vector<DesktopAgent::UncertainToolCall> uncertainCalls(const std::string& chatId) const;

    void cancelUncertain(const std::string& chatId);
    void resume(const std::string& chatId, const ChatMessage& message);
    // Resumes with every uncertain call shown accepted, in the shown order.
    void resumeAnyway(const std::string& chatId, const ChatMessage& message);

private:
    void start(const std::string& chatId, const ChatMessage& message, std::vector<std::string> accepted);

    Environment environment_;
};

} // namespace Korvane
