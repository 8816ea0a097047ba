// How the live model of one open chat listens to its documents or reads the local store.

#include "Korvane/ChatData/ChatMessagesStore.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/ChatData/MessageSnapshotDecoder.h"

#include "CloudBackend/ResourcePaths.h"
#include "DesktopAgent/Store/OfflineChats.h"
#include "DesktopAgent/Store/RecoverableRuns.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

namespace Korvane {

using CloudBackend::BackendError;
using CloudBackend::FilterOperator;
using DesktopCore::AnyValue;

namespace {

// Whether a stored message is still being written: only such a message may be marked stopped.
bool stillInProgress(const AnyValue* status)
{
    return status && status->stringValue() && ChatMessage::inProgressStatuses().contains(*status->stringValue());
}

} // namespace

namespace {

std::vector<ChatMessage> decodeRows(const std::vector<AnyValue::Map>& rows)
{
    std::vector<ChatMessage> messages;
    messages.reserve(rows.size());
    const auto now = std::chrono::system_clock::now();
    for (const auto& row : rows) {
        const auto id = row.find("id");
        if (id == row.end() || !id->second.stringValue()) continue;
        messages.push_back(ChatMessage::fromDocument(*id->second.stringValue(), row, now));
    }
    return messages;
}

} // namespace

ChatMessagesStore::ChatMessagesStore(std::string chatId, Environment environment, QObject* parent)
    : QObject(parent), chatId_(std::move(chatId)), environment_(std::move(environment))
{
}

ChatMessagesStore::~ChatMessagesStore() { stop(); }

bool ChatMessagesStore::isOffline() const { return chatId_.starts_with("offline-"); }

std::optional<std::string> ChatMessagesStore::title() const
{
    const auto found = chat_.find("titel");
    return found != chat_.end() && found->second.stringValue() ? std::optional(*found->second.stringValue()) : std::nullopt;
}

std::optional<std::string> ChatMessagesStore::modelIdentifier() const
{
    const auto found = chat_.find("modelIdentifier");
    return found != chat_.end() && found->second.stringValue() ? std::optional(*found->second.stringValue()) : std::nullopt;
}

std::optional<std::string> ChatMessagesStore::workingDirectory() const
{
    const auto found = chat_.find("workingDirectory");
    if (found == chat_.end() || !found->second.stringValue() || found->second.stringValue()->empty()) return std::nullopt;
    return *found->second.stringValue();
}

DesktopAgent::AccountScope ChatMessagesStore::scope() const
{
    return {environment_.uid, environment_.tenant, "production"};
}

void ChatMessagesStore::stop()
{
    messagesQuery_.reset();
    // Removal blocks until a running callback has finished, and callbacks only post to the main
    // thread, so this cannot wait on the main thread itself.
    for (auto& listener : listeners_) listener.remove();
    listeners_.clear();
}

void ChatMessagesStore::refresh()
{
    for (const auto& listener : listeners_) listener.refresh();
}

void ChatMessagesStore::start()
{
    stop();
    if (isOffline()) {
        loadLocalChat();
        return;
    }
    FlamelinkStore store(environment_.uid, environment_.tenant, environment_.databases);
    // The chat id names a document: data never becomes a path unchecked.
    auto chats = store.database("chats");
    auto messagesQuery = store.query("chatberichten");
    if (!CloudBackend::isValidPathSegmentID(chatId_) || !chats || !messagesQuery) {
        setChat({});
        setFailed(true);
        setLoaded(true);
        return;
    }
    const QPointer<ChatMessagesStore> guard(this);
    const auto chatDocument = (*chats)->collection("chats").document(chatId_);
    listeners_.push_back(chatDocument.addSnapshotListener(
        [guard](const CloudBackend::DocumentSnapshot& snapshot) {
            onMainThread(guard, [data = snapshot.data()](ChatMessagesStore& self) mutable { self.setChat(std::move(data)); });
        },
        [guard](const BackendError&) { onMainThread(guard, [](ChatMessagesStore& self) { self.setChat({}); }); }));

    messagesQuery_ = messagesQuery->where("chat", FilterOperator::equal, AnyValue(chatDocument.value()))
                         .where("_fl_meta_.createdBy", FilterOperator::equal, environment_.uid)
                         .orderBy("_fl_meta_.createdDate");
    listeners_.emplace_back();
    messagesListener_ = listeners_.size() - 1;
    const auto generation = ++listenerGeneration_;
    listenToMessages(generation);
}

void ChatMessagesStore::listenToMessages(std::uint64_t generation)
{
    const QPointer<ChatMessagesStore> guard(this);
    auto decoder = std::make_shared<MessageSnapshotDecoder>();
    const auto listen = [guard, decoder, generation, query = *messagesQuery_] {
        return query.addSnapshotListener(
            [guard, decoder, generation](const CloudBackend::QuerySnapshot& snapshot) {
                // Decoded here, on the listener's own thread, so the main thread only swaps the list.
                onMainThread(guard, [messages = decoder->decode(snapshot.documents), generation](ChatMessagesStore& self) mutable {
                    // A snapshot may come before its registration does; one of an earlier start is dropped.
                    if (generation != self.listenerGeneration_ || !self.messagesQuery_) return;
                    self.applyMessages(std::move(messages));
                });
            },
            [guard, generation](const BackendError&) {
                onMainThread(guard, [generation](ChatMessagesStore& self) {
                    if (generation != self.listenerGeneration_ || !self.messagesQuery_) return;
                    self.setFailed(true);
                    self.setLoaded(true);
                });
            });
    };
    // Started off the main thread: an engine in this process reads the chat's first answer as
    // the listener starts.
    inBackground([guard, generation, listen] {
        auto registration = std::make_shared<CloudBackend::ListenerRegistration>(listen());
        onMainThread(guard, [generation, registration](ChatMessagesStore& self) {
            // Stopped or started again since: the registration ends with the last reference.
            if (generation != self.listenerGeneration_ || !self.messagesQuery_) return;
            self.listeners_[self.messagesListener_] = std::move(*registration);
        });
    });
}

void ChatMessagesStore::applyMessages(MessageSnapshot messages)
{
    setMessages(std::move(messages));
    setLoaded(true);
    checkRecovery();
}

void ChatMessagesStore::loadLocalChat()
{
    const QPointer<ChatMessagesStore> guard(this);
    const auto generation = ++localGeneration_;
    inBackground([guard, generation, runtime = environment_.runtime, scope = scope(), chatId = chatId_] {
        AnyValue::Map chat;
        auto messages = std::make_shared<std::vector<ChatMessage>>();
        if (runtime) {
            const DesktopAgent::OfflineChats offline(runtime);
            if (auto stored = offline.localChatData(scope, chatId); stored && *stored) chat = std::move(**stored);
            if (auto rows = offline.localChatMessages(scope, chatId)) *messages = decodeRows(*rows);
        }
        onMainThread(guard, [generation, chat = std::move(chat), messages = std::move(messages)](ChatMessagesStore& self) mutable {
            if (generation != self.localGeneration_) return;
            self.setChat(std::move(chat));
            self.applyMessages(MessageSnapshot(std::move(messages)));
        });
    });
}

void ChatMessagesStore::setMessages(MessageSnapshot messages)
{
    if (!messages) messages = std::make_shared<const std::vector<ChatMessage>>();
    const bool changed = messages != messages_ && *messages != *messages_;
    messages_ = std::move(messages);
    // The workspace's latest message is set before the store's own signal: no listener of either reads the other stale.
    if (environment_.publishLastMessage)
        environment_.publishLastMessage(chatId_, messages_->empty() ? std::nullopt : std::optional(messages_->back()));
    if (changed) Q_EMIT messagesChanged();
}

void ChatMessagesStore::setChat(AnyValue::Map chat)
{
    chat_ = std::move(chat);
    Q_EMIT chatChanged();
}

void ChatMessagesStore::setLoaded(bool loaded)
{
    if (loaded_ == loaded) return;
    loaded_ = loaded;
    Q_EMIT loadedChanged();
}

void ChatMessagesStore::setFailed(bool failed)
{
    if (failed_ == failed) return;
    failed_ = failed;
    Q_EMIT failedChanged();
}

void ChatMessagesStore::checkRecovery()
{
    if (recoveryChecked_ || messages_->empty()) return;
    const auto& last = messages_->back();
    if (!last.isInProgress() || !last.deepAgent()) return;
    recoveryChecked_ = true;
    // A run whose end is still being stored is the coordinator's too, and a run paused at its step
    // limit stays "streaming" with its checkpoint while it waits: marking either stopped would
    // overwrite its answer or throw away the user's pending decision.
    if (environment_.isBusy && environment_.isBusy(chatId_)) return;
    if (environment_.awaitsRecursionApproval && environment_.awaitsRecursionApproval(chatId_)) return;
    if (!environment_.runtime) return;

    const QPointer<ChatMessagesStore> guard(this);
    inBackground([guard, runtime = environment_.runtime, messageId = last.id] {
        const auto unfinished = DesktopAgent::RecoverableRuns(runtime).hasUnfinishedRun(messageId);
        if (!unfinished || !*unfinished) return;
        onMainThread(guard, [messageId](ChatMessagesStore& self) { self.markStopped(messageId); });
    });
}

void ChatMessagesStore::markStopped(const std::string& messageId)
{
    const AnyValue::Map fields{{"id", messageId}, {"status", "gestopt"}};
    const QPointer<ChatMessagesStore> guard(this);
    if (isOffline()) {
        inBackground([guard, runtime = environment_.runtime, scope = scope(), chatId = chatId_, messageId, fields] {
            if (!runtime) return;
            const DesktopAgent::OfflineChats chats(runtime);
            // The list that showed the message in progress may be older than the run's own end.
            const auto stored = chats.localChatMessages(scope, chatId);
            const auto message = stored ? std::ranges::find_if(*stored, [&](const auto& document) {
                const auto id = document.find("id");
                return id != document.end() && id->second.stringValue() && *id->second.stringValue() == messageId;
            }) : std::vector<DesktopAgent::OfflineChats::Document>::const_iterator{};
            // Marked only while the stored message is still in progress; the list is read again
            // either way, so a run that ended meanwhile shows its stored end.
            bool marked = false;
            if (stored && message != stored->end()) {
                const auto status = message->find("status");
                if (stillInProgress(status == message->end() ? nullptr : &status->second)) {
                    (void)chats.updateLocalChatMessage(scope, messageId, fields);
                    marked = true;
                }
            }
            onMainThread(guard, [messageId, marked](ChatMessagesStore& self) {
                if (marked) Q_EMIT self.recoveryMarked(QString::fromStdString(messageId));
                self.loadLocalChat();
            });
        });
        return;
    }
    inBackground([guard, environment = environment_, messageId, fields] {
        // A failure is dropped: the listener shows whatever the message holds.
        FlamelinkStore store(environment.uid, environment.tenant, environment.databases);
        // The snapshot that showed the message in progress may be older than the run's own end.
        const auto database = store.database("chatberichten");
        if (!database) return;
        const auto current = (*database)->collection("chatberichten").document(messageId).get();
        if (!current || !stillInProgress(current->get("status"))) return;
        (void)store.updateDocument("chatberichten", messageId, fields, "publish");
        onMainThread(guard, [messageId](ChatMessagesStore& self) { Q_EMIT self.recoveryMarked(QString::fromStdString(messageId)); });
    });
}

} // namespace Korvane
