// How the console's routes "permissies" and "pii" open the permissions and personal-data screens.

#include "Korvane/Admin/Policy/PrivacyScreens.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Policy/AdminPermissionsView.h"
#include "Korvane/Admin/Policy/AdminPiiView.h"

namespace Korvane::Admin {

void registerPrivacyScreens(AdminConsoleDestination& console)
{
    console.registerScreen(AdminRoute::permissies, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new AdminPermissionsView(in.workspace, in.l10n, parent);
    });
    console.registerScreen(AdminRoute::pii, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new AdminPiiView(in.workspace, in.l10n, parent);
    });
}

} // namespace Korvane::Admin
