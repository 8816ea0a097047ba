/*
 * Runs real shell commands through the manager and checks how their processes start, deliver
 * output and end. Time limits and the delay before a kill wait on harness.clock, so a test first
 * waits until a sleeper is registered and then advances the clock instead of letting real time
 * pass. An ordinary command resolves when it ends, whereas a server resolves as running once its
 * address appears or its time limit passes. Because processes run alongside the test, it waits for
 * their output in the log before it stops them or moves time.
 */
#include "ToolsCommands/CommandManager.h"

#include "DesktopAgent/Approvals/WorkspaceLocks.h"
#include "DesktopAgent/Sandbox/CommandSandbox.h"

#include "ToolsCommands/LocalURL.h"

#include "ToolsCommands/CommandTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace ToolsCommands {
namespace {

using namespace Testing;

// Serves as the message of assertions, so a refused run shows its reason. The success branch is
// needed because a successful result has no error to read.
std::string failureText(const RunResult& result)
{
    return result ? std::string("(succeeded)") : result.error().description();
}

// Both scripts end with exit 0 but write 70,000 and 80,000 bytes. The cut must still show in the
// status, so that a shortened output is not taken for a complete one.
TEST(CommandProcess, KeepsTheFirst65536BytesAndStopsAtTheLimitEvenForExitZero)
{
    struct Case {
        const char* name;
        std::string script;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"one stream", "head -c 70000 /dev/zero | tr '\\0' a; exit 0", std::string(65536, 'a')},
        // Two pipes have no order between them, so only the sum is fixed; what was kept must be exactly
        // what the events carried, from both streams.
        {"both streams together", "head -c 40000 /dev/zero | tr '\\0' a; head -c 40000 /dev/zero | tr '\\0' b >&2; exit 0",
         ""},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        CommandHarness harness;
        auto& log = harness.log();
        const auto result = harness.run(harness.request(testCase.script), CommandHarness::allowed(), log);
        ASSERT_TRUE(result) << failureText(result);
        EXPECT_EQ(result->status, CommandStatus::outputLimit);
        EXPECT_EQ(result->output.size(), 65536u);
        if (!testCase.expected.empty()) {
            // Compared inside EXPECT_TRUE so that a failure does not print both 64 KB texts.
            EXPECT_TRUE(result->output == testCase.expected);
        } else {
            const auto as = std::count(result->output.begin(), result->output.end(), 'a');
            const auto bs = std::count(result->output.begin(), result->output.end(), 'b');
            EXPECT_EQ(as + bs, 65536);
            // Each stream writes 40,000 bytes. Even if one of them is kept whole, the other has to
            // fill the remaining 65,536 - 40,000 = 25,536.
            EXPECT_GE(as, 65536 - 40000);
            EXPECT_GE(bs, 65536 - 40000);
        }
        EXPECT_TRUE(log.outputText() == result->output) << "the output events carry exactly what was kept";
    }
}

TEST(CommandProcess, EndsWithTheStatusOfItsExit)
{
    struct Case {
        const char* name;
        std::string script;
        CommandStatus status;
        std::optional<std::int64_t> exitCode;
        std::string output;
    };
    // Octal 342 202 254 are the three bytes of the euro sign. The pause splits them, so the first
    // two have to be held until the third arrives; if the process exits instead, they become a
    // single U+FFFD, which is EF BF BD. The expected literal is broken before "b" because b is a
    // hex digit and would be read as part of the escape.
    const std::vector<Case> cases = {
        {"exit 0", "echo done", CommandStatus::completed, 0, "done\n"},
        {"exit 1", "echo oops >&2; exit 1", CommandStatus::failed, 1, "oops\n"},
        {"ended by a signal", "kill -9 $$", CommandStatus::failed, std::nullopt, ""},
        {"colour codes removed", "printf '\\033[31mred\\033[0m plain'", CommandStatus::completed, 0, "red plain"},
        {"character split across writes", "printf 'a\\342\\202'; sleep 0.05; printf '\\254b'", CommandStatus::completed, 0,
         "a\xE2\x82\xAC" "b"},
        {"bytes left incomplete at the exit", "printf 'a\\342\\202'", CommandStatus::completed, 0, "a\xEF\xBF\xBD"},
        {"program missing", "exec /nonexistent/program", CommandStatus::failed, 127, ""},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        CommandHarness harness;
        auto& log = harness.log();
        const auto result = harness.run(harness.request(testCase.script), CommandHarness::allowed(), log);
        ASSERT_TRUE(result) << failureText(result);
        EXPECT_EQ(result->status, testCase.status);
        // A process ended by a signal has no exit code, so none is expected there. 127 is what a
        // shell returns when it cannot find the program.
        EXPECT_EQ(result->exitCode, testCase.exitCode);
        // The message about a missing program is the shell's own and its wording varies, so that
        // case checks the status and code alone.
        if (std::string(testCase.name) != "program missing") {
            EXPECT_EQ(result->output, testCase.output);
            EXPECT_EQ(log.outputText(), testCase.output);
        }
        EXPECT_TRUE(result->startedAt && result->endedAt);
    }
}

