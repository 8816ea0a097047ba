// The signed-in main window: a busy indicator until the window's model exists, then the workspace on it.

#pragma once

#include "Korvane/Session/SignedInContext.h"
#include "Korvane/Workspace/WorkspaceServices.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

namespace Korvane {

class L10n;
class RuntimeHost;
class WorkspaceModel;
class WorkspaceWindow;

// What the root view shows for a signed-in user. It makes the window's one `WorkspaceModel` in a
// queued main-thread task, so the window is on screen (with its busy indicator) before the model's
// work starts, and then shows the `WorkspaceWindow` in the indicator's place for good.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    MainWindow(SignedInContext context, RuntimeHost* runtime, WorkspaceServices services, L10n& l10n,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    const SignedInContext& context() const { return context_; }
    // None until the creation task ran.
    WorkspaceModel* workspace() const { return workspace_.get(); }
    WorkspaceWindow* workspaceWindow() const { return workspaceWindow_; }
    // The busy indicator over the whole window while there is no model; none afterwards.
    QWidget* progress() const { return progress_; }

    // What the queued task runs: makes the model and shows the workspace on it, unless a model is
    // there already, so a window never holds two.
    void createWorkspace();

    // The identity under which a window lives: user, tenant, role view and school. A change of any
    // of these replaces the window and everything it holds.
    static std::string identity(const SignedInContext& context);

Q_SIGNALS:
    // The model exists and the workspace shows it.
    void workspaceCreated(WorkspaceModel& workspace);

private:
    SignedInContext context_;
    RuntimeHost* runtime_;
    WorkspaceServices services_;
    L10n& l10n_;
    std::unique_ptr<WorkspaceModel> workspace_;
    // A child, deleted before the model it reads.
    WorkspaceWindow* workspaceWindow_ = nullptr;
    QPointer<QWidget> progress_;
};

} // namespace Korvane
