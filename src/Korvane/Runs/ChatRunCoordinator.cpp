// How a submitted prompt becomes a run and the run a stored answer, with its events and decisions.

#include "Korvane/Runs/ChatRunCoordinator.h"

#include "Korvane/ChatData/ChatHistory.h"
#include "Korvane/ChatData/MessageVersionArchive.h"
#include "Korvane/ChatData/MessageVersionWriter.h"
#include "Korvane/ChatData/AgentMemory.h"
#include "Korvane/ChatData/RunPolicy.h"
#include "Korvane/ChatData/WorkingContext.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Runs/QuizSubmitter.h"
#include "Korvane/Runs/RunDecisions.h"
#include "Korvane/Runs/RunHooks.h"
#include "Korvane/Runs/RunLauncher.h"
#include "Korvane/Runs/RunRecorder.h"
#include "Korvane/Runs/RunRecovery.h"
#include "Korvane/Runs/RunWatchers.h"
#include "Korvane/Runs/TurnRecords.h"
#include "Korvane/Runs/WorkflowRuns.h"

#include "DesktopAgent/Goals/ChatGoals.h"
#include "DesktopAgent/Support/AgentIdentifiers.h"

#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <set>
#include <utility>

namespace Korvane {

using DesktopAgent::AgentEvent;
using DesktopAgent::AgentRunResult;
using DesktopAgent::RunStatus;
using DesktopCore::AnyValue;

namespace {

// Turns a submitted prompt into a stored message and a run, and the run's end into a stored
// answer. A prompt waits for the prompt-cache choice, is written through the write queue and is
// then launched; the agent works on a pool thread and its reports are posted back to the main
// thread. Live runs are kept by chat and carry a run id that late reports are checked against, so
// a report of a stopped or replaced run cannot end the chat's newer one. Whatever must follow a
// stored answer goes through afterWrites, behind the writes queued before it.
AnyValue::Map quizFields(const std::string& quiz)
{
    return {{"quizData", quiz}, {"type", "quiz"}};
}

// The chat's messages by the signed-in user, as the content store holds them; a failed read is none.
std::vector<CloudBackend::DocumentSnapshot> chatMessages(const FlamelinkStore& store, const std::string& chatId,
                                                         std::optional<std::size_t> last)
{
    auto query = store.query("chatberichten");
    auto chats = store.database("chats");
    if (!query || !chats) return {};
    // The chat field is compared with a document reference, not with the id as text, which is why
    // the chats database is opened as well. The second condition leaves out messages that others
    // wrote in the same chat.
    auto filtered = query->where("chat", CloudBackend::FilterOperator::equal,
                                 AnyValue((*chats)->document("chats/" + chatId).value()))
                        .where("_fl_meta_.createdBy", CloudBackend::FilterOperator::equal, AnyValue(store.uid()));
    // Sorted by creation and cut from the end: with a limit of 50, a chat of 70 messages gives its
    // last 50, oldest first. Without a limit no date order is set either, so a caller that passes
    // none cannot count on one.
    if (last)
        filtered = filtered.orderBy("_fl_meta_.createdDate").limitToLast(static_cast<std::int64_t>(*last));
    auto snapshot = filtered.get();
    if (!snapshot) return {};
    return std::move(snapshot->documents);
}

} // namespace

std::string ChatRunCoordinator::perDocumentPrompt(const ComposerSubmission& submission)
{
    return ChatHistory::perDocumentPrompt(submission.text, submission.textAnnotations, submission.repeatDocuments);
}

// Gives the messages before the turn being answered, in the order of the list, without the message
// itself and without the versions it regenerates. With A, B, C (made from B) and a new D made from
// C, the walk goes from C to B, the list is cut at B, and the history is A alone.
std::vector<ChatMessage> ChatRunCoordinator::priorTurns(const std::vector<ChatMessage>& messages, std::string_view messageId,
                                                       const std::optional<std::string>& regenerateFrom)
{
    // A regeneration's copy points at the message it answers again; the chain leads to the turn's first.
    // It ends at a link to a message the chat no longer holds, and a message is never its own history.
    std::string target(regenerateFrom.value_or(std::string(messageId)));
    // Serves twice: an id that is already in it ends the walk, so two messages pointing at each
    // other cannot loop forever, and every version met on the way is kept out of the history
    // below.
    std::set<std::string, std::less<>> seen{target};
    for (bool followed = true; followed;) {
        followed = false;
        const auto found = std::ranges::find(messages, target, &ChatMessage::id);
        if (found == messages.end() || !found->regeneratedFromChatberichtId()) break;
        const auto& earlier = *found->regeneratedFromChatberichtId();
        if (std::ranges::find(messages, earlier, &ChatMessage::id) != messages.end() && seen.insert(earlier).second) {
            target = earlier;
            followed = true;
        }
    }
    // When the target is not in the list, this is the end of the list, and all messages but the
    // one being answered count as earlier turns.
    auto end = std::ranges::find(messages, target, &ChatMessage::id);
    std::vector<ChatMessage> earlier;
    for (auto at = messages.begin(); at != end; ++at)
        if (at->id != messageId && !seen.contains(at->id)) earlier.push_back(*at);
    // Drops from the front, so the most recent turns stay: with a limit of 10 and 13 turns found,
    // the first three go.
    if (earlier.size() > ChatHistory::priorTurnLimit)
        earlier.erase(earlier.begin(), earlier.end() - ChatHistory::priorTurnLimit);
    return earlier;
}

std::vector<DesktopAgent::AgentMessage> ChatRunCoordinator::loadHistory(const FlamelinkStore& store, const Job& job)
{
    std::vector<ChatMessage> messages;
    // The read limit counts the message itself and its regenerated versions too; priorTurns takes
    // those out afterwards, so fewer turns than were read may remain. A failed read gives an empty
    // history and no error.
    for (const auto& document : chatMessages(store, job.chatId, ChatHistory::historyReadLimit))
        messages.push_back(ChatMessage::fromDocument(std::string(document.id()), document.data()));
    return ChatHistory::history(priorTurns(messages, job.messageId, job.regenerateFrom));
}

std::vector<std::string> ChatRunCoordinator::retainedCheckpointIDs(const FlamelinkStore& store, const std::string& chatId,
                                                                   bool offline)
{
    // A chat kept on this computer has no cloud messages to read.
    if (offline) return {};
    std::vector<AnyValue::Map> documents;
    // Read without a limit, so checkpoints named by the chat's oldest messages are found as well
    // as those of recent ones.
    for (const auto& document : chatMessages(store, chatId, std::nullopt)) documents.push_back(document.data());
    return ChatHistory::retainedCheckpointIDs(documents);
}

ToolsIntegrations::ImageGenerationSources
ChatRunCoordinator::imageGenerationSources(const FlamelinkStore& store, const Job& job, std::optional<std::string> imageModel,
                                           const ChatHistory::StoragePathResolver& resolve)
{
    std::vector<std::pair<std::string, AnyValue::Map>> earlier;
    for (const auto& document : chatMessages(store, job.chatId, ChatHistory::imageReadLimit))
        earlier.emplace_back(std::string(document.id()), document.data());
    // A turn's message is stored before its run starts, so the read above can return it among the
    // earlier ones; its id goes along to tell it apart from them.
    return ChatHistory::imageSources(job.submission.attachments, earlier, job.messageId,
                                     ChatHistory::ownFilePrefix(store.tenant(), store.uid()), std::move(imageModel), resolve);
}

std::string ChatRunCoordinator::messageSystemPrompt(const std::string& chatId) const
{
    return RunLauncher::messagePrompt(environment_, chatId, [this](std::string_view key) { return text(key); });
}

void ChatRunCoordinator::setTrackedChanges(const std::string& chatId, bool on)
{
    // An equal value is stored silently.
    const bool changed = on ? trackedChangesChats_.insert(chatId).second : trackedChangesChats_.erase(chatId) > 0;
    if (changed) Q_EMIT trackedChangesChanged(QString::fromStdString(chatId));
}

ChatRunCoordinator::ChatRunCoordinator(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment))
{
    // Owned by the coordinator as its QObject parent, so nothing here deletes it.
    promptCache_ = new PromptCacheConsent(environment_.promptCacheServices, this);
    // Filled in before the parts below receive the environment, so they get this default too. The
    // guarded pointer covers a call that comes after the consent object has been destroyed;
    // proceed is then not called.
    if (!environment_.ensurePromptCacheChoice)
        environment_.ensurePromptCacheChoice = [consent = QPointer<PromptCacheConsent>(promptCache_)](
                                                   const std::string& provider, std::function<void()> proceed) {
            if (consent) consent->ensureChoice(provider, std::move(proceed));
        };
    // Made once every member is: the parts keep the environment and the write queue.
    RunHooks hooks{this,
                   [this](std::string_view key) { return text(key); },
                   [this](std::string message) { reportError(std::move(message)); },
                   [this](std::string notice) { setNotice(std::move(notice)); },
                   [this](const std::string& chatId) { return isBusy(chatId); },
                   [this](const std::string& chatId) {
                       // The hooks are given by position, and several share one signature, such as
                       // the one that asks whether a chat is busy and the one that asks whether it
                       // is preparing. Two of those swapped would still compile, so their order
                       // has to follow the members of RunHooks.
                       if (preparing_.insert(chatId).second) Q_EMIT preparingChanged(QString::fromStdString(chatId));
                   },
                   [this](const std::string& chatId) { return preparing_.contains(chatId); },
                   [this](const std::string& chatId) {
                       // Read before endPreparing clears it. The answer tells the caller whether
                       // the preparation was still on: after a stop has ended it, this gives
                       // false, and the caller can leave the run unstarted.
                       const bool wasPreparing = preparing_.contains(chatId);
                       endPreparing(chatId);
                       return wasPreparing;
                   },
                   [this](const std::string& chatId) { endPreparing(chatId); },
                   [this](Job job) { launch(std::move(job)); },
                   [this](std::string_view key, const TranslationParameters& parameters) { return text(key, parameters); }};
    recorder_ = std::make_unique<RunRecorder>(environment_, writes_);
    watchers_ = std::make_unique<RunWatchers>(environment_);
    decisions_ = std::make_unique<RunDecisions>();
    // Takes a reference to the recorder, so the recorder has to be made first. The hooks are
    // copied here because the quiz submitter below still needs them.
    recovery_ = std::make_unique<RunRecovery>(environment_, writes_, *recorder_, hooks);
    workflows_ = std::make_unique<WorkflowRuns>();
    // The last use of the hooks, which are moved away here; a part added after this line would get
    // empty ones.
    quizzes_ = std::make_unique<QuizSubmitter>(environment_, std::move(hooks), [this] { Q_EMIT submittingQuizChanged(); });
}

