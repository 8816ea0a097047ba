// The administration destination's screen: the console's gate.

#pragma once

#include "Korvane/Admin/Shell/AdminRoot.h"
#include "Korvane/Workspace/DestinationProvider.h"

#include <QPointer>

#include <memory>

namespace Korvane {
class UnavailableView;
}

namespace Korvane::Admin {

// The administration destination's screen: the gate for a user without an administrator role (the
// roles seen through the role view), else the console's frame with a workspace of its own. The frame
// belongs to one user and tenant: the same pair keeps it, another replaces it and its workspace.
class AdminScreen : public QWidget {
    Q_OBJECT

public:
    // Shows the console for the context of the window's workspace, else of `inputs`.
    AdminScreen(const DestinationScreenInputs& inputs, std::shared_ptr<const AdminScreenRegistry> screens,
                QWidget* parent = nullptr, std::shared_ptr<const DesktopCore::Clock> clock = nullptr);

    // The user and tenant a frame is made for: the uid followed directly by the tenant's key.
    static std::string identity(const SignedInContext& context);

    // Shows the gate or the frame for `context`, keeping the frame while its identity holds.
    void setContext(const SignedInContext& context);

    // None for a refused user.
    AdminRoot* root() const { return root_; }
    AdminWorkspace* workspace() const { return root_ ? root_->workspace() : nullptr; }

private:
    std::shared_ptr<const WorkspaceServices> services_;
    L10n& l10n_;
    std::shared_ptr<const AdminScreenRegistry> screens_;
    std::shared_ptr<const DesktopCore::Clock> clock_;
    QPointer<WorkspaceModel> window_;
    QPointer<AdminRoot> root_;
    QPointer<UnavailableView> gate_;
};

} // namespace Korvane::Admin
