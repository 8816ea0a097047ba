// The window's run coordinator: each chat's live run from submitted prompt to stored answer.

#pragma once

#include "Korvane/Activity/DesktopActivity.h"
#include "Korvane/ChatData/CallableProviderTransport.h"
#include "Korvane/ChatData/ChatCommandList.h"
#include "Korvane/ChatData/ChatHistory.h"
#include "Korvane/ChatData/ChatMessage.h"
#include "Korvane/ChatData/ChatSystemPrompt.h"
#include "Korvane/ChatData/ChatTextAnnotation.h"
#include "Korvane/ChatData/CloudFileStore.h"
#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/ChatData/MessageVersion.h"
#include "Korvane/Localisation/TranslationCatalogs.h"
#include "Korvane/Quizzes/NativeQuiz.h"
#include "Korvane/Records/ProjectRecords.h"
#include "Korvane/Runs/AgentEventStream.h"
#include "Korvane/Runs/ComposerSubmission.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Session/SignedInContext.h"
#include "Korvane/Workspace/PromptCacheConsent.h"

#include "AgentToolbox/AgentToolbox.h"

#include "DesktopAgent/Approvals/ApprovalCenter.h"
#include "DesktopAgent/Commands/CommandAdminPolicy.h"
#include "DesktopAgent/Commands/CommandSettings.h"
#include "DesktopAgent/Commands/DesktopCommand.h"
#include "DesktopAgent/Model/ChatModel.h"
#include "DesktopAgent/Ollama/OllamaClient.h"
#include "DesktopAgent/Run/AgentEvent.h"
#include "DesktopAgent/Run/AgentRunner.h"
#include "DesktopAgent/Run/LiveTurn.h"
#include "DesktopAgent/Store/RuntimeStore.h"

#include "DesktopCore/AnyValue.h"
#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Clock.h"
#include "DesktopCore/SerialQueue.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

class FunctionGroupRouter;
class PreparedRun;
class QuizSubmitter;
class RunDecisions;
class RunRecorder;
class RunRecovery;
class RunTracker;
class RunWatchers;
class WorkflowRuns;

// Turns a submitted prompt into a run and the run into a stored answer: message documents, the
// organisation's policy, the agent run with its live state, the result, the title, stop and steer,
// command events and decisions. Main thread only; backend work runs on the pool or on the
// coordinator's write queue, which keeps every write of the coordinator in the order it was made.
// It keeps each chat's live run and busy state; the parts beside it (RunLauncher, RunRecorder,
// TurnRecords, RunRecovery, WorkflowRuns, QuizSubmitter, RunDecisions, RunWatchers) do the rest.
class ChatRunCoordinator : public QObject {
    Q_OBJECT

public:
    // The organisation's limits record (its first "limieten" document). A failed read is told apart
    // from a missing record: it must never lift a ban.
    static DesktopAgent::TenantLimits loadTenantLimits(const FlamelinkStore& store);
    // What a run is told of the chat's working context: its stored memory and the user's recorded
    // decisions in "documenten", in their "volgnummer" order.
    static std::string workingContext(const FlamelinkStore& store, const DesktopCore::AnyValue* memory,
                                      const std::string& chatId, const std::string& uid);

    struct Model {
        std::string identifier;
        std::string label;
        std::string provider;
        bool isLocal = false;
        // Whether the model takes pictures, and a cloud model's input limit from the catalogue.
        bool acceptsImages = false;
        std::optional<std::int64_t> maxInputTokens{};
    };

    struct Job {
        std::string chatId;
        std::string messageId;
        std::string prompt;
        ComposerSubmission submission;
        Model model;
        std::optional<std::string> folder;
        bool offline = false;
        std::string action = "send";
        // A continuation after the step limit, from `checkpointId` of thread `threadId`.
        bool resume = false;
        // A run interrupted with tool calls of unknown outcome, continued: the calls the user
        // accepted (each once, in the order given).
        bool recover = false;
        std::vector<std::string> acceptUncertain;
        std::optional<std::string> checkpointId;
        // The checkpoint the input of the recovered or regenerated message was.
        std::optional<std::string> inputCheckpointId;
        // The further steps a continuation is granted, and the approvals the run has had (none
        // before its first).
        std::optional<std::int64_t> recursionLimit;
        std::optional<std::int64_t> recursionApprovalCount;
        // The to-dos the run's list starts with.
        std::vector<std::string> seedTodos;
        // A recovery's interrupted answer so far, and the interrupted message.
        std::optional<std::string> recoveryResponse;
        std::optional<ChatMessage> recovery;
        // The message a regeneration answers again.
        std::optional<std::string> regenerateFrom;
        std::optional<std::string> threadId;
    };

