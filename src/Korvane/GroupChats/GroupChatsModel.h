// The group chats of the signed-in user: the list, the open chat, its draft and every action's state.

#pragma once

#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/GroupChats/GroupChatRecords.h"
#include "Korvane/Records/RecordTimes.h"
#include "Korvane/Session/SignedInContext.h"

#include "CloudBackend/Functions.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/Clock.h"
#include "DesktopCore/UserDefaults.h"

#include <QObject>

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

// The group chats of the signed-in user: the list, the open chat with its messages, the composer's
// draft and reply target, the busy flags of every action, the last failure text and the seen map.
// All talk goes through the callable "groupChat". A selection counter drops every reply that
// arrives after the user switched chats, and reads are numbered so that a read started before the
// last applied one changes nothing. Main thread only; calls run elsewhere and report back here.
class GroupChatsModel : public QObject {
    Q_OBJECT

public:
    using Reply = std::expected<DesktopCore::AnyValue, ErrorInfo>;
    // One call of "groupChat": `done` gets the reply, on any thread.
    using Call = std::function<void(DesktopCore::AnyValue::Map payload, std::function<void(Reply)> done)>;
    using Done = std::function<void()>;

    struct Environment {
        SignedInContext context;
        Call call;
        std::shared_ptr<DesktopCore::UserDefaults> defaults;
        // The interface language code at the time of a call.
        std::function<std::string()> language;
        GroupChatTexts texts;
        std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared();
        // A new request identifier; none: a random lower-case UUID.
        std::function<std::string()> newRequestID;
    };

    struct SendAttempt {
        std::string text;
        std::string id;
        std::optional<std::string> replyTo;
    };

    static constexpr std::string_view seenKeyPrefix = "velmora:groepschats:gezien:";
    static constexpr std::size_t draftLimit = 4000;
    static constexpr double timeoutSeconds = 200;
    // The domain of create's own failure (code 1: the reply named no chat).
    static constexpr std::string_view errorDomain = "VelmoraGroupChat";

    // "groupChat" of the region "europe-west1" over `functions`, with the 200-second time-out.
    static Call callable(std::shared_ptr<CloudBackend::Functions> functions);
    static std::string randomRequestID();

    explicit GroupChatsModel(Environment environment, QObject* parent = nullptr);

    const SignedInContext& context() const { return environment_.context; }

    const std::vector<GroupChatSummary>& chats() const { return chats_; }
    const std::vector<GroupChatSummary>& availableGroups() const { return availableGroups_; }
    bool canCreate() const { return canCreate_; }
    bool listLoaded() const { return listLoaded_; }
    bool listFailed() const { return listFailed_; }
    bool showArchived() const { return showArchived_; }
    const std::optional<std::string>& chatID() const { return chatID_; }
    const std::optional<GroupChatConversation>& conversation() const { return conversation_; }
    bool conversationLoading() const { return conversationLoading_; }
    bool conversationFailed() const { return conversationFailed_; }
    bool sending() const { return sending_; }
    bool requestingAI() const { return requestingAI_; }
    bool managing() const { return managing_; }
    bool loadingOlder() const { return loadingOlder_; }
    const std::string& draft() const { return draft_; }
    const std::optional<GroupChatMessage>& replyTo() const { return replyTo_; }
    std::int64_t scrollToEnd() const { return scrollToEnd_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::map<std::string, std::int64_t, std::less<>>& seen() const { return seen_; }
    std::int64_t revision() const { return revision_; }
    const std::optional<SendAttempt>& sendAttempt() const { return sendAttempt_; }
    const std::optional<std::string>& aiAttempt() const { return aiAttempt_; }
    const std::optional<GroupChatAIDraft>& aiDraft() const { return aiDraft_; }

    // The fields the views assign.
    void setShowArchived(bool on);
    void setDraft(std::string draft);
    void setReplyTo(std::optional<GroupChatMessage> message);
    void setError(std::optional<std::string> error);

    void loadSeen();
    void loadList(Done done = {});
    bool hasUnread(const GroupChatSummary& chat) const;
    // The new chat's identifier, or the failure; the list is reloaded before `done` hears of success.
    void create(std::string name, std::vector<std::string> groupIDs, std::string activity, std::string requestID,
                std::function<void(std::expected<std::string, ErrorInfo>)> done);

    void select(std::optional<std::string> chatID);
    void openChat(bool forceScroll, Done done = {});
    void loadOlder(Done done = {});
    void markSeen(const std::string& chatID, std::int64_t sequence);

    // The draft is sendable: a chat not archived is held, nothing is being sent, the trimmed draft
    // is not empty and the draft itself has at most 4,000 characters.
    bool canSend() const;
    void send(Done done = {});

    GroupChatAIDraft suggestedAIDraft() const;
    bool canAskAI() const;
    void requestAI(GroupChatAIDraft draft, Done done = {});

    void setPinned(const GroupChatMessage& message, Done done = {});
    void setArchived(Done done = {});
    void setAIAccess(const std::string& studentID, GroupChatStudent::Access access, Done done = {});
    void manage(DesktopCore::AnyValue::Map fields, Done done = {});

    // The payload with "tenantId", "language" and "env" added; the reply as a map (anything else an
    // empty map). `done` runs on the main thread while the model lives.
    void call(DesktopCore::AnyValue::Map payload, std::function<void(std::expected<DesktopCore::AnyValue::Map, ErrorInfo>)> done);

    // Characters as a person counts them (grapheme clusters).
    static std::size_t characterCount(std::string_view text);
    // White space and line ends removed at both ends.
    static std::string trimmed(std::string_view text);
    // Held messages merged with a newer read's: the held ones older than the read's first and not
    // expired at `now`, then the read's. Whether any held one stayed.
    static bool mergeMessages(const std::vector<GroupChatMessage>& held, std::vector<GroupChatMessage>& incoming,
                              RecordTime now);

Q_SIGNALS:
    void changed();

private:
    std::string requestID() const;
    std::string errorText(const ErrorInfo& error) const;
    void applyRead(const DesktopCore::AnyValue::Map& reply, bool forceScroll, Done done);

    Environment environment_;
    std::vector<GroupChatSummary> chats_;
    std::vector<GroupChatSummary> availableGroups_;
    bool canCreate_ = false;
    bool listLoaded_ = false;
    bool listFailed_ = false;
    bool showArchived_ = false;
    std::optional<std::string> chatID_;
    std::optional<GroupChatConversation> conversation_;
    bool conversationLoading_ = false;
    bool conversationFailed_ = false;
    bool sending_ = false;
    bool requestingAI_ = false;
    bool managing_ = false;
    bool loadingOlder_ = false;
    std::string draft_;
    std::optional<GroupChatMessage> replyTo_;
    std::int64_t scrollToEnd_ = 0;
    std::optional<std::string> error_;
    std::map<std::string, std::int64_t, std::less<>> seen_;
    std::int64_t revision_ = 0;
    std::optional<SendAttempt> sendAttempt_;
    std::optional<std::string> aiAttempt_;
    std::optional<GroupChatAIDraft> aiDraft_;
    // Reads of the open chat in the order they started; one older than the last applied is dropped.
    std::uint64_t readsStarted_ = 0;
    std::uint64_t lastReadApplied_ = 0;
};

} // namespace Korvane
