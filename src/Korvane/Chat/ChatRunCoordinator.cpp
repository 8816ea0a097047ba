/*
 * Carries a chat's turn from the submitted prompt to the stored answer, with the agent on this
 * computer or with a workflow in the backend. A submission becomes a job that is stored on the
 * write queue, launched on the main thread, executed on a pool thread and finished on the main
 * thread by persistResult() or failRun(). The maps of preparing, live and paused runs are changed
 * on the main thread; workers post their results to it. Every run has a number, so a late result
 * of a stopped or replaced run finds no entry and is dropped.
 */
#include "Korvane/Chat/ChatRunCoordinator.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Chat/ChatHistory.h"
#include "Korvane/Chat/ChatTitleText.h"
#include "Korvane/Chat/MessageVersionArchive.h"
#include "Korvane/Chat/QuizSubmission.h"
#include "Korvane/Chat/RunPolicy.h"
#include "Korvane/Chat/WorkingContext.h"
#include "Korvane/Workspace/RunTracker.h"

#include "ToolsFiles/FileChangeJournal.h"

#include "DesktopAgent/Approvals/Workspace.h"
#include "DesktopAgent/Model/ProviderBridge.h"
#include "DesktopAgent/Prompt/DesktopPrompt.h"
#include "DesktopAgent/Prompt/RuntimeCatalog.h"
#include "DesktopAgent/Run/ContextLimits.h"
#include "DesktopAgent/Store/ApprovedFolders.h"
#include "DesktopAgent/Store/OfflineChats.h"
#include "DesktopAgent/Model/RemoteChatModel.h"
#include "DesktopAgent/Store/ThreadStore.h"
#include "DesktopAgent/Support/AgentIdentifiers.h"
#include "DesktopAgent/Tools/ToolContext.h"

#include "DesktopCore/Base64.h"
#include "DesktopCore/TextMeasures.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace Korvane {

using DesktopAgent::AgentEvent;
using DesktopAgent::AgentRunResult;
using DesktopAgent::RunStatus;
using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

namespace {

std::string lowerUUID()
{
    auto id = DesktopAgent::newUUIDString();
    // The lambda takes unsigned char because std::tolower is undefined for negative char values.
    std::ranges::transform(id, id.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return id;
}

AnyValue stringsAny(const std::vector<std::string>& strings)
{
    AnyValue::Array array;
    for (const auto& value : strings) array.emplace_back(value);
    return AnyValue(std::move(array));
}

constexpr std::string_view folderNoLongerApproved = "De gekozen werkmap is niet meer goedgekeurd. Kies de map opnieuw.";

std::string trimmedText(std::string_view text)
{
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto start = text.find_first_not_of(blanks);
    // Text of blanks only must return here: substr() with npos as its start would throw. "  Plan
    // \n" gives "Plan".
    if (start == std::string_view::npos) return {};
    return std::string(text.substr(start, text.find_last_not_of(blanks) - start + 1));
}

// A finished step of a tool that makes or changes a document, which the window opens for preview.
bool producesFile(const DesktopAgent::AgentTimelineStep& step)
{
    static constexpr std::array<std::string_view, 5> tools{"create_local_document", "edit_local_document",
                                                           "create_local_spreadsheet", "edit_local_spreadsheet",
                                                           "render_local_document"};
    return step.status == DesktopAgent::AgentTimelineStep::Status::completed && step.filePath &&
           std::ranges::find(tools, step.label) != tools.end();
}

bool hasTool(const DesktopAgent::ToolList& tools, std::string_view name)
{
    // Asks the tools' own definitions, so the answer follows what is left in the list after denied
    // tools have been removed.
    return std::ranges::any_of(tools, [&](const auto& tool) { return tool->definition().name == name; });
}

std::string catalogText(std::string_view key, std::string_view language)
{
    const auto& catalog = DesktopAgent::RuntimeCatalog::shared();
    // Without a catalog the key stands in for the text, so a notice still says something.
    return catalog ? catalog->text(key, language) : std::string(key);
}

// Takes all it needs as arguments and touches no coordinator state. That lets chatSystemPrompt()
// call it on the main thread with the live translator and execute() call it on a pool thread with
// texts looked up beforehand.
std::string chatSystemPromptFor(const std::optional<SignedInContext>& signedIn, const AnyValue::Map& settings,
                                const std::string& edition, const AnyValue::Map& chat,
                                const std::optional<std::string>& assistantPrompt, bool trackedChanges,
                                const ChatSystemPrompt::Translate& translate)
{
    ChatSystemPrompt::Sources sources;
    // Without a signed-in user the sources stay at their defaults and only the personal prompt,
    // the chat and the assistant contribute.
    if (signedIn) sources = ChatSystemPrompt::sources(*signedIn, edition);
    const auto personal = settings.find("systeemPrompt");
    // A pointer into `settings`, which therefore has to outlive the call to forChat() below.
    sources.personal = personal == settings.end() ? nullptr : &personal->second;
    return ChatSystemPrompt::forChat(sources, chat, assistantPrompt, trackedChanges, translate);
}

// The chat's messages by the signed-in user, as the content store holds them; a failed read is none.
std::vector<CloudBackend::DocumentSnapshot> chatMessages(const FlamelinkStore& store, const std::string& chatId,
                                                         std::optional<std::size_t> last)
{
    auto query = store.query("chatberichten");
    auto chats = store.database("chats");
    if (!query || !chats) return {};
    // The chat is matched by its document reference, not by its id as text, which is why the
    // "chats" database is opened as well. The second condition keeps the result to messages this
    // user created.
    auto filtered = query->where("chat", CloudBackend::FilterOperator::equal,
                                 AnyValue((*chats)->document("chats/" + chatId).value()))
                        .where("_fl_meta_.createdBy", CloudBackend::FilterOperator::equal, AnyValue(store.uid()));
    // Sorted by creation date, limitToLast keeps the newest messages. Without `last` the query has
    // no limit and no order, so a caller that passes none cannot count on the sequence.
    if (last)
        filtered = filtered.orderBy("_fl_meta_.createdDate").limitToLast(static_cast<std::int64_t>(*last));
    auto snapshot = filtered.get();
    if (!snapshot) return {};
    return std::move(snapshot->documents);
}

std::vector<DesktopAgent::AgentMessage> loadHistory(const FlamelinkStore& store, const ChatRunCoordinator::Job& job)
{
    std::vector<ChatMessage> messages;
    for (const auto& document : chatMessages(store, job.chatId, ChatHistory::historyReadLimit))
        messages.push_back(ChatMessage::fromDocument(std::string(document.id()), document.data()));
    // The current message is already stored when the run starts, so it is among those read.
    // priorTurns() is given its id, and the id a regeneration starts from, to find the turns that
    // came before.
    return ChatHistory::history(ChatHistory::priorTurns(messages, job.messageId, job.regenerateFrom));
}

std::vector<std::string> retainedCheckpoints(const FlamelinkStore& store, const std::string& chatId)
{
    std::vector<AnyValue::Map> documents;
    // Read without a limit: a checkpoint of an old turn counts as much as one within the history
    // limit.
    for (const auto& document : chatMessages(store, chatId, std::nullopt)) documents.push_back(document.data());
    return ChatHistory::retainedCheckpointIDs(documents);
}

// The organisation's limits record (its first "limieten" document). A failed read is told apart
// from a missing record: it must never lift a ban.
DesktopAgent::TenantLimits tenantLimits(const FlamelinkStore& store)
{
    auto query = store.query("limieten");
    // All three outcomes differ for the command policy: a failed query or read, an answer without
    // a document, and a document. Folding the first into the second would make a network error
    // look like an organisation without limits.
    if (!query) return DesktopAgent::TenantLimits::readFailed();
    auto snapshot = query->limit(1).get();
    if (!snapshot) return DesktopAgent::TenantLimits::readFailed();
    if (snapshot->empty()) return DesktopAgent::TenantLimits::noDocument();
    return DesktopAgent::TenantLimits::document(JSONValue::fromAny(AnyValue(snapshot->documents.front().data())));
}

// The decisions recorded for the chat by the user; a failed read is none.
std::vector<AnyValue::Map> recordedDecisions(const FlamelinkStore& store, const std::string& chatId, const std::string& uid)
{
    auto database = store.database("documenten");
    if (!database) return {};
    auto snapshot = (*database)
                        ->collection("documenten")
                        .where("chatId", CloudBackend::FilterOperator::equal, AnyValue(chatId))
                        .where("_fl_meta_.createdBy", CloudBackend::FilterOperator::equal, AnyValue(uid))
                        .get();
    if (!snapshot) return {};
    std::vector<AnyValue::Map> decisions;
    for (const auto& document : snapshot->documents) decisions.push_back(document.data());
    return decisions;
}

} // namespace

std::string ChatRunCoordinator::promptOf(const Submission& submission)
{
    // This is the text for the model, with the annotations and repeated documents worked in.
    // messageDocument() stores the submission's plain text as the prompt instead, so the two can
    // differ for the same turn.
    return ChatHistory::perDocumentPrompt(submission.text, submission.textAnnotations, submission.repeatDocuments);
}

std::string ChatRunCoordinator::chatSystemPrompt(const std::string& chatId, const AnyValue::Map& chat) const
{
    // Each callback of the environment may be absent; then an empty value takes its place and the
    // prompt is built from what remains.
    const auto assistant = environment_.assistantContext ? environment_.assistantContext(chatId) : std::nullopt;
    return chatSystemPromptFor(environment_.signedIn ? environment_.signedIn() : std::nullopt,
                               environment_.accountSettings ? environment_.accountSettings() : AnyValue::Map{},
                               environment_.edition, chat, assistant ? assistant->systemPrompt : std::nullopt,
                               trackedChangesChats_.contains(chatId), [this](std::string_view key) { return text(key); });
}

// The prompt recorded with a stored chat or message. An assistant's own prompt is taken as it
// stands; otherwise the prompt is built with an empty chat and tracked changes off, so nothing
// specific to this chat gets into the record. What the model receives is built separately in
// execute().
std::string ChatRunCoordinator::messageSystemPrompt(const std::string& chatId) const
{
    if (environment_.assistantContext)
        if (auto assistant = environment_.assistantContext(chatId); assistant && assistant->systemPrompt)
            return *assistant->systemPrompt;
    return chatSystemPromptFor(environment_.signedIn ? environment_.signedIn() : std::nullopt,
                               environment_.accountSettings ? environment_.accountSettings() : AnyValue::Map{},
                               environment_.edition, {}, std::nullopt, false, [this](std::string_view key) { return text(key); });
}

void ChatRunCoordinator::setTrackedChanges(const std::string& chatId, bool on)
{
    // Read when a run starts, so switching it affects the chat's next run and not one already
    // under way.
    if (on) trackedChangesChats_.insert(chatId);
    else trackedChangesChats_.erase(chatId);
}

ChatRunCoordinator::ChatRunCoordinator(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment))
{
}

ChatRunCoordinator::~ChatRunCoordinator()
{
    // Workers may outlive this object. They are told to cancel, and whatever they still post
    // checks a QPointer that is null by then.
    for (auto& [chatId, live] : liveRuns_) live->cancellation.cancel();
}

std::string ChatRunCoordinator::text(std::string_view key) const
{
    return environment_.text ? environment_.text(key) : std::string(key);
}

void ChatRunCoordinator::reportError(std::string message)
{
    // An unchanged message gives no signal, so the same error twice in a row is announced once.
    if (lastError_ == message) return;
    lastError_ = std::move(message);
    Q_EMIT lastErrorChanged();
}

void ChatRunCoordinator::setNotice(std::string notice)
{
    // As with errors, repeating the current notice does not signal again.
    if (notice_ == notice) return;
    notice_ = std::move(notice);
    Q_EMIT noticeChanged();
}

void ChatRunCoordinator::post(std::function<void(ChatRunCoordinator&)> work)
{
    // The call is queued on the application object and not on this one, so it is delivered even
    // after the coordinator is gone. The QPointer is therefore checked inside the call, on the
    // thread that runs it.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self = QPointer<ChatRunCoordinator>(this), work = std::move(work)] {
            if (self) work(*self);
        },
        Qt::QueuedConnection);
}

// Maps the coordinator's states to the tracker's and then reports the number of active runs. Going
// through here keeps the activity count in step with the tracker; without a tracker the states are
// simply not recorded.
void ChatRunCoordinator::track(const std::string& chatId, const std::string& messageId, TrackedState state) const
{
    if (RunTracker* tracker = environment_.tracker) {
        switch (state) {
        case TrackedState::running: tracker->update(chatId, messageId, RunTracker::State::running); break;
        case TrackedState::waiting: tracker->update(chatId, messageId, RunTracker::State::waiting); break;
        case TrackedState::done: tracker->update(chatId, messageId, RunTracker::State::done); break;
        case TrackedState::error: tracker->update(chatId, messageId, RunTracker::State::error); break;
        case TrackedState::removed: {
            // Only this run's entry: a later run of the chat keeps its own.
            const auto found = tracker->entries().find(chatId);
            // With message A stopped and message B already running in the same chat, a late
            // removal for A finds B's id in the entry and leaves it alone.
            if (found != tracker->entries().end() && found->second.chatberichtId == messageId) tracker->remove(chatId);
            break;
        }
        }
    }
    reportActiveRuns();
}