    // A run paused at its step limit, waiting for the user.
    struct StepLimitPause {
        // The waiting message.
        std::string message;
        DesktopAgent::RecursionApproval approval;
        DesktopAgent::CheckpointMetadata metadata;
    };

    // The workflow a chat's turns run in the backend instead of the local agent.
    struct WorkflowContext {
        std::string id;
        std::optional<std::int64_t> version;
        // Run for a chat opened from a workflow library item, not for a chat bound to a workflow.
        bool libraryItem = false;
    };

    // A chat's running turn as the views read it.
    struct LiveRun {
        // Tells this run apart from a later one of the same chat.
        std::uint64_t runId = 0;
        std::string chatId;
        std::string chatberichtId;
        // What the user asked, for a page that does not hold the stored message yet.
        std::string prompt;
        DesktopAgent::LiveTurn turn;
        // When the run began and when it last reported anything, on the coordinator's clock: the
        // elapsed seconds and the long-wait hint hold across leaving and reopening the chat.
        DesktopCore::Clock::MonotonicTime startedAt{};
        DesktopCore::Clock::MonotonicTime lastChunkAt{};
        std::string interactionId;
        bool finished = false;
        bool workflow = false;
        // A chat kept only on this computer.
        bool offline = false;
        DesktopCore::CancellationToken cancellation;

        void setLastChunkAt(DesktopCore::Clock::MonotonicTime at) { lastChunkAt = at; }
        // What a recovered message already showed carries over into the run that goes on with it.
        void setText(std::string text) { turn.text = std::move(text); }
        void setReasoning(std::string text) { turn.reasoning = std::move(text); }
        void setTodos(std::vector<DesktopAgent::AgentTodo> todos) { turn.todos = std::move(todos); }
        void setSteps(std::vector<DesktopAgent::AgentTimelineStep> steps) { turn.steps = std::move(steps); }
    };

    enum class TrackedState { running, waiting, done, error, removed };

    // What a chat started from a library item (an assistant) brings along.
    struct AssistantContext {
        std::string assistentId;
        std::optional<std::string> systemPrompt{};
        std::optional<std::string> imageModel{};
        // The assistant's tool switches, used when the submission brings none.
        DesktopCore::AnyValue::Map toolSettings{};
        // Adds the item's stored documents and images to every turn of the chat.
        std::function<ComposerSubmission(ComposerSubmission)> apply{};
        // A workflow library item: a cloud chat's turns run as the backend's workflow of this id.
        std::optional<std::string> workflowId{};
        std::optional<std::int64_t> workflowVersion{};
    };

    // What a run's tools gain beyond the toolbox's families.
    struct RunTools {
        DesktopAgent::ToolList tools;
        // Chooses each model call's tools from the conversation; none offers every tool each time.
        std::function<DesktopAgent::ToolList(const std::vector<DesktopAgent::AgentMessage>&)> selector;
        // Whether `selector` narrows each call's tools (the prompt then says how to find the others).
        bool dynamicTools = false;
        // Appended to the run's system prompt.
        std::string promptAddition;
        // Called once the run ended, however it ended (remote connections close).
        std::function<void()> finished;
        // The tool servers that could not be reached; the run goes on without them.
        std::vector<std::string> unavailable{};
    };