// With argv naming a missing program, the start itself fails, so there is no exit code, unlike the
// 127 that a shell reports for the same path. The caller still gets a record, with the path in its
// output, and not an error.
TEST(CommandProcess, ASpawnFailureFailsTheCommandNotTheRun)
{
    CommandHarness harness;
    auto request = harness.request("run it");
    request.argv = std::vector<std::string>{"/nonexistent/program", "--flag"};
    auto& log = harness.log();
    const auto result = harness.run(request, CommandHarness::allowed(), log);
    ASSERT_TRUE(result) << failureText(result);
    EXPECT_EQ(result->status, CommandStatus::failed);
    EXPECT_EQ(result->exitCode, std::nullopt);
    EXPECT_NE(result->output.find("/nonexistent/program"), std::string::npos) << result->output;
    EXPECT_TRUE(result->startedAt) << "it was about to run";
}

// The order of the waits is what makes this test reliable: output, the time limit's sleeper, stop,
// the trap's text, the kill's sleeper, and then the clock.
TEST(CommandProcess, SendsSIGTERMAndKillsOneSecondLater)
{
    CommandHarness harness;
    auto& log = harness.log();
    // Survives SIGTERM (its sleep does not) and says so.
    auto pending = harness.start(
        harness.request("trap 'echo term' TERM; echo ready; while :; do sleep 1; done"), CommandHarness::allowed(), log);
    ASSERT_TRUE(log.waitForOutput("ready"));
    const std::string id = CommandHarness::idOf(log);
    // The time limit's sleeper first, so the count below cannot be taken before it arrives and then
    // be mistaken for the kill's.
    ASSERT_TRUE(harness.clock->waitForSleepers(1)) << "the time limit waits on the clock";
    // If the time limit is the one sleeper so far, the count is 1 and the later wait is for 2,
    // which the kill's delay supplies.
    const auto sleepers = harness.clock->sleeperCount();
    ASSERT_TRUE(harness.manager->stop(id, CommandHarness::scope()));
    // The trap's text proves that SIGTERM arrived and that the shell lived through it. Its loop
    // goes on, so nothing but the kill can end it.
    ASSERT_TRUE(log.waitForOutput("term"));
    ASSERT_TRUE(harness.clock->waitForSleepers(sleepers + 1)) << "the kill waits on the clock";
    EXPECT_EQ(harness.manager->commands().front().status, CommandStatus::running) << "SIGTERM was not the end";
    // The process stays alive until the clock moves, so the kill depends on this full second and
    // not on how fast the test runs.
    harness.clock->advance(std::chrono::seconds(1));
    const auto result = pending.get();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, CommandStatus::cancelled);
    EXPECT_EQ(result->exitCode, std::nullopt) << "killed";
}

TEST(CommandProcess, TimeLimitStopsAnOrdinaryCommand)
{
    CommandHarness harness;
    auto& log = harness.log();
    auto pending = harness.start(harness.request("echo ready; exec sleep 600", 5), CommandHarness::allowed(), log);
    ASSERT_TRUE(log.waitForOutput("ready"));
    // Advancing before the limit is registered would make it count its 5 seconds from the later
    // time, and the pending result would then never arrive.
    ASSERT_TRUE(harness.clock->waitForSleepers(1));
    harness.clock->advance(std::chrono::seconds(5));
    const auto result = pending.get();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, CommandStatus::timeout);
}

