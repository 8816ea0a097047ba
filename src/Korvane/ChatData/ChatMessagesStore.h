// The live model of one open chat: the chat document's fields and its messages.

#pragma once

#include "Korvane/ChatData/ChatMessage.h"
#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/ChatData/MessageSnapshot.h"

#include "CloudBackend/ListenerRegistration.h"
#include "DesktopAgent/Store/RuntimeStore.h"
#include "DesktopCore/AnyValue.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

// The live model of one open chat: the chat document's fields and its messages in creation order.
// A cloud chat listens to "chats" and "chatberichten"; an offline chat ("offline-...") reads the
// agent's local store. Every load carries the whole chat. After each load it checks once whether
// the last answer was left running by an interrupted local run, and marks it stopped. Lives on the
// main thread; backend work runs on the thread pool and reports back only while the store exists.
class ChatMessagesStore : public QObject {
    Q_OBJECT

public:
    // What the store needs of the signed-in window.
    struct Environment {
        std::string uid;
        std::string tenant;
        FlamelinkStore::DatabaseProvider databases;
        // The agent's local store; none: offline chats read as empty and nothing is recovered.
        std::shared_ptr<DesktopAgent::RuntimeStore> runtime;
        // The window's coordinator runs the chat, or still stores the end of its run.
        std::function<bool(const std::string& chatId)> isBusy;
        // A run of the chat waits at its step limit for the user's permission: its message keeps
        // "streaming" but the run is not dead.
        std::function<bool(const std::string& chatId)> awaitsRecursionApproval;
        // The chat's last message for the chat list and the inspector; none removes the entry.
        std::function<void(const std::string& chatId, const std::optional<ChatMessage>& last)> publishLastMessage;
    };

    ChatMessagesStore(std::string chatId, Environment environment, QObject* parent = nullptr);
    ~ChatMessagesStore() override;

    const std::string& chatId() const { return chatId_; }
    const std::vector<ChatMessage>& messages() const { return *messages_; }
    // The same messages as shared with the timeline.
    const MessageSnapshot& snapshot() const { return messages_; }
    const DesktopCore::AnyValue::Map& chat() const { return chat_; }
    bool loaded() const { return loaded_; }
    bool failed() const { return failed_; }
    bool isOffline() const;

    std::optional<std::string> title() const;
    std::optional<std::string> modelIdentifier() const;
    // Only a non-empty text.
    std::optional<std::string> workingDirectory() const;

    // Stops, then listens (cloud) or reads the local store (offline).
    void start();
    // Ends every listener; the data stays.
    void stop();
    // Has a cloud chat's listeners read again at once rather than at their next interval: a run
    // of this window has just stored its end.
    void refresh();
    // The newest call wins: the read of an earlier call changes nothing once a newer one was asked for.
    void loadLocalChat();

    // Notifies only on a change; always republishes the last message.
    void setMessages(MessageSnapshot messages);
    void setChat(DesktopCore::AnyValue::Map chat);
    void setLoaded(bool loaded);
    void setFailed(bool failed);

Q_SIGNALS:
    void messagesChanged();
    void chatChanged();
    void loadedChanged();
    void failedChanged();
    // A message was marked stopped after an interrupted run (the write was attempted).
    void recoveryMarked(const QString& messageId);

private:
    struct Decoded;
    void applyMessages(MessageSnapshot messages);
    // Listens to all of the chat's messages.
    void listenToMessages(std::uint64_t generation);
    void checkRecovery();
    void markStopped(const std::string& messageId);
    DesktopAgent::AccountScope scope() const;

    std::string chatId_;
    Environment environment_;
    // Never null.
    MessageSnapshot messages_ = std::make_shared<const std::vector<ChatMessage>>();
    DesktopCore::AnyValue::Map chat_;
    bool loaded_ = false;
    bool failed_ = false;
    std::vector<CloudBackend::ListenerRegistration> listeners_;
    // The cloud chat's message query and where its listener is in `listeners_`.
    std::optional<CloudBackend::Query> messagesQuery_;
    std::size_t messagesListener_ = 0;
    // Counts the starts: a snapshot of an earlier start is dropped.
    std::uint64_t listenerGeneration_ = 0;
    // Counts the local reads: they run side by side on the pool, so one may end after a newer one.
    std::uint64_t localGeneration_ = 0;
    bool recoveryChecked_ = false;
};

} // namespace Korvane
