/*
 * Checks the command sandbox at two levels: the argument lists and limits that
 * CommandSandbox::invocation() builds, compared without starting anything, and the behaviour of
 * shell commands run under bubblewrap. The detector tests put small shell scripts in the place of
 * the bwrap tool, so each way of failing can be staged. The SandboxRun fixture builds a fake home
 * and workspace, skips its tests where bubblewrap cannot run, and sends most commands through
 * hiddenPaths(), invocation() and ChildProcess::run(), in that order. Several network tests repeat
 * a refused connection with the protection left out, so a refusal cannot come from a broken
 * listener or command.
 */
#include "DesktopAgent/Sandbox/CommandSandbox.h"

#include "DesktopAgent/Sandbox/LandlockExecRules.h"
#include "DesktopAgent/Sandbox/LoopbackRelay.h"
#include "DesktopAgent/ProcessTestSupport.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <future>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace DesktopAgent {
namespace {

using Testing::readFile;
using Testing::TemporaryFolder;
using Testing::writeFile;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(CommandSandbox, TemporaryFoldersAreNewEmptyAndPrivate)
{
    const auto first = CommandSandbox::makeTemporaryFolder();
    const auto second = CommandSandbox::makeTemporaryFolder();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    for (const auto& folder : {*first, *second}) {
        struct stat info;
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // The mask drops the file type bits, which S_ISDIR has already judged, and leaves the
        // permissions: 0700 gives the owner everything and group and others nothing.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_TRUE(std::filesystem::is_empty(folder));
        // The returned path must already be free of symbolic links, so it compares equal to the
        // same folder after resolution.
        EXPECT_EQ(std::filesystem::canonical(folder).string(), folder);
        // This removes an empty folder only, which fits here because the emptiness check comes
        // first.
        std::filesystem::remove(folder);
    }
}

TEST(CommandSandbox, InvocationEndsWithTheCommandAndNamesWhatItCannotEnforce)
{
    TemporaryFolder root;
    CommandSandbox::Options options;
    options.workspace = root.path().string();
    options.tempDir = root.path().string();
    options.home = root / "home";
    options.command = "ls -la";
    options.launcher = "/opt/korvane/korvane-sandbox-launch";

    // Neither network nor localServer is set, so the run gets a network of its own. The last six
    // arguments hold two separators: the first ends bubblewrap's options, the second ends the
    // launcher's, and the shell with the command follows.
    auto plain = CommandSandbox::invocation(options, {});
    EXPECT_EQ(plain.program, "/usr/bin/bwrap");
    EXPECT_THAT(std::vector(plain.arguments.end() - 6, plain.arguments.end()),
                ElementsAre("--", *options.launcher, "--", "/bin/sh", "-c", "ls -la"));
    EXPECT_THAT(plain.arguments, Contains("--unshare-net"));
    EXPECT_TRUE(plain.limits.empty());

    // Without the launcher neither the executable list nor the keyring's refusal holds, and the run says so.
    options.launcher.reset();
    // The command "ls -la" is still set. The tail expected below has no shell in it, so argv takes
    // precedence over command and is passed on word by word.
    options.argv = std::vector<std::string>{"/usr/bin/env", "node", "app.js"};
    options.localServer = true;
    options.execAllow = {"/usr/bin/env"};
    const auto limited = CommandSandbox::invocation(options, {});
    EXPECT_THAT(std::vector(limited.arguments.end() - 4, limited.arguments.end()),
                ElementsAre("--", "/usr/bin/env", "node", "app.js"));
    EXPECT_THAT(limited.arguments, Not(Contains("--unshare-net")));
    // ElementsAre compares the order as well as the content, so a limit that is added or moved in
    // invocation() changes this expectation.
    EXPECT_THAT(limited.limits, ElementsAre(SandboxLimit::loopbackNotEnforced, SandboxLimit::executableListNotEnforced,
                                            SandboxLimit::keyringShared, SandboxLimit::abstractSocketsReachable));
    EXPECT_EQ(rawValue(SandboxLimit::loopbackNotEnforced), "loopback_not_enforced");
    EXPECT_EQ(rawValue(SandboxLimit::workspaceReadOnly), "workspace_read_only");
    EXPECT_THAT(std::string(description(SandboxLimit::workspaceReadOnly)),
                HasSubstr("protected folders could not all be found"));

    // A link and its target: the link as written and the target once.
    if (LandlockExecRules::abiVersion()) {
        std::filesystem::create_symlink("/usr/bin/env", root / "env-link");
        options.launcher = "/opt/korvane/korvane-sandbox-launch";
        options.execAllow = {root / "env-link", "/usr/bin/env"};
        const auto launched = CommandSandbox::invocation(options, {});
        // Bubblewrap's own options all begin with "--" and a name; the bare "--" ends them.
        const auto end = std::find(launched.arguments.begin(), launched.arguments.end(), "--");
        ASSERT_NE(end, launched.arguments.end());
        // With the launcher a local server keeps to a network of its own, whose loopback the launcher
        // relays through a socket in the command's temporary folder; nothing is left unenforced.
        const std::string relay = root / LoopbackRelay::socketName;
        const std::vector<std::string> expected{*options.launcher, "--loopback-relay", relay, "--allow",
                                                root / "env-link", "--allow", "/usr/bin/env", "--",
                                                "/usr/bin/env", "node", "app.js"};
        // The search stops at the first "--", so the launcher's own separator is part of the
        // compared tail. Everything after bubblewrap's options must match exactly, including that
        // /usr/bin/env is allowed once although it is both listed and the target of the link.
        EXPECT_EQ(std::vector(end + 1, launched.arguments.end()), expected);
        EXPECT_THAT(launched.arguments, Contains("--unshare-net"));
        EXPECT_EQ(launched.loopbackRelay, relay);
        EXPECT_TRUE(launched.limits.empty());

        // With the shared network the launcher also scopes abstract sockets where the kernel can.
        options.localServer = false;
        options.network = true;
        const bool scoped = LandlockExecRules::scopesAbstractSockets();
        const auto shared = CommandSandbox::invocation(options, {});
        // Whether the option is present is compared with what the kernel offers, so the same lines
        // hold on kernels with and without this scoping. The limit checked next is the
        // counterpart: it is named exactly when the option is missing.
        EXPECT_EQ(std::find(shared.arguments.begin(), shared.arguments.end(), "--scope-abstract-sockets") !=
                      shared.arguments.end(),
                  scoped);
        EXPECT_EQ(shared.limits, scoped ? std::vector<SandboxLimit>{}
                                        : std::vector<SandboxLimit>{SandboxLimit::abstractSocketsReachable});
        // A relay belongs to a local server with a launcher. A run that shares the network needs
        // none, as its loopback is the computer's own.
        EXPECT_EQ(shared.loopbackRelay, std::nullopt);
    }
}

// The forwarder joins a connection to the relay's socket only: a link the sandboxed command put in
// its place, to a socket of this computer, is not followed.
TEST(LoopbackRelay, TheForwarderNeverFollowsALinkInPlaceOfTheRelaysSocket)
{
    TemporaryFolder root;
    const std::string target = root / "computer.sock";
    // The listener does not block, so accept() cannot hang the test. Linux does not hand this flag
    // on to accepted sockets, so the later recv() on the joined connection still waits for its
    // bytes.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed, so the copied path stays terminated. It has to be shorter than
    // sun_path, which holds 108 bytes on Linux.
    std::copy(target.begin(), target.end(), address.sun_path);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    std::filesystem::create_symlink(target, root / "link.sock");

    struct Case {
        const char* name;
        std::string socketPath;
        bool reached;
    };
    for (const auto& c : {Case{"the socket itself", target, true}, Case{"a link to it", root / "link.sock", false}}) {
        SCOPED_TRACE(c.name);
        // Port 0 lets the kernel choose a free port, and getsockname() writes the choice back into
        // this address. The probe is closed before the forwarder opens because both bind the same
        // port.
        sockaddr_in free{};
        free.sin_family = AF_INET;
        free.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t length = sizeof free;
        ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&free), sizeof free), 0);
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&free), &length);
        ::close(probe);
        auto forwarder = LoopbackRelay::Forwarder::open(ntohs(free.sin_port), c.socketPath);
        ASSERT_TRUE(forwarder) << forwarder.error();

        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Connecting succeeds in both cases, since the forwarder's own TCP port accepts the client
        // first. Whether it then reached the Unix socket shows only in the checks below.
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&free), sizeof free), 0);
        pollfd waiting{listener, POLLIN, 0};
        if (c.reached) {
            ASSERT_EQ(::poll(&waiting, 1, 30000), 1);
            const int joined = ::accept(listener, nullptr, nullptr);
            ASSERT_GE(joined, 0);
            // The forwarder starts each joined connection with the port, high byte first. Port
            // 8080 is 0x1F90 and arrives as 0x1F and 0x90, and (0x1F << 8) | 0x90 gives 8080
            // again. The casts matter where char is signed: 0x90 would otherwise become negative
            // and set all the higher bits.
            char port[2];
            EXPECT_EQ(::recv(joined, port, sizeof port, MSG_WAITALL), 2);
            EXPECT_EQ(((static_cast<unsigned char>(port[0]) << 8) | static_cast<unsigned char>(port[1])),
                      ntohs(free.sin_port));
            ::close(joined);
        } else {
            // The forwarder gave up on the link before it closed the connection; one that followed it
            // would hold the connection open, and the guard below ends the wait instead of the test.
            const timeval guard{30, 0};
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
            char byte;
            // A result of 0 means the other side closed the connection. A wait ended by the guard
            // returns -1 instead, so a connection held open fails this check.
            EXPECT_EQ(::recv(client, &byte, 1, 0), 0);
            // A timeout of 0 only asks whether a connection is pending. No wait is needed, because
            // the forwarder has already finished with this client by the time recv() returns.
            EXPECT_EQ(::poll(&waiting, 1, 0), 0) << "the computer's socket was reached through the link";
        }
        ::close(client);
    }
    ::close(listener);
}

