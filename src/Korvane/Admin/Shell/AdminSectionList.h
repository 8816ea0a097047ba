// The console's sidebar of sections.

#pragma once

#include "Korvane/Admin/Model/AdminWorkspace.h"

#include <QListWidget>

#include <functional>

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

class AdminSectionRow;

// The console's sidebar of sections: the overview's row, then under each area's heading one
// `AdminSectionRow` per panel the workspace's audience is offered. The chosen row is the
// workspace's selection and follows it; the budget row carries the workspace's budget alerts.
class AdminSectionList final : public QListWidget {
    Q_OBJECT

public:
    // The route of a row, where the row stands for one.
    static constexpr int routeRole = Qt::UserRole + 1;
    // The row's badge; 0 for every row but the budget row.
    static constexpr int badgeRole = Qt::UserRole + 2;

    AdminSectionList(AdminWorkspace& admin, L10n& l10n, QWidget* parent = nullptr);

    // Asked before another route is chosen while one is shown; true holds the choice, which the
    // guard carries out later through `choose`, or drops. None: every choice goes through.
    using LeaveGuard = std::function<bool(std::function<void()> choose)>;
    void setLeaveGuard(LeaveGuard guard) { guard_ = std::move(guard); }

    // The row widget of the panel's route; none for a route not offered.
    AdminSectionRow* row(AdminRoute route) const;

private:
    void fill();
    // Marks the selection's row as chosen, none for a route the audience does not offer.
    void showSelection();
    void choose(QListWidgetItem* item);

    AdminWorkspace& admin_;
    L10n& l10n_;
    LeaveGuard guard_;
    bool filling_ = false;
};

} // namespace Korvane::Admin
