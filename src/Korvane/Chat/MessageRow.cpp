/*
 * Shows one chat turn: the prompt with its badge, attachments and hover buttons, and under it the
 * answer with its status, work log, reasoning, steps, cards and action buttons. setMessage()
 * stores the message and the streaming flag, then runs the update methods, which read that stored
 * state and fill, show or rebuild their own part; setActionContext() reruns those that depend on
 * the chat's state. Parts that come and go are kept beside a record of what they were built from,
 * so repeated calls during a growing answer leave an unchanged part alone. Copying, sheets and
 * previews are handled here, while other requests leave as signals.
 */
#include "Korvane/Chat/MessageRow.h"

#include "Korvane/Chat/AnnotationListView.h"
#include "Korvane/Chat/WorkflowCards.h"
#include "Korvane/Chat/WorkflowCardViews.h"
#include "Korvane/Chat/WorkflowStepsView.h"
#include "Korvane/Chat/WorkLog.h"
#include "Korvane/Chat/WorkLogView.h"
#include "Korvane/Composer/PlanCard.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/AnswerContent.h"
#include "Korvane/Messages/FilePreviewDialog.h"
#include "Korvane/Messages/MarkdownLinks.h"
#include "Korvane/Messages/MarkdownView.h"
#include "Korvane/Messages/MessageExportSheet.h"
#include "Korvane/Messages/PromptText.h"
#include "Korvane/Messages/QuizView.h"
#include "Korvane/Messages/RepeatedAnswersView.h"
#include "Korvane/Messages/RichCopy.h"
#include "Korvane/Messages/SourcesSheet.h"
#include "Korvane/Messages/SourceUsageView.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QDesktopServices>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QClipboard>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>
#include <tuple>

namespace Korvane {

// The prompt as plain text on a tinted rounded rectangle; folded it shows six lines.
class PromptBubble : public QLabel {
public:
    explicit PromptBubble(QWidget* parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setContentsMargins(14, 10, 14, 10);
        setAlignment(Qt::AlignLeading | Qt::AlignTop);
        // This policy replaces the label's own, so it has to carry the height-for-width flag
        // itself. Without the flag a layout doesn't ask heightForWidth(), and neither wrapping nor
        // folding would decide the bubble's height.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void setFolded(bool folded)
    {
        m_folded = folded;
        updateGeometry();
    }

    int heightForWidth(int width) const override
    {
        const int full = QLabel::heightForWidth(width);
        if (!m_folded)
            return full;
        // Six lines plus the 10 pixel margins above and below: at a line spacing of 17 the limit
        // is 6 * 17 + 20 = 122. A prompt that needs less keeps its full height.
        return std::min(full, QFontMetrics(font()).lineSpacing() * 6 + 20);
    }

    // The bubble is as wide as its longest line. A word-wrapped label otherwise guesses a narrower
    // width than the one the layout measured its height at, and the last words are cut off.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        int widest = 0;
        // Only the prompt's own line breaks count here, not wrapped lines. With a widest line of
        // 200 and a label margin of 0 the width is 200 + 14 + 14 + 2 = 230, and the height is
        // taken at that same width so the two agree.
        for (const auto& line : text().split(u'\n'))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        const QMargins margins = contentsMargins();
        const int width = widest + margins.left() + margins.right() + 2 * margin() + 2;
        return {width, heightForWidth(width)};
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor tint = palette().color(QPalette::Highlight);
        tint.setAlphaF(0.12);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(QRectF(rect()), 14, 14);
        // The label's own painting opens another painter on this widget, and a widget can have
        // only one active at a time, so this one must end first. The order also puts the text on
        // top of the tint.
        painter.end();
        if (m_folded)
            setMaximumHeight(heightForWidth(width()));
        else
            setMaximumHeight(QWIDGETSIZE_MAX);
        QLabel::paintEvent(event);
    }

private:
    bool m_folded = false;
};

namespace {
QString translated(const char* key)
{
    return QString::fromStdString(L10n::shared().text(key));
}

// Puts `text` into a row behind a small symbol label of its own; the row follows the text's visibility.
// A badge's row: its symbol and text on a capsule of the faintest fill.
class CapsuleRow final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.08);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        // The half pixel inset keeps the smoothed edge inside the widget. A radius of half the
        // height turns the ends into half circles: a row 20 high gives a box of 19 and a radius of
        // 9.5.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    }
};

