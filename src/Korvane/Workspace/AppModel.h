// Where code outside the signed-in window finds that window's workspace.

#pragma once

#include <QObject>
#include <QPointer>

namespace Korvane {

class WorkspaceModel;

// Where code outside the signed-in window finds that window's workspace (the updater's
// conditions, the settings window). Main thread only.
class AppModel : public QObject {
    Q_OBJECT

public:
    static AppModel& shared();

    WorkspaceModel* workspace() const { return workspace_; }
    void setWorkspace(WorkspaceModel* workspace);
    // Clears only while `workspace` is still the published one, so a window that took over since stays.
    void withdraw(const WorkspaceModel* workspace);

Q_SIGNALS:
    void workspaceChanged();

private:
    QPointer<WorkspaceModel> workspace_;
};

} // namespace Korvane
