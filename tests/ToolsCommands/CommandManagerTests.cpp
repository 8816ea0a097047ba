/*
 * Checks how the command manager admits, lists, stops and forgets commands. Requests go in through
 * harness.run, which hands back the result, or harness.start, which hands back a pending one so
 * the test can act while the command waits or runs. A log passed with the request collects its
 * events, and tests wait on it for a status or some output before they touch the manager, because
 * the command moves on at the same time as the test. Plans from allowed() go ahead unasked, while
 * plans from asking() hold at the approval status until decided, stopped or shut down.
 */
#include "ToolsCommands/CommandManager.h"

#include "ToolsCommands/CommandTestSupport.h"

#include "DesktopAgent/Sandbox/CommandSandbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ToolsCommands {
namespace {

using namespace Testing;

// A result holds either a record or an error. Success becomes a fixed text, so comparing it with
// an expected error message fails readably instead of reading an error that is not there.
std::string failureText(const RunResult& result)
{
    return result ? std::string("(succeeded)") : result.error().description();
}

// Prints its address and keeps running until stopped.
std::string serverLine(int port)
{
    // With exec the sleep takes over the shell's process, so a stop signal reaches it directly.
    // The port is merely printed and nothing listens on it, so tests can pick numbers without
    // needing them free.
    return "echo 'ready at http://0.0.0.0:" + std::to_string(port) + "/'; exec sleep 600";
}

// Walks both sides of the accepted ranges. One harness serves all the cases, so the accepted
// commands must also have left the registry by the end, or the last check fails.
TEST(CommandManager, RefusesInvalidRequestsBeforeRegisteringThem)
{
    struct Case {
        const char* name;
        std::string command;
        std::int64_t timeoutSeconds;
        bool accepted;
    };
    // "true #" has 6 characters, so 6 + 7,994 gives exactly 8,000, and the filler is a shell
    // comment that lets the command succeed. The surrogate case has 6 + 7,993 + 1 = 8,000
    // characters but 8,001 units, so counting characters would wrongly accept it.
    const std::string longest = "true #" + std::string(7994, 'x');
    // The NUL case passes its length of 8, because a string built from the bare literal would end
    // at the NUL and become the valid command "echo a".
    const std::vector<Case> cases = {
        {"8,000 UTF-16 units", longest, 60, true},
        {"8,001 UTF-16 units", longest + "x", 60, false},
        // One character beyond U+FFFF counts as two units.
        {"8,001 units through a surrogate pair", "true #" + std::string(7993, 'x') + "\xF0\x9F\x98\x80", 60, false},
        {"only white space and line breaks", " \t\n\r\n ", 60, false},
        {"a NUL character", std::string("echo a\0b", 8), 60, false},
        {"time limit 0", "true", 0, false},
        {"time limit 301", "true", 301, false},
        {"time limit 1", "true", 1, true},
        {"time limit 300", "true", 300, true},
    };
    CommandHarness harness;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new log for each case: a refusal is shown by an empty log, and events from an earlier
        // accepted case would spoil that.
        auto& log = harness.log();
        const auto result = harness.run(harness.request(testCase.command, testCase.timeoutSeconds), CommandHarness::allowed(), log);
        if (testCase.accepted) {
            ASSERT_TRUE(result) << failureText(result);
            EXPECT_EQ(result->status, CommandStatus::completed);
            EXPECT_EQ(result->command, testCase.command) << "kept as requested, untrimmed";
        } else {
            EXPECT_EQ(failureText(result), "Invalid command or timeout.");
            EXPECT_TRUE(log.events().empty()) << "nothing is registered, so nothing is reported";
        }
    }
    EXPECT_TRUE(harness.manager->commands().empty());
}

// Fills the four server places with servers that stay alive, then shows that the limit counts
// servers and not commands in general.
TEST(CommandManager, RefusesAFifthServerButNotOrdinaryCommands)
{
    CommandHarness harness;
    std::vector<EventLog*> logs;
    for (int index = 0; index < 5; ++index) logs.push_back(&harness.log());
    for (int index = 0; index < 4; ++index) {
        const auto result = harness.run(harness.request(serverLine(5170 + index)), CommandHarness::allowed(), *logs[index], true);
        ASSERT_TRUE(result) << failureText(result);
        // A server's run returns while its process is still alive, since the printed address makes
        // it ready. A server that had already ended would free its place, and the fifth request
        // would no longer meet the limit.
        ASSERT_EQ(result->status, CommandStatus::running);
    }
    const auto fifth = harness.run(harness.request(serverLine(5180)), CommandHarness::allowed(), *logs[4], true);
    EXPECT_EQ(failureText(fifth), "At most 4 local servers can run at once. Stop one first.");
    // An empty log shows that the fifth request was turned away before it was registered.
    EXPECT_TRUE(logs[4]->events().empty());

    auto& ordinary = harness.log();
    const auto result = harness.run(harness.request("echo still fine"), CommandHarness::allowed(), ordinary);
    ASSERT_TRUE(result) << failureText(result);
    EXPECT_EQ(result->status, CommandStatus::completed);
    EXPECT_EQ(harness.manager->commands().size(), 4u) << "the four servers still run";
}