void ChatRunCoordinator::reportActiveRuns() const
{
    // Needs both sides: the tracker supplies the count and the activity object shows it.
    if (environment_.activity && environment_.tracker) environment_.activity->setActiveRuns(environment_.tracker->activeCount());
}

void ChatRunCoordinator::notify(DesktopActivity::Kind kind, const std::string& chatId) const
{
    if (!environment_.activity) return;
    // The title is looked up at the moment of the notification, so a chat renamed during the run
    // is announced under its new name.
    environment_.activity->notify(kind, environment_.chatTitle ? environment_.chatTitle(chatId) : std::nullopt, chatId);
}

// Message writes are best-effort and go through the write queue, so a later write never lands
// before an earlier one of the same run.
void ChatRunCoordinator::writeMessage(const Job& job, AnyValue::Map fields)
{
    // Only the message id and the offline flag of the job are used, which is why applyEvent() and
    // stop() can pass a nearly empty job. The id is put into the fields here, so callers need not
    // add it.
    fields.insert_or_assign("id", job.messageId);
    if (job.offline) {
        // A local chat's messages live only in the runtime's store.
        writes_.async([store = environment_.store, account = account(), id = job.messageId, fields = std::move(fields)] {
            if (store) (void)DesktopAgent::OfflineChats(store).updateLocalChatMessage(account, id, fields);
        });
        return;
    }
    writes_.async([store = environment_.flamelink, id = job.messageId, fields = std::move(fields)] {
        if (store) (void)store->updateDocument("chatberichten", id, fields);
    });
}

// A chat is busy from the moment a turn is accepted until its run is finished: while it is
// prepared, while quiz answers are submitted and while a live run works. A finished run whose
// answer is still being written no longer counts, so the next prompt can be sent. The run number
// then keeps the old run's clean-up away from the new one.
bool ChatRunCoordinator::isBusy(const std::string& chatId) const
{
    if (preparing_.contains(chatId) || submittingQuiz_.contains(chatId)) return true;
    const auto found = liveRuns_.find(chatId);
    return found != liveRuns_.end() && !found->second->finished;
}

// The pointer stays valid until the entry is removed or replaced by a new run, so use it at once
// and do not keep it.
const ChatRunCoordinator::LiveRun* ChatRunCoordinator::liveRun(const std::string& chatId) const
{
    const auto found = liveRuns_.find(chatId);
    return found == liveRuns_.end() ? nullptr : found->second.get();
}

const ChatCommandList* ChatRunCoordinator::commands(const std::string& chatId) const
{
    const auto found = commands_.find(chatId);
    // Null means no command event has arrived for the chat; the pointer refers into the map and is
    // not a copy.
    return found == commands_.end() ? nullptr : &found->second;
}

// The entry of this run and no other. When run 7 is stopped and run 8 starts in the same chat, an
// event still carrying 7 finds run 8 here and gets null. The shared pointer keeps the run's data
// alive for the caller even if the entry is erased meanwhile.
std::shared_ptr<ChatRunCoordinator::LiveRun> ChatRunCoordinator::ownLiveRun(const std::string& chatId,
                                                                           std::uint64_t runId) const
{
    const auto found = liveRuns_.find(chatId);
    if (found == liveRuns_.end() || found->second->runId != runId) return nullptr;
    return found->second;
}

bool ChatRunCoordinator::removeLiveRun(const std::string& chatId, std::uint64_t runId)
{
    const auto found = liveRuns_.find(chatId);
    // Does nothing and signals nothing when the run was already removed, so a stop followed by the
    // run's own ending does not remove a newer run or announce the same change twice.
    if (found == liveRuns_.end() || found->second->runId != runId) return false;
    liveRuns_.erase(found);
    Q_EMIT liveRunsChanged();
    return true;
}

// The record of a turn before it has an answer: an empty response with the status "streaming". The
// link to the chat is missing on purpose, because it differs between cloud and local chats;
// startNewChat() and submit() add it on the write queue. It must be called on the main thread,
// where the assistant and the texts are read.
AnyValue::Map ChatRunCoordinator::messageDocument(const Job& job) const
{
    const auto assistant = environment_.assistantContext ? environment_.assistantContext(job.chatId) : std::nullopt;
    AnyValue::Map fields{
        {"id", job.messageId},
        {"prompt", job.submission.text},
        {"type", "tekst"},
        {"label", job.model.label},
        {"modelIdentifier", job.model.identifier},
        {"assistentId", assistant ? assistant->assistentId : std::string()},
        {"response", ""},
        {"annotations", AnyValue::Array{}},
        {"beelden", AnyValue::Array{}},
        {"status", "streaming"},
        {"isFirstPrompt", false},
        {"geschiedenis", AnyValue::Array{}},
        {"systeemPrompt", messageSystemPrompt(job.chatId)},
        {"versies", AnyValue::Array{}},
        {"attachments", AnyValue(job.submission.attachments)},
        {"internetUrls", AnyValue::Array{}},
        {"currentTools", AnyValue::Array{}},
    };
    if (!job.submission.fileNames.empty()) fields.emplace("bestandsNamen", stringsAny(job.submission.fileNames));
    // A chat bound to a workflow names it in each new message; the version is left out when none
    // was fixed.
    if (const auto workflow = workflowChats_.find(job.chatId); workflow != workflowChats_.end()) {
        fields.emplace("workflowId", workflow->second.id);
        if (workflow->second.version) fields.emplace("workflowVersion", *workflow->second.version);
    }
    return fields;
}

// Stores a new chat together with its first message and then launches the run. `done` gets the
// chat's id once both are stored, or none when either write failed, and that can be long after
// this method returns. It does not wait for the run's answer.
void ChatRunCoordinator::startNewChat(Submission submission, Model model, std::optional<std::string> folder,
                                      std::function<void(std::optional<std::string>)> done)
{
    // Must come first: both the prompt and the stored message are built from the submission, so
    // files that may not be uploaded have to be gone by then.
    submission = allowedSubmission(std::move(submission));
    Job job;
    job.offline = offlineMode();
    // The "offline-" prefix is more than a name: submit(), regenerate(), recoverRun() and
    // restoreCheckpoint() recognise a local chat by it, without asking the store.
    job.chatId = (job.offline ? "offline-" : "") + lowerUUID();
    job.messageId = lowerUUID();
    // Has to precede the next line, which moves the submission away.
    job.prompt = promptOf(submission);
    job.submission = std::move(submission);
    job.model = std::move(model);
    job.folder = std::move(folder);
    AnyValue::Map chat{
        {"id", job.chatId},          {"titel", text("CHAT.NEW_CHAT")}, {"modelIdentifier", job.model.identifier},
        {"assistentId", ""},         {"lesId", ""},                    {"rolId", ""},
        {"spraakId", ""},            {"systeemPrompt", messageSystemPrompt(job.chatId)},            {"heeftTitel", false},
        {"inputMode", "tekst"},
    };
    if (job.folder) chat.emplace("workingDirectory", *job.folder);
    auto message = messageDocument(job);
    // Set on the main thread before the work is queued, so the chat is busy from this moment and
    // stop() has an entry to remove.
    preparing_.insert(job.chatId);
    writes_.async([self = QPointer<ChatRunCoordinator>(this), store = environment_.flamelink, local = environment_.store,
                   account = account(), job, chat = std::move(chat), message = std::move(message),
                   done = std::move(done)]() mutable {
        std::optional<std::string> failure;
        if (job.offline) {
            message.emplace("chatId", job.chatId);
            // The chat is saved before its message, and the message only when the chat was saved.
            // The first error ends the chain and becomes the failure shown.
            const DesktopAgent::OfflineChats chats(local);
            if (!local) failure = "no local store";
            else if (auto created = chats.saveLocalChat(account, job.chatId, chat, false); !created)
                failure = created.error().description();
            else if (auto written = chats.saveLocalChatMessage(account, job.chatId, job.messageId, message, false); !written)
                failure = written.error().description();
        } else if (auto created = store->createDocument("chats", job.chatId, chat); !created) {
            failure = created.error().description();
        } else if (auto database = store->database("chats"); !database) {
            failure = database.error().description();
        } else {
            // The reference to the chat can only be made once the store's database is open, so it
            // is added here on the queue and not in messageDocument().
            message.emplace("chat", (*database)->document("chats/" + job.chatId).value());
            if (auto written = store->createDocument("chatberichten", job.messageId, message); !written)
                failure = written.error().description();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, job = std::move(job), failure = std::move(failure), done = std::move(done)]() mutable {
                // Nobody is left to hear the outcome, so `done` is not called either.
                if (!self) return;
                if (failure) {
                    // The chat must leave `preparing_` on this path too, or it would stay busy for
                    // good.
                    self->preparing_.erase(job.chatId);
                    self->reportError(self->text("CHAT.CREATE_CHAT_ERROR") + ": " + *failure);
                    if (done) done(std::nullopt);
                    return;
                }
                // Copied before the job is moved into the next call.
                const auto chatId = job.chatId;
                // The chat counts as busy while the answer is awaited, so a stop meanwhile cancels it.
                self->afterPromptCacheChoice(std::move(job), [](ChatRunCoordinator& coordinator, Job job) {
                    // erase() tells two cases apart: 1 means the chat is still wanted, 0 means
                    // stop() took it out while the choice was pending, and then nothing is
                    // launched.
                    if (coordinator.preparing_.erase(job.chatId) > 0) coordinator.launch(std::move(job));
                });
                // Comes after the launch when no choice was needed, or while the choice is still
                // open. The chat exists in both cases.
                if (done) done(chatId);
            },
            Qt::QueuedConnection);
    });
}

// True means the prompt was taken, not that it was stored: a failed write is reported later
// through the last error. On false nothing has been written. A busy chat is refused without a
// message, the other two refusals with one.
bool ChatRunCoordinator::submit(Submission submission, const std::string& chatId, Model model,
                                std::optional<std::string> folder)
{
    if (offlineMode() && !chatId.starts_with("offline-")) {
        reportError(text("OFFLINE_MODE.CLOUD_CHAT_BLOCKED"));
        return false;
    }
    // The id becomes part of the path "chats/<id>", so it is checked before any path is built from
    // it.
    if (!RunPolicy::isDocumentID(chatId)) {
        reportError(text("CHAT.CREATE_MESSAGE_ERROR"));
        return false;
    }
    // Tested before the chat enters `preparing_`, which would make it busy itself.
    if (isBusy(chatId)) return false;
    submission = allowedSubmission(std::move(submission));
    Job job;
    job.chatId = chatId;
    // Taken from the chat and not from the current mode, so a local chat continued while online is
    // still stored locally.
    job.offline = chatId.starts_with("offline-");
    job.messageId = lowerUUID();
    // Built before the submission is moved into the job.
    job.prompt = promptOf(submission);
    job.submission = std::move(submission);
    job.model = std::move(model);
    job.folder = std::move(folder);
    auto message = messageDocument(job);
    // Copied while still on the main thread, as the queue must not read `workflowChats_`. Binding
    // another workflow afterwards does not change this turn.
    std::optional<Workflow> workflow;
    if (const auto found = workflowChats_.find(chatId); found != workflowChats_.end() && !job.offline)
        workflow = found->second;
    preparing_.insert(chatId);
    writes_.async([self = QPointer<ChatRunCoordinator>(this), store = environment_.flamelink, local = environment_.store,
                   account = account(), job, message = std::move(message), workflow]() mutable {
        std::optional<std::string> failure;
        if (job.offline) {
            message.emplace("chatId", job.chatId);
            if (!local) failure = "no local store";
            else if (auto written = DesktopAgent::OfflineChats(local).saveLocalChatMessage(account, job.chatId, job.messageId,
                                                                                            message, false);
                     !written)
                failure = written.error().description();
        } else if (auto database = store->database("chats"); !database) {
            failure = database.error().description();
        } else {
            // The same link to the chat as for a first message, under "chat" in the cloud and
            // under "chatId" in the local store.
            message.emplace("chat", (*database)->document("chats/" + job.chatId).value());
            if (auto written = store->createDocument("chatberichten", job.messageId, message); !written)
                failure = written.error().description();
            else
                (void)store->updateDocument("chats", job.chatId, {{"id", job.chatId}, {"modelIdentifier", job.model.identifier}});
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, job = std::move(job), failure = std::move(failure), workflow]() mutable {
                if (!self) return;
                if (failure) {
                    // Releases the chat after a failed write, so the user can send again.
                    self->preparing_.erase(job.chatId);
                    self->reportError(self->text("CHAT.CREATE_MESSAGE_ERROR") + ": " + *failure);
                    return;
                }
                // A workflow skips the prompt cache question, since the backend and not this
                // computer calls the model. It still checks for a stop in the meantime, as the
                // ordinary path does.
                if (workflow) {
                    if (self->preparing_.erase(job.chatId) > 0) self->startWorkflow(std::move(job), *workflow);
                    return;
                }
                self->afterPromptCacheChoice(std::move(job), [](ChatRunCoordinator& coordinator, Job job) {
                    if (coordinator.preparing_.erase(job.chatId) > 0) coordinator.launch(std::move(job));
                });
            },
            Qt::QueuedConnection);
    });
    return true;
}

