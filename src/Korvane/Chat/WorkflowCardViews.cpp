// How the workflow cards under a chat message are laid out and answer.

#include "Korvane/Chat/WorkflowCardViews.h"

#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/MarkdownView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace Korvane {

namespace {

// Gives a card its frame and its outer layout. The card's object name must be set before this
// call, because the style sheet selects by it; a card without a name becomes `workflowCard`.
QVBoxLayout* cardLayout(QWidget* card, int spacing)
{
    card->setObjectName(card->objectName().isEmpty() ? QStringLiteral("workflowCard") : card->objectName());
    // A QWidget subclass does not paint a style sheet's background unless this attribute is set.
    card->setAttribute(Qt::WA_StyledBackground);
    // Selecting by object name keeps the border and background on the card itself; a bare QWidget
    // rule would also frame the labels and buttons inside it.
    card->setStyleSheet(QStringLiteral("QWidget#%1 { background: palette(window); border: 1px solid palette(mid);"
                                       " border-radius: 12px; }")
                            .arg(card->objectName()));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(spacing);
    return layout;
}

// Questions and labels come from the workflow's data, so they are shown as plain text and wrap
// when they are long.
QLabel* headline(const std::string& text, QWidget* parent)
{
    auto* label = new QLabel(QString::fromStdString(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    auto font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Step texts are the workflow's Markdown; any HTML in them stays text.
void addBody(QVBoxLayout* layout, const std::string& text, QWidget* parent)
{
    // Without text no widget is added, so the card has no empty block with spacing around it.
    if (text.empty()) return;
    auto* body = new MarkdownView(parent);
    body->setObjectName(QStringLiteral("workflowContext"));
    body->setSource(QString::fromStdString(text));
    layout->addWidget(body);
}

// The returned function holds a reference to `l10n` and looks the text up at every call. The L10n
// must therefore outlive a card that stores the function.
WorkflowCards::Text translator(L10n& l10n)
{
    return [&l10n](std::string_view key) { return l10n.text(key); };
}

} // namespace

// Builds the question, the yes and no buttons and the field for a free answer. The buttons go
// through `choose` and the field through `submitCustom`; both end in `respond_`, which is called
// without a check and so must hold a function. `choiceLabel` is already used here, which works
// because `step_` and `text_` are initialised before the body runs.
WorkflowApprovalCard::WorkflowApprovalCard(std::optional<WorkflowStepInfo> step, WorkflowRespond respond, L10n& l10n,
                                           QWidget* parent)
    : QWidget(parent), step_(std::move(step)), text_(translator(l10n)), respond_(std::move(respond))
{
    setObjectName(QStringLiteral("workflowApprovalCard"));
    auto* layout = cardLayout(this, 10);
    layout->addWidget(headline(WorkflowCards::approvalTitle(step_, text_), this));
    // Without a step the card still works: the title and both labels fall back to translated texts
    // and only the context is left out.
    if (step_) addBody(layout, step_->approvalContext, this);
    auto* buttons = new QHBoxLayout;
    // These values are both the `choice` sent in the payload and the end of the button's object
    // name, such as `workflow-yes`. They are string literals, so the pointer captured by the click
    // handler stays valid after the loop.
    for (const char* value : {"yes", "no"}) {
        const bool yes = std::string_view(value) == "yes";
        auto* button = new QPushButton(symbolIcon(yes ? "checkmark.circle" : "xmark.circle"),
                                       QString::fromStdString(choiceLabel(value)), this);
        button->setObjectName(QStringLiteral("workflow-%1").arg(QLatin1String(value)));
        button->setDefault(yes);
        // The refusal is the destructive choice, drawn in the error tone.
        if (!yes) Appearance::showInTone(button, Appearance::Tone::error);
        connect(button, &QPushButton::clicked, this, [this, value] { choose(value); });
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    auto* free = new QHBoxLayout;
    custom_ = new QLineEdit(this);
    custom_->setObjectName(QStringLiteral("workflowCustom"));
    custom_->setPlaceholderText(QString::fromStdString(l10n.text("SHARED.WORKFLOW.APPROVAL_OTHER_PLACEHOLDER")));
    custom_->setAccessibleName(QString::fromStdString(l10n.text("SHARED.WORKFLOW.APPROVAL_OTHER")));
    send_ = new QPushButton(symbolIcon("paperplane.fill"), QString(), this);
    send_->setObjectName(QStringLiteral("workflowSend"));
    send_->setToolTip(QString::fromStdString(l10n.text("COMMON.SUBMIT")).toHtmlEscaped());
    send_->setAccessibleName(QString::fromStdString(l10n.text("COMMON.SUBMIT")));
    // A new, empty field sends no textChanged, so the button has to start out disabled here.
    send_->setEnabled(false);
    // Enabled once the answer holds more than spaces and tabs; line breaks alone enable it, but
    // sending then does nothing.
    connect(custom_, &QLineEdit::textChanged, this, [this](const QString& typed) {
        // An empty text leaves `blank` true, so clearing the field after sending disables the
        // button again; " a" enables it at the second character.
        bool blank = true;
        for (const QChar c : typed) blank = blank && (c == QLatin1Char(' ') || c == QLatin1Char('\t'));
        send_->setEnabled(!blank);
    });
    // Return reaches `submitCustom` even while the send button is disabled, so the check for a
    // blank answer has to be made there as well.
    connect(custom_, &QLineEdit::returnPressed, this, &WorkflowApprovalCard::submitCustom);
    connect(send_, &QPushButton::clicked, this, &WorkflowApprovalCard::submitCustom);
    free->addWidget(custom_, 1);
    free->addWidget(send_);
    layout->addLayout(free);
}

std::string WorkflowApprovalCard::choiceLabel(std::string_view value) const
{
    return WorkflowCards::choiceLabel(step_, value, text_);
}

void WorkflowApprovalCard::choose(std::string_view value)
{
    const auto answer = WorkflowCards::choose(step_, value, text_);
    respond_(answer.payload, answer.text);
}

// A blank answer is dropped and what was typed stays in the field.
void WorkflowApprovalCard::submitCustom()
{
    const auto answer = WorkflowCards::customAnswer(custom_->text().toStdString());
    if (!answer) return;
    // The answer already holds its own copy of the text. Clearing before responding means that a
    // second Return finds an empty field and sends nothing more.
    custom_->clear();
    respond_(answer->payload, answer->text);
}

// The step is needed only while the card is built and is not kept: the two answers are fixed words
// that do not depend on it. The translator is kept, as `send` looks up the text at the click.
WorkflowContinueCard::WorkflowContinueCard(std::optional<WorkflowStepInfo> step, WorkflowRespond respond, L10n& l10n,
                                           QWidget* parent)
    : QWidget(parent), respond_(std::move(respond)), text_(translator(l10n))
{
    setObjectName(QStringLiteral("workflowContinueCard"));
    const auto& text = text_;
    auto* layout = cardLayout(this, 10);
    layout->addWidget(headline(WorkflowCards::continueTitle(step, text), this));
    if (step) addBody(layout, step->approvalContext, this);
    auto* buttons = new QHBoxLayout;
    auto* proceed = new QPushButton(symbolIcon("play.circle"), QString::fromStdString(l10n.text("SHARED.WORKFLOW.CONTINUE")), this);
    proceed->setObjectName(QStringLiteral("workflow-continue"));
    proceed->setDefault(true);
    auto* stop = new QPushButton(symbolIcon("stop.circle"), QString::fromStdString(l10n.text("SHARED.WORKFLOW.STOP")), this);
    stop->setObjectName(QStringLiteral("workflow-stop"));
    Appearance::showInTone(stop, Appearance::Tone::error);
    connect(proceed, &QPushButton::clicked, this, &WorkflowContinueCard::sendContinue);
    connect(stop, &QPushButton::clicked, this, &WorkflowContinueCard::sendStop);
    buttons->addWidget(proceed);
    buttons->addWidget(stop);
    buttons->addStretch(1);
    layout->addLayout(buttons);
}

void WorkflowContinueCard::sendContinue()
{
    send("continue", "SHARED.WORKFLOW.CONTINUE");
}

void WorkflowContinueCard::sendStop()
{
    send("stop", "SHARED.WORKFLOW.STOP");
}

// The choice stays a fixed word whatever the language, while the translated text goes both into
// the payload and into the visible turn. Stopping sends "stop" as `choice` with the translation of
// its button as `text`.
void WorkflowContinueCard::send(const std::string& choice, std::string_view key)
{
    const auto text = text_(key);
    respond_({{"choice", DesktopCore::AnyValue(choice)}, {"text", DesktopCore::AnyValue(text)}}, text);
}

// Only shows the end of a run, so it takes no respond function and keeps neither the step nor the
// L10n after construction.
WorkflowEndCard::WorkflowEndCard(const WorkflowStepInfo& step, L10n& l10n, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("workflowEndCard"));
    auto* layout = cardLayout(this, 8);
    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    auto* seal = new QLabel(this);
    seal->setObjectName(QStringLiteral("workflowEndSymbol"));
    showSymbol(seal, "checkmark.seal", 16, QPalette::WindowText);
    // Aligned to the top, the seal stays beside the first line when a long title wraps; the title
    // takes the remaining width.
    title->addWidget(seal, 0, Qt::AlignTop);
    title->addWidget(headline(WorkflowCards::endTitle(step, translator(l10n)), this), 1);
    layout->addLayout(title);
    // The end step's body is its `message`, where the other two cards show `approvalContext`.
    addBody(layout, step.message, this);
}

} // namespace Korvane
