#include "Korvane/Admin/AdminConsoleDestination.h"

#include "Korvane/Admin/AdminConsoleScreen.h"

namespace Korvane::Admin {

QWidget* AdminConsoleDestination::makeScreen(const DestinationScreenInputs& inputs, QWidget* parent) const
{
    return new AdminConsoleScreen(inputs.l10n, parent);
}

} // namespace Korvane::Admin