void ChatRunCoordinator::bindWorkflow(const std::string& chatId, std::string workflowId, std::optional<std::int64_t> version)
{
    // Binding the same chat again replaces the earlier workflow; it takes effect from the next
    // submission.
    workflowChats_.insert_or_assign(chatId, Workflow{std::move(workflowId), version});
}

// Calls `go` either at once, inside this call, or later when the choice has been made. Callers
// must be ready for both and must not use the job after handing it over.
void ChatRunCoordinator::afterPromptCacheChoice(Job job, std::function<void(ChatRunCoordinator&, Job)> go)
{
    // A local model or an offline chat sends nothing to a provider, so there is nothing to choose.
    if (job.offline || job.model.isLocal || !environment_.ensurePromptCacheChoice) return go(*this, std::move(job));
    const auto provider = job.model.provider;
    environment_.ensurePromptCacheChoice(provider, [self = QPointer<ChatRunCoordinator>(this), job = std::move(job),
                                                    go = std::move(go)]() mutable {
        if (self) go(*self, std::move(job));
    });
}

// Registers the run and starts it; to be called on the main thread with the chat no longer in
// `preparing_`. The entry has to be in the map before execute(), because events and results look
// it up by number and are dropped without it.
void ChatRunCoordinator::launch(Job job)
{
    auto live = std::make_shared<LiveRun>();
    live->runId = nextRunId_++;
    live->chatId = job.chatId;
    live->chatberichtId = job.messageId;
    live->offline = job.offline;
    // A recovered run starts with the reasoning, tasks and steps of the interrupted one.
    // persistResult() writes the lists of this turn as a whole, so without the seed the earlier
    // progress would disappear from the message.
    if (job.recovery) {
        live->turn.reasoningText = job.recovery->reasoning;
        live->turn.todos = job.recovery->todos;
        live->turn.steps = job.recovery->steps;
    }
    // Replaces the entry of a finished run whose answer is still being stored; that run's later
    // clean-up fails on the number and leaves this one in place.
    liveRuns_.insert_or_assign(job.chatId, live);
    Q_EMIT liveRunsChanged();
    if (environment_.tracker) environment_.tracker->start(job.chatId, job.messageId, job.folder);
    reportActiveRuns();
    execute(std::move(job), std::move(live));
}