// Moves the label into a new row, which the caller adds to a layout. The label needs its object
// name before this call, because the symbol's name is made from it ("statusLine" gives
// "statusLineSymbol") and showLine() finds the symbol by that name.
QWidget* symbolLine(QLabel* text, QWidget* parent, bool capsule = false)
{
    auto* row = capsule ? new CapsuleRow(parent) : new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    if (capsule) {
        row->setObjectName(text->objectName() + QStringLiteral("Capsule"));
        row->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        layout->setContentsMargins(8, 3, 8, 3);
    } else {
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->setSpacing(6);
    auto* symbol = new QLabel(row);
    symbol->setObjectName(text->objectName() + QStringLiteral("Symbol"));
    text->setParent(row);
    layout->addWidget(symbol, 0, Qt::AlignTop);
    layout->addWidget(text, 1);
    return row;
}

// The line's symbol in `colour`, or none; the row shows exactly while the text does.
void showLine(QLabel* text, std::optional<std::string_view> symbol, const QColor& colour, bool shown)
{
    text->setVisible(shown);
    // The parent must be the row symbolLine() made. For a label placed elsewhere this would show
    // or hide the whole widget around it.
    auto* row = text->parentWidget();
    row->setVisible(shown);
    auto* mark = row->findChild<QLabel*>(text->objectName() + QStringLiteral("Symbol"));
    if (!mark) return;
    if (symbol) mark->setPixmap(symbolPixmap(*symbol, 14, colour, text->devicePixelRatioF()));
    else mark->clear();
    // A line without a symbol hides the symbol's label too, so the layout reserves neither its
    // width nor the spacing beside it.
    mark->setVisible(symbol.has_value());
}
} // namespace

