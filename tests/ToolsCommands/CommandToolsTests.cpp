/*
 * Tests the command tools at two levels: their rules called directly, and whole tool calls through
 * ToolHarness that run real shell commands. A call that needs approval is either answered by the
 * harness at once, or started on its own thread and decided by the test, which can then inspect or
 * change something while the command waits. Results are compared as exact JSON text, with keys in
 * alphabetical order, or field by field, so a changed wording or an extra field shows up as a
 * failure.
 */
#include "ToolsCommands/CommandTools.h"

#include "CommandToolTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

namespace ToolsCommands::Testing {
namespace {

using DesktopCore::JSONValue;

// Counts pieces, not bytes: a piece of three bytes repeated 201 times gives 603 bytes.
std::string repeated(std::string_view piece, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

// A manager that never asks the sandbox detector: these tests run commands outside the sandbox.
void noSandbox(CommandManagerConfiguration& configuration)
{
    DesktopAgent::SandboxInfo info;
    info.reason = "test";
    configuration.sandboxOverride = info;
}

// Models send numbers in several forms, so a whole double and a numeric string count as whole
// numbers, while a boolean or a string with blanks does not.
TEST(CommandToolRules, WholeNumbersAndLengthsAreCheckedAsTheModelIsTold)
{
    struct Case {
        JSONValue value;
        std::optional<std::int64_t> expected;
    };
    // Null takes the default of 120, as a missing argument does. Values outside the range are
    // refused, not clamped: 400 does not become 300, and 300.5 is not rounded down into range.
    // "1e1" is read as a number and gives 10.
    const std::vector<Case> cases{
        {JSONValue(12), 12},          {JSONValue(12.0), 12},      {JSONValue("12"), 12},
        {JSONValue(nullptr), 120},    {JSONValue(300), 300},      {JSONValue(12.5), std::nullopt},
        {JSONValue(true), std::nullopt}, {JSONValue(" 12"), std::nullopt}, {JSONValue(400), std::nullopt},
        {JSONValue(300.5), std::nullopt}, {JSONValue("1e1"), 10},  {JSONValue("abc"), std::nullopt},
        {JSONValue(0), std::nullopt},     {JSONValue("+12"), 12},     {JSONValue("12 "), std::nullopt},
        {JSONValue(""), std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.value.jsonString());
        const auto result =
            CommandTools::wholeNumberArgument(JSONValue::object({{"timeoutSeconds", testCase.value}}), "timeoutSeconds", 1, 300, 120);
        if (testCase.expected) {
            ASSERT_TRUE(result);
            EXPECT_EQ(*result, *testCase.expected);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, "'timeoutSeconds' must be a whole number from 1 to 300.");
        }
    }
    // An absent key gives the default, here with another range and another argument name.
    EXPECT_EQ(*CommandTools::wholeNumberArgument(JSONValue::object({}), "readySeconds", 5, 300, 60), 60);

    // Emoji and combined characters count once each.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    // Each family is three emoji held together by two joiners: 18 bytes and five code points. 200
    // of them are 1000 code points, so this passes only if whole characters are counted. The next
    // check uses 201 letters with a combining accent, one character too many.
    EXPECT_TRUE(CommandTools::boundedText(JSONValue::object({{"purpose", repeated(family, 200)}}), "purpose", 1, 200));
    EXPECT_EQ(CommandTools::boundedText(JSONValue::object({{"purpose", repeated("e\xCC\x81", 201)}}), "purpose", 1, 200)
                  .error()
                  .message,
              "'purpose' must be 1 to 200 characters long.");
}

// A served folder is written relative to the workspace, so a leading slash means the workspace
// root and not the root of the disk. The result pairs the path on disk with the path shown.
TEST(CommandToolRules, ServedFoldersStayInsideTheWorkspace)
{
    const std::string root = "/home/u/site";
    // Dots are resolved before the check: "a/../quiz" stays inside, while "/quiz/../.." ends above
    // the root. "../site2" resolves to /home/u/site2, which begins with the same characters as the
    // root, so a plain comparison of prefixes would let it through.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"", "/"},          {"/", "/"},         {"quiz", "/quiz"},     {"/quiz", "/quiz"},
        {"\\quiz", "/quiz"}, {"//quiz", "/quiz"}, {"quiz/", "/quiz"},   {"quiz/.", "/quiz"},
        {"a/../quiz", "/quiz"}, {"/quiz/../..", std::nullopt}, {"../site2", std::nullopt},
    };
    for (const auto& [folder, shown] : cases) {
        SCOPED_TRACE(folder);
        const auto resolved = CommandTools::resolveServedFolder(folder, root);
        ASSERT_EQ(resolved.has_value(), shown.has_value());
        if (!resolved) continue;
        EXPECT_EQ(resolved->second, *shown);
        // The root itself comes back without a trailing slash.
        EXPECT_EQ(resolved->first, *shown == "/" ? root : root + *shown);
    }
}

TEST(CommandToolRules, ServerResultsShowAnExitCodeOnlyWhereOneCanExist)
{
    DesktopAgent::DesktopCommand command;
    command.id = "id-1";
    command.status = DesktopAgent::CommandStatus::queued;
    command.output = repeated("x", 4100);
    auto content = CommandTools::output(CommandTools::serverResult(command)).content;
    EXPECT_EQ(content.stringValue()->find("exitCode"), std::string::npos) << "not started";
    // The quotes on both sides make this an exact length: 4100 characters went in and 4000 must
    // remain.
    EXPECT_NE(content.stringValue()->find("\"output\":\"" + repeated("x", 4000) + "\""), std::string::npos);

    // With a start time an exit code could exist, so the field appears, as null because none was
    // recorded. The sandbox object appears in the same text, since the command is now marked as
    // sandboxed.
    command.startedAt = 1;
    command.status = DesktopAgent::CommandStatus::cancelled;
    command.sandboxed = true;
    command.network = false;
    command.output = "a/b";
    content = CommandTools::output(CommandTools::serverResult(command)).content;
    EXPECT_EQ(*content.stringValue(), R"({"exitCode":null,"id":"id-1","output":"a/b","sandbox":{"network":false},"status":"cancelled"})");

    // A built-in server leaves the field out even though the command has started.
    command.builtin = DesktopAgent::DesktopCommand::Builtin::staticServer;
    content = CommandTools::output(CommandTools::serverResult(command)).content;
    EXPECT_EQ(content.stringValue()->find("exitCode"), std::string::npos);
}

// Calls the hooks directly, without a command, so each refusal can be tied to one cause.
TEST(CommandToolRules, TheShellHooksCheckTheFolderAndRememberChoicesAndEventsReachTheChat)
{
    using DesktopAgent::CommandRuleKind;
    ToolHarness harness(noSandbox);
    const DesktopAgent::Workspace workspace(harness.root());

    DesktopCommand shown;
    shown.id = "command-1";
    shown.status = CommandStatus::approval;
    // The event passes through the context's emit callback, which puts it into the harness log.
    CommandTools::forwardCommandEvent(CommandEvent::state(shown), *harness.context);
    EXPECT_EQ(harness.log.statuses(), std::vector<CommandStatus>{CommandStatus::approval});

    harness.setMode(DesktopAgent::CommandApprovalMode::trusted);
    const auto remember = CommandTools::rememberChoice(workspace, *harness.context);
    // The choice is stored with the folder's settings, and `planCommand` below has to find it
    // there; nothing is handed from one to the other.
    ASSERT_TRUE(
        remember(DesktopAgent::CommandChoice{DesktopAgent::CommandRuleOption{CommandRuleKind::exact, {"echo", "hi"}}}));
    const auto plan = CommandTools::planCommand("echo hi", *harness.manager, workspace, *harness.context);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->autoApproval, DesktopCommand::Approval::rule) << "the remembered rule is the folder's";

