// How one chat turn's row lays out its prompt bubble, answer and action row.

#include "Korvane/Chat/MessageView.h"

#include "Korvane/Composer/AnnotationListView.h"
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
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/FaintCapsule.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QDesktopServices>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <set>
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
        // A folded label is shorter than its text; top alignment keeps the first lines in view and
        // lets the end be cut off.
        setAlignment(Qt::AlignLeading | Qt::AlignTop);
        // This policy replaces the label's own, so the height-for-width flag has to be set on it
        // again. Without the flag the layout would not ask heightForWidth() and the bubble's
        // height would not follow its width.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void setFolded(bool folded)
    {
        // The state is just stored here; heightForWidth() works out the six-line limit when the
        // layout asks again.
        m_folded = folded;
        updateGeometry();
    }

    // The fold button sits over the bubble's bottom trailing corner.
    void setCornerButton(QWidget* button)
    {
        // The button becomes a child of the bubble, so it moves, shows and hides with it.
        m_corner = button;
        button->setParent(this);
        placeCorner();
    }

    // With the fold button shown the bubble's bottom padding holds it, so it covers no text.
    void setCornerShown(bool shown)
    {
        // Needs the button from setCornerButton(), which the view's constructor hands over before
        // any message is set.
        m_corner->setVisible(shown);
        // A button 26 high gives a bottom padding of 26; one of 8 leaves the usual 10.
        setContentsMargins(14, 10, 14, shown ? std::max(10, m_corner->sizeHint().height()) : 10);
        updateGeometry();
    }

    int heightForWidth(int width) const override
    {
        const int full = QLabel::heightForWidth(width);
        if (!m_folded)
            return full;
        // With a line spacing of 17 and vertical margins of 10 and 26 the folded height is 6 * 17
        // + 36 = 138. A prompt that needs less keeps its full height through std::min.
        const QMargins margins = contentsMargins();
        return std::min(full, QFontMetrics(font()).lineSpacing() * 6 + margins.top() + margins.bottom());
    }

    // The bubble is as wide as its longest line. A word-wrapped label otherwise guesses a narrower
    // width than the one the layout measured its height at, and the last words are cut off.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        int widest = 0;
        for (const auto& line : text().split(u'\n'))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        const QMargins margins = contentsMargins();
        // A longest line of 200 pixels with side margins of 14 and a label margin of 0 gives 200 +
        // 28 + 0 + 2 = 230. Given less room than that the text wraps, and heightForWidth()
        // supplies the height for the real width.
        const int width = widest + margins.left() + margins.right() + 2 * margin() + 2;
        return {width, heightForWidth(width)};
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        // No layout manages the corner button, so it has to be moved by hand whenever the bubble
        // changes size.
        placeCorner();
    }

    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Read from the palette at each paint, so the tint follows a change of appearance without
        // being stored.
        QColor tint = palette().color(QPalette::Highlight);
        tint.setAlphaF(0.12);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(QRectF(rect()), 14, 14);
        // The painter must be finished before QLabel::paintEvent() opens its own: Qt allows one
        // active painter on a widget at a time.
        painter.end();
        if (m_folded)
            setMaximumHeight(heightForWidth(width()));
        else
            setMaximumHeight(QWIDGETSIZE_MAX);
        QLabel::paintEvent(event);
    }

private:
    void placeCorner()
    {
        // A resize may come before the button has been handed over.
        if (!m_corner) return;
        const QSize size = m_corner->sizeHint();
        // In a bubble 300 wide a button 26 wide starts at 274; in a right-to-left layout the
        // trailing side is the left edge, so it starts at 0.
        const int x = isRightToLeft() ? 0 : width() - size.width();
        m_corner->setGeometry(x, height() - size.height(), size.width(), size.height());
        m_corner->raise();
    }

    bool m_folded = false;
    QWidget* m_corner = nullptr;
};