// Covers two live stages together: a command held at approval, which has no process yet, and one
// whose process is running. Both pending results must resolve, or their callers would stay blocked
// after shutdown.
TEST(CommandManager, ShutdownCancelsLiveCommandsAndRefusesNewOnes)
{
    CommandHarness harness;
    auto& waiting = harness.log();
    auto pending = harness.start(harness.request("echo hi"), CommandHarness::asking(), waiting);
    ASSERT_TRUE(waiting.waitForStatus(CommandStatus::approval));
    auto& running = harness.log();
    auto busy = harness.start(harness.request("echo started; exec sleep 600", 120, "chat-2"), CommandHarness::allowed(), running);
    // The output proves that the process exists. Without this wait, shutdown could catch the
    // command before its start and the running stage would go untested.
    ASSERT_TRUE(running.waitForOutput("started"));

    harness.manager->shutdown();
    EXPECT_EQ(pending.get()->status, CommandStatus::cancelled);
    EXPECT_EQ(busy.get()->status, CommandStatus::cancelled);

    auto& refused = harness.log();
    // A request after shutdown gets an error and not a cancelled record, unlike the two commands
    // that were already registered.
    EXPECT_EQ(failureText(harness.run(harness.request("true"), CommandHarness::allowed(), refused)),
              "Local runtime is shutting down.");
}

// A stop takes effect when id, chat and account all match and the command is still live. The four
// refused calls below each break one of these conditions.
TEST(CommandManager, StopChangesNothingForUnknownForeignOrFinishedCommands)
{
    CommandHarness harness;
    auto& finishedLog = harness.log();
    const auto finished = harness.run(harness.request("true"), CommandHarness::allowed(), finishedLog);
    ASSERT_TRUE(finished);

    auto& log = harness.log();
    auto pending = harness.start(harness.request("echo hi"), CommandHarness::asking(), log);
    ASSERT_TRUE(log.waitForStatus(CommandStatus::approval));
    const std::string id = CommandHarness::idOf(log);

    auto otherAccount = CommandHarness::scope();
    // Differs from the default scope in env alone, so the account has to be compared as well as
    // the chat.
    otherAccount.account.env = "staging";
    EXPECT_FALSE(harness.manager->stop("no-such-id", CommandHarness::scope()));
    EXPECT_FALSE(harness.manager->stop(id, CommandHarness::scope("chat-2")));
    EXPECT_FALSE(harness.manager->stop(id, otherAccount));
    EXPECT_FALSE(harness.manager->stop(finished->id, CommandHarness::scope()));
    // One entry is left because the finished command has already gone from the registry, and its
    // status shows that the refused stops did not touch the waiting one.
    ASSERT_EQ(harness.manager->commands().size(), 1u);
    EXPECT_EQ(harness.manager->commands().front().status, CommandStatus::approval);

    // The matching scope ends the same command, which shows that the calls before it failed
    // because of their scope and not because a waiting command cannot be stopped.
    EXPECT_TRUE(harness.manager->stop(id, CommandHarness::scope()));
    EXPECT_EQ(pending.get()->status, CommandStatus::cancelled);
}