// The token is the caller's own way to end a command, without an id or a scope, and it leads to
// the same status as a stop through the manager.
TEST(CommandProcess, CancellingTheCallerStopsARunningCommand)
{
    CommandHarness harness;
    auto& log = harness.log();
    DesktopCore::CancellationToken token;
    auto pending = harness.start(harness.request("echo ready; exec sleep 600"), CommandHarness::allowed(), log, false,
                                 std::nullopt, {}, token);
    ASSERT_TRUE(log.waitForOutput("ready"));
    token.cancel();
    const auto result = pending.get();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, CommandStatus::cancelled);
}

// The hook runs after the folder's lock is taken and before the process starts. Its error text
// becomes the output and startedAt stays unset, whereas a failed spawn does set startedAt.
TEST(CommandProcess, BeforeStartRunsUnderTheFolderLockAndItsFailureFailsTheCommand)
{
    CommandHarness harness;
    CommandHooks hooks;
    hooks.beforeStart = [&]() -> std::expected<void, DesktopAgent::ToolError> {
        // EXPECT and not ASSERT, because ASSERT returns without a value and would not compile in a
        // lambda that returns one.
        EXPECT_TRUE(DesktopAgent::WorkspaceLocks::shared().isHeld(harness.workspace.path().string()));
        return std::unexpected(DesktopAgent::ToolFailure{"Could not prepare the folder."});
    };
    auto& log = harness.log();
    const auto result = harness.run(harness.request("echo never"), CommandHarness::allowed(), log, false, std::nullopt, hooks);
    ASSERT_TRUE(result) << failureText(result);
    EXPECT_EQ(result->status, CommandStatus::failed);
    EXPECT_EQ(result->output, "Could not prepare the folder.");
    EXPECT_EQ(result->startedAt, std::nullopt);
    // The lock must be given back on the failure path too, or the folder would stay locked for the
    // next command.
    EXPECT_FALSE(DesktopAgent::WorkspaceLocks::shared().isHeld(harness.workspace.path().string()));
}

TEST(CommandProcess, ServerBecomesReadyAtItsAddressAndKeepsRunning)
{
    CommandHarness harness;
    auto& log = harness.log();
    const auto result = harness.run(harness.request("echo 'Local: http://0.0.0.0:5173/'; exec sleep 600"),
                                    CommandHarness::allowed(), log, true);
    ASSERT_TRUE(result) << failureText(result);
    EXPECT_EQ(result->status, CommandStatus::running);
    EXPECT_EQ(result->url, "http://localhost:5173/");
    EXPECT_EQ(result->server, true);
    // The server can still be looked up after its run has returned, which is how later callers
    // find it.
    const auto live = harness.manager->server(result->id, CommandHarness::scope());
    ASSERT_TRUE(live);
    EXPECT_EQ(live->status, CommandStatus::running);
    EXPECT_FALSE(DesktopAgent::WorkspaceLocks::shared().isHeld(harness.workspace.path().string()))
        << "a ready server runs on without the folder's lock";
}

// For a server the time limit bounds the wait for an address and not its life. After 20 seconds it
// counts as ready, without a URL, and stays registered.
TEST(CommandProcess, ServerWithoutAddressIsReadyAtItsTimeLimitAndRunsOn)
{
    CommandHarness harness;
    auto& log = harness.log();
    auto pending = harness.start(harness.request("echo starting; exec sleep 600", 20), CommandHarness::allowed(), log, true);
    ASSERT_TRUE(log.waitForOutput("starting"));
    ASSERT_TRUE(harness.clock->waitForSleepers(1));
    harness.clock->advance(std::chrono::seconds(20));
    const auto result = pending.get();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, CommandStatus::running);
    EXPECT_EQ(result->url, std::nullopt);
    EXPECT_EQ(harness.manager->commands().size(), 1u);
}