ChatRunCoordinator::~ChatRunCoordinator()
{
    // Asks each run still held to stop but does not wait for it. The pool thread has its own copy
    // of the token, and events it yields afterwards are dropped once the coordinator is gone.
    for (auto& [chatId, live] : liveRuns_) live->cancellation.cancel();
}

std::string ChatRunCoordinator::text(std::string_view key) const
{
    // Without a translator the key itself is shown, so a sentence is never empty for lack of one.
    return environment_.text ? environment_.text(key) : std::string(key);
}

std::string ChatRunCoordinator::text(std::string_view key, const TranslationParameters& parameters) const
{
    // Without a translator that takes parameters the plain sentence is used and the parameters are
    // lost; with neither translator the result is the key.
    return environment_.textWith ? environment_.textWith(key, parameters) : text(key);
}

void ChatRunCoordinator::setLastError(std::optional<std::string> message)
{
    // An error equal to the one shown emits nothing, so the same failure twice in a row is heard
    // once, unless the error was cleared with nullopt in between.
    if (lastError_ == message) return;
    lastError_ = std::move(message);
    Q_EMIT lastErrorChanged();
}

void ChatRunCoordinator::reportError(std::string message)
{
    setLastError(std::move(message));
}

void ChatRunCoordinator::setNotice(std::optional<std::string> notice)
{
    if (notice_ == notice) return;
    notice_ = std::move(notice);
    Q_EMIT noticeChanged();
}

// Runs the work on the main thread once the writes queued before this call are done: a task that
// writes nothing takes its place at the end of the queue and posts the work from there. Writes
// queued later are not waited for, so work that queues a write and needs it landed calls
// afterWrites again, as persistResult does for the title.
void ChatRunCoordinator::afterWrites(std::function<void(ChatRunCoordinator&)> work)
{
    writes_.async([self = QPointer<QObject>(this), coordinator = this, work = std::move(work)] {
        // The raw pointer is used only inside the posted work, which is tied to the guarded owner.
        // The work is copied into that post rather than moved, since the outer task is not
        // mutable.
        RunHooks::post(self, [coordinator, work] { work(*coordinator); });
    });
}

// Keeps three outcomes apart: a read that failed, a tenant without a limits document, and the
// document itself. A failed read must not pass for a tenant that has set no limits, so every
// failure on the way gives readFailed.
DesktopAgent::TenantLimits ChatRunCoordinator::loadTenantLimits(const FlamelinkStore& store)
{
    auto query = store.query("limieten");
    if (!query) return DesktopAgent::TenantLimits::readFailed();
    auto snapshot = query->limit(1).get();
    if (!snapshot) return DesktopAgent::TenantLimits::readFailed();
    if (snapshot->empty()) return DesktopAgent::TenantLimits::noDocument();
    return DesktopAgent::TenantLimits::document(
        DesktopCore::JSONValue::fromAny(DesktopCore::AnyValue(snapshot->documents.front().data())));
}

std::string ChatRunCoordinator::workingContext(const FlamelinkStore& store, const DesktopCore::AnyValue* memory,
                                               const std::string& chatId, const std::string& uid)
{
    std::vector<DesktopCore::AnyValue::Map> decisions;
    // The user's recorded decisions for the chat; a failed read is none.
    if (auto database = store.database("documenten")) {
        // The query sets no order; sortedDecisions puts the result in order below. Filtering on
        // the creator as well as the chat keeps decisions recorded by other users out of this
        // user's context.
        auto snapshot = (*database)
                            ->collection("documenten")
                            .where("chatId", CloudBackend::FilterOperator::equal, DesktopCore::AnyValue(chatId))
                            .where("_fl_meta_.createdBy", CloudBackend::FilterOperator::equal, DesktopCore::AnyValue(uid))
                            .get();
        if (snapshot)
            for (const auto& document : snapshot->documents) decisions.push_back(document.data());
    }
    return WorkingContext::workingContextText(memory, WorkingContext::sortedDecisions(std::move(decisions)));
}

void ChatRunCoordinator::updateMessage(const Job& job, DesktopCore::AnyValue::Map fields)
{
    recorder_->updateMessage(job, std::move(fields));
}

void ChatRunCoordinator::saveAgentMemory(const Job& job, const std::string& threadId, const std::string& activeCheckpointId)
{
    // The memory names the thread, the checkpoint to go on from and the message that set it, and
    // the three are always written together.
    recorder_->recordAgentMemory(job, AgentMemory{threadId, activeCheckpointId, job.messageId});
}

