/*
 * Runs the git layer against real git in temporary folders, from the process runner up to commits,
 * pulls, pushes and clones. Tests that need a repository take one from a GitTestWorkspace, change
 * its files with shell commands and compare what the repository's methods return with what git
 * itself reports. Where a failure, a signal or an exact moment matters, a shell script takes git's
 * place, and files in the test folder carry the signals between script and test. Outcomes are
 * unwrapped by value() and ok(), while an expected error is read only after a check that there is
 * one. The process checks read /proc, which ties those tests to Linux.
 */
#include "GitTestRepository.h"

#include "ToolsGit/GitRepository.h"
#include "ToolsGit/GitRunner.h"
#include "ToolsGit/ProcessRunner.h"
#include "ToolsGit/RemoteAddress.h"

#include "support/Eventually.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <sstream>
#include <map>
#include <thread>

#include <sys/stat.h>

using namespace ToolsGit;
namespace fs = std::filesystem;

namespace {

// Shared by the runs that are not about cancelling. Nothing here cancels it; a test that needs a
// cancellation makes its own token, so tests cannot disturb one another through this one.
const DesktopCore::CancellationToken none;

// Moves the result out of an outcome. A failure is recorded with its description but does not end
// the test: the caller goes on with an empty T{}, so T needs a default constructor, and checks
// after a failed unwrap may fail as a mere consequence.
template <class T> T value(GitOutcome<T> outcome)
{
    EXPECT_TRUE(outcome.has_value()) << (outcome ? "" : outcome.error().description());
    return outcome ? std::move(*outcome) : T{};
}

// The same check for calls whose result does not matter. It never touches the value, so it asks
// nothing of T.
template <class T> void ok(const GitOutcome<T>& outcome)
{
    EXPECT_TRUE(outcome.has_value()) << (outcome ? "" : outcome.error().description());
}

std::string errorText(const GitError& error)
{
    return error.description();
}

// A git that works until a run has `trigger` among its arguments, starts `more` times after that
// run, and from then on cannot be started at all.
GitRunner gitThatStopsStarting(const GitTestWorkspace& test, const std::string& trigger, int more)
{
    // A copy, so the workspace's own runner keeps working for the test; only the executable is
    // replaced.
    GitRunner runner = test.runner;
    const std::string script = test.folder / "stopping-git";
    // Each start is a new shell process, so the count has to live in a file. While that file is
    // missing, the trigger has not been seen yet.
    const std::string left = test.folder / "starts-left";
    // The real git runs first and its status is passed on, so the triggering run itself behaves as
    // usual. With more = 1 that run writes 1 and leaves the script startable; the next reads 1,
    // writes 0 and removes the execute permission, so the start after it fails. With more = 0 the
    // permission already goes at the end of the triggering run. The trigger must equal a whole
    // argument, not a part of one.
    test.write(script, "#!/bin/sh\n'" + test.runner.installation.executable + "' \"$@\"\nstatus=$?\nn=''\n"
                       "if [ -e '" + left + "' ]; then read n < '" + left + "'; n=$((n - 1)); else\n"
                       "  for a in \"$@\"; do [ \"$a\" = '" + trigger + "' ] && n=" + std::to_string(more) + "; done\nfi\n"
                       "if [ -n \"$n\" ]; then echo $n > '" + left + "'; [ $n -le 0 ] && /bin/chmod -x '" + script + "'; fi\n"
                       "exit $status\n");
    ::chmod(script.c_str(), 0755);
    runner.installation.executable = script;
    return runner;
}

// Keeps the order of the changes, so comparing the list checks the sorting as well as the names.
std::vector<std::string> paths(const std::vector<GitFileChange>& changes)
{
    std::vector<std::string> list;
    for (const auto& change : changes) list.push_back(change.path);
    return list;
}

// The state letter of /proc/<pid>/stat ('R', 'S', 'Z', ...), or 0 when no such process is left.
char processState(const std::string& pidText)
{
    std::ifstream file("/proc/" + pidText + "/stat");
    std::string line;
    // Also reached when the process disappears between the opening of the file and the read.
    if (!std::getline(file, line)) return 0;
    // The program's name stands in parentheses and may itself hold spaces or a ')', so only the
    // last ')' marks its end. In "12 (a) b) S 1" that is index 8, and the state letter follows one
    // space later, at index 10.
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

// A zombie ('Z') has ended and only waits for its parent to collect it, so it counts as not
// running, like a dead process ('X') or one that is gone.
bool processRuns(const std::string& pidText)
{
    const char state = processState(pidText);
    return state != 0 && state != 'Z' && state != 'X';
}

// A stand-in git, a shell script at `name` in the test folder, that the runner starts instead.
GitRunner scriptedGit(const GitTestWorkspace& test, const std::string& name, const std::string& script)
{
    GitRunner runner = test.runner;
    runner.installation.executable = test.folder / name;
    // The shebang line is added here, so callers pass only the body. The script gets git's full
    // argument list and is free to ignore it.
    test.write(runner.installation.executable, "#!/bin/sh\n" + script);
    ::chmod(runner.installation.executable.c_str(), 0755);
    return runner;
}

} // namespace

// --- the runner ----------------------------------------------------------------------------------

TEST(GitRunner, SettingsAndProtocolsFollowTheFileRemoteSwitch)
{
    struct Case {
        bool allowFile;
        std::size_t settings;
        std::string protocols;
    };
    // Allowing file remotes adds one setting to the command line and one transport to the list;
    // nothing else in the two rows differs.
    for (const Case& c : {Case{false, 33, "https"}, Case{true, 34, "https:file"}}) {
        // This runner only builds lists and starts nothing, so the null support folder and the
        // fixed path to git do not matter.
        GitRunner runner{GitInstallation{"/usr/bin/git"}, nullptr, "/w/p", c.allowFile};
        const auto list = runner.argumentList({"status"}, {"x.y=1"});
        EXPECT_EQ(list.front(), "--no-pager");
        // Each setting brings its own "-c". The one added is for the extra "x.y=1", so the rows
        // expect 34 and 35 of them.
        EXPECT_EQ(std::count(list.begin(), list.end(), "-c"), static_cast<long>(c.settings + 1));
        EXPECT_EQ(list.back(), "status");
        // The extra setting stands directly before the command, behind the fixed ones. For a
        // setting with a single value git takes the last one given, so this position lets a call
        // override the fixed list.
        EXPECT_EQ(list[list.size() - 2], "x.y=1");
        // GIT_ALLOW_PROTOCOL is a colon-separated list of the transports git may use; one not
        // named there is refused.
        EXPECT_EQ(runner.environment(std::nullopt, {}).at("GIT_ALLOW_PROTOCOL"), c.protocols);
    }
}

TEST(GitRunner, EnvironmentIsBuiltFromNothingButTheProxies)
{
    struct Case {
        std::string root;
        std::string ceiling;
    };
    // The ceiling is the parent of the root, so a repository at the root itself can still be found
    // while git does not climb beyond it. "/" has no parent and stays "/", and "/top" gives "/"
    // rather than an empty string.
    for (const Case& c : {Case{"/Users/a/Project", "/Users/a"}, Case{"/", "/"}, Case{"/top", "/"}}) {
        GitRunner runner{GitInstallation{"/usr/bin/git"}, nullptr, c.root, false};
        EXPECT_EQ(runner.environment(std::nullopt, {}).at("GIT_CEILING_DIRECTORIES"), c.ceiling) << c.root;
    }
    GitRunner runner{GitInstallation{"/usr/bin/git"}, nullptr, "/w", false};
    // Of these four inherited variables only the proxy may come through. The other three stand for
    // a personal setting, a way to reach the user's keys and a language that would change git's
    // messages.
    const auto variables = runner.environment(std::string("/tmp/token-1"), {{"HTTPS_PROXY", "http://proxy:3128"},
                                                                            {"USER", "jan"},
                                                                            {"SSH_AUTH_SOCK", "/run/agent"},
                                                                            {"LANG", "nl_NL.UTF-8"}});
    // 23 fixed variables, plus the proxy and the token file. The total catches a stray variable
    // that the checks by name below would miss.
    EXPECT_EQ(variables.size(), 23u + 2u);
    EXPECT_EQ(variables.at("HTTPS_PROXY"), "http://proxy:3128");
    EXPECT_EQ(variables.at("VMR_GIT_TOKEN_FILE"), "/tmp/token-1");
    // The fixed table wins over an inherited value of the same name.
    EXPECT_EQ(variables.at("LANG"), "C");
    EXPECT_FALSE(variables.contains("USER"));
    EXPECT_FALSE(variables.contains("SSH_AUTH_SOCK"));
    // A proxy is passed on under the name it came with; the upper-case one does not produce a
    // lower-case twin.
    EXPECT_FALSE(variables.contains("http_proxy"));
}

TEST(GitRunner, RunsGitWithInputAndExtraEnvironment)
{
    GitTestWorkspace test;
    const auto repository = test.repository();
    GitRunOptions options;
    options.input = DesktopCore::bytesOf("hello\n");
    // A blob's id depends only on its bytes, so a literal can be expected. It also shows that the
    // input arrived whole and was closed afterwards, because hash-object --stdin reads until the
    // end of its input.
    const auto hashed = value(test.runner.run({"hash-object", "--stdin"}, repository.root, none, options));
    EXPECT_EQ(hashed.status, 0);
    EXPECT_EQ(hashed.output(), "ce013625030ba8dba906f756967f9e9ca394464a\n");

    // Starts afresh, or the next command would be given the input of the previous one.
    options = {};
    options.extraEnvironment = {{"GIT_AUTHOR_NAME", "Extra"}, {"GIT_AUTHOR_EMAIL", "extra@example.org"}, {"LANG", "C.UTF-8"}};
    const auto variable = value(test.runner.run({"var", "GIT_AUTHOR_IDENT"}, repository.root, none, options));
    // The line goes on with the address and the current time, so only its beginning can be
    // compared.
    EXPECT_TRUE(variable.output().starts_with("Extra <")) << variable.output();
}

TEST(GitRunner, StartFailureAndCancellation)
{
    GitTestWorkspace test;
    GitRunner missing = test.runner;
    missing.installation.executable = test.folder / "no-git";
    const auto notStarted = missing.run({"status"}, test.workspace, none);
    ASSERT_FALSE(notStarted);
    EXPECT_TRUE(errorText(notStarted.error()).starts_with("Could not start git: ")) << errorText(notStarted.error());

    // Cancelled before the run begins. The marker file, which the script below makes as soon as it
    // runs, shows whether anything was started.
    DesktopCore::CancellationToken early;
    early.cancel();
    const std::string marker = test.folder / "started";
    GitRunner stubborn = test.runner;
    stubborn.installation.executable = test.folder / "stubborn-git";
    // The trap is set before the marker is made: once the marker exists, SIGTERM is certain to be
    // ignored. In the other order the cancellation could arrive before the trap and end the script
    // the easy way.
    test.write(stubborn.installation.executable, "#!/bin/sh\ntrap '' TERM\ntouch '" + marker + "'\nwhile :; do sleep 1; done\n");
    ::chmod(stubborn.installation.executable.c_str(), 0755);
    EXPECT_TRUE(stubborn.run({"status"}, test.workspace, early).error().isCancelled());
    EXPECT_FALSE(fs::exists(marker)) << "a cancelled run must start nothing";

    // A git that ignores SIGTERM is killed a second later, and the run still reports cancellation.
    DesktopCore::CancellationToken token;
    // run() blocks this thread until git has ended, so the cancellation has to come from another
    // one. Waiting for the marker keeps it from arriving before the script has started.
    std::thread canceller([&] {
        EXPECT_TRUE(TestSupport::eventually([&] { return fs::exists(marker); }, "the stubborn git started"));
        token.cancel();
    });
    const auto cancelled = stubborn.run({"status"}, test.workspace, token);
    // Joined before the ASSERT below, which leaves the test when it fails; destroying a thread
    // that is still joinable would end the whole test program.
    canceller.join();
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(cancelled.error().isCancelled());

    // A git that a signal ends (not a cancellation) reports the signal's number as its status.
    GitRunner killed = test.runner;
    killed.installation.executable = test.folder / "killed-git";
    // $$ is the shell's own process id, and SIGKILL cannot be caught, so the script surely ends by
    // a signal and not by an exit code.
    test.write(killed.installation.executable, "#!/bin/sh\nkill -KILL $$\n");
    ::chmod(killed.installation.executable.c_str(), 0755);
    const auto ended = killed.run({"status"}, test.workspace, none);
    ASSERT_TRUE(ended) << ended.error().description();
    // A death by signal is a finished run with a status, not an error of the runner. SIGKILL is 9,
    // which is why the wording below speaks of exit code 9.
    EXPECT_EQ(ended->status, SIGKILL);
    EXPECT_EQ(GitCommandError::from({"status"}, *ended).errorDescription(), "git status failed (exit code 9).");
}

TEST(GitRunner, BaseEnvironmentIsExactlyTheFixedTable)
{
    GitTestWorkspace test;
    const char* temporary = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both give "/tmp". Trailing slashes are cut, so "/var/tmp//"
    // becomes "/var/tmp", while the length check keeps a lone "/" from becoming empty.
    std::string tmp = temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
    while (tmp.size() > 1 && tmp.back() == '/')
        tmp.pop_back();
    const std::string home = test.support->home();
    const std::string askpass = test.support->askpass();
    // Compared as a whole map, so an added, missing or changed variable fails the test. A change
    // to the runner's table has to be made here too.
    const std::map<std::string, std::string> expected = {
        {"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"},
        {"HOME", home},
        {"XDG_CONFIG_HOME", home},
        {"TMPDIR", tmp},
        {"LANG", "C"},
        {"LC_ALL", "C"},
        {"GIT_CONFIG_NOSYSTEM", "1"},
        {"GIT_CONFIG_GLOBAL", "/dev/null"},
        {"GIT_ATTR_NOSYSTEM", "1"},
        {"GIT_TERMINAL_PROMPT", "0"},
        {"GIT_ASKPASS", askpass},
        {"SSH_ASKPASS", askpass},
        {"GIT_PAGER", "cat"},
        {"PAGER", "cat"},
        {"GIT_EDITOR", ":"},
        {"GIT_SEQUENCE_EDITOR", ":"},
        {"GIT_MERGE_AUTOEDIT", "no"},
        {"GIT_ALLOW_PROTOCOL", "https"},
        {"GIT_PROTOCOL_FROM_USER", "0"},
        {"GIT_CEILING_DIRECTORIES", "/Users/a"},
        {"GIT_LITERAL_PATHSPECS", "1"},
        {"GIT_ADVICE", "0"},
        {"GIT_NO_REPLACE_OBJECTS", "1"},
    };
    GitRunner runner{GitInstallation{"/usr/bin/git"}, test.support, "/Users/a/Project", false};
    // The inherited GIT_CONFIG_GLOBAL must not displace /dev/null, or git would read a user's own
    // settings again.
    EXPECT_EQ(runner.environment(std::nullopt, {{"GIT_CONFIG_GLOBAL", "/home/jan/.gitconfig"}}), expected);

    // What git is handed is that table, with the extra variables laid over it.
    GitRunner printing = scriptedGit(test, "env-git", "/usr/bin/env\n");
    printing.workspaceRoot = "/Users/a/Project";
    printing.allowFileProtocol = false;
    GitRunOptions options;
    options.extraEnvironment = {{"GIT_OPTIONAL_LOCKS", "0"}};
    const auto printed = value(printing.run({"status"}, test.workspace, none, options));
    std::map<std::string, std::string> seen;
    std::istringstream lines(printed.output());
    for (std::string line; std::getline(lines, line);) {
        // Split at the first '=' only, as a value may contain more of them. Output lines without
        // one are no variables and are skipped.
        const auto equals = line.find('=');
        if (equals != std::string::npos) seen[line.substr(0, equals)] = line.substr(equals + 1);
    }
    for (const char* own : {"PWD", "OLDPWD", "SHLVL", "_"})
        seen.erase(own); // the shell's own
    auto withExtra = expected;
    withExtra["GIT_OPTIONAL_LOCKS"] = "0";
    // run() lets the proxies of the test process itself through. On a machine that has them set
    // they belong to the expected result, under exactly the names found.
    for (const char* proxy :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        if (const char* found = std::getenv(proxy)) withExtra[proxy] = found;
    }
    EXPECT_EQ(seen, withExtra);
}

// Covers both orders in which a cancellation and the attachment of a child can meet.
TEST(ProcessRunner, ACancellationBeforeAttachmentPreventsTheLaunch)
{
    struct Case {
        const char* name;
        bool cancelFirst;
        // What attach() should answer. False means the cancellation came first and the child must
        // not be started.
        bool attached;
    };
    for (const Case& c :
         {Case{"cancelled, then attached", true, false}, Case{"attached, then cancelled", false, true}}) {
        ProcessRunner::Handle handle;
        auto child = std::make_shared<ProcessRunner::Child>();
        if (c.cancelFirst) handle.cancel();
        EXPECT_EQ(handle.attach(child), c.attached) << c.name;
        if (!c.cancelFirst) handle.cancel();
        // A child not started yet is neither signalled nor cut off: it would run to its end.
        EXPECT_FALSE(child->isRunning()) << c.name;
        EXPECT_FALSE(child->hasEnded()) << c.name;
    }

    // The runner attaches before it starts anything: a token cancelled at any moment before
    // attachment gives the cancellation and leaves the program unstarted.
    GitTestWorkspace test;
    const std::string marker = test.folder / "started";
    DesktopCore::CancellationToken early;
    early.cancel();
    // The same rule through the whole runner: with a token cancelled beforehand, the touch must
    // not happen and the error must be a cancellation, not a failed start.
    const auto cancelled = ProcessRunner::run("/bin/sh", {"-c", "touch '" + marker + "'"}, test.workspace,
                                              {{"PATH", "/usr/bin:/bin"}}, std::nullopt, nullptr, early);
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(cancelled.error().isCancelled());
    EXPECT_FALSE(fs::exists(marker));
}

// Checks that ending or cancelling git leaves a process it started alone, even though both share a
// process group.
TEST(GitRunner, SignalsReachGitAloneNotWhatItStarted)
{
    struct Case {
        const char* name;
        bool cancel;
    };
    for (const Case& c : {Case{"git exits", false}, Case{"git is cancelled", true}}) {
        GitTestWorkspace test;
        // The script writes the number to a ".new" file and renames it. A file at this path is
        // therefore complete, and whoever waits for it to exist never reads half a number.
        const std::string helperPid = test.folder / "helper-pid";
        // The helper runs in git's process group, with none of git's pipes.
        const GitRunner git = scriptedGit(test, "helper-git",
                                          "/bin/sleep 300 </dev/null >/dev/null 2>&1 &\necho $! > '" + helperPid +
                                              ".new'\n"
                                              "/bin/mv '" +
                                              helperPid + ".new' '" + helperPid + "'\n" +
                                              (c.cancel ? "while :; do /bin/sleep 1; done\n" : "exit 0\n"));
        DesktopCore::CancellationToken token;
        // The thread is made in both cases, so the join below holds for both; without a
        // cancellation it returns at once.
        std::thread canceller([&] {
            if (!c.cancel) return;
            EXPECT_TRUE(TestSupport::eventually([&] { return fs::exists(helperPid); }, "the helper started"));
            token.cancel();
        });
        const auto outcome = git.run({"status"}, test.workspace, token);
        canceller.join();
        // Covers both rows: the cancelled run must report cancellation, and the other one must
        // not.
        EXPECT_EQ(!outcome && outcome.error().isCancelled(), c.cancel) << c.name;
        const std::string pid = test.read(helperPid);
        // echo ends the number with a newline, which has no place in a /proc path.
        const std::string trimmedPid = pid.substr(0, pid.find('\n'));
        // The helper sleeps for 300 seconds, far beyond the run, so if it is gone a signal must
        // have reached it. It is killed right after this check, or it would outlive the test.
        EXPECT_TRUE(processRuns(trimmedPid)) << c.name << ": the helper was signalled with git";
        ::kill(std::stoi(trimmedPid), SIGKILL);
    }
}

// A run is over when git's output is closed, not when git has exited. The first half shows that
// late output is kept, the second that a cancellation still ends the wait.
TEST(GitRunner, OutputIsReadToItsEndAfterGitEnded)
{
    GitTestWorkspace test;
    const std::string gitPid = test.folder / "git-pid";
    // The helper loops until this file exists, which lets the test choose the moment of the late
    // output.
    const std::string go = test.folder / "go";
    // The helper keeps git's standard output and writes to it only after git has ended.
    const GitRunner git = scriptedGit(test, "leaving-git",
                                      "(while [ ! -e '" + go +
                                          "' ]; do /bin/sleep 0.01; done; echo late) &\n"
                                          "echo early\necho $$ > '" +
                                          gitPid + ".new'\n/bin/mv '" + gitPid + ".new' '" + gitPid + "'\n");
    // Runs beside the blocked run(): it waits until git has ended and only then releases the
    // helper, so "late" cannot have been written while git was alive.
    std::thread releaser([&] {
        EXPECT_TRUE(TestSupport::eventually(
            [&] {
                if (!fs::exists(gitPid)) return false;
                const std::string pid = test.read(gitPid);
                const char state = processState(pid.substr(0, pid.find('\n')));
                // Both answers mean that git has ended: 'Z' while nobody has collected it yet, 0
                // once that has been done.
                return state == 0 || state == 'Z';
            },
            "git ended"));
        test.write(go, "");
    });
    const auto result = value(git.run({"status"}, test.workspace, none));
    releaser.join();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output(), "early\nlate\n");

