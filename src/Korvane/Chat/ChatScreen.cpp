// How the page of one chat lays out its timeline, progress line and composer and feeds them the store.

#include "Korvane/Chat/ChatScreen.h"

#include "Korvane/Audio/MediaServices.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Chat/ChatSettingsRules.h"
#include "Korvane/Chat/ChatTimelineView.h"
#include "Korvane/Chat/MessageView.h"
#include "Korvane/Chat/RecoveryCard.h"
#include "Korvane/Chat/RecoveryCardModel.h"
#include "Korvane/Chat/RunProgressLine.h"
#include "Korvane/Chat/TimelineModel.h"
#include "Korvane/Chat/UpdateCoalescer.h"
#include "Korvane/ChatData/ChatPageState.h"
#include "Korvane/Composer/FollowUpQueueView.h"
#include "Korvane/Composer/GoalRow.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/TrackedChangesView.h"
#include "Korvane/Messages/VersionEdit.h"
#include "Korvane/ReadAloud/ReadAloudSheet.h"
#include "Korvane/Review/CommandApprovalCard.h"
#include "Korvane/Runs/ChatRunCoordinator.h"

#include "DesktopAgent/Goals/ChatGoals.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLocale>
#include <QMenu>
#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace Korvane {

namespace {

// The step-limit question has no way out but its two answers: the title bar and the dialog's own hiding after
// a click are ignored, so it goes only when the coordinator drops the pause.
class StepLimitAlert final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

    void release()
    {
        released_ = true;
        hide();
    }

    void setVisible(bool visible) override
    {
        if (visible || released_) QMessageBox::setVisible(visible);
    }

    void done(int result) override
    {
        if (released_) QMessageBox::done(result);
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (released_) QMessageBox::closeEvent(event);
        else event->ignore();
    }

private:
    bool released_ = false;
};

} // namespace

