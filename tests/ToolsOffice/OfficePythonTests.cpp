/*
 * Tests how a Python interpreter with the office libraries is found, judged available and set up
 * for a run. Shell scripts posing as interpreters are written to a temporary folder, probed, and
 * offered as candidates in the order override folder, resources folder, system list. Availability,
 * allowed programs, readable folders, the environment and the cache are checked with plain values,
 * small files and callbacks that count their calls. Tests whose scripts hand over to
 * /usr/bin/python3 are skipped where it does not exist.
 */
#include "ToolsOffice/OfficePython.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <cerrno>
#include <sys/types.h>

using namespace ToolsOffice;

namespace {

// A fake interpreter: the real Python with stub modules for docx, pptx and openpyxl (or without
// one of them), so the probe's import succeeds or fails as a runtime's would. "-S" hides the
// machine's own site packages, which may hold the real libraries.
std::string fakeInterpreter(const TestSupport::TemporaryFolder& folder, const std::string& name, std::vector<std::string> modules)
{
    // Each name has its own stub folder, so one candidate cannot import the modules of another.
    const std::string stubs = folder.folder(name + "-stubs");
    for (const auto& module : modules) std::ofstream(stubs + "/" + module + ".py") << "# stub\n";
    const std::string path = folder / (name + "/python/bin/python3");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // exec replaces the shell, so the process being probed is Python itself and its exit status
    // arrives directly. "$@" passes the arguments on unchanged, and PYTHONPATH still works under
    // -S, which is how the stubs are found.
    std::ofstream(path) << "#!/bin/sh\nPYTHONPATH='" << stubs << "' exec /usr/bin/python3 -S \"$@\"\n";
    // Without execute permission the script could not start, and a probe would fail whatever
    // modules it has.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

} // namespace

TEST(OfficePythonTests, ProbeNeedsAllThreeLibraries)
{
    // Without the real Python the scripts could not run at all, and the negative cases would pass
    // for the wrong reason.
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3 to stand behind the fake interpreters";
    TestSupport::TemporaryFolder folder("office-python");
    EXPECT_TRUE(OfficePython::probeInterpreter(fakeInterpreter(folder, "all", {"docx", "pptx", "openpyxl"}), "/"));
    EXPECT_FALSE(OfficePython::probeInterpreter(fakeInterpreter(folder, "nopptx", {"docx", "openpyxl"}), "/"));
    EXPECT_FALSE(OfficePython::probeInterpreter(folder / "missing", "/"));
    // An interpreter with none of the libraries, as a bare system Python is, is never chosen.
    EXPECT_FALSE(OfficePython::probeInterpreter(fakeInterpreter(folder, "bare", {}), "/"));
}

// A candidate still running at the deadline is asked to terminate, not killed, and the probe does not
// wait for it to end; it is reaped once it has, so no zombie is left behind.
TEST(OfficePythonTests, AHangingProbeIsAskedToTerminateAndNotWaitedFor)
{
    TestSupport::TemporaryFolder folder("office-python-hang");
    const std::string marker = folder / "terminated", pidFile = folder / "pid";
    // The script leaves two traces: its process number, written first, and the word TERM, written
    // by its trap. The sleep runs in the background followed by wait, because a shell runs a trap
    // only after a foreground command ends, while wait is interrupted at once.
    const std::string path = folder / "python3";
    // Records the request and lingers a while after it, as a slow interpreter shutting down would.
    std::ofstream(path) << "#!/bin/sh\necho $$ > '" << pidFile << "'\ntrap 'echo TERM > \"" << marker
                        << "\"; sleep 30; exit 0' TERM\nsleep 60 &\nwait $!\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);

    EXPECT_FALSE(OfficePython::probeInterpreter(path, "/"));
    pid_t pid = 0;
    std::ifstream(pidFile) >> pid;
    // Zero would mean that the script never wrote its number. It must not reach the kill calls
    // below, where 0 addresses the test's own process group.
    ASSERT_GT(pid, 0);
    // Signal 0 sends nothing and only checks that the process exists. After TERM the script sleeps
    // another 30 seconds, so it must still be there.
    EXPECT_EQ(::kill(pid, 0), 0) << "the probe returned before the candidate ended";
    // Polls for about 3000 × 10 ms = 30 seconds and looks once more at the end, so a fast machine
    // goes on at once and a slow one gets time.
    const auto eventually = [](const std::function<bool()>& condition) {
        for (int i = 0; i < 3000 && !condition(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return condition();
    };
    // A marker that is missing or still empty reads as an empty text, so the polling simply goes
    // on.
    const auto markerText = [&] {
        std::string text;
        std::ifstream(marker) >> text;
        return text;
    };
    EXPECT_TRUE(eventually([&] { return markerText() == "TERM"; })) << "a termination request reached the candidate";
    ::kill(-pid, SIGKILL);
    // The negative number above kills the whole process group, the background sleeps included,
    // which relies on the candidate leading its own group. An ended process that has not been
    // reaped still answers signal 0, so ESRCH appears only after the reaping.
    EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; })) << "the ended candidate was reaped";
}