    struct Environment {
        std::string uid;
        std::string tenant;
        // The interface language, asked at each request: the user may choose another one meanwhile.
        std::function<std::string()> language = [] { return std::string("nl"); };
        std::shared_ptr<FlamelinkStore> flamelink;
        // Backend functions of the edition's region, for policy and workflow calls.
        CallableProviderTransport::FunctionsProvider functions;
        const FunctionGroupRouter* router = nullptr;
        std::shared_ptr<CallableProviderTransport> transport;
        std::shared_ptr<DesktopAgent::RuntimeStore> store;
        std::shared_ptr<DesktopAgent::AgentRunner> runner;
        // The signed-in user's file storage, where generated pictures are kept; none keeps none.
        std::function<std::shared_ptr<CloudFileStore>()> cloudFiles;
        // The runtime's Ollama server, which runs and names local chats.
        std::shared_ptr<DesktopAgent::OllamaClient> ollama;
        // The chat's assistant context when it was started from one; none for a plain chat.
        std::function<std::optional<AssistantContext>(const std::string& chatId)> assistantContext;
        // The cloud project of a cloud chat whose record ("chats" document) names one: its
        // instructions and file names. Called on the run's thread and may block until the answer
        // comes or the run is stopped; none for a chat outside every project or when asking failed.
        std::function<std::optional<ProjectChatContext>(const std::string& chatId, const DesktopCore::AnyValue::Map& chat,
                                                        const DesktopCore::CancellationToken& token)>
            projectContext;
        // The account's stored offline permission and policy, which a local chat's run uses instead of
        // asking the backend; a policy reply that tells the permission stores it anew.
        std::function<std::optional<OfflineSession>()> offlineSession;
        std::function<void(bool offlineModeAllowed, const DesktopCore::AnyValue::Map& policy)> storeOfflineSession;
        // The workspace's offline mode: cloud chats and cloud features are refused while it is on.
        std::function<bool()> offlineMode;
        // The cloud chat models the tenant may use, best first.
        std::function<std::vector<Model>()> availableModels;
        // The model a chat last ran with, as the workspace keeps it; the chat record is written only
        // when a turn runs on another one. None writes every time.
        std::function<std::optional<std::string>(const std::string& chatId)> chatModel;
        std::function<void(const std::string& chatId, const std::string& identifier)> rememberChatModel;
        // The reasoning effort chosen for a chat (none: the model's default).
        std::function<std::optional<std::string>(const std::string& chatId)> reasoningEffort;
        // The user's tool switches for a cloud provider, under the chat's own.
        std::function<DesktopCore::AnyValue::Map(const std::string& provider)> providerToolSettings;
        // The managed policy's days a run's checkpoints are kept; none keeps the store's default.
        std::optional<int> retentionDays;
        // The signed-in user's school, sent with policy and workflow requests.
        std::optional<std::string> schoolId;
        // The window's local tool families; none gives a run no local tools.
        std::shared_ptr<AgentToolbox::Toolbox> toolbox;
        // Completes the toolbox's tools of a run (tool servers, remote and connector tools, the tool
        // selector, the prompt's guidance); none keeps them as they are. Called on the run's thread.
        std::function<RunTools(const Job& job, const AgentToolbox::ToolSelection& selection,
                               const DesktopCore::AnyValue::Map& chat, DesktopAgent::ToolList tools)>
            completeTools;
        // The workspace's denied tools, never offered to a run.
        std::vector<std::string> deniedTools;
        // The closed mode's denied tools as known when a run starts, added to `deniedTools`.
        std::function<std::vector<std::string>()> currentDeniedTools;
        // The managed policy file's "commands" value, which narrows the organisation's switches.
        std::string managedCommandPolicy{DesktopAgent::CommandAdminPolicy::tenantManaged};
        // The account's last known command policy, for a run whose organisation record cannot be read
        // (and for offline chats); none locks commands down then.
        std::optional<DesktopAgent::CommandAdminPolicy> lastCommandPolicy;
        std::shared_ptr<DesktopAgent::ApprovalCenter> approvals;
        // The runtime's default work folder, for a chat without its own.
        std::function<std::optional<std::string>()> defaultRoot;
        // The signed-in user and their settings record ("systeemPrompt"), read when a run starts.
        std::function<std::optional<SignedInContext>()> signedIn;
        std::function<DesktopCore::AnyValue::Map()> accountSettings;
        // "school", "corporate" or "public".
        std::string edition = "school";
        // The command manager's decision for a command it holds, taken or refused (the command then
        // waits on); false when it holds none.
        std::function<bool(const DesktopAgent::DesktopCommand&, bool, std::optional<DesktopAgent::CommandRemember>)>
            decideCommand;
        // The approval centre's road for built-in actions.
        std::function<void(const std::string&, bool, std::optional<DesktopAgent::CommandRemember>)> decideApproval;
        // The workspace's tracker of each chat's latest run (the workspace owns it).
        QPointer<RunTracker> tracker;
        // Notifications and the keep-awake hold of active runs; none tells the desktop nothing.
        QPointer<DesktopActivity> activity;
        // The window's answers to a run's goal, its browser pages and the files its document tools
        // finished (the workspace shows a page only for the chat on screen).
        std::function<void(const std::string& chatId, const DesktopAgent::DesktopGoal& goal)> goalChanged;
        std::function<void(const std::string& chatId, const std::string& url)> openPage;
        std::function<void(const std::string& chatId, const std::string& path)> showFile;
        // The chat's title as the chat list shows it, for notifications.
        std::function<std::optional<std::string>(const std::string& chatId)> chatTitle;
        // Translated texts by key.
        std::function<std::string(std::string_view key)> text;
        // Translated texts with their parameters; a "count" picks the plural form. None gives `text`.
        std::function<std::string(std::string_view key, const TranslationParameters& parameters)> textWith;
        // The JPEG data URI a stored picture is sent again as; none for a file that is no picture.
        // None sends no stored pictures again.
        std::function<std::optional<std::string>(const std::filesystem::path& file)> imageDataURI;
        // The closed mode's file-upload permission; none allows uploads.
        std::function<bool()> fileUploadAllowed;
        // Where the account's prompt-cache answer is read and written, for the coordinator's `promptCache`.
        PromptCacheConsent::Services promptCacheServices;
        // Asks the user's prompt-cache choice for a cloud provider when none is kept, then calls
        // `proceed` on the main thread; none asks the coordinator's `promptCache`.
        std::function<void(const std::string& provider, std::function<void()> proceed)> ensurePromptCacheChoice;
        std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared();
        // The window's services for the tools (the browser panel); none outside a window.
        std::shared_ptr<DesktopAgent::AgentHost> host;
    };