ChatScreen::ChatScreen(std::string chatId, Services services, L10n& l10n, QWidget* parent)
    : QWidget(parent), chatId_(std::move(chatId)), services_(std::move(services)), l10n_(l10n),
      store_(std::make_unique<ChatMessagesStore>(chatId_, services_.store)), page_(new ChatPageState(this)),
      model_(new TimelineModel(this)),
      coalescer_(new UpdateCoalescer(std::chrono::milliseconds(33), services_.clock, this)),
      actions_(services_.actions)
{
    if (!services_.actions.saveGoal) {
        // "/goal" in the composer stores the chat's goal here.
        auto actions = services_.actions;
        actions.saveGoal = [this](const std::string&, const std::string& text) { return saveGoal(text).has_value(); };
        actions_ = ChatActions(std::move(actions));
    }
    setObjectName(QStringLiteral("chatScreen"));
    setMinimumSize(380, 300);
    RecoveryCardModel::Environment recovery;
    recovery.isBusy = [this](const std::string& chatId) { return services_.coordinator && services_.coordinator->isBusy(chatId); };
    recovery.resumption = [this](const std::string&) -> std::optional<RecoveryCardModel::Resumption> {
        if (!services_.coordinator || !services_.recover || !services_.runModel) return std::nullopt;
        auto model = services_.runModel();
        if (!model) return std::nullopt;
        // A resume works in the chat's own folder, else the default one.
        auto folder = store_->workingDirectory();
        if (!folder && services_.defaultRoot) folder = services_.defaultRoot();
        return RecoveryCardModel::Resumption{std::move(*model), std::move(folder)};
    };
    recovery.uncertain = [this](const std::string&) -> std::vector<DesktopAgent::UncertainToolCall> {
        if (!services_.coordinator || store_->messages().empty()) return {};
        const auto* calls = services_.coordinator->uncertainCalls(store_->messages().back().id);
        return calls ? *calls : std::vector<DesktopAgent::UncertainToolCall>{};
    };
    recovery.clearUncertain = [this](const std::string&) {
        if (services_.coordinator && !store_->messages().empty())
            services_.coordinator->dropUncertainCalls(store_->messages().back().id);
    };
    // The coordinator marks the chat as preparing when it is asked to recover.
    recovery.recoverRun = [this](const std::string&, const ChatMessage& message, bool localChat,
                                 RecoveryCardModel::Resumption resumption, std::vector<std::string> accepted) {
        if (!services_.recover) return;
        services_.recover(message, localChat, std::move(accepted), std::move(resumption.model),
                          std::move(resumption.folder));
        coalescer_->request();
    };
    recovery_ = std::make_unique<RecoveryCardModel>(std::move(recovery));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    timeline_ = new ChatTimelineView(*model_,
                                     [this, rows = services_.rows ? services_.rows : messageRowFactory()](QWidget* parent) {
                                         auto* row = rows(parent);
                                         connectRow(row);
                                         return row;
                                     },
                                     this);
    timeline_->setRowPreparer([this](TimelineRow& row, int index) { prepareRow(row, index); });
    timeline_->setLoading(true);
    // The answer chosen to be read aloud opens its sheet; closing the sheet clears the choice.
    connect(page_, &ChatPageState::readAloudChanged, this, [this] {
        const auto& message = page_->readAloud();
        if (!message || findChild<ReadAloudSheet*>()) return;
        const auto markdown = message->response.empty() ? l10n_.text("MESSAGE.NO_RESPONSE_AVAILABLE") : message->response;
        auto* sheet = new ReadAloudSheet(QString::fromStdString(markdown), mediaServices().synthesizer, l10n_, this);
        sheet->setWindowModality(Qt::WindowModal);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        connect(sheet, &QDialog::finished, this, [this] { page_->setReadAloud(std::nullopt); });
        sheet->open();
    });
    // What heads an empty chat (the introduction of a library item); the window fills it.
    // On the timeline's own background, as wide as its column and centred like it.
    introHost_ = new QWidget(this);
    introHost_->setObjectName(QStringLiteral("chatIntroHost"));
    introHost_->setBackgroundRole(QPalette::Base);
    introHost_->setAutoFillBackground(true);
    auto* introLayout = new QHBoxLayout(introHost_);
    introLayout->setContentsMargins(ChatTimelineView::margin, 16, ChatTimelineView::margin, 8);
    introLayout->addStretch(1);
    introLayout->addStretch(1);
    introHost_->hide();
    column->addWidget(introHost_);
    column->addWidget(timeline_, 1);
    // A screen reader names the list of turns after the chat.
    timeline_->setAccessibleName(title());
    connect(this, &ChatScreen::titleChanged, timeline_, [this] { timeline_->setAccessibleName(title()); });
    const auto translateJump = [this] {
        timeline_->setJumpTexts(QString::fromStdString(l10n_.text("NATIVE.CHAT.SCROLL_TO_START")),
                                QString::fromStdString(l10n_.text("NATIVE.CHAT.SCROLL_TO_END")));
    };
    translateJump();
    // The page outlives a change of the interface language, so its button follows the new one.
    connect(&l10n_, &L10n::changed, timeline_, translateJump);

    // The bottom bar shares the timeline's column width and stays centred under it.
    auto* bottomRow = new QHBoxLayout;
    bottomRow->setContentsMargins(ChatTimelineView::margin, 0, ChatTimelineView::margin, 8);
    bottomBar_ = new QWidget(this);
    bottomBar_->setObjectName(QStringLiteral("chatBottomBar"));
    bottomBar_->setMaximumWidth(ChatTimelineView::columnWidth);
    bottomLayout_ = new QVBoxLayout(bottomBar_);
    bottomLayout_->setContentsMargins(0, 0, 0, 0);
    bottomLayout_->setSpacing(6);
    approvals_ = new QWidget(bottomBar_);
    approvals_->setObjectName(QStringLiteral("commandApprovals"));
    auto* approvalColumn = new QVBoxLayout(approvals_);
    approvalColumn->setContentsMargins(0, 0, 0, 0);
    approvalColumn->setSpacing(6);
    approvals_->hide();
    bottomLayout_->addWidget(approvals_);
    progress_ = new RunProgressLine(l10n_, services_.clock, bottomBar_);
    progress_->hide();
    bottomLayout_->addWidget(progress_);
    GoalActions goal;
    const auto scope = [this] {
        return DesktopAgent::ChatScope{{services_.store.uid, services_.store.tenant, "production"}, chatId_};
    };
    goal.goal = [this, scope]() -> std::optional<DesktopAgent::DesktopGoal> {
        if (services_.goal) return services_.goal(chatId_);
        if (!services_.store.runtime) return std::nullopt;
        auto loaded = DesktopAgent::ChatGoals::loadGoal(*services_.store.runtime, scope());
        return loaded ? *loaded : std::nullopt;
    };
    goal.setPaused = [this, scope](bool paused) {
        if (services_.setGoalPaused) {
            services_.setGoalPaused(paused, chatId_);
            return goalRow_->refresh();
        }
        if (!services_.store.runtime) return;
        (void)DesktopAgent::ChatGoals::setGoalStatus(*services_.store.runtime, scope(),
                                                     paused ? DesktopAgent::DesktopGoal::Status::paused
                                                            : DesktopAgent::DesktopGoal::Status::active);
        goalRow_->refresh();
    };
    goal.clear = [this, scope] {
        if (services_.clearGoal) services_.clearGoal(chatId_);
        else if (services_.store.runtime) (void)DesktopAgent::ChatGoals::deleteGoal(*services_.store.runtime, scope());
        goalRow_->refresh();
    };
    goal.save = [this](const std::string& text, std::vector<DesktopAgent::DesktopGoalCriterion> criteria,
                       std::optional<DesktopAgent::DesktopGoal::Status> status) { return saveGoal(text, std::move(criteria), status); };
    goal.updated = [this](const DesktopAgent::DesktopGoal&) { goalRow_->refresh(); };
    goal.text = [this](std::string_view key) { return l10n_.text(key); };
    goalRow_ = new GoalRow(std::move(goal), bottomBar_);
    bottomLayout_->addWidget(goalRow_);
    if (services_.followUps) {
        followUps_ = new FollowUpQueueView(
            *services_.followUps, chatId_, [this](std::string_view key) { return l10n_.text(key); }, bottomBar_,
            [this](std::string_view key, std::int64_t count) { return l10n_.countText(key, count); });
        bottomLayout_->addWidget(followUps_);
    }
    bottomRow->addStretch(0);
    bottomRow->addWidget(bottomBar_, 1);
    bottomRow->addStretch(0);
    column->addLayout(bottomRow);

    connect(coalescer_, &UpdateCoalescer::flush, this, &ChatScreen::refresh);
    connect(store_.get(), &ChatMessagesStore::messagesChanged, this, [this] {
        messagesPending_ = true;
        coalescer_->request();
    });
    // The store's first result shows at once, the loading ending with it.
    connect(store_.get(), &ChatMessagesStore::loadedChanged, this, [this] {
        if (!store_->loaded()) {
            timeline_->setLoading(true);
            return updateEmptyText();
        }
        messagesPending_ = true;
        coalescer_->flushNow();
    });
    connect(store_.get(), &ChatMessagesStore::chatChanged, this, &ChatScreen::chatChanged);
    connect(page_, &ChatPageState::scrollRequestChanged, this, [this] {
        if (const auto& target = page_->scrollTarget()) timeline_->scrollToMessage(*target);
    });
    connect(progress_, &RunProgressLine::stopRequested, this, &ChatScreen::stopRun);
    connect(page_, &ChatPageState::annotatingChanged, this, &ChatScreen::annotatingChanged);
    connect(page_, &ChatPageState::trackedChangesChanged, this, &ChatScreen::trackedChangesChanged);
    connect(store_.get(), &ChatMessagesStore::messagesChanged, this, &ChatScreen::updateTrackedChanges);
    if (services_.coordinator) {
        connect(services_.coordinator, &ChatRunCoordinator::liveRunsChanged, this, &ChatScreen::liveRunsChanged);
        connect(services_.coordinator, &ChatRunCoordinator::commandsChanged, this, &ChatScreen::liveRunsChanged);
        connect(services_.coordinator, &ChatRunCoordinator::runStored, this, [this](const QString& chatId) {
            if (chatId.toStdString() == chatId_) store_->refresh();
        });
    }
    updateEmptyText();
}

