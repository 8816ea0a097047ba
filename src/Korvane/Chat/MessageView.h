// One chat turn's row in the timeline, and the factory that makes these rows.

#pragma once

#include "Korvane/Chat/TimelineRow.h"
#include "Korvane/Messages/AnswerActions.h"
#include "Korvane/Messages/GeneratedImagesView.h"
#include "Korvane/Messages/MessageExporter.h"
#include "Korvane/Messages/MessageReportSheet.h"
#include "Korvane/Messages/PromptAttachmentsView.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QLabel;
class QMenu;
class QProgressBar;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace Korvane {

class FormulaImages;
class MarkdownView;
class PromptBubble;

// One chat turn in the timeline: the prompt on the trailing side (folded to six lines when long),
// the answer as Markdown, and under a settled answer its action row.
class MessageView : public TimelineRow {
    Q_OBJECT
public:
    explicit MessageView(QWidget* parent = nullptr, FormulaImages* formulas = nullptr);

    void setMessage(const ChatMessage& message, bool streaming) override;
    // `workflowRun`: the live run is a workflow's, so the column shows the stored message.
    void setLiveMessage(const ChatMessage& message, bool streaming, bool workflowRun) override;

    // The chat's working folder: workspace links open only files inside it.
    void setWorkspaceRoot(QString root) { m_workspaceRoot = std::move(root); }
    // Opens addresses outside the application (web links, "open with the default application").
    void setFileOpener(std::function<void(const QUrl&)> opener) { m_fileOpener = std::move(opener); }
    // Sends reports; with one the report entry opens the report sheet, without it the entry is
    // handed on like the others. `locale` is the signed-in tenant's key (`LoginTenant::tenant`).
    void setReportSender(ReportSender sender, std::string chatID, std::string locale);
    // Fetches generated images; without one their tiles show the failure.
    void setImageLoader(GeneratedImageLoader loader) { m_imageLoader = std::move(loader); }
    // Shows a workspace file inside the application; the preview dialog by default.
    void setPreviewer(std::function<void(const QString& path)> previewer) { m_previewer = std::move(previewer); }
    // Shows a workspace file an answer links to (the inspector's files panel); the previewer without one.
    void setWorkspaceFileShower(std::function<void(const QString& path)> shower) { m_fileShower = std::move(shower); }

    // The card the chat page places under the answer and its workflow cards (the recovery card);
    // the row takes it and deletes one set before.
    void setRecoveryCard(QWidget* card);
    QWidget* recoveryCard() const { return m_recoveryCard; }
    // Where the chips of the prompt's attachments fetch and show their files; `chat` is the chat's
    // document (an assistant's files are handed out by the backend).
    void setAttachmentServices(PromptAttachmentsView::Services services, std::string chatId,
                               DesktopCore::AnyValue::Map chat);
    PromptAttachmentsView* attachmentsView() const { return m_attachmentChips; }

