// The inspector of a signed-in window: its per-chat state, browser panel, agent host, inspector column and toolbar.

#pragma once

#include "Korvane/Inspector/InspectorModel.h"
#include "Korvane/Workspace/DesktopModel.h"

#include "DesktopAgent/Run/ChatScope.h"
#include "DesktopCore/UserDefaults.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWebEngineProfile;
class QWidget;

namespace Korvane {

class BrowserPanelController;
class ChatRunCoordinator;
class DesktopAgentHost;
class InspectorColumn;
class InspectorView;
class L10n;
class RuntimeHost;
class WorkspaceModel;
class WorkspaceToolbar;

// The inspector of a signed-in window: the inspector state and file per chat, the window's one
// browser panel and the agent host that hands it to the run's tools, the column beside the chat on
// screen with its changes, commands, progress, files and browser panels, and the toolbar that
// switches them. The coordinator's runs feed the panels of the chat on screen. Main thread only.
class WindowInspector final : public QObject {
    Q_OBJECT

public:
    struct Inputs {
        WorkspaceModel* workspace = nullptr;
        L10n* l10n = nullptr;
        // None: no change review, command settings or project lookup.
        RuntimeHost* runtime = nullptr;
        DesktopAgent::AccountScope account;
        std::shared_ptr<DesktopCore::UserDefaults> defaults;
        // The browser's profile; none gives a persistent one of the account's own, so that one
        // person's cookies and site data never reach the next person signing in on this computer.
        QWebEngineProfile* browserProfile = nullptr;
        // The cloud models the tenant's model settings and the user's claims allow, as the composer
        // offers them; none: the toolbar's picker offers no cloud model.
        std::function<std::vector<DesktopModel>()> cloudModels{};
    };

    explicit WindowInspector(Inputs inputs, QObject* parent = nullptr);
    ~WindowInspector() override;

    InspectorModel& model() { return model_; }
    const std::shared_ptr<DesktopAgentHost>& host() const { return host_; }
    // The window's browser, made on first use and kept for the window's life.
    BrowserPanelController& browser();
    bool hasBrowser() const { return browser_ != nullptr; }
    // The window's browser, or none where the web engine cannot start (as root with its sandbox on).
    BrowserPanelController* availableBrowser();
    // The storage name of the account's persistent browser profile.
    static QString profileName(const DesktopAgent::AccountScope& account);

    // The widgets the window places: the toolbar at its top, the column beside the chat.
    WorkspaceToolbar* makeToolbar(QWidget* parent);
    InspectorColumn* makeColumn(QWidget* parent);
    WorkspaceToolbar* toolbar() const { return toolbar_; }
    InspectorColumn* column() const { return column_; }

    // The window's run coordinator, whose live runs, commands and events the panels follow; without
    // a live run, a chat's progress is what `stored` gives (its latest stored message's).
    void follow(ChatRunCoordinator* coordinator, std::function<ChatProgress(const std::string& chatId)> stored = {});
    // The chat on screen (none while another destination shows) and its working folder.
    void setChat(std::optional<std::string> chatId, std::optional<std::string> folder);

    // The coordinator's answers to a run's events: a page the run shows loads into the browser and a
    // finished document opens in the files panel, each only for the chat on screen.
    void openPage(const std::string& chatId, const std::string& url);
    void showFile(const std::string& chatId, const std::string& path);

private:
    // True (and the person told why) when the web engine cannot start here.
    bool refuseBrowser();
    InspectorView* makeView(const std::string& chatId, const std::optional<std::string>& folder, QWidget* parent);
    QWidget* makeChanges(const std::string& chatId, QWidget* parent);
    QWidget* makeCommands(const std::string& chatId, const std::optional<std::string>& folder, QWidget* parent);
    bool showsChat(const std::string& chatId) const;
    std::optional<std::string> projectName(const std::string& chatId) const;

    Inputs inputs_;
    InspectorModel model_;
    std::shared_ptr<DesktopAgentHost> host_;
    BrowserPanelController* browser_ = nullptr;
    QPointer<ChatRunCoordinator> coordinator_;
    QPointer<WorkspaceToolbar> toolbar_;
    QPointer<InspectorColumn> column_;
    std::optional<std::string> chatId_;
    std::optional<std::string> folder_;
};

} // namespace Korvane