ChatScreen::~ChatScreen()
{
    if (store_) store_->stop();
    // The chat's runs no longer ask for the whole text once its page is gone.
    if (services_.coordinator) services_.coordinator->setTrackedChanges(chatId_, false);
    // Rows report their end to this page, whose members are gone once QWidget deletes children;
    // the run view reads the store.
    delete timeline_;
    delete runView_;
}

void ChatScreen::setComposer(QWidget* composer)
{
    if (composer_ == composer) return;
    delete composer_;
    composer_ = composer;
    if (composer_) bottomLayout_->addWidget(composer_);
}

QWidget* ChatScreen::takeComposer()
{
    auto* composer = composer_;
    composer_ = nullptr;
    if (composer) {
        bottomLayout_->removeWidget(composer);
        composer->setParent(nullptr);
    }
    return composer;
}

QString ChatScreen::title() const
{
    const auto stored = store_->title();
    return QString::fromStdString(stored && !stored->empty() ? *stored : l10n_.text("CHAT.NEW_CHAT"));
}

QString ChatScreen::subtitle() const
{
    return store_->isOffline() ? QString::fromStdString(l10n_.text("OFFLINE_MODE.CHAT_BADGE")) : QString();
}

void ChatScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    installFollowUpSender();
    if (started_) return;
    started_ = true;
    store_->start();
    goalRow_->refresh();
}

void ChatScreen::refreshNow() { coalescer_->flushNow(); }

std::optional<TimelineModel::LiveAnswer> ChatScreen::shownLiveAnswer()
{
    const auto* run = services_.coordinator ? services_.coordinator->liveRun(chatId_) : nullptr;
    if (run && !run->finished) {
        held_.reset();
        lastLive_ = TimelineModel::LiveAnswer{run->chatberichtId, run->turn.text, run->turn.reasoning,
                                              run->turn.steps,    run->turn.plan, run->workflow};
        return lastLive_;
    }
    const auto stored = [this](const std::string& id) -> const ChatMessage* {
        const auto& messages = store_->messages();
        for (auto message = messages.rbegin(); message != messages.rend(); ++message)
            if (message->id == id) return &*message;
        return nullptr;
    };
    // The run ended (or is storing its end): its text stays until the stored message replaces it.
    if (lastLive_) {
        const auto* message = stored(lastLive_->messageId);
        held_ = HeldAnswer{std::move(*lastLive_),
                           message ? std::optional(TimelineModel::revisionOf(*message, false)) : std::nullopt};
        lastLive_.reset();
    }
    if (!held_) return std::nullopt;
    if (const auto* message = stored(held_->answer.messageId);
        message && (!message->isInProgress() || TimelineModel::revisionOf(*message, false) != held_->storedRevision)) {
        held_.reset();
        return std::nullopt;
    }
    return held_->answer;
}

