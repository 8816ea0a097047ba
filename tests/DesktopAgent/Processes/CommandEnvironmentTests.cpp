/*
 * Checks how the environment and search path for commands are put together. environment filters a
 * given set of variables, mergePaths joins path lists without duplicates, and CommandSearchPath
 * combines these lists with bundled Python and Node folders and, when asked, the login shell's
 * path. That last path is obtained by running a real shell on start-up files in a temporary home
 * and reading the text between two markers, so several tests need /bin/bash. The final test covers
 * the private folder made for Matplotlib.
 */
#include "DesktopAgent/Processes/CommandEnvironment.h"

#include "DesktopAgent/ProcessTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace DesktopAgent {
namespace {

using Testing::TemporaryFolder;
using Testing::writeFile;

TEST(CommandEnvironment, PassesThroughOnlyTheListedNonEmptyVariables)
{
    // HOME is present but empty, and SECRET_TOKEN and SHELL have values but are not passed on, so
    // all three are missing from the expected results.
    const ProcessEnvironment base{{"PATH", "/usr/bin"}, {"HOME", ""},         {"LANG", "nl_NL.UTF-8"},
                                  {"TMPDIR", "/tmp/x"}, {"SECRET_TOKEN", "s"}, {"SHELL", "/bin/bash"}};
    struct Case {
        const char* name;
        bool includeNode;
        std::optional<std::string> nodeExec;
        ProcessEnvironment expected;
    };
    // NO_COLOR is not in the base; environment adds it in every case.
    const ProcessEnvironment common{{"PATH", "/usr/bin"}, {"LANG", "nl_NL.UTF-8"}, {"TMPDIR", "/tmp/x"}, {"NO_COLOR", "1"}};
    auto withNode = common;
    withNode["VELMORA_NODE_EXEC"] = "/opt/node/bin/node";
    withNode["npm_config_update_notifier"] = "false";
    auto withNodeNoExec = common;
    withNodeNoExec["npm_config_update_notifier"] = "false";
    // The flag decides, not the program: without it a given Node program has no effect, and with
    // it the npm setting is added even when no program is known.
    const std::vector<Case> cases = {
        {"no node, even with a node program given", false, "/opt/node/bin/node", common},
        {"node with its program", true, "/opt/node/bin/node", withNode},
        {"node without a program", true, std::nullopt, withNodeNoExec},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(CommandEnvironment::environment(base, testCase.includeNode, testCase.nodeExec), testCase.expected);
    }
}

TEST(CommandEnvironment, MergesSearchPathsKeepingFirstOccurrences)
{
    struct Case {
        std::vector<std::optional<std::string>> paths;
        std::string expected;
    };
    // Empty entries are dropped, which matters because a shell reads an empty entry in PATH as the
    // current folder. In the last case "/a:/b" comes first, so of "/b:/c:/a" only "/c" is new and
    // the result is "/a:/b:/c".
    const std::vector<Case> cases = {
        {{}, ""},
        {{std::nullopt, std::string("::")}, ""},
        {{std::string("/usr/bin::/usr/bin:/custom"), std::string(CommandEnvironment::defaultPath)},
         "/usr/bin:/custom:/usr/local/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin"},
        {{std::string("/a:/b"), std::nullopt, std::string("/b:/c:/a")}, "/a:/b:/c"},
    };
    for (const auto& testCase : cases) EXPECT_EQ(CommandEnvironment::mergePaths(testCase.paths), testCase.expected);
}

TEST(CommandSearchPath, PutsPythonFirstAndNodeLast)
{
    TemporaryFolder folder;
    const std::string python = folder / "python";
    const std::string node = folder / "node";
    // Empty files are enough here, as the folders are judged by which files exist in them.
    writeFile(python + "/bin/velmora-python", "");
    writeFile(node + "/bin/npm", "");
    writeFile(node + "/npm/bin/npm-cli.js", "");
    // This folder has npm but not the npm-cli.js that the complete one has, so it is left out of
    // the path just like a missing folder.
    const std::string incompleteNode = folder / "node-without-cli";
    writeFile(incompleteNode + "/bin/npm", "");

    CommandSearchPath searchPath({}, false);
    // Python's folder comes before the given path so that its programs win, and Node's comes after
    // the defaults so that an installed Node is preferred. "/usr/bin" is in both the given path
    // and the defaults and stays at its first place.
    EXPECT_EQ(searchPath.resolve("/custom:/usr/bin", python, node),
              python + "/bin:/custom:/usr/bin:/usr/local/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin:" + node + "/bin");
    EXPECT_EQ(searchPath.resolve(std::nullopt, folder / "missing", incompleteNode),
              std::string(CommandEnvironment::defaultPath));
}

TEST(CommandEnvironment, FindsThePathBetweenTheMarkers)
{
    const std::string marker = "__VELMORA_PATH__";
    struct Case {
        std::string output;
        std::optional<std::string> expected;
    };
    // Text outside the markers is ignored. Two markers with nothing between them count as no path,
    // as does a marker that is not closed.
    const std::vector<Case> cases = {
        {marker + "/a:/b" + marker, "/a:/b"},
        {"Welcome back!\n" + marker + "/a" + marker + "trailing", "/a"},
        {marker + marker, std::nullopt},
        {marker + "/a", std::nullopt},
        {"nothing", std::nullopt},
    };
    for (const auto& testCase : cases) EXPECT_EQ(CommandEnvironment::markedPath(testCase.output), testCase.expected);
}

TEST(CommandEnvironment, NoisyLoginShellStillGivesExactlyItsPath)
{
    TemporaryFolder home;
    // Start-up files that talk on both streams and change the path, as real ones do.
    writeFile(home / ".bash_profile",
              "echo 'Welcome to the machine'\necho 'warning: something' >&2\nprintf '__VELMORA'\n"
              "export PATH=/opt/fake/bin:/usr/bin:/bin\n");
    const ProcessEnvironment environment{{"HOME", home.path().string()},
                                         {"SHELL", "/bin/bash"},
                                         {"PATH", "/usr/bin:/bin"},
                                         {"UNRELATED", "dropped"}};
    // The profile prints "__VELMORA" without a line end, so the output holds the beginning of a
    // marker before the real one. Only a full marker may start the path.
    EXPECT_EQ(CommandEnvironment::loginShellPath(environment), "/opt/fake/bin:/usr/bin:/bin");

    CommandSearchPath searchPath(environment, true);
    // The login shell's path comes before the given one: had "/usr/bin" been taken first, it would
    // stand ahead of "/opt/fake/bin".
    EXPECT_EQ(searchPath.resolve("/usr/bin", std::nullopt, std::nullopt),
              "/opt/fake/bin:/usr/bin:/bin:/usr/local/bin:/usr/local/sbin:/usr/sbin:/sbin");
}

// A home as Debian sets it up: .profile reads .bashrc, which stops at once unless the shell is
// interactive; a version manager's path is added after that guard.
void writeDebianStartUpFiles(const TemporaryFolder& home)
{
    // Bash reads .profile at login only when the home has no .bash_profile or .bash_login, so
    // neither may be added here.
    writeFile(home / ".profile", "if [ -n \"$BASH_VERSION\" ] && [ -f \"$HOME/.bashrc\" ]; then . \"$HOME/.bashrc\"; fi\n");
    // The variable $- contains an "i" only in an interactive shell. Any other shell returns before
    // the export, and the added folder would be missing from the path.
    writeFile(home / ".bashrc", "case $- in\n  *i*) ;;\n  *) return;;\nesac\nexport PATH=\"/opt/node-manager/bin:$PATH\"\n");
}

TEST(CommandEnvironment, LoginShellPathIncludesWhatTheInteractiveStartUpAdds)
{
    TemporaryFolder home;
    writeDebianStartUpFiles(home);
    const ProcessEnvironment environment{
        {"HOME", home.path().string()}, {"SHELL", "/bin/bash"}, {"PATH", "/usr/bin:/bin"}};
    const auto path = CommandEnvironment::loginShellPath(environment);
    ASSERT_TRUE(path);
    // Only the start is compared, because the machine's own start-up files may change the rest of
    // the path.
    EXPECT_TRUE(path->starts_with("/opt/node-manager/bin:")) << *path;
}

// Started from a terminal, the application's children share its session; an interactive shell in
// a background group of that session stops itself until the time-out unless it has a session of
// its own.
TEST(CommandEnvironmentDeathTest, LoginShellAnswersWhenTheApplicationHasATerminal)
{
    TemporaryFolder home;
    writeDebianStartUpFiles(home);
    const ProcessEnvironment environment{
        {"HOME", home.path().string()}, {"SHELL", "/bin/bash"}, {"PATH", "/usr/bin:/bin"}};
    // In this style the child runs the test program afresh instead of continuing from a bare fork,
    // so it does not depend on the state of threads in the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code tells which step failed: 10 for the new session, 11 for the pseudo-terminal,
    // 12 when the terminal did not become the controlling one, and 1 for a wrong or missing path.
    // The terminal is opened without O_NOCTTY, which is how a session leader without a terminal
    // acquires it on Linux.
    EXPECT_EXIT(
        {
            // A session whose controlling terminal is a fresh pseudo-terminal, as a terminal
            // emulator gives a program started from it.
            if (::setsid() < 0) std::_Exit(10);
            const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
            if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) std::_Exit(11);
            const int terminal = ::open(::ptsname(master), O_RDWR);
            if (terminal < 0 || ::tcgetpgrp(terminal) != ::getpgrp()) std::_Exit(12);
            const auto path = CommandEnvironment::loginShellPath(environment);
            std::_Exit(path && path->starts_with("/opt/node-manager/bin:") ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(CommandEnvironment, LoginShellFallsBackFromAnEmptyShellVariable)
{
    // Which shell comes out depends on the machine, so only an absolute path is required.
    const std::string shell = CommandEnvironment::loginShell({{"SHELL", ""}});
    ASSERT_FALSE(shell.empty());
    EXPECT_EQ(shell.front(), '/');
    EXPECT_EQ(CommandEnvironment::loginShell({{"SHELL", "/bin/dash"}}), "/bin/dash");
    // A shell that cannot be started gives no path, and the caller can go on with the other paths.
    EXPECT_EQ(CommandEnvironment::loginShellPath({{"SHELL", "/nonexistent/shell"}}), std::nullopt);
}

TEST(CommandEnvironment, MatplotlibFolderMustBePrivate)
{
    TemporaryFolder python;
    writeFile(python / "bin/velmora-python", "");
    TemporaryFolder temp;
    const std::string uid = std::to_string(::getuid());

    // Without a Python folder there is nothing to prepare, so no folder is returned.
    EXPECT_EQ(CommandEnvironment::matplotlibFolder(false, std::nullopt, temp.path().string()), std::nullopt);
    const auto host = CommandEnvironment::matplotlibFolder(false, python.path().string(), temp.path().string());
    ASSERT_TRUE(host);
    // The user id keeps users of one temporary folder apart, and the ending separates the two
    // modes: false gives "-host", true gives "-sandbox".
    EXPECT_EQ(*host, temp / ("velmora-matplotlib-" + uid + "-host"));
    struct stat info;
    ASSERT_EQ(::stat(host->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Made beforehand by someone else, open to all: not used.
    const std::string open = temp / ("velmora-matplotlib-" + uid + "-sandbox");
    ::mkdir(open.c_str(), 0700);
    ::chmod(open.c_str(), 0777);
    // The folder belongs to the current user here, so its open permissions alone must be the
    // reason for the refusal. They are set with chmod because mkdir's mode is reduced by the
    // umask.
    EXPECT_EQ(CommandEnvironment::matplotlibFolder(true, python.path().string(), temp.path().string()), std::nullopt);
    ::rmdir(open.c_str());
    ::symlink(host->c_str(), open.c_str());
    // The link points to the private folder made above, which would itself be accepted, so this
    // shows that a link is refused whatever it leads to.
    EXPECT_EQ(CommandEnvironment::matplotlibFolder(true, python.path().string(), temp.path().string()), std::nullopt);
}

} // namespace
} // namespace DesktopAgent