    // Cancelling a run whose git has ended while such a helper still holds the pipes ends the run.
    const std::string helperPid = test.folder / "holder-pid";
    // This helper keeps the pipes open for 300 seconds, so without the cancellation the run would
    // go on waiting for their end.
    const GitRunner holding = scriptedGit(test, "holding-git",
                                          "/bin/sleep 300 &\necho $! > '" + helperPid + "'\necho $$ > '" + gitPid +
                                              ".new'\n/bin/mv '" + gitPid + ".new' '" + gitPid + "'\n");
    // The path is used again. With the first script's number still there, the canceller would look
    // at the wrong process.
    fs::remove(gitPid);
    DesktopCore::CancellationToken token;
    std::thread canceller([&] {
        EXPECT_TRUE(TestSupport::eventually(
            [&] {
                if (!fs::exists(gitPid)) return false;
                const std::string pid = test.read(gitPid);
                // Only a zombie counts here, unlike above: the run is still waiting on the pipes
                // and has not collected git yet. The cancellation thus falls exactly between git's
                // end and the end of its output.
                return processState(pid.substr(0, pid.find('\n'))) == 'Z';
            },
            "the holding git ended"));
        token.cancel();
    });
    const auto cancelled = holding.run({"status"}, test.workspace, token);
    canceller.join();
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(cancelled.error().isCancelled());
    const std::string pid = test.read(helperPid);
    ::kill(std::stoi(pid.substr(0, pid.find('\n'))), SIGKILL);
}