void ChatScreen::refresh()
{
    const auto live = shownLiveAnswer();
    // While only the live answer grows, the chat's other turns are not read again.
    if (messagesPending_) {
        model_->apply(store_->snapshot(), live);
        // The loading ends only with the store's first result applied: those rows are the list
        // appearing, whichever of the two signals came first.
        if (store_->loaded()) timeline_->setLoading(false);
    } else {
        model_->applyLive(live);
    }
    messagesPending_ = false;
    // Every change of the streamed answer's length (a run starting or ending too) brings the end
    // into view, also after the reader scrolled up.
    if (const auto length = live ? std::optional(live->text.size()) : std::nullopt; length != liveLength_) {
        liveLength_ = length;
        timeline_->scrollToEnd(ChatTimelineView::Motion::instant);
    }
    // The last turn and the chat's busy state decide entries of rows whose message is unchanged.
    timeline_->prepareRows();
    updateEmptyText();
}

void ChatScreen::connectRow(TimelineRow* row)
{
    connect(row, &QObject::destroyed, this, [this, row] { rowMessages_.erase(row); });
    auto* message = qobject_cast<MessageView*>(row);
    if (!message) return;
    if (services_.report) message->setReportSender(services_.report, chatId_, services_.locale);
    if (services_.images) message->setImageLoader(services_.images);
    if (services_.showFile)
        message->setWorkspaceFileShower([this](const QString& path) { services_.showFile(chatId_, path.toStdString()); });
    message->setRecoveryCard(new RecoveryCard(*recovery_, l10n_, message));
    connect(message, &MessageView::actionTriggered, this, [this, row](AnswerAction action) { rowAction(row, action); });
    connect(message, &MessageView::reportSent, this, [this] {
        if (services_.notice) services_.notice(l10n_.text("CHAT.REPORT_SENT"));
    });
    connect(message, &MessageView::versionChosen, this, [this, row](const MessageVersion& version) {
        const auto found = rowMessages_.find(row);
        if (found == rowMessages_.end()) return;
        if (const auto index = model_->indexOf(found->second)) applyVersion(version, model_->row(*index).message());
    });
    connect(message, &MessageView::promptAnnotationRequested, this, [this, row] {
        const auto found = rowMessages_.find(row);
        if (found == rowMessages_.end()) return;
        if (const auto index = model_->indexOf(found->second))
            annotateAnswer(model_->row(*index).message(), "prompt");
    });
    connect(message, &MessageView::restoreRequested, this, [this, row] {
        const auto found = rowMessages_.find(row);
        if (found == rowMessages_.end()) return;
        if (const auto index = model_->indexOf(found->second)) requestRestore(*index);
    });
    connect(message, &MessageView::quizSubmitted, this, [this, row](const QuizAnswers& answers) {
        const auto found = rowMessages_.find(row);
        if (found == rowMessages_.end()) return;
        if (const auto index = model_->indexOf(found->second)) Q_EMIT quizAnswered(model_->row(*index).message(), answers);
    });
    connect(message, &MessageView::planExecuted, this, [this](const DesktopAgent::AgentPlan& plan) {
        if (services_.executePlan) services_.executePlan(plan, chatId_);
    });
    connect(message, &MessageView::planDiscussed, this, [this] {
        if (services_.discussPlan) services_.discussPlan(chatId_);
    });
    connect(message, &MessageView::workflowResponded, this,
            [this](const DesktopCore::AnyValue::Map& payload, const std::string& text) { respondToWorkflow(payload, text); });
    connect(message, &MessageView::exportRequested, this, &ChatScreen::exportRequested);
    connect(message, &MessageView::noticeRequested, this, [this](const QString& text) {
        if (services_.notice) services_.notice(text.toStdString());
    });
}