// Creates the lasting widgets once and lays them out from top to bottom; later calls only fill,
// show or hide them. Optional parts are inserted by their position relative to m_answer, m_actions
// or m_workflowCards, so these three must remain direct items of the main layout. If one were
// nested deeper, indexOf() would give -1 and the part would land in the wrong place.
MessageRow::MessageRow(QWidget* parent, FormulaImages* formulas)
    : TimelineRow(parent), m_prompt(new PromptBubble(this)), m_promptHeader(new QWidget(this)),
      m_foldButton(new QToolButton(this)), m_answer(new MarkdownView(this, formulas)), m_actions(new QWidget(this)),
      m_answerLabel(new QLabel(m_actions)), m_regeneratedBadge(new QLabel(this)), m_hoverRow(new QWidget(this)),
      m_restoreButton(new QToolButton(m_hoverRow)), m_statusLine(new QLabel(this)), m_stopLine(new QLabel(this)),
      m_annotations(new AnnotationListView(AnnotationListView::Mode::submitted, L10n::shared(), this)),
      m_workLog(new WorkLogView(L10n::shared(), this)), m_steps(new WorkflowStepsView(L10n::shared(), this)),
      m_workflowCards(new QWidget(this)),
      m_fileOpener([](const QUrl& url) { QDesktopServices::openUrl(url); })
{
    m_formulas = formulas;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout(m_promptHeader);
    header->setContentsMargins(0, 0, 0, 0);
    header->addSpacing(80);
    header->addStretch(1);
    auto* promptColumn = new QVBoxLayout;
    promptColumn->setSpacing(6);
    m_regeneratedBadge->setTextFormat(Qt::PlainText);
    m_regeneratedBadge->setObjectName(QStringLiteral("regeneratedBadge"));
    promptColumn->addWidget(symbolLine(m_regeneratedBadge, this, true), 0, Qt::AlignTrailing);
    promptColumn->addWidget(m_prompt, 0, Qt::AlignTrailing);
    // Kept because the attachment chips are inserted into this inner column later, and layout()
    // gives only the row's outer one.
    m_promptColumn = promptColumn;
    m_annotations->setObjectName(QStringLiteral("submittedAnnotations"));
    m_annotations->hide();
    promptColumn->addWidget(m_annotations, 0, Qt::AlignTrailing);
    m_foldButton->setAutoRaise(true);
    m_foldButton->setArrowType(Qt::DownArrow);
    connect(m_foldButton, &QToolButton::clicked, this, &MessageRow::togglePrompt);
    promptColumn->addWidget(m_foldButton, 0, Qt::AlignTrailing);
    // Copy and restore under the prompt: invisible unless the pointer is over the prompt, but they
    // keep their place so the row does not jump.
    auto* hover = new QHBoxLayout(m_hoverRow);
    hover->setContentsMargins(0, 0, 0, 0);
    hover->setSpacing(12);
    auto* copyPromptButton = new QToolButton(m_hoverRow);
    copyPromptButton->setAutoRaise(true);
    copyPromptButton->setObjectName(QStringLiteral("copyPromptButton"));
    copyPromptButton->setIcon(symbolIcon("doc.on.doc"));
    copyPromptButton->setToolTip(translated("MESSAGE.COPY_PROMPT"));
    copyPromptButton->setAccessibleName(copyPromptButton->toolTip());
    connect(copyPromptButton, &QToolButton::clicked, this, &MessageRow::copyPrompt);
    m_restoreButton->setAutoRaise(true);
    m_restoreButton->setObjectName(QStringLiteral("restoreButton"));
    m_restoreButton->setIcon(symbolIcon("clock.arrow.circlepath"));
    m_restoreButton->setToolTip(translated("MESSAGE.RESTORE_TOOLTIP"));
    m_restoreButton->setAccessibleName(m_restoreButton->toolTip());
    connect(m_restoreButton, &QToolButton::clicked, this, &MessageRow::restoreRequested);
    hover->addStretch(1);
    hover->addWidget(copyPromptButton);
    hover->addWidget(m_restoreButton);
    promptColumn->addWidget(m_hoverRow);
    // The column and the stretch before it share what remains after the 80 pixel indent at 4 to 1:
    // of 500 pixels the prompt side gets about 400. A shorter bubble is aligned to the trailing
    // edge within that.
    header->addLayout(promptColumn, 4);
    layout->addWidget(m_promptHeader);
    // The whole header is watched, not just the bubble. Qt sends a parent no Leave event when the
    // pointer moves on to one of its children, so the buttons stay visible on the way to them.
    m_promptHeader->installEventFilter(this);
    // Has to follow the creation of both buttons, since it finds them as children of the hover row
    // and gives them their opacity effects.
    setHoverRowShown(false);

    m_statusLine->setTextFormat(Qt::PlainText);
    m_statusLine->setWordWrap(true);
    m_statusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_statusLine->setObjectName(QStringLiteral("statusLine"));
    // Drawn in the colour updateContent() sets, not the Text role a row on the timeline's base inherits.
    m_statusLine->setForegroundRole(QPalette::WindowText);
    layout->addWidget(symbolLine(m_statusLine, this));
    m_stopLine->setTextFormat(Qt::PlainText);
    m_stopLine->setObjectName(QStringLiteral("stopLine"));
    m_answer->setWorkspaceFileHandler([this](const QString& path) { openWorkspaceFile(path); });
    // The opener is read when a link is clicked, not copied here, so one that replaces the default
    // after construction is used as well.
    m_answer->setExternalOpener([this](const QUrl& url) { m_fileOpener(url); });
    // The answer column: work log and workflow steps above the answer, the workflow cards under it
    // (and under its images).
    m_workLog->setObjectName(QStringLiteral("workLog"));
    m_workLog->hide();
    layout->addWidget(m_workLog);
    m_reasoningToggle = new QToolButton(this);
    m_reasoningToggle->setObjectName(QStringLiteral("reasoningToggle"));
    m_reasoningToggle->setCheckable(true);
    m_reasoningToggle->setAutoRaise(true);
    m_reasoningToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_reasoningToggle->setIcon(symbolIcon("brain"));
    m_reasoningToggle->hide();
    layout->addWidget(m_reasoningToggle, 0, Qt::AlignLeading);
    m_reasoning = new QLabel(this);
    m_reasoning->setObjectName(QStringLiteral("reasoningText"));
    m_reasoning->setTextFormat(Qt::PlainText);
    m_reasoning->setWordWrap(true);
    m_reasoning->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_reasoning->setForegroundRole(QPalette::PlaceholderText);
    m_reasoning->hide();
    layout->addWidget(m_reasoning);
    connect(m_reasoningToggle, &QToolButton::toggled, m_reasoning, [this](bool open) {
        // isHidden() asks only whether the toggle itself was hidden, whereas isVisible() would
        // also be false while the row or a parent is not shown. The text can thus be opened before
        // the row appears.
        m_reasoning->setVisible(open && !m_reasoningToggle->isHidden());
        updateGeometry();
    });
    m_steps->setObjectName(QStringLiteral("workflowSteps"));
    m_steps->hide();
    layout->addWidget(m_steps);
    layout->addWidget(m_answer);
    m_workflowCards->setObjectName(QStringLiteral("workflowCards"));
    auto* cards = new QVBoxLayout(m_workflowCards);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(10);
    m_workflowCards->hide();
    layout->addWidget(m_workflowCards);

    auto* actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(14);
    m_answerLabel->setTextFormat(Qt::PlainText);
    actions->addWidget(m_answerLabel);
    actions->addStretch(1);
    layout->addWidget(symbolLine(m_stopLine, this));
    layout->addWidget(m_actions);
}

// Decides whether the action buttons may appear and whether the workflow steps count as finished.
// Any status not listed, the empty one included, counts as still running.
bool MessageRow::isSettled(const std::string& status)
{
    return status == "afgerond" || status == "error" || status == "fout" || status == "gestopt" || status == "feedback";
}