TEST(SandboxDetector, ReportsWhyTheSandboxIsUnavailable)
{
    TemporaryFolder folder;
    const std::string failing = folder / "failing-bwrap";
    // The script complains on stderr and fails, which lets the test check that the tool's own
    // words reach the log.
    writeFile(failing, "#!/bin/sh\necho 'bwrap: No permissions to create new namespace' >&2\nexit 1\n");
    ::chmod(failing.c_str(), 0755);
    // Trial runs that end without a word: with another status, through a signal, or not at all.
    const auto script = [&](const char* name, const std::string& body) {
        const std::string path = folder / name;
        writeFile(path, "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
        return path;
    };
    const std::string silent = script("silent-bwrap", "exit 3");
    // $$ is the shell's own process id, so the script ends through a signal and has no exit status
    // to report.
    const std::string killed = script("killed-bwrap", "kill -KILL $$");
    // exec replaces the shell with sleep, so there is a single process to stop. Its 30 seconds are
    // well beyond the 5 seconds after which the detector gives up.
    const std::string hanging = script("hanging-bwrap", "exec sleep 30");

    struct Case {
        const char* name;
        ProcessEnvironment environment;
        std::string tool;
        std::string reason;
        std::string detail;
    };
    // The first two rows name the same nonexistent tool and differ only in the variable's value.
    // "not_working" against "missing_tool" therefore shows whether the switch was obeyed before
    // the tool was looked for.
    const std::vector<Case> cases = {
        {"switched off, the tool not even looked for", {{"VELMORA_DISABLE_COMMAND_SANDBOX", "1"}}, "/nonexistent/bwrap",
         "not_working", "VELMORA_DISABLE_COMMAND_SANDBOX=1"},
        {"another value does not switch it off", {{"VELMORA_DISABLE_COMMAND_SANDBOX", "true"}}, "/nonexistent/bwrap",
         "missing_tool", "/nonexistent/bwrap is not installed"},
        {"a folder is no tool", {}, folder.path().string(), "missing_tool", folder.path().string() + " is not installed"},
        {"a failing trial run shows bubblewrap's complaint", {}, failing, "not_working",
         "bwrap: No permissions to create new namespace"},
        {"another status", {}, silent, "not_working", "the trial run ended with status 3"},
        {"a signal", {}, killed, "not_working", "the trial run ended through a signal"},
        {"a trial run that hangs is stopped", {}, hanging, "not_working", "the trial run did not end within 5 seconds"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const TestSupport::LogCapture log;
        // Every case needs a detector of its own, because a detector keeps its first result, as
        // the next test shows.
        SandboxDetector detector(testCase.environment, testCase.tool);
        const auto info = detector.detect();
        EXPECT_EQ(info, (SandboxInfo{false, std::nullopt, testCase.reason}));
        // What went wrong goes to the log for whoever looks into it.
        EXPECT_THAT(log.text(), HasSubstr("(" + testCase.reason + "): " + testCase.detail));
    }
}

TEST(SandboxDetector, ConcurrentCallersShareOneProbe)
{
    TemporaryFolder folder;
    const std::string tool = folder / "counting-bwrap";
    // Each start appends one line to the file, so the file counts the probes. The short sleep
    // keeps the first probe running long enough for the second caller to arrive meanwhile.
    writeFile(tool, "#!/bin/sh\necho run >> " + (folder / "runs") + "\nsleep 0.2\nexit 0\n");
    ::chmod(tool.c_str(), 0755);
    SandboxDetector detector({}, tool);
    SandboxInfo first, second;
    // The other thread writes first, and this thread reads it only after join(), so the two do not
    // race on it.
    std::thread other([&] { first = detector.detect(); });
    second = detector.detect();
    other.join();
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, (SandboxInfo{true, "linux-bubblewrap", std::nullopt}));
    EXPECT_EQ(detector.detect(), first);
    // Read after three calls to detect(), two overlapping and one later. A single line shows that
    // the later call used the kept result too.
    EXPECT_EQ(readFile(folder / "runs"), "run\n");
}

// Runs real commands under bubblewrap, in a fake home, as whatever user the tests run as (root in CI).
class SandboxRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Being static, the probe runs once per test process and its answer serves each test of
        // this fixture. A skip here leaves the test body out, but TearDown() still runs.
        static const SandboxInfo info = SandboxDetector({}).detect();
        if (!info.available)
            GTEST_SKIP() << "bubblewrap cannot run here (" << info.reason.value_or("") << ") (the log says why)";
        home = root / "home/ann";
        workspace = home + "/projects/app";
        writeFile(home + "/.ssh/id_ed25519", "PRIVATE KEY");
        writeFile(home + "/.bashrc", "# start-up\n");
        writeFile(workspace + "/readme.txt", "hello");
        writeFile(workspace + "/.git/config", "[core]\n");
        writeFile(workspace + "/.husky/pre-commit", "npm test\n");
        writeFile(workspace + "/.envrc", "export A=1\n");
        writeFile(workspace + "/.vscode/tasks.json", "{}");
        std::filesystem::create_directories(root / "outside");
        std::filesystem::create_directories(root / "cache");
        writeFile(root / "shared/data.txt", "shared");
        // If no folder can be made, value() throws and the test fails here instead of running with
        // an empty path.
        temp = CommandSandbox::makeTemporaryFolder().value();
    }

    void TearDown() override
    {
        // temp is still empty when SetUp() skipped, and there is nothing to remove then. The other
        // folders lie under root.
        if (!temp.empty()) std::filesystem::remove_all(temp);
    }

    // Gives the strictest starting point: no network, no local server, no launcher and no
    // additional readable folders. Tests loosen or extend single fields of the copy they receive.
    CommandSandbox::Options options(const std::string& command) const
    {
        CommandSandbox::Options result;
        result.workspace = workspace;
        result.tempDir = temp;
        result.command = command;
        result.home = home;
        result.searchPath = "/usr/bin:/bin";
        return result;
    }

    // Runs one command from start to end, with the workspace as its working folder. The paths to
    // hide are worked out anew for each call, so files a test writes beforehand are taken into
    // account.
    ChildProcess::Output run(const CommandSandbox::Options& options, const std::vector<std::string>& extraHidden = {})
    {
        const auto hidden = CommandSandbox::hiddenPaths(options.workspace, extraHidden, options.home);
        const auto invocation = CommandSandbox::invocation(options, hidden);
        const ProcessEnvironment environment{{"PATH", "/usr/bin:/bin"}, {"HOME", home}, {"TMPDIR", temp}};
        auto output = ChildProcess::run(invocation.program, invocation.arguments, environment, options.workspace, 30);
        // The message is evaluated only when the check fails, which is the only time error() holds
        // anything. The caller then gets an empty Output and its own checks still run.
        EXPECT_TRUE(output) << output.error().message;
        return output.value_or(ChildProcess::Output{});
    }

    TemporaryFolder root;
    std::string home;
    std::string workspace;
    std::string temp;
};