namespace {

// The reasoning's label: a disclosure header of an arrow, a symbol and a text, open while checked.
// It draws no button face, pressed or raised; only its arrow turns when it opens.
class DisclosureHeader final : public QToolButton {
public:
    explicit DisclosureHeader(QWidget* parent) : QToolButton(parent)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override
    {
        // The width adds up the parts in the order paintEvent() draws them: with a 16 pixel symbol
        // and a text of 100 it is 12 + 4 + 16 + 4 + 100 + 2 = 138. A change to one of the two
        // methods needs the same change in the other.
        const QFontMetrics metrics(font());
        return {arrowSide + gap + iconSize().width() + gap + metrics.horizontalAdvance(text()) + 2,
                std::max(iconSize().height(), metrics.height()) + 4};
    }
    // The same as the wanted size, so a narrow layout does not squeeze the header and cut off its
    // text.
    QSize minimumSizeHint() const override { return sizeHint(); }
    static constexpr int arrowSide = 12, gap = 4;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QStyleOption option;
        option.initFrom(this);
        // initFrom() has put the whole widget's rectangle into the option; without this smaller
        // one the style would draw the arrow across the full header.
        option.rect = QRect(0, (height() - arrowSide) / 2, arrowSide, arrowSide);
        style()->drawPrimitive(isChecked() ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight, &option, &painter, this);
        const QSize symbol = iconSize();
        icon().paint(&painter, QRect(QPoint(arrowSide + gap, (height() - symbol.height()) / 2), symbol));
        painter.setPen(palette().color(QPalette::ButtonText));
        // With a 16 pixel symbol the text starts at 12 + 4 + 16 + 4 = 36.
        const int left = arrowSide + gap + symbol.width() + gap;
        painter.drawText(QRect(left, 0, width() - left, height()), Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
};

QString translated(const char* key)
{
    // The text is looked up at the moment of the call, so a widget keeps what it was given until
    // somebody sets it again.
    return QString::fromStdString(L10n::shared().text(key));
}

// The symbol a button of the action or hover row shows.
constexpr const char* symbolProperty = "messageRowSymbol";

// Puts `text` into a row behind a small symbol label of its own; the row follows the text's visibility.
// A badge's row stands on the faint capsule.
QWidget* symbolLine(QLabel* text, QWidget* parent, bool capsule = false)
{
    // The text label must have its object name before it comes here: the names of the capsule and
    // the symbol label are derived from it, and showLine() finds the symbol that way. "stopLine"
    // gets "stopLineSymbol".
    auto* row = capsule ? new FaintCapsule(parent) : new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    if (capsule) {
        row->setObjectName(text->objectName() + QStringLiteral("Capsule"));
        // Fixed both ways, so the capsule stays as large as its content instead of filling the
        // column.
        row->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        layout->setContentsMargins(8, 3, 8, 3);
    } else {
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->setSpacing(6);
    auto* symbol = new QLabel(row);
    symbol->setObjectName(text->objectName() + QStringLiteral("Symbol"));
    // showLine() reaches the row through the text's parent, so the text has to be a direct child
    // of it.
    text->setParent(row);
    layout->addWidget(symbol, 0, Qt::AlignTop);
    layout->addWidget(text, 1);
    return row;
}

// The line's symbol in `colour`, or none; the row shows exactly while the text does.
void showLine(QLabel* text, std::optional<std::string_view> symbol, const QColor& colour, bool shown)
{
    text->setVisible(shown);
    auto* row = text->parentWidget();
    // Hiding the text alone would leave an empty row that still takes up room and spacing in the
    // column.
    row->setVisible(shown);
    auto* mark = row->findChild<QLabel*>(text->objectName() + QStringLiteral("Symbol"));
    if (!mark) return;
    // Drawn for the label's own pixel ratio, so the symbol stays sharp on a scaled screen. The
    // colour is fixed in the pixmap; another colour needs another call.
    if (symbol) mark->setPixmap(symbolPixmap(*symbol, 14, colour, text->devicePixelRatioF()));
    else mark->clear();
    mark->setVisible(symbol.has_value());
}
} // namespace

// Builds the parts that stay for the row's whole life, the optional ones hidden, and leaves the
// content to setLiveMessage(). The quiz, plan, images, repeated answers and source usage are made
// on demand and put between these parts by place(). Members are initialised in the order of their
// declaration, so m_actionRow must be declared before m_answerLabel and m_hoverRow before
// m_restoreButton, whose parents they are.
MessageView::MessageView(QWidget* parent, FormulaImages* formulas)
    : TimelineRow(parent), m_prompt(new PromptBubble(this)), m_promptHeader(new QWidget(this)),
      m_foldButton(new QToolButton(this)), m_answer(new MarkdownView(this, formulas)), m_actionRow(new QWidget(this)),
      m_answerLabel(new QLabel(m_actionRow)), m_regeneratedBadge(new QLabel(this)), m_hoverRow(new QWidget(this)),
      m_restoreButton(new QToolButton(m_hoverRow)), m_statusLine(new QLabel(this)), m_stopLine(new QLabel(this)),
      m_annotations(new SubmittedAnnotationsView(L10n::shared(), this)),
      m_workLog(new WorkLogView(L10n::shared(), this)), m_steps(new WorkflowStepsView(L10n::shared(), this)),
      m_workflowCards(new QWidget(this)),
      m_fileOpener([](const QUrl& url) { QDesktopServices::openUrl(url); })
{
    // Kept for the quiz and the repeated answers, which are made later and get the same formula
    // images as the answer.
    m_formulas = formulas;
    // place() casts the row's layout back to QVBoxLayout, so another kind of layout here needs a
    // change there as well.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    // The answer's pieces 8 apart, the prompt header 10 above them.
    layout->setSpacing(8);

    auto* header = new QHBoxLayout(m_promptHeader);
    // The 2 at the bottom adds to the column's spacing of 8 and so makes the distance of 10 under
    // the header.
    header->setContentsMargins(0, 0, 0, 2);
    header->addSpacing(80);
    header->addStretch(1);
    auto* promptColumn = new QVBoxLayout;
    promptColumn->setSpacing(6);
    m_regeneratedBadge->setTextFormat(Qt::PlainText);
    m_regeneratedBadge->setObjectName(QStringLiteral("regeneratedBadge"));
    QFont badgeFont = m_regeneratedBadge->font();
    badgeFont.setPointSizeF(badgeFont.pointSizeF() * 0.85);
    m_regeneratedBadge->setFont(badgeFont);
    promptColumn->addWidget(symbolLine(m_regeneratedBadge, this, true), 0, Qt::AlignTrailing);
    m_annotations->setObjectName(QStringLiteral("submittedAnnotations"));
    m_annotations->hide();
    promptColumn->addWidget(m_annotations, 0, Qt::AlignTrailing);
    promptColumn->addWidget(m_prompt, 0, Qt::AlignTrailing);
    // Kept so that updateAttachments() can put the attachment chips straight after the bubble.
    m_promptColumn = promptColumn;
    m_foldButton->setObjectName(QStringLiteral("foldButton"));
    m_foldButton->setAutoRaise(true);
    m_foldButton->setIconSize(QSize(14, 14));
    m_foldButton->setStyleSheet(QStringLiteral("QToolButton { padding: 6px; border: none; }"));
    connect(m_foldButton, &QToolButton::clicked, this, &MessageView::togglePrompt);
    m_prompt->setCornerButton(m_foldButton);
    // Copy and restore under the prompt: invisible unless the pointer is over the prompt, but they
    // keep their place so the row does not jump.
    auto* hover = new QHBoxLayout(m_hoverRow);
    hover->setContentsMargins(0, 0, 0, 0);
    hover->setSpacing(12);
    auto* copyPromptButton = new QToolButton(m_hoverRow);
    copyPromptButton->setAutoRaise(true);
    copyPromptButton->setObjectName(QStringLiteral("copyPromptButton"));
    // tintButtons() draws the icon from this name each time the colours change; the button is
    // given no icon here.
    copyPromptButton->setProperty(symbolProperty, QByteArrayLiteral("doc.on.doc"));
    copyPromptButton->setToolTip(translated("MESSAGE.COPY_PROMPT"));
    // The button shows a symbol and no text, so its tooltip also serves as the name a screen
    // reader speaks.
    copyPromptButton->setAccessibleName(copyPromptButton->toolTip());
    connect(copyPromptButton, &QToolButton::clicked, this, &MessageView::copyPrompt);
    m_restoreButton->setAutoRaise(true);
    m_restoreButton->setObjectName(QStringLiteral("restoreButton"));
    m_restoreButton->setProperty(symbolProperty, QByteArrayLiteral("clock.arrow.circlepath"));
    m_restoreButton->setToolTip(translated("MESSAGE.RESTORE_TOOLTIP"));
    m_restoreButton->setAccessibleName(m_restoreButton->toolTip());
    // One signal is passed on as another: the row announces the wish and does not restore anything
    // itself.
    connect(m_restoreButton, &QToolButton::clicked, this, &MessageView::restoreRequested);
    hover->addStretch(1);
    hover->addWidget(copyPromptButton);
    hover->addWidget(m_restoreButton);
    promptColumn->addWidget(m_hoverRow);
    // The column has stretch 4 against 1 for the empty space before it. Of 500 pixels left beside
    // the fixed 80 it may take about 400, so a long prompt does not reach the leading edge.
    header->addLayout(promptColumn, 4);
    place(m_promptHeader, Slot::header);
    // The pointer entering and leaving the header arrives in eventFilter(), which shows or hides
    // the hover row.
    m_promptHeader->installEventFilter(this);
    // Called now so that the buttons get their opacity effects and start out invisible.
    setHoverRowShown(false);

    m_statusLine->setTextFormat(Qt::PlainText);
    m_statusLine->setWordWrap(true);
    m_statusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_statusLine->setObjectName(QStringLiteral("statusLine"));
    // Drawn in the colour updateContent() sets, not the Text role a row on the timeline's base inherits.
    m_statusLine->setForegroundRole(QPalette::WindowText);
    auto* statusRow = symbolLine(m_statusLine, this);
    // While the answer is being generated a small busy indicator stands before the text.
    m_generating = new QProgressBar(statusRow);
    m_generating->setObjectName(QStringLiteral("generatingIndicator"));
    // Minimum and maximum both 0 make Qt show a moving busy bar without a percentage.
    m_generating->setRange(0, 0);
    m_generating->setTextVisible(false);
    m_generating->setFixedSize(28, 8);
    m_generating->hide();
    // Index 1 lies between the symbol at 0 and the text. The cast holds because symbolLine() gives
    // its row a QHBoxLayout.
    static_cast<QHBoxLayout*>(statusRow->layout())->insertWidget(1, m_generating, 0, Qt::AlignVCenter);
    static_cast<QHBoxLayout*>(statusRow->layout())->setSpacing(8);
    place(statusRow, Slot::status);
    m_stopLine->setTextFormat(Qt::PlainText);
    m_stopLine->setObjectName(QStringLiteral("stopLine"));
    m_answer->setWorkspaceFileHandler([this](const QString& path) { openWorkspaceFile(path); });
    // The opener is read from the member at each click rather than copied into the handler, so one
    // that is replaced later is used without setting this up again.
    m_answer->setExternalOpener([this](const QUrl& url) { m_fileOpener(url); });
    // The answer column: work log and workflow steps above the answer, the workflow cards under it
    // (and under its images).
    m_workLog->setObjectName(QStringLiteral("workLog"));
    m_workLog->hide();
    place(m_workLog, Slot::workLog);
    // The reasoning folds under a disclosure header in the callout size and the secondary colour,
    // its symbol tinted with the row's buttons.
    m_reasoningToggle = new DisclosureHeader(this);
    m_reasoningToggle->setObjectName(QStringLiteral("reasoningToggle"));
    m_reasoningToggle->setIcon(symbolIcon("brain"));
    m_reasoningToggle->setFont(calloutFont(m_reasoningToggle->font()));
    m_reasoningToggle->hide();
    place(m_reasoningToggle, Slot::reasoningToggle, Qt::AlignLeading);
    m_reasoning = new QLabel(this);
    m_reasoning->setObjectName(QStringLiteral("reasoningText"));
    m_reasoning->setTextFormat(Qt::PlainText);
    m_reasoning->setWordWrap(true);
    m_reasoning->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_reasoning->setForegroundRole(QPalette::PlaceholderText);
    m_reasoning->setFont(calloutFont(m_reasoning->font()));
    m_reasoning->hide();
    place(m_reasoning, Slot::reasoning);
    // The text follows the header as long as the header itself is offered. isHidden() asks about
    // the header's own state; isVisible() would also be false while a parent is not on screen yet,
    // and the text would then stay away.
    connect(m_reasoningToggle, &QToolButton::toggled, m_reasoning, [this](bool open) {
        m_reasoning->setVisible(open && !m_reasoningToggle->isHidden());
        updateGeometry();
    });
    m_steps->setObjectName(QStringLiteral("workflowSteps"));
    m_steps->hide();
    place(m_steps, Slot::steps);
    place(m_answer, Slot::answer);
    m_workflowCards->setObjectName(QStringLiteral("workflowCards"));
    auto* cards = new QVBoxLayout(m_workflowCards);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(10);
    m_workflowCards->hide();
    place(m_workflowCards, Slot::workflowCards);

    m_actionRow->setObjectName(QStringLiteral("actionRow"));
    auto* actions = new QHBoxLayout(m_actionRow);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(14);
    m_answerLabel->setTextFormat(Qt::PlainText);
    m_answerLabel->setObjectName(QStringLiteral("answerLabel"));
    // The answer's label in the caption size and the faintest text colour.
    QFont caption = m_answerLabel->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_answerLabel->setFont(caption);
    m_answerLabel->setForegroundRole(QPalette::PlaceholderText);
    actions->addWidget(m_answerLabel);
    actions->addStretch(1);
    place(symbolLine(m_stopLine, this), Slot::stop);
    place(m_actionRow, Slot::actions);
    // The hover row's buttons and the reasoning header exist by now and get their first colours.
    // The action buttons come later and are tinted at the end of answerActions().
    tintButtons();
    Appearance::followPalette(this, [this] { tintButtons(); });
}

void MessageView::place(QWidget* widget, Slot slot, Qt::Alignment alignment)
{
    // The column keeps the answer's pieces in their order however late each one is made.
    static const char* const property = "messageColumnSlot";
    // The slot is written on the widget itself, so later calls can compare with it and no separate
    // list has to be kept in step.
    widget->setProperty(property, static_cast<int>(slot));
    auto* column = static_cast<QVBoxLayout*>(layout());
    // Looks for the first widget with a higher slot and goes in front of it. With slots 1, 4 and 7
    // in the column, slot 5 stops at the 7 and gets index 2; slot 9 finds nothing higher and goes
    // to the end. A widget of an equal slot is passed, so the newer one stands after it.
    int at = column->count();
    for (int index = 0; index < column->count(); ++index) {
        auto* shown = column->itemAt(index)->widget();
        if (shown && shown != widget && shown->property(property).toInt() > static_cast<int>(slot)) {
            at = index;
            break;
        }
    }
    column->insertWidget(at, widget, 0, alignment);
}

bool MessageView::isSettled(const std::string& status)
{
    // The comparison is exact, so an empty or unlisted status counts as not settled, and
    // answerActions() then hides the action row.
    return status == "afgerond" || status == "error" || status == "gestopt" || status == "feedback";
}

void MessageView::setMessage(const ChatMessage& message, bool streaming)
{
    // Without the third argument a streaming message counts as a chat run, not as a workflow's.
    setLiveMessage(message, streaming, false);
}

// Takes over a message and brings each part of the row in line with it. The prompt side is set
// first, from the parameter; the update methods after that read m_message, m_streaming and
// m_workflowRun, so these must be stored before the first of them runs. The parts that hold input
// or an opened state compare with what they show and are rebuilt just when that differs.
void MessageView::setLiveMessage(const ChatMessage& message, bool streaming, bool workflowRun)
{
    // The same id means an update of the message on show: a prompt the person unfolded stays
    // unfolded, and updateTurnViews() leaves opened sections alone.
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
    // The header shows whatever the prompt side holds: text, attached files or sent annotations.
    m_promptHeader->setVisible(!prompt.isEmpty() || !promptAttachments(message).empty() ||
                               !message.textAnnotations().empty());
    m_prompt->setVisible(!prompt.isEmpty());
    if (m_prompt->text() != prompt)
        m_prompt->setText(prompt);
    const bool longPrompt = isLongPrompt(prompt);
    // The button's visibility also records that the prompt is long enough to fold; promptFolded()
    // reads it back from there.
    m_prompt->setCornerShown(longPrompt);
    // A short prompt is not folded, whatever m_promptExpanded says.
    m_prompt->setFolded(longPrompt && !m_promptExpanded);
    showFoldState();

    m_response = QString::fromStdString(message.response);
    m_answer->setSource(m_response);
    m_answer->setVisible(!m_response.isEmpty());
    m_message = message;
    m_streaming = streaming;
    // A workflow run counts just while it streams, so the flag cannot stay behind once the run is
    // over.
    m_workflowRun = streaming && workflowRun;
    updateContent();
    updateTurnViews(newMessage);
    updateAttachments();
    answerActions();
    updateImages();
    updateQuiz();
    updatePlan();
    updateSourceUsage();
    updateGeometry();
}

// Chooses between the error, the busy line, the answer text, the repeated answers and the stop
// line. Other parts, such as the quiz and the plan card, have update methods of their own that run
// after this one.
void MessageView::updateContent()
{
    // A plan, the run's or the stored one, takes the place of the answer: no error, text, quiz or
    // stop line beside it.
    const bool planShown = m_message.plan().has_value();
    // A live answer shows its text once it has any, and nothing before: the run's progress line
    // tells what it does meanwhile. A workflow's run writes the stored message itself, which shows
    // as it stands.
    const bool liveChat = liveChatRun();
    AnswerContent content = planShown || liveChat ? AnswerContent{} : AnswerContent::of(m_message);
    // Starts from the label's present palette, so that the one role is changed and the others stay
    // as they are.
    QPalette palette = m_statusLine->palette();
    const QColor secondary = Appearance::secondaryInk(this->palette());
    std::optional<std::string_view> symbol;
    switch (content.main) {
    case AnswerContent::Main::error:
        m_statusLine->setText(content.errorText.empty() ? translated("CHAT.GENERIC_ERROR") : QString::fromStdString(content.errorText));
        palette.setColor(QPalette::WindowText, Appearance::tone(Appearance::Tone::error, this->palette()));
        symbol = "exclamationmark.triangle.fill";
        break;
    case AnswerContent::Main::generating:
        m_statusLine->setText(translated("PENDING_MESSAGE.GENERATING"));
        palette.setColor(QPalette::WindowText, secondary);
        break;
    default: m_statusLine->clear(); break;
    }
    m_statusLine->setPalette(palette);
    // The line shows exactly when it has text, so clearing the text in the default case is what
    // hides it. The palette was filled in before this, so the symbol gets the same colour as the
    // words.
    showLine(m_statusLine, symbol, palette.color(QPalette::WindowText), !m_statusLine->text().isEmpty());
    m_generating->setVisible(content.main == AnswerContent::Main::generating);
    // While a live answer streams the text shows as it comes; an error shows nothing else; a
    // repeated run shows one answer per document instead of the combined text.
    const bool repeated = !liveChat && !planShown && content.main != AnswerContent::Main::error && m_message.type == "herhaler"
                          && !m_message.responseParts().empty();
    updateRepeated(repeated);
    // This overrules the visibility setLiveMessage() gave the answer before. A plan hides it; a
    // live chat run shows it from its first text on; otherwise the stored message's content
    // decides, and repeated answers take its place.
    m_answer->setVisible(planShown ? false : liveChat ? !m_response.isEmpty() : content.showsMarkdown && !repeated);
    // Without a key the old text may stay on the label, as the call below hides the whole line.
    if (content.stopLineKey) {
        m_stopLine->setText(translated(*content.stopLineKey));
        QPalette stopPalette = m_stopLine->palette();
        stopPalette.setColor(QPalette::WindowText, secondary);
        m_stopLine->setPalette(stopPalette);
    }
    showLine(m_stopLine, content.stopLinePaused ? "pause.circle" : "stop.circle", secondary,
             !liveChat && content.stopLineKey.has_value());
}

void MessageView::updateRepeated(bool shown)
{
    // Answers that are already on show keep their view, so a call for some other change does not
    // rebuild them.
    if (shown && m_repeated && m_repeatedShown == m_message.responseParts())
        return;
    // New or changed answers of the same message keep the sections the person opened; another message
    // starts with the first one open.
    std::set<int> open{0};
    // The open sections have to be read before the old view is deleted below. m_messageId already
    // holds the new message's id here, so comparing it with m_repeatedFor tells an update from
    // another message.
    if (m_repeated && m_repeatedFor == m_messageId)
        open = m_repeated->openSections();
    delete m_repeated;
    m_repeated = nullptr;
    m_repeatedShown.clear();
    if (!shown)
        return;
    m_repeated = new RepeatedAnswersView(
        m_message,
        [this](const MessageExporter::Request& request) { exportRepeatedAnswer(request); },
        m_formulas, this, std::move(open));
    place(m_repeated, Slot::repeated);
    m_repeatedShown = m_message.responseParts();
    // Remembered for the next call, which uses it to decide whether the opened sections carry
    // over.
    m_repeatedFor = m_messageId;
}

void MessageView::updateImages()
{
    // A view that exists is given the new references instead of being replaced. The code below is
    // reached when there is no view yet or no image left; deleting a null pointer does nothing.
    if (m_images && !m_message.images().empty()) {
        m_images->setReferences(m_message.images());
        return;
    }
    delete m_images;
    m_images = nullptr;
    if (m_message.images().empty())
        return;
    m_images = new GeneratedImagesView(m_message.images(), m_imageLoader, this);
    // The view is handed a previewer just when one has been set on this row.
    if (m_previewer)
        m_images->setPreviewer(m_previewer);
    place(m_images, Slot::images);
}

void MessageView::updateSourceUsage()
{
    // The usage belongs to a finished answer: while the run streams, or with another status such
    // as "error" or "gestopt", it stays away even if the message already carries data.
    const bool shown = !m_streaming && m_message.status == "afgerond" && !m_message.sourceUsage().empty();
    auto wanted = std::make_pair(m_message.sourceUsage(), m_message.sourceWarning());
    // A reset m_sourceUsageShown is an empty optional and equals no pair, so the first call that
    // may show the usage does build it.
    if (shown && m_sourceUsageShown == wanted)
        return;
    delete m_sourceUsage;
    m_sourceUsage = nullptr;
    m_sourceUsageShown.reset();
    if (!shown)
        return;
    m_sourceUsage = new SourceUsageView(m_message.sourceUsage(), m_message.sourceWarning(), this);
    place(m_sourceUsage, Slot::sourceUsage);
    m_sourceUsageShown = std::move(wanted);
}

void MessageView::showSources()
{
    setShowsSources(true);
}

void MessageView::setShowsSources(bool shows)
{
    // Asking twice for the same state does nothing, so a second sheet does not open over the
    // first.
    if (shows == m_showsSources) return;
    m_showsSources = shows;
    if (!shows) {
        if (m_sourcesSheet) m_sourcesSheet->close();
        return;
    }
    std::vector<std::string> files;
    // The sheet lists the names of the prompt's attachments beside the web addresses; the list is
    // made once, when the sheet opens.
    for (const auto& attachment : promptAttachments(m_message)) files.push_back(attachment.name);
    auto* sheet = new SourcesSheet(m_message.internetURLs(), files, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setOpener(m_fileOpener);
    // Closed by its button, Escape or the view: the state follows, so the entry opens it again.
    connect(sheet, &QDialog::finished, this, [this] { m_showsSources = false; });
    m_sourcesSheet = sheet;
    // open() returns at once while the sheet stays up, so m_showsSources and not the end of this
    // call tells whether it is closed.
    sheet->open();
}

void MessageView::updateQuiz()
{
    // A plan takes the quiz's place as well. Resetting m_quizShown together with the view keeps
    // the two in step.
    if (!m_message.quiz() || m_message.plan() || !AnswerContent::of(m_message).showsQuiz) {
        delete m_quiz;
        m_quiz = nullptr;
        m_quizShown.reset();
        return;
    }
    // The form is blocked while this answer streams, while the chat is busy and in both offline
    // cases.
    const bool disabled = m_streaming || m_actionContext.busy || m_actionContext.offlineChat || m_actionContext.offlineMode;
    // The id is part of the comparison, so an equal quiz in another message still gets a form of
    // its own. The blocked state is left out on purpose of the check below, which passes it to the
    // existing form.
    auto wanted = std::make_tuple(m_message.id, *m_message.quiz(), m_message.quizAnswers());
    if (m_quiz && m_quizShown == wanted) {
        // A busy or offline chat only blocks the form: what was entered stays for when it is free again.
        m_quiz->setInputDisabled(disabled);
        return;
    }
    // A new quiz or new saved answers start a fresh form; typed answers belong to one message.
    delete m_quiz;
    // The form hands its answers to submitQuiz() and does not know the signal behind it.
    m_quiz = new QuizView(*m_message.quiz(), m_message.quizAnswers(), disabled,
                          [this](const QuizAnswers& answers) { submitQuiz(answers); }, this, m_formulas);
    place(m_quiz, Slot::quiz);
    m_quizShown = std::move(wanted);
}

void MessageView::submitQuiz(const QuizAnswers& answers)
{
    // The row does not store the answers. When they come back as part of the message, updateQuiz()
    // sees that quizAnswers() differs and builds the form with them.
    Q_EMIT quizSubmitted(answers);
}

void MessageView::updatePlan()
{
    if (!m_message.plan()) {
        delete m_plan;
        m_plan = nullptr;
        m_planShown.reset();
        return;
    }
    // Only the latest answer's plan can still be carried out or discussed; a plan the run is still
    // making is only shown. Not while the chat runs either: executing would leave plan mode under
    // the running turn and its prompt would then be refused without a word.
    const bool interactive = !m_streaming && isLastMessage() && !m_actionContext.busy;
    // Whether the card is interactive is fixed when it is made, so it belongs to the comparison: a
    // chat that becomes busy gets a new card without a new plan.
    auto wanted = std::make_tuple(m_message.id, *m_message.plan(), interactive);
    // An empty m_planShown equals no tuple, so the first plan gets past this line.
    if (m_planShown == wanted) return;
    delete m_plan;
    PlanActions actions;
    // The card's buttons end in signals of the row; carrying out or discussing the plan is left to
    // whoever listens.
    actions.execute = [this](const DesktopAgent::AgentPlan& plan) { Q_EMIT planExecuted(plan); };
    actions.discuss = [this] { Q_EMIT planDiscussed(); };
    actions.text = [](std::string_view key) { return L10n::shared().text(key); };
    m_plan = new PlanCard(*m_message.plan(), interactive, std::move(actions), this);
    m_plan->setObjectName(QStringLiteral("planCard"));
    place(m_plan, Slot::plan);
    m_planShown = std::move(wanted);
}

void MessageView::updateTurnViews(bool newMessage)
{
    // What was opened belongs to one message. When the row gets another one, its sections start
    // closed; an update of the same message leaves them as the person set them.
    if (newMessage) {
        m_workLog->setExpanded(false);
        m_reasoningToggle->setChecked(false);
        m_steps->setExpanded(false);
        m_annotations->setExpanded(false);
    }
    auto notes = WorkLog::notes(m_message.steps());
    m_workLog->setVisible(!notes.empty());
    // The emptiness is tested above, before the notes are moved into the view; after the move they
    // can no longer be relied on.
    if (!notes.empty()) m_workLog->setNotes(std::move(notes), liveChatRun());
    // A workflow's answer tells its steps instead of the model's reasoning.
    const bool reasoning = !m_message.reasoning().empty() && !m_message.workflowId() && m_message.workflowSteps().empty();
    m_reasoningToggle->setVisible(reasoning);
    m_reasoningToggle->setText(translated(liveChatRun() ? "MESSAGE.MODEL_IS_THINKING" : "MESSAGE.MODEL_REASONING"));
    m_reasoning->setText(QString::fromStdString(m_message.reasoning()));
    // The header's toggled signal comes just when its state changes, so a new text under an
    // already open header has to be shown here.
    m_reasoning->setVisible(reasoning && m_reasoningToggle->isChecked());
    m_steps->setVisible(!m_message.workflowSteps().empty());
    // The steps count as running while this row streams, and also when the stored message is
    // itself still in progress.
    if (!m_message.workflowSteps().empty()) m_steps->setSteps(m_message.workflowSteps(), m_streaming || m_message.isInProgress());
    m_annotations->setVisible(!m_message.textAnnotations().empty());
    if (!m_message.textAnnotations().empty()) m_annotations->setAnnotations(m_message.textAnnotations());
    updateWorkflowCards();
}

void MessageView::updateWorkflowCards()
{
    // The cards belong under a turn whose run has ended.
    const auto end = m_streaming ? std::nullopt : m_message.workflowEndStep();
    // While the run streams there is no question, so a card cannot be answered before the turn has
    // ended.
    const auto question = m_streaming ? WorkflowCards::Card::none
                                      : WorkflowCards::questionCard(m_message, isLastMessage());
    // Joins what decides the cards into one string: id, status, number of steps, kind of question
    // and whether there is an end card. The line breaks keep neighbouring values apart. Anything
    // else that should change the cards has to be added here, or the old ones stay.
    const std::string shown = m_message.id + '\n' + m_message.status + '\n' + std::to_string(m_message.workflowSteps().size()) +
                              '\n' + std::to_string(static_cast<int>(question)) + (end ? "\nend" : "");
    if (shown == m_cardsShown) return;
    m_cardsShown = shown;
    // A card may be answering right now: it goes once its click has been handled.
    for (auto* card : m_workflowCards->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        card->hide();
        // Taken out of the parent at once, since deleteLater() waits for the event loop and the
        // old card would until then stand in the layout beside the new one.
        card->setParent(nullptr);
        card->deleteLater();
    }
    auto* cards = static_cast<QVBoxLayout*>(m_workflowCards->layout());
    // The cards get this function and not the row, which turns a reply into its own signal.
    const WorkflowRespond respond = [this](const DesktopCore::AnyValue::Map& payload, const std::string& text) {
        Q_EMIT workflowResponded(payload, text);
    };
    if (end) cards->addWidget(new WorkflowEndCard(*end, L10n::shared(), m_workflowCards));
    // Without steps this is an empty optional; back() on an empty list must not be called.
    const auto lastStep = m_message.workflowSteps().empty() ? std::nullopt : std::optional(m_message.workflowSteps().back());
    if (question == WorkflowCards::Card::approval)
        cards->addWidget(new WorkflowApprovalCard(lastStep, respond, L10n::shared(), m_workflowCards));
    else if (question == WorkflowCards::Card::proceed)
        cards->addWidget(new WorkflowContinueCard(lastStep, respond, L10n::shared(), m_workflowCards));
    // The container goes too when it holds no card, so that it takes no spacing in the column.
    m_workflowCards->setVisible(end || question != WorkflowCards::Card::none);
    updateGeometry();
}

void MessageView::setRecoveryCard(QWidget* card)
{
    // Setting the card that is already there must not reach the delete below, which would destroy
    // the very card being set.
    if (card == m_recoveryCard) return;
    delete m_recoveryCard;
    // The row takes the card over: place() makes it a child, and the next call with another card
    // or null deletes it.
    m_recoveryCard = card;
    if (!card) return;
    place(card, Slot::recovery);
}

void MessageView::setActionContext(const AnswerActionContext& context)
{
    // Stored first, because each of the calls below reads it from the member. They compare with
    // what is shown, so a context that changes nothing for a part leaves that part as it is,
    // including answers typed into the quiz.
    m_actionContext = context;
    updateWorkflowCards();
    m_restoreButton->setVisible(offersRestore());
    m_restoreButton->setEnabled(!m_actionContext.busy);
    answerActions();
    updateQuiz();
    updatePlan();
}

namespace {
std::string_view actionSymbol(AnswerAction action)
{
    // Made once, at the first call. The views point to string literals, so they stay valid as long
    // as the program runs.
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
    // at() throws for an action without an entry, so a new action needs its symbol in the map
    // before it can be offered.
    return symbols.at(action);
}
} // namespace

bool MessageView::showsReasoning() const
{
    // Tells the header's state, also when the header is hidden because the message has no
    // reasoning.
    return m_reasoningToggle->isChecked();
}

void MessageView::answerActions()
{
    // Even a settled status does not bring up the row while the answer still streams.
    const bool settled = !m_streaming && isSettled(m_message.status);
    m_actionRow->setVisible(settled);
    std::vector<AnswerAction> wanted = settled ? AnswerActions::available(m_message, m_actionContext) : std::vector<AnswerAction>{};
    m_answerLabel->setText(QString::fromStdString(m_message.label));
    // With the same actions the buttons stay, so an open menu or a hovered button is not pulled
    // away. The busy state is not part of the list and is therefore applied separately.
    if (wanted == m_shownActions) {
        // The two lists run in parallel: button i belongs to action i. They are cleared and filled
        // together below.
        for (std::size_t i = 0; i < m_shownActions.size(); ++i)
            if (m_shownActions[i] == AnswerAction::earlierVersions) m_actionButtons[i]->setEnabled(!m_actionContext.busy);
        return;
    }
    for (QToolButton* button : m_actionButtons)
        delete button;
    m_actionButtons.clear();
    m_shownActions = wanted;
    auto* row = static_cast<QHBoxLayout*>(m_actionRow->layout());
    for (AnswerAction action : m_shownActions) {
        auto* button = new QToolButton(m_actionRow);
        button->setAutoRaise(true);
        // The length is passed along because a string_view does not promise a closing zero byte.
        button->setProperty(symbolProperty, QByteArray(actionSymbol(action).data(), qsizetype(actionSymbol(action).size())));
        button->setToolTip(translated(AnswerActions::key(action)));
        button->setAccessibleName(button->toolTip());
        if (action == AnswerAction::exportAnswer || action == AnswerAction::earlierVersions) {
            // The entry is the menu itself, opening under it, without the drop-down arrow beside the symbol.
            button->setMenu(action == AnswerAction::exportAnswer ? exportMenu(button) : earlierVersionsMenu(button));
            button->setPopupMode(QToolButton::InstantPopup);
            button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
        } else {
            connect(button, &QToolButton::clicked, this, [this, action] { trigger(action); });
        }
        // Earlier answers cannot be brought back while the chat runs.
        if (action == AnswerAction::earlierVersions) button->setEnabled(!m_actionContext.busy);
        row->addWidget(button);
        m_actionButtons.push_back(button);
    }
    // The new buttons carry just the name of their symbol so far; this draws the icons.
    tintButtons();
}

void MessageView::exportAnswer(HistoryExportFormat format)
{
    // The whole answer takes the same way as a single repeated one, so the offline check applies
    // to both.
    exportRepeatedAnswer(MessageExporter::request(m_response, format, translated("CHAT.TRACKED_CHANGES.RESPONSE")));
}

void MessageView::exportRepeatedAnswer(const MessageExporter::Request& request)
{
    // Checked before the sheet opens, so the person is told at once and not after choosing the
    // options.
    if (m_actionContext.offlineChat || m_actionContext.offlineMode) {
        Q_EMIT noticeRequested(translated("OFFLINE_MODE.CLOUD_FEATURE_UNAVAILABLE"));
        return;
    }
    // The request is copied into the callback, since the sheet stays open after this method has
    // returned and the caller's reference may be gone by then.
    auto* sheet = new MessageExportSheet(
        request.format, [this, request](bool headers) { startExport(request, headers); }, this);
    sheet->setObjectName(QStringLiteral("exportSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void MessageView::startExport(const MessageExporter::Request& request, bool includeHeaders)
{
    // Reached from the sheet's callback, with the person's choice about headers; from here the
    // request leaves the row as a signal.
    runExport(request, includeHeaders);
}

void MessageView::runExport(const MessageExporter::Request& request, bool includeHeaders)
{
    Q_EMIT exportRequested(request, includeHeaders);
}

void MessageView::trigger(AnswerAction action)
{
    // Copying and the sources are handled in the row itself. A report is too, provided a sender
    // was set; without one it goes out through actionTriggered() like the remaining actions. The
    // export and earlier-versions buttons open menus and are not connected to this method.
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

void MessageView::tintButtons()
{
    // The row's buttons draw their symbols in the secondary colour of the appearance of the moment.
    const QColor secondary = Appearance::secondaryInk(palette());
    for (QWidget* row : {m_actionRow, m_hoverRow})
        for (auto* button : row->findChildren<QToolButton*>()) {
            const QByteArray symbol = button->property(symbolProperty).toByteArray();
            // A button without the property keeps whatever icon it has.
            if (symbol.isEmpty()) continue;
            // Colour and pixel ratio are fixed in the pixmap, so an icon does not follow the
            // palette by itself and has to be drawn again.
            button->setIcon(QIcon(symbolPixmap(std::string_view(symbol.constData(), std::size_t(symbol.size())), 16,
                                               secondary, devicePixelRatioF())));
        }
    if (!m_reasoningToggle) return;
    m_reasoningToggle->setIcon(QIcon(symbolPixmap("brain", 16, secondary, devicePixelRatioF())));
    QPalette header = m_reasoningToggle->palette();
    // ButtonText is the role DisclosureHeader::paintEvent() draws its text with.
    header.setColor(QPalette::ButtonText, secondary);
    header.setColor(QPalette::WindowText, secondary);
    m_reasoningToggle->setPalette(header);
}

bool MessageView::liveChatRun() const
{
    // A streaming workflow run gives false here, so updateContent() treats its message like a
    // stored one.
    return m_streaming && !m_workflowRun;
}

bool MessageView::idleMenu() const
{
    // Both have to be at rest: a stored message can still be in progress although this row is not
    // streaming it.
    return !m_streaming && !m_message.isInProgress();
}

void MessageView::contextMenuEvent(QContextMenuEvent* event)
{
    // The header is a direct child of the row, so its geometry and the event's position use the
    // same coordinates.
    const bool onPrompt = m_promptHeader->isVisible() && m_promptHeader->geometry().contains(event->pos());
    QMenu* menu = onPrompt ? promptMenu(this) : answerMenu(this);
    // Either menu may be missing, and then nothing opens.
    if (!menu) return;
    // popup() returns while the menu is still open, so the menu has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool MessageView::promptFolded() const
{
    // A hidden button means a prompt too short to fold. isHidden() also gives the right answer
    // before the row is on screen, when isVisible() would be false for every prompt.
    return !m_foldButton->isHidden() && !m_promptExpanded;
}

void MessageView::togglePrompt()
{
    m_promptExpanded = !m_promptExpanded;
    // The length is not tested here as it is in setLiveMessage(): the button that leads here shows
    // for a long prompt alone.
    m_prompt->setFolded(!m_promptExpanded);
    showFoldState();
    updateGeometry();
}

void MessageView::showFoldState()
{
    // The arrow and its text name what a click will do next, so they must be refreshed after each
    // change of m_promptExpanded.
    m_foldButton->setIcon(symbolIcon(m_promptExpanded ? "chevron.up" : "chevron.down"));
    m_foldButton->setToolTip(translated(m_promptExpanded ? "CHAT.INPUT.SHOW_LESS" : "MESSAGE.CLICK_TO_EXPAND"));
    m_foldButton->setAccessibleName(m_foldButton->toolTip());
}

void MessageView::setReportSender(ReportSender sender, std::string chatID, std::string locale)
{
    // Until a sender is set, trigger() passes a report on as an ordinary action. The ids are kept
    // for the report sheet, which is made at the click.
    m_reportSender = std::move(sender);
    m_chatID = std::move(chatID);
    m_locale = std::move(locale);
}

bool MessageView::offersRestore() const
{
    return m_actionContext.mayDeleteOwnMessages || m_actionContext.offlineChat;
}

void MessageView::copyPrompt() const
{
    const QString prompt = QString::fromStdString(m_message.prompt);
    // For an empty prompt the clipboard gets the translated notice instead of being emptied.
    QGuiApplication::clipboard()->setText(prompt.isEmpty() ? translated("MESSAGE.NO_PROMPT_AVAILABLE") : prompt);
}

void MessageView::setHoverRowShown(bool shown)
{
    // Hidden by transparency, so the row keeps its space.
    for (QToolButton* button : m_hoverRow->findChildren<QToolButton*>()) {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(button->graphicsEffect());
        // Each button gets its effect once and owns it from then on; later calls just change the
        // opacity.
        if (!effect) {
            effect = new QGraphicsOpacityEffect(button);
            button->setGraphicsEffect(effect);
        }
        effect->setOpacity(shown ? 1 : 0);
    }
    // Hidden outright when restoring is not offered, unlike the transparency above, so the button
    // then takes no room in the row.
    m_restoreButton->setVisible(offersRestore());
    m_restoreButton->setEnabled(!m_actionContext.busy);
}

bool MessageView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_promptHeader && (event->type() == QEvent::Enter || event->type() == QEvent::Leave))
        setHoverRowShown(event->type() == QEvent::Enter);
    // The event is passed on and not swallowed, so the header still handles its own Enter and
    // Leave.
    return TimelineRow::eventFilter(watched, event);
}

void MessageView::copyAnswer() const
{
    // Copies from the answer's Markdown source, not from the text as the view has laid it out.
    copyMarkdownToPasteboard(m_response);
}

void MessageView::openWorkspaceFile(const QString& path)
{
    // Only files inside the chat's folder open; "..", symbolic links and encoded tricks are refused.
    const auto url = validatedWorkspaceFileURL(path, m_workspaceRoot);
    // A path that does not pass the check is dropped without a message.
    if (!url)
        return;
    // The files panel keeps the link's path, read from the folder's top, as the chat's shown file.
    if (m_fileShower) {
        m_fileShower(path);
        return;
    }
    // The ways to show a file are tried in order: the files panel, then a previewer that was set,
    // then a dialog of the row's own. The panel gets the path as it stood in the link, the other
    // two the checked local file.
    if (m_previewer) {
        m_previewer(url->toLocalFile());
        return;
    }
    auto* preview = new FilePreviewDialog(url->toLocalFile(), this);
    preview->setAttribute(Qt::WA_DeleteOnClose);
    preview->setOpener(m_fileOpener);
    preview->open();
}

void MessageView::setAttachmentServices(PromptAttachmentsView::Services services, std::string chatId,
                                       DesktopCore::AnyValue::Map chat)
{
    // The chips are made again only when what decides them changed.
    const bool changed = !m_attachmentServices.fetch || m_attachmentChatId != chatId || m_chat != chat;
    // The comparison above has to come first, because these moves may leave the arguments empty.
    m_attachmentServices = std::move(services);
    m_attachmentChatId = std::move(chatId);
    m_chat = std::move(chat);
    if (!changed) return;
    // updateAttachments() keeps chips whose attachments are the same, so the old ones must be gone
    // for the new chat or services to reach them.
    delete m_attachmentChips;
    m_attachmentChips = nullptr;
    updateAttachments();
}

void MessageView::updateAttachments()
{
    auto attachments = promptAttachments(m_message);
    // Chips for the same attachments stay, so an answer that streams in does not make them again
    // with each update.
    if (m_attachmentChips && m_attachmentChips->attachments() == attachments) return;
    delete m_attachmentChips;
    m_attachmentChips = nullptr;
    if (attachments.empty()) return;
    m_attachmentChips = new PromptAttachmentsView(std::move(attachments), m_attachmentChatId, m_chat, m_attachmentServices, this);
    m_attachmentChips->setObjectName(QStringLiteral("promptAttachments"));
    // The column holds the badge at 0, the annotations at 1 and the bubble at 2, so the chips go
    // in at 3 and push the hover row down.
    m_promptColumn->insertWidget(m_promptColumn->indexOf(m_prompt) + 1, m_attachmentChips);
    updateGeometry();
}

TimelineRowFactory messageRowFactory()
{
    // The parent passed in owns the new row, as with other Qt widgets; the factory keeps no
    // pointer to it.
    return [](QWidget* parent) -> TimelineRow* { return new MessageView(parent); };
}

} // namespace Korvane