    explicit ChatRunCoordinator(Environment environment, QObject* parent = nullptr);
    ~ChatRunCoordinator() override;

    // The account's one answer on OpenAI's prompt caching, for as long as the coordinator lives: the
    // window asks the question while it asks, the settings window hands it a saved answer.
    PromptCacheConsent* promptCache() const { return promptCache_; }
    // The window's local tool families the runs draw on; none without any.
    AgentToolbox::Toolbox* toolbox() const { return environment_.toolbox.get(); }

    // Creates the chat and its first message, then launches the run; `done` gets the chat id, or
    // none when either record could not be stored (the reason is in lastError()).
    // A chat started in plan mode stays in it until plan mode is left; one started in a local project
    // is linked to it before its first run; a cloud chat started for a cloud project names it.
    void startNewChat(ComposerSubmission submission, Model model, std::optional<std::string> folder,
                      std::function<void(std::optional<std::string>)> done = {}, bool planMode = false,
                      std::optional<std::string> projectId = std::nullopt,
                      std::optional<std::string> cloudProjectId = std::nullopt);
    // The answer whether a run was started is `done`'s, heard on the main thread once the message is
    // written and the run launched (true), or once the prompt is refused or its message could not be
    // stored (false; then no `submissionNotStored`). The value returned is only whether the prompt was
    // refused at once (false), so callers that act on the outcome pass `done`.
    bool submit(ComposerSubmission submission, const std::string& chatId, Model model,
                std::optional<std::string> folder, std::vector<std::string> seedTodos = {},
                std::function<void(bool started)> done = {});
    // Runs of a chat in plan mode may only read until the plan is accepted.
    void setPlanMode(const std::string& chatId, bool on);
    bool planMode(const std::string& chatId) const { return planMode_.contains(chatId); }
    void bindWorkflow(const std::string& chatId, std::string workflowId, std::optional<std::int64_t> version);

    void stop(const std::string& chatId, const std::string& reason = "user");
    bool steer(const std::string& chatId, std::string_view instruction);

