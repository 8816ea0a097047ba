// The application's side of the agent host: the trash, the browser panel's page operations and the GitHub sign-in.

#pragma once

#include "DesktopAgent/Run/ChatScope.h"
#include "DesktopAgent/Tools/AgentHost.h"
#include "ToolsGit/GitHubDeviceFlow.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace Korvane {

class BrowserPanelController;

// The application's side of the agent host: the page operations of the window's browser panel,
// which it holds weakly, and the window's GitHub sign-in, which it owns. Tools call it from their
// own threads; every page call is carried out on the UI thread and the tool's thread waits for the
// answer (or for its cancellation). Without a panel the answer is {"open": false}.
class DesktopAgentHost final : public DesktopAgent::AgentHost {
public:
    // What the window's GitHub sign-in is made of.
    struct GitHubSettings {
        std::shared_ptr<DesktopCore::SecretStore> secrets;
        // The application's keychain service; the credential is kept under it followed by ".github".
        std::string keychainService;
        DesktopAgent::AccountScope account;
        // None: GitHub itself over the shared HTTP client, on the boot clock.
        ToolsGit::GitHubSend transport;
        std::shared_ptr<const DesktopCore::Clock> clock;
        ToolsGit::GitHubEndpoints endpoints;
        // None: the desktop's default browser.
        ToolsGit::GitHubDeviceFlow::OpenURL openURL;
    };

    // Without a GitHub sign-in: no account is ever connected.
    DesktopAgentHost() = default;
    // Every state of the sign-in is announced through GitHubStateBroadcast. The account's credential
    // item is set up from here on a thread of its own; the window is never made to wait for it.
    explicit DesktopAgentHost(GitHubSettings github);
    ~DesktopAgentHost() override;

    // The window's GitHub sign-in; none without a secret store. Any thread.
    std::shared_ptr<ToolsGit::GitHubDeviceFlow> github() const { return github_; }
    // The connected account for the git tools; none when nobody is connected. Any thread; reads the
    // Secret Service once.
    std::optional<DesktopAgent::GitHubAccount> gitHubAccount() const override;

    // The freedesktop.org trash is a file operation of its own, so it runs on the caller's thread.
    TrashResult moveToTrash(const std::string& path, const DesktopCore::CancellationToken& token) override;

    // Set and read on the UI thread.
    void setBrowser(BrowserPanelController* browser);
    // Called on the UI thread when a call finds no browser: the window makes its panel on first use
    // (starting the web engine costs time and memory a window without browser work never needs).
    void setBrowserSource(std::function<BrowserPanelController*()> source);

    PageResult openInBrowser(const std::string& url, const DesktopCore::CancellationToken& token) override;
    PageResult viewBrowserPage(bool infoOnly, bool includeScreenshot, const std::optional<std::string>& expectedOrigin,
                        const DesktopCore::CancellationToken& token) override;
    PageResult useBrowserPage(const DesktopCore::JSONValue::Array& actions, bool includeScreenshot,
                       const std::optional<std::string>& expectedOrigin,
                       const DesktopCore::CancellationToken& token) override;
    // Prints on the UI thread with a web-engine renderer of its own for each call.
    PDFResult renderPDF(const std::string& html, const DesktopCore::CancellationToken& token) override;

private:
    using Operation =
        std::function<void(BrowserPanelController&, DesktopCore::CancellationToken, std::function<void(DesktopCore::JSONValue)>)>;
    PageResult onMainThread(Operation operation, const DesktopCore::CancellationToken& token);

    std::mutex mutex_;
    QPointer<BrowserPanelController> browser_;
    std::function<BrowserPanelController*()> source_;
    const std::shared_ptr<ToolsGit::GitHubDeviceFlow> github_;
};

} // namespace Korvane
