// The insight places' toolbar button that leads back to the groups.

#pragma once

class QToolButton;
class QWidget;

namespace Korvane {

class L10n;
class WorkspaceModel;

// The toolbar button of the insight places that leads back to the groups, its chevron pointing
// the way the parent's text runs.
QToolButton* groupsBackButton(WorkspaceModel& workspace, const L10n& l10n, QWidget* parent);

} // namespace Korvane
