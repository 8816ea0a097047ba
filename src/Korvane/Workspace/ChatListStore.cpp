// How the user's cloud chats are listened to and merged with the offline chats.

#include "Korvane/Workspace/ChatListStore.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Backend/RecordFields.h"
#include "CloudBackend/ResourcePaths.h"
#include "DesktopAgent/Store/OfflineChats.h"
#include "DesktopAgent/Store/ThreadStore.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

namespace Korvane {

using CloudBackend::FilterOperator;
using DesktopCore::AnyValue;

namespace {

// Passes `offline` as false for every document, which is what later sends rename, pin and delete
// down the cloud path.
std::vector<ChatSummary> decodeCloud(const std::vector<CloudBackend::DocumentSnapshot>& documents)
{
    std::vector<ChatSummary> chats;
    chats.reserve(documents.size());
    for (const auto& document : documents) chats.push_back(ChatSummary::decode(std::string(document.id()), document.data(), false));
    return chats;
}

} // namespace

// Nothing is queried yet; the cloud list stays empty and unloaded until startListening.
ChatListStore::ChatListStore(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment))
{
}

// Stops the listener before the members go. Results already posted to the main thread hold only a
// QPointer to this object, not a plain pointer.
ChatListStore::~ChatListStore() { listener_.remove(); }

// Static and given its own store, so background jobs can call it without touching a ChatListStore.
// The read blocks, which is why keep and remove run it through inBackground.
std::expected<std::vector<CloudBackend::DocumentSnapshot>, CloudBackend::BackendError>
ChatListStore::messageDocuments(const FlamelinkStore& store, const ChatSummary& chat)
{
    // The chat id names a document: one that could name another path is refused before any read.
    if (!CloudBackend::isValidPathSegmentID(chat.id))
        return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::firestore, CloudBackend::StatusCode::invalidArgument, "invalid chat id"));
    auto database = store.database("chats");
    if (!database) return std::unexpected(database.error());
    auto query = store.query("chatberichten");
    if (!query) return std::unexpected(query.error());
    // Messages point to their chat by document reference, so the filter needs the reference's
    // value; the bare id would not match.
    const auto reference = (*database)->collection("chats").document(chat.id);
    auto read = query->where("chat", FilterOperator::equal, AnyValue(reference.value()))
                    .where("_fl_meta_.createdBy", FilterOperator::equal, AnyValue(store.uid()))
                    .get();
    if (!read) return std::unexpected(read.error());
    return std::move(read->documents);
}

// Names the account whose local chats and threads are meant; the offline operations and keep pass
// it along with the chat id.
DesktopAgent::AccountScope ChatListStore::scope() const { return {environment_.uid, environment_.tenant, "production"}; }

std::vector<ChatSummary> ChatListStore::allChats() const
{
    std::vector<ChatSummary> all;
    all.reserve(cloudChats_.size() + offlineChats_.size());
    all.insert(all.end(), cloudChats_.begin(), cloudChats_.end());
    all.insert(all.end(), offlineChats_.begin(), offlineChats_.end());
    // Cloud chats were inserted first and the sort is stable, which settles ties: cloud A at 10:00
    // and B at 9:00 with offline C at 10:00 give A, C, B.
    std::ranges::stable_sort(all, std::ranges::greater{}, &ChatSummary::lastModified);
    return all;
}