void ChatScreen::prepareRow(TimelineRow& row, int index)
{
    if (index < 0 || index >= model_->rowCount()) return;
    rowMessages_[&row] = model_->row(index).message().id;
    auto* message = qobject_cast<MessageView*>(&row);
    if (!message) return;
    AnswerActionContext context;
    context.isLastMessage = index == model_->rowCount() - 1;
    context.offlineChat = chatId_.starts_with("offline-");
    context.offlineMode = services_.offlineMode && services_.offlineMode();
    context.hasModel = !services_.hasModel || services_.hasModel();
    context.busy = services_.coordinator && services_.coordinator->isBusy(chatId_);
    context.mayDeleteOwnMessages = services_.mayDeleteOwnMessages;
    context.readAloudEnabled = services_.voiceSupport && services_.voiceSupport();
    context.basicInterface = services_.basicInterface && services_.basicInterface();
    message->setActionContext(context);
    // The card under the chat's last message decides itself whether it shows.
    if (auto* card = qobject_cast<RecoveryCard*>(message->recoveryCard())) {
        const auto& shown = model_->row(index).message();
        card->follow(chatId_, shown, context.isLastMessage ? std::vector<ChatMessage>{shown} : std::vector<ChatMessage>{});
    }
    PromptAttachmentsView::Services files{.fetch = services_.files, .assistantFile = {}, .preview = {},
                                          .notice = [this](const QString& text) {
                                              if (services_.notice) services_.notice(text.toStdString());
                                          }};
    if (services_.assistantFiles)
        files.assistantFile = [this](const PromptAttachment& attachment, std::function<void(PromptAttachmentsView::Fetched)> done) {
            services_.assistantFiles(chatId_, attachment, std::move(done));
        };
    message->setAttachmentServices(std::move(files), chatId_, store_->chat());
    const auto root = folder();
    message->setWorkspaceRoot(root ? QString::fromStdString(*root) : QString());
}

void ChatScreen::rowAction(TimelineRow* row, AnswerAction action)
{
    const auto found = rowMessages_.find(row);
    if (found == rowMessages_.end()) return;
    const auto index = model_->indexOf(found->second);
    if (!index) return;
    const auto& message = model_->row(*index).message();
    switch (action) {
    case AnswerAction::scrollToStart:
        scrollToResponseStart(message);
        break;
    case AnswerAction::annotate:
        annotateAnswer(message, "response");
        break;
    case AnswerAction::readAloud:
        page_->setReadAloud(message);
        break;
    case AnswerAction::setAsGoal:
        setAnswerAsGoal(message);
        break;
    default:
        Q_EMIT answerActionRequested(action, message);
        break;
    }
}

void ChatScreen::scrollToResponseStart(const ChatMessage& message)
{
    page_->showMessage(message.id);
}

void ChatScreen::annotateAnswer(const ChatMessage& message, const std::string& field)
{
    page_->setAnnotating(AnnotationTarget{message, field});
}

void ChatScreen::setAnswerAsGoal(const ChatMessage& message)
{
    // The store's own refusal (an empty or too long prompt) is not shown, only that it failed.
    const bool saved = saveGoal(message.prompt).has_value();
    if (services_.notice) services_.notice(l10n_.text(saved ? "DESKTOP_PLAN_GOAL.GOAL_SET" : "DESKTOP_PLAN_GOAL.ACTION_FAILED"));
}

void ChatScreen::chatChanged()
{
    // A chat goes on with the model its document names; an absent one changes nothing.
    if (const auto identifier = store_->modelIdentifier(); identifier && services_.modelIdentifier)
        services_.modelIdentifier(chatId_, *identifier);
    // A workflow chat is answered through its run view: no approvals, progress line or composer.
    bottomBar_->setVisible(!ChatSettingsRules::isWorkflowChat(store_->chat()));
    if (!runView_ && ChatSettingsRules::isWorkflowChat(store_->chat())) {
        runView_ = new N8nRunView(*store_, {services_.store.tenant, services_.runCall, [this](std::string_view key) { return l10n_.text(key); }},
                                  services_.runOutputs, l10n_, this);
        static_cast<QVBoxLayout*>(layout())->insertWidget(layout()->indexOf(timeline_) + 1, runView_, 1);
        timeline_->hide();
        if (tracked_) trackedChangesChanged();
    }
    // A document that loses its workflow id unbinds the chat, also one read first by a page opened after
    // the loss (the binding outlives the page).
    if (services_.coordinator) {
        const auto binding = ChatSettingsRules::workflowBinding(store_->chat());
        const auto key = binding ? binding->id + "#" + std::to_string(binding->version.value_or(-1)) : std::string();
        if (boundWorkflow_ != key) {
            boundWorkflow_ = key;
            services_.coordinator->bindWorkflow(chatId_, binding ? binding->id : std::string(),
                                                binding ? binding->version : std::nullopt);
        }
    }
    Q_EMIT titleChanged();
}

