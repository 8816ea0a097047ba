#pragma once

#include "Korvane/Chat/CallableProviderTransport.h"
#include "Korvane/Chat/ChatCommandList.h"
#include "Korvane/Chat/ChatMessage.h"
#include "Korvane/Chat/FlamelinkStore.h"

#include "DesktopAgent/Commands/CommandSettings.h"
#include "DesktopAgent/Commands/DesktopCommand.h"
#include "DesktopAgent/Model/ChatModel.h"
#include "DesktopAgent/Run/AgentEvent.h"
#include "DesktopAgent/Run/AgentRunner.h"
#include "DesktopAgent/Run/LiveTurn.h"
#include "DesktopAgent/Store/RuntimeStore.h"

#include "DesktopCore/AnyValue.h"
#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Clock.h"
#include "DesktopCore/SerialQueue.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

class FunctionGroupRouter;

// Turns a submitted prompt into a run and the run into a stored answer: message documents, the
// organisation's policy, the agent run with its live state, the result, the title, stop and steer,
// command events and decisions. Main thread only; backend work runs on the pool or on the
// coordinator's write queue, which keeps every write of the coordinator in the order it was made.
class ChatRunCoordinator : public QObject {
    Q_OBJECT

public:
    struct Model {
        std::string identifier;
        std::string label;
        std::string provider;
        bool isLocal = false;
    };

    struct Submission {
        std::string text;
        DesktopCore::AnyValue::Array attachments;
        std::vector<std::string> fileNames;
    };

    struct Job {
        std::string chatId;
        std::string messageId;
        std::string prompt;
        Submission submission;
        Model model;
        std::optional<std::string> folder;
        bool offline = false;
        std::string action = "send";
        // The message a regeneration answers again.
        std::optional<std::string> regenerateFrom;
        // A continuation after the step limit: the thread and checkpoint it goes on from.
        bool resume = false;
        std::optional<std::string> threadId;
        std::optional<std::string> checkpointId;
        std::optional<std::int64_t> recursionLimit;
        std::int64_t recursionApprovalCount = 0;
    };

    // A run paused at its step limit, waiting for the user.
    struct StepLimitPause {
        std::string messageId;
        DesktopAgent::RecursionApproval approval;
        DesktopAgent::CheckpointMetadata metadata;
    };

    // A chat's running turn as the views read it.
    struct LiveRun {
        // Tells this run apart from a later one of the same chat.
        std::uint64_t runId = 0;
        std::string chatId;
        std::string chatberichtId;
        DesktopAgent::LiveTurn turn;
        bool finished = false;
        bool workflow = false;
        DesktopCore::CancellationToken cancellation;
    };

    enum class TrackedState { running, waiting, done, error, removed };

    struct Environment {
        std::string uid;
        std::string tenant;
        std::string language = "nl";
        std::shared_ptr<FlamelinkStore> flamelink;
        // Backend functions of the edition's region, for policy and workflow calls.
        CallableProviderTransport::FunctionsProvider functions;
        const FunctionGroupRouter* router = nullptr;
        std::shared_ptr<CallableProviderTransport> transport;
        std::shared_ptr<DesktopAgent::RuntimeStore> store;
        std::shared_ptr<DesktopAgent::AgentRunner> runner;
        // The local model of a job (Ollama); none when it cannot be built.
        std::function<std::shared_ptr<DesktopAgent::ChatModel>(const Job&)> localModel;
        // The tools of a run (the workspace's denied tools already left out by the caller's filter).
        std::function<DesktopAgent::ToolList(const Job&)> tools;
        std::vector<std::string> deniedTools;
        // The command manager's decision for a waiting command of the chat; false when it holds none.
        std::function<bool(const DesktopAgent::DesktopCommand&, bool, std::optional<DesktopAgent::CommandRemember>)>
            decideCommand;
        // The approval centre's road for built-in actions.
        std::function<void(const std::string&, bool, std::optional<DesktopAgent::CommandRemember>)> decideApproval;
        // The run tracker of the workspace.
        std::function<void(const std::string& chatId, const std::string& messageId, TrackedState)> track;
        // Translated texts by key.
        std::function<std::string(std::string_view key)> text;
        // The closed mode's file-upload permission; none allows uploads.
        std::function<bool()> fileUploadAllowed;
        // Asks the user's prompt-cache choice for a cloud provider when none is kept, then calls
        // `proceed` on the main thread; none proceeds at once.
        std::function<void(const std::string& provider, std::function<void()> proceed)> ensurePromptCacheChoice;
        std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared();
        // The window's services for the tools (the browser panel); none outside a window.
        std::shared_ptr<DesktopAgent::AgentHost> host;
        // A run asks to show a page in the window's browser panel.
        std::function<void(const std::string& chatId, const std::string& url)> showInBrowser;
    };

    explicit ChatRunCoordinator(Environment environment, QObject* parent = nullptr);
    ~ChatRunCoordinator() override;