TEST_F(SandboxRun, CredentialsInHomeCannotBeRead)
{
    for (const bool workspaceIsHome : {false, true}) {
        SCOPED_TRACE(workspaceIsHome ? "workspace is home" : "workspace inside home");
        auto settings = options("cat readme.txt; echo; cat " + home + "/.ssh/id_ed25519");
        // The command starts in the workspace, so once that is the home, both files are named
        // relative to the home.
        if (workspaceIsHome) settings.command = "cat projects/app/readme.txt; echo; cat .ssh/id_ed25519";
        if (workspaceIsHome) settings.workspace = home;
        const auto output = run(settings);
        // The file holds "hello" without a line end; the newline comes from echo. The second cat
        // must add nothing, and as the last command it decides the exit code.
        EXPECT_EQ(output.stdoutText, "hello\n") << output.stderrText;
        EXPECT_THAT(output.stdoutText, Not(HasSubstr("PRIVATE")));
        EXPECT_NE(output.exitCode, 0);
    }
}

TEST_F(SandboxRun, WritesOutsideTheWorkspaceAndItsTemporaryFolderFail)
{
    struct Case {
        std::string path;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {workspace + "/new.txt", true},
        {temp + "/scratch.txt", true},
        {root / "cache/entry", true},
        {root / "shared/new.txt", false}, // readable, not writable
        {root / "outside/new.txt", false},
        {home + "/new.txt", false},
        {"/etc/korvane-sandbox-test", false},
        {"/korvane-sandbox-test", false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.path);
        // The && makes the exit code 0 only if both writing and reading back succeed.
        auto settings = options("echo written > '" + testCase.path + "' && cat '" + testCase.path + "'");
        settings.cacheDir = root / "cache";
        settings.readable = {root / "shared"};
        const auto output = run(settings);
        EXPECT_EQ(output.exitCode == 0, testCase.allowed) << output.stderrText;
        // Looked up from outside the sandbox. A write that landed in a throwaway layer inside
        // would succeed there and leave no file here, so the exit code alone would not be enough.
        EXPECT_EQ(std::filesystem::exists(testCase.path), testCase.allowed);
        if (testCase.allowed) {
            EXPECT_EQ(readFile(testCase.path), "written\n");
        }
        // For a refused path there is no file, and remove() then returns false without throwing.
        std::filesystem::remove(testCase.path);
    }
    auto reading = options("cat '" + root / "shared/data.txt" + "'");
    reading.readable = {root / "shared"};
    EXPECT_EQ(run(reading).stdoutText, "shared") << "a readable folder is there, only not writable";
}