void ChatScreen::updateStepLimitAlert()
{
    const auto* pause = services_.coordinator ? services_.coordinator->stepLimitPause(chatId_) : nullptr;
    if (!pause) {
        // Only the coordinator ends the question, by deciding or by the run going away.
        if (auto* alert = dynamic_cast<StepLimitAlert*>(stepAlert_.data())) {
            alert->disconnect(this);
            alert->release();
            alert->deleteLater();
        }
        return;
    }
    if (stepAlert_) return;
    auto* alert = new StepLimitAlert(this);
    alert->setObjectName(QStringLiteral("stepLimitAlert"));
    alert->setTextFormat(Qt::PlainText);
    alert->setWindowTitle(QString::fromStdString(l10n_.text("AGENT_PROGRESS.RECURSION_APPROVAL_TITLE")));
    alert->setText(QString::fromStdString(l10n_.text("AGENT_PROGRESS.RECURSION_APPROVAL_TITLE")));
    alert->setInformativeText(QString::fromStdString(
        l10n_.text("AGENT_PROGRESS.RECURSION_APPROVAL_MESSAGE", {{"steps", std::to_string(pause->approval.completedSteps)},
                                                                  {"additionalSteps", std::to_string(pause->approval.additionalSteps)}})));
    auto* proceed = alert->addButton(QString::fromStdString(l10n_.text("AGENT_PROGRESS.CONTINUE")), QMessageBox::AcceptRole);
    proceed->setObjectName(QStringLiteral("stepLimitContinue"));
    auto* stop = alert->addButton(QString::fromStdString(l10n_.text("AGENT_PROGRESS.STOP")), QMessageBox::RejectRole);
    stop->setObjectName(QStringLiteral("stepLimitStop"));
    // A click hides the box before the coordinator hears it; a pause that outlives the answer shows it again.
    const auto answered = [this] {
        if (stepAlert_ && services_.coordinator && services_.coordinator->stepLimitPause(chatId_)) stepAlert_->show();
    };
    connect(proceed, &QPushButton::clicked, this, [this, answered] {
        if (services_.coordinator) services_.coordinator->approveMoreSteps(chatId_);
        answered();
    });
    connect(stop, &QPushButton::clicked, this, [this, answered] {
        if (services_.coordinator) services_.coordinator->declineMoreSteps(chatId_);
        answered();
    });
    stepAlert_ = alert;
    alert->open();
}