    // Creates the chat and its first message, then launches the run; `done` gets the chat id, or
    // none when either record could not be stored (the reason is in lastError()).
    void startNewChat(Submission submission, Model model, std::optional<std::string> folder,
                      std::function<void(std::optional<std::string>)> done = {});
    // False for a busy chat; otherwise the message is written and the run launched.
    bool submit(Submission submission, const std::string& chatId, Model model, std::optional<std::string> folder);
    void bindWorkflow(const std::string& chatId, std::string workflowId, std::optional<std::int64_t> version);

    void stop(const std::string& chatId, const std::string& reason = "user");
    bool steer(const std::string& chatId, std::string_view instruction);

    // Events of the runtime host's command service: the agent stream's events of these commands are
    // ignored from then on.
    void updateCommand(const DesktopAgent::CommandEvent& event, const std::string& chatId);
    // Delivered only when the chat's command list holds the id waiting in "approval".
    bool decideCommand(const DesktopAgent::DesktopCommand& command, bool approved,
                       std::optional<DesktopAgent::CommandRemember> remember = std::nullopt);

    // Answers a stored message again, keeping its current answer as a version.
    void regenerate(const ChatMessage& message, const std::string& chatId, Model model, std::optional<std::string> folder);
    // Deletes the message at `index` and those after it and points the chat's agent memory at the
    // checkpoint the message before left; `done` gets the deleted message's prompt, or none.
    void restoreCheckpoint(int index, std::vector<ChatMessage> messages, const std::string& chatId,
                           std::function<void(std::optional<std::string>)> done = {});

    // Without upload permission, the submission's files are left out; its text stays.
    Submission allowedSubmission(Submission submission) const;

    // Lets a run paused at its step limit go on from its checkpoint with more steps, or ends it.
    void approveMoreSteps(const std::string& chatId);
    void declineMoreSteps(const std::string& chatId);
    const StepLimitPause* stepLimitPause(const std::string& chatId) const;

    bool isBusy(const std::string& chatId) const;
    const LiveRun* liveRun(const std::string& chatId) const;
    std::size_t liveRunCount() const { return liveRuns_.size(); }
    const ChatCommandList* commands(const std::string& chatId) const;
    const std::optional<std::string>& notice() const { return notice_; }
    const std::optional<std::string>& lastError() const { return lastError_; }

    // The prompt of a submission (the text as typed).
    static std::string promptOf(const Submission& submission) { return submission.text; }
    // The title of a finished turn: the backend's, cleaned and cut, else one from the prompt.
    static std::pair<std::string, bool> titleFrom(const std::optional<std::string>& modelTitle, std::string_view prompt);

Q_SIGNALS:
    void liveRunsChanged();
    // A chat's live run took in an event (text, steps, to-dos).
    void liveRunChanged(const QString& chatId);
    void commandsChanged(const QString& chatId);
    void noticeChanged();
    void lastErrorChanged();
    void runEnded(const QString& chatId, bool success);

private:
    struct Workflow {
        std::string id;
        std::optional<std::int64_t> version;
    };

    std::string text(std::string_view key) const;
    void reportError(std::string message);
    void setNotice(std::string notice);
    void post(std::function<void(ChatRunCoordinator&)> work);
    void writeMessage(const Job& job, DesktopCore::AnyValue::Map fields);
    DesktopCore::AnyValue::Map messageDocument(const Job& job) const;

    void launch(Job job);
    void execute(Job job, std::shared_ptr<LiveRun> live);
    void startWorkflow(Job job, Workflow workflow);
    void applyEvent(std::uint64_t runId, const std::string& chatId, const DesktopAgent::AgentEvent& event);
    void applyCommandEvent(const DesktopAgent::CommandEvent& event, const std::string& chatId);
    void persistResult(const Job& job, std::uint64_t runId, const DesktopAgent::AgentRunResult& result);
    void failRun(const Job& job, std::uint64_t runId, std::string message);
    void updateChatTitle(const Job& job, std::string answer);
    std::shared_ptr<LiveRun> ownLiveRun(const std::string& chatId, std::uint64_t runId) const;
    // Takes out the chat's live record only when it is still this run's.
    bool removeLiveRun(const std::string& chatId, std::uint64_t runId);
    void track(const std::string& chatId, const std::string& messageId, TrackedState state) const;

    Environment environment_;
    std::map<std::string, std::shared_ptr<LiveRun>> liveRuns_;
    std::map<std::string, ChatCommandList> commands_;
    std::set<std::string> managedCommands_;
    std::set<std::string> preparing_;
    std::map<std::string, Workflow> workflowChats_;
    std::map<std::string, StepLimitPause> recursionApprovals_;
    std::map<std::string, Job> pendingJobs_;
    std::optional<std::string> notice_;
    std::optional<std::string> lastError_;
    std::uint64_t nextRunId_ = 1;
    DesktopCore::SerialQueue writes_{"ChatRunWrites"};
};

} // namespace Korvane