    // What the row needs beyond the message to decide its action entries.
    void setActionContext(const AnswerActionContext& context);
    // The chat's last message may act on its plan and its workflow's question.
    bool isLastMessage() const { return m_actionContext.isLastMessage; }
    // The row of answer actions, shown under a settled answer.
    QWidget* actionRow() const { return m_actionRow; }
    // The entries shown under the answer, in order.
    const std::vector<AnswerAction>& shownActions() const { return m_shownActions; }
    // The rules of the answer's entries, on the shown message and the row's context; the answer's
    // row and its menu both follow them.
    bool canCopyResponse() const { return AnswerActions::canCopyResponse(m_message); }
    bool canAnnotateResponse() const { return AnswerActions::canAnnotateResponse(m_message); }
    bool canReadAloud() const { return AnswerActions::canReadAloud(m_message, m_actionContext); }
    bool canExport() const { return AnswerActions::canExport(m_message, m_actionContext); }
    bool canRegenerate() const { return AnswerActions::canRegenerate(m_message, m_actionContext); }
    // The buttons under the prompt that show while the pointer is over it: copy, then restore.
    QWidget* promptActions() const { return m_hoverRow; }
    // True while the sources sheet is presented; setting it presents or closes the sheet.
    bool showsSources() const { return m_showsSources; }
    void setShowsSources(bool shows);
    // Whether the reasoning disclosure is open; it starts closed.
    bool showsReasoning() const;
    void trigger(AnswerAction action);
    // Opens the export sheet for the answer in `format`, or gives the offline notice.
    void exportAnswer(HistoryExportFormat format);
    // The row's menu of export formats, owned by `parent`.
    QMenu* exportMenu(QWidget* parent);
    // The row's menu of earlier answers, owned by `parent`: one section of the versions worth
    // bringing back, listed as it opens.
    QMenu* earlierVersionsMenu(QWidget* parent);
    // Asks for `version` to become the current answer.
    void applyEarlierVersion(const MessageVersion& version);
    // Opens the export sheet for a ready request, as a repeated answer passes it (the whole answer's
    // export goes the same way), or gives the offline notice.
    void exportRepeatedAnswer(const MessageExporter::Request& request);
    // What the export sheet runs once the person confirms it.
    void startExport(const MessageExporter::Request& request, bool includeHeaders);
    // Hands the export to the window's runner (`exportRequested`), which shows the notice, makes the
    // document and offers it to save: the export finishes even when this row goes away.
    void runExport(const MessageExporter::Request& request, bool includeHeaders);
    // What the quiz form calls with its answers: the chat screen sends them as the chat's next turn.
    void submitQuiz(const QuizAnswers& answers);

    MarkdownView* answerView() const { return m_answer; }
    class QuizView* quizView() const { return m_quiz; }
    // The card of the message's proposed plan; none without one.
    class PlanCard* planCard() const { return m_plan; }
    bool promptFolded() const;
    void togglePrompt();
    void copyAnswer() const;
    void copyPrompt() const;
    // The restore button is offered to accounts that may delete their own messages and in local chats.
    bool offersRestore() const;

    // The context menus of the answer and of the prompt, owned by `parent`; none while the message
    // is being produced (a live answer or an unfinished status) or when no entry applies.
    QMenu* answerMenu(QWidget* parent);
    QMenu* promptMenu(QWidget* parent);

    // Statuses after which an answer can be acted on.
    static bool isSettled(const std::string& status);

Q_SIGNALS:
    // An entry the chat screen carries out (all but copying, which the row does itself).
    void actionTriggered(Korvane::AnswerAction action);
    // The answers of the message's quiz, to send as the chat's next turn.
    void quizSubmitted(const Korvane::QuizAnswers& answers);
    // An export the user confirmed in the export sheet, with the proposed file name and the
    // headers choice; the chat screen runs it.
    void exportRequested(const Korvane::MessageExporter::Request& request, bool includeHeaders);
    // A notice for the workspace (a cloud feature asked for in a local chat or offline).
    void noticeRequested(const QString& text);
    // A workflow card's answer: the payload and the visible text of the chat's next turn.
    void workflowResponded(const DesktopCore::AnyValue::Map& payload, const std::string& text);
    // The backend confirmed a report of this answer.
    void reportSent();
    // An earlier answer chosen in the answer's menu, to become the current one.
    void versionChosen(const Korvane::MessageVersion& version);
    // The prompt's menu asks to annotate the prompt.
    void promptAnnotationRequested();
    // Restore the chat to this turn; the chat screen confirms first.
    void restoreRequested();
    // The message's proposed plan, as shown or as edited, is to be carried out.
    void planExecuted(const DesktopAgent::AgentPlan& plan);
    // The user keeps discussing the plan with the agent.
    void planDiscussed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool idleMenu() const;
    // The turn's own chat run is live (not a workflow's run): the column follows the run.
    bool liveChatRun() const;
    void tintButtons();
    // The answer column's pieces, top to bottom.
    enum class Slot {
        header, workLog, reasoningToggle, reasoning, steps, status, plan, answer, repeated, quiz, stop, images,
        workflowCards, recovery, sourceUsage, actions
    };
    void place(QWidget* widget, Slot slot, Qt::Alignment alignment = {});
    // The fold button's chevron and texts for the prompt's fold state.
    void showFoldState();
    void openWorkspaceFile(const QString& path);
    void setHoverRowShown(bool shown);
    // Builds the row of answer actions for the message and its context.
    void answerActions();
    void updateQuiz();
    void updatePlan();
    void updateSourceUsage();
    void updateImages();
    void updateContent();
    void updateRepeated(bool shown);
    // The work log, the workflow steps and cards, and the annotations sent with the prompt.
    void updateTurnViews(bool newMessage);
    void updateWorkflowCards();
    void updateAttachments();
    void showSources();

