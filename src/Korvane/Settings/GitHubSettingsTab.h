// The settings window's GitHub tab.

#pragma once

#include <QWidget>

#include <memory>

namespace ToolsGit {
class GitHubDeviceFlow;
}

namespace Korvane {

class GitHubConnectionModel;
class GitHubConnectionPanel;
class L10n;

// The settings window's GitHub tab: the connection of the window's own device flow, which it
// reads again each time it is shown and follows through the application-wide state announcements.
class GitHubSettingsTab : public QWidget {
    Q_OBJECT

public:
    GitHubSettingsTab(std::shared_ptr<ToolsGit::GitHubDeviceFlow> flow, const L10n& l10n, QWidget* parent = nullptr);

    GitHubConnectionModel& model() const { return *model_; }
    GitHubConnectionPanel& panel() const { return *panel_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    GitHubConnectionModel* model_;
    GitHubConnectionPanel* panel_;
};

} // namespace Korvane
