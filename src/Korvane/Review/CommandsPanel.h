// The inspector's list of a chat's commands.

#pragma once

#include "Korvane/Review/CommandRow.h"
#include "Korvane/Review/CommandSettingsSection.h"

#include "DesktopAgent/Commands/DesktopCommand.h"

#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace Korvane {

// The inspector's list of a chat's commands, newest first, under the command safety section of the
// chat's folder. A row shows what ran, where and how, its output and exit code; a waiting command
// holds its approval card, a queued or running one its stop button (and, for a local server, the
// button that opens its page).
class CommandsPanel : public QWidget {
    Q_OBJECT

public:
    using Actions = CommandRow::Workspace;

    CommandsPanel(std::optional<std::string> folder, std::optional<CommandSettingsForm::Environment> settings,
                  Actions actions, QWidget* parent = nullptr);

    // The chat's list in arrival order, as the run coordinator keeps it.
    void setCommands(const std::vector<DesktopAgent::DesktopCommand>& commands);

    // Row widgets newest first, for tests: (id, expanded).
    std::vector<std::pair<std::string, bool>> rowStates() const;
    void setExpanded(const std::string& id, bool expanded);
    CommandRow* row(const std::string& id) const;
    CommandSettingsSection* settingsSection() const { return section_; }
    CommandSettingsForm* settingsForm() const { return section_->form(); }

private:
    // Brings the rows in line with the list: a listed command keeps its row, which follows its new
    // state, and only a command new to the list gets a row of its own.
    void rebuild();

    Actions actions_;
    std::vector<DesktopAgent::DesktopCommand> commands_;
    std::map<std::string, CommandRow*> rows_;
    QVBoxLayout* list_;
    QLabel* empty_;
    CommandSettingsSection* section_ = nullptr;
};

} // namespace Korvane