TEST_F(SandboxRun, FilesThatRunOutsideTheSandboxStayUnwritable)
{
    struct Case {
        std::string file;
        bool workspaceIsHome;
    };
    // A repository folder deeper down, in any letter case, is as protected as the workspace's own.
    writeFile(workspace + "/vendor/lib/.GIT/HEAD", "ref: refs/heads/main\n");
    // The .git/config of the app appears twice. With the home as workspace it lies deeper down, at
    // projects/app/.git, and must be found there. The .bashrc row needs the home as workspace,
    // because otherwise the home is not writable anyway.
    const std::vector<Case> cases = {
        {workspace + "/.git/config", false},
        {workspace + "/vendor/lib/.GIT/HEAD", false},
        {workspace + "/.husky/pre-commit", false},
        {workspace + "/.envrc", false},
        {workspace + "/.vscode/tasks.json", false},
        {home + "/.bashrc", true},
        {workspace + "/.git/config", true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.file);
        // The command appends, so any write that got through would make the file differ from this
        // earlier content.
        const std::string before = readFile(testCase.file);
        auto settings = options("echo injected >> '" + testCase.file + "'");
        if (testCase.workspaceIsHome) settings.workspace = home;
        const auto output = run(settings);
        EXPECT_NE(output.exitCode, 0);
        EXPECT_EQ(readFile(testCase.file), before);
    }
}