    DesktopCore::CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_TRUE(CommandTools::startHook(workspace, *harness.context, harness.token)());
    // The folder is still approved here, so the cancelled token is the only reason to refuse.
    // Below it is the other way round: the token is live and the folder's approval is gone.
    EXPECT_FALSE(CommandTools::startHook(workspace, *harness.context, cancelled)()) << "a cancelled run starts nothing";
    ASSERT_TRUE(DesktopAgent::ApprovedFolders(harness.store).removeRoot(harness.root(), ToolHarness::account()));
    const auto refused = CommandTools::startHook(workspace, *harness.context, harness.token)();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description(), "Workspace permission is no longer available.");
}

// A plan reads the folder's settings after a change of them that was queued before it.
TEST(CommandToolRules, PlanningWaitsForTheSettingsWorkBeforeIt)
{
    using DesktopAgent::CommandRuleKind;
    ToolHarness harness(noSandbox);
    const DesktopAgent::Workspace workspace(harness.root());
    // The rule is stored before the test begins its race. What is still missing is the trusted
    // mode, which the queued work sets, so the plan's approval tells which settings it read.
    ASSERT_TRUE(DesktopAgent::CommandSettingsStore(harness.store)
                    .remember(ToolHarness::account(), harness.root(),
                              DesktopAgent::CommandChoice{
                                  DesktopAgent::CommandRuleOption{CommandRuleKind::exact, {"echo", "hi"}}}));
    // `started` tells the test that the queued work is running, and `release` holds it there until
    // the plan has had its chance to overtake it.
    std::promise<void> started;
    std::promise<void> release;
    // The shared future is held by value, which keeps the lambda copyable; the other names are
    // references to locals of this test. A plan that waits its turn returns after this work is
    // done, so they are still alive when it uses them.
    harness.manager->settingsExecutor().async([&, wait = release.get_future().share()] {
        started.set_value();
        wait.wait();
        harness.setMode(DesktopAgent::CommandApprovalMode::trusted);
    });
    // From here the settings work is under way and blocked, so the plan started next is certain to
    // come after it.
    started.get_future().wait();
    auto planned = std::async(std::launch::async, [&] {
        return CommandTools::planCommand("echo hi", *harness.manager, workspace, *harness.context);
    });
    // Time for a plan that does not wait to read the old settings; one that waits is unaffected.
    (void)planned.wait_for(std::chrono::milliseconds(200));
    // Only now is the mode saved. A plan that had read the settings earlier would have found the
    // rule without the trusted mode.
    release.set_value();
    const auto plan = planned.get();
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->autoApproval, DesktopCommand::Approval::rule);
}

