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
// device flow, published on the main thread. Connecting, cancelling and disconnecting run on a
// worker thread, so the window never waits for GitHub.
class GitHubConnectionModel : public QObject {
    Q_OBJECT

public:
    // `makeFlow` builds the flow with the callbacks it is given (so its states reach this model).
    using FlowFactory = std::function<std::unique_ptr<ToolsGit::GitHubDeviceFlow>(ToolsGit::GitHubDeviceFlow::OnState)>;

    explicit GitHubConnectionModel(const FlowFactory& makeFlow, QObject* parent = nullptr);
    ~GitHubConnectionModel() override;

    const ToolsGit::GitHubAuthState& state() const { return state_; }
    // The connected account for the git tools; callable from any thread.
    std::optional<ToolsGit::GitHubAccount> account() const;
    // "DESKTOP_GITHUB.ERROR.<code>" of a failed sign-in or connect, or empty.
    QString errorKey() const;

    void connectAccount();
    void cancel();
    void disconnectAccount();

Q_SIGNALS:
    void stateChanged();

private:
    void publish(const ToolsGit::GitHubAuthState& state);
    void runInBackground(std::function<void()> work);

    std::shared_ptr<ToolsGit::GitHubDeviceFlow> flow_;
    ToolsGit::GitHubAuthState state_;
    std::optional<ToolsGit::GitHubAuthError> connectError_;
    std::vector<std::thread> workers_;
};

} // namespace Korvane
