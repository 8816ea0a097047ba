// The registration of the console screens built outside the console's own targets.

#pragma once

namespace Korvane::Admin {

class AdminConsoleDestination;

// Registers every console screen built outside the console's own targets, as the program shows them.
void registerConsoleScreens(AdminConsoleDestination& console);

} // namespace Korvane::Admin
