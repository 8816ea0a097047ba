// The registration of the console's privacy screens for their routes "permissies" and "pii".

#pragma once

namespace Korvane::Admin {

class AdminConsoleDestination;

// Registers the screens for the console's routes "permissies" and "pii".
void registerPrivacyScreens(AdminConsoleDestination& console);

} // namespace Korvane::Admin
