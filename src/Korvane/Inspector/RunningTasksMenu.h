// The toolbar's menu of the agent runs the run tracker knows, with a badge of the active ones.

#pragma once

#include <QToolButton>

namespace Korvane {

class L10n;
class WorkspaceModel;

// The menu of the runs the window's tracker knows, in the tracker's order: choosing one opens its
// chat and lets a finished run go. Hidden while the tracker has no entries; follows the tracker and
// the chat list's titles on its own.
class RunningTasksMenu final : public QToolButton {
    Q_OBJECT

public:
    RunningTasksMenu(WorkspaceModel& workspace, L10n& l10n, QWidget* parent = nullptr);

private:
    void sync();

    WorkspaceModel& workspace_;
    L10n& l10n_;
};

} // namespace Korvane
