// What the chat page does when its composer sends, steers or queues, and when a workflow card answers.

#pragma once

#include "Korvane/ChatData/ChatMessage.h"
#include "Korvane/ChatData/ChatTextAnnotation.h"

#include "DesktopAgent/Run/AgentRunRequest.h"

#include "DesktopCore/AnyValue.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// What the composer holds: its text and what goes with it.
struct ComposerDraft {
    std::string text;
    DesktopCore::AnyValue::Array attachments;
    std::vector<std::string> fileNames;
    std::vector<ChatTextAnnotation> annotations;
    std::vector<std::string> repeatDocuments;
    std::vector<DesktopAgent::AttachedImage> images{};
    std::vector<DesktopAgent::AttachedImage> videoStills{};
    friend bool operator==(const ComposerDraft&, const ComposerDraft&) = default;
};

// A prompt on its way to the run coordinator.
struct ChatSendRequest {
    std::string chatId;
    std::string text;
    DesktopCore::AnyValue::Array attachments;
    std::vector<std::string> fileNames;
    std::vector<ChatTextAnnotation> annotations;
    std::vector<std::string> repeatDocuments;
    DesktopCore::AnyValue::Map toolSettings;
    std::optional<DesktopCore::AnyValue::Map> workflowResume;
    std::optional<std::string> folder;
    std::vector<DesktopAgent::AttachedImage> images{};
    std::vector<DesktopAgent::AttachedImage> videoStills{};
};

// What the chat page does when its composer sends, steers or queues, and when a workflow card
// answers: slash commands, the chat's tool settings, the workflow reply, and giving the composer
// its text back when the coordinator refuses. Main thread; the coordinator, the goal store and the
// follow-up queue are reached through the environment.
class ChatActions {
public:
    struct Environment {
        // The chat has a model to run with.
        std::function<bool(const std::string& chatId)> hasModel;
        // Hands the coordinator the prompt; `answered` hears false when it refuses (busy chat, a cloud
        // chat while offline, no message stored), true once the run started.
        std::function<void(const ChatSendRequest&, std::function<void(bool accepted)> answered)> submit;
        // Stores the chat's goal; false when it was refused (too long, no store).
        std::function<bool(const std::string& chatId, const std::string& goal)> saveGoal;
        std::function<void(const std::string& chatId)> enterPlanMode;
        std::function<bool(const std::string& chatId, const std::string& text)> steer;
        // False when the chat's queue is full.
        std::function<bool(const std::string& chatId, const std::string& text)> enqueue;
        std::function<void(std::string)> setNotice;
        std::function<void(std::string)> setLastError;
        // An offline chat reads its stored result again.
        std::function<void()> reloadOffline;
        std::function<std::string(std::string_view key)> text;
    };

    // The stop words that end a waiting workflow, compared with the whole prompt in lower case.
    static bool isStopWord(std::string_view prompt);
    // The chat document's "toolSettings" map as it stands; none when it is no map.
    static DesktopCore::AnyValue::Map toolSettings(const DesktopCore::AnyValue::Map& chat);

    explicit ChatActions(Environment environment) : environment_(std::move(environment)) {}

    // Sends the composer's content. `holds` hears each new content of the composer, in order: none
    // when it keeps what it has, the emptied composer before the coordinator answers, and what
    // goes back into it when the coordinator refuses. Attachments that `holds` is given none of are
    // removed; the rest stay.
    using ComposerHolds = std::function<void(const ComposerDraft&)>;
    void submitComposer(ComposerDraft draft, const std::string& chatId, const DesktopCore::AnyValue::Map& chat,
                        const std::vector<ChatMessage>& messages, const std::optional<std::string>& folder,
                        ComposerHolds holds);
    // Each gives the composer's text afterwards: the text back when it was not taken.
    std::string steerRun(const std::string& chatId, const std::string& text);
    std::string queueFollowUp(const std::string& chatId, const std::string& text);
    // The tracked-changes view's prompt: the chat's tool settings with the view's laid over them.
    void sendTrackedChanges(const std::string& chatId, const DesktopCore::AnyValue::Map& chat, const std::string& text,
                            const DesktopCore::AnyValue::Map& toolSettings, const std::optional<std::string>& folder);
    // A workflow card's answer: a new turn whose workflow resume is the payload.
    void respondToWorkflow(const std::string& chatId, const DesktopCore::AnyValue::Map& payload, const std::string& text,
                           const std::optional<std::string>& folder);

private:
    std::string text(std::string_view key) const;
    // A request for the chat's next turn, or none (the missing model told) when the chat has no model.
    std::optional<ChatSendRequest> turnRequest(const std::string& chatId, const std::string& text, const std::optional<std::string>& folder);

    Environment environment_;
};

} // namespace Korvane