// The output checkpoint is passed apart from the metadata because it is optional there; the
// callers test that it is present before they hand it over.
void ChatRunCoordinator::recordActiveCheckpoint(const Job& job, const DesktopAgent::CheckpointMetadata& checkpoint,
                                                const std::string& outputCheckpointId)
{
    saveAgentMemory(job, checkpoint.threadId, outputCheckpointId);
}

void ChatRunCoordinator::requestTitle(const Job& job, std::string answer, std::string interactionId)
{
    updateChatTitle(job, std::move(answer), std::move(interactionId));
}

void ChatRunCoordinator::updateChatTitle(const Job& job, std::string answer, std::string interactionId)
{
    recorder_->recordTitle(job, std::move(answer), std::move(interactionId));
}

const std::set<std::string>& ChatRunCoordinator::submittingQuiz() const
{
    return quizzes_->submittingQuiz();
}

// Covers a turn from the first preparation to the end of its run. A run marked finished no longer
// counts, although it stays in liveRuns_ until its answer is written, so a new prompt can be
// accepted in that gap; startLiveRun then replaces the entry.
bool ChatRunCoordinator::isBusy(const std::string& chatId) const
{
    if (preparing_.contains(chatId) || quizzes_->submittingQuiz().contains(chatId) || submitting_.contains(chatId)) return true;
    const auto found = liveRuns_.find(chatId);
    return found != liveRuns_.end() && !found->second->finished;
}

// Also true in the gap where isBusy is false already: the run has finished, but its answer is
// still being written.
bool ChatRunCoordinator::holdsRun(const std::string& chatId) const { return isBusy(chatId) || liveRuns_.contains(chatId); }

// The pointer is good only until the chat's entry is replaced or removed, so it is for use at once
// and not for keeping. A finished run is returned too while its entry stands.
const ChatRunCoordinator::LiveRun* ChatRunCoordinator::liveRun(const std::string& chatId) const
{
    const auto found = liveRuns_.find(chatId);
    return found == liveRuns_.end() ? nullptr : found->second.get();
}

const ChatCommandList* ChatRunCoordinator::commands(const std::string& chatId) const
{
    return decisions_->commands(chatId);
}

// The check every late report goes through. If run 4 of a chat is stopped and run 5 started, a
// report of run 4 gets null here and leaves run 5 alone. The shared pointer also keeps the state
// usable for a caller that removes the run from the map halfway.
std::shared_ptr<ChatRunCoordinator::LiveRun> ChatRunCoordinator::ownLiveRun(const std::string& chatId,
                                                                           std::uint64_t runId) const
{
    const auto found = liveRuns_.find(chatId);
    if (found == liveRuns_.end() || found->second->runId != runId) return nullptr;
    return found->second;
}

// Removes the entry only if it still belongs to this run, and returns whether it did, so a caller
// can tell its own ending from one that a stop or a newer run has already taken over.
bool ChatRunCoordinator::removeLiveRun(const std::string& chatId, std::uint64_t runId)
{
    const auto found = liveRuns_.find(chatId);
    if (found == liveRuns_.end() || found->second->runId != runId) return false;
    liveRuns_.erase(found);
    Q_EMIT liveRunsChanged();
    return true;
}

AnyValue::Map ChatRunCoordinator::messageDocument(const Job& job) const
{
    const auto assistant = environment_.assistantContext ? environment_.assistantContext(job.chatId) : std::nullopt;
    TurnRecords::MessageContext context{assistant ? assistant->assistentId : std::string(), messageSystemPrompt(job.chatId)};
    // Only a workflow bound to the chat is named in the message; without one both fields keep
    // their defaults. The assistant's id is likewise empty when the chat has no assistant.
    if (const auto* workflow = workflows_->bound(job.chatId)) {
        context.workflowId = workflow->id;
        context.workflowVersion = workflow->version;
    }
    return TurnRecords::messageDocument(job, std::move(context));
}

void ChatRunCoordinator::startNewChat(ComposerSubmission submission, Model model, std::optional<std::string> folder,
                                      std::function<void(std::optional<std::string>)> done, bool planMode,
                                      std::optional<std::string> projectId, std::optional<std::string> cloudProjectId)
{
    // A cloud provider's prompt-cache choice is made before its first chat is stored.
    RunHooks::afterPromptCacheChoice(environment_, this, !offlineMode(), model,
                                     [this, submission = std::move(submission), model, folder = std::move(folder),
                                      done = std::move(done), planMode, projectId = std::move(projectId),
                                      cloudProjectId = std::move(cloudProjectId)]() mutable {
                                         createChat(std::move(submission), std::move(model), std::move(folder),
                                                    std::move(done), planMode, std::move(projectId), std::move(cloudProjectId));
                                     });
}

void ChatRunCoordinator::createChat(ComposerSubmission submission, Model model, std::optional<std::string> folder,
                                    std::function<void(std::optional<std::string>)> done, bool planMode,
                                    std::optional<std::string> projectId, std::optional<std::string> cloudProjectId)
{
    const bool offline = offlineMode();
    // The prefix is what marks a chat as kept on this computer: submit, writeSubmission,
    // stoppedJob and applyVersion all tell it by that. A local chat whose id lacked it would be
    // handled as a cloud chat from its second prompt on.
    auto job = TurnRecords::job((offline ? "offline-" : "") + DesktopAgent::newUUIDString(), offline,
                                allowedSubmission(std::move(submission)), std::move(model), std::move(folder));
    auto chat = TurnRecords::chatDocument(job, text("CHAT.NEW_CHAT"), messageSystemPrompt(job.chatId), environment_.schoolId);
    // Only the cloud knows cloud projects.
    if (cloudProjectId && !cloudProjectId->empty() && !offline) chat.insert_or_assign("projectId", *cloudProjectId);
    auto message = messageDocument(job);
    // Checked before the chat is added to submitting_, so this way out has no hold to release.
    if (offline && !environment_.store) {
        reportError(text("CHAT.CREATE_CHAT_ERROR", {{"message", text("LOCAL.STORE_UNAVAILABLE")}}));
        if (done) done(std::nullopt);
        return;
    }
    // Both ways through the callback below release this hold; one that forgot to would leave the
    // chat busy for good.
    submitting_.insert(job.chatId);
    RunHooks::offload(
        this, &writes_,
        [stores = TurnRecords::Stores{environment_.flamelink, environment_.store, account()}, job, chat = std::move(chat),
         message = std::move(message), projectId = std::move(projectId)] {
            // Works on copies only, since it runs on the write queue and not on the main thread.
            // The job is copied rather than moved because the callback needs it as well.
            return TurnRecords::createChat(stores, job, chat, message, projectId);
        },
        [this, job, done = std::move(done), planMode](TurnRecords::ChatCreation created) mutable {
            // A stored chat is in plan mode before its first message is written, also when that write fails.
            if (created.chatStored && planMode) setPlanMode(job.chatId, true);
            // A chat that was stored without its first message ends here too: the caller gets no
            // chat id, and no run starts.
            if (created.failure) {
                submitting_.erase(job.chatId);
                reportError(text("CHAT.CREATE_CHAT_ERROR", {{"message", *created.failure}}));
                if (done) done(std::nullopt);
                return;
            }
            // Copied first, because launch takes the job. Releasing the hold and launching happen
            // in one step on the main thread, so the chat is never seen as free in between, and
            // done is called when the run is already registered.
            const auto chatId = job.chatId;
            submitting_.erase(chatId);
            launch(std::move(job));
            if (done) done(chatId);
        });
}