TEST(CommandToolLists, NameTheToolsInTheirOrderWithTheirKinds)
{
    // No harness is needed, because the tools are only listed and never called. That is why this
    // test shuts its manager down itself at the end.
    auto manager = std::make_shared<CommandManager>(CommandManagerConfiguration{});
    std::vector<std::pair<std::string, DesktopAgent::ToolKind>> local;
    for (const auto& tool : CommandTools::localTools(manager)) local.emplace_back(tool->name(), tool->kind());
    using Kind = DesktopAgent::ToolKind;
    // Comparing whole vectors checks the order and the number of tools as well as their names and
    // kinds.
    EXPECT_EQ(local, (std::vector<std::pair<std::string, Kind>>{{"run_local_command", Kind::tracked},
                                                                {"start_local_server", Kind::tracked},
                                                                {"serve_folder", Kind::tracked},
                                                                {"check_local_server", Kind::readOnly},
                                                                {"stop_local_server", Kind::tracked},
                                                                {"open_in_browser", Kind::readOnly}}));
    std::vector<std::pair<std::string, Kind>> pages;
    for (const auto& tool : CommandTools::pageTools(manager)) pages.emplace_back(tool->name(), tool->kind());
    EXPECT_EQ(pages, (std::vector<std::pair<std::string, Kind>>{{"view_browser_page", Kind::readOnly},
                                                                {"use_browser_page", Kind::unknown}}));
    const auto schema = CommandTools::runLocalCommandTool(manager)->definition().parameters;
    // `timeoutSeconds` is not required, which fits the default that a missing number gets.
    EXPECT_EQ(schema["required"]->jsonString(), R"(["command","purpose"])");
    EXPECT_EQ(*(*schema["additionalProperties"]).boolValue(), false);
    manager->shutdown();
}