void ChatListStore::startListening(bool offline, int limit)
{
    // Removal waits for a running callback, which only posts to the main thread; what it posted
    // belongs to the old registration and is dropped there.
    listener_.remove();
    // Raised on every call, offline ones too. If query 1 has posted a result and the user then
    // goes offline, the counter reads 2, the posted result still carries 1, and it cannot refill
    // the emptied list.
    const auto registration = ++registration_;
    if (limit != limit_) {
        limit_ = limit;
        Q_EMIT limitChanged();
    }
    // Being offline counts as loaded with no cloud chats, so a view waiting for `loaded` does not
    // wait for a query that was not started.
    if (offline) {
        setCloudChats({});
        setLoaded(true);
        return;
    }
    // Without a database there is nothing to listen to: a failed list, never a default connection.
    std::optional<FlamelinkStore> store;
    if (environment_.databases) store.emplace(environment_.uid, environment_.tenant, environment_.databases);
    auto query = store ? store->query("chats")
                       : std::expected<CloudBackend::Query, CloudBackend::BackendError>(std::unexpected(CloudBackend::BackendError(
                             CloudBackend::Service::firestore, CloudBackend::StatusCode::unavailable, "no database")));
    // Reported as loaded and failed together, so that waiting ends and the failure shows. The
    // cloud chats of an earlier query are left in place.
    if (!query) {
        setFailed(true);
        setLoaded(true);
        return;
    }
    // The callbacks run on another thread, so they only pass this guard along; the object itself
    // is used on the main thread.
    const QPointer<ChatListStore> guard(this);
    // The limit applies after the sort, so it cuts off the oldest chats: with 75 chats and a limit
    // of 60, the 15 least recently changed stay out until a call with a larger limit.
    listener_ = query->where("_fl_meta_.createdBy", FilterOperator::equal, environment_.uid)
                    .orderBy("_fl_meta_.lastModifiedDate", true)
                    .limit(limit)
                    .addSnapshotListener(
                        [guard, registration](const CloudBackend::QuerySnapshot& snapshot) {
                            // The capture decodes here, on the listener's thread, leaving the main
                            // thread just a comparison and a move. `mutable` is what allows the
                            // captured vector to be moved out.
                            onMainThread(guard, [chats = decodeCloud(snapshot.documents), registration](ChatListStore& self) mutable {
                                if (self.registration_ != registration) return;
                                // The chats are set before the flags, so whoever reacts to
                                // failedChanged or loadedChanged already finds the new list.
                                self.setCloudChats(std::move(chats));
                                self.setFailed(false);
                                self.setLoaded(true);
                            });
                        },
                        [guard, registration](const CloudBackend::BackendError&) {
                            onMainThread(guard, [registration](ChatListStore& self) {
                                if (self.registration_ != registration) return;
                                // An error keeps the chats last received; the next good result
                                // clears the flag again.
                                self.setFailed(true);
                                self.setLoaded(true);
                            });
                        });
}

void ChatListStore::setCloudChats(std::vector<ChatSummary> chats)
{
    // A snapshot that changes nothing in the decoded summaries emits nothing, so views are not
    // rebuilt for it.
    if (chats == cloudChats_) return;
    cloudChats_ = std::move(chats);
    Q_EMIT cloudChatsChanged();
}

void ChatListStore::setOfflineChats(std::vector<ChatSummary> chats)
{
    if (chats == offlineChats_) return;
    offlineChats_ = std::move(chats);
    Q_EMIT offlineChatsChanged();
}

// Every caller passes true, so the flag does not fall back when a new query starts and the signal
// fires at most once per store.
void ChatListStore::setLoaded(bool value)
{
    if (value == loaded_) return;
    loaded_ = value;
    Q_EMIT loadedChanged();
}

void ChatListStore::setFailed(bool value)
{
    if (value == failed_) return;
    failed_ = value;
    Q_EMIT failedChanged();
}

// Patches a copy, so that a patch without effect can be told apart and stays silent. An id no
// longer in the list is ignored.
void ChatListStore::patchOffline(const std::string& id, const std::function<void(ChatSummary&)>& patch)
{
    const auto found = std::ranges::find(offlineChats_, id, &ChatSummary::id);
    if (found == offlineChats_.end()) return;
    auto patched = *found;
    patch(patched);
    if (patched == *found) return;
    *found = std::move(patched);
    Q_EMIT offlineChatsChanged();
}

// The local list is not patched here: a changed title or pin appears with the listener's next
// result. Without a database `done` runs before this returns, otherwise later on the main thread,
// so callers must cope with both.
void ChatListStore::updateCloud(const ChatSummary& chat, AnyValue::Map fields, Done done)
{
    // Set last, so an "id" among the caller's fields cannot differ from the document written.
    fields["id"] = AnyValue(chat.id);
    if (!environment_.databases) {
        if (done) done(std::unexpected("no database"));
        return;
    }
    const QPointer<ChatListStore> guard(this);
    // The job works on copies of the environment and the id, because this object may be destroyed
    // while the write is still running.
    inBackground([environment = environment_, id = chat.id, fields = std::move(fields), done = std::move(done), guard] {
        FlamelinkStore store(environment.uid, environment.tenant, environment.databases);
        const auto written = store.updateDocument("chats", id, fields, "publish");
        // A default-constructed expected<void> means success, so only failures need to be
        // assigned.
        std::expected<void, std::string> result;
        if (!written) result = std::unexpected(written.error().description());
        onMainThread(guard, [done, result](ChatListStore&) {
            if (done) done(result);
        });
    });
}