// Does the run itself on a pool thread: policy, folder, model, thread, tools, prompts, history,
// then the agent. All that lives on the main thread is read before the task starts and captured by
// value; changes go back as posted work. Every exit before the agent runs either posts failRun()
// or follows a cancellation, so the live run does not remain behind.
void ChatRunCoordinator::execute(Job job, std::shared_ptr<LiveRun> live)
{
    const auto runId = live->runId;
    auto token = live->cancellation;
    // A copy for the worker, which may still be running when the coordinator and its own
    // environment are gone.
    auto environment = environment_;
    // Read on the main thread: the signed-in user, their settings and the default folder live there.
    auto signedIn = environment_.signedIn ? environment_.signedIn() : std::nullopt;
    auto settings = environment_.accountSettings ? environment_.accountSettings() : AnyValue::Map{};
    auto defaultRoot = environment_.defaultRoot ? environment_.defaultRoot() : std::nullopt;
    const auto assistant = environment_.assistantContext ? environment_.assistantContext(job.chatId) : std::nullopt;
    auto assistantPrompt = assistant ? assistant->systemPrompt : std::nullopt;
    const bool trackedChanges = trackedChangesChats_.contains(job.chatId);
    // Fetched only for a local chat; a cloud chat asks the backend for its policy instead.
    auto offlineSession = job.offline && environment_.offlineSession ? environment_.offlineSession() : std::nullopt;
    // The translator belongs to the main thread: the texts the run may need are looked up here.
    std::map<std::string, std::string, std::less<>> texts;
    std::string employeeKey = "DEFAULT_SYSTEM_PROMPTS.EMPLOYEE_";
    // An edition written "pro" gives the key ending "EMPLOYEE_PRO". The cast keeps std::toupper
    // defined for every byte.
    for (const char c : environment_.edition) employeeKey += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& key : {std::string("CHAT.ACCESS_DENIED"), std::string("OFFLINE_MODE.NOT_ALLOWED"),
                                  std::string("DEFAULT_SYSTEM_PROMPTS.STUDENT"), employeeKey,
                                  std::string("TOURS.WIJZIGINGEN_BIJHOUDEN.EDIT_MODE_SYSTEM_PROMPT")})
        texts.emplace(key, text(key));
    QThreadPool::globalInstance()->start([self = QPointer<ChatRunCoordinator>(this), job = std::move(job), runId, token,
                                          environment = std::move(environment), signedIn = std::move(signedIn),
                                          settings = std::move(settings), defaultRoot = std::move(defaultRoot),
                                          assistantPrompt = std::move(assistantPrompt), trackedChanges,
                                          offlineSession = std::move(offlineSession), texts = std::move(texts)]() mutable {
        // Used only inside this task, so capturing by reference is fine here; the posted lambda
        // itself captures `self` and the work by value, since it runs after the task may have
        // ended.
        const auto postBack = [&](std::function<void(ChatRunCoordinator&)> work) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, work = std::move(work)] {
                    if (self) work(*self);
                },
                Qt::QueuedConnection);
        };
        // Leaves the ending to the main thread. As the job and the run number are copied along,
        // failRun() can tell whether the run is still the chat's current one.
        const auto fail = [&](std::string message, bool notifyUser = false) {
            postBack([job, runId, message = std::move(message), notifyUser](ChatRunCoordinator& c) {
                c.failRun(job, runId, message, notifyUser);
            });
        };
        // Stands in for the translator with the texts looked up above. A key missing from that
        // list comes back untranslated, so a new text needed by the run has to be added there too.
        const auto translate = [&](std::string_view key) {
            const auto found = texts.find(key);
            return found == texts.end() ? std::string(key) : found->second;
        };
        const std::string accessDenied = translate("CHAT.ACCESS_DENIED");

        // The organisation decides whether the run may take place; a local chat goes by the permission
        // and policy stored at the last reply.
        std::optional<RunPolicy> policy;
        if (job.offline) {
            // No stored session and a session that forbids offline use are refused alike, so a
            // computer that never received the permission cannot run offline.
            if (!offlineSession || !offlineSession->offlineModeAllowed)
                return fail(translate("OFFLINE_MODE.NOT_ALLOWED"));
            policy = RunPolicy{offlineSession->policy, true};
        } else {
            AnyValue::Map request{{"chatId", job.chatId},
                                  {"chatberichtId", job.messageId},
                                  {"locale", environment.tenant},
                                  {"env", "production"},
                                  {"language", RunPolicy::requestLanguage(environment.language)},
                                  {"schoolId", ""},
                                  {"action", job.action},
                                  {"toolSettings", AnyValue::Map{}}};
            // A new attempt gets an interaction id of its own and names the message it starts
            // from, by default the message itself.
            if (job.action != "send") {
                request.emplace("policyInteractionId", lowerUUID());
                request.emplace("regenerateFromChatberichtId", job.regenerateFrom.value_or(job.messageId));
            }
            const auto functions = environment.functions ? environment.functions() : nullptr;
            // Without a backend no policy can be had, and without a policy a cloud chat does not
            // run.
            if (!functions) return fail(accessDenied);
            // The cancellation token goes with the call, so a stop does not have to wait for the
            // backend.
            auto reply = BackendCallable(functions, "prepareLocalGenerationPolicy", std::nullopt, environment.router)
                             .call(AnyValue(std::move(request)), token);
            if (!reply) {
                auto description = reply.error().description();
                return fail(description.empty() ? accessDenied : description);
            }
            // A reply that arrived can still be a refusal; its text is what the user gets to see.
            auto replied = RunPolicy::fromReply(*reply, accessDenied);
            if (!replied) return fail(replied.error());
            // Stored only when the reply says something about offline use. This is the session
            // that a later offline run reads back, so both the permission and the policy data are
            // saved together.
            if (const auto allowed = replied->offlineModeAllowed; allowed && environment.storeOfflineSession)
                postBack([store = environment.storeOfflineSession, allowed = *allowed, data = replied->data](ChatRunCoordinator&) {
                    store(allowed, data);
                });
            policy = std::move(*replied);
        }
        const auto policyMember = [&](std::string_view key) -> const AnyValue* {
            const auto found = policy->data.find(key);
            return found == policy->data.end() ? nullptr : &found->second;
        };
        // Reads a number from the policy's limits, as an integer or as a decimal whose fraction is
        // cut off: 12.7 becomes 12. A missing map, a missing key and a value that is no number all
        // give none.
        const auto limit = [&](std::string_view key) -> std::optional<std::int64_t> {
            const AnyValue* limits = policyMember("policyLimits");
            const AnyValue* value = limits && limits->mapValue() ? (*limits)[key] : nullptr;
            if (!value) return std::nullopt;
            if (const auto integer = value->intValue()) return *integer;
            if (const auto number = value->doubleValue()) return static_cast<std::int64_t>(*number);
            return std::nullopt;
        };
        // Decides three things further on: the turn gets its own thread, its history is loaded
        // from the stored messages and trimmed, and it does not continue from the chat's last
        // checkpoint. A limit of 0 counts as none here.
        const bool contextLimited = limit("contextLimit").value_or(0) > 0 || limit("contextTokenLimit").value_or(0) > 0;

        // Nothing to report: a run is cancelled by stop(), which writes the message itself, or by
        // the destructor, after which nobody listens.
        if (token.isCancelled()) return;
        // The run starts: the message shows it, clearing what an earlier attempt left.
        AnyValue::Map starting{{"id", job.messageId},        {"status", "streaming"},
                               {"modelIdentifier", job.model.identifier}, {"label", job.model.label},
                               {"currentTools", AnyValue::Array{}},       {"statusMessage", ""},
                               {"reasoningBlocks", AnyValue::Array{}},    {"agentTodos", AnyValue::Array{}},
                               {"agentSteps", AnyValue::Array{}},         {"agentPlan", nullptr}};
        postBack([job, starting = std::move(starting)](ChatRunCoordinator& c) { c.writeMessage(job, starting); });

        // The chat's own record: its folder, memory and expiry. An offline chat has none in the cloud.
        AnyValue::Map chatData;
        if (!job.offline && environment.flamelink) {
            if (auto database = environment.flamelink->database("chats")) {
                auto chat = (*database)->document("chats/" + job.chatId).get();
                // A failed read leaves the map empty, so the folder, memory and expiry below count
                // as not set.
                if (chat && chat->exists()) chatData = chat->data();
            }
        }
        const auto chatMember = [&](std::string_view key) -> const AnyValue* {
            const auto found = chatData.find(key);
            return found == chatData.end() ? nullptr : &found->second;
        };

        // Binds what the run reads and stores to this user, organisation and chat; folder approval
        // and thread ownership are both checked against it.
        const DesktopAgent::ChatScope scope{{environment.uid, environment.tenant, "production"}, job.chatId};
        // The folder must still be one the user approved, and still be there.
        std::optional<std::string> folder = job.folder;
        // The folder chosen with this prompt goes first, then the one stored with the chat, then
        // the default. If none of them is set the run goes ahead without a workspace.
        if (!folder) {
            if (const AnyValue* stored = chatMember("workingDirectory"); stored && stored->stringValue())
                folder = *stored->stringValue();
            else
                folder = defaultRoot;
        }
        std::shared_ptr<const DesktopAgent::Workspace> workspace;
        if (folder && environment.store) {
            const DesktopAgent::ApprovedFolders approved(environment.store);
            // Two separate conditions: approval by this account, which may have been withdrawn
            // since the chat began, and a folder that can still be resolved. The workspace gets
            // the resolved path, not the one that was stored.
            const auto root = approved.approvedRootContaining(*folder, scope.account);
            const auto resolved = DesktopAgent::ApprovedFolders::canonicalFolder(*folder);
            if (!root || !*root || !resolved) return fail(std::string(folderNoLongerApproved), true);
            workspace = std::make_shared<const DesktopAgent::Workspace>(*resolved);
        } else if (folder) {
            // Without the store the approval cannot be looked up, so a folder that was asked for
            // is refused and not silently ignored.
            return fail(std::string(folderNoLongerApproved), true);
        }

        const AnyValue* interaction = policyMember("policyInteractionId");
        // The policy may hand out the interaction id; if it gives none, the message's own id
        // serves.
        const std::string interactionId =
            interaction && interaction->stringValue() ? *interaction->stringValue() : job.messageId;
        postBack([chatId = job.chatId, runId, interactionId](ChatRunCoordinator& c) {
            // Set on the main thread, and only when this run is still the chat's current one.
            if (const auto own = c.ownLiveRun(chatId, runId)) own->interactionId = interactionId;
        });
        const auto language = RunPolicy::requestLanguage(environment.language);
        std::optional<DesktopAgent::ProviderBridge> bridge;
        if (!job.offline)
            bridge = DesktopAgent::ProviderBridge{environment.transport,
                                                  {job.chatId, job.messageId, interactionId, environment.tenant,
                                                   "production", language, false}};

        std::shared_ptr<DesktopAgent::ChatModel> model;
        // A cloud chat can use a local model and an offline chat has no bridge, so the choice
        // follows the model and not the chat. If what the model needs is missing it stays null and
        // the run fails below.
        if (job.model.isLocal) {
            if (environment.localModel) model = environment.localModel(job);
        } else if (environment.transport && bridge) {
            model = std::make_shared<DesktopAgent::RemoteChatModel>(job.model.identifier, job.model.provider,
                                                                    std::nullopt, *bridge);
        }
        if (!model || !environment.runner || !environment.store) return fail(accessDenied);

        // The chat's memory names the thread to continue; its ids come from the cloud and select
        // local rows, so only a thread of this chat's own scope is taken.
        std::optional<AgentMemory> memory;
        if (!job.offline) {
            const auto& threads = environment.runner->threads();
            memory = AgentMemory::accepted(chatMember("deepAgentMemory"), [&](const std::string& threadId) {
                // The list of threads in this scope is the test: an id that is not in it, or a
                // list that cannot be read, makes the memory count as absent.
                const auto owned = threads.threadIDs(scope);
                return owned && std::ranges::find(*owned, threadId) != owned->end();
            });
        }
        // The default thread for the chat, derived from the account and chat id, so the same chat
        // arrives at the same thread each time. The branches below replace or extend it.
        std::string threadId = DesktopAgent::AccountKeys::threadID(scope.account, job.chatId);
        // A continuation after the step limit must go on in the thread that holds its checkpoint,
        // whatever the policy says by now.
        if (job.resume && job.threadId) {
            threadId = *job.threadId;
        } else if (contextLimited) {
            // Every turn gets a thread of its own; the history comes from the stored messages.
            threadId += ":policy:" + job.messageId;
            if (job.action != "send") threadId += ":" + interactionId;
        } else if (memory) {
            threadId = memory->threadId;
        }

        // An offline run cannot read the organisation's limits. It passes a failed read, together
        // with the last known policy, and not an empty record. The managed settings are applied on
        // top of the outcome.
        auto commandPolicy = std::make_shared<DesktopAgent::CommandAdminPolicy>(
            DesktopAgent::CommandAdminPolicy::fromTenant(job.offline || !environment.flamelink
                                                             ? DesktopAgent::TenantLimits::readFailed()
                                                             : tenantLimits(*environment.flamelink),
                                                         environment.lastCommandPolicy)
                .effective(environment.managedCommands));
        // Set after the policy has been worked out, so neither the organisation's record nor the
        // managed settings can overrule it.
        commandPolicy->offline = job.offline;
        DesktopAgent::ToolContext::Setup setup;
        setup.scope = scope;
        setup.chatberichtId = job.messageId;
        setup.language = language;
        setup.offline = job.offline;
        setup.workspace = workspace;
        setup.store = environment.store;
        setup.host = environment.host;
        setup.bridge = bridge;
        setup.commandPolicy = commandPolicy;
        setup.approvals = environment.approvals;
        const std::string chatId = job.chatId;
        // Called wherever the agent happens to be working and therefore only posts. The run number
        // travels with each event, so applyEvent() can ignore those of a run that is no longer
        // current.
        setup.emit = [self, runId, chatId](AgentEvent event) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, runId, chatId, event = std::move(event)] {
                    if (self) self->applyEvent(runId, chatId, event);
                },
                Qt::QueuedConnection);
        };
        DesktopAgent::ToolContext context(std::move(setup));
        // The context is given its model before the tools are made, since the toolbox builds them
        // on this context.
        context.setModel(model);

        // What the tools depend on: whether there is a workspace, whether commands may run, the
        // policy's tool settings and the files in the cloud. It is also passed to completeTools,
        // so both sources judge by the same facts.
        AgentToolbox::ToolSelection selection;
        selection.offline = job.offline;
        selection.hasWorkspace = workspace != nullptr;
        selection.commandsEnabled = commandPolicy->enabled;
        if (const AnyValue* settingsValue = policyMember("toolSettings"))
            selection.toolSettings = JSONValue::fromAny(*settingsValue);
        selection.cloudFileNames = job.submission.fileNames;
        selection.commandPolicy = *commandPolicy;
        selection.threadID = threadId;
        DesktopAgent::ToolList tools =
            environment.toolbox ? environment.toolbox->tools(context, selection) : DesktopAgent::ToolList{};
        RunTools completed;
        if (environment.completeTools) {
            // Receives the local tools and returns the complete list with it, so the returned list
            // replaces the old one and is not appended to it.
            completed = environment.completeTools(job, selection, chatData, std::move(tools));
            tools = std::move(completed.tools);
        }
        // Remote connections end with the run, whichever way it leaves.
        const std::unique_ptr<RunTools, void (*)(RunTools*)> closeTools(&completed, [](RunTools* run) {
            if (run->finished) run->finished();
        });
        // Done after completeTools, so that a denied name is also removed when it came from a
        // remote connection.
        std::erase_if(tools, [&](const auto& tool) {
            return std::ranges::find(environment.deniedTools, tool->definition().name) != environment.deniedTools.end();
        });
        // Only now is the list final; the context must not get to know a denied tool.
        context.setTools(tools);
        if (environment.toolbox) context.setServices(environment.toolbox->services);

        // The standing instruction: the chat's prompt for this user, the working context of earlier
        // steps, then the organisation's addition and the run's own rules.
        std::string base = chatSystemPromptFor(signedIn, settings, environment.edition, chatData, assistantPrompt,
                                               trackedChanges, translate);
        if (!job.offline && environment.flamelink) {
            auto working = WorkingContext::text(chatMember("contextMemory"),
                                                recordedDecisions(*environment.flamelink, job.chatId, environment.uid));
            // Working context is appended after a blank line. The trim keeps the prompt from
            // starting with empty lines when the base is empty.
            if (!working.empty()) base = trimmedText(base + "\n\n" + working);
        }
        const AnyValue* additional = policyMember("additionalSystemPrompt");
        DesktopAgent::DesktopPromptInput input;
        input.systemPrompt = base;
        input.additionalSystemPrompt = additional && additional->stringValue() ? *additional->stringValue() : "";
        input.language = language;
        if (workspace) input.workspacePath = workspace->root();
        input.commandsEnabled = commandPolicy->enabled;
        // Looked up in the filtered list, so the prompt does not speak of a tool that was denied.
        input.officePython = hasTool(tools, "run_office_python");
        input.localModel = job.model.isLocal;
        input.offline = job.offline;
        input.fileNames = job.submission.fileNames;
        input.now = environment.clock->wallNow();
        // The value used when there is no catalog: the base prompt as it is, without a compact
        // form. With a catalog both forms are built from the same input.
        std::string systemPrompt = base;
        std::optional<std::string> compactPrompt;
        if (const auto& catalog = DesktopAgent::RuntimeCatalog::shared()) {
            const DesktopAgent::DesktopPromptSources sources{&*catalog, std::nullopt};
            systemPrompt = DesktopAgent::DesktopPrompt::systemPrompt(input, sources);
            compactPrompt = DesktopAgent::DesktopPrompt::compactSystemPrompt(input, sources);
        }

        // Added to both forms of the prompt, so a run that switches to the compact one keeps these
        // instructions.
        if (!completed.promptAddition.empty()) {
            systemPrompt += "\n\n" + completed.promptAddition;
            if (compactPrompt) *compactPrompt += "\n\n" + completed.promptAddition;
        }
        DesktopAgent::AgentRunRequest run(scope, job.messageId, job.prompt, systemPrompt, tools, threadId);
        run.seedTodos = job.submission.seedTodos;
        if (completed.selector) {
            // The selector offers only tools the run may use: denied ones stay out.
            run.toolSelector = [select = completed.selector, denied = environment.deniedTools](const auto& conversation) {
                auto offered = select(conversation);
                std::erase_if(offered, [&](const auto& tool) { return std::ranges::find(denied, tool->definition().name) != denied.end(); });
                return offered;
            };
        }
        run.compactSystemPrompt = std::move(compactPrompt);
        run.language = language;
        run.images = job.submission.images;
        // A turn that starts anew, as opposed to one that goes on after the step limit or after an
        // interruption. Only a fresh turn may clear its thread or load history, because the other
        // two need the stored state.
        const bool fresh = !job.resume && !job.recover;
        bool reset = false;
        if (fresh) {
            // A thread that can no longer be read is removed so that the turn can still run. The
            // user is told, and the flag makes the stored messages take over as history and
            // prevents any old checkpoint from being used.
            reset = environment.runner->threads().deleteUnreadableThread(threadId);
            if (reset) context.emit(AgentEvent::policyNotice(catalogText("LOCAL_HISTORY_RESET", language)));
        }
        // In the ordinary case the thread itself holds the conversation, and loading it here as
        // well would give it to the model twice.
        if (fresh && !job.offline && environment.flamelink && (contextLimited || reset)) {
            auto history = loadHistory(*environment.flamelink, job);
            if (contextLimited) {
                // Both limits are passed as read, either of which may be none. The notice appears
                // only when something was really left out.
                auto trimmed = DesktopAgent::ContextLimits::trim(history, limit("contextLimit"), limit("contextTokenLimit"));
                history = std::move(trimmed.messages);
                if (trimmed.truncated)
                    context.emit(AgentEvent::policyNotice(catalogText("POLICY_CONTEXT_TRUNCATED", language)));
            }
            run.history = std::move(history);
        }
        // A checkpoint is set for a continued run, or for a fresh one whose thread carries on from
        // earlier turns. After a reset, or for a fresh turn under a context limit, the thread has
        // no past to point to.
        if (!reset && (!fresh || !contextLimited)) {
            // The most specific wins: the checkpoint of a step limit pause, then the one a
            // recovered turn began from, then the chat's memory. The memory counts only when it
            // belongs to the thread chosen above, since a checkpoint id means nothing in another
            // thread.
            if (job.checkpointId) run.checkpointID = job.checkpointId;
            else if (job.inputCheckpointId) run.checkpointID = job.inputCheckpointId;
            else if (memory && fresh && memory->threadId == threadId) run.checkpointID = memory->activeCheckpointId;
        }
        run.resumeFromCheckpoint = !fresh;
        run.recoverInterruptedRun = job.recover;
        run.acceptUncertainCallIDs = job.acceptUncertain;
        run.recursionApprovalCount = static_cast<int>(job.recursionApprovalCount);
        // A timestamp is turned into milliseconds: 1,700,000,000 seconds and 250,000,000
        // nanoseconds give 1,700,000,000,250. A chat without the field leaves the request's value
        // untouched, while a field that is no timestamp writes an empty one.
        if (const AnyValue* expiry = chatMember("vervaltOp")) {
            if (const auto timestamp = expiry->timestampValue())
                run.expiresAtMillis = std::optional<std::int64_t>(timestamp->seconds * 1000 + timestamp->nanoseconds / 1'000'000);
            else
                run.expiresAtMillis = std::optional<std::int64_t>();
        }
        if (!job.offline && environment.flamelink) run.retainedCheckpointIDs = retainedCheckpoints(*environment.flamelink, job.chatId);
        // The number of steps the user just approved goes before the policy's limit. Either one
        // passes through the same normalisation, and without both the request keeps its own
        // default.
        if (job.recursionLimit) run.recursionLimit = DesktopAgent::AgentRunRequest::normalizedRecursionLimit(job.recursionLimit);
        else if (const AnyValue* recursion = policyMember("recursionLimit"))
            run.recursionLimit = DesktopAgent::AgentRunRequest::normalizedRecursionLimit(recursion->intValue());
        if (const auto output = limit("outputLimit")) run.maxOutputTokens = *output;

        // Every file change of a local run is journalled, so it can be reviewed and reverted.
        if (environment.store)
            context.setServices(DesktopAgent::ToolServices{
                context.services().documents,
                std::make_shared<ToolsFiles::FileChangeJournal>(
                    environment.store, run.threadID.empty() ? std::nullopt : std::optional(run.threadID))});
        // Blocks this pool thread until the agent ends, pauses or is cancelled. Events it posted
        // before are ahead of the result in the main thread's queue, so persistResult() sees the
        // turn with those applied.
        auto result = environment.runner->run(run, *model, context, token);
        postBack([job, runId, result = std::move(result)](ChatRunCoordinator& c) { c.persistResult(job, runId, result); });
    });
}