// Gives the row a message, either a different one or a newer state of the same one. Rows are
// reused, so everything the previous message left behind must be set again or hidden here or in
// the update methods.
void MessageRow::setMessage(const ChatMessage& message, bool streaming)
{
    // The id tells a reused row from a growing answer. With the same id the prompt stays unfolded
    // if the reader opened it; with another id it folds again.
    const bool newMessage = message.id != m_messageId;
    if (newMessage) {
        m_messageId = message.id;
        m_promptExpanded = false;
    }
    const QString prompt = QString::fromStdString(message.prompt);
    showLine(m_regeneratedBadge, "clock.arrow.circlepath", palette().color(QPalette::WindowText),
             message.regeneratedFromChatberichtId().has_value());
    if (message.regeneratedFromChatberichtId()) {
        m_regeneratedBadge->setText(translated("CHAT.REGENERATED_VERSION"));
        m_regeneratedBadge->setToolTip(QString::fromStdString(L10n::shared().text(
            "CHAT.REGENERATED_VERSION_TOOLTIP", {{"messageId", *message.regeneratedFromChatberichtId()}})));
        m_regeneratedBadge->setAccessibleName(translated("CHAT.VERSION_AUDIT_LABEL") + QStringLiteral(": ") +
                                              translated("CHAT.REGENERATED_VERSION"));
    }
    m_promptHeader->setVisible(!prompt.isEmpty());
    if (m_prompt->text() != prompt)
        m_prompt->setText(prompt);
    const bool longPrompt = isLongPrompt(prompt);
    m_foldButton->setVisible(longPrompt);
    // Folding needs both a long prompt and no choice by the reader to open it. A short prompt is
    // shown in full and gets no fold button.
    m_prompt->setFolded(longPrompt && !m_promptExpanded);
    m_foldButton->setArrowType(m_promptExpanded ? Qt::UpArrow : Qt::DownArrow);
    m_foldButton->setToolTip(translated(m_promptExpanded ? "CHAT.INPUT.SHOW_LESS" : "MESSAGE.CLICK_TO_EXPAND"));
    m_foldButton->setAccessibleName(m_foldButton->toolTip());

    m_response = QString::fromStdString(message.response);
    m_answer->setSource(m_response);
    m_answer->setVisible(!m_response.isEmpty());
    // The update methods below take no message but read m_message and m_streaming, so both must be
    // stored first. Run earlier, they would build their parts from the previous turn.
    m_message = message;
    m_streaming = streaming;
    updateContent();
    // The flag is passed on because m_messageId already holds the new id, so the change can no
    // longer be seen from it.
    updateTurnViews(newMessage);
    updateAttachments();
    updateActions();
    updateImages();
    updateQuiz();
    updatePlan();
    updateSourceUsage();
    updateGeometry();
}

// Turns the state AnswerContent derives from the message into the status line, the answer's
// visibility and the stop line. It runs after setMessage() has set the answer's text and has the
// last word on whether that text shows.
void MessageRow::updateContent()
{
    const AnswerContent content = AnswerContent::of(m_message);
    QPalette palette = m_statusLine->palette();
    QColor secondary = this->palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.62);
    std::optional<std::string_view> symbol;
    switch (content.main) {
    case AnswerContent::Main::error:
        m_statusLine->setText(content.errorText.empty() ? translated("CHAT.GENERIC_ERROR") : QString::fromStdString(content.errorText));
        palette.setColor(QPalette::WindowText, Appearance::tone(Appearance::Tone::error, this->palette()));
        symbol = "exclamationmark.triangle.fill";
        break;
    case AnswerContent::Main::generating:
        m_statusLine->setText(QStringLiteral("… ") + translated("PENDING_MESSAGE.GENERATING"));
        palette.setColor(QPalette::WindowText, secondary);
        break;
    // Clearing the text is what hides the line: the showLine() call below shows it only when there
    // is text.
    default: m_statusLine->clear(); break;
    }
    m_statusLine->setPalette(palette);
    showLine(m_statusLine, symbol, palette.color(QPalette::WindowText), !m_statusLine->text().isEmpty());
    // While a live answer streams the text shows as it comes; an error shows nothing else; a
    // repeated run shows one answer per document instead of the combined text.
    const bool repeated = !m_streaming && content.main != AnswerContent::Main::error && m_message.type == "herhaler"
                          && !m_message.responseParts().empty();
    updateRepeated(repeated);
    // While streaming, an empty response shows nothing and the first characters bring the view up.
    // Afterwards AnswerContent decides, and a repeated run hides this view even when the response
    // has text, because its separate answers take its place.
    m_answer->setVisible(m_streaming ? !m_response.isEmpty() : content.showsMarkdown && !repeated);
    // Without a key the old text stays in the label, which does no harm because showLine() then
    // hides the line. A streaming answer hides it as well, even when there is a key.
    if (content.stopLineKey) {
        m_stopLine->setText(translated(*content.stopLineKey));
        QPalette stopPalette = m_stopLine->palette();
        stopPalette.setColor(QPalette::WindowText, secondary);
        m_stopLine->setPalette(stopPalette);
    }
    showLine(m_stopLine, content.stopLinePaused ? "pause.circle" : "stop.circle", secondary,
             !m_streaming && content.stopLineKey.has_value());
}