void ChatListStore::updateOffline(const ChatSummary& chat, AnyValue::Map fields, std::function<void(ChatSummary&)> patch,
                                  Done done)
{
    const auto runtime = environment_.runtime.lock();
    if (!runtime) {
        if (done) done({});
        return;
    }
    // The local store is quick and main-thread bound, as the rest of the window's local reads.
    const auto saved = DesktopAgent::OfflineChats(runtime).saveLocalChat(scope(), chat.id, fields, true);
    // The list is patched only after the save succeeded; on an error it keeps showing what is
    // stored.
    if (!saved) {
        if (done) done(std::unexpected(saved.error().description()));
        return;
    }
    patchOffline(chat.id, patch);
    if (done) done({});
}

// A title with nothing left after trimming changes nothing and still reports success, so clearing
// the field keeps the old title.
void ChatListStore::rename(const ChatSummary& chat, const std::string& title, Done done)
{
    const std::string trimmed(trimmedText(title));
    if (trimmed.empty()) {
        if (done) done({});
        return;
    }
    // ChatSummary has no counterpart for "heeftTitel", which is why the offline patch sets the
    // title alone.
    AnyValue::Map fields{{"titel", AnyValue(trimmed)}, {"heeftTitel", AnyValue(true)}};
    if (!chat.offline) return updateCloud(chat, std::move(fields), std::move(done));
    updateOffline(chat, std::move(fields), [trimmed](ChatSummary& entry) { entry.titel = trimmed; }, std::move(done));
}

void ChatListStore::setPinned(const ChatSummary& chat, bool pinned, Done done)
{
    AnyValue::Map fields{{"pinned", AnyValue(pinned)}};
    if (!chat.offline) return updateCloud(chat, std::move(fields), std::move(done));
    updateOffline(chat, std::move(fields), [pinned](ChatSummary& entry) { entry.pinned = pinned; }, std::move(done));
}

void ChatListStore::setFlags(const ChatSummary& chat, bool archived, Done done)
{
    AnyValue::Map fields{{"archived", AnyValue(archived)}};
    // Written together with the archived flag, so no result shows a chat both archived and pinned
    // through this call. Unarchiving leaves "pinned" out of the write: a chat that was pinned
    // before comes back unpinned.
    if (archived) fields.emplace("pinned", AnyValue(false));
    if (!chat.offline) return updateCloud(chat, std::move(fields), std::move(done));
    updateOffline(chat, std::move(fields),
                  [archived](ChatSummary& entry) {
                      // Must mirror the fields written above, as an offline chat has no listener
                      // that would bring the stored values back.
                      entry.archived = archived;
                      if (archived) entry.pinned = false;
                  },
                  std::move(done));
}

void ChatListStore::keep(const ChatSummary& chat, Done done)
{
    // Local threads lose their expiry; their errors are of no concern to the caller.
    const auto keepThreads = [runtime = environment_.runtime, account = scope(), id = chat.id] {
        // The lambda holds the store weakly and carries the account and id by value, so it can run
        // after the cloud writes, when the local store may have closed.
        const auto local = runtime.lock();
        if (!local) return;
        const DesktopAgent::ThreadStore threads(local);
        const DesktopAgent::ChatScope chatScope{account, id};
        // If listing the threads fails, an empty list takes its place and the loop does nothing.
        for (const auto& thread : threads.threadIDs(chatScope).value_or(std::vector<std::string>{}))
            (void)threads.touchThread(thread, chatScope, DesktopAgent::ThreadExpiry::never(), std::nullopt);
    };
    if (chat.offline) {
        keepThreads();
        if (done) done({});
        return;
    }
    if (!environment_.databases) {
        if (done) done(std::unexpected("no database"));
        return;
    }
    const QPointer<ChatListStore> guard(this);
    inBackground([environment = environment_, chat, done = std::move(done), guard, keepThreads] {
        FlamelinkStore store(environment.uid, environment.tenant, environment.databases);
        std::expected<void, std::string> result;
        // A failed read puts its error in `result` and leaves the loop below with nothing to do,
        // so control reaches the report at the end without writing.
        const auto messages = messageDocuments(store, chat);
        if (!messages) result = std::unexpected(messages.error().description());
        for (const auto& document : messages.value_or(std::vector<CloudBackend::DocumentSnapshot>{})) {
            const std::string id(document.id());
            // An empty AnyValue overwrites the expiry; when the chat document gets the same below,
            // ChatSummary::decode finds no timestamp there and reports no expiry.
            const auto written = store.updateDocument("chatberichten", id, {{"id", AnyValue(id)}, {"vervaltOp", AnyValue()}}, "publish");
            if (!written) {
                result = std::unexpected(written.error().description());
                // Stops at the first error without undoing anything: if the third of five messages
                // fails, two are already changed and the chat is not. Calling keep again starts
                // over with all five, which does no harm to those already done.
                break;
            }
        }
        if (result) {
            const auto written = store.updateDocument("chats", chat.id, {{"id", AnyValue(chat.id)}, {"vervaltOp", AnyValue()}}, "publish");
            if (!written) result = std::unexpected(written.error().description());
        }
        onMainThread(guard, [done, result, keepThreads](ChatListStore&) {
            // Local threads follow only once all cloud writes succeeded, so a failed keep leaves
            // their expiry unchanged.
            if (result) keepThreads();
            if (done) done(result);
        });
    });
}

