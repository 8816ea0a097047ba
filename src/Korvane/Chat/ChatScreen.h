// The page of one chat: its timeline of turns and, under it, the run progress line and the composer.

#pragma once

#include "Korvane/Chat/AnnotationSheet.h"
#include "Korvane/Chat/ChatActions.h"
#include "Korvane/Chat/ChatSettingsView.h"
#include "Korvane/Chat/TimelineModel.h"
#include "Korvane/Chat/TimelineRow.h"
#include "Korvane/ChatData/ChatMessagesStore.h"
#include "Korvane/Messages/AnswerActions.h"
#include "Korvane/Messages/GeneratedImagesView.h"
#include "Korvane/Messages/MessageExporter.h"
#include "Korvane/Messages/MessageReportSheet.h"
#include "Korvane/Messages/PromptAttachments.h"
#include "Korvane/Quizzes/NativeQuiz.h"
#include "Korvane/Runs/ChatRunCoordinator.h"
#include "Korvane/WorkflowRuns/N8nRunView.h"

#include "DesktopAgent/Commands/DesktopCommand.h"
#include "DesktopAgent/Goals/DesktopGoal.h"
#include "DesktopCore/Clock.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace Korvane {

class ChatPageState;
class ChatTimelineView;
class CommandApprovalCard;
class FollowUpQueue;
class FollowUpQueueView;
class GoalRow;
class RecoveryCardModel;
class L10n;
class RunProgressLine;
class TrackedChangesView;
class UpdateCoalescer;
class WorkspaceModel;

// The page of one chat: the timeline of its turns on top and, under it in a column at most 860
// wide, the run progress line and the composer. The page owns the chat's message store and the
// page state it shares with the message views; store snapshots and the live answer reach the
// timeline coalesced to about thirty updates a second.
class ChatScreen : public QWidget {
    Q_OBJECT

public:
    struct Services {
        ChatMessagesStore::Environment store;
        // The window's coordinator; none: the chat shows no live run.
        QPointer<ChatRunCoordinator> coordinator;
        // Makes the timeline's rows; none: the message row.
        TimelineRowFactory rows;
        std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared();
        // What send, steer, queue and the workflow cards reach.
        ChatActions::Environment actions;
        // The primary folder of the desktop project the chat belongs to, if any.
        std::function<std::optional<std::string>(const std::string& chatId)> projectFolder;
        std::function<std::optional<std::string>()> defaultRoot;
        // What the message views reach: reports ("reportAiContent"; none: the report entry is
        // handed on), the generated images, the workspace's notice and the account's rights.
        ReportSender report;
        // The signed-in tenant's key (not its identifier), sent with a report as its "locale".
        std::string locale;
        GeneratedImageLoader images;
        // A local copy of a stored file by its storage path (the window's cache of cloud files).
        std::function<void(const QString& storagePath, std::function<void(std::expected<QString, QString>)> done)> files;
        // A file the backend hands out for a chat of an assistant, voice chat or workflow; none: not offered.
        std::function<void(const std::string& chatId, const PromptAttachment& attachment,
                           std::function<void(std::expected<QString, QString>)> done)>
            assistantFiles;
        std::function<void(std::string text)> notice;
        std::function<bool()> offlineMode;
        // The workspace finds a model for this chat; none: it does.
        std::function<bool()> hasModel;
        bool mayDeleteOwnMessages = false;
        // The interface mode is "basic": answers offer no export.
        std::function<bool()> basicInterface;
        // "Voice support" in the general settings: answers offer to be read aloud.
        std::function<bool()> voiceSupport;
        // The window's goals of its chats, kept over the local store; none: the page reads and
        // writes the store itself.
        std::function<std::optional<DesktopAgent::DesktopGoal>(const std::string& chatId)> goal;
        std::function<void(const DesktopAgent::DesktopGoal& goal)> goalUpdated;
        std::function<void(bool paused, const std::string& chatId)> setGoalPaused;
        std::function<void(const std::string& chatId)> clearGoal;
        // A proposed plan's card: carry the plan out (leaving plan mode), or keep discussing it.
        std::function<void(const DesktopAgent::AgentPlan& plan, const std::string& chatId)> executePlan;
        std::function<void(const std::string& chatId)> discussPlan;
        // The window's follow-up queue, shown above the composer; none shows none.
        FollowUpQueue* followUps = nullptr;
        // The workspace's plain prompt for a chat as a new turn; `done` hears whether a run started.
        // The queue's sender: it must not hold the page, which may go before the queue sends.
        std::function<void(const std::string& chatId, const std::string& text, std::function<void(bool)> done)> submit;
        // The model the chat's document names, for the window to remember for the chat.
        std::function<void(const std::string& chatId, std::string identifier)> modelIdentifier;
        // Shows a workspace file an answer links to in the inspector's files panel; none: a preview dialog.
        std::function<void(const std::string& chatId, const std::string& path)> showFile;
        // Shows the chat's commands in the inspector (an approval card's link); none: the link does nothing.
        std::function<void(const std::string& chatId)> openCommands;
        // The model a run of this chat takes now; none: no recovery card.
        std::function<std::optional<ChatRunCoordinator::Model>()> runModel;
        // Continues the chat's interrupted run on its message with the accepted uncertain calls, on
        // `model` in `folder`; `localChat` is a chat kept on this computer. The chat counts as busy
        // once this returns. None: no recovery card.
        std::function<void(const ChatMessage& message, bool localChat, std::vector<std::string> acceptedCalls,
                           ChatRunCoordinator::Model model, std::optional<std::string> folder)>
            recover;
        // An automation-service chat's run view: its backend calls and its produced files.
        N8nRunModel::Call runCall;
        N8nRunView::OutputLoader runOutputs;
    };