// The return value says whether the prompt was accepted; done says whether its run started. A
// refusal gives false through both at once, while an accepted prompt whose write fails returns
// true here and calls done with false later.
bool ChatRunCoordinator::submit(ComposerSubmission submission, const std::string& chatId, Model model,
                                std::optional<std::string> folder, std::vector<std::string> seedTodos,
                                std::function<void(bool started)> done)
{
    const auto refuse = [&done] {
        if (done) done(false);
        return false;
    };
    if (offlineMode() && !chatId.starts_with("offline-")) {
        reportError(text("OFFLINE_MODE.CLOUD_CHAT_BLOCKED"));
        return refuse();
    }
    // The chat id becomes a document path: one that is no plain document id is refused before it is used.
    if (!RunPolicy::isDocumentID(chatId)) {
        // No description of its own: the sentence alone, without the empty line the description would take.
        auto sentence = text("CHAT.CREATE_MESSAGE_ERROR", {{"message", ""}});
        while (!sentence.empty() && std::isspace(static_cast<unsigned char>(sentence.back()))) sentence.pop_back();
        reportError(std::move(sentence));
        return refuse();
    }
    // Refused without an error message, unlike the two cases above; the caller learns of it only
    // through the result.
    if (isBusy(chatId)) return refuse();
    // Busy until its run is launched: a second prompt meanwhile would start a second run in the chat
    // whose live state replaces the first's. A stop does not end this hold; the run starts.
    submitting_.insert(chatId);
    RunHooks::afterPromptCacheChoice(environment_, this, !chatId.starts_with("offline-"), model,
                                     [this, submission = std::move(submission), chatId, model, folder = std::move(folder),
                                      seedTodos = std::move(seedTodos), done = std::move(done)]() mutable {
                                         writeSubmission(std::move(submission), chatId, std::move(model),
                                                         std::move(folder), std::move(seedTodos), std::move(done));
                                     });
    return true;
}

void ChatRunCoordinator::writeSubmission(ComposerSubmission submission, const std::string& chatId, Model model,
                                         std::optional<std::string> folder, std::vector<std::string> seedTodos,
                                         std::function<void(bool started)> done)
{
    const bool localChat = chatId.starts_with("offline-");
    const auto assistant =
        !localChat && environment_.assistantContext ? environment_.assistantContext(chatId) : std::nullopt;
    // The upload rule is applied to what the user submitted, before the assistant makes its own
    // changes.
    submission = allowedSubmission(std::move(submission));
    if (assistant && assistant->apply) submission = assistant->apply(std::move(submission));
    auto job = TurnRecords::job(chatId, localChat, std::move(submission), std::move(model), std::move(folder));
    job.seedTodos = std::move(seedTodos);
    auto message = messageDocument(job);
    // Looked up in the same step as the message document above, which names the bound workflow, so
    // the stored message and the run that follows agree even if the chat is bound to another
    // workflow while the write is under way.
    auto workflow = workflows_->forTurn(chatId, job.offline, assistant);
    auto stored = [this, job, workflow = std::move(workflow), done = std::move(done)](std::optional<std::string> failure) mutable {
        // Released before the result is looked at, so a failed write frees the chat as well.
        submitting_.erase(job.chatId);
        if (failure) {
            reportError(text("CHAT.CREATE_MESSAGE_ERROR", {{"message", *failure}}));
            // A caller that hears the result keeps the prompt itself (the follow-up queue); the composer's
            // prompt comes back to the composer.
            if (done) return done(false);
            Q_EMIT submissionNotStored(QString::fromStdString(job.chatId), QString::fromStdString(job.submission.text),
                                       job.submission.textAnnotations);
            return;
        }
        // Only a prompt that was stored makes its model the chat's model, and only for a cloud
        // chat.
        if (!job.offline) rememberChatModel(job.model, job.chatId);
        // A turn takes one of three ways: a library item's workflow, another workflow that applies
        // to the turn, or the local agent. Each registers its live run before it returns, so the
        // chat stays busy although the hold above is gone.
        if (workflow && workflow->libraryItem) startAssistantWorkflow(std::move(job), *workflow);
        else if (workflow) workflowRequest(std::move(job), workflow->id, workflow->version);
        else launch(std::move(job));
        if (done) done(true);
    };
    createMessageDocument(job, std::move(message), std::move(stored));
}

void ChatRunCoordinator::createMessageDocument(const Job& job, DesktopCore::AnyValue::Map message,
                                               std::function<void(std::optional<std::string> failure)> done)
{
    // Answers at once, before this call returns, whereas the other way answers after the write. A
    // caller has to have its own state in order before calling, since done may run inside the
    // call.
    if (job.offline && !environment_.store) return done(text("LOCAL.STORE_UNAVAILABLE"));
    RunHooks::offload(
        this, &writes_,
        [stores = TurnRecords::Stores{environment_.flamelink, environment_.store, account()}, job,
         message = std::move(message)] { return TurnRecords::addMessage(stores, job, message); },
        std::move(done));
}

void ChatRunCoordinator::rememberChatModel(const Model& model, const std::string& chatId)
{
    // The chat record is written only when the chat runs on another model than last time.
    if (environment_.chatModel && environment_.chatModel(chatId) == model.identifier) return;
    // Noted before the write is queued, so a second prompt on the same model returns above instead
    // of queueing the same update again.
    if (environment_.rememberChatModel) environment_.rememberChatModel(chatId, model.identifier);
    writes_.async([flamelink = environment_.flamelink, chatId, identifier = model.identifier] {
        // The result is dropped on purpose: the turn goes on whether or not the chat record took
        // the model.
        if (flamelink) (void)flamelink->updateDocument("chats", chatId, {{"id", chatId}, {"modelIdentifier", identifier}});
    });
}

void ChatRunCoordinator::setPlanMode(const std::string& chatId, bool on)
{
    // Nothing changed if a chat to switch on was in the set already, or one to switch off was not;
    // listeners then hear nothing.
    if (on ? !planMode_.insert(chatId).second : planMode_.erase(chatId) == 0) return;
    Q_EMIT planModeChanged(QString::fromStdString(chatId));
}

void ChatRunCoordinator::bindWorkflow(const std::string& chatId, std::string workflowId, std::optional<std::int64_t> version)
{
    workflows_->bind(chatId, {std::move(workflowId), version});
}

// Registers the run that the reports will look up. Everything that reports on a run needs this
// entry first, so it is made before the work starts, for agent runs and workflows alike.
std::shared_ptr<ChatRunCoordinator::LiveRun> ChatRunCoordinator::startLiveRun(const Job& job, bool workflow)
{
    auto live = std::make_shared<LiveRun>();
    // Ids only go up and are shared by all chats, so no two runs of this coordinator have the same
    // one.
    live->runId = nextRunId_++;
    // Stays after the live run has been removed, so overtaken can still tell whether the chat has
    // begun a newer run.
    latestRunOfChat_[job.chatId] = live->runId;
    live->chatId = job.chatId;
    live->chatberichtId = job.messageId;
    live->prompt = job.prompt;
    live->offline = job.offline;
    live->workflow = workflow;
    live->startedAt = environment_.clock->monotonicNow();
    // Starts equal to the start time, so a run that has not sent any event yet is measured from
    // its beginning.
    live->lastChunkAt = live->startedAt;
    if (job.recovery) {
        live->setText(job.recovery->response);
        live->setReasoning(job.recovery->reasoning());
        live->setTodos(job.recovery->todos());
        live->setSteps(job.recovery->steps());
    }
    // Replaces an earlier entry, such as a finished run whose answer is still being written. That
    // run's own removal compares run ids and so leaves this entry in place.
    liveRuns_.insert_or_assign(job.chatId, live);
    Q_EMIT liveRunsChanged();
    return live;
}

