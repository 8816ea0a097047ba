// Publishing and withdrawing the signed-in window's workspace for code outside it.

#include "Korvane/Workspace/AppModel.h"

#include "Korvane/Workspace/WorkspaceModel.h"

namespace Korvane {

AppModel& AppModel::shared()
{
    static auto* model = new AppModel;
    return *model;
}

void AppModel::setWorkspace(WorkspaceModel* workspace)
{
    if (workspace_ == workspace) return;
    workspace_ = workspace;
    Q_EMIT workspaceChanged();
}

void AppModel::withdraw(const WorkspaceModel* workspace)
{
    if (workspace_ != workspace) return;
    workspace_ = nullptr;
    Q_EMIT workspaceChanged();
}

} // namespace Korvane
