// The process-wide announcement of the GitHub connection states every window's device flow reaches.

#pragma once

#include "ToolsGit/GitHubAuthState.h"

#include <QObject>

namespace ToolsGit {
class GitHubDeviceFlow;
}

namespace Korvane {

// The process-wide announcement of every GitHub connection state a window's device flow reaches,
// delivered on the main thread. The flow names the sender, so a listener can keep to its own window's.
class GitHubStateBroadcast final : public QObject {
    Q_OBJECT

public:
    static GitHubStateBroadcast& shared();

    // Callable from any thread: the state is announced on the main thread. Nothing without an
    // application object.
    static void post(const ToolsGit::GitHubDeviceFlow* flow, ToolsGit::GitHubAuthState state);

Q_SIGNALS:
    // `flow` identifies the sender only; it may be gone by the time the state arrives.
    void stateChanged(const ToolsGit::GitHubDeviceFlow* flow, const ToolsGit::GitHubAuthState& state);

private:
    GitHubStateBroadcast() = default;
};

} // namespace Korvane