void ChatRunCoordinator::launch(Job job)
{
    // The live run and the watchers read the job, so it is moved away only in the last call.
    auto live = startLiveRun(job, false);
    watchers_->start(job.chatId, job.messageId, job.folder);
    runJob(std::move(job), std::move(live));
}

void ChatRunCoordinator::runJob(Job job, std::shared_ptr<LiveRun> live)
{
    // Both ids are copied out before the job and the live state are moved into execute.
    const auto chatId = job.chatId;
    const auto runId = live->runId;
    execute(std::move(job), std::move(live), [self = QPointer<QObject>(this), c = this, chatId, runId] {
        RunHooks::post(self, [c, chatId, runId] {
            // Posted behind the run's own reports, which therefore still find the run unfinished;
            // failRun and finishWithAnswer would ignore it otherwise. It also settles a run that
            // ended without any report, which would keep the chat busy.
            if (const auto own = c->ownLiveRun(chatId, runId)) own->finished = true;
            c->watchers_->reportActiveRuns();
        });
    });
}

void ChatRunCoordinator::execute(Job job, std::shared_ptr<LiveRun> live, std::function<void()> ended)
{
    // Gathered on the main thread, because the members and the environment's functions read here
    // must not be touched from the pool thread below.
    auto inputs = RunLauncher::gather(environment_, job, trackedChangesChats_.contains(job.chatId),
                                      planMode_.contains(job.chatId), [this](std::string_view key) { return text(key); });
    // Made while the job is still whole; the capture below moves it away.
    auto events = consumeEvents(live->runId, job);
    QThreadPool::globalInstance()->start([self = QPointer<QObject>(this), c = this, job = std::move(job), runId = live->runId,
                                          token = live->cancellation, inputs = std::move(inputs), events = std::move(events),
                                          ended = std::move(ended)] {
        // Each report comes back to the main thread; only the event report outlives the run.
        const auto back = [&](std::function<void()> work) { RunHooks::post(self, std::move(work)); };
        // The reports capture the task's own variables by reference. That holds only because
        // prepare and runLocalAgent are finished with them before the task returns; whatever is
        // posted takes copies, since the task may be over by the time it runs.
        RunLauncher::Reports reports;
        reports.failed = [&](std::string message, bool notifyUser) {
            back([c, job, runId, message = std::move(message), notifyUser] { c->failRun(job, runId, message, notifyUser); });
        };
        reports.offlinePermission = [&](bool allowed, AnyValue::Map policy) {
            back([store = inputs.environment.storeOfflineSession, allowed, policy = std::move(policy)] { store(allowed, policy); });
        };
        reports.starting = [&](AnyValue::Map fields) {
            back([c, job, fields = std::move(fields)] { c->updateMessage(job, fields); });
        };
        reports.interaction = [&](std::string interactionId) {
            back([c, chatId = job.chatId, runId, interactionId = std::move(interactionId)] {
                // The id is kept for the title request at the end of the run; a run that no longer
                // owns the chat has no place to keep it.
                if (const auto own = c->ownLiveRun(chatId, runId)) own->interactionId = interactionId;
            });
        };
        reports.notice = [&](std::string key, TranslationParameters parameters) {
            back([c, key = std::move(key), parameters = std::move(parameters)] {
                // Translated here and not on the pool thread, so the translator is called on the
                // main thread only.
                c->setNotice(c->text(key, parameters));
            });
        };
        reports.events = events;
        reports.answered = [&](std::string answer) {
            back([c, job, runId, answer = std::move(answer)] { c->finishWithAnswer(job, runId, answer); });
        };
        reports.finished = [&](AgentRunResult result) {
            back([c, job, runId, result = std::move(result)] { c->persistResult(job, runId, result); });
        };
        // When prepare gives nothing back, no agent is started. The call to ended follows in both
        // cases, so the run is marked finished either way.
        if (const auto prepared = RunLauncher::prepare(job, inputs, token, reports)) runLocalAgent(*prepared);
        ended();
    });
}

AgentEventContinuation ChatRunCoordinator::consumeEvents(std::uint64_t runId, const Job& job)
{
    // Only the chat, the message and the offline flag are copied, so an open stream does not hold
    // on to the prompt and its attachments. Whatever handles an event must not read any other
    // field of this job: the rest has its default value.
    Job target;
    target.chatId = job.chatId;
    target.messageId = job.messageId;
    target.offline = job.offline;
    return {this, [c = this, runId, target = std::move(target)](const AgentEvent& event) {
                c->applyEvent(runId, target, event);
            }};
}

void ChatRunCoordinator::applyEvent(std::uint64_t runId, const Job& job, const AgentEvent& event)
{
    const auto& chatId = job.chatId;
    // May be null, after a stop or once a newer run has taken the chat; the steps that need the
    // live state test for it.
    const auto live = ownLiveRun(chatId, runId);
    // Every event, a command's streamed output too, shows the run is still moving.
    if (live) live->setLastChunkAt(environment_.clock->monotonicNow());
    // Its own task, so the command service's events already queued are applied first.
    if (const auto* command = event.as<AgentEvent::Command>())
        return RunHooks::post(this, [this, event = command->event, chatId] { forwardCommandEvent(event, chatId); });
    // After a stop the live state is gone; the window, the notice and the message still take the event.
    if (live && live->turn.apply(event)) Q_EMIT liveRunChanged(QString::fromStdString(chatId));
    if (const auto* notice = event.as<AgentEvent::PolicyNotice>()) setNotice(notice->text);
    if (const auto* goal = event.as<AgentEvent::Goal>(); goal && environment_.goalChanged)
        environment_.goalChanged(chatId, goal->goal);
    if (const auto* page = event.as<AgentEvent::Browser>(); page && environment_.openPage) environment_.openPage(chatId, page->url);
    if (const auto* step = event.as<AgentEvent::Step>(); step && environment_.showFile)
        if (const auto file = DesktopAgent::LiveTurn::sidePanelFile(step->step)) environment_.showFile(chatId, *file);
    // Stored whether or not the run is still live, so a checkpoint, plan or image that arrives
    // just after a stop is still written to its message.
    if (const auto* checkpoint = event.as<AgentEvent::Checkpoint>()) storeCheckpoint(job, checkpoint->metadata, runId);
    else if (const auto* plan = event.as<AgentEvent::Plan>()) storePlan(job, plan->plan);
    else if (const auto* image = event.as<AgentEvent::Image>())
        storeGeneratedImages(job, image->images, image->modelIdentifier, image->label);
    // Sent also when the event left the turn's content as it was, since the time of the last sign
    // of life has moved. Command events have returned earlier and do not reach this.
    if (live) Q_EMIT liveRunsChanged();
}

// Answers what ownLiveRun cannot once a run has been removed. After run 7 is stopped this stays
// false for run 7 until run 8 starts in the same chat, and is true from then on.
bool ChatRunCoordinator::overtaken(const std::string& chatId, std::uint64_t runId) const
{
    const auto latest = latestRunOfChat_.find(chatId);
    return latest != latestRunOfChat_.end() && latest->second != runId;
}

DesktopAgent::AgentRunResult ChatRunCoordinator::runAgent(const DesktopAgent::AgentRunner& runner,
                                                          const DesktopAgent::AgentRunRequest& request,
                                                          const DesktopAgent::ChatModel& model,
                                                          DesktopAgent::ToolContext& context,
                                                          const DesktopCore::CancellationToken& token)
{
    return runner.run(request, model, context, token);
}

void ChatRunCoordinator::storeCheckpoint(const Job& job, const DesktopAgent::CheckpointMetadata& checkpoint,
                                         std::uint64_t runId)
{
    recorder_->storeCheckpoint(job, checkpoint);
    // A finished turn's checkpoint is where the chat's next turn goes on from, unless that turn began already.
    if (checkpoint.status == "afgerond" && checkpoint.outputCheckpointId && !overtaken(job.chatId, runId))
        recordActiveCheckpoint(job, checkpoint, *checkpoint.outputCheckpointId);
}

