// How the inspector's command rows are built with their output, cards and buttons.

#include "Korvane/Review/CommandsPanel.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/FaintCapsule.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/OneLineLabel.h"
#include "Korvane/Widgets/ScrollingPage.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include "DesktopAgent/Sandbox/CommandSandbox.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QToolButton>
#include <QUrl>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane {

using namespace DesktopAgent;

namespace {

QString text(std::string_view key, const TranslationParameters& parameters = {})
{
    return QString::fromStdString(L10n::shared().text(key, parameters));
}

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
    Chip(std::string_view symbol, const QString& content, QWidget* parent) : FaintCapsule(parent)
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
        auto* label = small(content, this, false);
        label->setWordWrap(false);
        label->setObjectName(QStringLiteral("chipText"));
        layout->addWidget(label);
    }
};

// The monospaced font `steps` points under the body text (callout one, caption two).
QFont monospaced(const QFont& body, int steps)
{
    QFont font = monospacedFont(QFont());
    font.setPointSizeF(body.pointSizeF() - steps);
    return font;
}

// A collapsible card in the shared look: the heading toggles the body.
QWidget* card(QWidget* parent)
{
    auto* frame = new QWidget(parent);
    frame->setObjectName("commandsCard");
    frame->setAttribute(Qt::WA_StyledBackground);
    frame->setStyleSheet("#commandsCard { background: rgba(128, 128, 128, 30); border-radius: 10px; }");
    return frame;
}

} // namespace

CommandsPanel::CommandsPanel(std::optional<std::string> folder, std::optional<CommandSettingsForm::Environment> settings,
                             Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions))
{
    // Frameless: the inspector's divider runs along the panel's edge, a frame would double that line.
    const auto page = addScrollingPage(this, QMargins(14, 14, 14, 14), 10);
    auto* content = page.content;
    auto* layout = page.layout;

    // The command safety section, collapsed at first.
    auto* section = card(content);
    auto* sectionLayout = new QVBoxLayout(section);
    sectionLayout->setContentsMargins(10, 10, 10, 10);
    // The disclosure arrow, then the heading's symbol and text; either opens the section.
    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(2);
    auto* arrow = new QToolButton(section);
    arrow->setObjectName("settingsArrow");
    arrow->setArrowType(Qt::RightArrow);
    arrow->setAutoRaise(true);
    arrow->setFixedSize(16, 16);
    auto* heading = new QToolButton(section);
    heading->setObjectName("settingsHeading");
    heading->setText(text("DESKTOP_COMMAND_SAFETY.SETTINGS_TITLE"));
    heading->setProperty("symbol", QStringLiteral("slider.horizontal.3"));
    heading->setIcon(symbolIcon("slider.horizontal.3"));
    heading->setCheckable(true);
    heading->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    heading->setAutoRaise(true);
    connect(arrow, &QToolButton::clicked, heading, &QToolButton::toggle);
    headingRow->addWidget(arrow);
    headingRow->addWidget(heading);
    headingRow->addStretch(1);
    sectionLayout->addLayout(headingRow);
    QWidget* body = nullptr;
    if (folder && settings) {
        form_ = new CommandSettingsForm(std::move(*settings), *folder, section);
        body = form_;
    } else {
        body = small(text("DESKTOP_COMMAND_SAFETY.NO_FOLDER"), section);
    }
    body->hide();
    sectionLayout->addWidget(body);
    connect(heading, &QToolButton::toggled, this, [arrow, body](bool open) {
        body->setVisible(open);
        arrow->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    layout->addWidget(section);

    empty_ = small(text("LOCAL_COMMANDS.EMPTY"), content);
    empty_->setAlignment(Qt::AlignHCenter);
    empty_->setContentsMargins(0, 20, 0, 0);
    layout->addWidget(empty_);
    list_ = new QVBoxLayout();
    list_->setSpacing(10);
    layout->addLayout(list_);
    layout->addStretch(1);
    rebuild();
}

void CommandsPanel::setCommands(const std::vector<DesktopCommand>& commands)
{
    commands_ = commands;
    rebuild();
}

std::vector<std::pair<std::string, bool>> CommandsPanel::rowStates() const
{
    std::vector<std::pair<std::string, bool>> states;
    for (auto at = commands_.rbegin(); at != commands_.rend(); ++at)
        states.emplace_back(at->id, expanded_.at(at->id));
    return states;
}

void CommandsPanel::setExpanded(const std::string& id, bool expanded)
{
    expanded_[id] = expanded;
    rebuild();
}

QWidget* CommandsPanel::row(const std::string& id) const
{
    const auto found = rows_.find(id);
    return found == rows_.end() ? nullptr : found->second;
}

namespace {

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
    output->setStyleSheet(QStringLiteral("QPlainTextEdit { background: rgba(%1, %2, %3, 178); border-radius: 6px; padding: 6px; }")
                              .arg(base.red())
                              .arg(base.green())
                              .arg(base.blue()));
}

} // namespace

void CommandsPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Rows outlive a change of palette now, so their output boxes take the new colour here.
    if (event->type() == QEvent::PaletteChange)
        for (const auto& [id, row] : rows_)
            for (auto* output : row->findChildren<QPlainTextEdit*>("output")) paintOutput(output, palette());
}