void ChatScreen::requestRestore(int index)
{
    if (restoreAlert_) {
        // The earlier question goes unanswered; its dismissal must not clear the new index.
        restoreAlert_->disconnect(this);
        restoreAlert_->close();
    }
    restoreIndex_ = index;
    auto* alert = new QMessageBox(this);
    alert->setObjectName(QStringLiteral("restoreAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setTextFormat(Qt::PlainText);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(QString::fromStdString(l10n_.text("MESSAGE.RESTORE_CONFIRM_TITLE")));
    alert->setText(QString::fromStdString(l10n_.text("MESSAGE.RESTORE_CONFIRM_TITLE")));
    // The messages from the chosen one to the end.
    const auto count = static_cast<long long>(store_->messages().size()) - index;
    alert->setInformativeText(QString::fromStdString(l10n_.text("MESSAGE.RESTORE_CONFIRM_MESSAGE", {{"count", std::to_string(count)}})));
    auto* restore = alert->addButton(QString::fromStdString(l10n_.text("MESSAGE.RESTORE_BUTTON")), QMessageBox::DestructiveRole);
    restore->setObjectName(QStringLiteral("restoreConfirm"));
    alert->addButton(QString::fromStdString(l10n_.text("COMMON.CANCEL")), QMessageBox::RejectRole)
        ->setObjectName(QStringLiteral("restoreCancel"));
    // The confirm button restores to the waiting index; cancel, Escape and the close button leave it.
    connect(alert, &QMessageBox::buttonClicked, this, [this, restore](QAbstractButton* button) {
        if (button == restore && restoreIndex_) performRestore(*restoreIndex_);
        else restoreIndex_.reset();
    });
    connect(alert, &QDialog::rejected, this, [this] { restoreIndex_.reset(); });
    restoreAlert_ = alert;
    alert->open();
}

void ChatScreen::performRestore(int index)
{
    restoreIndex_.reset();
    if (!services_.coordinator) return;
    const QPointer<ChatScreen> guard(this);
    // The messages as they are at the moment of confirmation.
    services_.coordinator->restoreCheckpoint(index, store_->messages(), chatId_,
                                             [guard](std::optional<std::string> prompt) {
                                                 if (!guard) return;
                                                 if (prompt) Q_EMIT guard->restoredPrompt(QString::fromStdString(*prompt));
                                                 if (guard->store_->isOffline()) guard->store_->loadLocalChat();
                                             });
}

std::expected<DesktopAgent::DesktopGoal, std::string>
ChatScreen::saveGoal(const std::string& text, std::vector<DesktopAgent::DesktopGoalCriterion> criteria,
                     std::optional<DesktopAgent::DesktopGoal::Status> status)
{
    if (!services_.store.runtime) return std::unexpected(l10n_.text("DESKTOP_PLAN_GOAL.ACTION_FAILED"));
    auto saved = DesktopAgent::ChatGoals::saveGoal(*services_.store.runtime,
                                                   {{services_.store.uid, services_.store.tenant, "production"}, chatId_},
                                                   text, std::move(criteria), status);
    if (!saved) return std::unexpected(saved.error().description());
    if (services_.goalUpdated) services_.goalUpdated(*saved);
    goalRow_->refresh();
    return *saved;
}

void ChatScreen::refreshGoal() { goalRow_->refresh(); }

void ChatScreen::refreshAnswerActions() { timeline_->prepareRows(); }

void ChatScreen::applyVersion(const MessageVersion& version, const ChatMessage& message)
{
    if (!services_.coordinator) return;
    const QPointer<ChatScreen> guard(this);
    services_.coordinator->applyVersion(version, message, chatId_, [guard](bool applied) {
        // A cloud chat's listener brings the new answer; a local chat is read again.
        if (guard && applied && guard->store_->isOffline()) guard->store_->loadLocalChat();
    });
}

std::vector<CommandApprovalCard*> ChatScreen::approvalCards() const
{
    std::vector<CommandApprovalCard*> cards;
    for (int i = 0; i < approvals_->layout()->count(); ++i)
        if (auto* card = qobject_cast<CommandApprovalCard*>(approvals_->layout()->itemAt(i)->widget())) cards.push_back(card);
    return cards;
}

void ChatScreen::updateApprovalCards()
{
    // A card stands only while its command waits for the decision, and is drawn from the command as it now is.
    std::vector<DesktopAgent::DesktopCommand> waiting;
    if (const auto* commands = services_.coordinator ? services_.coordinator->commands(chatId_) : nullptr)
        for (const auto& command : commands->commands())
            if (command.status == DesktopAgent::CommandStatus::approval) waiting.push_back(command);
    if (waiting == approvalCommands_) return;
    approvalCommands_ = waiting;
    auto* column = static_cast<QVBoxLayout*>(approvals_->layout());
    while (auto* item = column->takeAt(0)) {
        // A card may be answering right now: it goes once its click has been handled.
        if (auto* card = item->widget()) {
            card->hide();
            card->deleteLater();
        }
        delete item;
    }
    const QPointer<ChatRunCoordinator> coordinator = services_.coordinator;
    for (const auto& command : waiting) {
        column->addWidget(new CommandApprovalCard(
            command,
            [coordinator](const DesktopAgent::DesktopCommand& decided, bool approved,
                          std::optional<DesktopAgent::CommandRemember> remember) {
                if (coordinator) coordinator->decideCommand(decided, approved, remember);
            },
            services_.openCommands, approvals_));
    }
    approvals_->setVisible(!waiting.empty());
}

void ChatScreen::trackedChangesChanged()
{
    const bool on = page_->trackedChanges();
    // The chat's runs are told to answer with the whole text while its versions are compared.
    if (services_.coordinator) services_.coordinator->setTrackedChanges(chatId_, on);
    // A workflow chat's run view stands over both the compared versions and the message list.
    const bool workflow = runView_ != nullptr;
    timeline_->setVisible(!on && !workflow);
    if (!on || workflow) {
        delete tracked_;
        tracked_ = nullptr;
        // The list comes back as it first appears: at its end.
        if (!workflow) timeline_->scrollToEnd(ChatTimelineView::Motion::instant);
        return;
    }
    if (tracked_) return;
    TrackedChangesView::Services services;
    services.onClose = [this] { page_->setTrackedChanges(false); };
    services.onSend = [this](const std::string& text, const DesktopCore::AnyValue::Map& toolSettings) {
        actions_.sendTrackedChanges(chatId_, store_->chat(), text, toolSettings, folder());
    };
    services.onRestore = [this](int index) { requestRestore(index); };
    services.exportAnswer = [this](const MessageExporter::Request& request, bool headers) {
        Q_EMIT exportRequested(request, headers);
    };
    // The window's notice, not this screen's: a save's outcome is told even after the screen closed.
    services.notice = [notice = services_.notice](std::optional<std::string> text) {
        if (text && notice) notice(std::move(*text));
    };
    services.save = [this](const ChatMessage& version, const std::string& response,
                           std::function<void(TrackedChangesView::Saved)> done) {
        const QPointer<ChatScreen> guard(this);
        inBackground([guard, chatId = chatId_, id = version.id, response, environment = services_.store,
                      done = std::move(done)]() mutable {
            auto saved = saveVersionEdit(chatId, id, response, environment);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, saved = std::move(saved), done = std::move(done)] {
                    // A local chat is read again; a cloud chat's listener brings the change.
                    if (saved && guard && guard->store_->isOffline()) guard->store_->loadLocalChat();
                    done(saved);
                },
                Qt::QueuedConnection);
        });
    };
    tracked_ = new TrackedChangesView(chatId_, std::move(services), this);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, tracked_, 1);
    updateTrackedChanges();
}

