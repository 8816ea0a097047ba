// The first prompt of a new chat from the start screen, and what waits until the chat exists.

#pragma once

#include "Korvane/Chat/ChatActions.h"
#include "Korvane/Workspace/PlaceMenu.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Korvane {

// The first prompt of a new chat from one start screen: the commands, the model, plan mode and a
// pending goal kept under "__new__" until the chat exists, and the prompt back in that screen's
// composer when the chat could not be made. Each start screen has its own, so a screen opened while
// another one's start runs is not locked by it; a start runs to its end when its screen is gone.
class StartChatActions {
public:
    static constexpr std::string_view newChatId = "__new__";

    struct Environment {
        std::function<bool()> hasModel;
        std::function<bool()> offline;
        std::function<bool(std::string_view chatId)> inPlanMode;
        std::function<void(std::string_view chatId, bool on)> setPlanMode;
        std::function<std::optional<std::string>()> pendingGoal;
        std::function<void(std::optional<std::string>)> setPendingGoal;
        // Creates the chat, opens it and starts its run; `done` gets the new id, or none.
        std::function<void(const ChatSendRequest&, const ChatPlace&, bool plan,
                           std::function<void(std::optional<std::string>)> done)>
            startNewChat;
        std::function<bool(const std::string& chatId, const std::string& goal)> saveGoal;
        std::function<void(std::string)> setNotice;
        std::function<void(std::string)> setLastError;
        // This screen's composer's text after a failed start.
        std::function<void(std::string)> restoreText;
        // Sets the composer's text, leaving the rest it holds.
        std::function<void(std::string)> setComposerText;
        // Empties the composer's text, attachments, annotations and repeat documents.
        std::function<void()> emptyComposer;
        // This screen's start began (true) or ended (false): its composer is locked meanwhile.
        std::function<void(bool sending)> sendingChanged;
        std::function<std::string(std::string_view key)> text;
    };

    explicit StartChatActions(Environment environment) : state_(std::make_shared<State>(std::move(environment))) {}

    bool sending() const { return state_->sending; }
    // Gives what the composer holds afterwards; ignored while a start is under way.
    ComposerDraft submit(ComposerDraft draft, const ChatPlace& place);

private:
    // Shared with a running start, which outlives these actions when its screen goes.
    struct State {
        explicit State(Environment environment) : environment(std::move(environment)) {}
        Environment environment;
        bool sending = false;
    };
    std::string text(std::string_view key) const;

    std::shared_ptr<State> state_;
};

} // namespace Korvane
