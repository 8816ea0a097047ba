// How a local project's linked chats are read once each and published.

#include "Korvane/Projects/ProjectChatsModel.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopAgent/Store/OfflineChats.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace Korvane {
namespace {

// Only a published chat counts; drafts and records without a meta map are missing.
bool published(const DesktopCore::AnyValue::Map& data)
{
    const auto meta = data.find("_fl_meta_");
    if (meta == data.end() || !meta->second.mapValue()) return false;
    const auto& fields = *meta->second.mapValue();
    const auto status = fields.find("status");
    // The status must be a string and match exactly; a missing status or one of another type
    // counts as not published.
    return status != fields.end() && status->second.stringValue() && *status->second.stringValue() == "publish";
}

} // namespace

// Binds the model to the workspace without keeping it alive: with the workspace gone the list is
// empty and the state reads as offline, so a load asks the cloud for nothing.
ProjectChatsModel::Sources ProjectChatsModel::over(WorkspaceModel& workspace, FlamelinkStore::DatabaseProvider databases)
{
    Sources sources;
    const QPointer<WorkspaceModel> guard(&workspace);
    sources.listed = [guard] { return guard ? guard->chats().allChats() : std::vector<ChatSummary>{}; };
    sources.offline = [guard] { return !guard || guard->offlineMode(); };
    const auto& context = workspace.context();
    const DesktopAgent::AccountScope scope{context.uid, context.tenant.tenant, "production"};
    sources.localChat = [store = workspace.chats().environment().runtime, scope](const std::string& chatId)
        -> std::optional<DesktopCore::AnyValue::Map> {
        // The runtime is held weakly and locked for the length of one read, so this source does
        // not prolong its life.
        const auto live = store.lock();
        if (!live) return std::nullopt;
        auto document = DesktopAgent::OfflineChats(live).localChatData(scope, chatId);
        // The outer test catches a failed read, the inner one a chat that is not there; both come
        // back as no document.
        if (!document || !*document) return std::nullopt;
        return std::move(**document);
    };
    sources.cloudChat = [store = std::make_shared<FlamelinkStore>(context.uid, context.tenant.tenant, std::move(databases))](
                            const std::string& chatId) -> std::optional<DesktopCore::AnyValue::Map> {
        const auto database = store->database("chats");
        if (!database) return std::nullopt;
        const auto snapshot = (*database)->getDocument("chats/" + chatId, CloudBackend::Source::server, std::nullopt);
        if (!snapshot || !snapshot->fields) return std::nullopt;
        return *snapshot->fields;
    };
    return sources;
}

ProjectChatsModel::ProjectChatsModel(Sources sources, QObject* parent)
    : QObject(parent)
    , sources_(std::move(sources))
{
}

// Finds a summary for each linked chat and then publishes them together. With listed chat a,
// offline-b and c linked, a needs no read, offline-b is read right here, and c is read in the
// background while online; the list is published once c has been answered.
void ProjectChatsModel::load(const DesktopAgent::DesktopProject& project)
{
    const auto listed = sources_.listed ? sources_.listed() : std::vector<ChatSummary>{};
    std::set<std::string, std::less<>> known;
    for (const auto& chat : listed) known.insert(chat.id);
    std::vector<std::string> cloud;
    bool reading = false;
    for (const auto& id : project.chatIds) {
        // An id with a remembered answer, found or missing, is not read again.
        if (known.contains(id) || fetched_.contains(id) || missing_.contains(id)) continue;
        // Turned on at the first id without an answer, so a load that knows them all never signals
        // loading. This comes before the offline test, so both ways out below have to turn it off
        // again.
        if (!reading) setLoading(reading = true);
        if (id.starts_with("offline-")) {
            ++reads_;
            auto document = sources_.localChat ? sources_.localChat(id) : std::nullopt;
            if (document) fetched_.insert_or_assign(id, ChatSummary::decode(id, *document, true));
            else missing_.insert(id);
        } else if (!(sources_.offline && sources_.offline())) {
            // Skipped offline without being remembered, so a later load online reads it.
            cloud.push_back(id);
        }
    }
    // Nothing is left for the background, so the result is published before this call returns.
    if (cloud.empty() || !sources_.cloudChat) {
        if (reading) setLoading(false);
        publish(project.chatIds, listed);
        return;
    }
    reads_ += cloud.size();
    // The background work gets copies and touches no member; the guard only serves the way back,
    // where the remembered answers are changed on the main thread.
    inBackground([guard = QPointer<ProjectChatsModel>(this), read = sources_.cloudChat, cloud, chatIds = project.chatIds,
                  listed = std::move(listed)] {
        std::vector<std::pair<std::string, std::optional<DesktopCore::AnyValue::Map>>> results;
        for (const auto& id : cloud) results.emplace_back(id, read(id));
        onMainThread(guard, [results = std::move(results), chatIds, listed](ProjectChatsModel& self) {
            for (const auto& [id, data] : results) {
                if (data && published(*data)) self.fetched_.insert_or_assign(id, ChatSummary::decode(id, *data, false));
                else self.missing_.insert(id);
            }
            // Loading ends before the list is published, so whoever hears of the new chats finds
            // the flag already off.
            self.setLoading(false);
            self.publish(chatIds, listed);
        });
    });
}

// Follows the order of the project's ids, not that of the list, and leaves out an id that has no
// summary yet.
void ProjectChatsModel::publish(const std::vector<std::string>& chatIds, const std::vector<ChatSummary>& listed)
{
    // The list's summary, as the load found it, wins over one read earlier.
    std::map<std::string_view, const ChatSummary*, std::less<>> index;
    // The index holds views and pointers into the passed list, so it must not outlive this call.
    // Of two entries with the same id the first is kept.
    for (const auto& chat : listed) index.try_emplace(chat.id, &chat);
    std::vector<ChatSummary> chats;
    for (const auto& id : chatIds) {
        if (const auto found = index.find(id); found != index.end()) chats.push_back(*found->second);
        else if (const auto read = fetched_.find(id); read != fetched_.end()) chats.push_back(read->second);
    }
    // An unchanged result sends no signal, so repeated loads do not make listeners rebuild.
    if (chats == chats_) return;
    chats_ = std::move(chats);
    Q_EMIT chatsChanged();
}

void ProjectChatsModel::setLoading(bool loading)
{
    // Signals real changes only, so calling it twice with the same value is harmless.
    if (loading_ == loading) return;
    loading_ = loading;
    Q_EMIT loadingChanged();
}

} // namespace Korvane