void ChatRunCoordinator::storePlan(const Job& job, const DesktopAgent::AgentPlan& plan) { recorder_->storePlan(job, plan); }

void ChatRunCoordinator::storeGeneratedImages(const Job& job, std::vector<DesktopAgent::GeneratedImage> images,
                                              std::optional<std::string> modelIdentifier, std::optional<std::string> label)
{
    recorder_->storeGeneratedImages(job, {std::move(images), std::move(modelIdentifier), std::move(label)});
}

// A command's events can arrive by two routes: through the run's stream and through updateCommand.
// Once updateCommand has seen a command it is managed there, and the copy from the run's stream is
// dropped, so an event is not applied twice.
void ChatRunCoordinator::forwardCommandEvent(const DesktopAgent::CommandEvent& event, const std::string& chatId)
{
    if (decisions_->managedCommands().contains(event.commandID())) return;
    applyCommandEvent(event, chatId);
}

void ChatRunCoordinator::updateCommand(const DesktopAgent::CommandEvent& event, const std::string& chatId)
{
    // Marked before the event is applied, so copies that the run's stream brings later are left
    // out by forwardCommandEvent.
    decisions_->manageCommand(event.commandID());
    applyCommandEvent(event, chatId);
}

void ChatRunCoordinator::applyCommandEvent(const DesktopAgent::CommandEvent& event, const std::string& chatId)
{
    const auto applied = decisions_->apply(event, chatId);
    if (applied.stateEvent) {
        // Without a live run the chat's entry is done, failed or paused at its step limit; the pause
        // waits for the user's answer, which a late command's end would otherwise show as running.
        if (const auto live = liveRuns_.find(chatId); live != liveRuns_.end())
            watchers_->commandsWaiting(chatId, applied.waiting, applied.asksApproval);
        else if (applied.asksApproval) // a command asks also after its chat's run has ended or stopped
            watchers_->notify(DesktopActivity::Kind::commandApproval, chatId);
    }
    // Sent for output as well as for changes of state, and also when the chat has no live run.
    Q_EMIT commandsChanged(QString::fromStdString(chatId));
}

void ChatRunCoordinator::decideCommand(const DesktopAgent::DesktopCommand& command, bool approved,
                                       std::optional<DesktopAgent::CommandRemember> remember)
{
    // Off the main thread: the command manager and the approval centre answer on their own executors.
    QThreadPool::globalInstance()->start([decideCommand = environment_.decideCommand,
                                          decideApproval = environment_.decideApproval, command, approved, remember] {
        // Uses copies of the two functions, so the user's decision is still delivered when the
        // coordinator is gone by then.
        RunDecisions::deliver(decideCommand, decideApproval, command, approved, remember);
    });
}

// Settles a run in one of four ways, tried in this order: paused at the step limit, succeeded,
// stopped, failed. A result that is both successful and stopped is taken as a success, so its
// answer is stored, though listeners hear it as stopped.
void ChatRunCoordinator::persistResult(const Job& job, std::uint64_t runId, const AgentRunResult& result)
{
    const auto live = ownLiveRun(job.chatId, runId);
    // A run the user stopped was ended by the stop, which also marked its message; nothing here may overwrite it.
    if (!live) return;
    // Set before any write is queued: from here on stop leaves the run alone, so it cannot
    // overwrite the answer that is on its way, and the chat accepts a new prompt.
    live->finished = true;
    const auto& turn = live->turn;

    // A run that did not succeed keeps its quiz, whichever way it ended; a successful one stores it with its answer.
    if (!result.success && turn.quizData) updateMessage(job, quizFields(*turn.quizData));

    // All three are needed to go on later. A waiting result without its approval or checkpoint
    // falls through and is stored as a failure, since there would be nothing to resume.
    if (result.status == RunStatus::waitingForApproval && result.recursionApproval && result.checkpoint) {
        updateMessage(job, RunRecorder::pausedFields(turn, *result.checkpoint));
        // The job is kept with the pause, because approving more steps launches a run from it.
        decisions_->pause(job.chatId, StepLimitPause{job.messageId, *result.recursionApproval, *result.checkpoint}, job);
        watchers_->track(job.chatId, job.messageId, TrackedState::waiting);
        watchers_->notify(DesktopActivity::Kind::recursionApproval, job.chatId);
        // Removed at once, so the chat shows the pause and not a running turn; only the runStored
        // signal waits for the write.
        removeLiveRun(job.chatId, runId);
        afterWrites([chatId = QString::fromStdString(job.chatId)](ChatRunCoordinator& c) { Q_EMIT c.runStored(chatId); });
        return;
    }

    if (result.success) {
        const bool stopped = result.status == RunStatus::gestopt;
        updateMessage(job, RunRecorder::finishedFields(job, turn, result));
        // Only a turn that succeeded moves the chat's memory; queued behind the answer's write.
        if (result.checkpoint && result.checkpoint->outputCheckpointId)
            recordActiveCheckpoint(job, *result.checkpoint, *result.checkpoint->outputCheckpointId);
        // The run ends for its watchers once its answer is stored. The title and search text hear the run's
        // own answer, not the streamed text the message keeps when that answer is empty.
        afterWrites([job, runId, stopped, response = result.response,
                     interactionId =
                         live->interactionId.empty() ? job.messageId : live->interactionId](ChatRunCoordinator& c) {
            // Removed before the signals go out, so a listener that checks the chat finds this run
            // gone. If a newer run has taken the chat meanwhile, the removal does nothing.
            c.removeLiveRun(job.chatId, runId);
            c.watchers_->track(job.chatId, job.messageId, TrackedState::done);
            Q_EMIT c.runStored(QString::fromStdString(job.chatId));
            // A stopped success ends here: its answer is kept, but it gets no notification and no
            // title.
            if (stopped) {
                Q_EMIT c.runEnded(QString::fromStdString(job.chatId), false);
                return;
            }
            c.watchers_->notify(DesktopActivity::Kind::completed, job.chatId);
            // The follow-ups wait until the title is stored, so a reloaded list of local chats shows it.
            c.requestTitle(job, response, interactionId);
            c.afterWrites([chatId = QString::fromStdString(job.chatId)](ChatRunCoordinator& c) { Q_EMIT c.runEnded(chatId, true); });
        });
        return;
    }
    // A stop that carries an error code is not taken here; it is stored and reported as a failure
    // below.
    if (result.status == RunStatus::gestopt && !result.errorCode) {
        endStoppedRun(job.chatId, job.messageId, runId);
        return;
    }
    const std::string error = failureText(result);
    const bool uncertain = result.errorCode == "RECOVERY_UNCERTAIN";
    // Held before the failure is announced, so the tool calls can be asked for by message id as
    // soon as listeners hear of it.
    if (uncertain) recovery_->holdUncertain(job.messageId, result.uncertainTools);
    // The stored fields get the error as it is, even when it is empty; the fallback sentence in
    // the next call is only for the report to the user.
    updateMessage(job, RunRecorder::failedFields(job, turn, result, error));
    endFailedRun(job, runId, uncertain ? DesktopActivity::Kind::resumeUncertain : DesktopActivity::Kind::failed,
                 error.empty() ? std::string("Fout bij AI generatie") : error);
}