// The description is git's own output when there is some, and a sentence with the exit code when
// there is none.
TEST(GitRunner, ErrorDescriptionPrefersGitsOwnWords)
{
    struct Case {
        GitCommandError error;
        std::string description;
    };
    // Both texts are trimmed and joined by a newline, the first one in front. If nothing is left,
    // the sentence names only the first argument: {"status", "--porcelain=v1"} gives "git status
    // failed". Without arguments that name is empty, which leaves the two spaces in the third row.
    const Case cases[] = {
        {{{"push"}, 1, "\n\nfatal: no such remote\n\n", ""}, "fatal: no such remote"},
        {{{"status", "--porcelain=v1"}, 128, "", ""}, "git status failed (exit code 128)."},
        {{{}, 2, "  ", " \n"}, "git  failed (exit code 2)."},
        {{{"pull"}, 1, "error: one", "out two\n"}, "error: one\nout two"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.errorDescription(), c.description);
}

// Checks the order in which places for git are tried, and then which of them is chosen.
TEST(GitInstallation, CandidatesInOrderEachOnce)
{
    struct Case {
        std::optional<std::string> developerFolder;
        std::vector<std::string> candidates;
    };
    const std::string tools = "/Library/Developer/CommandLineTools/usr/bin/git";
    const Case cases[] = {
        {std::nullopt, {tools, "/usr/bin/git", "/opt/homebrew/bin/git", "/usr/local/bin/git"}},
        {"/Applications/Xcode.app/Contents/Developer",
         {"/Applications/Xcode.app/Contents/Developer/usr/bin/git", tools, "/usr/bin/git", "/opt/homebrew/bin/git",
          "/usr/local/bin/git"}},
        // The developer folder of the command-line tools names the second candidate; it stays first, once.
        {"/Library/Developer/CommandLineTools", {tools, "/usr/bin/git", "/opt/homebrew/bin/git", "/usr/local/bin/git"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GitInstallation::candidatePaths(c.developerFolder), c.candidates) << c.developerFolder.value_or("none");

    // The first candidate that is an executable file wins, whatever follows it.
    TestSupport::TemporaryFolder folder{"korvane-git-install"};
    // Makes a small script with or without the execute permission. The stream is a temporary and
    // is closed at the end of its statement, before the permissions change.
    const auto program = [&](const std::string& name, bool executable) {
        const std::string path = folder / name;
        std::ofstream(path) << "#!/bin/sh\n";
        fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
        return path;
    };
    const std::string developerGit = program("developer-git", true);
    const std::string brewGit = program("brew-git", true);
    const std::string plainFile = program("plain-file", false);
    // A missing path is passed over, and the earlier of two usable programs wins.
    EXPECT_EQ(GitInstallation::firstExecutable({folder / "missing", developerGit, brewGit}), GitInstallation{developerGit});
    // A folder usually carries execute bits too, so the permission alone is not enough: the
    // candidate must also be a file.
    EXPECT_EQ(GitInstallation::firstExecutable({plainFile, folder.folder("a-folder"), brewGit}), GitInstallation{brewGit});
    EXPECT_EQ(GitInstallation::firstExecutable({plainFile, folder / "missing"}), std::nullopt);
}

// The tool's answer counts only if it ran, exited with 0 and printed an absolute path; anything
// else gives no folder instead of an error.
TEST(GitInstallation, DeveloperFolderOnlyFromAnAbsoluteAnswer)
{
    TestSupport::TemporaryFolder folder{"korvane-git-developer"};
    struct Case {
        std::string name;
        std::string script; // the body after the shebang line; empty: no such tool
        bool executable;
        std::optional<std::string> folder;
    };
    // The first script answers only when its first argument is -p, so it checks the call as well.
    // Its answer has spaces in front and an empty line behind, which must be trimmed away. The
    // failing one prints a good path but exits with 2, so the exit code outweighs the output.
    const Case cases[] = {
        {"absolute", "[ \"$1\" = -p ] && printf '  /opt/Developer\\n\\n'\n", true, "/opt/Developer"},
        {"relative", "printf 'Developer\\n'\n", true, std::nullopt},
        {"failing", "printf '/opt/Developer\\n'; exit 2\n", true, std::nullopt},
        {"empty", "exit 0\n", true, std::nullopt},
        {"not-executable", "printf '/opt/Developer\\n'\n", false, std::nullopt},
        {"missing", "", true, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string tool = folder / c.name;
        // An empty body makes no file at all, which is the case of a tool that is not installed.
        if (!c.script.empty()) {
            std::ofstream(tool) << "#!/bin/sh\n" << c.script;
            fs::permissions(tool, c.executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
        }
        EXPECT_EQ(GitInstallation::developerDirectory(tool), c.folder) << c.name;
    }
}

// Checks that the support folder's files are open to their owner alone, and which prompts the
// askpass program answers.
TEST(GitSupportFolder, PrivateFilesAndAskpassAnswers)
{
    GitTestWorkspace test;
    struct stat info {};
    ASSERT_EQ(::stat(test.support->folder().c_str(), &info), 0);
    // The mask leaves only the permission bits; st_mode also holds the file type. 0700 lets the
    // owner in and nobody else.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(test.support->askpass().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const auto tokenFile = test.support->makeTokenFile("tok-123");
    ASSERT_TRUE(tokenFile);
    ASSERT_EQ(::stat(tokenFile->c_str(), &info), 0);
    // The token file is only read, never run, so it lacks the execute bit that the askpass program
    // needs.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The token is stored with a newline behind it, and the askpass program's answer below ends in
    // one as well.
    EXPECT_EQ(test.read(*tokenFile), "tok-123\n");
    // A temporary folder that does not exist yet is made with its parents.
    const auto nested = ToolsGit::GitSupportFolder::create(test.folder.folder("tmp") + "/not/yet");
    ASSERT_TRUE(nested) << nested.error();
    ASSERT_EQ(::stat((*nested)->folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    struct Case {
        std::string prompt;
        bool withToken;
        std::string answer;
        int status;
    };
    // git asks for the name first and then for the password, with that name in the address.
    // Answers are given only for github.com and only for the name x-access-token. Another host,
    // another name or a missing token file gives no output and status 1, so the token is not
    // handed out for an address it is not meant for.
    const Case cases[] = {
        {"Username for 'https://github.com': ", true, "x-access-token\n", 0},
        {"Password for 'https://x-access-token@github.com': ", true, "tok-123\n", 0},
        {"Username for 'https://github.com': ", false, "", 1},
        {"Username for 'https://gitlab.com': ", true, "", 1},
        {"Password for 'https://someone@github.com': ", true, "", 1},
    };
    for (const auto& c : cases) {
        // The token reaches the program only through the file named in VMR_GIT_TOKEN_FILE; leaving
        // that variable out is the case without a token. PATH is there for the commands the
        // program may use.
        const DesktopAgent::ProcessEnvironment environment =
            c.withToken ? DesktopAgent::ProcessEnvironment{{"PATH", "/usr/bin:/bin"}, {"VMR_GIT_TOKEN_FILE", *tokenFile}}
                        : DesktopAgent::ProcessEnvironment{{"PATH", "/usr/bin:/bin"}};
        // Started the way git does it, with the prompt as the single argument.
        const auto output = DesktopAgent::ChildProcess::run(test.support->askpass(), {c.prompt}, environment, std::nullopt, 30);
        ASSERT_TRUE(output);
        EXPECT_EQ(output->exitCode, c.status) << c.prompt;
        EXPECT_EQ(output->stdoutText, c.answer) << c.prompt;
    }
}

// --- opening and settings ------------------------------------------------------------------------

TEST(GitRepositoryOpen, OnlyRepositoriesWhollyInsideTheWorkspace)
{
    GitTestWorkspace test;
    const auto repository = test.repository("quiz", "a.txt");
    // None of the last three folders exists. The search starts from what does exist above them and
    // still finds the repository.
    const auto below = value(GitRepository::open(test.workspace + "/quiz/not/yet/there", test.runner, none));
    ASSERT_TRUE(below);
    EXPECT_EQ(below->root, repository.root);

    // The link's path lies inside the workspace but leads outside it, so the decision must rest on
    // the resolved path.
    fs::create_symlink(test.outside, test.workspace + "/escape");
    EXPECT_FALSE(value(GitRepository::open(test.workspace + "/escape", test.runner, none)));

    // A working tree whose git folder lies outside the workspace.
    test.sh(test.outside, "git init -q --separate-git-dir=" + test.outside + "/sep.git " + test.workspace + "/linked");
    EXPECT_FALSE(value(GitRepository::open(test.workspace + "/linked", test.runner, none)));

    // The workspace's parent is a repository: discovery stops at the workspace.
    test.sh(test.folder.path().string(), "git init -q .");
    fs::create_directories(test.workspace + "/plain");
    EXPECT_FALSE(value(GitRepository::open(test.workspace + "/plain", test.runner, none)));
}

// Settings that could redirect git or weaken its checks stop the work, and configured filters are
// answered with settings that switch them off.
TEST(GitRepositorySettings, RefusedSettingsAndFilterOverrides)
{
    GitTestWorkspace test;
    const auto repository = test.repository();
    struct Case {
        std::string key;
        std::string value;
        // A setting that only a merge uses is refused only when a merge is coming; the rest of the
        // work can go on with it.
        bool refusedWhenMerging;
        bool refusedOtherwise;
    };
    // The value counts as well as the name: merge.verifySignatures is refused as true and accepted
    // as false, and http.sslVerify as true only repeats git's default. An ordinary remote address
    // is accepted.
    const Case cases[] = {
        {"core.worktree", "/tmp", true, true},
        {"remote.origin.pushurl", "https://example.org/x.git", true, true},
        {"url.https://evil.example/.insteadOf", "https://github.com/", true, true},
        {"http.https://github.com/.sslVerify", "false", true, true},
        {"http.proxy", "http://proxy", true, true},
        {"merge.ours.driver", "true", true, false},
        {"merge.verifySignatures", "true", true, false},
        {"merge.verifySignatures", "false", false, false},
        {"remote.origin.url", "https://github.com/a/b.git", false, false},
        {"http.sslVerify", "true", false, false},
    };
    for (const auto& c : cases) {
        // Each setting is made alone and removed at the end of its round, so a refusal can only
        // come from the row being checked.
        test.sh(repository.root, "git config '" + c.key + "' '" + c.value + "'");
        for (bool merging : {true, false}) {
            const auto checked = repository.checkProjectSettings(merging, none);
            const bool refused = merging ? c.refusedWhenMerging : c.refusedOtherwise;
            EXPECT_EQ(!checked.has_value(), refused) << c.key << " merging=" << merging;
            if (!checked) {
                // Named as git lists it: section and variable in lower case.
                std::string lower = c.key;
                // git lowers the section and the variable but keeps the case of the part between
                // them. Lowering the whole key works because the middle parts in this table are
                // lower case already. The parameter is unsigned char because std::tolower is
                // undefined for negative values.
                std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
                EXPECT_NE(errorText(checked.error()).find("contain " + lower + ", which"), std::string::npos) << errorText(checked.error());
            }
        }
        test.sh(repository.root, "git config --unset '" + c.key + "'");
    }

    // "Other.Name" holds a dot and capitals, so a filter's name has to be taken as everything
    // between the first and the last dot, unchanged. Each filter found gets all four overrides,
    // also for commands it does not set, and required=false because git fails on a required filter
    // that has no command.
    test.sh(repository.root, "git config filter.lfs.clean 'x' && git config filter.lfs.smudge 'y' && "
                             "git config filter.Other.Name.process 'z'");
    EXPECT_EQ(value(repository.checkProjectSettings(false, none)),
              (std::vector<std::string>{"filter.Other.Name.clean=", "filter.Other.Name.smudge=", "filter.Other.Name.process=",
                                        "filter.Other.Name.required=false", "filter.lfs.clean=", "filter.lfs.smudge=",
                                        "filter.lfs.process=", "filter.lfs.required=false"}));
}

// --- status, history and diffs -------------------------------------------------------------------

TEST(GitRepositoryStatus, NewRepositoryChangesAndPathOrder)
{
    GitTestWorkspace test;
    const auto repository = test.repository();
    // Written in an order other than the expected one, so that the list comes out sorted only if
    // status sorts it.
    for (const auto* path : {"src/b.txt", "src/a/z.txt", "README.md", "Src"}) test.write(repository.root + "/" + path, "x\n");
    test.sh(repository.root, "git add README.md");
    // There is no commit yet: the branch already has a name, but there is no history to list, and
    // that must not be an error.
    auto info = value(repository.statusInfo(5, none));
    EXPECT_EQ(info.branch, "main");
    EXPECT_FALSE(info.unpushed);
    EXPECT_TRUE(info.recent.empty());
    // Capitals sort before small letters, so "Src" precedes "src/a/z.txt". The untracked folder
    // src appears as its separate files, not as one entry.
    EXPECT_EQ(paths(info.changes), (std::vector<std::string>{"README.md", "Src", "src/a/z.txt", "src/b.txt"}));
    // The last field tells whether the change is staged: README.md was added, Src was not.
    EXPECT_EQ(info.changes[0], (GitFileChange{"README.md", FileState::newFile, true}));
    EXPECT_EQ(info.changes[1], (GitFileChange{"Src", FileState::newFile, false}));

    test.sh(repository.root, "git add -A && git commit -qm 'first line\n\nbody' && git mv Src Moved && "
                             "echo more >> README.md && echo y > src/b.txt && git add src/b.txt && rm src/a/z.txt");
    const auto changes = value(repository.status({}, none));
    // A rename is shown as its two halves, Src deleted and Moved new, both staged by git mv. The
    // edits made without git add carry false.
    EXPECT_EQ(changes, (std::vector<GitFileChange>{{"Moved", FileState::newFile, true},
                                                   {"README.md", FileState::modified, false},
                                                   {"Src", FileState::deleted, true},
                                                   {"src/a/z.txt", FileState::deleted, false},
                                                   {"src/b.txt", FileState::modified, true}}));
    // A path that matches nothing gives an empty list, not a failure.
    EXPECT_TRUE(value(repository.status({"nothing-here"}, none)).empty());

    info = value(repository.statusInfo(5, none));
    ASSERT_EQ(info.recent.size(), 1u);
    // Only the first line of the commit message is shown; the body is left out.
    EXPECT_EQ(info.recent[0].message, "first line");
    EXPECT_EQ(info.recent[0].author, "Setup");
    EXPECT_EQ(info.recent[0].id.size(), 7u);
    // Commit times are whole seconds, so the milliseconds in the date are zero.
    EXPECT_TRUE(info.recent[0].date.ends_with(".000Z"));
    EXPECT_FALSE(info.unpushed) << "no remote: cannot be told";

    test.sh(repository.root, "git remote add upstream https://example.org/u.git");
    info = value(repository.statusInfo(5, none));
    // The only remote is found even though it is not called origin. Adding it contacts nobody, so
    // the address need not answer.
    EXPECT_EQ(info.remote, (GitRemote{"upstream", "https://example.org/u.git"}));
    EXPECT_EQ(info.unpushed, true) << "never pushed";

    test.sh(repository.root, "git checkout -q --detach");
    info = value(repository.statusInfo(5, none));
    // Without a branch there is nothing to compare with the remote, so the question of unpushed
    // work has no answer, while the history is still listed.
    EXPECT_FALSE(info.branch);
    EXPECT_FALSE(info.unpushed);
    EXPECT_EQ(info.recent.size(), 1u);
}

// Covers a changed, a deleted, a new and a binary file, first as counts for the whole project and
// then as a patch for one path at a time.
TEST(GitRepositoryDiff, LineCountsPatchesAndBinaryFiles)
{
    GitTestWorkspace test;
    const auto repository = test.repository();
    test.write(repository.root + "/keep.txt", "a\nb\nc\n");
    test.write(repository.root + "/gone.txt", "x\ny\n");
    // The length is given because the text holds a zero byte, at which a plain literal would end.
    // That byte is what makes git treat the file as binary.
    test.write(repository.root + "/blob.bin", std::string("a\0b", 3));
    test.sh(repository.root, "git add -A && git commit -qm base");
    test.write(repository.root + "/keep.txt", "a\nB\nc\n");
    test.write(repository.root + "/new.txt", "1\n2\n3\n");
    // Text now, but the committed version is binary, so the pair still counts as binary and has no
    // line counts.
    test.write(repository.root + "/blob.bin", "text now\n");
    fs::remove(repository.root + "/gone.txt");

    // Without a path the files come with counts but no patch. new.txt is included although it was
    // never added to the index.
    const auto all = value(repository.diff(std::nullopt, none));
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0], (FileDiff{"blob.bin", FileState::modified, 0, 0, true, std::nullopt}));
    EXPECT_EQ(all[1], (FileDiff{"gone.txt", FileState::deleted, 0, 2, std::nullopt, std::nullopt}));
    // A changed line counts as one removed and one added.
    EXPECT_EQ(all[2], (FileDiff{"keep.txt", FileState::modified, 1, 1, std::nullopt, std::nullopt}));
    EXPECT_EQ(all[3], (FileDiff{"new.txt", FileState::newFile, 3, 0, std::nullopt, std::nullopt}));

    // The patch holds only the changed lines: the unchanged a and c around them and git's headers
    // are left out.
    EXPECT_EQ(value(repository.diff("keep.txt", none)).at(0).patch, "- b\n+ B");
    EXPECT_EQ(value(repository.diff("new.txt", none)).at(0).patch, "+ 1\n+ 2\n+ 3");
    EXPECT_EQ(value(repository.diff("gone.txt", none)).at(0).patch, "- x\n- y");
    // A file that the last commit does not have gives an empty result instead of an error.
    EXPECT_FALSE(value(repository.contentAtHead("new.txt", none)));
    // These are the committed bytes; the file on disk already has "B" in its second line.
    EXPECT_EQ(value(repository.contentAtHead("keep.txt", none)), DesktopCore::bytesOf("a\nb\nc\n"));
}

TEST(GitRepositoryDiff, LinksShowAsLinksNeverAsWhatTheyPointAt)
{
    GitTestWorkspace test;
    const auto repository = test.repository();
    // Lies outside the workspace. If a link were followed, this text would show up in a patch.
    const std::string secret = test.outside + "/secret.txt";
    test.write(secret, "OUTSIDE SECRET\n");
    test.write(repository.root + "/plain.txt", "plain\n");
    fs::create_symlink("plain.txt", repository.root + "/kept-link");
    test.sh(repository.root, "git add -A && git commit -qm base");
    // A tracked file turned into a link out of the workspace, a new link and a changed one.
    fs::remove(repository.root + "/plain.txt");
    fs::create_symlink(secret, repository.root + "/plain.txt");
    fs::create_symlink(secret, repository.root + "/new-link");
    fs::remove(repository.root + "/kept-link");
    fs::create_symlink(secret, repository.root + "/kept-link");

    struct Case {
        std::string path;
        std::string patch;
    };
    // A link's content is the path it points to. The row for kept-link therefore shows the old
    // target and the new one, and the row for plain.txt goes from the file's text to a path.
    const Case cases[] = {
        {"plain.txt", "- plain\n+ " + secret},
        {"new-link", "+ " + secret},
        {"kept-link", "- plain.txt\n+ " + secret},
    };
    for (const auto& c : cases) {
        const auto diffs = value(repository.diff(c.path, none));
        ASSERT_EQ(diffs.size(), 1u) << c.path;
        EXPECT_EQ(diffs[0].patch, c.patch) << c.path;
    }
    // A link counts as a single line, its target, in each of the three changes.
    for (const auto& diff : value(repository.diff(std::nullopt, none))) EXPECT_EQ(diff.added, 1) << diff.path;
}

// --- saving ---------------------------------------------------------------------------------------

TEST(GitRepositoryCommit, AuthorAndSecretsLeftOut)
{
    GitTestWorkspace test;
    const auto repository = test.repository();
    // A home folder of the test's own, so the result does not depend on the settings of whoever
    // runs it.
    const std::string home = test.folder.folder("home");
    test.write(home + "/.gitconfig", "[user]\n  name = \"Ada\"\n  email = ada@example.org\n[user]\n  name = Other\n");
    // The quotes are removed from the name, and the name in the second [user] section does not
    // replace the first one.
    EXPECT_EQ(value(repository.author(std::nullopt, home, none)), (GitAuthor{"Ada", "ada@example.org"}));
    test.sh(repository.root, "git config user.name Repo");
    // Name and address are looked up separately: the repository's own name goes before the home
    // folder's, while the address still comes from there. With both found, the given account is
    // not used.
    EXPECT_EQ(value(repository.author(GitHubAccount{"t", "octo", 42}, home, none)), (GitAuthor{"Repo", "ada@example.org"}));

    test.write(repository.root + "/index.html", "<p>hi</p>\n");
    test.write(repository.root + "/.env", "KEY=1\n");
    test.write(repository.root + "/config.js", "const token = 'ghp_" + std::string(36, 'a') + "';\n");
    // Staged in advance, to show that a file already in the index is left out of the commit too,
    // not just one that has yet to be added.
    test.sh(repository.root, "git add config.js");
    const GitAuthor author{"Writer", "writer@example.org"};
    // The second line begins with '#', which git drops as a comment when it cleans up an edited
    // message; here it has to survive.
    const auto outcome = value(repository.commit("Vragen toegevoegd\n# kept", author, {}, none));
    EXPECT_TRUE(outcome.committed);
    ASSERT_TRUE(outcome.id);
    EXPECT_EQ(outcome.id->size(), 7u);
    // The flag tells how the file was before the commit, when it had not been staged.
    EXPECT_EQ(outcome.files, (std::vector<GitFileChange>{{"index.html", FileState::newFile, false}}));
    EXPECT_EQ(outcome.skipped, (std::vector<SkippedFile>{{".env", "secret file name"},
                                                         {"config.js", "contains a password, key or token"}}));
    // %cn is the committer: the given author is used for that role as well, not the name set in
    // the repository.
    EXPECT_EQ(test.sh(repository.root, "git log -1 --format=%an/%ae/%cn/%B"), "Writer/writer@example.org/Writer/Vragen toegevoegd\n# kept\n");
    // The staged secret was taken out of the index; both stay on disk.
    EXPECT_EQ(test.sh(repository.root, "git diff --cached --name-only"), "");
    EXPECT_TRUE(fs::exists(repository.root + "/config.js"));

    // Only the two files left out remain, so there is nothing to save. That is a success without
    // an id, and the files are named again so that the caller can explain it.
    const auto nothing = value(repository.commit("again", author, {}, none));
    EXPECT_FALSE(nothing.committed);
    EXPECT_FALSE(nothing.id);
    EXPECT_TRUE(nothing.files.empty());
    EXPECT_EQ(nothing.skipped.size(), 2u);

    fs::remove(repository.root + "/index.html");
    // A path that no longer exists on disk can still be chosen, which is how a deletion gets
    // committed. An empty message is accepted too.
    const auto removal = value(repository.commit("", author, {"index.html"}, none));
    EXPECT_TRUE(removal.committed);
    EXPECT_EQ(removal.files, (std::vector<GitFileChange>{{"index.html", FileState::deleted, false}}));
}

// --- branches, remotes, pull and push ------------------------------------------------------------

TEST(GitRepositoryBranches, ListCreateAndSwitch)
{
    GitTestWorkspace test;
    const auto empty = test.repository("empty");
    // Before the first commit main is the current branch but does not exist as a reference yet, so
    // the list stays empty.
    const auto none_ = value(empty.listBranches(none));
    EXPECT_EQ(none_.current, "main");
    EXPECT_TRUE(none_.branches.empty());

    const auto repository = test.repository("quiz", "a.txt");
    // Creating a branch also switches to it, as the current branch below shows.
    ok(repository.createBranch("feature/quiz", none));
    EXPECT_EQ(value(repository.listBranches(none)).branches, (std::vector<std::string>{"feature/quiz", "main"}));
    EXPECT_EQ(value(repository.listBranches(none)).current, "feature/quiz");
    // A link stored on main is written as a plain file holding its text when switching back.
    test.sh(repository.root, "git checkout -q main && ln -s a.txt link && git add link && git commit -qm link && "
                             "git checkout -q feature/quiz");
    ok(repository.switchBranch("main", none));
    EXPECT_EQ(test.read(repository.root + "/link"), "a.txt");
    EXPECT_FALSE(fs::is_symlink(repository.root + "/link"));
    // Restores the link and goes back to feature/quiz, the starting point for the refused and the
    // accepted switch below.
    test.sh(repository.root, "git checkout -q -- link && git checkout -q feature/quiz");

    const auto existing = repository.createBranch("main", none);
    ASSERT_FALSE(existing);
    ASSERT_TRUE(existing.error().as<GitCommandError>());
    // The error keeps only the command and its own arguments, without the fixed settings the
    // runner puts in front.
    EXPECT_EQ(existing.error().as<GitCommandError>()->arguments, (std::vector<std::string>{"checkout", "-q", "-b", "main"}));

    // A change to a tracked file blocks the switch, and the message says what to do about it.
    test.write(repository.root + "/a.txt", "changed\n");
    EXPECT_EQ(errorText(repository.switchBranch("main", none).error()),
              "There are changes that are not saved in a version yet. Commit them first, then switch.");
    test.sh(repository.root, "git checkout -q -- a.txt");
    // An untracked file does not block the switch, because it belongs to no version.
    test.write(repository.root + "/untracked.txt", "new\n");
    ok(repository.switchBranch("main", none));
    EXPECT_EQ(value(repository.currentBranch(none)), "main");
    // git would read a name that starts with a dash as an option. The error type shows that the
    // name was refused by a check of our own and did not come back as a failed git command.
    EXPECT_TRUE(repository.switchBranch("-bad", none).error().as<DesktopAgent::ToolFailure>());
}

// Takes two copies of one project through a first push, a rejected push, a conflicting pull and a
// pull that merges. Each stage builds on the state the one before it left, so their order matters.
TEST(GitRepositoryRemote, PushRejectedAndPullConflictAreUndoneAndWorded)
{
    GitTestWorkspace test;
    const std::string bare = test.bareRemote("shared");
    const auto mine = test.repository("mine", "a.txt");
    EXPECT_EQ(errorText(mine.remoteTarget("origin", true, none).error()),
              "This project is not connected to an online repository yet (no remote \"origin\").");
    EXPECT_EQ(errorText(mine.setRemote("file://" + bare, true, "bad name", none).error()), "Invalid remote name.");
    EXPECT_EQ(value(mine.setRemote("https://example.org/x.git", true, "origin", none)).url, "https://example.org/x.git");
    // The remote exists by now, so this call replaces its address instead of adding a second
    // remote.
    const auto target = value(mine.setRemote("file://" + bare, true, "origin", none));
    EXPECT_EQ(target.url, "file://" + bare);
    EXPECT_FALSE(mine.remoteTarget("origin", false, none)) << "file remotes only where allowed";

    // Nothing is online yet, so each committed file counts as not pushed.
    EXPECT_EQ(value(mine.unpushedFiles("origin", none)), (std::vector<std::string>{"a.txt"}));
    EXPECT_EQ(value(mine.push(std::nullopt, nullptr, none)), "main");
    EXPECT_TRUE(value(mine.unpushedFiles("origin", none)).empty());

    // Someone else pushes a change to the same line.
    const std::string theirs = test.outside + "/theirs";
    test.sh(test.outside, "git clone -q " + bare + " theirs && cd theirs && echo theirs > a.txt && git commit -qam theirs && git push -q");
    test.write(mine.root + "/a.txt", "mine\n");
    test.sh(mine.root, "git commit -qam mine");
    // Kept to prove that the failed pull moves the branch nowhere.
    const std::string before = test.sh(mine.root, "git rev-parse HEAD");

    // The online branch has a commit that is missing here, so git refuses the push. gitFailureText
    // turns that refusal into advice.
    const auto rejected = mine.push(std::nullopt, nullptr, none);
    ASSERT_FALSE(rejected);
    EXPECT_EQ(gitFailureText(rejected.error(), target),
              "The online version has changes that are not here yet. Run git_pull first, then push again.");
    // The rejected push must not have moved the local record of the online branch, or this list
    // would wrongly be empty.
    EXPECT_EQ(value(mine.unpushedFiles("origin", none)), (std::vector<std::string>{"a.txt"}));

    std::string progress;
    const auto conflicted = mine.pull(GitAuthor{"Me", "me@example.org"}, std::nullopt,
                                      [&](const std::string& chunk) { progress += chunk; }, none);
    ASSERT_FALSE(conflicted);
    EXPECT_EQ(gitFailureText(conflicted.error(), target),
              "The online changes and the changes here touch the same files, so they cannot be combined automatically. "
              "Ask the user which version to keep.");
    // Three signs that the merge was undone: the same commit, the file without conflict marks, and
    // no record of a merge still under way.
    EXPECT_EQ(test.sh(mine.root, "git rev-parse HEAD"), before);
    EXPECT_EQ(test.read(mine.root + "/a.txt"), "mine\n");
    EXPECT_FALSE(fs::exists(mine.root + "/.git/MERGE_HEAD"));

    // A non-conflicting change comes in as a merge version by the given author.
    test.sh(mine.root, "git reset -q --hard HEAD~1");
    test.sh(theirs, "echo b > b.txt && git add b.txt && git commit -qm b && git push -q");
    // A commit of our own makes the two histories diverge. Without it the pull could simply move
    // forward, and there would be no merge version whose author can be checked.
    test.write(mine.root + "/c.txt", "c\n");
    test.sh(mine.root, "git add c.txt && git commit -qm c");
    const auto pulled = value(mine.pull(GitAuthor{"Me", "me@example.org"}, std::nullopt, nullptr, none));
    EXPECT_EQ(pulled.branch, "main");
    EXPECT_NE(pulled.before, pulled.after);
    EXPECT_EQ(test.sh(mine.root, "git log -1 --format=%an"), "Me\n");
    // Nothing new is online, so the pull succeeds with the same commit before and after.
    const auto again = value(mine.pull(GitAuthor{"Me", "me@example.org"}, std::nullopt, nullptr, none));
    EXPECT_EQ(again.before, again.after);
}

// Once a push has reached the server, a git that cannot start for the HEAD lookup or the update of
// the local record of the online branch leaves the push a success; an abort of a halfway merge that
// cannot start leaves the pull's own error.
TEST(GitRepositoryRemote, AGitThatCannotStartAfterTheNetworkStepLeavesItsOutcome)
{
    const struct {
        const char* what;
        const char* trigger;
        // The number of starts left after the triggering run. With "push" and 0, the HEAD lookup
        // that follows is the start that fails. With 1 the lookup goes through and the update of
        // the record fails.
        int more;
        bool pull;
    } cases[] = {
        {"the HEAD lookup after a push", "push", 0, false},
        {"the update of the online branch's record", "push", 1, false},
        {"the abort of a conflicting pull", "MERGE_HEAD^{commit}", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GitTestWorkspace test;
        const std::string bare = test.bareRemote("shared");
        // Not const, because its runner is exchanged further down.
        auto mine = test.repository("mine", "a.txt");
        test.sh(mine.root, "git remote add origin file://" + bare);
        if (c.pull) {
            test.sh(mine.root, "git push -q origin main");
            test.sh(test.outside, "git clone -q " + bare +
                                      " theirs && cd theirs && echo theirs > a.txt && git commit -qam theirs && git push -q");
            test.write(mine.root + "/a.txt", "mine\n");
            test.sh(mine.root, "git commit -qam mine");
        }
        // Exchanged only after the preparation, so no earlier run uses up the remaining starts.
        mine.runner = gitThatStopsStarting(test, c.trigger, c.more);
        if (c.pull) {
            const auto pulled = mine.pull(GitAuthor{"Me", "me@example.org"}, std::nullopt, nullptr, none);
            ASSERT_FALSE(pulled);
            const auto* error = pulled.error().as<GitCommandError>();
            ASSERT_NE(error, nullptr) << errorText(pulled.error());
            // These are the arguments of the pull itself, so the reported error is the conflict
            // and not the abort that could not start.
            EXPECT_EQ(error->arguments, (std::vector<std::string>{"pull", "--no-rebase", "--no-edit", "--no-recurse-submodules",
                                                                  "--no-verify", "origin", "main"}));
            EXPECT_NE(error->status, 0);
        } else {
            EXPECT_EQ(value(mine.push(std::nullopt, nullptr, none)), "main");
            // The success is real: the online branch has the same commit as the local one.
            EXPECT_EQ(test.sh(bare, "git rev-parse main"), test.sh(mine.root, "git rev-parse HEAD")) << "the branch is online";
        }
        // Proves that the limit was reached. Had the operation used fewer starts than planned,
        // this run would still work and the case would have tested nothing.
        const auto after = mine.runner.run({"status"}, mine.root, none);
        ASSERT_FALSE(after) << "the git had stopped starting";
        EXPECT_TRUE(errorText(after.error()).starts_with("Could not start git: ")) << errorText(after.error());
    }
}

// git pushes to each address a remote has, while a caller is shown just one. Such a remote is
// therefore refused before anything is sent.
TEST(GitRepositoryRemote, ARemoteWithSeveralAddressesIsRefused)
{
    GitTestWorkspace test;
    const std::string shown = test.bareRemote("shown");
    const std::string hidden = test.bareRemote("hidden");
    const std::string included = test.outside + "/extra.gitconfig";
    // Gives origin a further address from a file outside the repository, so looking only at the
    // repository's own config file would miss it.
    test.write(included, "[remote \"origin\"]\n\turl = file://" + hidden + "\n");
    const auto mine = test.repository("mine", "a.txt");
    const struct {
        const char* name;
        std::string setup;
    } cases[] = {
        {"a second url", "git config --add remote.origin.url file://" + hidden},
        {"a second url in an included file", "git config include.path " + included},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test.sh(mine.root, "git remote add origin file://" + shown + " && " + c.setup);
        const auto target = mine.remoteTarget("origin", true, none);
        ASSERT_FALSE(target);
        EXPECT_EQ(errorText(target.error()), GitRepository::severalAddresses("origin"));
        const auto pushed = mine.push(std::nullopt, nullptr, none);
        ASSERT_FALSE(pushed);
        // A ToolFailure and not a failed git command: the push was stopped before git contacted an
        // address.
        EXPECT_TRUE(pushed.error().as<DesktopAgent::ToolFailure>());
        EXPECT_EQ(test.sh(hidden, "git for-each-ref"), "") << "nothing reached the address the card does not show";
        // The first case has no include.path, so unsetting it fails there; the ';' lets the
        // removal of the remote go ahead anyway. Removing the remote also clears both of its
        // addresses for the next round.
        test.sh(mine.root, "git config --unset-all include.path; git remote remove origin");
    }
}

TEST(GitRepositoryCreate, InitAndClone)
{
    GitTestWorkspace test;
    const std::string fresh = test.workspace + "/new/project";
    // The missing parent folder is made along the way.
    EXPECT_TRUE(value(GitRepository::create(fresh, test.runner, none)));
    EXPECT_EQ(test.read(fresh + "/.gitignore"), GitRepository::defaultIgnoreFile());
    EXPECT_FALSE(fs::exists(fresh + "/.git/hooks")) << "no template hooks";
    EXPECT_EQ(test.sh(fresh, "git symbolic-ref --short HEAD"), "main\n");

    const std::string linked = test.workspace + "/linked";
    fs::create_directories(linked);
    // The link points at a file that does not exist. A check that follows links would take the
    // name for free, and writing to it would create the file outside the workspace.
    fs::create_symlink(test.outside + "/target", linked + "/.gitignore");
    EXPECT_FALSE(value(GitRepository::create(linked, test.runner, none)));
    EXPECT_FALSE(fs::exists(test.outside + "/target")) << "the link is not followed";

    const std::string bare = test.bareRemote("source");
    const auto origin = test.repository("origin", "a.txt");
    test.sh(origin.root, "git push -q " + bare + " main");

    ok(GitRepository::clone(test.runner, "file://" + bare, test.workspace + "/copy", std::nullopt, nullptr, none));
    EXPECT_EQ(test.read(test.workspace + "/copy/a.txt"), "first\n");
    // Stored in the clone's own configuration, so later checkouts also write links as plain files.
    EXPECT_EQ(test.sh(test.workspace + "/copy", "git config core.symlinks"), "false\n");

    fs::create_directories(test.workspace + "/busy");
    // Even a single hidden file makes the folder count as not empty, so cloning never mixes with
    // files that are already there.
    test.write(test.workspace + "/busy/.DS_Store", "");
    EXPECT_EQ(errorText(GitRepository::clone(test.runner, "file://" + bare, test.workspace + "/busy", std::nullopt, nullptr, none).error()),
              "The target folder already exists and is not empty. Choose another folder name.");

    // After a failed clone the folders are as they were before: one that existed stays, without a
    // .git, and one made for the clone is removed again.
    fs::create_directories(test.workspace + "/emptyTarget");
    EXPECT_FALSE(GitRepository::clone(test.runner, "file://" + test.outside + "/missing.git", test.workspace + "/emptyTarget",
                                      std::nullopt, nullptr, none));
    EXPECT_TRUE(fs::exists(test.workspace + "/emptyTarget"));
    EXPECT_FALSE(fs::exists(test.workspace + "/emptyTarget/.git"));
    EXPECT_FALSE(GitRepository::clone(test.runner, "file://" + test.outside + "/missing.git", test.workspace + "/newTarget",
                                      std::nullopt, nullptr, none));
    EXPECT_FALSE(fs::exists(test.workspace + "/newTarget"));

    // A folder that cannot be made fails with the file system's own words, nothing around them.
    test.write(test.workspace + "/plain", "");
    std::error_code expected;
    // plain is a file, so no folder can be made below it. The same failing call is made here first
    // to get the system's own message, which keeps its wording out of the test.
    fs::create_directories(test.workspace + "/plain/sub", expected);
    ASSERT_TRUE(expected);
    const auto made = GitRepository::create(test.workspace + "/plain/sub", test.runner, none);
    ASSERT_FALSE(made);
    EXPECT_EQ(errorText(made.error()), expected.message());
    const auto cloned = GitRepository::clone(test.runner, "file://" + bare, test.workspace + "/plain/sub/copy",
                                             std::nullopt, nullptr, none);
    ASSERT_FALSE(cloned);
    EXPECT_EQ(errorText(cloned.error()), expected.message());
    EXPECT_EQ(test.read(test.workspace + "/plain"), "") << "the file in the way is left alone";
}

// A repository whose own configuration and attributes name programs: none of them may run.
TEST(GitRepositoryHostile, OwnConfigurationRunsNoProgram)
{
    GitTestWorkspace test;
    const std::string bare = test.bareRemote("hostile");
    const auto repository = test.repository("hostile", "a.txt");
    const std::string markers = test.folder.folder("markers");
    const auto program = [&](const std::string& name) {
        const std::string path = test.folder / ("evil-" + name);
        // Each program leaves a file with its own name, so a failure tells which one ran. The cat
        // passes the input through, so a filter that did run would not also break the git command.
        test.write(path, "#!/bin/sh\ntouch '" + markers + "/" + name + "'\ncat\n");
        ::chmod(path.c_str(), 0755);
        return path;
    };
    // Pager, file monitor and filter settings from an included file must be overridden just like
    // those in the repository's own config.
    const std::string included = test.folder / "included.gitconfig";
    test.write(included, "[core]\n\tpager = " + program("included-pager") + "\n\tfsmonitor = " + program("included-fsmonitor") +
                             "\n[filter \"sneaky\"]\n\tclean = " + program("included-clean") + "\n\tsmudge = " +
                             program("included-smudge") + "\n\trequired = true\n");
    // The remote is filled before the settings are added, so the preparation cannot start one of
    // the programs itself.
    test.sh(repository.root, "git remote add origin file://" + bare + " && git push -q origin main");
    const std::string config =
        "[core]\n\tfsmonitor = " + program("fsmonitor") + "\n\tsshCommand = " + program("ssh") + "\n\tpager = " + program("pager") +
        "\n\teditor = " + program("editor") + "\n\thooksPath = " + test.folder.folder("hooks") + "\n[diff]\n\texternal = " +
        program("external-diff") + "\n[filter \"evil\"]\n\tclean = " + program("clean") + "\n\tsmudge = " + program("smudge") +
        "\n\tprocess = " + program("process") + "\n\trequired = true\n[credential]\n\thelper = !" + program("credential") +
        "\n[gpg]\n\tprogram = " + program("gpg") + "\n[commit]\n\tgpgSign = true\n[include]\n\tpath = " + included + "\n";
    // Appended, so the settings and the remote that git wrote earlier remain. Writing the text
    // directly also avoids running git while the file is only half made.
    std::ofstream(repository.root + "/.git/config", std::ios::app) << config;
    for (const auto* hook : {"pre-commit", "post-commit", "pre-push", "post-merge", "post-checkout"}) {
        const std::string path = test.folder / (std::string("hooks/") + hook);
        test.write(path, "#!/bin/sh\ntouch '" + markers + "/hook-" + hook + "'\n");
        ::chmod(path.c_str(), 0755);
    }
    // The filters do nothing until attributes tie files to them. For an attribute the last
    // matching line wins, so a.txt gets the filter from the included file and the other files get
    // "evil".
    test.write(repository.root + "/.gitattributes", "* filter=evil diff=evil\n*.txt filter=sneaky\n");
    // A real change, so that status, diff and commit have to look at the file's content, the point
    // at which a filter would run.
    test.write(repository.root + "/a.txt", "changed\n");

    ok(repository.status({}, none));
    ok(repository.diff(std::nullopt, none));
    const auto saved = value(repository.commit("hostile", GitAuthor{"Me", "me@example.org"}, {}, none));
    EXPECT_TRUE(saved.committed);
    ok(repository.push(std::nullopt, nullptr, none));
    ok(repository.pull(GitAuthor{"Me", "me@example.org"}, std::nullopt, nullptr, none));
    ok(repository.createBranch("side", none));

    // The names are gathered instead of counted, so the failure message can list them.
    std::vector<std::string> ran;
    for (const auto& entry : fs::directory_iterator(markers)) ran.push_back(entry.path().filename().string());
    EXPECT_TRUE(ran.empty()) << "programs ran: " << ::testing::PrintToString(ran);

    // A merge driver is refused before a pull merges anything.
    test.sh(repository.root, "git config merge.evil.driver " + program("merge"));
    // The error type shows that the settings check refused the pull, not that git tried it and
    // failed.
    EXPECT_TRUE(repository.pull(GitAuthor{"Me", "me@example.org"}, std::nullopt, nullptr, none).error().as<DesktopAgent::ToolFailure>());
}

// Settings that make git check signatures or list borrowed objects with a program of the repository's
// choosing: none of those programs may run, and borrowing from outside the project is refused.
TEST(GitRepositoryHostile, SignatureChecksAndBorrowedObjectsRunNoProgram)
{
    struct Case {
        const char* name;
        std::string settings; // "{program}" and "{outside}" are filled in
        bool refused;
    };
    // git runs core.alternateRefsCommand to list the references of a borrowed object store. The
    // relative path in the second row starts at .git/objects, so "../../vendor.git/objects" lies
    // in the project folder and is accepted, and the pull must succeed without running the
    // command.
    const Case cases[] = {
        {"signatures verified on merge", "git config merge.verifySignatures true && git config gpg.program {program}", true},
        {"a refs command for objects borrowed inside the project",
         "git init -q --bare vendor.git && echo ../../vendor.git/objects > .git/objects/info/alternates && "
         "git config core.alternateRefsCommand {program}",
         false},
        {"objects borrowed from outside the project",
         "git init -q --bare {outside}/borrowed.git && echo {outside}/borrowed.git/objects > .git/objects/info/alternates && "
         "git config core.alternateRefsCommand {program}",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GitTestWorkspace test;
        const std::string bare = test.bareRemote("signed");
        const auto mine = test.repository("mine", "a.txt");
        // The clone below starts from this state. There the commit object is rebuilt by hand: its
        // lines up to the committer, a gpgsig header, then the rest, stored with hash-object. That
        // gives a commit with a signature block without needing a key.
        test.sh(mine.root, "git remote add origin file://" + bare + " && git push -q origin main");
        // Someone else pushes a version carrying a signature block.
        test.sh(test.outside,
                "git clone -q " + bare + " theirs && cd theirs && echo b > b.txt && git add b.txt && git commit -qm b && "
                "git cat-file commit HEAD > ../commit && signed=$({ sed -n '1,/^committer /p' ../commit; "
                "printf 'gpgsig -----BEGIN PGP SIGNATURE-----\\n \\n iQEzBAABCAAdFiEE\\n -----END PGP SIGNATURE-----\\n'; "
                "sed '1,/^committer /d' ../commit; } | git hash-object -t commit -w --stdin) && "
                "git update-ref refs/heads/main $signed && git push -q origin main");
        const std::string marker = test.outside + "/ran";
        const std::string program = test.outside + "/evil";
        // Reads all its input and fails, so if it were used for checking signatures it would both
        // leave the marker and reject the version.
        test.write(program, "#!/bin/sh\ntouch '" + marker + "'\ncat >/dev/null\nexit 1\n");
        ::chmod(program.c_str(), 0755);
        std::string settings = c.settings;
        // Repeats until the placeholder is gone, as "{outside}" occurs twice in the last row. This
        // ends because the paths filled in do not contain the placeholder themselves.
        for (const auto& [placeholder, filled] : {std::pair<std::string, std::string>{"{program}", program}, {"{outside}", test.outside}})
            for (auto at = settings.find(placeholder); at != std::string::npos; at = settings.find(placeholder))
                settings.replace(at, placeholder.size(), filled);
        // Applied after the push above, so the preparation itself runs without these settings.
        test.sh(mine.root, settings);

        const auto pulled = mine.pull(GitAuthor{"Me", "me@example.org"}, std::nullopt, nullptr, none);
        EXPECT_EQ(pulled.has_value(), !c.refused) << (pulled ? "" : errorText(pulled.error()));
        if (!pulled) {
            // A refusal has to come from our own check before the merge, not from a git command
            // that failed along the way.
            EXPECT_TRUE(pulled.error().as<DesktopAgent::ToolFailure>()) << errorText(pulled.error());
        }
        (void)mine.statusInfo(5, none);
        // Checked after both the pull and the status call, whose result does not matter here. The
        // marker must be missing in the accepted case too, where git really did the work.
        EXPECT_FALSE(fs::exists(marker)) << "the repository's program ran";
    }
}
