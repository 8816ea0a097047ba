// The settings window's local tab.

#pragma once

#include "Korvane/Settings/ConnectionsSettingsTab.h"
#include "Korvane/Workspace/WorkspaceFolders.h"

#include "DesktopAgent/Ollama/OllamaClient.h"
#include "ToolsIntegrations/MCPServerInfo.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QPushButton;
class QVBoxLayout;

namespace DesktopCore {
class UserDefaults;
}

namespace Korvane {

class L10n;
class LocalMCPModel;
class OfflineStatusCard;
class RuntimeHost;
class SettingsModel;
class WorkspaceModel;

// The settings window's local tab: offline mode, the local model server, the local tool servers,
// how prompts written during a run are sent, the approved folders and their command safety.
// Outcomes reach the settings model's notice.
class LocalModeSettingsTab : public QWidget {
    Q_OBJECT

public:
    LocalModeSettingsTab(WorkspaceModel& workspace, SettingsModel& model, const L10n& l10n,
                         std::shared_ptr<DesktopCore::UserDefaults> defaults, WorkspaceFolders::Chooser chooseFolder,
                         QWidget* parent = nullptr);

    LocalMCPModel& mcp() const;
    // Asks the local model server again; `report` puts a failure in the notice.
    void refreshOllama(bool report);
    bool checking() const { return checking_; }
    const std::optional<DesktopAgent::OllamaStatus>& ollama() const { return ollama_; }
    const std::vector<DesktopAgent::OllamaModelInfo>& ollamaModels() const { return ollamaModels_; }

    // The store's pick: "nextcloud" asks for its values first, other presets start at once.
    void chooseFromStore(const std::string& presetID);
    // The preset whose set-up sheet is shown, if any; closing the sheet clears it.
    const std::optional<ConnectionsSettingsTab::LocalPresetChoice>& localPreset() const { return localPreset_; }
    void installPreset(const std::string& presetID, const std::map<std::string, std::string>& values);
    void deleteServer(const ToolsIntegrations::MCPServerInfo& server);
    void removeFolder(const std::string& path);
    void makeDefault(const std::string& path);
    void addFolder();
    const std::optional<std::string>& chosenCommandFolder() const { return commandFolder_; }
    void chooseCommandFolder(std::string path);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildOffline(QVBoxLayout* layout);
    void buildFollowUp(QVBoxLayout* layout);
    void drawOllama();
    void finishOllamaRefresh(const DesktopAgent::OllamaStatus& status, bool report);
    void drawServers();
    void drawFolders();
    void drawCommandSafety();
    void notice(const std::string& text);

    WorkspaceModel& workspace_;
    QPointer<SettingsModel> model_;
    const L10n& l10n_;
    std::shared_ptr<DesktopCore::UserDefaults> defaults_;
    WorkspaceFolders::Chooser chooseFolder_;
    RuntimeHost* runtime_ = nullptr;

    std::optional<DesktopAgent::OllamaStatus> ollama_;
    std::vector<DesktopAgent::OllamaModelInfo> ollamaModels_;
    bool checking_ = false;
    bool recheck_ = false;
    std::optional<std::string> commandFolder_;
    std::optional<std::string> shownCommandFolder_;
    std::optional<ConnectionsSettingsTab::LocalPresetChoice> localPreset_;

    OfflineStatusCard* offlineCard_ = nullptr;
    // Run when the check under way has answered.
    std::vector<std::function<void()>> ollamaWaiters_;
    QVBoxLayout* ollamaRows_ = nullptr;
    QPushButton* checkButton_ = nullptr;
    QVBoxLayout* serverRows_ = nullptr;
    QPushButton* addTools_ = nullptr;
    QVBoxLayout* folderRows_ = nullptr;
    QVBoxLayout* commandRows_ = nullptr;
};

} // namespace Korvane