void CommandsPanel::rebuild()
{
    std::map<std::string, QWidget*> kept;
    // Newest on top.
    int index = 0;
    for (auto at = commands_.rbegin(); at != commands_.rend(); ++at, ++index) {
        const DesktopCommand& command = *at;
        // A row opens by its first status; afterwards only the user opens and closes it.
        const auto [state, added] = expanded_.try_emplace(
            command.id, command.status == CommandStatus::approval || command.status == CommandStatus::running);
        const bool open = state->second;
        QWidget* row = nullptr;
        if (const auto found = rows_.find(command.id); found != rows_.end()) {
            const auto& [before, wasOpen] = shown_.at(command.id);
            if (wasOpen == open && before == command) row = found->second;
            else if (wasOpen == open && appendOutput(command.id, command)) row = found->second;
            if (row) rows_.erase(found);
        }
        if (!row) {
            row = buildRow(command, open);
            shown_.insert_or_assign(command.id, std::pair{command, open});
        }
        if (list_->indexOf(row) != index) {
            list_->removeWidget(row);
            list_->insertWidget(index, row);
        }
        kept[command.id] = row;
    }
    // Out of the layout at once; deleted later, as a click inside a row may be what rebuilds.
    for (auto& [id, widget] : rows_) {
        list_->removeWidget(widget);
        widget->hide();
        widget->deleteLater();
        if (!kept.contains(id)) shown_.erase(id);
    }
    rows_ = std::move(kept);
    empty_->setVisible(commands_.empty());
}

// Only output that grew at its end, of an open row that already shows an output box, is appended.
bool CommandsPanel::appendOutput(const std::string& id, const DesktopCommand& command)
{
    auto& [before, open] = shown_.at(id);
    auto same = before;
    same.output = command.output;
    if (!open || same != command || !command.output.starts_with(before.output)) return false;
    auto* output = rows_.at(id)->findChild<QPlainTextEdit*>("output");
    if (!output) return false;
    // A cursor of its own: the view's cursor, selection and scroll position stay where the person left them.
    QTextCursor end(output->document());
    end.movePosition(QTextCursor::End);
    end.insertText(QString::fromStdString(command.output.substr(before.output.size())));
    fitOutput(output);
    before = command;
    return true;
}

