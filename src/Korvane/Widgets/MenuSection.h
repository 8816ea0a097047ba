// A run of a menu's entries that is made again in its place whenever what it shows changes.

#pragma once

#include <QAction>
#include <QPointer>

#include <functional>

class QMenu;

namespace Korvane {

// A run of entries in `menu`, made by `fill`, which inserts them before the section's own hidden
// marker; `rebuild()` takes them out and lets `fill` make them again in the same place, also while
// the menu is open. The section is the menu's: it goes with the menu, or when the menu is cleared.
// An entry taken out is deleted once the action that may have caused the rebuild has returned.
class MenuSection final : public QAction {
    Q_OBJECT

public:
    using Fill = std::function<void(QMenu& menu, QAction* before)>;

    MenuSection(QMenu& menu, Fill fill);

    void rebuild();

private:
    QMenu& menu_;
    Fill fill_;
    // Guarded: an entry may go with its own submenu before the section remakes it.
    QList<QPointer<QAction>> entries_;
};

} // namespace Korvane
