// How the workflow editor's authoring panel lays out its hints, conversation, progress and prompt field.

#include "Korvane/WorkflowEditor/WorkflowAiPanel.h"

#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/WorkflowEditor/WorkflowEditorModel.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {

namespace {

// Secondary text in the palette's own role, so it follows a change of appearance.
void secondary(QWidget* widget) { widget->setForegroundRole(QPalette::PlaceholderText); }

// The hints, the error, the issue lines and the bubble texts all come from here. The object name
// is more than a tag: bubbleTexts() finds its labels by it, so a name changed in one place must be
// changed in the other. AlignLeading puts the text at the left or the right according to the
// layout direction.
QLabel* wrapped(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    return label;
}

// A message's ground: a rounded rectangle of radius 8 in the frame's window colour.
class Bubble final : public QFrame {
public:
    using QFrame::QFrame;

protected:
    // Replaces the frame's own painting completely, as the base class is not called. The colour is
    // read from the palette at each paint, so aiMessageBubble() only has to set a new palette to
    // recolour the bubble.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::Window));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

} // namespace

// Builds every widget once and leaves the translated texts and visibility to refresh(), which runs
// last because it touches all the sections. The prompt field and send button are already made in
// the initialiser list, ready for aiPromptBar().
WorkflowAiPanel::WorkflowAiPanel(WorkflowEditorModel& model, L10n& l10n, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , l10n_(l10n)
    , scroll_(new QScrollArea(this))
    , content_(nullptr)
    , header_(nullptr)
    , hint_(nullptr)
    , convertedHint_(nullptr)
    , bubbles_(nullptr)
    , bubbleLayout_(nullptr)
    , progress_(nullptr)
    , error_(nullptr)
    , retry_(nullptr)
    , issues_(nullptr)
    , issuesTitle_(nullptr)
    , issueLines_(nullptr)
    , prompt_(new QPlainTextEdit(this))
    , send_(new QToolButton(this))
{
    setObjectName("workflowAiPanel");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* inner = new QWidget(scroll_);
    content_ = new QVBoxLayout(inner);
    content_->setContentsMargins(14, 14, 14, 14);
    content_->setSpacing(10);

    auto* headerRow = new QHBoxLayout;
    auto* wand = new QLabel(inner);
    showSymbol(wand, "wand.and.stars", 20);
    header_ = new QLabel(inner);
    header_->setObjectName("workflowAiHeader");
    header_->setFont(headlineFont(header_->font()));
    headerRow->addWidget(wand);
    headerRow->addWidget(header_, 1);
    content_->addLayout(headerRow);
    hint_ = wrapped(inner, "workflowAiHint");
    convertedHint_ = wrapped(inner, "workflowAiConvertedHint");
    for (auto* label : {hint_, convertedHint_}) {
        label->setFont(calloutFont(label->font()));
        secondary(label);
        content_->addWidget(label);
    }

    // The bubbles have a container and layout of their own, so rebuildBubbles() can empty it
    // without touching the header above or the progress and error rows below.
    bubbles_ = new QWidget(inner);
    bubbleLayout_ = new QVBoxLayout(bubbles_);
    bubbleLayout_->setContentsMargins(0, 0, 0, 0);
    bubbleLayout_->setSpacing(10);
    content_->addWidget(bubbles_);

    progress_ = new QProgressBar(inner);
    progress_->setObjectName("workflowAiProgress");
    // An empty range makes Qt show a moving busy bar instead of a share of work done.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(6);
    progress_->setFixedWidth(80);
    content_->addWidget(progress_, 0, Qt::AlignHCenter);

    // Symbol and message share one widget so that refresh() can hide both together, leaving no gap
    // or lone triangle.
    errorRow_ = new QWidget(inner);
    auto* errorLayout = new QHBoxLayout(errorRow_);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    auto* errorSymbol = new QLabel(errorRow_);
    const int errorSize = errorSymbol->fontMetrics().height();
    // A pixmap keeps the colour it was painted in, unlike a label's text, so the drawing is a
    // function that can be run once now and again when the palette changes.
    const auto drawErrorSymbol = [errorSymbol, errorSize] {
        errorSymbol->setPixmap(symbolPixmap("exclamationmark.triangle", errorSize,
                                            Appearance::tone(Appearance::Tone::error, errorSymbol->palette()), errorSymbol->devicePixelRatioF()));
    };
    drawErrorSymbol();
    Appearance::followPalette(errorSymbol, drawErrorSymbol);
    errorSymbol->setFixedSize(errorSize, errorSize);
    error_ = wrapped(errorRow_, "workflowAiError");
    Appearance::showInTone(error_, Appearance::Tone::error);
    errorLayout->addWidget(errorSymbol, 0, Qt::AlignTop);
    errorLayout->addWidget(error_, 1);
    content_->addWidget(errorRow_);
    retry_ = new QPushButton(inner);
    retry_->setObjectName("workflowAiRetry");
    auto* retryRow = new QHBoxLayout;
    retryRow->addWidget(retry_);
    retryRow->addStretch();
    content_->addLayout(retryRow);

    issues_ = new QWidget(inner);
    issues_->setObjectName("workflowAiIssues");
    auto* issueLayout = new QVBoxLayout(issues_);
    issueLayout->setContentsMargins(0, 0, 0, 0);
    issueLayout->setSpacing(4);
    issuesTitle_ = wrapped(issues_, "workflowAiIssuesTitle");
    auto title = subheadlineFont(issuesTitle_->font());
    title.setWeight(QFont::DemiBold);
    issuesTitle_->setFont(title);
    issueLines_ = wrapped(issues_, "workflowAiIssueLines");
    issueLines_->setFont(calloutFont(issueLines_->font()));
    for (auto* label : {issuesTitle_, issueLines_}) {
        Appearance::showInTone(label, Appearance::Tone::warning);
        issueLayout->addWidget(label);
    }
    content_->addWidget(issues_);
    // The stretch takes the spare height, which keeps a short conversation at the top instead of
    // spreading its sections apart.
    content_->addStretch();

    scroll_->setObjectName("workflowAiConversation");
    scroll_->setWidget(inner);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar always present the text width stays the same as the conversation grows, so the
    // labels do not wrap anew when it first needs scrolling.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll_, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    outer->addWidget(divider);

    outer->addLayout(aiPromptBar());

    connect(retry_, &QPushButton::clicked, this, &WorkflowAiPanel::retryConversion);
    connect(&model_, &WorkflowEditorModel::changed, this, &WorkflowAiPanel::refresh);
    connect(&l10n_, &L10n::changed, this, &WorkflowAiPanel::refresh);
    // The count is recorded before refresh() runs, so refresh() finds nothing new: the bubbles are
    // built once, and the scroll to the end is kept for messages that arrive later.
    shownMessages_ = model_.aiMessages().size();
    rebuildBubbles();
    refresh();
}

// The returned layout has no parent until the constructor adds it to the outer one, which then
// owns it.
QLayout* WorkflowAiPanel::aiPromptBar()
{
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(10, 10, 10, 10);
    prompt_->setObjectName("workflowAiPrompt");
    prompt_->setTabChangesFocus(true);
    const auto line = prompt_->fontMetrics().lineSpacing();
    // The height that is not text: frame and document margin, above and below. With a frame of 1,
    // a margin of 4 and lines of 16 this is 10, so the field starts at 2 * 16 + 10 = 42 and stops
    // growing at 6 * 16 + 10 = 106.
    const auto frame = 2 * (prompt_->frameWidth() + static_cast<int>(prompt_->document()->documentMargin()));
    prompt_->setFixedHeight(2 * line + frame);
    prompt_->installEventFilter(this);
    send_->setObjectName("workflowAiSend");
    send_->setIcon(symbolIcon("paperplane.fill"));
    send_->setAutoRaise(true);
    bar->addWidget(prompt_, 1);
    bar->addWidget(send_, 0, Qt::AlignBottom);
    connect(send_, &QToolButton::clicked, this, &WorkflowAiPanel::sendAiPanelPrompt);
    connect(prompt_, &QPlainTextEdit::textChanged, this, &WorkflowAiPanel::refresh);
    // The field grows with its text, from two lines to six.
    connect(prompt_->document(), &QTextDocument::contentsChanged, this, [this, line, frame] {
        // A plain text edit's document gives its height in lines, not pixels, and wrapped lines
        // count too. One line still gives room for two; nine give six, and the field scrolls.
        const auto lines = std::clamp(static_cast<int>(prompt_->document()->size().height()), 2, 6);
        prompt_->setFixedHeight(lines * line + frame);
    });
    return bar;
}

QString WorkflowAiPanel::text(std::string_view key) const
{
    return QString::fromStdString(l10n_.text(key));
}

// The search goes through all descendants, as each text label sits inside a bubble and not
// directly in the container.
QList<QLabel*> WorkflowAiPanel::bubbleTexts() const
{
    return bubbles_->findChildren<QLabel*>("workflowAiBubbleText");
}

bool WorkflowAiPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Return sends; Shift+Return breaks the line.
    if (watched == prompt_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            sendAiPanelPrompt();
            // The key is consumed even when the prompt is refused, so Return never adds a line
            // break to the field.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WorkflowAiPanel::sendAiPanelPrompt()
{
    const auto typed = prompt_->toPlainText().toStdString();
    // Return reaches this method without passing through the send button, so the button's
    // conditions are checked again here. A refused prompt stays in the field.
    if (!WorkflowEditorModel::fitsAiPrompt(typed) || !model_.canAskAi()) return;
    prompt_->clear();
    // The answer may arrive after the panel has been destroyed; the guard is then null and no
    // signal is emitted.
    const QPointer<WorkflowAiPanel> guard(this);
    model_.sendAiPrompt(typed, [guard] {
        if (guard) Q_EMIT guard->answered();
    });
}

// Sends the conversion prompt in the current language and leaves whatever is typed in the field
// alone. It passes no callback, so answered() is not emitted from here.
void WorkflowAiPanel::retryConversion()
{
    model_.sendAiPrompt(l10n_.text("ASSISTANTS.TO_WORKFLOW.PROMPT"));
}

void WorkflowAiPanel::rebuildBubbles()
{
    // Taking an item out of a layout hands over the item but does not delete its widget, so both
    // are deleted, the widget first because it is reached through the item.
    while (auto* item = bubbleLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& message : model_.aiMessages()) bubbleLayout_->addWidget(aiMessageBubble(message));
}

QWidget* WorkflowAiPanel::aiMessageBubble(const WorkflowEditorModel::AiMessage& message)
{
    // Any role other than "user" gets the assistant's look.
    const bool user = message.role == "user";
    auto* bubble = new Bubble(bubbles_);
    bubble->setObjectName(user ? "workflowAiBubbleUser" : "workflowAiBubbleAssistant");
    // A shade of the page behind it, in whichever appearance is shown.
    const auto shade = [bubble, page = bubbles_, user] {
        auto palette = bubble->palette();
        // The base comes from the page, not from the bubble, whose own window colour is
        // overwritten below; starting from that would deepen the shade at every change of
        // appearance.
        const auto base = page->palette().color(QPalette::Window);
        const bool dark = Appearance::isDark(page->palette());
        // The user's bubble stands out more than the assistant's. On a dark grey of 40 they become
        // 54 and 46; on white, 255, about 228 and 245.
        palette.setColor(QPalette::Window, user ? (dark ? base.lighter(135) : base.darker(112)) : (dark ? base.lighter(115) : base.darker(104)));
        bubble->setPalette(palette);
    };
    shade();
    Appearance::followPalette(bubble, shade);
    auto* row = new QHBoxLayout(bubble);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    auto* symbol = new QLabel(bubble);
    symbol->setObjectName("workflowAiBubbleSymbol");
    showSymbol(symbol, user ? "person.circle" : "sparkles", 16, QPalette::PlaceholderText);
    symbol->setAccessibleName(QString::fromStdString(message.role));
    auto* words = wrapped(bubble, "workflowAiBubbleText");
    // Without this a label guesses the format, and a message containing markup could be rendered
    // instead of shown as written.
    words->setTextFormat(Qt::PlainText);
    words->setTextInteractionFlags(Qt::TextSelectableByMouse);
    words->setText(QString::fromStdString(message.text));
    row->addWidget(symbol, 0, Qt::AlignTop);
    row->addWidget(words, 1);
    return bubble;
}

// Brings the whole panel in line with the model and the language. It runs on every model change,
// language change and edit of the prompt, so it must stay cheap and safe to repeat.
void WorkflowAiPanel::refresh()
{
    header_->setText(text("AI_AUTHORING.WORKFLOW"));
    hint_->setText(text("AI_AUTHORING.WORKSPACE_HINT"));
    convertedHint_->setText(text("ASSISTANTS.TO_WORKFLOW.HINT"));
    convertedHint_->setVisible(model_.isConvertedFromAssistant());
    const auto count = model_.aiMessages().size();
    // Bubbles are remade only when the number of messages differs, so typing does not recreate
    // them or drop a text selection.
    if (count != shownMessages_) {
        shownMessages_ = count;
        rebuildBubbles();
        // A new message scrolls to the end once the layout has taken it.
        QTimer::singleShot(0, this, [guard = QPointer<QScrollArea>(scroll_)] {
            if (guard) guard->verticalScrollBar()->setValue(guard->verticalScrollBar()->maximum());
        });
    }
    progress_->setVisible(model_.aiBusy());
    const auto& failure = model_.aiError();
    // The model holds the error as a text key, translated here, so a shown error follows a change
    // of language.
    error_->setText(failure ? text(*failure) : QString());
    errorRow_->setVisible(failure.has_value());
    retry_->setText(text("COMMON.RETRY"));
    // Retrying repeats the conversion prompt, so it is offered only after a failure in a workflow
    // converted from an assistant.
    retry_->setVisible(failure && model_.isConvertedFromAssistant());
    retry_->setEnabled(!model_.isBusy());
    const auto& found = model_.aiIssues();
    issuesTitle_->setText(text("SHARED.WORKFLOW.VALIDATION_TITLE"));
    QStringList lines;
    // Two issues "A" and "B" become "• A" and "• B" on separate lines of one label.
    for (const auto& issue : found) lines << QStringLiteral("• ") + QString::fromStdString(issue);
    issueLines_->setText(lines.join('\n'));
    issues_->setVisible(!found.empty());
    prompt_->setPlaceholderText(text("ASSISTANTS.AI_EDIT.REQUEST"));
    send_->setToolTip(text("ASSISTANTS.AI_EDIT.GENERATE"));
    send_->setAccessibleName(send_->toolTip());
    // Depends on the typed text as well as the model, which is why the field's textChanged signal
    // leads here.
    send_->setEnabled(model_.canAskAi() && WorkflowEditorModel::fitsAiPrompt(prompt_->toPlainText().toStdString()));
}

} // namespace Korvane
