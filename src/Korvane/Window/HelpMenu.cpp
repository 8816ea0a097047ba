// The help menu's button and items, each choice handed to the workspace or the browser.

#include "Korvane/Window/HelpMenu.h"

#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/SidebarMenus.h"

#include <QMenu>

namespace Korvane {

// Shows an icon button whose menu is emptied and refilled each time it is about to open, from
// entries SidebarMenus picks for the workspace. A chosen entry goes back to SidebarMenus together
// with the manual's address and the function that opens web addresses. Only the button's own
// tooltip and accessible name are renewed on a language change, since the items read their texts
// at each opening.
HelpMenu::HelpMenu(WorkspaceModel& workspace, const L10n& l10n, OpenURL openURL, QWidget* parent)
    : QToolButton(parent), workspace_(workspace), l10n_(l10n), openURL_(std::move(openURL))
{
    setObjectName(QStringLiteral("helpMenu"));
    setAutoRaise(true);
    setIcon(symbolIcon("questionmark.circle"));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setPopupMode(QToolButton::InstantPopup);
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    setMenu(new QMenu(this));
    // Built as it opens: the logbook and support items follow the workspace of the moment.
    connect(menu(), &QMenu::aboutToShow, this, &HelpMenu::fill);
    connect(&l10n_, &L10n::changed, this, &HelpMenu::retranslate);
    retranslate();
}

void HelpMenu::retranslate()
{
    setToolTip(QString::fromStdString(l10n_.text("SHARED.NAVIGATION.HELP")));
    // The button shows only an icon, so the tooltip's text also serves as its name for assistive
    // tools.
    setAccessibleName(toolTip());
}

void HelpMenu::fill()
{
    auto* shown = menu();
    // Without this, each opening would append another full set of items to the last one.
    shown->clear();
    const auto manual = SidebarMenus::manualAddress(NativeBrand::current());
    for (const auto entry : SidebarMenus::helpEntries(workspace_)) {
        if (entry == SidebarMenus::HelpEntry::divider) {
            shown->addSeparator();
            continue;
        }
        const auto key = SidebarMenus::helpTitleKey(entry);
        // The entry and the address are captured by value because the action fires after this
        // function's locals are gone.
        auto* action = shown->addAction(QString::fromStdString(l10n_.text(key)), this, [this, entry, manual] {
            SidebarMenus::chooseHelp(entry, workspace_, manual, openURL_);
        });
        // The text key serves as the object name, so an item can be found whatever the language.
        action->setObjectName(QString::fromStdString(key));
    }
}

} // namespace Korvane