void ChatListStore::remove(const ChatSummary& chat, Done done)
{
    if (chat.offline) {
        const auto runtime = environment_.runtime.lock();
        if (!runtime) {
            if (done) done(std::unexpected("the local store is closed"));
            return;
        }
        // Without a callback no thread counts as running.
        const auto active = environment_.activeThreadIds ? environment_.activeThreadIds() : std::set<std::string>{};
        const auto deleted = DesktopAgent::OfflineChats(runtime).deleteLocalChat(scope(), chat.id, active);
        if (!deleted) {
            if (done) done(std::unexpected(deleted.error().description()));
            return;
        }
        // Edits a copy and hands it to setOfflineChats, which compares it with the current list
        // and emits one signal if the chat was really in it.
        auto kept = offlineChats_;
        std::erase_if(kept, [&](const ChatSummary& entry) { return entry.id == chat.id; });
        setOfflineChats(std::move(kept));
        if (done) done({});
        return;
    }
    if (!environment_.databases) {
        if (done) done(std::unexpected("no database"));
        return;
    }
    const QPointer<ChatListStore> guard(this);
    inBackground([environment = environment_, chat, done = std::move(done), guard] {
        FlamelinkStore store(environment.uid, environment.tenant, environment.databases);
        std::expected<void, std::string> result;
        const auto messages = messageDocuments(store, chat);
        if (!messages) result = std::unexpected(messages.error().description());
        for (const auto& document : messages.value_or(std::vector<CloudBackend::DocumentSnapshot>{})) {
            const std::string id(document.id());
            // Only the id is passed as a field; the change lies in the status argument, "review"
            // where the other writes use "publish".
            const auto written = store.updateDocument("chatberichten", id, {{"id", AnyValue(id)}}, "review");
            if (!written) {
                result = std::unexpected(written.error().description());
                break;
            }
        }
        // The chat comes last, so after a failed message it is still in the list and the delete
        // can be repeated.
        if (result) {
            const auto written = store.updateDocument("chats", chat.id, {{"id", AnyValue(chat.id)}}, "review");
            if (!written) result = std::unexpected(written.error().description());
        }
        // What the local agent kept for the chat goes with it; a failure here does not undo the delete.
        if (result)
            if (const auto local = environment.runtime.lock()) {
                // Built from the captured copy, since scope() would read a member of an object
                // that may be gone by now.
                const DesktopAgent::AccountScope account{environment.uid, environment.tenant, "production"};
                const auto active = environment.activeThreadIds ? environment.activeThreadIds() : std::set<std::string>{};
                (void)DesktopAgent::ThreadStore(local).deleteChats({chat.id}, account, active);
            }
        // The workflow's server state goes with the chat, on its own: the delete does not wait for it
        // and its answer does not matter. It keeps the callables' usual time-out all the same, so a
        // server that never answers does not hold a pool thread for ever.
        if (result && !chat.workflowId.empty() && environment.functions)
            inBackground([functions = environment.functions, router = environment.router, id = chat.id] {
                (void)BackendCallable(functions, "deleteWorkflowState", std::nullopt, router)
                    .call(AnyValue::map({{"chatIds", AnyValue::array({AnyValue(id)})}}));
            });
        // Comes after the local threads were dealt with, so `done` reports once that step is over,
        // whatever its outcome.
        onMainThread(guard, [done, result](ChatListStore&) {
            if (done) done(result);
        });
    });
}

} // namespace Korvane