TEST_F(SandboxRun, AWorkspaceReachedThroughALinkKeepsItsProtections)
{
    const std::string link = root / "workspace-link";
    std::filesystem::create_symlink(workspace, link);
    // The semicolons let each step run whatever became of the one before. The last step must
    // succeed: it shows that the workspace is still writable, so the other steps did not fail
    // merely because everything did.
    auto settings = options("echo injected >> .git/config; echo injected >> " + link +
                            "/.git/config; cat " + link + "/private/token.txt; echo ok > " + link + "/new.txt");
    writeFile(workspace + "/private/token.txt", "TOKEN");
    settings.workspace = link;
    // The workspace is given through the link but the hidden file by its real path, so the two
    // have to be matched although their spellings differ.
    const auto hidden = CommandSandbox::hiddenPaths(link, {workspace + "/private/token.txt"}, home);
    const auto invocation = CommandSandbox::invocation(settings, hidden);
    const auto output = ChildProcess::run(invocation.program, invocation.arguments, {{"PATH", "/usr/bin:/bin"}},
                                          link, 30);
    ASSERT_TRUE(output);
    EXPECT_EQ(readFile(workspace + "/.git/config"), "[core]\n");
    EXPECT_THAT(output->stdoutText, Not(HasSubstr("TOKEN")));
    EXPECT_EQ(readFile(workspace + "/new.txt"), "ok\n") << output->stderrText;
}

