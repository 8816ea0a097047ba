// How the console's gate decides between the refusal and the frame, and when it makes a new frame.

#include "Korvane/Admin/Shell/AdminScreen.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/UnavailableView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace Korvane::Admin {

// Keeps either the refusal or the console's frame as its one child in the layout, and setContext()
// swaps them. The constructor fills the members first and calls setContext() last, because
// building a frame uses them all.
AdminScreen::AdminScreen(const DestinationScreenInputs& inputs, std::shared_ptr<const AdminScreenRegistry> screens,
                         QWidget* parent, std::shared_ptr<const DesktopCore::Clock> clock)
    : QWidget(parent), services_(std::make_shared<WorkspaceServices>(inputs.services)), l10n_(inputs.l10n),
      screens_(std::move(screens)), clock_(std::move(clock)), window_(inputs.workspace)
{
    setObjectName(QStringLiteral("adminConsole"));
    // An empty registry stands in for none, so the frame gets a registry in either case and
    // unregistered routes show the placeholder.
    if (!screens_) screens_ = std::make_shared<AdminScreenRegistry>();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setContext(inputs.workspace ? inputs.workspace->context() : inputs.context);
}

std::string AdminScreen::identity(const SignedInContext& context)
{
    return context.uid + context.tenant.tenant;
}

void AdminScreen::setContext(const SignedInContext& context)
{
    if (!context.isAdmin()) {
        // Deleting through the QPointer also clears it, so root() and workspace() answer null from
        // here on.
        delete root_.data();
        if (gate_) return;
        // Nothing of the console is built for a refused user, no workspace either.
        gate_ = new UnavailableView(this);
        gate_->show("lock", qt(l10n_.text("ADMIN.TITLE")), qt(l10n_.text("NATIVE.ADMIN.NO_ACCESS")));
        gate_->title()->setObjectName(QStringLiteral("adminGateTitle"));
        gate_->description()->setObjectName(QStringLiteral("adminGate"));
        layout()->addWidget(gate_);
        return;
    }
    delete gate_.data();
    auto made = identity(context);
    // Roles are not part of the identity: a changed role that is still an administrator's keeps
    // the frame and its workspace.
    if (root_ && root_->identity() == made) return;
    // The old frame goes before the new one is built, so two workspaces never exist side by side
    // here.
    delete root_.data();
    root_ = new AdminRoot(std::move(made), context, services_, l10n_, screens_, window_, clock_, this);
    layout()->addWidget(root_);
}

} // namespace Korvane::Admin
