// Naming the session bus's standard socket where looking further could only fork a launch that fails.

#pragma once

#include <functional>
#include <optional>
#include <string>

namespace Korvane {

// With no session bus address, D-Bus's client libraries look for the bus at $XDG_RUNTIME_DIR/bus and,
// failing that on X11, fork the program to run dbus-launch: once for Qt's D-Bus connection and again at
// every call of the keyring's client. Where dbus-launch is not installed that launch cannot succeed, and
// each try forks a process of some 60 MB beside the window's start. Naming the standard socket as the
// address turns each try into a failed connect, the same outcome; with dbus-launch installed, or an
// address already set, nothing changes. The address to set, if any; `variable` reads the environment.
std::optional<std::string> sessionBusAddressWithoutLaunch(const std::function<std::optional<std::string>(const char*)>& variable);

// Before any thread starts: sets DBUS_SESSION_BUS_ADDRESS as above.
void findSessionBusWithoutLaunching();

} // namespace Korvane
