// One panel's row in the console's section list.

#pragma once

#include "Korvane/Admin/Model/AdminRoutes.h"

#include <QWidget>

#include <cstdint>

class QLabel;

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

// One panel's row in the console's section list: the panel's title beside its symbol, its
// description as tooltip, and the badge at the trailing end, drawn only for a number above 0. The
// list under it takes the clicks and keys, so the row draws and leaves the choosing to the list.
class AdminSectionRow final : public QWidget {
    Q_OBJECT

public:
    AdminSectionRow(AdminPanel panel, std::int64_t badge, const L10n& l10n, QWidget* parent = nullptr);

    const AdminPanel& panel() const { return panel_; }
    std::int64_t badge() const { return badge_; }
    // The badge as shown; hidden for 0.
    QLabel* badgeLabel() const { return badgeLabel_; }
    // Draws the texts in the selection's colour while the list selects the row.
    void setSelected(bool selected);

private:
    AdminPanel panel_;
    std::int64_t badge_;
    QLabel* title_;
    QLabel* badgeLabel_;
};

} // namespace Korvane::Admin
