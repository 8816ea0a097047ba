/*
 * Runs commands whose work is a C++ callback and checks the status, exit code and output that the
 * command manager reports for them. Every test builds a CommandHarness, wraps its callback with
 * task() and passes it to run(), which hands back the result, or to start(), which hands back a
 * future so that the test can act meanwhile. Tests that act meanwhile first wait on the log for
 * the status they need. Callbacks that have to stay alive end in untilStopped(), which returns
 * only once its token is cancelled.
 */
#include "ToolsCommands/CommandManager.h"

#include "DesktopAgent/Model/AgentError.h"

#include "ToolsCommands/CommandTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ToolsCommands {
namespace {

using namespace Testing;
using DesktopAgent::ToolError;
using Builtin = DesktopCommand::Builtin;

BuiltinTask task(Builtin kind, BuiltinTask::Run run)
{
    return BuiltinTask{kind, std::move(run)};
}

// Waits for its stop, as an action that serves or works until told otherwise.
std::expected<int, ToolError> untilStopped(const DesktopCore::CancellationToken& token)
{
    std::mutex lock;
    std::condition_variable stopped;
    bool done = false;
    // The callback captures the three locals above by reference. The registration is declared
    // after them and is therefore destroyed before them.
    auto registration = token.onCancel([&] {
        const std::lock_guard guard(lock);
        done = true;
        // Notifying while the guard is held keeps the waiter from returning, and so from
        // destroying the condition variable, until this call is done.
        stopped.notify_all();
    });
    std::unique_lock guard(lock);
    // The predicate covers a cancellation that came before the wait began: done is already true
    // and the wait returns at once. It also absorbs spurious wake-ups.
    stopped.wait(guard, [&] { return done; });
    return std::unexpected(DesktopAgent::AgentError::cancelled());
}

TEST(BuiltinTask, EndsWithWhatTheActionAnswers)
{
    struct Case {
        const char* name;
        BuiltinTask::Run run;
        CommandStatus status;
        // Holds a number only where the action returned one. An action that returns an error ends
        // as failed too, but without an exit code, unlike the case that returns 3.
        std::optional<std::int64_t> exitCode;
        std::string output;
    };
    const std::vector<Case> cases = {
        {"exit code 0", [](BuiltinTaskContext& context, const auto&) -> std::expected<int, ToolError> {
             // The escape sequences switch bold on and off. The expected output holds the bare
             // text, so they have to be removed on the way.
             context.appendHandler("\x1B[1mmoved\x1B[0m 2 files");
             return 0;
         },
         CommandStatus::completed, 0, "moved 2 files"},
        {"exit code 3", [](BuiltinTaskContext&, const auto&) -> std::expected<int, ToolError> { return 3; },
         CommandStatus::failed, 3, ""},
        {"failure with a message", [](BuiltinTaskContext& context, const auto&) -> std::expected<int, ToolError> {
             // Text appended before the failure stays in the output, and the error's message
             // follows it.
             context.appendHandler("working\n");
             return std::unexpected(DesktopAgent::ToolFailure{"The target already exists."});
         },
         CommandStatus::failed, std::nullopt, "working\nThe target already exists."},
        {"failure without a message", [](BuiltinTaskContext&, const auto&) -> std::expected<int, ToolError> {
             return std::unexpected(DesktopAgent::ToolFailure{""});
         },
         CommandStatus::failed, std::nullopt, "Failed."},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        CommandHarness harness;
        auto& log = harness.log();
        // The request text is the same for all cases and does not decide the outcome; the callback
        // does.
        const auto result = harness.run(harness.request("git status"), CommandHarness::allowed(), log, false,
                                        task(Builtin::git, testCase.run));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, testCase.status);
        EXPECT_EQ(result->exitCode, testCase.exitCode);
        EXPECT_EQ(result->output, testCase.output);
        EXPECT_EQ(result->builtin, Builtin::git);
    }
}

