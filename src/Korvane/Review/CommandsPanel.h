// The inspector's list of a chat's commands.

#pragma once

#include "Korvane/Review/CommandApprovalCard.h"
#include "Korvane/Review/CommandSettingsForm.h"

#include "DesktopAgent/Commands/DesktopCommand.h"

#include <QWidget>

#include <functional>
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
    struct Actions {
        CommandApprovalCard::Decide decide;
        std::function<void(const std::string& chatId)> openPanel;
        std::function<void(const DesktopAgent::DesktopCommand&)> stop;
        // Loads the server's address into the browser panel and opens its tab.
        std::function<void(const DesktopAgent::DesktopCommand&, const QUrl&)> openInBrowser;
    };

    CommandsPanel(std::optional<std::string> folder, std::optional<CommandSettingsForm::Environment> settings,
                  Actions actions, QWidget* parent = nullptr);

    // The chat's list in arrival order, as the run coordinator keeps it.
    void setCommands(const std::vector<DesktopAgent::DesktopCommand>& commands);

    // Row widgets newest first, for tests: (id, expanded).
    std::vector<std::pair<std::string, bool>> rowStates() const;
    void setExpanded(const std::string& id, bool expanded);
    QWidget* row(const std::string& id) const;
    CommandSettingsForm* settingsForm() const { return form_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    // Brings the rows in line with the list: a row whose command is unchanged stays as it is, one whose
    // command only printed more gets the new output appended, and only others are built anew, so scroll
    // positions, selections and focus inside a row survive the stream of output.
    void rebuild();
    QWidget* buildRow(const DesktopAgent::DesktopCommand& command, bool open);
    bool appendOutput(const std::string& id, const DesktopAgent::DesktopCommand& command);

    Actions actions_;
    std::vector<DesktopAgent::DesktopCommand> commands_;
    std::map<std::string, bool> expanded_;
    std::map<std::string, QWidget*> rows_;
    // What each row shows: its command and whether it was drawn open.
    std::map<std::string, std::pair<DesktopAgent::DesktopCommand, bool>> shown_;
    QVBoxLayout* list_;
    QLabel* empty_;
    CommandSettingsForm* form_ = nullptr;
};

} // namespace Korvane
