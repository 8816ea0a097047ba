#pragma once

namespace Korvane::Admin {

class AdminConsoleDestination;

// Registers the screens for the console's routes "permissies" and "pii".
void registerPrivacyScreens(AdminConsoleDestination& console);

} // namespace Korvane::Admin
