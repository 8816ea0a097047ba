// The GitHub connection of one main window, as the settings show it.

#pragma once

#include "ToolsGit/GitHubAuthState.h"
#include "ToolsGit/GitHubDeviceFlow.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace Korvane {

// The GitHub connection of one main window as the settings tab shows it: the latest state of the
// device flow, published on the main thread. Connecting, disconnecting and reading the state run
// on a worker thread, so the window never waits for GitHub or the Secret Service.
class GitHubConnectionModel : public QObject {
    Q_OBJECT

public:
    // The window's own flow: its states arrive through GitHubStateBroadcast. The state shown is
    // disconnected until `refreshState` has read the flow.
    explicit GitHubConnectionModel(std::shared_ptr<ToolsGit::GitHubDeviceFlow> flow, QObject* parent = nullptr);
    ~GitHubConnectionModel() override;

    const ToolsGit::GitHubAuthState& state() const { return state_; }
    // The connected account for the git tools; callable from any thread.
    std::optional<ToolsGit::GitHubAccount> account() const;
    // "DESKTOP_GITHUB.ERROR.<code>": the last failed connect request's, else the state's own; or empty.
    QString errorKey() const;
    // A connect or disconnect request is running.
    bool busy() const { return busy_; }
    // The code was copied since the last connect.
    bool copied() const { return copied_; }
    // The error of the last failed connect request, until the next connect or announced state.
    const std::optional<ToolsGit::GitHubAuthError>& requestError() const { return requestError_; }

    void refreshState();
    // Hides QObject::connect and QObject::disconnect inside this class; calls here name QObject.
    void connect();
    void cancelFlow();
    void disconnect();
    // The code was put on the clipboard (GitHubConnectionPanel::copyCode); so it reads until the next connect.
    void markCopied();
    // An announced state of this window's flow.
    void receiveState(const ToolsGit::GitHubDeviceFlow* sender, const ToolsGit::GitHubAuthState& state);

Q_SIGNALS:
    void stateChanged();

private:
    void publish(const ToolsGit::GitHubAuthState& state);
    void runInBackground(std::function<void()> work);

    std::shared_ptr<ToolsGit::GitHubDeviceFlow> flow_;
    ToolsGit::GitHubAuthState state_;
    std::optional<ToolsGit::GitHubAuthError> requestError_;
    bool busy_ = false;
    bool copied_ = false;
    std::vector<std::thread> workers_;
};

} // namespace Korvane
