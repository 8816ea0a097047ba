// The session bus's address set before the start, only where a launch of the bus could only fail.

#include "Korvane/App/SessionBusStart.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace {

TEST(SessionBusStart, NamesTheStandardSocketOnlyWhereALaunchCouldOnlyFail)
{
    const TestSupport::TemporaryFolder folder;
    // Two folders serve as search paths, so the result doesn't depend on whether the machine
    // running the test has dbus-launch installed.
    const std::string launcher = folder.folder("with");
    const std::string none = folder.folder("without");
    // The temporary stream closes at the end of this statement, so the script is on disk before
    // its mode is changed.
    std::ofstream(launcher + "/dbus-launch") << "#!/bin/sh\nexit 1\n";
    ASSERT_EQ(::chmod((launcher + "/dbus-launch").c_str(), 0755), 0);

    // An empty address means that nothing is to be set.
    struct Case {
        const char* what;
        std::map<std::string, std::string> environment;
        std::optional<std::string> address;
    };
    // The first row meets every condition, and /run/user/1000 gives unix:path=/run/user/1000/bus.
    // Each later row changes one thing from it. The launcher row puts its folder second in PATH,
    // so a search that stopped at the first folder would fail.
    const Case cases[] = {
        {"X11, no address, no launcher", {{"DISPLAY", ":1"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}, {"PATH", none}},
         "unix:path=/run/user/1000/bus"},
        {"an address already set", {{"DISPLAY", ":1"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}, {"PATH", none},
                                     {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/tmp/bus"}}, std::nullopt},
        {"an empty address counts as none", {{"DISPLAY", ":1"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}, {"PATH", none},
                                             {"DBUS_SESSION_BUS_ADDRESS", ""}}, "unix:path=/run/user/1000/bus"},
        {"dbus-launch installed", {{"DISPLAY", ":1"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}, {"PATH", none + ":" + launcher}},
         std::nullopt},
        {"no X11 display: no launch is tried", {{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"PATH", none}}, std::nullopt},
        {"no run-time folder", {{"DISPLAY", ":1"}, {"PATH", none}}, std::nullopt},
        {"a relative run-time folder", {{"DISPLAY", ":1"}, {"XDG_RUNTIME_DIR", "run"}, {"PATH", none}}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Variables come from the row's map, not from the process. A missing name gives nullopt
        // while an empty value stays an empty string, which keeps those two rows distinct.
        const auto address = Korvane::sessionBusAddressWithoutLaunch([&](const char* name) -> std::optional<std::string> {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? std::nullopt : std::optional<std::string>(found->second);
        });
        EXPECT_EQ(address, c.address) << c.what;
    }
}

} // namespace
