// One command's collapsible row in the commands panel.

#pragma once

#include "Korvane/Review/CommandApprovalCard.h"

#include "DesktopAgent/Commands/DesktopCommand.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QToolButton;
class QUrl;

namespace Korvane {

class OneLineLabel;

// The look of the commands panel's cards, its rows and its command safety section: the faintest fill,
// rounded by 10.
void showAsCommandsCard(QWidget* widget);

// One command of the commands panel: its symbol, title and status line and, open, what ran, where and
// how, its approval card while it waits, its output and exit code, and while it can still be stopped
// its stop button (and, for a local server, the button that opens its page). It opens by its first
// status; afterwards only the user opens and closes it, whatever states its command goes through.
class CommandRow : public QWidget {
    Q_OBJECT

public:
    // What the row asks of the window's workspace.
    struct Workspace {
        CommandApprovalCard::Decide decide;
        std::function<void(const std::string& chatId)> openPanel;
        std::function<void(const DesktopAgent::DesktopCommand&)> stop;
        // Loads the server's address into the browser panel and opens its tab.
        std::function<void(const DesktopAgent::DesktopCommand&, const QUrl&)> openInBrowser;
    };

    // Open at first while the command waits for approval or runs.
    CommandRow(DesktopAgent::DesktopCommand command, Workspace workspace, QWidget* parent = nullptr);

    const DesktopAgent::DesktopCommand& command() const { return command_; }
    // A new state of the row's command. Unchanged, the row stays as it is; when the command only printed
    // more, the new output is appended to the box shown, so its scroll position, selection and focus
    // survive the stream of output; otherwise the row is drawn anew.
    void setCommand(const DesktopAgent::DesktopCommand& command);
    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);

protected:
    void changeEvent(QEvent* event) override;

private:
    void drawLabel();
    void drawBody();
    bool appendOutput(const DesktopAgent::DesktopCommand& command);
    // The palette of the page the row lies on: the row's own holds its fill as the text background.
    QPalette pagePalette() const;
    // Sets a text of the body now and again whenever the interface language changes.
    void translated(std::function<void()> apply);

    DesktopAgent::DesktopCommand command_;
    Workspace workspace_;
    bool expanded_;
    QToolButton* toggle_;
    QLabel* symbol_;
    OneLineLabel* title_;
    QLabel* status_;
    QWidget* body_ = nullptr;
    std::vector<std::function<void()>> bodyTexts_;
};

} // namespace Korvane