TEST(RunLocalCommand, RefusesBadArgumentsBeforeAnythingIsShown)
{
    struct Case {
        std::string name;
        bool enabled;
        bool workspace;
        JSONValue arguments;
        std::string message;
    };
    // Some cases break several rules at once, and the message shows which check comes first. The
    // first has no policy permission, no folder and no arguments, and must report the policy; the
    // second has the last two faults and must report the folder.
    const std::vector<Case> cases{
        {"policy wins over the missing folder", false, false, JSONValue::object({}),
         "Local commands are disabled by the administrator."},
        {"no folder", true, false, JSONValue::object({}), "No local folder has been approved for this chat."},
        {"no command", true, true, JSONValue::object({{"purpose", "p"}}),
         "Missing required argument 'command' (a string)."},
        {"empty command", true, true, JSONValue::object({{"command", ""}, {"purpose", "p"}}),
         "'command' must be 1 to 8000 characters long."},
        {"long command", true, true, JSONValue::object({{"command", repeated("a", 8001)}, {"purpose", "p"}}),
         "'command' must be 1 to 8000 characters long."},
        {"no purpose", true, true, JSONValue::object({{"command", "ls"}}),
         "Missing required argument 'purpose' (a string)."},
        {"long purpose", true, true, JSONValue::object({{"command", "ls"}, {"purpose", repeated("p", 201)}}),
         "'purpose' must be 1 to 200 characters long."},
        {"zero seconds", true, true, JSONValue::object({{"command", "ls"}, {"purpose", "p"}, {"timeoutSeconds", 0}}),
         "'timeoutSeconds' must be a whole number from 1 to 300."},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto policy = std::make_shared<DesktopAgent::CommandAdminPolicy>(testCase.enabled, true);
        ToolHarness harness(noSandbox, policy, testCase.workspace);
        // Called on the test's own thread with nobody to decide, so this relies on the refusal
        // coming before any approval is asked for.
        const auto result = harness.result("run_local_command", testCase.arguments);
        EXPECT_EQ(member(result, "thrown"), testCase.message);
        // A refused call must leave no trace in the chat, not even a command waiting for approval.
        EXPECT_TRUE(harness.log.events().empty());
    }
}

TEST(RunLocalCommand, ReportsEachOutcomeWithItsInstruction)
{
    ToolHarness harness(noSandbox);
    // The timeout is given as a string on purpose, so a numeric string is also tried through a
    // whole call.
    auto result = harness.approved("run_local_command",
                                 JSONValue::object({{"command", "echo ok"}, {"purpose", "Testen"}, {"timeoutSeconds", "60"}}));
    EXPECT_EQ(result.jsonString(), R"({"exitCode":0,"output":"ok\n","status":"completed"})");

    // A command that ends with a code other than zero is an ordinary result with status "failed",
    // not a thrown error. This second call on the same harness depends on `answered` skipping the
    // approval it has already decided.
    result = harness.approved("run_local_command", JSONValue::object({{"command", "exit 3"}, {"purpose", "Testen"}}));
    EXPECT_EQ(result.jsonString(), R"({"exitCode":3,"output":"","status":"failed"})");
}

TEST(RunLocalCommand, ADeniedCommandIsNotToBeRetried)
{
    ToolHarness harness(noSandbox);
    // Uses `startCall` instead of `answered`, because the test wants to look at the waiting
    // command before it decides.
    auto pending = harness.startCall("run_local_command", JSONValue::object({{"command", "echo hi"}, {"purpose", "Groeten"}}));
    ASSERT_TRUE(harness.log.waitForStatus(DesktopAgent::CommandStatus::approval));
    // Nothing moves the command on until the decision below, so the last state is still the one
    // that was waited for.
    const auto waiting = harness.log.lastState();
    EXPECT_EQ(waiting->purpose, "Groeten");
    ASSERT_TRUE(harness.manager->decide(waiting->id, CommandHarness::scope(), false, std::nullopt));
    // No exit code appears, since the command never ran. The instruction is there for the model,
    // which might otherwise try the same command again.
    EXPECT_EQ(pending.get().jsonString(),
              R"({"instruction":"Do not retry this command unless the user asks.","output":"","status":"denied"})");
}