// Applies one event of a run on the main thread: it updates the live turn, informs the window
// through the callbacks and stores what must outlast a crash before the final answer, such as
// checkpoints and plans.
void ChatRunCoordinator::applyEvent(std::uint64_t runId, const std::string& chatId, const AgentEvent& event)
{
    // Commands are handled before the check for a live run, because a command can still report
    // after its run has ended.
    if (const auto* command = event.as<AgentEvent::Command>()) {
        const auto& value = command->event.value;
        const std::string& id = std::holds_alternative<DesktopAgent::CommandEvent::State>(value)
                                    ? std::get<DesktopAgent::CommandEvent::State>(value).command.id
                                    : std::get<DesktopAgent::CommandEvent::Output>(value).id;
        // Ids seen by updateCommand() are reported along that path already. Applying the run's
        // copy as well would add the same output twice.
        if (!managedCommands_.contains(id)) applyCommandEvent(command->event, chatId);
        return;
    }
    const auto live = ownLiveRun(chatId, runId);
    if (!live) return;
    // Taken before the event is applied, so the time of the last sign of life is kept for every
    // kind of event.
    live->lastChunkAt = environment_.clock->wallNow();
    live->turn.apply(event);
    Q_EMIT liveRunChanged(QString::fromStdString(chatId));
    if (const auto* notice = event.as<AgentEvent::PolicyNotice>()) setNotice(notice->text);
    if (const auto* goal = event.as<AgentEvent::Goal>(); goal && environment_.goalChanged)
        environment_.goalChanged(chatId, goal->goal);
    if (const auto* page = event.as<AgentEvent::Browser>(); page && environment_.openPage) environment_.openPage(chatId, page->url);
    // Only a completed step with a file path opens a preview; producesFile() also makes the
    // dereference below valid.
    if (const auto* step = event.as<AgentEvent::Step>(); step && environment_.showFile && producesFile(step->step))
        environment_.showFile(chatId, *step->step.filePath);
    // Written through the same queue as the final answer, so a late one never overwrites it.
    Job job;
    // Just enough of a job for the writers called below, which use the ids and the offline flag.
    // The prompt and model stay empty.
    job.chatId = chatId;
    job.messageId = live->chatberichtId;
    job.offline = live->offline;
    if (const auto* checkpoint = event.as<AgentEvent::Checkpoint>()) {
        // Stored at every checkpoint and not only at the end, so that a run cut short leaves a
        // point recoverRun() can start from.
        writeMessage(job, {{"deepAgent", checkpoint->metadata.toJSON().anyValue()}});
        // A finished turn's checkpoint is where the chat's next turn goes on from.
        if (const auto& metadata = checkpoint->metadata; metadata.status == "afgerond" && metadata.outputCheckpointId)
            saveAgentMemory(job, AgentMemory{metadata.threadId, *metadata.outputCheckpointId, job.messageId});
    }
    else if (const auto* plan = event.as<AgentEvent::Plan>())
        writeMessage(job, {{"agentPlan", plan->plan.toJSON().anyValue()}});
    else if (const auto* image = event.as<AgentEvent::Image>(); image && !job.offline)
        storeGeneratedImages(job, *image);
    // Sent in addition to the signal for this chat, for those who watch the set of runs as a
    // whole.
    Q_EMIT liveRunsChanged();
}

// Records with the chat which thread and checkpoint its next turn goes on from; execute() reads it
// back from "deepAgentMemory" of a cloud chat. It goes through the write queue, so with two turns
// in succession the later one is what remains.
void ChatRunCoordinator::saveAgentMemory(const Job& job, const AgentMemory& memory)
{
    writes_.async([store = environment_.flamelink, local = environment_.store, account = account(), offline = job.offline,
                   chatId = job.chatId, memory] {
        if (offline) {
            if (local)
                (void)DesktopAgent::OfflineChats(local).saveLocalChat(account, chatId,
                                                                      {{"deepAgentMemory", AnyValue(memory.fields())}});
            return;
        }
        if (store) (void)store->updateDocument("chats", chatId, {{"id", chatId}, {"deepAgentMemory", AnyValue(memory.fields())}});
    });
}

// Pictures are uploaded on the write queue, so they land before the final answer and never after it.
void ChatRunCoordinator::storeGeneratedImages(const Job& job, const AgentEvent::Image& image)
{
    if (!environment_.cloudFiles) return;
    writes_.async([files = environment_.cloudFiles, store = environment_.flamelink, messageId = job.messageId, image] {
        // The file store is obtained on the queue, as uploading takes time and would hold up the
        // main thread.
        const auto cloud = files();
        if (!cloud || !store) return;
        AnyValue::Array paths;
        // A picture whose upload fails is skipped. With three pictures and one failure the message
        // gets two paths; when all fail it is left as it was and keeps its type.
        for (const auto& picture : image.images)
            if (auto id = cloud->uploadImage(picture)) paths.emplace_back("bestanden/" + *id);
        if (paths.empty()) return;
        AnyValue::Map fields{{"id", messageId}, {"beelden", AnyValue(std::move(paths))}, {"type", "beeld"}};
        if (image.modelIdentifier) fields.emplace("beeldModelIdentifier", *image.modelIdentifier);
        if (image.label) fields.emplace("beeldLabel", *image.label);
        (void)store->updateDocument("chatberichten", messageId, fields);
    });
}

// Entry point for command events that do not come through a run's own stream. The id is remembered
// first, so that from then on applyEvent() skips the same command and its output is not added
// twice.
void ChatRunCoordinator::updateCommand(const DesktopAgent::CommandEvent& event, const std::string& chatId)
{
    const auto& value = event.value;
    managedCommands_.insert(std::holds_alternative<DesktopAgent::CommandEvent::State>(value)
                                ? std::get<DesktopAgent::CommandEvent::State>(value).command.id
                                : std::get<DesktopAgent::CommandEvent::Output>(value).id);
    applyCommandEvent(event, chatId);
}

void ChatRunCoordinator::applyCommandEvent(const DesktopAgent::CommandEvent& event, const std::string& chatId)
{
    // Creates the chat's list at its first command.
    auto& list = commands_[chatId];
    const auto applied = list.apply(event);
    if (applied.stateEvent) {
        // Without a live run the list is still updated, but there is no message to hang a waiting
        // state on.
        if (const auto live = liveRuns_.find(chatId); live != liveRuns_.end()) {
            // Has to be read before track() below overwrites the state. It makes the notification
            // follow the change from running to waiting, so further output or states of a command
            // that is already waiting do not notify again.
            const bool wasWaiting = environment_.tracker && environment_.tracker->entries().contains(chatId) &&
                                    environment_.tracker->entries().find(chatId)->second.state == RunTracker::State::waiting;
            // The state follows the whole list: with two commands waiting and one decided the run
            // is still waiting, and it returns to running after the second.
            track(chatId, live->second->chatberichtId, applied.waiting ? TrackedState::waiting : TrackedState::running);
            if (applied.waiting && !wasWaiting) notify(DesktopActivity::Kind::commandApproval, chatId);
        }
    }
    Q_EMIT commandsChanged(QString::fromStdString(chatId));
}

// True means the decision was passed on, not that the command has acted on it. It is accepted only
// while the command is listed as waiting, so a second click after the state has changed has no
// effect.
bool ChatRunCoordinator::decideCommand(const DesktopAgent::DesktopCommand& command, bool approved,
                                       std::optional<DesktopAgent::CommandRemember> remember)
{
    const auto list = commands_.find(command.chatId);
    if (list == commands_.end() || !list->second.awaitsApproval(command.id)) return false;
    QThreadPool::globalInstance()->start([decideCommand = environment_.decideCommand,
                                          decideApproval = environment_.decideApproval, command, approved, remember] {
        // The command side gets the first chance. When it is absent or does not take the decision,
        // the general approvals receive it under the command's id.
        if (decideCommand && decideCommand(command, approved, remember)) return;
        if (decideApproval) decideApproval(command.id, approved, remember);
    });
    return true;
}

// Turns the agent's result into the stored message and ends the run. There are four outcomes: a
// pause at the step limit, an answer, a stop without an answer and an error. For an answer and an
// error the message is written first and the watchers are told after that write.
void ChatRunCoordinator::persistResult(const Job& job, std::uint64_t runId, const AgentRunResult& result)
{
    const auto live = ownLiveRun(job.chatId, runId);
    // A run stopped by the user has had its message marked by the stop; nothing here may overwrite it.
    if (!live) return;
    // From here stop() leaves the run alone and the chat accepts a new prompt, though the entry
    // stays in the map until the writes are done.
    live->finished = true;
    const auto& turn = live->turn;
    AnyValue::Array todos;
    for (const auto& todo : turn.todos) todos.push_back(todo.toJSON().anyValue());
    AnyValue::Array steps;
    for (const auto& step : turn.steps) steps.push_back(step.toJSON().anyValue());
    AnyValue::Array reasoning;
    if (!turn.reasoningText.empty()) reasoning.emplace_back(turn.reasoningText);

    // All three are needed: approveMoreSteps() takes the extra steps from the approval and the
    // thread from the checkpoint. A waiting result that lacks either is treated as one of the
    // other outcomes.
    if (result.status == RunStatus::waitingForApproval && result.recursionApproval && result.checkpoint) {
        // Paused at the step limit: the message stays in progress until the user decides.
        AnyValue::Map fields{{"status", "streaming"},
                             {"agentTodos", AnyValue(std::move(todos))},
                             {"deepAgent", result.checkpoint->toJSON().anyValue()}};
        if (!steps.empty()) fields.emplace("agentSteps", AnyValue(std::move(steps)));
        writeMessage(job, std::move(fields));
        // The pause and, further down, the job are kept under the chat's id. Approving or
        // declining takes both out again, so the two maps have to be filled together.
        recursionApprovals_.insert_or_assign(job.chatId, StepLimitPause{job.messageId, *result.recursionApproval, *result.checkpoint});
        track(job.chatId, job.messageId, TrackedState::waiting);
        notify(DesktopActivity::Kind::recursionApproval, job.chatId);
        // A paused run is not live: its thread has ended and approval launches a new run with a
        // new number.
        removeLiveRun(job.chatId, runId);
        pendingJobs_.insert_or_assign(job.chatId, job);
        return;
    }

    if (result.success) {
        const bool stopped = result.status == RunStatus::gestopt;
        // The result's own text goes first; the text collected from the stream is the substitute
        // when the result has none.
        const std::string answer = result.response.empty() ? turn.answerText : result.response;
        // A recovered turn adds to the tools of its first attempt without duplicates: {search,
        // read} followed by {read, write} is stored as {search, read, write}.
        std::vector<std::string> toolUse = job.recovery ? job.recovery->toolUse : std::vector<std::string>{};
        for (const auto& name : result.toolUse)
            if (std::ranges::find(toolUse, name) == toolUse.end()) toolUse.push_back(name);
        AnyValue::Map fields{{"response", answer},
                             {"status", stopped ? "gestopt" : "afgerond"},
                             {"toolUse", stringsAny(toolUse)},
                             {"stopReason", nullptr},
                             {"reasoningBlocks", AnyValue(std::move(reasoning))},
                             {"agentTodos", AnyValue(std::move(todos))}};
        if (turn.quiz) {
            fields.emplace("quizData", *turn.quiz);
            fields.emplace("type", "quiz");
        }
        if (!steps.empty()) fields.emplace("agentSteps", AnyValue(std::move(steps)));
        if (!result.nativeURLs.empty()) fields.emplace("internetUrls", stringsAny(result.nativeURLs));
        if (result.checkpoint) fields.emplace("deepAgent", result.checkpoint->toJSON().anyValue());
        if (result.plan) fields.emplace("agentPlan", result.plan->toJSON().anyValue());
        writeMessage(job, std::move(fields));
        if (result.checkpoint && result.checkpoint->outputCheckpointId)
            saveAgentMemory(job, AgentMemory{result.checkpoint->threadId, *result.checkpoint->outputCheckpointId, job.messageId});
        // The run ends for its watchers once its answer is stored.
        afterWrites([job, runId, stopped, titleAnswer = result.response.empty() ? answer : result.response](ChatRunCoordinator& c) {
            // The entry goes before the watchers hear of the end, so whoever reacts to runEnded
            // finds the chat without this run.
            c.removeLiveRun(job.chatId, runId);
            c.track(job.chatId, job.messageId, TrackedState::done);
            // A stopped turn is stored like an answer but gives no "completed" notification and no
            // title.
            if (!stopped) {
                c.notify(DesktopActivity::Kind::completed, job.chatId);
                c.updateChatTitle(job, titleAnswer);
            }
            Q_EMIT c.runEnded(QString::fromStdString(job.chatId), !stopped);
        });
        return;
    }
    if (result.status == RunStatus::gestopt && !result.errorCode) {
        removeLiveRun(job.chatId, runId);
        track(job.chatId, job.messageId, TrackedState::removed);
        Q_EMIT runEnded(QString::fromStdString(job.chatId), false);
        return;
    }
    // A failed run's quiz is kept before its error.
    if (turn.quiz) writeMessage(job, {{"quizData", *turn.quiz}, {"type", "quiz"}});
    // A known error code is translated under "LOCAL."; without a code the message is shown as
    // received.
    const std::string error = result.errorCode ? text("LOCAL." + *result.errorCode) : result.message;
    // Kept per message for uncertainCalls(), so the user can accept the calls whose effect is
    // unknown. recoverRun() removes them again.
    if (result.errorCode == "RECOVERY_UNCERTAIN") uncertain_.insert_or_assign(job.messageId, result.uncertainTools);
    // A failed recovery puts back the answer the message had before the attempt. Only without such
    // an answer does the error text become the response.
    AnyValue::Map fields{{"response", job.recoveryResponse ? *job.recoveryResponse
                                      : error.empty()      ? std::string("Fout bij generatie")
                                                           : error},
                         {"status", "error"},
                         {"reasoningBlocks", AnyValue(std::move(reasoning))},
                         {"agentTodos", AnyValue(std::move(todos))}};
    if (!steps.empty()) fields.emplace("agentSteps", AnyValue(std::move(steps)));
    // Replaces the stored prompt only when the run really changed it; otherwise the message keeps
    // what the user typed.
    if (result.redactedPrompt && *result.redactedPrompt != job.prompt) fields.emplace("prompt", *result.redactedPrompt);
    writeMessage(job, std::move(fields));
    // A recovery that needs a decision from the user is announced as such and not as a failure.
    const auto kind = result.errorCode == "RECOVERY_UNCERTAIN" ? DesktopActivity::Kind::resumeUncertain
                                                               : DesktopActivity::Kind::failed;
    afterWrites([job, runId, kind, error = error.empty() ? std::string("Fout bij AI generatie") : error](ChatRunCoordinator& c) {
        c.removeLiveRun(job.chatId, runId);
        c.track(job.chatId, job.messageId, TrackedState::error);
        c.notify(kind, job.chatId);
        Q_EMIT c.runEnded(QString::fromStdString(job.chatId), false);
        c.reportError(error);
    });
}

