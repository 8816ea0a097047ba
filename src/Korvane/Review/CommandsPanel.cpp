// How the inspector's commands panel lists a chat's commands under its command safety section.

#include "Korvane/Review/CommandsPanel.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/ScrollingPage.h"

#include <QLabel>
#include <QVBoxLayout>

namespace Korvane {

using namespace DesktopAgent;

namespace {

QString text(std::string_view key, const TranslationParameters& parameters = {})
{
    return QString::fromStdString(L10n::shared().text(key, parameters));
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
    section_ = new CommandSettingsSection(std::move(folder), std::move(settings), false, content);
    layout->addWidget(section_);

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
    const auto translate = [empty = empty_] { empty->setText(text("LOCAL_COMMANDS.EMPTY")); };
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
