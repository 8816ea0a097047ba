// How the GitHub settings tab holds its connection panel.

#include "Korvane/Settings/GitHubSettingsTab.h"

#include "Korvane/GitHub/GitHubConnectionModel.h"
#include "Korvane/GitHub/GitHubConnectionPanel.h"
#include "Korvane/Settings/SettingsSections.h"

namespace Korvane {

// Wraps one connection panel in a titled section and hands the device flow to a model that the tab
// owns as its Qt parent.
GitHubSettingsTab::GitHubSettingsTab(std::shared_ptr<ToolsGit::GitHubDeviceFlow> flow, const L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(new GitHubConnectionModel(std::move(flow), this))
{
    setObjectName(QStringLiteral("settingsGitHub"));
    auto* layout = new QVBoxLayout(this);
    auto* rows = SettingsSections::section(layout, this, SettingsSections::text(l10n, "DESKTOP_GITHUB.TITLE"), "settingsGitHubSection");
    // The panel takes the model by reference, so the model must exist first; the initializer list
    // sees to that.
    panel_ = new GitHubConnectionPanel(*model_, rows->parentWidget(), &l10n);
    rows->addWidget(panel_);
    // Takes the spare height, keeping the section at the top.
    layout->addStretch(1);
}

void GitHubSettingsTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs on every show, including a window's return from being minimised, so repeated calls must
    // be harmless.
    model_->refreshState();
}

} // namespace Korvane