// Ends a run that never reached the agent, such as one refused by the policy or without an
// approved folder. The order is that of a failed result: mark, write, and only after the write
// remove, track and report.
void ChatRunCoordinator::failRun(const Job& job, std::uint64_t runId, std::string message, bool notifyUser)
{
    const auto live = ownLiveRun(job.chatId, runId);
    // A run already stopped or finished has its message written, and this late failure must not
    // replace it.
    if (!live || live->finished) return;
    live->finished = true;
    // As in persistResult(), an answer from before a recovery is worth more than the error and is
    // kept.
    writeMessage(job, {{"status", "error"}, {"response", job.recoveryResponse.value_or(message)}});
    afterWrites([job, runId, message = std::move(message), notifyUser](ChatRunCoordinator& c) {
        c.removeLiveRun(job.chatId, runId);
        c.track(job.chatId, job.messageId, TrackedState::error);
        if (notifyUser) c.notify(DesktopActivity::Kind::failed, job.chatId);
        Q_EMIT c.runEnded(QString::fromStdString(job.chatId), false);
        c.reportError(message);
    });
}

// Runs `work` on the main thread once all writes queued before it have been carried out. It waits
// for them but does not check them: the work also runs when a write failed.
void ChatRunCoordinator::afterWrites(std::function<void(ChatRunCoordinator&)> work)
{
    writes_.async([self = QPointer<ChatRunCoordinator>(this), work = std::move(work)]() mutable {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, work = std::move(work)] {
                if (self) work(*self);
            },
            Qt::QueuedConnection);
    });
}

// The second value says whether the model made the title. With false the chat's "heeftTitel" stays
// off, so the next finished turn asks for a title again; with true the title is settled.
std::pair<std::string, bool> ChatRunCoordinator::titleFrom(const std::optional<std::string>& modelTitle,
                                                           std::string_view prompt)
{
    if (modelTitle) {
        auto title = ChatTitleText::truncatedTitle(ChatTitleText::cleanedChatTitle(*modelTitle), ChatTitleText::titleLimit);
        // A model's title can be empty after cleaning, for instance when it held nothing usable;
        // then the prompt provides one as if the model had not answered.
        if (!title.empty()) return {std::move(title), true};
    }
    return {ChatTitleText::fallbackChatTitle(prompt), false};
}

// After an answer, gives the chat a title if it has none yet and adds the turn to its search text.
// It all happens on the write queue, so the chat is read after the writes before it, and turns do
// not build on each other's outdated search text.
void ChatRunCoordinator::updateChatTitle(const Job& job, std::string answer)
{
    // A continuation has no prompt of its own; the submission's text names the turn.
    const std::string prompt = job.prompt.empty() ? job.submission.text : job.prompt;
    writes_.async([store = environment_.flamelink, transport = environment_.transport, tenant = environment_.tenant,
                   local = environment_.store, ollama = environment_.ollama, account = account(),
                   language = RunPolicy::requestLanguage(environment_.language), job, prompt,
                   answer = std::move(answer)] {
        AnyValue::Map data;
        if (job.offline) {
            // A local chat's record is in the runtime's store; an unreadable one counts as empty.
            if (!local) return;
            if (auto stored = DesktopAgent::OfflineChats(local).localChatData(account, job.chatId); stored && *stored)
                data = std::move(**stored);
        } else {
            auto database = store->database("chats");
            if (!database) return;
            auto snapshot = (*database)->document("chats/" + job.chatId).get();
            // A chat that is gone or empty, for example removed during the run, is left alone.
            if (!snapshot || !snapshot->exists() || snapshot->data().empty()) return;
            data = snapshot->data();
        }
        const auto field = [&](std::string_view key) -> const AnyValue* {
            const auto found = data.find(std::string(key));
            return found == data.end() ? nullptr : &found->second;
        };
        AnyValue::Map fields{{"id", job.chatId}};
        std::string title;
        // The comparison with true also covers a value that is no boolean, which counts as no
        // title. A chat that has one keeps it, and only the search text below changes.
        if (const AnyValue* has = field("heeftTitel"); has && has->boolValue() == true) {
            const AnyValue* stored = field("titel");
            title = stored && stored->stringValue() ? *stored->stringValue() : "";
        } else {
            std::optional<std::string> modelTitle;
            if (job.offline) {
                if (ollama) modelTitle = titleWithLocalModel(*ollama, job);
            } else if (!job.model.isLocal && transport) {
                // The model writes a title in the backend, under the ids of this turn. A failed
                // request or a reply without a title leaves `modelTitle` empty, and titleFrom()
                // falls back on the prompt.
                JSONValue::Object request{
                    {"mode", "chat-title"},
                    {"requestId", lowerUUID()},
                    {"locale", tenant},
                    {"env", "production"},
                    {"language", language},
                    {"turn", JSONValue::object({{"chatId", job.chatId}, {"chatberichtId", job.messageId},
                                                {"interactionId", job.messageId}})},
                    {"prompt", prompt},
                };
                if (auto reply = transport->request("chat-title", JSONValue(std::move(request)))) {
                    const JSONValue* data = (*reply)["data"];
                    const JSONValue* titel = data ? (*data)["titel"] : nullptr;
                    if (titel && titel->stringValue()) modelTitle = *titel->stringValue();
                }
            }
            auto [made, fromModel] = titleFrom(modelTitle, prompt);
            title = made;
            fields.emplace("titel", made);
            fields.emplace("heeftTitel", fromModel);
        }
        const AnyValue* search = field("zoekTekst");
        // Built from the text stored so far plus this turn, so earlier turns remain findable. It
        // needs `title`, which both branches above have set.
        fields.emplace("zoekTekst",
                       ChatTitleText::chatSearchText(search && search->stringValue() ? std::optional(*search->stringValue())
                                                                                     : std::nullopt,
                                                     title, prompt, answer));
        if (job.offline) {
            // The local store takes the id as an argument, so it is not saved as a field as well.
            fields.erase("id");
            (void)DesktopAgent::OfflineChats(local).saveLocalChat(account, job.chatId, fields);
            return;
        }
        (void)store->updateDocument("chats", job.chatId, fields);
    });
}

std::optional<std::string> ChatRunCoordinator::titleWithLocalModel(const DesktopAgent::OllamaClient& ollama, const Job& job)
{
    // Cut at 4,000 graphemes, not bytes, so no character is split. A continuation has an empty
    // prompt and uses the submission's text.
    const auto prompt = DesktopCore::prefixGraphemes(job.prompt.empty() ? job.submission.text : job.prompt, 4000);
    const auto body = JSONValue::object(
        {{"model", job.model.identifier},
         {"stream", false},
         {"think", false},
         {"messages",
          JSONValue::array({JSONValue::object({{"role", "system"},
                                               {"content", "Give a short title (max 5 words) for this chat. Reply with the title only."}}),
                            JSONValue::object({{"role", "user"}, {"content", std::string(prompt)}})})}});
    std::string title;
    // Collects the pieces in order. A value without message content is passed over, and the result
    // is only used if the stream as a whole succeeded.
    const auto streamed = ollama.chatStream(body, [&](JSONValue value) {
        const JSONValue* message = value["message"];
        const JSONValue* content = message ? (*message)["content"] : nullptr;
        if (content && content->stringValue()) title += *content->stringValue();
    });
    if (!streamed) return std::nullopt;
    return trimmedText(title);
}

// Stops the chat's turn at whatever stage it is in. One still in preparation is only taken out of
// `preparing_`, which its pending continuation checks before launching. A live one is cancelled,
// removed and marked with the text received so far.
void ChatRunCoordinator::stop(const std::string& chatId, const std::string& reason)
{
    const auto found = liveRuns_.find(chatId);
    if (found == liveRuns_.end()) {
        preparing_.erase(chatId);
        return;
    }
    const auto live = found->second;
    // A finished run's answer is being stored; stopping it now would overwrite that answer.
    if (live->finished) return;
    live->cancellation.cancel();
    // Removed before the message is written: when the cancelled agent returns its result,
    // persistResult() finds no entry and cannot overwrite the stop.
    removeLiveRun(chatId, live->runId);
    track(chatId, live->chatberichtId, TrackedState::removed);
    // A minimal job, sufficient for writeMessage().
    Job job;
    job.chatId = chatId;
    job.messageId = live->chatberichtId;
    job.offline = live->offline;
    writeMessage(job, {{"status", "gestopt"}, {"stopReason", reason}, {"response", live->turn.answerText}});
    // Goes through the write queue, so the notice appears after the stopped message has been
    // handled.
    writes_.async([self = QPointer<ChatRunCoordinator>(this)] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self) self->setNotice(self->text("MESSAGE.GENERATION_STOPPED"));
            },
            Qt::QueuedConnection);
    });
}

// Passes an instruction to a running agent, addressed by the message it is answering. With no live
// run or no runner it returns false without a notice; a refusal by the runner does give one.
bool ChatRunCoordinator::steer(const std::string& chatId, std::string_view instruction)
{
    const auto live = liveRun(chatId);
    if (!live || !environment_.runner) return false;
    if (!environment_.runner->injectInstruction(live->chatberichtId, instruction)) {
        setNotice(text("LOCAL.STEERING_FAILED"));
        return false;
    }
    setNotice(text("LOCAL.STEERING_QUEUED"));
    return true;
}

// Lets the backend carry out the turn of a chat bound to a workflow. Nothing comes back here but
// success or failure, since the backend writes the answer into the message itself. The run gets a
// number and an entry like any other, so the chat is busy and can be stopped.
void ChatRunCoordinator::startWorkflow(Job job, Workflow workflow)
{
    auto live = std::make_shared<LiveRun>();
    live->runId = nextRunId_++;
    live->chatId = job.chatId;
    live->chatberichtId = job.messageId;
    live->workflow = true;
    liveRuns_.insert_or_assign(job.chatId, live);
    Q_EMIT liveRunsChanged();
    AnyValue::Map request{{"workflowId", workflow.id},
                          {"chatId", job.chatId},
                          {"chatberichtId", job.messageId},
                          {"prompt", job.submission.text},
                          {"modelIdentifier", job.model.identifier},
                          {"language", RunPolicy::requestLanguage(environment_.language)},
                          {"locale", environment_.tenant},
                          {"env", "production"},
                          {"attachments", AnyValue(job.submission.attachments)},
                          {"bestandsNamen", stringsAny(job.submission.fileNames)},
                          {"persistNativeChat", true}};
    // Sent only when a version was fixed at binding; leaving it out leaves the choice to the
    // backend.
    if (workflow.version) request.emplace("workflowVersion", *workflow.version);
    QThreadPool::globalInstance()->start([self = QPointer<ChatRunCoordinator>(this), functions = environment_.functions,
                                          router = environment_.router, store = environment_.flamelink,
                                          request = std::move(request), job, runId = live->runId,
                                          token = live->cancellation]() mutable {
        const auto backend = functions ? functions() : nullptr;
        std::optional<std::string> failure;
        if (!backend) failure = "unavailable";
        else if (auto reply = BackendCallable(backend, "executeWorkflow", 900.0, router).call(AnyValue(std::move(request)), token);
                 !reply)
            failure = reply.error().description();
        if (failure) {
            // The workflow may have stored its answer before failing: only a message still in
            // progress takes the error.
            if (auto database = store->database("chatberichten")) {
                auto snapshot = (*database)->document("chatberichten/" + job.messageId).get();
                const AnyValue* status = snapshot && snapshot->exists() ? snapshot->get("status") : nullptr;
                if (status && status->stringValue() && *status->stringValue() == "streaming")
                    (void)store->updateDocument("chatberichten", job.messageId,
                                                {{"id", job.messageId}, {"status", "error"}, {"response", *failure}});
            }
        }
        // Sent on success as well, because only here does the chat stop being busy.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, job, runId, failure] {
                if (!self) return;
                // A run stopped in the meantime has no entry any more, and then there is nothing
                // to finish or remove.
                if (const auto live = self->ownLiveRun(job.chatId, runId)) live->finished = true;
                if (failure) self->reportError(*failure);
                self->removeLiveRun(job.chatId, runId);
            },
            Qt::QueuedConnection);
    });
}

// Points into the map, so it is valid only until the pause is approved, declined or replaced.
const ChatRunCoordinator::StepLimitPause* ChatRunCoordinator::stepLimitPause(const std::string& chatId) const
{
    const auto found = recursionApprovals_.find(chatId);
    return found == recursionApprovals_.end() ? nullptr : &found->second;
}

