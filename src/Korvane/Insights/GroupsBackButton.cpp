// How the insight places' button back to the groups is made.

#include "Korvane/Insights/GroupsBackButton.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <QToolButton>

namespace Korvane {

// Creates a tool button owned by `parent`, which must not be null because its layout direction
// picks the chevron once, at creation.
QToolButton* groupsBackButton(WorkspaceModel& workspace, const L10n& l10n, QWidget* parent)
{
    auto* back = new QToolButton(parent);
    const auto label = QString::fromStdString(l10n.text("SHARED.NAVIGATION.GROEPEN"));
    back->setIcon(symbolIcon(parent->layoutDirection() == Qt::RightToLeft ? "chevron.right" : "chevron.backward"));
    back->setText(label);
    back->setToolTip(label);
    back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    back->setAutoRaise(true);
    // Clicks go straight to `workspace`, held by reference, so it must outlive the button; the
    // connection itself ends when the button is destroyed.
    QObject::connect(back, &QToolButton::clicked, back,
                     [&workspace] { workspace.setDestination({Destination::Kind::groups, {}}); });
    return back;
}

} // namespace Korvane