// Compares the two ways to a running command: a rule sends it straight to queued, while a user's
// decision puts approval in front. Completed is expected twice in both lists, so code that follows
// the events has to tolerate a repeated final status.
TEST(CommandManager, RecordsHowACommandWasAllowed)
{
    CommandHarness harness;
    auto& automatic = harness.log();
    const auto byRule = harness.run(harness.request("echo hi"), CommandHarness::allowed(), automatic);
    ASSERT_TRUE(byRule);
    EXPECT_EQ(byRule->approval, DesktopCommand::Approval::rule);
    EXPECT_EQ(automatic.statuses(),
              (std::vector{CommandStatus::queued, CommandStatus::running, CommandStatus::completed, CommandStatus::completed}))
        << "never waits for approval";
    EXPECT_EQ(byRule->ruleOptions, std::nullopt) << "no offers without a card";
    EXPECT_EQ(byRule->network, true) << "outside the sandbox nothing holds the network back";

    auto& manual = harness.log();
    auto pending = harness.start(harness.request("echo hi"), CommandHarness::asking(), manual);
    ASSERT_TRUE(manual.waitForStatus(CommandStatus::approval));
    // The decision is matched by id and scope, as a stop is. It has to come after the approval
    // status was seen, since before that there may be nothing to decide on.
    ASSERT_TRUE(harness.manager->decide(CommandHarness::idOf(manual), CommandHarness::scope(), true, std::nullopt));
    const auto byUser = pending.get();
    ASSERT_TRUE(byUser);
    EXPECT_EQ(byUser->approval, DesktopCommand::Approval::user);
    EXPECT_EQ(byUser->output, "hi\n");
    EXPECT_EQ(manual.statuses(), (std::vector{CommandStatus::approval, CommandStatus::queued, CommandStatus::running,
                                              CommandStatus::completed, CommandStatus::completed}));
}

// What is expected depends on the machine, so it is worked out from the sandbox's own answers and
// not fixed in the table.
TEST(CommandManager, TheCardNamesAbstractSocketsASharedNetworkReaches)
{
    const auto launcher = DesktopAgent::CommandSandbox::installedLauncher();
    // If abstract sockets can be scoped, no case expects the notice. If they cannot, the first
    // case expects it, and the server case does so when no launcher is installed.
    const bool scoped = DesktopAgent::CommandSandbox::scopesAbstractSockets(launcher);
    const std::vector<std::string> notice{std::string(DesktopAgent::CommandSandbox::abstractSocketsNotice)};
    struct Case {
        const char* name;
        bool sandboxed;
        bool network;
        bool server;
        bool noticed; // where the kernel or a missing launcher leaves abstract sockets open
    };
    const Case cases[] = {
        {"sandboxed with the network", true, true, false, true},
        // With the launcher it keeps to a network of its own, relayed.
        {"a sandboxed local server", true, false, true, !launcher},
        {"sandboxed without the network", true, false, false, false},
        {"outside the sandbox, where nothing is kept apart", false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommandHarness harness;
        auto plan = CommandHarness::asking();
        plan.sandboxed = c.sandboxed;
        plan.network = c.network;
        auto& log = harness.log();
        // Held at approval, the command shows its record before anything is started, so the
        // sandboxed cases can be checked without running a sandbox.
        auto pending = harness.start(harness.request(c.server ? serverLine(1) : "echo hi"), plan, log, c.server);
        ASSERT_TRUE(log.waitForStatus(CommandStatus::approval));
        const auto record = harness.manager->commands().front();
        // A record without a list and one with an empty list count as the same here.
        EXPECT_EQ(record.notices.value_or(std::vector<std::string>{}),
                  c.noticed && !scoped ? notice : std::vector<std::string>{});
        EXPECT_TRUE(harness.manager->stop(CommandHarness::idOf(log), CommandHarness::scope()));
        // Lets the run finish before this case's harness and log are destroyed.
        pending.wait();
    }
}

TEST(CommandManager, StoppingAllEndsServersStillWaitingForApproval)
{
    CommandHarness harness;
    auto& running = harness.log();
    ASSERT_TRUE(harness.run(harness.request(serverLine(5190)), CommandHarness::allowed(), running, true));
    auto& waiting = harness.log();
    auto pending = harness.start(harness.request(serverLine(5191)), CommandHarness::asking(), waiting, true);
    ASSERT_TRUE(waiting.waitForStatus(CommandStatus::approval));

    ASSERT_EQ(harness.manager->commands().size(), 2u);
    // Takes an account and no chat, and has to reach both a server with a process and one that is
    // still waiting and has none.
    harness.manager->stopAll(CommandHarness::scope().account);
    EXPECT_EQ(pending.get()->status, CommandStatus::cancelled);
}

// A chat's live servers come by their start, one still waiting for approval first; another
// chat's server and ordinary commands stay out. Every live server shows with its chat.
TEST(CommandManager, ServersListTheChatsLiveServersByTheirStart)
{
    CommandHarness harness;
    const auto start = harness.clock->wallNow();
    std::vector<std::string> startedIDs;
    // The later run starts at the earlier time, so the order is the start's and not the run's.
    for (int index = 0; index < 2; ++index) {
        // The first server starts at start + 20 s and the second at start + 10 s, so a list in
        // order of registration would show them the wrong way round.
        harness.clock->setWall(start + std::chrono::seconds(20 - 10 * index));
        const auto result =
            harness.run(harness.request(serverLine(5210 + index)), CommandHarness::allowed(), harness.log(), true);
        ASSERT_TRUE(result) << failureText(result);
        startedIDs.push_back(result->id);
    }
    auto& waiting = harness.log();
    auto pending = harness.start(harness.request(serverLine(5212)), CommandHarness::asking(), waiting, true);
    ASSERT_TRUE(waiting.waitForStatus(CommandStatus::approval));
    const auto other = harness.run(harness.request(serverLine(5213), 120, "chat-2"), CommandHarness::allowed(),
                                   harness.log(), true);
    ASSERT_TRUE(other) << failureText(other);
    auto& ordinaryLog = harness.log();
    auto ordinary = harness.start(harness.request("echo hi"), CommandHarness::asking(), ordinaryLog);
    ASSERT_TRUE(ordinaryLog.waitForStatus(CommandStatus::approval));

    std::vector<std::string> listed;
    for (const auto& state : harness.manager->servers(CommandHarness::scope())) listed.push_back(state.id);
    // Expected order: the waiting server, which has no start yet, then the one at + 10 s, then the
    // one at + 20 s.
    EXPECT_EQ(listed, (std::vector<std::string>{CommandHarness::idOf(waiting), startedIDs[1], startedIDs[0]}));

    // A set, because no order across chats is promised. The ordinary command is still waiting at
    // this point and must be missing here too.
    std::set<std::pair<std::string, std::string>> everywhere;
    for (const auto& server : harness.manager->allServers()) everywhere.insert({server.scope.chatId, server.state.id});
    EXPECT_EQ(everywhere, (std::set<std::pair<std::string, std::string>>{{"chat-1", CommandHarness::idOf(waiting)},
                                                                         {"chat-1", startedIDs[0]},
                                                                         {"chat-1", startedIDs[1]},
                                                                         {"chat-2", other->id}}));
}

TEST(CommandManager, RemembersOnlyTheServerThatEndedLast)
{
    CommandHarness harness;
    std::vector<std::string> ids;
    for (int index = 0; index < 2; ++index) {
        auto& log = harness.log();
        const auto result = harness.run(harness.request(serverLine(5200 + index)), CommandHarness::allowed(), log, true);
        ASSERT_TRUE(result);
        ids.push_back(result->id);
        ASSERT_TRUE(harness.manager->stop(result->id, CommandHarness::scope()));
        // The end is reported twice: when the process ended and when the manager let it go.
        ASSERT_TRUE(log.waitFor([](const EventLog& events) {
            const auto statuses = events.statuses();
            return std::count(statuses.begin(), statuses.end(), CommandStatus::cancelled) == 2;
        }));
        // The registry is updated right after the last event; wait until it shows.
        ASSERT_TRUE(log.waitFor([&](const EventLog&) { return harness.manager->commands().empty(); }));
    }
    // The end of the second server has displaced the first one's record, so even the right scope
    // finds nothing.
    EXPECT_EQ(harness.manager->server(ids[0], CommandHarness::scope()), std::nullopt);
    const auto last = harness.manager->server(ids[1], CommandHarness::scope());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->status, CommandStatus::cancelled);
    // The remembered record stays bound to its chat, just like a live one.
    EXPECT_EQ(harness.manager->server(ids[1], CommandHarness::scope("chat-2")), std::nullopt);
}

