// How a menu section takes out its entries and makes them again before its marker.

#include "Korvane/Widgets/MenuSection.h"

#include <QMenu>

namespace Korvane {

MenuSection::MenuSection(QMenu& menu, Fill fill) : QAction(&menu), menu_(menu), fill_(std::move(fill))
{
    setVisible(false);
    menu_.addAction(this);
    rebuild();
}

void MenuSection::rebuild()
{
    for (const auto& entry : std::as_const(entries_)) {
        if (!entry) continue;
        menu_.removeAction(entry);
        if (auto* submenu = entry->menu(); submenu && submenu->parent() == &menu_) {
            // Found by name no more while it waits to go.
            submenu->setObjectName(QString());
            submenu->deleteLater();
        } else if (entry->parent() == &menu_) {
            entry->deleteLater();
        }
    }
    entries_.clear();
    const auto before = menu_.actions();
    fill_(menu_, this);
    for (auto* action : menu_.actions())
        if (!before.contains(action)) entries_.append(QPointer(action));
}

} // namespace Korvane