TEST_F(SandboxRun, HiddenPathsAreMasked)
{
    writeFile(workspace + "/private/token.txt", "TOKEN");
    writeFile(workspace + "/secrets/key.pem", "KEY");
    // Hides one single file and one whole folder. The ls checks that the folder's file names are
    // masked along with their contents. cat's complaints, which may name the files, go to stderr
    // and do not disturb the checks.
    const auto output = run(options("cat private/token.txt secrets/key.pem; ls secrets"),
                            {workspace + "/private/token.txt", workspace + "/secrets"});
    EXPECT_THAT(output.stdoutText, Not(HasSubstr("TOKEN")));
    EXPECT_THAT(output.stdoutText, Not(HasSubstr("KEY")));
    EXPECT_THAT(output.stdoutText, Not(HasSubstr("key.pem")));
}

TEST_F(SandboxRun, RootKeepsNoCapabilities)
{
    // /proc/self is the grep process itself, so these are the capabilities a command in the
    // sandbox really holds. An empty permitted set also means that none can be raised into the
    // effective set later.
    const auto output = run(options("grep -E '^Cap(Eff|Prm)' /proc/self/status"));
    EXPECT_EQ(output.stdoutText, "CapPrm:\t0000000000000000\nCapEff:\t0000000000000000\n");
}

TEST_F(SandboxRun, NetworkOffCannotReachTheHostsLoopback)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The kernel completes connections for a listening socket by itself, so the test never needs
    // to accept one.
    ASSERT_EQ(::listen(listener, 8), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string port = std::to_string(ntohs(address.sin_port));
    // /dev/tcp is a feature of bash's redirections that another /bin/sh may lack, hence the
    // explicit bash. "connected" is printed only if opening the connection succeeded.
    const std::string connect = "exec bash -c 'exec 3<>/dev/tcp/127.0.0.1/" + port + " && echo connected'";

    const auto isolated = run(options(connect));
    EXPECT_NE(isolated.exitCode, 0);
    EXPECT_EQ(isolated.stdoutText, "");

    // The same command reaches the listener with the network allowed, so the refusal above is the sandbox's.
    auto shared = options(connect);
    shared.network = true;
    EXPECT_EQ(run(shared).stdoutText, "connected\n");
    ::close(listener);
}

