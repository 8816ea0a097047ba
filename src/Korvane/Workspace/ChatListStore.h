// The signed-in user's chat list: the cloud chats of one live query and the offline chats.

#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Workspace/ChatSummary.h"

#include "CloudBackend/Functions.h"
#include "CloudBackend/ListenerRegistration.h"
#include "DesktopAgent/Store/RuntimeStore.h"

#include <QObject>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Korvane {

class FunctionGroupRouter;

// The signed-in user's chats: the cloud chats of one live query, newest first and bounded by
// `limit`, and the offline chats the workspace hands in. Main thread only; the query's results are
// decoded on the listener's thread and applied on the main thread while the store exists.
class ChatListStore : public QObject {
    Q_OBJECT

public:
    struct Environment {
        std::string uid;
        std::string tenant;
        FlamelinkStore::DatabaseProvider databases;
        // The agent's local store; the offline operations do nothing once it is gone.
        std::weak_ptr<DesktopAgent::RuntimeStore> runtime;
        // The callables of "europe-west1"; none: a workflow's state is not cleared.
        std::shared_ptr<CloudBackend::Functions> functions;
        // The threads of running runs, which a delete only marks.
        std::function<std::set<std::string>()> activeThreadIds;
        // Where the workflow call is routed; none: FunctionGroupRouter::shared().
        const FunctionGroupRouter* router = nullptr;
    };
    // The first error an operation met, as its message.
    using Done = std::function<void(std::expected<void, std::string>)>;

    static constexpr int sidebarLimit = 60;
    static constexpr int historyPage = 200;

    // All message documents of a cloud chat that belong to the user, read once in the order delivered;
    // the backend's error is passed on unchanged.
    static std::expected<std::vector<CloudBackend::DocumentSnapshot>, CloudBackend::BackendError>
    messageDocuments(const FlamelinkStore& store, const ChatSummary& chat);

    explicit ChatListStore(Environment environment, QObject* parent = nullptr);
    ~ChatListStore() override;

    // What another list of the same user's chats is made from.
    const Environment& environment() const { return environment_; }

    const std::vector<ChatSummary>& cloudChats() const { return cloudChats_; }
    const std::vector<ChatSummary>& offlineChats() const { return offlineChats_; }
    bool loaded() const { return loaded_; }
    bool failed() const { return failed_; }
    int limit() const { return limit_; }

    // Both lists joined, newest first; on equal dates cloud before offline, each in its own order.
    std::vector<ChatSummary> allChats() const;

    // Replaces the running query (a larger limit pages on); offline: no query, no cloud chats.
    void startListening(bool offline, int limit);
    // Has the query read again at once rather than at its next interval (a run made or changed a chat).
    void refresh() { listener_.refresh(); }
    void setOfflineChats(std::vector<ChatSummary> chats);

    void rename(const ChatSummary& chat, const std::string& title, Done done = {});
    void setPinned(const ChatSummary& chat, bool pinned, Done done = {});
    // Archiving also unpins.
    void setFlags(const ChatSummary& chat, bool archived, Done done = {});
    // A cloud chat is set to "review" (message by message, then the chat) and leaves the list with
    // the next result; an offline chat is deleted locally and leaves the list at once.
    void remove(const ChatSummary& chat, Done done = {});

    // Clears the expiry of the chat, its messages and its local checkpoint threads.
    void keep(const ChatSummary& chat, Done done = {});

    // Applies one listener result; public for the view's benchmark and tests.
    void setCloudChats(std::vector<ChatSummary> chats);

Q_SIGNALS:
    void cloudChatsChanged();
    void offlineChatsChanged();
    void loadedChanged();
    void failedChanged();
    void limitChanged();

private:
    void setLoaded(bool value);
    void setFailed(bool value);
    DesktopAgent::AccountScope scope() const;
    void patchOffline(const std::string& id, const std::function<void(ChatSummary&)>& patch);
    void updateOffline(const ChatSummary& chat, DesktopCore::AnyValue::Map fields,
                       std::function<void(ChatSummary&)> patch, Done done);
    void updateCloud(const ChatSummary& chat, DesktopCore::AnyValue::Map fields, Done done);

    Environment environment_;
    std::vector<ChatSummary> cloudChats_;
    std::vector<ChatSummary> offlineChats_;
    bool loaded_ = false;
    bool failed_ = false;
    int limit_ = sidebarLimit;
    CloudBackend::ListenerRegistration listener_;
    // Counts the registrations, so a result the removed one had already posted changes nothing.
    std::uint64_t registration_ = 0;
    bool listening_ = false;
};

} // namespace Korvane
