#include "Korvane/Admin/AdminConsoleDestination.h"

#include "Korvane/Admin/Shell/AdminConsoleScreen.h"

namespace Korvane::Admin {

QWidget* AdminConsoleDestination::makeScreen(const DestinationScreenInputs& inputs, QWidget* parent) const
{
    return new AdminConsoleScreen(inputs, screens_, parent);
}

} // namespace Korvane::Admin