void ChatRunCoordinator::endStoppedRun(const std::string& chatId, const std::string& messageId, std::uint64_t runId)
{
    // The chat is free straight away, and only the signal below waits for the writes. If the run
    // was already removed, this does nothing.
    removeLiveRun(chatId, runId);
    watchers_->track(chatId, messageId, TrackedState::removed);
    // Heard once what the run wrote has landed, so a local chat's reloaded list shows it stopped.
    afterWrites([chatId = QString::fromStdString(chatId)](ChatRunCoordinator& c) { Q_EMIT c.runEnded(chatId, false); });
}

// A result with the code RECOVERY_UNCERTAIN gives the text of LOCAL.RECOVERY_UNCERTAIN. One
// without a code gives its own message, which may be empty; persistResult then supplies a
// sentence.
std::string ChatRunCoordinator::failureText(const AgentRunResult& result) const
{
    if (!result.errorCode) return result.message;
    // The code's sentence in the interface language; a code the catalogue lacks shows as its key.
    return text("LOCAL." + *result.errorCode);
}

void ChatRunCoordinator::failRun(const Job& job, std::uint64_t runId, std::string message, bool notifyUser)
{
    const auto live = ownLiveRun(job.chatId, runId);
    // The first ending counts: a run that was stopped or has already finished keeps the outcome it
    // has.
    if (!live || live->finished) return;
    live->finished = true;
    // A recovered answer stays as the message's text, and the error is then seen only through
    // reportError. The message is copied here, so the move on the next line has to come after it.
    updateMessage(job, {{"status", "error"}, {"response", job.recoveryResponse.value_or(message)}});
    endFailedRun(job, runId, notifyUser ? std::optional(DesktopActivity::Kind::failed) : std::nullopt, std::move(message));
}

// Ends a run whose answer came without an agent result. It stores and signals as a success does,
// but asks for no title and sends no notification.
void ChatRunCoordinator::finishWithAnswer(const Job& job, std::uint64_t runId, const std::string& answer)
{
    const auto live = ownLiveRun(job.chatId, runId);
    if (!live || live->finished) return;
    live->finished = true;
    // Put in the live turn before the write, so the window shows the answer without waiting for
    // the store.
    live->turn.text = answer;
    Q_EMIT liveRunChanged(QString::fromStdString(job.chatId));
    // The null replaces a stop reason that an earlier attempt may have left on the message.
    updateMessage(job, {{"id", job.messageId}, {"response", answer}, {"status", "afgerond"}, {"stopReason", nullptr}});
    afterWrites([job, runId](ChatRunCoordinator& c) {
        c.removeLiveRun(job.chatId, runId);
        c.watchers_->track(job.chatId, job.messageId, TrackedState::done);
        Q_EMIT c.runStored(QString::fromStdString(job.chatId));
        Q_EMIT c.runEnded(QString::fromStdString(job.chatId), true);
    });
}

// Expects the failed message's write to be queued already, since all of this waits behind it.
// Without a kind the error is still shown, but no notification is sent. The error comes last, when
// the run is gone and listeners have been told.
void ChatRunCoordinator::endFailedRun(const Job& job, std::uint64_t runId, std::optional<DesktopActivity::Kind> kind,
                                      std::string error)
{
    afterWrites([job, runId, kind, error = std::move(error)](ChatRunCoordinator& c) {
        c.removeLiveRun(job.chatId, runId);
        c.watchers_->track(job.chatId, job.messageId, TrackedState::error);
        if (kind) c.watchers_->notify(*kind, job.chatId);
        Q_EMIT c.runStored(QString::fromStdString(job.chatId));
        Q_EMIT c.runEnded(QString::fromStdString(job.chatId), false);
        c.reportError(error);
    });
}

void ChatRunCoordinator::stop(const std::string& chatId, const std::string& reason)
{
    const auto found = liveRuns_.find(chatId);
    // Without a live run there may still be one in preparation. Ending the preparation is how it
    // is stopped: a preparation that asks afterwards whether it was still on hears that it was
    // not.
    if (found == liveRuns_.end()) {
        endPreparing(chatId);
        return;
    }
    // Keeps the run's state alive, because it is read again after the entry has been removed from
    // the map.
    const auto live = found->second;
    // A finished run's answer is being stored; stopping it now would overwrite that answer.
    if (live->finished) return;
    live->cancellation.cancel();
    // A stopped run is one that did not succeed: it keeps the quiz it made.
    if (live->turn.quizData) updateMessage(stoppedJob(chatId, live->chatberichtId), quizFields(*live->turn.quizData));
    // Queued before the run is ended below, so the runEnded signal, which waits for the queue,
    // comes after the message has been marked. The text streamed so far becomes the message's
    // answer.
    markStopped(chatId, live->chatberichtId, reason, live->turn.text);
    // The chat is free at once and the run's own late ending changes nothing: the stop ends an agent run
    // as its stopped result would (a workflow's end is the backend's).
    if (live->workflow) {
        removeLiveRun(chatId, live->runId);
        watchers_->track(chatId, live->chatberichtId, TrackedState::removed);
    } else {
        endStoppedRun(chatId, live->chatberichtId, live->runId);
    }
}

// Carries just enough to address the message in the right store; whether the chat is local is read
// from its id. Any other field has its default value, so the job is fit for updating a message and
// not for starting a run.
ChatRunCoordinator::Job ChatRunCoordinator::stoppedJob(const std::string& chatId, const std::string& messageId)
{
    Job job;
    job.chatId = chatId;
    job.messageId = messageId;
    job.offline = chatId.starts_with("offline-");
    return job;
}

void ChatRunCoordinator::markStopped(const std::string& chatId, const std::string& messageId, const std::string& reason,
                                     const std::string& text)
{
    updateMessage(stoppedJob(chatId, messageId), {{"status", "gestopt"}, {"stopReason", reason}, {"response", text}});
    // Written or not, the message is no longer being answered.
    afterWrites([chatId = QString::fromStdString(chatId)](ChatRunCoordinator& c) {
        // The window hears that the message was written before the notice appears. The text
        // parameter hides the method of that name here, which is why the next line reaches it
        // through the coordinator.
        Q_EMIT c.runStored(chatId);
        c.setNotice(c.text("MESSAGE.GENERATION_STOPPED"));
    });
}

// Returns false without a notice when the chat has no live run or there is no runner. When the
// runner turns the instruction down the user does get a notice. The runner knows its runs by
// message id, not by chat id.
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

void ChatRunCoordinator::workflowRequest(Job job, std::string workflowId, std::optional<std::int64_t> version)
{
    const WorkflowContext workflow{std::move(workflowId), version, false};
    // Registers the run directly instead of through launch, so no file watchers are started for
    // it. The workflow flag makes stop leave the announcement of the end to the backend.
    const auto live = startLiveRun(job, true);
    runWorkflowCall(job, workflow, WorkflowRuns::request(job, workflow, environment_.language(), environment_.tenant, environment_.schoolId),
                *live);
}

void ChatRunCoordinator::startAssistantWorkflow(Job job, const WorkflowContext& workflow)
{
    const auto live = startLiveRun(job, true);
    // Only a library item's workflow names the staff member who runs it.
    std::optional<std::string> medewerkerId;
    // Stays empty when nobody is signed in, and the request is then made without it.
    if (environment_.signedIn)
        if (const auto context = environment_.signedIn()) medewerkerId = WorkflowRuns::medewerkerId(*context);
    runWorkflowCall(job, workflow,
                WorkflowRuns::request(job, workflow, environment_.language(), environment_.tenant, environment_.schoolId, medewerkerId),
                *live);
}