// A local server keeps to a loopback of its own: it reaches no server of this computer, and this
// computer reaches its port only through the relay, at the same port of its own loopback.
TEST_F(SandboxRun, ALocalServerKeepsToItsOwnLoopbackReachedThroughTheRelay)
{
    // Listens on a loopback port chosen by the kernel and writes that port into address. Returns
    // the descriptor, which the caller closes, or -1 on failure.
    const auto loopbackListener = [](sockaddr_in& address) {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 8) != 0)
            return -1;
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        return listener;
    };
    sockaddr_in hostAddress;
    const int hostServer = loopbackListener(hostAddress);
    ASSERT_GE(hostServer, 0);
    const std::string connect = "exec bash -c 'exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(ntohs(hostAddress.sin_port)) +
                                " && echo connected'";
    auto settings = options(connect);
    settings.localServer = true;
    settings.launcher = TestSupport::environmentPath("KORVANE_SANDBOX_LAUNCHER").string();
    const auto kept = run(settings);
    EXPECT_EQ(kept.stdoutText, "") << kept.stderrText;
    EXPECT_NE(kept.exitCode, 0);
    // Without the launcher nothing relays a loopback of its own, so the server shares the network, and the run says so.
    auto unrelayed = settings;
    unrelayed.launcher.reset();
    EXPECT_THAT(CommandSandbox::invocation(unrelayed, {}).limits, Contains(SandboxLimit::loopbackNotEnforced));
    EXPECT_EQ(run(unrelayed).stdoutText, "connected\n");
    ::close(hostServer);

    // A port free on this computer's loopback, for the server inside to listen on.
    sockaddr_in freeAddress;
    const int probe = loopbackListener(freeAddress);
    ASSERT_GE(probe, 0);
    const int port = ntohs(freeAddress.sin_port);
    ::close(probe);
    // The server creates this file after it has begun to listen, and the workspace is visible on
    // both sides, so its existence tells the test that connecting can begin.
    const std::string ready = workspace + "/listening";
    // The Perl server listens, creates the ready file, serves one connection and ends. A step that
    // dies earlier leaves the ready file missing.
    auto serving = options("exec perl -MIO::Socket::INET -e '$s = IO::Socket::INET->new(LocalAddr => \"127.0.0.1\", "
                           "LocalPort => " + std::to_string(port) + ", Listen => 5, ReuseAddr => 1) or die \"$!\"; "
                           "open(my $f, \">\", \"" + ready + "\") or die; close $f; "
                           "$c = $s->accept; print $c \"hello from inside\\n\"; close $c'");
    serving.localServer = true;
    serving.launcher = settings.launcher;
    // Built here only to learn the relay's path. run() builds its own invocation from the same
    // options, and since the path depends on the temporary folder, both name the same socket.
    const auto invocation = CommandSandbox::invocation(serving, {});
    ASSERT_TRUE(invocation.loopbackRelay);
    // run() returns only when the server has ended, and the server waits for a client, so it needs
    // a thread of its own. If an assertion leaves the test early, the future's destructor still
    // waits for that thread, which uses serving by reference.
    auto server = std::async(std::launch::async, [&] { return run(serving); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(ready) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(std::filesystem::exists(ready)) << "the server inside never listened";

    // The forwarder takes the same port number that the server uses inside. They do not collide,
    // because each is bound in a different network.
    auto forwarder = LoopbackRelay::Forwarder::open(port, *invocation.loopbackRelay);
    ASSERT_TRUE(forwarder) << forwarder.error();
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    freeAddress.sin_port = htons(static_cast<std::uint16_t>(port));
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&freeAddress), sizeof freeAddress), 0);
    std::string received;
    char buffer[256];
    // Reads until the server's close arrives as 0 or an error as -1; the greeting may come in
    // several pieces.
    for (ssize_t count; (count = ::recv(client, buffer, sizeof buffer, 0)) > 0;) received.append(buffer, count);
    ::close(client);
    EXPECT_EQ(received, "hello from inside\n");
    EXPECT_EQ(server.get().exitCode, 0);
    // Taken now by the forwarder itself: a second one on the same port is refused.
    EXPECT_FALSE(LoopbackRelay::Forwarder::open(port, *invocation.loopbackRelay));
}