TEST(OfficePythonTests, LookupOrder)
{
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3 to stand behind the fake interpreters";
    TestSupport::TemporaryFolder folder("office-python");
    // These two have no libraries, so a probe would reject them; that they are chosen below shows
    // that the override and resources folders are taken without one.
    const std::string overridden = fakeInterpreter(folder, "override", {});
    const std::string resources = fakeInterpreter(folder, "resources", {});
    const std::string good = fakeInterpreter(folder, "system-good", {"docx", "pptx", "openpyxl"});
    const std::string bad = fakeInterpreter(folder, "system-bad", {"docx"});
    // Strips python3, bin and python, which leaves the folder that the lookup extends with
    // python/bin/python3.
    auto folderOf = [](const std::string& path) { return std::filesystem::path(path).parent_path().parent_path().parent_path().string(); };

    OfficePython::Candidates candidates{folderOf(overridden), folderOf(resources), {bad, good}, "/"};
    EXPECT_EQ(OfficePython::findInterpreter(candidates), overridden); // chosen without a probe
    candidates.overrideFolder = "";
    EXPECT_EQ(OfficePython::findInterpreter(candidates), resources);
    // An override folder without an interpreter is no error: the lookup moves on to the next
    // source.
    candidates.overrideFolder = folder.path().string(); // no python/bin/python3 there
    EXPECT_EQ(OfficePython::findInterpreter(candidates), resources);
    candidates.resourcesFolder.reset();
    // With only the system list left the probe decides: the first entry lacks two of the three
    // libraries, so the second is chosen.
    EXPECT_EQ(OfficePython::findInterpreter(candidates), good);
    const std::string alsoGood = fakeInterpreter(folder, "system-also-good", {"docx", "pptx", "openpyxl"});
    // Both would pass the probe, so the order of the list decides.
    candidates.system = {good, alsoGood};
    EXPECT_EQ(OfficePython::findInterpreter(candidates), good);
    // Every system candidate executable but failing the probe: none is taken unprobed.
    const std::string noPptx = fakeInterpreter(folder, "system-nopptx", {"docx", "openpyxl"});
    candidates.system = {bad, noPptx};
    EXPECT_EQ(OfficePython::findInterpreter(candidates), std::nullopt);
}

TEST(OfficePythonTests, AvailabilityAndRunRules)
{
    const std::optional<std::string> python = "/opt/python/bin/python3";
    const DesktopAgent::CommandAdminPolicy allowed(true, true, true);
    const DesktopAgent::CommandAdminPolicy noCommands(false, false, true);
    const DesktopAgent::CommandAdminPolicy noPython(true, true, false);
    struct Case {
        const char* name;
        std::optional<std::string> interpreter;
        DesktopAgent::CommandAdminPolicy policy;
        bool sandbox;
        bool available;
        bool sandboxProbed;
    };
    // The last column shows the order of the checks: without an interpreter, or where the policy
    // forbids Python, the sandbox is not probed at all. Otherwise it is probed once, and either a
    // working sandbox or permission for commands is enough.
    const Case cases[] = {
        {"no interpreter", std::nullopt, allowed, true, false, false},
        {"organisation forbids", python, noPython, true, false, false},
        {"no sandbox, no commands", python, noCommands, false, false, true},
        {"sandbox, no commands", python, noCommands, true, true, true},
        {"commands, no sandbox", python, allowed, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counts the calls of the sandbox callback; its comma expression raises the count and then
        // returns the answer of the case.
        int probes = 0;
        const bool available = OfficePython::isAvailable(
            c.policy, [&] { return c.interpreter; }, [&] { return ++probes, c.sandbox; });
        EXPECT_EQ(available, c.available);
        EXPECT_EQ(probes, c.sandboxProbed ? 1 : 0);
    }

    TestSupport::TemporaryFolder folder("office-python");
    const std::string real = folder / "python3.11";
    std::ofstream(real) << "";
    std::filesystem::create_symlink(real, folder / "python3");
    // A link needs both paths in the list, the link itself first and then its target. A plain file
    // is its own target and is listed once.
    EXPECT_EQ(OfficePython::executableAllowList(folder / "python3"), (std::vector<std::string>{folder / "python3", real}));
    EXPECT_EQ(OfficePython::executableAllowList(real), (std::vector<std::string>{real}));
    // The given folders come back sorted, and this interpreter adds no root of its own.
    EXPECT_EQ(OfficePython::readableRoots("/usr/bin/python3", {"/b", "/a"}), (std::vector<std::string>{"/a", "/b"}));

    const auto environment = OfficePython::runEnvironment("/tmp/run", "/home/u", std::nullopt);
    EXPECT_EQ(environment.size(), 8u);
    EXPECT_EQ(environment.at("LANG"), "nl_NL.UTF-8");
    EXPECT_EQ(environment.at("MPLCONFIGDIR"), "/tmp/run/velmora-matplotlib");
    // An absent language falls back to the Dutch default, while one that is set but empty is
    // passed on as it is.
    EXPECT_EQ(OfficePython::runEnvironment("/tmp/run", "/home/u", "").at("LANG"), "");
}

TEST(OfficePythonTests, TheCacheLooksOnceAlsoWhenNothingWasFound)
{
    // The empty answer matters most: a cache that took "nothing found" for "not looked yet" would
    // search again, and the count would be 2.
    for (const std::optional<std::string>& answer : {std::optional<std::string>(), std::optional<std::string>("/opt/python/bin/python3")}) {
        SCOPED_TRACE(answer.value_or("nothing found"));
        OfficePython::InterpreterCache cache;
        int lookups = 0;
        auto find = [&] { return ++lookups, answer; };
        EXPECT_EQ(cache.get(find), answer);
        EXPECT_EQ(cache.get(find), answer);
        // Once an answer is stored, even a different finder has no influence on it.
        EXPECT_EQ(cache.get([] { return std::optional<std::string>("/elsewhere/python3"); }), answer);
        EXPECT_EQ(lookups, 1);
    }
}
