// The recovery card's state: resuming an interrupted local run, or dropping its uncertain tool calls.

#pragma once

#include "Korvane/ChatData/ChatMessage.h"
#include "Korvane/Runs/ChatRunCoordinator.h"

#include "DesktopAgent/Model/AgentError.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

// The card under an interrupted local run's last message that resumes it from its checkpoint.
// When the interruption left tool calls uncertain (they may or may not have taken effect), the
// user drops them or resumes with them accepted.
class RecoveryCardModel {
public:
    enum class Variant { none, resume, uncertain };

    // Where a resume goes on: the chat's model and folder as the card found them when it was shown.
    struct Resumption {
        ChatRunCoordinator::Model model;
        std::optional<std::string> folder;
    };

    struct Environment {
        std::function<bool(const std::string& chatId)> isBusy;
        // None while the chat has no model: the card shows nothing.
        std::function<std::optional<Resumption>(const std::string& chatId)> resumption;
        std::function<std::vector<DesktopAgent::UncertainToolCall>(const std::string& chatId)> uncertain;
        std::function<void(const std::string& chatId)> clearUncertain;
        // Marks the chat busy at once, so a second press finds it busy.
        std::function<void(const std::string& chatId)> markPreparing;
        // Rebuilds the turn and launches the run; clears the preparing mark whatever happens.
        std::function<void(const std::string& chatId, const ChatMessage& message, bool offline, Resumption resumption,
                           std::vector<std::string> acceptedCalls)>
            recoverRun;
    };

    explicit RecoveryCardModel(Environment environment) : environment_(std::move(environment)) {}

    // What the card under `message` shows, with the chat's messages as they are now.
    Variant variant(const std::string& chatId, const ChatMessage& message, const std::vector<ChatMessage>& messages) const;
    std::vector<DesktopAgent::UncertainToolCall> uncertainCalls(const std::string& chatId) const;
    std::optional<Resumption> resumption(const std::string& chatId) const;

    void cancelUncertain(const std::string& chatId);
    void resume(const std::string& chatId, const ChatMessage& message, Resumption resumption);
    // Resumes with the uncertain calls shown accepted (their ids, in the shown order).
    void resumeAnyway(const std::string& chatId, const ChatMessage& message, Resumption resumption,
                      std::vector<std::string> shownCalls);

private:
    void start(const std::string& chatId, const ChatMessage& message, Resumption resumption,
               std::vector<std::string> accepted);

    Environment environment_;
};

} // namespace Korvane