// Continues a turn that paused at its step limit, as a new run on the same message and thread.
void ChatRunCoordinator::approveMoreSteps(const std::string& chatId)
{
    // Taking the pause out at once makes a second approval do nothing, so one pause cannot start
    // two runs.
    const auto pause = recursionApprovals_.extract(chatId);
    if (pause.empty()) return;
    Q_EMIT liveRunsChanged();
    auto pending = pendingJobs_.extract(chatId);
    if (pending.empty()) return;
    Job job = std::move(pending.mapped());
    // A continuation has no prompt of its own; the turn keeps its submission.
    job.prompt.clear();
    // Makes execute() use the thread and checkpoint set here and skip the history. With 50
    // additional steps and an approval count of 1, the new run gets a limit of 50 and a count of
    // 2.
    job.resume = true;
    job.threadId = pause.mapped().metadata.threadId;
    job.checkpointId = pause.mapped().approval.checkpointId;
    job.recursionLimit = pause.mapped().approval.additionalSteps;
    job.recursionApprovalCount = pause.mapped().approval.approvalCount + 1;
    launch(std::move(job));
}

// Ends a turn that paused at its step limit. No run is active by then, so there is nothing to
// cancel: the message alone has to be closed.
void ChatRunCoordinator::declineMoreSteps(const std::string& chatId)
{
    auto pause = recursionApprovals_.extract(chatId);
    if (pause.empty()) return;
    Q_EMIT liveRunsChanged();
    auto pending = pendingJobs_.extract(chatId);
    if (pending.empty()) return;
    track(chatId, pause.mapped().messageId, TrackedState::removed);
    auto metadata = pause.mapped().metadata;
    // Changed in the stored metadata as well as in the message, so both say the turn has stopped.
    // The checkpoint in it is kept.
    metadata.status = "gestopt";
    Job job = std::move(pending.mapped());
    job.messageId = pause.mapped().messageId;
    // The parked job tells whether the message is in the cloud or in the local store.
    writeMessage(job, {{"response", text("AGENT_PROGRESS.STOPPED_BEFORE_COMPLETION")},
                       {"status", "gestopt"},
                       {"deepAgent", metadata.toJSON().anyValue()}});
}

ChatRunCoordinator::Submission ChatRunCoordinator::allowedSubmission(Submission submission) const
{
    // A missing callback means uploads are allowed. If they are not, the files and pictures go,
    // but the text and its annotations are still sent.
    if (!environment_.fileUploadAllowed || environment_.fileUploadAllowed()) return submission;
    submission.attachments.clear();
    submission.fileNames.clear();
    submission.repeatDocuments.clear();
    submission.images.clear();
    return submission;
}

// Answers an existing message again. The old answer is kept as a version, the message is reset and
// a new run starts on it; where the policy makes messages immutable, the new answer goes to a
// copy.
void ChatRunCoordinator::regenerate(const ChatMessage& message, const std::string& chatId, Model model,
                                    std::optional<std::string> folder)
{
    if (!RunPolicy::isDocumentID(chatId) || !RunPolicy::isDocumentID(message.id)) return;
    const bool local = chatId.starts_with("offline-");
    if (offlineMode() && !local) return reportError(text("OFFLINE_MODE.CLOUD_CHAT_BLOCKED"));
    if (isBusy(chatId)) return;
    // Set before the question about the prompt cache, so no second turn can start while the user
    // is choosing.
    preparing_.insert(chatId);
    auto proceed = [self = QPointer<ChatRunCoordinator>(this), message, chatId, model, folder, local]() mutable {
        if (!self) return;
        // The chat was taken out by a stop while the question was open, and nothing has been
        // changed yet.
        if (!self->preparing_.contains(chatId)) return;
        auto& environment = self->environment_;
        // The stored submission passes the same upload check as a new one; its pictures are
        // fetched again on the write queue.
        Submission submission{message.prompt, {}, message.fileNames, message.textAnnotations, message.repeatDocuments};
        for (const auto& attachment : message.attachments)
            if (attachment.objectValue()) submission.attachments.push_back(attachment.anyValue());
        const bool uploadsAllowed = !environment.fileUploadAllowed || environment.fileUploadAllowed();
        submission = self->allowedSubmission(std::move(submission));
        // The backend is told whether the same model answers again or another one. The comparison
        // needs the message as it was, before the reset overwrites its model.
        const std::string action = model.identifier == message.modelIdentifier ? "regenerate" : "regenerate_with_model";
        const auto nowMillis = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   environment.clock->wallNow().time_since_epoch())
                                   .count();
        self->writes_.async([self, store = environment.flamelink, functions = environment.functions, local,
                             runtime = environment.store, account = self->account(),
                             cloudFiles = uploadsAllowed && !local ? environment.cloudFiles : nullptr,
                             router = environment.router, tenant = environment.tenant,
                             language = RunPolicy::requestLanguage(environment.language), message, chatId, model,
                             folder, submission = std::move(submission), action, nowMillis]() mutable {
            // The single way out of this task. It returns to the main thread with an error, or
            // with a job and perhaps a notice, and there releases the chat in every case.
            const auto finish = [&](std::optional<std::string> error, std::optional<std::string> notice,
                                    std::optional<Job> job) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, chatId, error = std::move(error), notice = std::move(notice), job = std::move(job)]() mutable {
                        if (!self) return;
                        // Read and cleared in one step: 0 means a stop came during the
                        // preparation.
                        const bool stillWanted = self->preparing_.erase(chatId) > 0;
                        // Keys of this flow are translated here; a backend's refusal is shown as received.
                        if (error) return self->reportError(error->starts_with("CHAT.") ? self->text(*error) : *error);
                        if (notice) self->setNotice(self->text(*notice));
                        if (!job) return;
                        if (!stillWanted) {
                            // By now the message has been reset to "streaming", so it must be
                            // closed here or it would seem to be in progress for ever.
                            self->writeMessage(*job, {{"status", "gestopt"}, {"stopReason", "user"}});
                            return;
                        }
                        self->launch(std::move(*job));
                    },
                    Qt::QueuedConnection);
            };
            // Shadows the translator with one that returns the key: this runs on the write queue,
            // and finish() translates on the main thread.
            const auto text = [](std::string_view key) { return std::string(key); };
            submission.images = submissionFromMessage(message, local, cloudFiles).images;
            // All that belonged to the old answer, set to empty, with the new model filled in.
            // Used for the message itself and for its copy.
            AnyValue::Map reset{{"status", "streaming"},           {"response", ""},
                                {"documentExports", AnyValue::Map{}}, {"reasoningBlocks", AnyValue::Array{}},
                                {"agentTodos", AnyValue::Array{}},  {"agentSteps", AnyValue::Array{}},
                                {"currentTools", AnyValue::Array{}}, {"statusMessage", ""},
                                {"beelden", AnyValue::Array{}},     {"modelIdentifier", model.identifier},
                                {"label", model.label}};
            Job job;
            job.chatId = chatId;
            job.messageId = message.id;
            // Must follow the line that adds the pictures only for the submission's sake; the
            // prompt itself is made from the text, annotations and repeated documents.
            job.prompt = promptOf(submission);
            job.submission = submission;
            job.model = model;
            job.folder = folder;
            job.action = action;
            job.regenerateFrom = message.id;
            if (local) {
                // A local chat regenerates without the backend: its versions and reset stay on this computer.
                job.offline = true;
                if (!runtime) return finish(text("CHAT.REGENERATE_ERROR"), std::nullopt, std::nullopt);
                const DesktopAgent::OfflineChats chats(runtime);
                // The old answer is archived before the reset clears it, so a failure between the
                // two leaves the answer in place.
                if (auto entry = MessageVersionArchive::entry(message, nowMillis)) {
                    const AnyValue* versions = nullptr;
                    // Has to stay in scope until the versions are appended, since `versions`
                    // points into it.
                    const auto stored = chats.localChatMessages(account, chatId);
                    if (stored)
                        for (const auto& document : *stored)
                            if (const auto id = document.find("id"); id != document.end() && id->second == AnyValue(message.id))
                                if (const auto found = document.find("versies"); found != document.end()) versions = &found->second;
                    (void)chats.updateLocalChatMessage(
                        account, message.id,
                        {{"versies", AnyValue(MessageVersionArchive::appended(versions, std::move(*entry)))}});
                }
                if (!chats.updateLocalChatMessage(account, message.id, reset))
                    return finish(text("CHAT.REGENERATE_ERROR"), std::nullopt, std::nullopt);
                return finish(std::nullopt, std::nullopt, std::move(job));
            }
            (void)store->updateDocument("chats", chatId, {{"id", chatId}, {"modelIdentifier", model.identifier}});
            const auto backend = functions ? functions() : nullptr;
            if (!backend) return finish(text("CHAT.CANNOT_REGENERATE"), std::nullopt, std::nullopt);
            // Only a preview, to learn whether the message may be changed; execute() asks for the
            // policy of the actual run.
            AnyValue::Map preview{{"chatId", chatId},         {"chatberichtId", message.id}, {"locale", tenant},
                                  {"env", "production"},      {"language", language},       {"schoolId", ""},
                                  {"toolSettings", AnyValue::Map{}}, {"policyPreviewOnly", true}};
            auto reply = BackendCallable(backend, "prepareLocalGenerationPolicy", std::nullopt, router).call(AnyValue(std::move(preview)));
            if (!reply) return finish(text("CHAT.CANNOT_REGENERATE"), std::nullopt, std::nullopt);
            // An explicit refusal is shown in the backend's own words, with a general text when it
            // gives none.
            if (const AnyValue* success = (*reply)["success"]; success && success->boolValue() == false) {
                const AnyValue* refusal = (*reply)["message"];
                return finish(refusal && refusal->stringValue() ? *refusal->stringValue() : text("CHAT.CANNOT_REGENERATE"),
                              std::nullopt, std::nullopt);
            }
            const AnyValue* data = (*reply)["data"];
            const AnyValue* immutable = data && data->mapValue() ? (*data)["immutableChatberichten"] : nullptr;
            auto database = store->database("chatberichten");
            if (!database) return finish(text("CHAT.REGENERATE_ERROR"), std::nullopt, std::nullopt);
            auto snapshot = (*database)->document("chatberichten/" + message.id).get();
            // A failed read is not the same as a missing document: going on would archive or copy
            // from nothing.
            if (!snapshot) return finish(text("CHAT.REGENERATE_ERROR"), std::nullopt, std::nullopt);
            const AnyValue::Map stored = snapshot->exists() ? snapshot->data() : AnyValue::Map{};
            if (immutable && immutable->boolValue() == true) {
                // Answered messages stay as they are: the new answer goes to a copy.
                AnyValue::Map copy = stored;
                // Left out of the copy because they describe the original's identity, its versions
                // or how its answer came about.
                for (const char* key : {"_fl_meta_", "id", "versies", "internetUrls", "immutableInClosedMode",
                                        "regeneratedFromChatberichtId", "regenerationAction", "bronGebruik",
                                        "bronWaarschuwing", "deepAgent", "agentPlan", "stopReason", "vervaltOp"})
                    copy.erase(key);
                // Laid over the copy before the id and origin are set below, which must not be
                // overwritten by it.
                for (auto& [key, value] : reset) copy.insert_or_assign(key, value);
                // For message A the copy gets a new id B and names A as its origin.
                // `regenerateFrom` stays A, so the history of the new run is cut at the original
                // message.
                job.messageId = lowerUUID();
                copy.insert_or_assign("id", job.messageId);
                copy.insert_or_assign("versies", AnyValue::Array{});
                copy.insert_or_assign("internetUrls", AnyValue::Array{});
                copy.insert_or_assign("immutableInClosedMode", true);
                copy.insert_or_assign("regeneratedFromChatberichtId", message.id);
                copy.insert_or_assign("regenerationAction", action);
                if (!store->createDocument("chatberichten", job.messageId, copy))
                    return finish(text("CHAT.REGENERATE_ERROR"), std::nullopt, std::nullopt);
                return finish(std::nullopt, text("CHAT.CLOSED_MODE_NEW_VERSION"), std::move(job));
            }
            if (auto entry = MessageVersionArchive::entry(message, nowMillis)) {
                // Appended to the versions in the store and not to those of the message in memory,
                // which may be older.
                const auto found = stored.find("versies");
                (void)store->updateDocument(
                    "chatberichten", message.id,
                    {{"id", message.id},
                     {"versies", AnyValue(MessageVersionArchive::appended(found == stored.end() ? nullptr : &found->second,
                                                                          std::move(*entry)))}});
            }
            if (!store->updateFields("chatberichten", message.id, reset))
                return finish(text("CHAT.REGENERATE_ERROR"), std::nullopt, std::nullopt);
            finish(std::nullopt, std::nullopt, std::move(job));
        });
    };
    // The question is asked only when a provider is involved. Otherwise `proceed` runs directly,
    // so the same steps follow in both cases.
    if (!local && !model.isLocal && environment_.ensurePromptCacheChoice)
        environment_.ensurePromptCacheChoice(model.provider, std::move(proceed));
    else
        proceed();
}