    // Events of the runtime host's command service: the agent stream's events of these commands are
    // ignored from then on.
    void updateCommand(const DesktopAgent::CommandEvent& event, const std::string& chatId);
    // The command manager takes a decision for a command it holds; any other goes to the approval
    // centre, which resumes the call waiting for that id or keeps the decision until the call asks.
    void decideCommand(const DesktopAgent::DesktopCommand& command, bool approved,
                       std::optional<DesktopAgent::CommandRemember> remember = std::nullopt);

    // Stores the answers on the quiz message and opens a turn in which the backend evaluates them,
    // writing its reply into the new message itself. The chat is busy until the request ends.
    void submitQuizAnswers(const ChatMessage& quiz, const QuizAnswers& answers, const std::string& chatId, Model model);

    // Continues a run that was interrupted with tool calls of unknown outcome, on the same message;
    // `localChat` is a chat kept on this computer, whose run stays offline.
    void recoverRun(const std::string& chatId, const ChatMessage& message, Model model, std::optional<std::string> folder,
                    bool localChat, std::vector<std::string> acceptedCallIds);
    // A stored message's first submission again, with `toolSettings`; a cloud chat's stored pictures
    // are fetched again (one that cannot be fetched or is no picture is left out). `done` hears it
    // on the main thread while the coordinator lives; it never fails.
    void submissionFromMessage(const ChatMessage& message, DesktopCore::AnyValue::Map toolSettings, bool localChat,
                               std::function<void(ComposerSubmission)> done);
    // The tool calls of an interrupted run the user must decide on, by message.
    const std::vector<DesktopAgent::UncertainToolCall>* uncertainCalls(const std::string& messageId) const;
    // The user dropped those calls: no page of the chat offers them again; a later failed run may hold new ones.
    void dropUncertainCalls(const std::string& messageId);

    // Answers a stored message again, keeping its current answer as a version; `toolSettings` are
    // the chat's tool switches.
    void regenerate(const ChatMessage& message, const std::string& chatId, Model model, std::optional<std::string> folder,
                    DesktopCore::AnyValue::Map toolSettings = {});
    // Keeps the message's current answer among its versions before it is replaced; `done` runs when
    // that is done or there was nothing to keep. Never fails for the caller.
    void archiveCurrentVersion(const ChatMessage& message, const std::string& chatId, std::function<void()> done = {});
    // Makes an earlier version the message's current answer, keeping the one it replaces; `done`
    // hears whether it was replaced (a failure is in lastError()). Nothing happens in a busy chat.
    void applyVersion(const MessageVersion& version, const ChatMessage& message, const std::string& chatId,
                      std::function<void(bool)> done = {});
    // Deletes the message at `index` and those after it and points the chat's agent memory at the
    // checkpoint the message before left; `done` gets the deleted message's prompt, or none.
    void restoreCheckpoint(int index, std::vector<ChatMessage> messages, const std::string& chatId,
                           std::function<void(std::optional<std::string>)> done = {});

    // Without upload permission, the submission's files and repeated documents are left out; its text stays.
    ComposerSubmission allowedSubmission(ComposerSubmission submission) const;

    // Lets a run paused at its step limit go on from its checkpoint with more steps, or ends it.
    void approveMoreSteps(const std::string& chatId);
    void declineMoreSteps(const std::string& chatId);
    const StepLimitPause* stepLimitPause(const std::string& chatId) const;

