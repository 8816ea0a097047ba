// The process-wide announcement of GitHub connection states on the main thread.

#include "Korvane/GitHub/GitHubStateBroadcast.h"

#include <QCoreApplication>

namespace Korvane {

GitHubStateBroadcast& GitHubStateBroadcast::shared()
{
    static GitHubStateBroadcast broadcast;
    return broadcast;
}

void GitHubStateBroadcast::post(const ToolsGit::GitHubDeviceFlow* flow, ToolsGit::GitHubAuthState state)
{
    auto* application = QCoreApplication::instance();
    if (!application) return;
    QMetaObject::invokeMethod(
        application, [flow, state = std::move(state)] { Q_EMIT shared().stateChanged(flow, state); }, Qt::QueuedConnection);
}

} // namespace Korvane
