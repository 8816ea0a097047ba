// The detail column's screen: the one screen of the workspace's destination, or a progress indicator
// while a closed-mode feature is not known to be allowed.

#pragma once

#include "Korvane/Workspace/WorkspaceModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class QLabel;

namespace Korvane {

class L10n;

// Follows `WorkspaceModel::destination` and `WorkspaceModel::closedMode`; the screens themselves are
// made from the window's services, one table row per destination.
class DetailView : public QWidget {
    Q_OBJECT

public:
    // How a destination's screen is made, and what happens when its value changes or it goes.
    struct Screen {
        // Made each time the destination is shown afresh; none leaves the area empty.
        std::function<QWidget*(const Destination&, QWidget* parent)> make;
        // Given, another value of the same destination goes to the screen shown instead of a new screen.
        std::function<void(QWidget*, const Destination&)> follow;
        // Called before the screen goes, to take back what the window lent it (the composer).
        std::function<void(QWidget*)> leave;
    };

    DetailView(WorkspaceModel& workspace, L10n& l10n, QWidget* parent = nullptr);

    void setScreen(Destination::Kind kind, Screen screen);
    // Follows the workspace from now on, beginning with the destination it has: the window calls it
    // once the table is filled and what the screens borrow exists.
    void start();

    // The screen of the destination shown; none while the indicator or the fallback stands.
    QWidget* screen() const { return screen_.data(); }
    // What the screen shown was made for.
    const std::optional<Destination>& screenDestination() const { return screenDestination_; }
    QWidget* closedModeProgress() const { return closedModeProgress_; }
    // Whether the destination shown waits for the closed-mode check: running, or its feature not allowed.
    static bool waitsForClosedMode(const WorkspaceModel& workspace);

Q_SIGNALS:
    // After each choice, with the screen (if any) in place.
    void shown();

private:
    void showDestination();
    void dropScreen();

    WorkspaceModel& workspace_;
    L10n& l10n_;
    bool started_ = false;
    std::map<Destination::Kind, Screen> screens_;
    // Guarded: a screen that goes by itself leaves no dangling screen behind.
    QPointer<QWidget> screen_;
    std::optional<Destination> screenDestination_;
    QLabel* placeholder_ = nullptr;
    QWidget* closedModeProgress_ = nullptr;
};

} // namespace Korvane