// Keeps the view while the response parts equal those it was built from, otherwise removes it and
// builds another if one is wanted. The record is cleared along with the view, so the next call
// can't mistake an old record for a present view.
void MessageRow::updateRepeated(bool shown)
{
    if (shown && m_repeated && m_repeatedShown == m_message.responseParts())
        return;
    delete m_repeated;
    m_repeated = nullptr;
    m_repeatedShown.clear();
    if (!shown)
        return;
    m_repeated = new RepeatedAnswersView(
        m_message,
        [this](ExportFormat format, const QString& response, const QString&) { requestExport(format, response); },
        m_formulas, this);
    // The cast holds because the constructor installs a QVBoxLayout as this row's layout; the
    // other methods that insert parts rely on the same.
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->insertWidget(column->indexOf(m_answer) + 1, m_repeated);
    m_repeatedShown = m_message.responseParts();
}

// Compares the image references with those the view holds, so the repeated calls of a growing
// answer don't make the images load again. The loader and the previewer are handed over only when
// a view is made.
void MessageRow::updateImages()
{
    if (m_images && m_images->references() == m_message.images())
        return;
    delete m_images;
    m_images = nullptr;
    if (m_message.images().empty())
        return;
    m_images = new GeneratedImagesView(m_message.images(), m_imageLoader, this);
    if (m_previewer)
        m_images->setPreviewer(m_previewer);
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->insertWidget(column->indexOf(m_answer) + 1, m_images);
}

void MessageRow::updateSourceUsage()
{
    const bool shown = !m_streaming && m_message.status == "afgerond" && !m_message.sourceUsage().empty();
    auto wanted = std::make_pair(m_message.sourceUsage(), m_message.sourceWarning());
    // An empty record equals no pair, so the first call with something to show always builds the
    // view. Both usage and warning are compared, since a change in either alters what is
    // displayed.
    if (shown && m_sourceUsageShown == wanted)
        return;
    delete m_sourceUsage;
    m_sourceUsage = nullptr;
    m_sourceUsageShown.reset();
    if (!shown)
        return;
    m_sourceUsage = new SourceUsageView(m_message.sourceUsage(), m_message.sourceWarning(), this);
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->insertWidget(column->indexOf(m_actions), m_sourceUsage);
    m_sourceUsageShown = std::move(wanted);
}