    ChatScreen(std::string chatId, Services services, L10n& l10n, QWidget* parent = nullptr);
    ~ChatScreen() override;

    const std::string& chatId() const { return chatId_; }
    ChatMessagesStore& store() const { return *store_; }
    ChatPageState& page() const { return *page_; }
    TimelineModel& timelineModel() const { return *model_; }
    ChatTimelineView* timeline() const { return timeline_; }
    RunProgressLine* progressLine() const { return progress_; }

    // The composer's place under the timeline and the progress line. The page hosts it as a child;
    // a composer set before is deleted. An owner that keeps the composer beyond the page takes it
    // back first.
    void setComposer(QWidget* composer);
    QWidget* composer() const { return composer_; }
    // Gives up the composer without deleting it; it has no parent afterwards.
    QWidget* takeComposer();

    // The window's title and subtitle for this chat.
    QString title() const;
    QString subtitle() const;

    // Applies the store and the live answer to the timeline now, without waiting for the next tick.
    void refreshNow();

    // The composer offers stop and steer: a live run of the chat that is not a workflow's.
    bool composerRunning() const;
    // The chat's working folder: its project's, else the chat's own, else the default folder.
    std::optional<std::string> folder() const;
    // Heads the chat while it has no turns; the screen owns it from here on.
    void setIntro(QWidget* intro);
    QWidget* introHost() const { return introHost_; }
    // The composer's send; `holds` hears what the composer holds from then on.
    void submitComposer(ComposerDraft draft, ChatActions::ComposerHolds holds);
    // The composer's steer and queue during a run; each gives the text back when it was not taken.
    std::string steerRun(const std::string& text);
    std::string queueFollowUp(const std::string& text);
    // The composer's and the progress line's stop: the user ends the chat's run.
    void stopRun();
    // Makes the window's follow-up queue send through the workspace, for whichever chat it names.
    void installFollowUpSender();
    // A workflow card's answer as a new turn of the chat.
    void respondToWorkflow(const DesktopCore::AnyValue::Map& payload, const std::string& text);
    // A message view's restore request: asks first how many messages go; none while none waits.
    void requestRestore(int index);
    QWidget* restoreAlert() const { return restoreAlert_; }
    // The message the user asked to restore to, while the question waits for an answer.
    std::optional<int> restoreIndex() const { return restoreIndex_; }
    // Deletes the messages from `index` on and points the chat's memory before them.
    void performRestore(int index);