TEST(RunLocalCommand, AFolderNoLongerApprovedFailsTheCommandAfterApproval)
{
    ToolHarness harness(noSandbox);
    auto pending = harness.startCall("run_local_command", JSONValue::object({{"command", "echo hi"}, {"purpose", "p"}}));
    ASSERT_TRUE(harness.log.waitForStatus(DesktopAgent::CommandStatus::approval));
    // The folder is withdrawn after the question was asked and before it is answered. The approval
    // itself still succeeds, so the failure has to come from a check made when the command is
    // about to start.
    ASSERT_TRUE(DesktopAgent::ApprovedFolders(harness.store).removeRoot(harness.root(), ToolHarness::account()));
    ASSERT_TRUE(harness.manager->decide(harness.log.lastState()->id, CommandHarness::scope(), true, std::nullopt));
    const auto result = pending.get();
    EXPECT_EQ(member(result, "status"), "failed");
    // The refusal arrives as output of a failed command and not as a thrown error; only the end of
    // the text is compared.
    EXPECT_TRUE(member(result, "output").ends_with("Workspace permission is no longer available.")) << result.jsonString();
}

// Output is bounded by the manager's limit whatever the command writes: binary bytes, or one line
// that never ends.
TEST(RunLocalCommand, OutputStaysWithinTheLimitForFloodsAndEndlessLines)
{
    // An invalid byte becomes U+FFFD, which takes three bytes in UTF-8. So 21845 bytes grow to
    // 65535, and the lone \342 after them would need three more than the single byte left. 30000
    // bytes grow to 90000, past the limit, yet the status stays "completed": the raw bytes decide
    // whether a command is stopped, the converted text decides where it is cut. The endless loop
    // finishes only because the manager stops it.
    const std::vector<std::pair<std::string, std::string>> floods{
        {"head -c 400000 /dev/urandom", "output_limit"},
        {"yes abcdefgh | tr -d '\\n' | head -c 400000", "output_limit"},
        {"while :; do printf 'x'; done", "output_limit"},
        // Within the limit as bytes, one byte short of it once each became U+FFFD, then a sequence
        // the end of the output leaves incomplete.
        {"head -c 21845 /dev/zero | tr '\\000' '\\377'; printf '\\342'", "completed"},
        // Within the limit as bytes, past it once each became U+FFFD: the text is cut, the command
        // runs on to its own end.
        {"head -c 30000 /dev/zero | tr '\\000' '\\377'; echo done >&2", "completed"},
    };
    for (const auto& [command, status] : floods) {
        SCOPED_TRACE(command);
        // A new harness for each command, because `outputText` joins the output of everything its
        // log has seen.
        ToolHarness harness(noSandbox);
        const auto result = harness.approved("run_local_command", JSONValue::object({{"command", command}, {"purpose", "p"}}));
        EXPECT_EQ(member(result, "status"), status);
        // `size` counts bytes. The limit holds for the final result and, separately, for the text
        // sent along as events while the command ran.
        EXPECT_LE(member(result, "output").size(), CommandManager::outputLimit);
        EXPECT_LE(harness.log.outputText().size(), CommandManager::outputLimit);
    }
}

