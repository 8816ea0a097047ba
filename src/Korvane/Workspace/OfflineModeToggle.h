// The row that switches the window's offline mode: the mode's symbol and title, then the switch.

#pragma once

#include <QWidget>

#include <optional>
#include <string>

class QCheckBox;
class QLabel;

namespace Korvane {

class L10n;
class WorkspaceModel;

// The row that switches the window's offline mode, in the sidebar and in the settings alike: the
// cloud symbol (crossed out while offline) and the title, then a switch that shows no title of its
// own. It keeps no state; it follows the workspace.
class OfflineModeToggle : public QWidget {
public:
    struct State {
        bool on = false;
        bool enabled = true;
        std::string help;
    };
    // Turning offline mode on needs a sealed local store and the organisation's consent; turning
    // it off is always possible.
    static std::optional<std::string> blockReason(const WorkspaceModel& workspace, const L10n& l10n);
    static State state(const WorkspaceModel& workspace, const L10n& l10n);

    OfflineModeToggle(WorkspaceModel& workspace, const L10n& l10n, QWidget* parent = nullptr);

    QCheckBox* toggle() const { return toggle_; }
    QLabel* symbol() const { return symbol_; }
    QLabel* title() const { return title_; }

private:
    void follow();

    WorkspaceModel& workspace_;
    const L10n& l10n_;
    QLabel* symbol_ = nullptr;
    QLabel* title_ = nullptr;
    QCheckBox* toggle_ = nullptr;
};

} // namespace Korvane