// Runs outside the write queue, so a long call does not hold up the chat's writes. Of the live run
// only the id and the cancellation token are copied; the reference is not kept beyond this call.
void ChatRunCoordinator::runWorkflowCall(const Job& job, const WorkflowContext& workflow, DesktopCore::AnyValue::Map request,
                                     const LiveRun& live)
{
    // The call and the error record off the main thread; the end is the coordinator's, and only while it exists.
    RunHooks::offload(
        this, nullptr,
        [functions = environment_.functions, router = environment_.router, store = environment_.flamelink,
         request = std::move(request), workflow, messageId = job.messageId, token = live.cancellation] {
            return WorkflowRuns::execute(functions, router, store, request, workflow, messageId, token);
        },
        [this, job, runId = live.runId, workflow](std::optional<CloudBackend::BackendError> failure) {
            if (const auto own = ownLiveRun(job.chatId, runId)) own->finished = true;
            if (failure)
                reportError(workflow.libraryItem ? WorkflowRuns::friendlyError(*failure, environment_.text)
                                                 : localizedDescription(*failure));
            // Signals only if the run was still the chat's own. After a stop the entry is gone
            // already, and markStopped has seen to the signal.
            if (removeLiveRun(job.chatId, runId)) Q_EMIT runStored(QString::fromStdString(job.chatId));
        });
}

const ChatRunCoordinator::StepLimitPause* ChatRunCoordinator::stepLimitPause(const std::string& chatId) const
{
    return decisions_->stepLimitPause(chatId);
}

void ChatRunCoordinator::approveMoreSteps(const std::string& chatId)
{
    auto answer = decisions_->approve(chatId);
    // Nothing is paused on a second click or after the pause was answered elsewhere, so a pause
    // launches at most one run.
    if (!answer.paused) return;
    Q_EMIT liveRunsChanged();
    if (answer.job) launch(std::move(*answer.job));
}

void ChatRunCoordinator::declineMoreSteps(const std::string& chatId)
{
    auto answer = decisions_->decline(chatId);
    if (!answer.paused) return;
    Q_EMIT liveRunsChanged();
    if (!answer.job || !answer.stopped) return;
    // Reads the message id before the job is moved into the task below.
    watchers_->track(chatId, answer.job->messageId, TrackedState::removed);
    RunHooks::post(this, [this, job = std::move(*answer.job), metadata = std::move(*answer.stopped)] {
        markStepLimitDeclined(job, job.messageId, metadata);
    });
}

void ChatRunCoordinator::markStepLimitDeclined(const Job& job, const std::string& messageId,
                                               const DesktopAgent::CheckpointMetadata& metadata)
{
    // A copy, so that the message id can differ from the job's own. The update replaces the
    // status, the text and the checkpoint fields together, so a reader does not find a stopped
    // message with a paused checkpoint.
    Job target = job;
    target.messageId = messageId;
    updateMessage(target, {{"response", text("AGENT_PROGRESS.STOPPED_BEFORE_COMPLETION")},
                                 {"status", "gestopt"},
                                 {"deepAgent", metadata.firestoreFields()}});
}

ComposerSubmission ChatRunCoordinator::allowedSubmission(ComposerSubmission submission) const
{
    // Without a rule on uploads, files are allowed.
    return TurnRecords::allowed(std::move(submission), !environment_.fileUploadAllowed || environment_.fileUploadAllowed());
}

void ChatRunCoordinator::regenerate(const ChatMessage& message, const std::string& chatId, Model model,
                                    std::optional<std::string> folder, AnyValue::Map toolSettings)
{
    recovery_->regenerate(message, chatId, std::move(model), std::move(folder), std::move(toolSettings));
}

void ChatRunCoordinator::archiveCurrentVersion(const ChatMessage& message, const std::string& chatId,
                                               std::function<void()> done)
{
    // Taken at the moment of the request, so the archived version carries that time and not the
    // time at which the queue got round to it.
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(environment_.clock->wallNow().time_since_epoch()).count();
    // On the write queue, so it lands in order with the chat's run writes.
    RunHooks::offload(
        this, &writes_,
        [message, target = MessageVersionArchive::Target{chatId, account(), environment_.flamelink, environment_.store}, now] {
            return MessageVersionArchive::archiveCurrentVersion(message, target, now);
        },
        [done = std::move(done)](MessageVersionArchive::Archived) {
            // Called whatever the outcome of the archiving, which is not passed on; a caller must
            // not read it as proof that a version was stored.
            if (done) done();
        });
}

void ChatRunCoordinator::applyVersion(const MessageVersion& version, const ChatMessage& message, const std::string& chatId,
                                      std::function<void(bool)> done)
{
    // A running chat keeps its answer; identifiers that are no document names reach no path.
    if (isBusy(chatId) || !RunPolicy::isDocumentID(chatId) || !RunPolicy::isDocumentID(message.id)) {
        // Refused without an error message; the caller learns of it only through done.
        if (done) done(false);
        return;
    }
    // The write below replaces the answer, so archiving the current one has to come first. The
    // write is queued only from this callback and cannot overtake it.
    archiveCurrentVersion(message, chatId, [this, version, message, chatId, done = std::move(done)]() mutable {
        // Without a store on this computer a local chat's answer cannot be replaced, nor a cloud
        // chat's without its records (offline); the user reads why in their language.
        const bool local = chatId.starts_with("offline-");
        // A local chat needs the store on this computer and a cloud chat its cloud records, so
        // each is checked for the one it uses.
        if (local ? !environment_.store : !environment_.flamelink) {
            reportError(text(local ? "LOCAL.STORE_UNAVAILABLE" : "OFFLINE_MODE.CLOUD_FEATURE_UNAVAILABLE"));
            if (done) done(false);
            return;
        }
        RunHooks::offload(
            this, &writes_,
            [version, message, target = MessageVersionWriter::Target{chatId, account(), environment_.flamelink, environment_.store}] {
                return MessageVersionWriter::apply(version, message, target);
            },
            [this, done = std::move(done)](std::expected<void, std::string> applied) {
                if (!applied) reportError(applied.error());
                if (done) done(applied.has_value());
            });
    });
}

void ChatRunCoordinator::recoverRun(const std::string& chatId, const ChatMessage& message, Model model,
                                    std::optional<std::string> folder, bool localChat,
                                    std::vector<std::string> acceptedCallIds)
{
    recovery_->recover(chatId, message, std::move(model), std::move(folder), localChat, std::move(acceptedCallIds));
}

void ChatRunCoordinator::submissionFromMessage(const ChatMessage& message, AnyValue::Map toolSettings, bool localChat,
                                               std::function<void(ComposerSubmission)> done)
{
    recovery_->submissionFromMessage(message, std::move(toolSettings), localChat, std::move(done));
}

void ChatRunCoordinator::endPreparing(const std::string& chatId)
{
    // Does nothing for a chat that is not preparing, so stop can call it without checking first
    // and listeners hear of real changes only.
    if (preparing_.erase(chatId) > 0) Q_EMIT preparingChanged(QString::fromStdString(chatId));
}

const std::vector<DesktopAgent::UncertainToolCall>* ChatRunCoordinator::uncertainCalls(const std::string& messageId) const
{
    return recovery_->uncertainCalls(messageId);
}

void ChatRunCoordinator::dropUncertainCalls(const std::string& messageId) { recovery_->dropUncertain(messageId); }

void ChatRunCoordinator::submitQuizAnswers(const ChatMessage& quiz, const QuizAnswers& answers,
                                           const std::string& chatId, Model model)
{
    // While the submitter lists the chat in submittingQuiz, isBusy is true for it and submit
    // refuses other prompts.
    quizzes_->submit(quiz, answers, chatId, std::move(model));
}

void ChatRunCoordinator::restoreCheckpoint(int index, std::vector<ChatMessage> messages, const std::string& chatId,
                                           std::function<void(std::optional<std::string>)> done)
{
    recovery_->restore(index, std::move(messages), chatId, std::move(done));
}

} // namespace Korvane