TEST(LocalServerTools, StartCheckAndStopAServerOfThisChatOnly)
{
    ToolHarness harness(noSandbox);
    auto started = harness.approved(
        "start_local_server",
        JSONValue::object({{"command", "echo 'ready at http://0.0.0.0:5173/'; sleep 60"}, {"purpose", "p"}, {"readySeconds", 5}}));
    EXPECT_EQ(member(started, "status"), "running");
    EXPECT_EQ(member(started, "url"), "http://localhost:5173/");
    EXPECT_EQ(member(started, "instruction"),
              "The server runs until it is stopped. Show it with open_in_browser and fix the errors it reports.");
    EXPECT_EQ(member(started, "exitCode"), "<absent>");
    const std::string id = member(started, "id");

    EXPECT_EQ(member(harness.result("check_local_server", JSONValue::object({{"id", id}})), "status"), "running");
    EXPECT_EQ(member(harness.result("stop_local_server", JSONValue::object({{"id", repeated("i", 201)}})), "thrown"),
              "'id' must be 1 to 200 characters long.");
    // An id that is well formed but unknown gives an error inside the result, while a malformed
    // argument is thrown, as in the check before it.
    EXPECT_EQ(harness.result("check_local_server", JSONValue::object({{"id", "other"}})).jsonString(),
              R"({"error":"No local server with this id in this chat."})");
    EXPECT_EQ(member(harness.result("start_local_server", JSONValue::object({{"command", "x"}, {"purpose", "p"}, {"readySeconds", 4}})),
                     "thrown"),
              "'readySeconds' must be a whole number from 5 to 300.");

    EXPECT_EQ(harness.result("stop_local_server", JSONValue::object({{"id", id}})).jsonString(), R"({"stopped":true})");
    // The stop may be confirmed before the server has ended, so the status is polled. The
    // condition ignores the log and calls the tool itself, which works because `waitFor` looks
    // again every few milliseconds even without an event and does not hold the log's lock
    // meanwhile.
    ASSERT_TRUE(harness.log.waitFor([&](const EventLog&) {
        return member(harness.result("check_local_server", JSONValue::object({{"id", id}})), "status") == "cancelled";
    }));
    // Stopping twice is harmless but is reported: the ended server can still be checked by its id,
    // yet it no longer counts as running.
    EXPECT_EQ(harness.result("stop_local_server", JSONValue::object({{"id", id}})).jsonString(),
              R"({"error":"No running local server with this id in this chat.","stopped":false})");
}

TEST(BrowserPageTools, OnlyPagesOfOwnServersAreShownAndThePanelIsNotAvailableYet)
{
    ToolHarness harness(noSandbox);
    // The first three fail on the address itself: a foreign host, credentials in front of the
    // host, and a scheme other than http. The last has an acceptable address but no server of this
    // app behind it, and so gets the other message.
    const std::vector<std::pair<std::string, std::string>> refused{
        {"https://example.com/", "Only local addresses (localhost, 127.0.0.1) can be opened."},
        {"http://user:pw@localhost:5173/", "Only local addresses (localhost, 127.0.0.1) can be opened."},
        {"ftp://localhost/", "Only local addresses (localhost, 127.0.0.1) can be opened."},
        {"http://localhost:5173/", "Only pages of a local server started in this app (start_local_server or serve_folder) "
                                   "that is still running can be used; other programs on this computer are off limits. "
                                   "Start the server first."},
    };
    for (const auto& [url, error] : refused) {
        SCOPED_TRACE(url);
        EXPECT_EQ(member(harness.result("open_in_browser", JSONValue::object({{"url", url}})), "error"), error);
    }
    EXPECT_EQ(member(harness.result("open_in_browser", JSONValue::object({{"url", repeated("a", 2001)}})), "thrown"),
              "'url' must be 1 to 2000 characters long.");
    // None of the refused addresses may have reached the application as a browser event.
    EXPECT_TRUE(harness.browserURLs.empty());
    // The harness builds its context without a host, and these two tools need one.
    for (const auto* name : {"view_browser_page", "use_browser_page"})
        EXPECT_EQ(member(harness.result(name, JSONValue::object({})), "thrown"),
                  "De ingebouwde browser is alleen beschikbaar in de desktopapp.");
}

} // namespace
} // namespace ToolsCommands::Testing