// Rebuilds a submission from a stored message. It uses no member state, which is why regenerate()
// and recoverRun() can call it away from the main thread; downloading the pictures makes that
// necessary.
ChatRunCoordinator::Submission
ChatRunCoordinator::submissionFromMessage(const ChatMessage& message, bool localChat,
                                          const std::function<std::shared_ptr<CloudFileStore>()>& cloudFiles)
{
    Submission submission{message.prompt, {}, message.fileNames, message.textAnnotations, message.repeatDocuments};
    for (const auto& attachment : message.attachments)
        if (attachment.objectValue()) submission.attachments.push_back(attachment.anyValue());
    // The text part is complete at this point. A local chat has no pictures in the cloud, and a
    // null `cloudFiles` is how the callers say that none may be fetched.
    if (localChat || !cloudFiles) return submission;
    const auto paths = ChatHistory::resubmittedImagePaths(message);
    if (paths.empty()) return submission;
    const auto files = cloudFiles();
    if (!files) return submission;
    for (const auto& path : paths) {
        // A picture that cannot be fetched or is no picture is left out; the rest still goes.
        const auto name = ChatHistory::storedFileName(path);
        const auto type = CloudFileStore::contentType(name);
        // Judged by the name before downloading, so other files are not fetched in vain.
        if (!type.starts_with("image/")) continue;
        auto downloaded = files->downloadFile(path);
        if (!downloaded) continue;
        std::vector<std::uint8_t> bytes;
        if (std::ifstream in(*downloaded, std::ios::binary); in)
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::error_code ignored;
        // Removes the download together with its folder, after the bytes have been read. A failure
        // to remove it is ignored, as the picture itself is already in memory.
        std::filesystem::remove_all(downloaded->parent_path(), ignored);
        if (bytes.empty()) continue;
        // The model gets the picture inline: a PNG becomes "data:image/png;base64," followed by
        // its encoded bytes.
        submission.images.push_back({name, "data:" + type + ";base64," + DesktopCore::base64Encode(bytes)});
    }
    return submission;
}

// Takes up a turn that was interrupted, on the same message. The submission is rebuilt on a pool
// thread, since its pictures may have to be downloaded, and the run is launched from the main
// thread. `acceptedCallIds` names the tool calls whose unknown outcome the user accepts.
void ChatRunCoordinator::recoverRun(const std::string& chatId, const ChatMessage& message, Model model,
                                    std::optional<std::string> folder, std::vector<std::string> acceptedCallIds)
{
    if (!RunPolicy::isDocumentID(chatId) || !RunPolicy::isDocumentID(message.id) || isBusy(chatId)) return;
    const bool local = chatId.starts_with("offline-");
    if (offlineMode() && !local) return reportError(text("OFFLINE_MODE.CLOUD_CHAT_BLOCKED"));
    preparing_.insert(chatId);
    // Like a new submission, a resubmitted one passes the closed mode's upload check.
    const bool uploadsAllowed = !environment_.fileUploadAllowed || environment_.fileUploadAllowed();
    QThreadPool::globalInstance()->start([self = QPointer<ChatRunCoordinator>(this),
                                          cloudFiles = uploadsAllowed ? environment_.cloudFiles : nullptr,
                                          chatId, message, model = std::move(model), folder = std::move(folder),
                                          accepted = std::move(acceptedCallIds), local]() mutable {
        auto submission = submissionFromMessage(message, local, cloudFiles);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, chatId, message = std::move(message), model = std::move(model), folder = std::move(folder),
             accepted = std::move(accepted), local, submission = std::move(submission)]() mutable {
                // A stop during the preparation took the chat out of `preparing_`.
                if (!self || self->preparing_.erase(chatId) == 0) return;
                // The user has decided on these calls; should the new run be uncertain again,
                // persistResult() stores a new list.
                self->uncertain_.erase(message.id);
                // Checked again on the main thread, because the permission may have changed while
                // the pictures were fetched.
                submission = self->allowedSubmission(std::move(submission));
                Job job;
                job.chatId = chatId;
                job.messageId = message.id;
                job.prompt = promptOf(submission);
                job.submission = std::move(submission);
                job.model = std::move(model);
                job.folder = std::move(folder);
                job.offline = local;
                job.recover = true;
                job.acceptUncertain = {accepted.begin(), accepted.end()};
                // The checkpoint the turn began with, which execute() uses when there is no step
                // limit checkpoint.
                if (message.deepAgent) job.inputCheckpointId = message.deepAgent->inputCheckpointId;
                // Kept so that a failed recovery can put the earlier answer back in place of its
                // error.
                if (!message.response.empty()) job.recoveryResponse = message.response;
                // Comes last because it moves the message from which the lines above still read.
                // launch() takes the earlier steps and tasks from it.
                job.recovery = std::move(message);
                self->launch(std::move(job));
            },
            Qt::QueuedConnection);
    });
}

// Null when the message has no open question; the pointer is valid until recoverRun() removes the
// list.
const std::vector<DesktopAgent::UncertainToolCall>* ChatRunCoordinator::uncertainCalls(const std::string& messageId) const
{
    const auto found = uncertain_.find(messageId);
    return found == uncertain_.end() ? nullptr : &found->second;
}

// Stores the answers to a quiz as a new message and has the backend assess them. No local run is
// involved, so the chat is kept busy through `submittingQuiz_`. Every path of the worker ends in
// finish(), which releases it.
void ChatRunCoordinator::submitQuizAnswers(const ChatMessage& quiz, const QuizAnswers& answers,
                                           const std::string& chatId, Model model)
{
    if (offlineMode() || chatId.starts_with("offline-")) return reportError(text("OFFLINE_MODE.CLOUD_FEATURE_UNAVAILABLE"));
    if (isBusy(chatId) || !quiz.quizJSON) return;
    // Both identifiers become document paths.
    if (!RunPolicy::isDocumentID(chatId) || !RunPolicy::isDocumentID(quiz.id)) return;
    // The backend does the assessment and cannot use a model on this computer, so the first
    // available model takes its place. Without any the quiz stays unanswered.
    if (model.isLocal) {
        const auto models = environment_.availableModels ? environment_.availableModels() : std::vector<Model>{};
        if (models.empty()) return reportError(text("CHAT.MODEL_MISSING"));
        model = models.front();
    }
    submittingQuiz_.insert(chatId);
    Q_EMIT submittingQuizChanged();
    // Collects everything that needs the main thread, such as texts and the system prompt, so the
    // worker can do without the coordinator.
    QuizSubmission::Turn turn{chatId,
                              lowerUUID(),
                              text("CHAT.QUIZ_SUBMITTED_PROMPT"),
                              messageSystemPrompt(chatId),
                              model.identifier,
                              model.label,
                              QuizSubmission::result(*quiz.quizJSON, answers)};
    auto request = QuizSubmission::request(turn, environment_.tenant, environment_.language);
    QThreadPool::globalInstance()->start([self = QPointer<ChatRunCoordinator>(this), store = environment_.flamelink,
                                          functions = environment_.functions, router = environment_.router, turn,
                                          request = std::move(request), quizId = quiz.id,
                                          unknownError = text("CHAT.UNKNOWN_ERROR")]() mutable {
        // `errorKey` is translated on the main thread; the detail is shown as received.
        const auto finish = [&](std::optional<std::string> errorKey, std::optional<std::string> detail = std::nullopt) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, chatId = turn.chatId, errorKey = std::move(errorKey), detail = std::move(detail)] {
                    if (!self) return;
                    // Released before the error is shown, so the user can try again at once.
                    self->endQuizSubmission(chatId);
                    if (errorKey) self->reportError(self->text(*errorKey) + (detail ? ": " + *detail : std::string()));
                },
                Qt::QueuedConnection);
        };
        auto document = QuizSubmission::messageDocument(turn);
        if (!store) return finish("CHAT.GENERIC_ERROR");
        auto chats = store->database("chats");
        if (!chats) return finish("CHAT.GENERIC_ERROR");
        document.emplace("chat", (*chats)->document("chats/" + turn.chatId).value());
        // The new message and the result on the quiz go in one call, as they belong together.
        if (!store->createDocumentAndUpdate("chatberichten", turn.messageId, document, quizId,
                                            {{"id", quizId}, {"quizResultaat", AnyValue(turn.result)}}))
            return finish("CHAT.GENERIC_ERROR");

        std::optional<std::string> failure;
        const auto backend = functions ? functions() : nullptr;
        if (!backend) {
            failure = unknownError;
        } else if (auto reply = BackendCallable(backend, "generateAIResponse", QuizSubmission::evaluationTimeout, router)
                                    .call(AnyValue(std::move(request)));
                   !reply) {
            const auto description = reply.error().description();
            failure = description.empty() ? unknownError : description;
        } else {
            // A reply that arrived can still report a failure in its content, so it is examined
            // before the submission counts as done.
            failure = QuizSubmission::replyFailure(*reply, unknownError);
        }
        if (!failure) return finish(std::nullopt);
        // The backend may have ended the message before the call failed; only an open one takes the error.
        const AnyValue* status = nullptr;
        // Declared outside the block below because `status` points into it and is used after that
        // block.
        std::optional<CloudBackend::DocumentSnapshot> snapshot;
        if (auto database = store->database("chatberichten")) {
            if (auto read = (*database)->document("chatberichten/" + turn.messageId).get(); read && read->exists()) {
                snapshot = std::move(*read);
                status = snapshot->get("status");
            }
        }
        if (QuizSubmission::takesError(status))
            (void)store->updateDocument("chatberichten", turn.messageId,
                                        {{"id", turn.messageId}, {"status", "error"}, {"response", *failure}});
        finish("CHAT.GENERATION_ERROR", *failure);
    });
}

void ChatRunCoordinator::endQuizSubmission(const std::string& chatId)
{
    // Signals only when the chat was really being submitted, so a second call is harmless.
    if (submittingQuiz_.erase(chatId) > 0) Q_EMIT submittingQuizChanged();
}

// Takes the chat back to just before message `index` by deleting that message and all after it.
// `done` gets the deleted prompt so that it can be edited and sent again, or none when nothing was
// restored.
void ChatRunCoordinator::restoreCheckpoint(int index, std::vector<ChatMessage> messages, const std::string& chatId,
                                           std::function<void(std::optional<std::string>)> done)
{
    // The negative test has to come first: cast to size_t, -1 would become a huge number.
    if (index < 0 || static_cast<std::size_t>(index) >= messages.size() || isBusy(chatId) ||
        !RunPolicy::isDocumentID(chatId)) {
        if (done) done(std::nullopt);
        return;
    }
    const bool local = chatId.starts_with("offline-");
    writes_.async([self = QPointer<ChatRunCoordinator>(this), store = environment_.flamelink, runtime = environment_.store,
                   account = account(), local, index, messages = std::move(messages), chatId,
                   done = std::move(done)]() mutable {
        std::optional<std::string> failure;
        std::optional<std::shared_ptr<CloudBackend::Firestore>> database;
        if (local) {
            if (!runtime) failure = "no local store";
        } else if (auto opened = store->database("chatberichten")) {
            database = *opened;
        } else {
            failure = opened.error().description();
        }
        // With five messages and index 2, messages 2, 3 and 4 are removed. The first failure ends
        // the loop; what was deleted before it stays deleted, and the chat's memory is then left
        // alone.
        for (std::size_t at = static_cast<std::size_t>(index); !failure && at < messages.size(); ++at) {
            // The id becomes part of a document path, so each one is checked just before it is
            // used.
            if (!RunPolicy::isDocumentID(messages[at].id)) {
                failure = "invalid message id";
                break;
            }
            if (local) {
                if (auto removed = DesktopAgent::OfflineChats(runtime).deleteLocalChatMessage(account, messages[at].id); !removed)
                    failure = removed.error().description();
            } else if (auto removed = (*database)->document("chatberichten/" + messages[at].id).remove(); !removed) {
                failure = removed.error().description();
            }
        }
        if (!failure) {
            // The next turn must not go on from a deleted one. At index 0 the memory is cleared
            // with null; otherwise it is set back to the checkpoint that the message before
            // `index` ended with.
            std::optional<AnyValue> memory;
            if (index == 0) {
                memory = AnyValue(nullptr);
            } else if (const auto& before = messages[static_cast<std::size_t>(index) - 1].deepAgent;
                       before && before->outputCheckpointId) {
                memory = AnyValue(AgentMemory{before->threadId, *before->outputCheckpointId,
                                              messages[static_cast<std::size_t>(index) - 1].id}
                                      .fields());
            }
            if (memory && local) (void)DesktopAgent::OfflineChats(runtime).saveLocalChat(account, chatId, {{"deepAgentMemory", *memory}});
            else if (memory) (void)store->updateDocument("chats", chatId, {{"id", chatId}, {"deepAgentMemory", *memory}});
        }
        // Only for the notice: five messages and index 2 give 3. The prompt is taken from the copy
        // in memory, as the stored message is gone.
        const auto count = messages.size() - static_cast<std::size_t>(index);
        auto prompt = messages[static_cast<std::size_t>(index)].prompt;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, failure = std::move(failure), count, prompt = std::move(prompt), done = std::move(done)] {
                if (!self) return;
                if (failure) {
                    self->reportError(self->text("MESSAGE.RESTORE_ERROR") + ": " + *failure);
                    if (done) done(std::nullopt);
                    return;
                }
                self->setNotice(self->text("MESSAGE.RESTORE_SUCCESS") + " (" + std::to_string(count) + ")");
                if (done) done(prompt);
            },
            Qt::QueuedConnection);
    });
}

} // namespace Korvane
