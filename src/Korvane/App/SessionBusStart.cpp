// Naming the session bus's standard socket where looking further could only fork a launch that fails.

#include "Korvane/App/SessionBusStart.h"

#include <cstdlib>
#include <string_view>

#include <unistd.h>

namespace Korvane {

namespace {

// What the libraries would run: the first dbus-launch on PATH.
bool launcherOnPath(const std::string& path)
{
    std::string_view rest = path;
    while (true) {
        const auto end = rest.find(':');
        const std::string_view folder = rest.substr(0, end);
        // An empty entry is the current folder, as for the shell.
        const std::string candidate = (folder.empty() ? std::string(".") : std::string(folder)) + "/dbus-launch";
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        if (end == std::string_view::npos) return false;
        rest.remove_prefix(end + 1);
    }
}

} // namespace

std::optional<std::string> sessionBusAddressWithoutLaunch(const std::function<std::optional<std::string>(const char*)>& variable)
{
    const auto present = [&](const char* name) {
        const auto value = variable(name);
        return value && !value->empty();
    };
    if (present("DBUS_SESSION_BUS_ADDRESS") || !present("DISPLAY")) return std::nullopt;
    const auto runtime = variable("XDG_RUNTIME_DIR");
    if (!runtime || runtime->empty() || runtime->front() != '/') return std::nullopt;
    if (launcherOnPath(variable("PATH").value_or("/usr/local/bin:/usr/bin:/bin"))) return std::nullopt;
    return "unix:path=" + *runtime + "/bus";
}

void findSessionBusWithoutLaunching()
{
    const auto address = sessionBusAddressWithoutLaunch([](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    });
    if (address) ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
}

} // namespace Korvane