TEST(CommandManager, ObserverSeesEventsWithTheScopeItHadAtRegistration)
{
    CommandHarness harness;
    std::mutex lock;
    std::vector<std::pair<DesktopAgent::ChatScope, CommandEvent>> observed;
    // The mutex guards the list so that the test need not assume which thread delivers the events.
    harness.manager->setObserver([&](const DesktopAgent::ChatScope& scope, const CommandEvent& event) {
        const std::lock_guard guard(lock);
        observed.emplace_back(scope, event);
    });
    auto& log = harness.log();
    ASSERT_TRUE(harness.run(harness.request("echo hi", 60, "chat-9"), CommandHarness::allowed(), log));
    // Detached before the comparison, so that no later event changes the list. The callback also
    // refers to locals that are destroyed before the harness, so it must not outlive them.
    harness.manager->setObserver(nullptr);
    const std::lock_guard guard(lock);
    // Sizes are asserted first because the loop uses one index for both lists.
    ASSERT_EQ(observed.size(), log.events().size());
    for (std::size_t index = 0; index < observed.size(); ++index) {
        EXPECT_EQ(observed[index].first, CommandHarness::scope("chat-9"));
        EXPECT_EQ(observed[index].second, log.events()[index]) << "the caller's callback and the observer see the same";
    }
}

} // namespace
} // namespace ToolsCommands