TEST(CommandProcess, ServerPortsComeFromWhatItsProcessesListenOn)
{
    CommandHarness harness;
    auto& log = harness.log();
    // Port 0 lets the system choose a free port, so the test cannot collide with another program.
    // Setting $| flushes the printed line at once; otherwise it would sit in perl's buffer during
    // the sleep and the server would show no address.
    const auto result = harness.run(
        harness.request("exec perl -MIO::Socket::INET -e '$s = IO::Socket::INET->new(LocalAddr => \"127.0.0.1\", "
                        "LocalPort => 0, Listen => 1) or die; $| = 1; print \"http://127.0.0.1:\", $s->sockport, \"/\\n\"; "
                        "sleep 600'"),
        CommandHarness::allowed(), log, true);
    ASSERT_TRUE(result) << failureText(result);
    ASSERT_TRUE(result->url) << result->output;
    const auto port = LocalURL::port(*result->url);
    ASSERT_TRUE(port);
    const auto account = CommandHarness::scope().account;
    // The set holds the chosen port and no other, so it must match what the script's socket
    // reports about itself.
    EXPECT_EQ(harness.manager->serverPorts(account), std::set<int>{*port});
    EXPECT_TRUE(harness.manager->isServerURL("http://localhost:" + std::to_string(*port) + "/page", account));
    EXPECT_FALSE(harness.manager->isServerURL("http://0.0.0.0:" + std::to_string(*port) + "/", account));
    EXPECT_FALSE(harness.manager->isServerURL("http://localhost:1/", account));
    auto otherAccount = account;
    // A different uid alone is enough to hide the ports, so one user's servers do not show up for
    // another.
    otherAccount.uid = "user-2";
    EXPECT_TRUE(harness.manager->serverPorts(otherAccount).empty());
}

TEST(CommandProcess, SandboxMissingFailsTheCommandWithItsReason)
{
    CommandHarness harness([](CommandManagerConfiguration& configuration) {
        // Replaces the detected sandbox, so the test behaves the same on a machine that has a
        // working one. The command has to fail here and must not fall back to running outside the
        // sandbox.
        configuration.sandboxOverride = DesktopAgent::SandboxInfo{false, std::nullopt, "missing_tool"};
    });
    auto& log = harness.log();
    const auto result = harness.run(harness.request("echo never"), CommandHarness::allowed(true), log);
    ASSERT_TRUE(result) << failureText(result);
    EXPECT_EQ(result->status, CommandStatus::failed);
    EXPECT_EQ(result->output, "The command sandbox is not available on this computer.");
    EXPECT_EQ(result->startedAt, std::nullopt);
}

TEST(CommandProcess, SandboxedCommandGetsItsOwnTemporaryFolderWhichIsRemovedAfterwards)
{
    // Static, so the probe runs once per test process even when the test is repeated.
    static const auto sandbox = DesktopAgent::SandboxDetector({}).detect();
    if (!sandbox.available)
        GTEST_SKIP() << "bubblewrap cannot run here (" << sandbox.reason.value_or("") << ") (the log says why)";
    CommandHarness harness;
    auto& log = harness.log();
    // Prints the three variables on a line each, then "wrote" if the touch succeeded, which shows
    // that the folder can be written to from inside. The lines are read back below in the same
    // order.
    const auto result = harness.run(
        harness.request("printf '%s\\n' \"$TMPDIR\" \"$TMP\" \"$TEMP\"; touch \"$TMPDIR/scratch\" && echo wrote"),
        CommandHarness::allowed(true), log);
    ASSERT_TRUE(result) << failureText(result);
    EXPECT_EQ(result->status, CommandStatus::completed) << result->output;
    std::istringstream lines(result->output);
    std::string tmpdir, tmp, temp, wrote;
    std::getline(lines, tmpdir);
    std::getline(lines, tmp);
    std::getline(lines, temp);
    std::getline(lines, wrote);
    EXPECT_NE(tmpdir.find("velmora-command-"), std::string::npos) << tmpdir;
    EXPECT_EQ(tmp, tmpdir);
    EXPECT_EQ(temp, tmpdir);
    EXPECT_EQ(wrote, "wrote");
    // Checked right after the run returns, so the folder has to be gone before the result is
    // handed over.
    EXPECT_FALSE(std::filesystem::exists(tmpdir)) << "removed with the command";
    EXPECT_EQ(result->sandboxed, true);
    EXPECT_EQ(result->network, false);
}

} // namespace
} // namespace ToolsCommands