    bool isBusy(const std::string& chatId) const;
    // A stored message is being prepared for an answer given again or a recovery.
    bool isPreparing(const std::string& chatId) const { return preparing_.contains(chatId); }
    // The chat's preparation is over (or was stopped): preparingChanged tells it, unless the chat
    // was not being prepared.
    void endPreparing(const std::string& chatId);
    // The chats whose quiz answers are being sent; each counts as busy until its request ends.
    const std::set<std::string>& submittingQuiz() const;
    // Busy, or a run of the chat has ended here and its end is still being stored: a message of the
    // chat shown in progress meanwhile is this window's run, not one left behind by a crash.
    bool holdsRun(const std::string& chatId) const;
    const LiveRun* liveRun(const std::string& chatId) const;
    std::size_t liveRunCount() const { return liveRuns_.size(); }
    // Each chat's latest run while it runs (liveRunsChanged tells a change); the task that carries a
    // run out shares its record.
    const std::map<std::string, std::shared_ptr<LiveRun>>& liveRuns() const { return liveRuns_; }
    // The commands whose events come through updateCommand; the agent stream's are ignored for them.
    const std::set<std::string>& managedCommands() const;
    // The tool calls of interrupted runs of unknown outcome, by message.
    const std::map<std::string, std::vector<DesktopAgent::UncertainToolCall>>& uncertain() const;
    // The runs waiting at their step limit, and the jobs that go on from there, by chat.
    const std::map<std::string, StepLimitPause>& recursionApprovals() const;
    const std::map<std::string, Job>& pendingJobs() const;
    // The chats being prepared for an answer given again or a recovery (preparingChanged tells a change).
    const std::set<std::string>& preparing() const { return preparing_; }
    // The chats whose tracked-changes switch is on (trackedChangesChanged tells a change).
    const std::set<std::string>& trackedChangesChats() const { return trackedChangesChats_; }
    // The workflow each bound chat's turns run.
    const std::map<std::string, WorkflowContext>& workflowChats() const;
    const ChatCommandList* commands(const std::string& chatId) const;
    const std::optional<std::string>& notice() const { return notice_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    // None clears; an equal text is stored silently, so the window clears what it has shown.
    void setLastError(std::optional<std::string> message);
    void setNotice(std::optional<std::string> notice);
    // Every failure of a run or a submission reaches the user through here.
    void reportError(std::string message);

    // The prompt of a submission: the annotated text, per document when documents repeat.
    static std::string perDocumentPrompt(const ComposerSubmission& submission);

    // What a local run reads of the chat's earlier messages by the signed-in user; a failed read counts
    // as no messages. They run on the launch's pool thread, each reading the store again.
    // At most the last five messages before the job's turn; a regenerated message is traced back to the
    // first of its chain, which and whose successors are left out. Messages oldest first.
    static std::vector<ChatMessage> priorTurns(const std::vector<ChatMessage>& messages, std::string_view messageId,
                                               const std::optional<std::string>& regenerateFrom);
    // The earlier turns the model hears, from the last 60 messages.
    static std::vector<DesktopAgent::AgentMessage> loadHistory(const FlamelinkStore& store, const Job& job);
    // The checkpoints the chat's messages still name; none for a chat kept on this computer, unread.
    static std::vector<std::string> retainedCheckpointIDs(const FlamelinkStore& store, const std::string& chatId,
                                                          bool offline);
    // The pictures an image-generation call may build on: the turn's own, and the user's own pictures
    // of the last 24 messages. `resolve` gives a generated picture's storage path from its reference.
    static ToolsIntegrations::ImageGenerationSources
    imageGenerationSources(const FlamelinkStore& store, const Job& job, std::optional<std::string> imageModel,
                           const ChatHistory::StoragePathResolver& resolve);
    // The agent's run of a local turn's request, on the pool; its events reach the coordinator
    // through the tool context. Stopping the chat cancels `token`, which the runner hears between
    // its steps.
    static DesktopAgent::AgentRunResult runAgent(const DesktopAgent::AgentRunner& runner,
                                                 const DesktopAgent::AgentRunRequest& request,
                                                 const DesktopAgent::ChatModel& model, DesktopAgent::ToolContext& context,
                                                 const DesktopCore::CancellationToken& token);
    // Kept by the chat pages while their tracked-changes switch is on.
    void setTrackedChanges(const std::string& chatId, bool on);
    // The signed-in user's composed prompt, or the assistant's own for a chat started from one.
    std::string messageSystemPrompt(const std::string& chatId) const;

Q_SIGNALS:
    void liveRunsChanged();
    void planModeChanged(const QString& chatId);
    // A chat's live run took in an event (text, steps, to-dos).
    void liveRunChanged(const QString& chatId);
    void submittingQuizChanged();
    // A chat began or ended being prepared for a run (an answer given again, a recovery), which
    // makes it busy meanwhile; a stop ends the preparation.
    void preparingChanged(const QString& chatId);
    void commandsChanged(const QString& chatId);
    void noticeChanged();
    void lastErrorChanged();
    void runEnded(const QString& chatId, bool success);
    // What a run of the chat wrote as it ended (finished, failed, stopped, paused) is stored.
    void runStored(const QString& chatId);
    // A chat's tracked-changes switch was written.
    void trackedChangesChanged(const QString& chatId);
    // A prompt whose message could not be stored starts no run: its text and annotations go back
    // to the composer, which emptied when it was sent.
    void submissionNotStored(const QString& chatId, const QString& text, const std::vector<ChatTextAnnotation>& annotations);

private:
    std::string text(std::string_view key) const;
    std::string text(std::string_view key, const TranslationParameters& parameters) const;
    DesktopAgent::AccountScope account() const { return {environment_.uid, environment_.tenant, "production"}; }
    bool offlineMode() const { return environment_.offlineMode && environment_.offlineMode(); }
    // The rest of a new chat and of a submission once the prompt-cache choice is made.
    void createChat(ComposerSubmission submission, Model model, std::optional<std::string> folder,
                    std::function<void(std::optional<std::string>)> done, bool planMode,
                    std::optional<std::string> projectId, std::optional<std::string> cloudProjectId);
    void writeSubmission(ComposerSubmission submission, const std::string& chatId, Model model,
                         std::optional<std::string> folder, std::vector<std::string> seedTodos,
                         std::function<void(bool started)> done);
    // Writes the turn's message in the background; `done` hears the failure's description, if any.
    void createMessageDocument(const Job& job, DesktopCore::AnyValue::Map message,
                               std::function<void(std::optional<std::string> failure)> done);
    // A cloud chat's model, kept and written to its "chats" record when it changed; a failed write is dropped.
    void rememberChatModel(const Model& model, const std::string& chatId);
    // Runs `work` on the main thread once every write queued so far has landed.
    void afterWrites(std::function<void(ChatRunCoordinator&)> work);
    // After a run: the chat's agent memory (the thread and checkpoint its next turn goes on from),
    // and once answered its title and search text. Both write in the background; failures are dropped.
    void saveAgentMemory(const Job& job, const std::string& threadId, const std::string& activeCheckpointId);
    // The job's message fields, in the local store for a local chat, else in "chatberichten"; in the
    // background, a failure dropped.
    void updateMessage(const Job& job, DesktopCore::AnyValue::Map fields);
    // A finished turn's checkpoint becomes the one the chat's next turn goes on from.
    // A run declined at its step limit: its message ends stopped before completion.
    void markStepLimitDeclined(const Job& job, const std::string& messageId, const DesktopAgent::CheckpointMetadata& metadata);
    void recordActiveCheckpoint(const Job& job, const DesktopAgent::CheckpointMetadata& checkpoint,
                                const std::string& outputCheckpointId);
    // After a completed answer: the chat's title asked for, through updateChatTitle.
    void requestTitle(const Job& job, std::string answer, std::string interactionId);
    // The chat's title and search text from the answer; in the background, failures dropped.
    void updateChatTitle(const Job& job, std::string answer, std::string interactionId);

    DesktopCore::AnyValue::Map messageDocument(const Job& job) const;
    // The chat's live record of a new run, in place before anyone hears of it.
    std::shared_ptr<LiveRun> startLiveRun(const Job& job, bool workflow);
    void launch(Job job);
    // The run's task: `execute`, then, back on the main thread while the coordinator lives, the run
    // marked finished and the count of active runs reported again.
    void runJob(Job job, std::shared_ptr<LiveRun> live);
    // Runs the job off the main thread; `ended` is called there once the run has returned.
    void execute(Job job, std::shared_ptr<LiveRun> live, std::function<void()> ended);
    // The last stage of `execute`, on the pool, once the run is prepared: its tools, the system
    // prompts, the history and checkpoint, the request, the agent run, then the run's tool servers
    // and provider files let go, and the result handed on last.
    static void runLocalAgent(PreparedRun& run);
    // A turn of a chat bound to a workflow: starts its backend run and returns at once.
    void workflowRequest(Job job, std::string workflowId, std::optional<std::int64_t> version);
    // A turn of a chat opened from a workflow library item: the item's workflow runs it.
    void startAssistantWorkflow(Job job, const WorkflowContext& workflow);
    // The turn's "executeWorkflow" call and its end: the live run finished and removed, a failure the last error.
    void runWorkflowCall(const Job& job, const WorkflowContext& workflow, DesktopCore::AnyValue::Map request, const LiveRun& live);
    // The continuation of the run's event stream: each event, in the order the run yields them, is
    // applied on the main thread while the coordinator lives and dropped once it has gone.
    AgentEventContinuation consumeEvents(std::uint64_t runId, const Job& job);
    // Observers of the chat's live run hear only an event that changed it.
    void applyEvent(std::uint64_t runId, const Job& job, const DesktopAgent::AgentEvent& event);
    // What an event leaves with the job's message, written through the same queue as the final
    // answer, so a late one never overwrites it. A finished checkpoint also becomes the chat's
    // active one, unless run `runId` has been overtaken.
    void storeCheckpoint(const Job& job, const DesktopAgent::CheckpointMetadata& checkpoint, std::uint64_t runId);
    void storePlan(const Job& job, const DesktopAgent::AgentPlan& plan);
    void storeGeneratedImages(const Job& job, std::vector<DesktopAgent::GeneratedImage> images,
                              std::optional<std::string> modelIdentifier, std::optional<std::string> label);
    // Whether the chat has started a run after `runId`: an older run's late events and ending may not move
    // the chat's memory back.
    bool overtaken(const std::string& chatId, std::uint64_t runId) const;
    // A command's event from the agent stream, unless the command service manages that command.
    void forwardCommandEvent(const DesktopAgent::CommandEvent& event, const std::string& chatId);
    // Keeps the chat's command list, its run's waiting flag and the approval notices current.
    void applyCommandEvent(const DesktopAgent::CommandEvent& event, const std::string& chatId);
    void persistResult(const Job& job, std::uint64_t runId, const DesktopAgent::AgentRunResult& result);
    // What a failed run shows and stores as its error.
    std::string failureText(const DesktopAgent::AgentRunResult& result) const;
    void failRun(const Job& job, std::uint64_t runId, std::string message, bool notifyUser = false);
    // Ends a run that did not start with a fixed answer, stored as a completed message.
    void finishWithAnswer(const Job& job, std::uint64_t runId, const std::string& answer);
    // Ends a failed run for its watchers once its writes have landed.
    void endFailedRun(const Job& job, std::uint64_t runId, std::optional<DesktopActivity::Kind> kind, std::string error);
    // The stopped run's message: "gestopt" with the reason and the answer so far, then the notice.
    void markStopped(const std::string& chatId, const std::string& messageId, const std::string& reason,
                     const std::string& text);
    static Job stoppedJob(const std::string& chatId, const std::string& messageId);
    // Ends a run the user stopped: no write of its own, the follow-ups hear it did not complete.
    void endStoppedRun(const std::string& chatId, const std::string& messageId, std::uint64_t runId);
    std::shared_ptr<LiveRun> ownLiveRun(const std::string& chatId, std::uint64_t runId) const;
    // Takes out the chat's live record only when it is still this run's.
    bool removeLiveRun(const std::string& chatId, std::uint64_t runId);

    Environment environment_;
    PromptCacheConsent* promptCache_ = nullptr;
    std::map<std::string, std::shared_ptr<LiveRun>> liveRuns_;
    std::set<std::string> preparing_;
    // Chats whose submitted prompt is written but whose run is not launched yet.
    std::set<std::string> submitting_;
    std::set<std::string> trackedChangesChats_;
    std::set<std::string> planMode_;
    std::optional<std::string> notice_;
    std::optional<std::string> lastError_;
    std::uint64_t nextRunId_ = 1;
    // The run each chat started last: an older run's late ending may not move the chat's memory back.
    std::map<std::string, std::uint64_t> latestRunOfChat_;
    std::unique_ptr<RunRecorder> recorder_;
    std::unique_ptr<RunWatchers> watchers_;
    std::unique_ptr<RunDecisions> decisions_;
    std::unique_ptr<RunRecovery> recovery_;
    std::unique_ptr<WorkflowRuns> workflows_;
    std::unique_ptr<QuizSubmitter> quizzes_;
    DesktopCore::SerialQueue writes_{"ChatRunWrites"};
};

} // namespace Korvane