TEST(BuiltinTask, StopAndTimeLimitCancelTheAction)
{
    struct Case {
        const char* name;
        bool byTimeLimit;
        CommandStatus status;
    };
    for (const auto& testCase : std::vector<Case>{{"stopped", false, CommandStatus::cancelled},
                                                  {"time limit", true, CommandStatus::timeout}}) {
        SCOPED_TRACE(testCase.name);
        CommandHarness harness;
        auto& log = harness.log();
        auto pending = harness.start(harness.request("write file", 10), CommandHarness::allowed(), log, false,
                                     task(Builtin::fileWrite, [](BuiltinTaskContext&, const auto& token) {
                                         return untilStopped(token);
                                     }));
        // The action must be under way before it is stopped or timed out, otherwise the test would
        // exercise the waiting phase instead.
        ASSERT_TRUE(log.waitForStatus(CommandStatus::running));
        if (testCase.byTimeLimit) {
            // Advancing only helps once something sleeps on the clock. The 10 seconds then use up
            // the limit of 10 given with the request.
            ASSERT_TRUE(harness.clock->waitForSleepers(1));
            harness.clock->advance(std::chrono::seconds(10));
        } else {
            ASSERT_TRUE(harness.manager->stop(CommandHarness::idOf(log), CommandHarness::scope()));
        }
        const auto result = pending.get();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, testCase.status);
        // Both ways reach the action as the same cancellation and give the same text, so only the
        // status tells a time limit from a stop.
        EXPECT_EQ(result->output, "Cancelled.");
        EXPECT_EQ(result->exitCode, std::nullopt);
    }
}

TEST(BuiltinTask, ServerActionReturnsWhenReady)
{
    struct Case {
        const char* name;
        std::optional<std::string> address;
    };
    for (const auto& testCase : std::vector<Case>{{"with its address", "http://localhost:8123/"}, {"without", std::nullopt}}) {
        SCOPED_TRACE(testCase.name);
        CommandHarness harness;
        auto& log = harness.log();
        // The action is still running after run() has returned, so it holds its own copy of the
        // address.
        const auto address = testCase.address;
        const auto result = harness.run(harness.request("serve folder"), DesktopAgent::CommandRunPlan::builtin(), log, true,
                                        task(Builtin::staticServer, [address](BuiltinTaskContext& context, const auto& token) {
                                            // Readiness has to be reported before untilStopped()
                                            // blocks, because run() returns on that report and not
                                            // on the end of the action.
                                            context.readyHandler(address);
                                            return untilStopped(token);
                                        }));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, CommandStatus::running);
        EXPECT_EQ(result->url, testCase.address);
        const auto account = CommandHarness::scope().account;
        // The port is taken from the reported address: 8123 in the first case, and an empty set
        // when no address was given.
        EXPECT_EQ(harness.manager->serverPorts(account),
                  testCase.address ? std::set<int>{8123} : std::set<int>{}) << "a built-in server's port is its address's";
    }
}

TEST(BuiltinTask, FileMoveNeverUsesTheNetwork)
{
    CommandHarness harness;
    auto& log = harness.log();
    auto plan = CommandHarness::allowed();
    const auto result = harness.run(harness.request("move files"), plan, log, false,
                                    task(Builtin::fileMove, [](BuiltinTaskContext&, const auto&) -> std::expected<int, ToolError> {
                                        return 0;
                                    }));
    ASSERT_TRUE(result);
    // Checks the value recorded on the result; the action itself returns 0 at once and touches no
    // files.
    EXPECT_EQ(result->network, false);
}

TEST(BuiltinTask, NoTrustOfferIsRecordedForAnAction)
{
    CommandHarness harness;
    auto& log = harness.log();
    auto plan = CommandHarness::asking();
    // The plan does carry an offer, so the missing offer in the recorded state shows that it was
    // dropped for the action.
    plan.trustOffer = DesktopCommand::TrustOffer::available;
    auto pending = harness.start(harness.request("move files"), plan, log, false,
                                 task(Builtin::fileMove, [](BuiltinTaskContext&, const auto&) -> std::expected<int, ToolError> {
                                     return 0;
                                 }));
    ASSERT_TRUE(log.waitForStatus(CommandStatus::approval));
    EXPECT_EQ(log.lastState()->trustOffer, std::nullopt);
    // Only the trust offer is dropped; the rule options of the same plan remain.
    EXPECT_TRUE(log.lastState()->ruleOptions);
    ASSERT_TRUE(harness.manager->decide(CommandHarness::idOf(log), CommandHarness::scope(), true, std::nullopt));
    EXPECT_EQ(pending.get()->status, CommandStatus::completed);
}

} // namespace
} // namespace ToolsCommands