    PromptBubble* m_prompt;
    QWidget* m_promptHeader;
    QToolButton* m_foldButton;
    MarkdownView* m_answer;
    QWidget* m_actionRow;
    bool m_showsSources = false;
    QPointer<QDialog> m_sourcesSheet;
    QLabel* m_answerLabel;
    QLabel* m_regeneratedBadge;
    QWidget* m_hoverRow;
    QToolButton* m_restoreButton;
    QLabel* m_statusLine;   // the error, the generating indicator's text
    QProgressBar* m_generating = nullptr;
    QLabel* m_stopLine;
    class QuizView* m_quiz = nullptr;
    class PlanCard* m_plan = nullptr;
    std::optional<std::tuple<std::string, DesktopAgent::AgentPlan, bool>> m_planShown;
    class SourceUsageView* m_sourceUsage = nullptr;
    GeneratedImagesView* m_images = nullptr;
    class RepeatedAnswersView* m_repeated = nullptr;
    class SubmittedAnnotationsView* m_annotations;
    class WorkLogView* m_workLog;
    // The model's reasoning, folded under its label until opened.
    class QToolButton* m_reasoningToggle = nullptr;
    QLabel* m_reasoning = nullptr;
    class WorkflowStepsView* m_steps;
    QWidget* m_workflowCards;
    QWidget* m_recoveryCard = nullptr;
    // What the shown cards were made for: message, status, steps and whether it is the last turn.
    std::string m_cardsShown;
    std::vector<std::string> m_repeatedShown;
    std::string m_repeatedFor;
    FormulaImages* m_formulas = nullptr;
    GeneratedImageLoader m_imageLoader;
    ReportSender m_reportSender;
    std::string m_chatID;
    std::string m_locale;
    std::optional<std::pair<std::vector<SourceUsage>, std::vector<SourceWarningFile>>> m_sourceUsageShown;
    std::optional<std::tuple<std::string, NativeQuiz, std::optional<QuizAnswers>>> m_quizShown;
    std::vector<QToolButton*> m_actionButtons;
    std::vector<AnswerAction> m_shownActions;
    AnswerActionContext m_actionContext;
    ChatMessage m_message;
    bool m_streaming = false;
    bool m_workflowRun = false;
    QString m_response;
    QString m_workspaceRoot;
    std::function<void(const QUrl&)> m_fileOpener;
    std::function<void(const QString&)> m_previewer;
    std::function<void(const QString&)> m_fileShower;
    bool m_promptExpanded = false;
    std::string m_messageId;
    QVBoxLayout* m_promptColumn = nullptr;
    PromptAttachmentsView* m_attachmentChips = nullptr;
    PromptAttachmentsView::Services m_attachmentServices;
    std::string m_attachmentChatId;
    DesktopCore::AnyValue::Map m_chat;
};

// The rows the timeline makes for chat turns.
TimelineRowFactory messageRowFactory();

} // namespace Korvane
