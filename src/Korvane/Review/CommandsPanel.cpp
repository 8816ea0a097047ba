// How the inspector's commands panel lists a chat's commands under its command safety section.

#include "Korvane/Review/CommandsPanel.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/ScrollingPage.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {

using namespace DesktopAgent;

namespace {

QString text(std::string_view key, const TranslationParameters& parameters = {})
{
    return QString::fromStdString(L10n::shared().text(key, parameters));
}

// A note in the caption size and the secondary colour.
QLabel* small(QWidget* parent)
{
    return captionLabel(QString(), parent, 0.85);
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
    auto* section = new QWidget(content);
    showAsCommandsCard(section);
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
    QLabel* noFolder = nullptr;
    if (folder && settings) {
        form_ = new CommandSettingsForm(std::move(*settings), *folder, section);
        body = form_;
    } else {
        body = noFolder = small(section);
    }
    body->hide();
    sectionLayout->addWidget(body);
    connect(heading, &QToolButton::toggled, this, [arrow, body](bool open) {
        body->setVisible(open);
        arrow->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    layout->addWidget(section);

    empty_ = captionLabel(QString(), content);
    empty_->setObjectName(QStringLiteral("commandsEmpty"));
    empty_->setAlignment(Qt::AlignHCenter);
    empty_->setContentsMargins(0, 20, 0, 0);
    layout->addWidget(empty_);
    list_ = new QVBoxLayout();
    list_->setSpacing(10);
    layout->addLayout(list_);
    layout->addStretch(1);
    // The panel outlives a change of the interface language, so its own texts follow the new one; each
    // row follows it by itself.
    const auto translate = [heading, noFolder, empty = empty_] {
        heading->setText(text("DESKTOP_COMMAND_SAFETY.SETTINGS_TITLE"));
        if (noFolder) noFolder->setText(text("DESKTOP_COMMAND_SAFETY.NO_FOLDER"));
        empty->setText(text("LOCAL_COMMANDS.EMPTY"));
    };
    translate();
    connect(&L10n::shared(), &L10n::changed, this, translate);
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
        states.emplace_back(at->id, rows_.at(at->id)->expanded());
    return states;
}

void CommandsPanel::setExpanded(const std::string& id, bool expanded)
{
    if (const auto found = rows_.find(id); found != rows_.end()) found->second->setExpanded(expanded);
}

CommandRow* CommandsPanel::row(const std::string& id) const
{
    const auto found = rows_.find(id);
    return found == rows_.end() ? nullptr : found->second;
}

void CommandsPanel::rebuild()
{
    std::map<std::string, CommandRow*> kept;
    // Newest on top.
    int index = 0;
    for (auto at = commands_.rbegin(); at != commands_.rend(); ++at, ++index) {
        const DesktopCommand& command = *at;
        CommandRow* row = nullptr;
        if (const auto found = rows_.find(command.id); found != rows_.end()) {
            row = found->second;
            rows_.erase(found);
            row->setCommand(command);
        } else {
            row = new CommandRow(command, actions_, this);
        }
        if (list_->indexOf(row) != index) {
            list_->removeWidget(row);
            list_->insertWidget(index, row);
        }
        kept[command.id] = row;
    }
    // Out of the layout at once; deleted later, as a click inside a row may be what drops it.
    for (auto& [id, widget] : rows_) {
        list_->removeWidget(widget);
        widget->hide();
        widget->deleteLater();
    }
    rows_ = std::move(kept);
    empty_->setVisible(commands_.empty());
}

} // namespace Korvane