TEST_F(SandboxRun, SharedNetworkCannotReachAbstractSockets)
{
    if (!LandlockExecRules::scopesAbstractSockets())
        GTEST_SKIP() << "this kernel's Landlock cannot scope abstract sockets (version 6 and later can); "
                        "the run names that limit instead";
    // A listener on an abstract socket, as the display server or a session bus has.
    const std::string name = "korvane-sandbox-test-" + std::to_string(::getpid());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The first byte of sun_path stays zero, which marks the name as abstract: it lives in the
    // kernel and not as a file.
    std::copy(name.begin(), name.end(), address.sun_path + 1);
    // The length is part of an abstract name, so trailing zeros must not be counted. With a
    // four-digit process id the name has 25 characters, and 2 + 1 + 25 gives 28 bytes on Linux,
    // where sun_path starts at offset 2.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    // Printing a word for either outcome tells a refused connection from a Perl script that failed
    // to run, which would print nothing.
    const std::string connect = "perl -MSocket -e 'socket(my $s, AF_UNIX, SOCK_STREAM, 0) or die; "
                                "print connect($s, pack_sockaddr_un(\"\\0" + name + "\")) ? \"connected\\n\" : \"refused\\n\"'";

    struct Case {
        const char* name;
        bool network;
        bool localServer;
    };
    // Both cases must refuse, but by different means. With the shared network the launcher scopes
    // the sockets; a local server has its own network, and abstract names are not visible across
    // networks.
    for (const auto& testCase : {Case{"network allowed", true, false}, Case{"a local server", false, true}}) {
        SCOPED_TRACE(testCase.name);
        auto settings = options(connect);
        settings.network = testCase.network;
        settings.localServer = testCase.localServer;
        settings.launcher = TestSupport::environmentPath("KORVANE_SANDBOX_LAUNCHER").string();
        EXPECT_THAT(CommandSandbox::invocation(settings, {}).limits, Not(Contains(SandboxLimit::abstractSocketsReachable)));
        const auto scoped = run(settings);
        EXPECT_EQ(scoped.stdoutText, "refused\n") << scoped.stderrText;

        // Without the launcher the socket answers, so the refusal above is the sandbox's, and the run says so.
        settings.launcher.reset();
        EXPECT_THAT(CommandSandbox::invocation(settings, {}).limits, Contains(SandboxLimit::abstractSocketsReachable));
        EXPECT_EQ(run(settings).stdoutText, "connected\n");
    }
    ::close(listener);
}

TEST_F(SandboxRun, ExecutablesOutsideTheAllowListDoNotRun)
{
    if (!LandlockExecRules::abiVersion()) GTEST_SKIP() << "this kernel offers no Landlock, so the list is not enforced";
    // echo is built into the shell and starts no executable, while id is a program of its own. One
    // command thus shows both that the shell ran and whether a second program could.
    auto settings = options("echo shell; /usr/bin/id -u");
    settings.launcher = TestSupport::environmentPath("KORVANE_SANDBOX_LAUNCHER").string();
    settings.execAllow = {"/bin/sh"};
    const auto refused = run(settings);
    EXPECT_EQ(refused.stdoutText, "shell\n");
    // 126 is the shell's status for a program that was found but could not be executed; a missing
    // one would give 127.
    EXPECT_EQ(refused.exitCode, 126) << refused.stderrText;
    EXPECT_THAT(refused.stderrText, HasSubstr("Permission denied"));

    settings.execAllow = {"/bin/sh", "/usr/bin/id"};
    const auto allowed = run(settings);
    EXPECT_EQ(allowed.exitCode, 0) << allowed.stderrText;
    // The user id inside must equal that of the test process, so the sandbox does not present the
    // command as another user.
    EXPECT_EQ(allowed.stdoutText, "shell\n" + std::to_string(::getuid()) + "\n");
}

} // namespace
} // namespace DesktopAgent