void ChatScreen::updateTrackedChanges()
{
    if (!tracked_) return;
    tracked_->setMessages(store_->messages());
    // Running from the moment a send is taken (its message being written, a question before the
    // run), not only once the run streams: a send then would be refused.
    tracked_->setRunning(services_.coordinator && services_.coordinator->isBusy(chatId_));
}

bool ChatScreen::composerRunning() const
{
    const auto* run = services_.coordinator ? services_.coordinator->liveRun(chatId_) : nullptr;
    return run && !run->finished && !run->workflow;
}

void ChatScreen::liveRunsChanged()
{
    updateStepLimitAlert();
    updateApprovalCards();
    // A run may have reported on the goal.
    goalRow_->refresh();
    updateTrackedChanges();
    const auto* run = services_.coordinator ? services_.coordinator->liveRun(chatId_) : nullptr;
    const bool live = run && !run->finished;
    // A local chat shows what a run stored when the run starts or ends.
    if (live != hadLiveRun_ && store_->isOffline()) store_->loadLocalChat();
    hadLiveRun_ = live;
    if (followUps_) followUps_->setRunning(live);
    if (!live) {
        liveRunId_ = 0;
        progress_->hide();
        coalescer_->request();
        return;
    }
    if (run->runId != liveRunId_) {
        liveRunId_ = run->runId;
        // The run's message is written as it starts: read it now rather than at the next poll.
        store_->refresh();
    }
    bool awaitingApproval = false;
    if (const auto* commands = services_.coordinator->commands(chatId_))
        for (const auto& command : commands->commands())
            awaitingApproval = awaitingApproval || command.status == DesktopAgent::CommandStatus::approval;
    progress_->setRun({run->turn, run->workflow, run->startedAt, run->lastChunkAt, awaitingApproval});
    progress_->show();
    coalescer_->request();
}

std::optional<std::string> ChatScreen::folder() const
{
    if (services_.projectFolder)
        if (auto project = services_.projectFolder(chatId_)) return project;
    if (auto own = store_->workingDirectory()) return own;
    return services_.defaultRoot ? services_.defaultRoot() : std::nullopt;
}

void ChatScreen::submitComposer(ComposerDraft draft, ChatActions::ComposerHolds holds)
{
    actions_.submitComposer(std::move(draft), chatId_, store_->chat(), store_->messages(), folder(), std::move(holds));
}

std::string ChatScreen::steerRun(const std::string& text) { return actions_.steerRun(chatId_, text); }

std::string ChatScreen::queueFollowUp(const std::string& text) { return actions_.queueFollowUp(chatId_, text); }

void ChatScreen::stopRun()
{
    if (services_.coordinator) services_.coordinator->stop(chatId_, "user");
}

void ChatScreen::installFollowUpSender()
{
    if (!services_.followUps || !services_.submit) return;
    // The chat the queue names, not this page's: a follow-up of another chat goes to that chat.
    services_.followUps->setSender(services_.submit);
}

void ChatScreen::respondToWorkflow(const DesktopCore::AnyValue::Map& payload, const std::string& text)
{
    actions_.respondToWorkflow(chatId_, payload, text, folder());
}

ChatSettingsView* ChatScreen::settingsPanel(ChatSettingsView::Services services, QWidget* parent)
{
    return new ChatSettingsView(*store_, *page_, std::move(services), l10n_, parent);
}

void ChatScreen::annotatingChanged()
{
    if (sheet_) {
        // A sheet that is still open belongs to an earlier target; it deletes itself on close.
        sheet_->disconnect(this);
        if (sheet_->isVisible()) sheet_->close();
        sheet_ = nullptr;
    }
    const auto& target = page_->annotating();
    if (!target) return;
    sheet_ = new AnnotationSheet(*target, l10n_, this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet_, &AnnotationSheet::added, this, &ChatScreen::annotationAdded);
    // Closing the sheet in any way ends the annotating.
    connect(sheet_, &QDialog::finished, this, [this] {
        if (page_->annotating()) page_->setAnnotating(std::nullopt);
    });
    sheet_->open();
}

void ChatScreen::setIntro(QWidget* intro)
{
    intro->setParent(introHost_);
    intro->setMaximumWidth(ChatTimelineView::columnWidth - 2 * ChatTimelineView::margin);
    intro->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    // Between the two stretches, with a far greater share: it fills the column, they centre it.
    static_cast<QHBoxLayout*>(introHost_->layout())->insertWidget(1, intro, 100);
    updateEmptyText();
}

void ChatScreen::updateEmptyText()
{
    // Until the first result only the progress indicator shows; an empty chat then shows its
    // introduction, when it has one.
    if (introHost_)
        introHost_->setVisible(!timeline_->loading() && model_->rowCount() == 0 && introHost_->layout()->count() > 2);
}

} // namespace Korvane