void MessageRow::showSources()
{
    // open() returns at once, so the sheet must live on the heap. It deletes itself when closed,
    // and as a child of the row it goes with the row if that is destroyed first.
    auto* sheet = new SourcesSheet(m_message.internetURLs(), m_message.fileNames(), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setOpener(m_fileOpener);
    sheet->open();
}

// Called for a new message and for a new action context, because the chat's state decides whether
// the form can be used. Without a quiz to show, the view and its record go together.
void MessageRow::updateQuiz()
{
    if (!m_message.quiz() || !AnswerContent::of(m_message).showsQuiz) {
        delete m_quiz;
        m_quiz = nullptr;
        m_quizShown.reset();
        return;
    }
    const bool disabled = m_streaming || m_actionContext.busy || m_actionContext.offlineChat || m_actionContext.offlineMode;
    // The id is part of the comparison so that two messages with identical quizzes don't share a
    // form. The disabled flag is included because the view is told of it only when it is made.
    auto wanted = std::make_tuple(m_message.id, *m_message.quiz(), m_message.quizAnswers(), disabled);
    if (m_quizShown == wanted)
        return;
    // A new quiz or new saved answers start a fresh form; typed answers belong to one message.
    delete m_quiz;
    m_quiz = new QuizView(*m_message.quiz(), m_message.quizAnswers(), disabled,
                          [this](const QuizAnswers& answers) { Q_EMIT quizSubmitted(answers); }, this);
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->insertWidget(column->indexOf(m_actions), m_quiz);
    m_quizShown = std::move(wanted);
}

void MessageRow::updatePlan()
{
    if (!m_message.plan() || m_streaming) {
        delete m_plan;
        m_plan = nullptr;
        m_planShown.reset();
        return;
    }
    // Only the latest answer's plan can still be carried out or discussed, and not while the chat runs.
    const bool interactive = m_actionContext.isLastMessage && !m_actionContext.busy;
    // A card depends on more than its plan. When a newer turn arrives, isLastMessage turns false,
    // the tuple differs, and the same plan is built again as a card that can't be acted on.
    auto wanted = std::make_tuple(m_message.id, *m_message.plan(), interactive);
    if (m_planShown == wanted) return;
    delete m_plan;
    PlanActions actions;
    actions.execute = [this](const DesktopAgent::AgentPlan& plan) { Q_EMIT planExecuted(plan); };
    actions.discuss = [this] { Q_EMIT planDiscussed(); };
    actions.text = [](std::string_view key) { return L10n::shared().text(key); };
    m_plan = new PlanCard(*m_message.plan(), interactive, std::move(actions), this);
    m_plan->setObjectName(QStringLiteral("planCard"));
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->insertWidget(column->indexOf(m_actions), m_plan);
    m_planShown = std::move(wanted);
}

// Fills the work log, reasoning, steps and annotations. They are folded only for a different
// message, so what the reader opened stays open as the answer grows.
void MessageRow::updateTurnViews(bool newMessage)
{
    if (newMessage) {
        m_workLog->setExpanded(false);
        // Unchecking a checked toggle also runs its toggled handler, which hides the reasoning
        // text.
        m_reasoningToggle->setChecked(false);
        m_steps->setExpanded(false);
        m_annotations->setExpanded(false);
    }
    auto notes = WorkLog::notes(m_message.steps());
    m_workLog->setVisible(!notes.empty());
    if (!notes.empty()) m_workLog->setNotes(std::move(notes), m_streaming);
    // A workflow's answer tells its steps instead of the model's reasoning.
    const bool reasoning = !m_message.reasoning().empty() && !m_message.workflowId() && m_message.workflowSteps().empty();
    m_reasoningToggle->setVisible(reasoning);
    m_reasoningToggle->setText(translated(m_streaming ? "MESSAGE.MODEL_IS_THINKING" : "MESSAGE.MODEL_REASONING"));
    m_reasoning->setText(QString::fromStdString(m_message.reasoning()));
    m_reasoning->setVisible(reasoning && m_reasoningToggle->isChecked());
    m_steps->setVisible(!m_message.workflowSteps().empty());
    // The last argument is true while the answer streams and also when the status is not a settled
    // one, so a turn that no longer streams but has not finished is still passed as running.
    if (!m_message.workflowSteps().empty()) m_steps->setSteps(m_message.workflowSteps(), m_streaming || !isSettled(m_message.status));
    m_annotations->setVisible(!m_message.textAnnotations().empty());
    if (!m_message.textAnnotations().empty()) m_annotations->setAnnotations(m_message.textAnnotations());
    updateWorkflowCards();
}

// Shows the end card, a question card, both or neither. No question is asked while the answer
// streams, and whether this is the last message goes into the choice, so setActionContext() has to
// call this too.
void MessageRow::updateWorkflowCards()
{
    const auto end = WorkflowCards::endStep(m_message);
    const auto question = m_streaming ? WorkflowCards::Card::none
                                      : WorkflowCards::questionCard(m_message, m_actionContext.isLastMessage);
    // Everything that decides a rebuild is joined into one string, with line breaks keeping
    // neighbouring values apart: 1 step and card 12 can't read as 11 steps and card 2. Cards stay
    // as they are while the string is equal, so anything else a card comes to depend on must be
    // added here.
    const std::string shown = m_message.id + '\n' + m_message.status + '\n' + std::to_string(m_message.workflowSteps().size()) +
                              '\n' + std::to_string(static_cast<int>(question)) + (end ? "\nend" : "");
    if (shown == m_cardsShown) return;
    m_cardsShown = shown;
    // A card may be answering right now: it goes once its click has been handled.
    for (auto* card : m_workflowCards->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        card->hide();
        // Taking the parent away removes the card from the layout at once, so the new cards don't
        // line up beside it while its deletion waits for the event loop.
        card->setParent(nullptr);
        card->deleteLater();
    }
    auto* cards = static_cast<QVBoxLayout*>(m_workflowCards->layout());
    const WorkflowRespond respond = [this](const DesktopCore::AnyValue::Map& payload, const std::string& text) {
        Q_EMIT workflowResponded(payload, text);
    };
    if (end) cards->addWidget(new WorkflowEndCard(*end, L10n::shared(), m_workflowCards));
    const auto lastStep = m_message.workflowSteps().empty() ? std::nullopt : std::optional(m_message.workflowSteps().back());
    if (question == WorkflowCards::Card::approval)
        cards->addWidget(new WorkflowApprovalCard(lastStep, respond, L10n::shared(), m_workflowCards));
    else if (question == WorkflowCards::Card::proceed)
        cards->addWidget(new WorkflowContinueCard(lastStep, respond, L10n::shared(), m_workflowCards));
    m_workflowCards->setVisible(end || question != WorkflowCards::Card::none);
    updateGeometry();
}

// Takes ownership of the card. A different card or null deletes the previous one, so the caller
// must not use that again; passing the current card changes nothing.
void MessageRow::setRecoveryCard(QWidget* card)
{
    if (card == m_recoveryCard) return;
    delete m_recoveryCard;
    m_recoveryCard = card;
    if (!card) return;
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->insertWidget(column->indexOf(m_workflowCards) + 1, card);
}

// The context is stored first because the calls below read it. The parts that don't depend on it,
// such as the images and the source usage, are left alone.
void MessageRow::setActionContext(const AnswerActionContext& context)
{
    m_actionContext = context;
    updateWorkflowCards();
    m_restoreButton->setVisible(offersRestore());
    m_restoreButton->setEnabled(!m_actionContext.busy);
    updateActions();
    updateQuiz();
    updatePlan();
}

namespace {
QIcon actionIcon(AnswerAction action, const QStyle* style)
{
    static const std::map<AnswerAction, std::string_view> symbols{
        {AnswerAction::scrollToStart, "arrow.up"},
        {AnswerAction::sources, "link"},
        {AnswerAction::copy, "doc.on.doc"},
        {AnswerAction::annotate, "text.bubble"},
        {AnswerAction::setAsGoal, "flag"},
        {AnswerAction::earlierVersions, "square.stack"},
        {AnswerAction::regenerate, "arrow.clockwise"},
        {AnswerAction::readAloud, "speaker.wave.2"},
        {AnswerAction::exportAnswer, "square.and.arrow.up"},
        {AnswerAction::report, "flag"},
    };
    // at() throws for an action that is not in the table, so a new action needs an entry here
    // before it can be offered.
    return symbolIcon(symbols.at(action), style);
}
} // namespace

void MessageRow::updateActions()
{
    const bool settled = !m_streaming && isSettled(m_message.status);
    m_actions->setVisible(settled);
    std::vector<AnswerAction> wanted = settled ? AnswerActions::available(m_message, m_actionContext) : std::vector<AnswerAction>{};
    // Set before the early return, since the label can change while the set of buttons stays the
    // same.
    m_answerLabel->setText(QString::fromStdString(m_message.label));
    if (wanted == m_shownActions)
        return;
    // The buttons are made again only when the list of actions differs. An unsettled answer has an
    // empty list, so its buttons are removed here and return once it settles.
    for (QToolButton* button : m_actionButtons)
        delete button;
    m_actionButtons.clear();
    m_shownActions = wanted;
    auto* row = static_cast<QHBoxLayout*>(m_actions->layout());
    for (AnswerAction action : m_shownActions) {
        auto* button = new QToolButton(m_actions);
        button->setAutoRaise(true);
        button->setIcon(actionIcon(action, style()));
        button->setToolTip(translated(AnswerActions::key(action)));
        button->setAccessibleName(button->toolTip());
        if (action == AnswerAction::exportAnswer) {
            // The formats, each with its own title, as a menu on the button.
            auto* menu = new QMenu(button);
            const std::tuple<ExportFormat, const char*, std::string_view> formats[] = {
                {ExportFormat::word, "MESSAGE.EXPORT_TO_WORD", "doc.richtext"},
                {ExportFormat::powerpoint, "MESSAGE.EXPORT_TO_POWERPOINT", "rectangle.on.rectangle"},
                {ExportFormat::pdf, "MESSAGE.EXPORT_TO_PDF", "doc.text"},
            };
            // The menu belongs to the button and goes with it when the buttons are rebuilt. Each
            // entry captures its own copy of the format, as the loop's variable is gone by the
            // time it is chosen.
            for (const auto& [format, key, symbol] : formats)
                menu->addAction(symbolIcon(symbol), translated(key), this, [this, format = format] { requestExport(format); });
            button->setMenu(menu);
            button->setPopupMode(QToolButton::InstantPopup);
        } else {
            connect(button, &QToolButton::clicked, this, [this, action] { trigger(action); });
        }
        row->addWidget(button);
        m_actionButtons.push_back(button);
    }
}

void MessageRow::requestExport(ExportFormat format)
{
    requestExport(format, m_response);
}

// Serves both the whole answer and a single answer of a repeated run, which passes its own text.
// Offline it only asks for a notice and opens no sheet.
void MessageRow::requestExport(ExportFormat format, const QString& response)
{
    if (m_actionContext.offlineChat || m_actionContext.offlineMode) {
        Q_EMIT noticeRequested(translated("OFFLINE_MODE.CLOUD_FEATURE_UNAVAILABLE"));
        return;
    }
    const QString name = exportFileName(response, format, translated("CHAT.TRACKED_CHANGES.RESPONSE"));
    // The sheet's callback holds copies of the text and the file name. If the row is given another
    // message while the sheet is open, the export is still of the answer it was opened for.
    auto* sheet = new MessageExportSheet(
        format, [this, format, response, name](bool headers) { Q_EMIT exportRequested(format, response, name, headers); },
        this);
    sheet->setObjectName(QStringLiteral("exportSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

// Copying and sources are handled in the row. A report opens its sheet only when a sender was set;
// without one it is emitted like the remaining actions, for the listener to handle.
void MessageRow::trigger(AnswerAction action)
{
    if (action == AnswerAction::copy)
        copyAnswer();
    else if (action == AnswerAction::sources)
        showSources();
    else if (action == AnswerAction::report && m_reportSender) {
        auto* sheet = new MessageReportSheet(m_message.id, m_chatID, m_locale, m_reportSender,
                                             [this] { Q_EMIT reportSent(); }, this);
        sheet->setObjectName(QStringLiteral("reportSheet"));
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    }
    else
        Q_EMIT actionTriggered(action);
}

bool MessageRow::promptFolded() const
{
    // isVisible() is also false while the row or one of its parents is hidden, so the answer is
    // true only for a fold button that is actually shown.
    return m_foldButton->isVisible() && !m_promptExpanded;
}

void MessageRow::togglePrompt()
{
    m_promptExpanded = !m_promptExpanded;
    // The length needs no test here, because the button that leads here is shown only for long
    // prompts. setMessage() does test it, as it handles prompts of any length.
    m_prompt->setFolded(!m_promptExpanded);
    m_foldButton->setArrowType(m_promptExpanded ? Qt::UpArrow : Qt::DownArrow);
    m_foldButton->setToolTip(translated(m_promptExpanded ? "CHAT.INPUT.SHOW_LESS" : "MESSAGE.CLICK_TO_EXPAND"));
    m_foldButton->setAccessibleName(m_foldButton->toolTip());
    updateGeometry();
}

void MessageRow::setReportSender(ReportSender sender, std::string chatID, std::string locale)
{
    m_reportSender = std::move(sender);
    m_chatID = std::move(chatID);
    m_locale = std::move(locale);
}

bool MessageRow::offersRestore() const
{
    // This decides whether the button exists for the reader at all; a busy chat only disables it.
    return m_actionContext.mayDeleteOwnMessages || m_actionContext.offlineChat;
}

void MessageRow::copyPrompt() const
{
    const QString prompt = QString::fromStdString(m_message.prompt);
    QGuiApplication::clipboard()->setText(prompt.isEmpty() ? translated("MESSAGE.NO_PROMPT_AVAILABLE") : prompt);
}

void MessageRow::setHoverRowShown(bool shown)
{
    // Hidden by transparency, so the row keeps its space.
    for (QToolButton* button : m_hoverRow->findChildren<QToolButton*>()) {
        // The effect is made on the first call and reused afterwards. The button owns it, so it
        // needs no cleaning up.
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(button->graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(button);
            button->setGraphicsEffect(effect);
        }
        effect->setOpacity(shown ? 1 : 0);
    }
    // Unlike the opacity, setVisible(false) does give up the button's place, which is wanted when
    // restoring is not offered at all.
    m_restoreButton->setVisible(offersRestore());
    m_restoreButton->setEnabled(!m_actionContext.busy);
}

bool MessageRow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_promptHeader && (event->type() == QEvent::Enter || event->type() == QEvent::Leave))
        setHoverRowShown(event->type() == QEvent::Enter);
    // The event is only observed and then passed on, so the header still handles it as usual.
    return TimelineRow::eventFilter(watched, event);
}

void MessageRow::copyAnswer() const
{
    copyMarkdownToClipboard(m_response);
}

void MessageRow::openWorkspaceFile(const QString& path)
{
    // Only files inside the chat's folder open; "..", symbolic links and encoded tricks are refused.
    const auto url = containedFileURL(path, m_workspaceRoot);
    if (!url)
        return;
    // A previewer that was set takes the place of the built-in dialog. A refused path has already
    // returned above and opens nothing, without a message.
    if (m_previewer) {
        m_previewer(url->toLocalFile());
        return;
    }
    auto* preview = new FilePreviewDialog(url->toLocalFile(), this);
    preview->setAttribute(Qt::WA_DeleteOnClose);
    preview->setOpener(m_fileOpener);
    preview->open();
}

void MessageRow::setAttachmentServices(PromptAttachmentsView::Services services, std::string chatId,
                                       DesktopCore::AnyValue::Map chat)
{
    // The chips are made again only when what decides them changed.
    const bool changed = !m_attachmentServices.fetch || m_attachmentChatId != chatId || m_chat != chat;
    // The comparison above must come before these moves, which overwrite the old values. The
    // services are stored even when nothing else changed, but chips already on screen keep the
    // ones they were made with.
    m_attachmentServices = std::move(services);
    m_attachmentChatId = std::move(chatId);
    m_chat = std::move(chat);
    if (!changed) return;
    // Without this deletion updateAttachments() would find the same attachments and keep the chips
    // made for the earlier chat.
    delete m_attachmentChips;
    m_attachmentChips = nullptr;
    updateAttachments();
}

void MessageRow::updateAttachments()
{
    auto attachments = promptAttachments(m_message);
    // Equal attachments keep their chips, so a growing answer doesn't rebuild them on every call.
    // An empty list ends with no view at all.
    if (m_attachmentChips && m_attachmentChips->attachments() == attachments) return;
    delete m_attachmentChips;
    m_attachmentChips = nullptr;
    if (attachments.empty()) return;
    m_attachmentChips = new PromptAttachmentsView(std::move(attachments), m_attachmentChatId, m_chat, m_attachmentServices, this);
    m_attachmentChips->setObjectName(QStringLiteral("promptAttachments"));
    m_promptColumn->insertWidget(m_promptColumn->indexOf(m_prompt) + 1, m_attachmentChips);
    updateGeometry();
}

TimelineRowFactory messageRowFactory()
{
    return [](QWidget* parent) -> TimelineRow* { return new MessageRow(parent); };
}

} // namespace Korvane