QWidget* CommandsPanel::buildRow(const DesktopCommand& command, bool open)
{
    auto* row = card(this);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    auto* label = new QHBoxLayout();
    label->setSpacing(8);
    auto* toggle = new QToolButton(row);
    toggle->setAutoRaise(true);
    toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    connect(toggle, &QToolButton::clicked, this, [this, id = command.id, open] { setExpanded(id, !open); });
    label->addWidget(toggle);
    auto* symbol = new QLabel(row);
    symbol->setObjectName(QStringLiteral("commandSymbol"));
    symbol->setPixmap(symbolIcon(CommandApprovalCard::symbol(command)).pixmap(16, 16));
    label->addWidget(symbol);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(1);
    const bool move = command.builtin == DesktopCommand::Builtin::fileMove;
    // One line cut at the row's width, so a long command never widens the panel.
    auto* title = new OneLineLabel(row);
    title->setFullText(move ? text("LOCAL_COMMANDS.MOVE_TITLE")
                            : QString::fromStdString(commandDisplayText(command.command)).section('\n', 0, 0));
    title->setObjectName(QStringLiteral("commandTitle"));
    title->setFont(monospaced(font(), 1));
    titles->addWidget(title);
    const bool serverRunning = command.server == true && command.status == CommandStatus::running;
    auto* status = small(serverRunning ? text("LOCAL_COMMANDS.SERVER_RUNNING")
                                       : text(std::string("LOCAL_COMMANDS.STATUS.") + std::string(rawValue(command.status))),
                         row, false);
    const bool bad = command.status == CommandStatus::failed || command.status == CommandStatus::timeout;
    if (bad) Appearance::showInTone(status, Appearance::Tone::error);
    else status->setForegroundRole(QPalette::PlaceholderText);
    status->setObjectName("status");
    titles->addWidget(status);
    label->addLayout(titles, 1);
    layout->addLayout(label);

    if (open) {
        auto* shown = new QLabel(QString::fromStdString(commandDisplayText(command.command)), row);
        shown->setObjectName(QStringLiteral("commandText"));
        shown->setFont(monospaced(font(), 1));
        shown->setWordWrap(true);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(shown);
        if (!command.workspace.empty()) layout->addWidget(small(QString::fromStdString(command.workspace), row));
        auto* chipLine = new QWidget(row);
        chipLine->setObjectName("chips");
        auto* chips = new QHBoxLayout(chipLine);
        chips->setContentsMargins(0, 0, 0, 0);
        chips->setSpacing(6);
        if (command.builtin)
            chips->addWidget(new Chip("checkmark.seal", text("DESKTOP_COMMAND_SAFETY.CHIP.BUILTIN"), chipLine));
        else if (command.sandboxed == true)
            chips->addWidget(new Chip("lock.shield", text("DESKTOP_COMMAND_SAFETY.CHIP.SANDBOX_ON"), chipLine));
        else
            chips->addWidget(new Chip("exclamationmark.shield", text("DESKTOP_COMMAND_SAFETY.CHIP.SANDBOX_OFF"), chipLine));
        chips->addWidget(command.network == true
                             ? new Chip("wifi", text("DESKTOP_COMMAND_SAFETY.CHIP.NETWORK_ON"), chipLine)
                             : new Chip("wifi.slash", text("DESKTOP_COMMAND_SAFETY.CHIP.NETWORK_OFF"), chipLine));
        if (command.approval && *command.approval != DesktopCommand::Approval::user &&
            *command.approval != DesktopCommand::Approval::builtin)
            chips->addWidget(new Chip("bolt",
                                      text(std::string("DESKTOP_COMMAND_SAFETY.CHIP.AUTO_") +
                                           std::string(rawValue(*command.approval))),
                                      chipLine));
        chips->addStretch(1);
        layout->addWidget(chipLine);
        if (command.purpose && !command.purpose->empty())
            layout->addWidget(small(QString::fromStdString(*command.purpose), row));
        if (command.status == CommandStatus::approval)
            layout->addWidget(new CommandApprovalCard(command, actions_.decide, actions_.openPanel, row));
        // Kept once the card is gone: a planted hook left behind is otherwise named only under the output.
        if (command.status != CommandStatus::approval) {
            for (const auto& notice : command.notices.value_or(std::vector<std::string>{})) {
                if (notice != DesktopAgent::CommandSandbox::plantedUndoneNotice &&
                    notice != DesktopAgent::CommandSandbox::plantedKeptNotice)
                    continue;
                // The warning symbol beside its words, both in red.
                auto* noticeLine = new QHBoxLayout();
                noticeLine->setSpacing(4);
                auto* mark = new QLabel(row);
                mark->setObjectName(QStringLiteral("noticeSymbol"));
                mark->setPixmap(symbolPixmap("exclamationmark.triangle", 12, Appearance::tone(Appearance::Tone::error, palette()),
                                             devicePixelRatioF()));
                auto* line = small(text("LOCAL_COMMANDS.NOTICE." + notice), row, false);
                Appearance::showInTone(line, Appearance::Tone::error);
                line->setObjectName("notice");
                noticeLine->addWidget(mark, 0, Qt::AlignTop);
                noticeLine->addWidget(line, 1);
                layout->addLayout(noticeLine);
            }
        }
        if (!command.output.empty()) {
            auto* heading = small(text("LOCAL_COMMANDS.OUTPUT"), row, false);
            QFont bold = heading->font();
            bold.setBold(true);
            heading->setFont(bold);
            layout->addWidget(heading);
            auto* output = new QPlainTextEdit(QString::fromStdString(command.output), row);
            output->setReadOnly(true);
            output->setFont(monospaced(font(), 2));
            fitOutput(output);
            // A box of the text background, rounded, inset by 6.
            output->setFrameShape(QFrame::NoFrame);
            output->viewport()->setAutoFillBackground(false);
            output->setObjectName("output");
            paintOutput(output, palette());
            layout->addWidget(output);
        }
        if (command.exitCode) {
            auto* exit = small(text("LOCAL_COMMANDS.EXIT", {{"code", std::to_string(*command.exitCode)}}), row);
            exit->setObjectName("exit");
            layout->addWidget(exit);
        }
        if (command.status == CommandStatus::running || command.status == CommandStatus::queued) {
            auto* buttons = new QHBoxLayout();
            const QUrl url = command.url ? QUrl(QString::fromStdString(*command.url), QUrl::StrictMode) : QUrl();
            if (command.server == true && url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty()) {
                auto* openButton = new QPushButton(text("LOCAL_COMMANDS.OPEN_IN_BROWSER"), row);
                openButton->setObjectName("open");
                connect(openButton, &QPushButton::clicked, this, [this, command, url] {
                    if (actions_.openInBrowser) actions_.openInBrowser(command, url);
                });
                buttons->addWidget(openButton);
            }
            auto* stop = new QPushButton(text("LOCAL_COMMANDS.STOP"), row);
            stop->setObjectName("stop");
            connect(stop, &QPushButton::clicked, this, [this, command] {
                if (actions_.stop) actions_.stop(command);
            });
            buttons->addWidget(stop);
            buttons->addStretch(1);
            layout->addLayout(buttons);
        }
    }
    return row;
}

} // namespace Korvane
