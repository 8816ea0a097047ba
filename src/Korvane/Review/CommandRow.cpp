// How a command's row in the commands panel is drawn with its chips, card, output and buttons.

#include "Korvane/Review/CommandRow.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/FaintCapsule.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/OneLineLabel.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane {

using namespace DesktopAgent;

namespace {

// Builds a command's row from one stored state, `command_`, plus the open flag, which the user's
// toggle changes after construction. Label and body are drawn separately: drawLabel refills
// widgets made once in the constructor, while drawBody discards the old body and builds a new one
// when the row is open. setCommand takes the cheaper path through appendOutput when it can, since
// a rebuild would lose scroll position and selection. Body texts are set through translated, which
// stores them so that a language change refreshes them without a rebuild. Clicks leave the row
// through the callbacks in `workspace_`.
QString text(std::string_view key, const TranslationParameters& parameters = {})
{
    return QString::fromStdString(L10n::shared().text(key, parameters));
}

// Scales the default label font by 0.85, so 13 points become 11.05. Callers pass `secondary` as
// false when they choose the colour themselves, as drawLabel does for the status line.
QLabel* small(const QString& content, QWidget* parent, bool secondary = true)
{
    auto* label = new QLabel(content, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A chip: its symbol and text in the caption font on a capsule of the faintest fill.
class Chip final : public FaintCapsule {
public:
    // The text starts empty because the caller fills it through `label()`, which lets a
    // translation be applied again later.
    Chip(std::string_view symbol, QWidget* parent) : FaintCapsule(parent)
    {
        setObjectName(QStringLiteral("chip"));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(6, 2, 6, 2);
        layout->setSpacing(4);
        auto* icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("chipSymbol"));
        showSymbol(icon, symbol, 11);
        layout->addWidget(icon);
        label_ = small(QString(), this, false);
        // small() turns wrapping on, but a chip has to stay on one line.
        label_->setWordWrap(false);
        label_->setObjectName(QStringLiteral("chipText"));
        layout->addWidget(label_);
    }

    QLabel* label() const { return label_; }

private:
    QLabel* label_;
};

// The monospaced font `steps` points under the body text (callout one, caption two).
QFont monospaced(const QFont& body, int steps)
{
    // Only the size comes from `body`: 13 points with `steps` 2 give 11.
    QFont font = monospacedFont(QFont());
    font.setPointSizeF(body.pointSizeF() - steps);
    return font;
}

// As tall as its lines, at most 200: a longer output scrolls.
void fitOutput(QPlainTextEdit* output)
{
    const int lines = std::max(1, output->document()->blockCount());
    const int needed = (output->fontMetrics().lineSpacing() + 1) * (lines + 1) + 2 * output->frameWidth() +
                       2 * static_cast<int>(output->document()->documentMargin()) + 12;
    output->setFixedHeight(std::min(200, needed));
    output->setVerticalScrollBarPolicy(needed <= 200 ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

// The text background at 70 %, so the row's own fill shines through a little.
void paintOutput(QPlainTextEdit* output, const QPalette& palette)
{
    const QColor base = palette.color(QPalette::Base);
    output->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: rgba(%1, %2, %3, 178); border-radius: 6px; padding: 6px; }")
            .arg(base.red())
            .arg(base.green())
            .arg(base.blue()));
}

} // namespace

void showAsCommandsCard(QWidget* widget)
{
    // The style sheet selects by this name, which keeps the fill off the widget's children. Any
    // name the widget had before is replaced.
    widget->setObjectName("commandsCard");
    // Without this attribute a plain QWidget subclass doesn't paint a style sheet background.
    widget->setAttribute(Qt::WA_StyledBackground);
    widget->setStyleSheet("#commandsCard { background: rgba(128, 128, 128, 30); border-radius: 10px; }");
}

CommandRow::CommandRow(DesktopCommand command, Workspace workspace, QWidget* parent)
    : QWidget(parent), command_(std::move(command)), workspace_(std::move(workspace)),
      expanded_(command_.status == CommandStatus::approval || command_.status == CommandStatus::running)
{
    showAsCommandsCard(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(0);

    auto* label = new QHBoxLayout();
    label->setSpacing(8);
    toggle_ = new QToolButton(this);
    toggle_->setAutoRaise(true);
    connect(toggle_, &QToolButton::clicked, this, [this] { setExpanded(!expanded_); });
    label->addWidget(toggle_);
    symbol_ = new QLabel(this);
    symbol_->setObjectName(QStringLiteral("commandSymbol"));
    label->addWidget(symbol_);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(1);
    // One line cut at the row's width, so a long command never widens the panel.
    title_ = new OneLineLabel(this);
    title_->setObjectName(QStringLiteral("commandTitle"));
    title_->setFont(monospaced(font(), 1));
    titles->addWidget(title_);
    status_ = small(QString(), this, false);
    status_->setObjectName("status");
    titles->addWidget(status_);
    label->addLayout(titles, 1);
    layout->addLayout(label);

    drawLabel();
    drawBody();
    // The row outlives a change of the interface language, so its texts follow the new one.
    connect(&L10n::shared(), &L10n::changed, this, [this] {
        drawLabel();
        for (const auto& apply : bodyTexts_)
            apply();
    });
}

// appendOutput stores the new state itself when it succeeds. When it declines, `command_` must be
// replaced before the two draws, as both read from it. `expanded_` isn't touched here.
void CommandRow::setCommand(const DesktopCommand& command)
{
    if (command == command_) return;
    if (appendOutput(command)) return;
    command_ = command;
    drawLabel();
    drawBody();
}

void CommandRow::setExpanded(bool expanded)
{
    if (expanded == expanded_) return;
    expanded_ = expanded;
    drawLabel();
    drawBody();
}

void CommandRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The row outlives a change of palette, so its output box takes the new colour here.
    if (event->type() == QEvent::PaletteChange && body_)
        for (auto* output : body_->findChildren<QPlainTextEdit*>("output"))
            paintOutput(output, pagePalette());
}

QPalette CommandRow::pagePalette() const
{
    return parentWidget() ? parentWidget()->palette() : palette();
}

// `apply` has to run before it is moved into the list. The stored functions hold bare pointers to
// widgets of the body, so the list must be cleared whenever that body is dropped, as drawBody does
// first.
void CommandRow::translated(std::function<void()> apply)
{
    apply();
    bodyTexts_.push_back(std::move(apply));
}

void CommandRow::drawLabel()
{
    const DesktopCommand& command = command_;
    toggle_->setArrowType(expanded_ ? Qt::DownArrow : Qt::RightArrow);
    symbol_->setPixmap(symbolIcon(CommandApprovalCard::symbol(command)).pixmap(16, 16));
    const bool move = command.builtin == DesktopCommand::Builtin::fileMove;
    // A file move shows a fixed translated title. Other commands show their first line, so "cd
    // app\nmake" is titled "cd app"; the open body shows the full text.
    title_->setFullText(move ? text("LOCAL_COMMANDS.MOVE_TITLE")
                             : QString::fromStdString(commandDisplayText(command.command)).section('\n', 0, 0));
    const bool serverRunning = command.server == true && command.status == CommandStatus::running;
    status_->setText(serverRunning
                         ? text("LOCAL_COMMANDS.SERVER_RUNNING")
                         : text(std::string("LOCAL_COMMANDS.STATUS.") + std::string(rawValue(command.status))));
    if (command.status == CommandStatus::failed || command.status == CommandStatus::timeout)
        Appearance::showInTone(status_, Appearance::Tone::error);
    else
        Appearance::showInRole(status_, QPalette::PlaceholderText);
}

// Only output that grew at its end, of an open row that already shows an output box, is appended.
bool CommandRow::appendOutput(const DesktopCommand& command)
{
    // Copying the old state and giving it the new output leaves the two equal only if nothing but
    // the output differs. A changed status, for instance, returns false and leads to a full
    // redraw.
    auto same = command_;
    same.output = command.output;
    if (!expanded_ || !body_ || same != command || !command.output.starts_with(command_.output)) return false;
    // The first output of a command finds no box yet, so it too goes through a redraw.
    auto* output = body_->findChild<QPlainTextEdit*>("output");
    if (!output) return false;
    // A cursor of its own: the view's cursor, selection and scroll position stay where the person left them.
    QTextCursor end(output->document());
    end.movePosition(QTextCursor::End);
    // Only the part beyond the old output is inserted: going from "a" to "a\nb" adds "\nb". The
    // height is then fitted again for the new lines.
    end.insertText(QString::fromStdString(command.output.substr(command_.output.size())));
    fitOutput(output);
    command_ = command;
    return true;
}

void CommandRow::drawBody()
{
    // Cleared before the body goes, because these functions point to its labels.
    bodyTexts_.clear();
    if (body_) {
        // Out of the row at once, so nothing finds what it showed; deleted later, as a click inside the
        // body may be what draws it anew.
        body_->hide();
        body_->setParent(nullptr);
        body_->deleteLater();
        body_ = nullptr;
    }
    if (!expanded_) return;
    const DesktopCommand& command = command_;
    body_ = new QWidget(this);
    auto* layout = new QVBoxLayout(body_);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->setSpacing(8);

    auto* shown = new QLabel(QString::fromStdString(commandDisplayText(command.command)), body_);
    shown->setObjectName(QStringLiteral("commandText"));
    shown->setFont(monospaced(font(), 1));
    shown->setWordWrap(true);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(shown);
    if (!command.workspace.empty()) layout->addWidget(small(QString::fromStdString(command.workspace), body_));

    auto* chipLine = new QWidget(body_);
    chipLine->setObjectName("chips");
    auto* chips = new QHBoxLayout(chipLine);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(6);
    const auto chip = [&](std::string_view symbol, std::string key) {
        auto* made = new Chip(symbol, chipLine);
        // The closure owns its key, as it outlives this call and runs again on a language change.
        translated([label = made->label(), key = std::move(key)] { label->setText(text(key)); });
        chips->addWidget(made);
    };
    // A built-in action gets its own chip in place of the sandbox one. For the others, anything
    // but an explicit true counts as sandbox off, and the network chip below follows the same
    // rule.
    if (command.builtin)
        chip("checkmark.seal", "DESKTOP_COMMAND_SAFETY.CHIP.BUILTIN");
    else if (command.sandboxed == true)
        chip("lock.shield", "DESKTOP_COMMAND_SAFETY.CHIP.SANDBOX_ON");
    else
        chip("exclamationmark.shield", "DESKTOP_COMMAND_SAFETY.CHIP.SANDBOX_OFF");
    if (command.network == true)
        chip("wifi", "DESKTOP_COMMAND_SAFETY.CHIP.NETWORK_ON");
    else
        chip("wifi.slash", "DESKTOP_COMMAND_SAFETY.CHIP.NETWORK_OFF");
    // This chip appears only for approvals given without the user, so those by the user and for
    // built-in actions are left out.
    if (command.approval && *command.approval != DesktopCommand::Approval::user &&
        *command.approval != DesktopCommand::Approval::builtin)
        chip("bolt", std::string("DESKTOP_COMMAND_SAFETY.CHIP.AUTO_") + std::string(rawValue(*command.approval)));
    chips->addStretch(1);
    layout->addWidget(chipLine);

    if (command.purpose && !command.purpose->empty()) {
        auto* purpose = small(QString::fromStdString(*command.purpose), body_);
        purpose->setObjectName(QStringLiteral("commandPurpose"));
        purpose->setFont(calloutFont(body_->font()));
        layout->addWidget(purpose);
    }
    // The card doesn't change itself after a decision. It goes when setCommand brings another
    // status and the body is rebuilt.
    if (command.status == CommandStatus::approval)
        layout->addWidget(new CommandApprovalCard(command, workspace_.decide, workspace_.openPanel, body_));
    if (!command.output.empty()) {
        auto* heading = small(QString(), body_, false);
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        heading->setObjectName("outputHeading");
        translated([heading] { heading->setText(text("LOCAL_COMMANDS.OUTPUT")); });
        layout->addWidget(heading);
        auto* output = new QPlainTextEdit(QString::fromStdString(command.output), body_);
        output->setReadOnly(true);
        output->setFont(monospaced(font(), 2));
        fitOutput(output);
        // A box of the text background, rounded, inset by 6.
        output->setFrameShape(QFrame::NoFrame);
        // Otherwise the viewport would fill itself with an opaque background over the translucent
        // box.
        output->viewport()->setAutoFillBackground(false);
        // appendOutput and changeEvent find the box by this name.
        output->setObjectName("output");
        paintOutput(output, pagePalette());
        layout->addWidget(output);
    }
    // Tests whether a code is present, not its value, so an exit code of 0 is shown too.
    if (command.exitCode) {
        auto* exit = small(QString(), body_);
        exit->setObjectName("exit");
        translated([exit, code = std::to_string(*command.exitCode)] {
            exit->setText(text("LOCAL_COMMANDS.EXIT", {{"code", code}}));
        });
        layout->addWidget(exit);
    }
    if (command.status == CommandStatus::running || command.status == CommandStatus::queued) {
        auto* buttons = new QHBoxLayout();
        const QUrl url = command.url ? QUrl(QString::fromStdString(*command.url), QUrl::StrictMode) : QUrl();
        if (command.server == true && url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty()) {
            auto* openButton = new QPushButton(body_);
            openButton->setObjectName("open");
            translated([openButton] { openButton->setText(text("LOCAL_COMMANDS.OPEN_IN_BROWSER")); });
            connect(openButton, &QPushButton::clicked, this, [this, command, url] {
                if (workspace_.openInBrowser) workspace_.openInBrowser(command, url);
            });
            buttons->addWidget(openButton);
        }
        auto* stop = new QPushButton(body_);
        stop->setObjectName("stop");
        translated([stop] { stop->setText(text("LOCAL_COMMANDS.STOP")); });
        // Stopping ends what runs, so the button reads as destructive.
        Appearance::showInTone(stop, Appearance::Tone::error);
        // The closure holds its own copy of the command, so the argument stays intact even if the
        // callback leads to setCommand and a new body. Output appended after this drawing isn't in
        // that copy.
        connect(stop, &QPushButton::clicked, this, [this, command] {
            if (workspace_.stop) workspace_.stop(command);
        });
        buttons->addWidget(stop);
        buttons->addStretch(1);
        layout->addLayout(buttons);
    }
    // The local `layout` is the body's, so the row's own one, made in the constructor, is reached
    // through `this`. The body lands below the label.
    qobject_cast<QVBoxLayout*>(this->layout())->addWidget(body_);
    // Qt doesn't show a child on creation when its parent is already on screen, which is the case
    // on later redraws.
    body_->show();
}

} // namespace Korvane