    // The settings panel the composer shows from its settings control.
    ChatSettingsView* settingsPanel(ChatSettingsView::Services services, QWidget* parent = nullptr);
    // The annotation sheet while the page state names a target.
    AnnotationSheet* annotationSheet() const { return sheet_; }
    // The question of a run paused at its step limit; none while no run of the chat waits.
    QWidget* stepLimitAlert() const { return stepAlert_; }
    // The prompts waiting for the run to end, above the composer; none without the window's queue.
    FollowUpQueueView* followUpView() const { return followUps_; }
    // The chat's goal above the composer; empty without a goal.
    GoalRow* goalRow() const { return goalRow_; }
    // Reads the chat's goal again (a run or another view changed it).
    void refreshGoal();
    // The voice support setting or the models the chat may run on changed: the answers' actions
    // and the recovery card follow.
    void refreshAnswerActions();
    // Stores `text` as the chat's goal in the runtime store; the refusal's text otherwise.
    std::expected<DesktopAgent::DesktopGoal, std::string> saveGoal(const std::string& text,
                                                                   std::vector<DesktopAgent::DesktopGoalCriterion> criteria = {},
                                                                   std::optional<DesktopAgent::DesktopGoal::Status> status = {});
    // Makes an earlier answer the message's current one; a running chat keeps its answer.
    void applyVersion(const MessageVersion& version, const ChatMessage& message);
    // One card per command of the chat waiting for the user's decision, in the order of the list.
    std::vector<CommandApprovalCard*> approvalCards() const;
    QWidget* bottomBar() const { return bottomBar_; }
    // The chat as versions of one text, shown in place of the timeline while the page state's
    // tracked-changes flag is on; none otherwise.
    TrackedChangesView* trackedChanges() const { return tracked_; }

Q_SIGNALS:
    void titleChanged();
    // A finished annotation for the composer, which keeps it with the next prompt.
    void annotationAdded(const Korvane::ChatTextAnnotation& annotation);
    // The prompt of the message restored to, for a composer that is still empty; the composer
    // takes the keyboard focus either way.
    void restoredPrompt(const QString& prompt);
    // An answer entry the page does not carry out itself (set as goal, earlier versions,
    // regenerate, read aloud, export, a report without a sender), for the window to route.
    void answerActionRequested(Korvane::AnswerAction action, const Korvane::ChatMessage& message);
    // A quiz's answers, to send as the chat's next turn; `quiz` is the message that asked.
    void quizAnswered(const Korvane::ChatMessage& quiz, const Korvane::QuizAnswers& answers);
    // An export the user confirmed in a message's export sheet.
    void exportRequested(const Korvane::MessageExporter::Request& request, bool includeHeaders);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    // The answer laid over the timeline now: the running turn's, or an ended run's still held.
    std::optional<TimelineModel::LiveAnswer> shownLiveAnswer();
    // The message views' signals and setters; `prepareRow` gives a row its place in the chat.
    void connectRow(TimelineRow* row);
    void prepareRow(TimelineRow& row, int index);
    void rowAction(TimelineRow* row, AnswerAction action);
    // The row's entries carried out on the page: scroll to where the answer starts, annotate the
    // message's `field` ("response" or "prompt"), and make the prompt the chat's goal.
    void scrollToResponseStart(const ChatMessage& message);
    void annotateAnswer(const ChatMessage& message, const std::string& field);
    void setAnswerAsGoal(const ChatMessage& message);
    void liveRunsChanged();
    void updateEmptyText();
    void annotatingChanged();
    void chatChanged();
    void updateStepLimitAlert();
    void updateApprovalCards();
    void trackedChangesChanged();
    void updateTrackedChanges();

    std::string chatId_;
    Services services_;
    L10n& l10n_;
    std::unique_ptr<ChatMessagesStore> store_;
    ChatPageState* page_;
    TimelineModel* model_;
    UpdateCoalescer* coalescer_;
    ChatTimelineView* timeline_;
    // In place of the timeline for an automation-service chat.
    QPointer<N8nRunView> runView_;
    QWidget* bottomBar_;
    QWidget* introHost_ = nullptr;
    QVBoxLayout* bottomLayout_;
    std::unique_ptr<RecoveryCardModel> recovery_;
    QWidget* approvals_;
    // The commands the shown approval cards were drawn from, in order.
    std::vector<DesktopAgent::DesktopCommand> approvalCommands_;
    RunProgressLine* progress_;
    GoalRow* goalRow_;
    FollowUpQueueView* followUps_ = nullptr;
    QWidget* composer_ = nullptr;
    QPointer<AnnotationSheet> sheet_;
    QPointer<QWidget> stepAlert_;
    QPointer<QWidget> restoreAlert_;
    std::optional<int> restoreIndex_;
    std::optional<std::string> boundWorkflow_;
    bool hadLiveRun_ = false;
    TrackedChangesView* tracked_ = nullptr;
    ChatActions actions_;
    bool started_ = false;
    // The message each built row was last prepared for.
    std::map<const TimelineRow*, std::string> rowMessages_;
    // The store's messages changed since the timeline last took them.
    bool messagesPending_ = true;
    // The answer of the run last seen live, and once that run has ended, held over its message
    // until the store holds what the run stored (the store may read it a poll later).
    std::optional<TimelineModel::LiveAnswer> lastLive_;
    // The length of the live answer last shown; none without one.
    std::optional<std::size_t> liveLength_;
    struct HeldAnswer {
        TimelineModel::LiveAnswer answer;
        // The message as the store held it when the run ended; none: not there yet.
        std::optional<std::uint64_t> storedRevision;
    };
    std::optional<HeldAnswer> held_;
    // The live run this page last saw, so a new one reads its message at once.
    std::uint64_t liveRunId_ = 0;
};

} // namespace Korvane
