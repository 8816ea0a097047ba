/*
 * Runs the browser tools against a host that plays back prepared page records instead of driving a
 * browser. The fixture serves a small folder first, so that the tools know one address as a page
 * of their own, then puts the scripted host in place. Each test queues the records the host will
 * return, calls a tool through the harness, and checks both the result and the exact calls the
 * host received. The order of queued records is the order of host calls: usually the page's state
 * first, then the read or the steps. Two tests call CommandTools functions directly, without the
 * fixture.
 */
#include "ToolsCommands/CommandTools.h"

#include "DesktopAgent/Tools/AgentHost.h"

#include "CommandToolTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>

namespace ToolsCommands::Testing {
namespace {

using DesktopCore::JSONValue;

// Answers each host call with the next scripted record and notes what was asked.
class ScriptedHost final : public DesktopAgent::AgentHost {
public:
    // Filled before a tool call and used up from the front. Assigning a new list also throws away
    // records left over from an earlier call.
    std::deque<PageResult> answers;
    // Tests read this directly once a call is over. While one is running on another thread, use
    // callCount(), which takes the lock.
    std::vector<std::string> calls;

    PageResult openInBrowser(const std::string& url, const DesktopCore::CancellationToken&) override
    {
        return next("open " + url);
    }
    PageResult viewBrowserPage(bool infoOnly, bool includeScreenshot, const std::optional<std::string>& expectedOrigin,
                        const DesktopCore::CancellationToken&) override
    {
        return next(std::string(infoOnly ? "info" : "read") + (includeScreenshot ? "+screenshot" : "") + " " +
                    expectedOrigin.value_or("-"));
    }
    // Notes the number of steps, not their content. The unnamed flag is not recorded, so a test
    // cannot see it in `calls`.
    PageResult useBrowserPage(const JSONValue::Array& actions, bool, const std::optional<std::string>& expectedOrigin,
                       const DesktopCore::CancellationToken&) override
    {
        return next("use " + std::to_string(actions.size()) + " " + expectedOrigin.value_or("-"));
    }

    // Lets a test watch the progress of a call that is still running.
    std::size_t callCount()
    {
        std::lock_guard guard(lock_);
        return calls.size();
    }

private:
    // The one place that touches both lists, so that noting a call and taking its answer happen
    // under the same lock.
    PageResult next(std::string call)
    {
        std::lock_guard guard(lock_);
        // Noted before the answer is looked up, so a call nobody expected also shows in the list.
        calls.push_back(std::move(call));
        // A call beyond the script gets an error result. Without this check front() on an empty
        // deque would be undefined.
        if (answers.empty()) return std::unexpected(std::string("no answer scripted"));
        auto answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
    std::mutex lock_;
};

class BrowserTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        harness = std::make_unique<ToolHarness>();
        std::filesystem::create_directories(harness->root() + "/site");
        std::ofstream(harness->root() + "/site/index.html") << "<title>Site</title>";
        // Serving the folder is what makes its address one of the app's own; the tools read such a
        // page without asking and refuse to run steps on others. A failed assertion here keeps the
        // test body from running.
        const auto served = harness->result("serve_folder", JSONValue::object({{"folder", "site"}, {"liveReload", false}}));
        ASSERT_EQ(member(served, "status"), "running") << served.jsonString();
        url = member(served, "url");
        origin = url.substr(0, url.size() - 1);
        // Shared with the harness, so that the test can queue answers and look at the calls
        // afterwards.
        host = std::make_shared<ScriptedHost>();
        harness->useHost(host);
    }

    // `local` is true whatever the address. The tests that pass example.com therefore also show
    // that this flag alone does not make a page one of the app's own.
    JSONValue pageInfo(std::string address, bool visible = true)
    {
        return JSONValue::object({{"open", true}, {"url", std::move(address)}, {"title", "Site"}, {"local", true},
                                  {"visible", visible}, {"loading", false}});
    }

    std::unique_ptr<ToolHarness> harness;
    std::shared_ptr<ScriptedHost> host;
    std::string url;
    std::string origin;
};

TEST_F(BrowserTools, OpenInBrowserReportsThePageCheck)
{
    auto checked = pageInfo(url);
    // objectValue() gives access to the record's own members, so this changes `checked` in place.
    checked.objectValue()->insertOrAssign(
        "consoleMessages", JSONValue::array({JSONValue::object({{"level", "error"}, {"message", "Uncaught boom"}})}));
    // One answer for each of the two tool calls below: first a page with an error, then a failed
    // check.
    host->answers = {checked, std::unexpected(std::string("panel gone"))};
    const auto opened = harness->result("open_in_browser", JSONValue::object({{"url", url}}));
    EXPECT_EQ(member(opened, "load"), "loaded");
    EXPECT_EQ(member(opened, "verdict"), "The page loaded with 1 uncaught exception.");
    EXPECT_EQ(member(opened, "opened"), url);
    EXPECT_TRUE(member(opened, "instruction").starts_with("The page is shown next to the chat, but it does not work yet."));
    EXPECT_EQ(host->calls, std::vector<std::string>{"open " + url});

    // A check that fails is not an error of the tool: the result says "not checked" and the
    // instruction asks for a look at the page first.
    const auto unchecked = harness->result("open_in_browser", JSONValue::object({{"url", url}}));
    EXPECT_EQ(member(unchecked, "load"), "not checked");
    EXPECT_EQ(member(unchecked, "verdict"), "The page could not be checked in the built-in browser.");
    EXPECT_EQ(member(unchecked, "instruction"), "The page is shown in the desktop browser panel next to the chat. Look "
                                                "at it with view_browser_page before saying it works.");
}

TEST_F(BrowserTools, ViewBrowserPageReadsOwnPagesAtOnce)
{
    auto read = pageInfo(url);
    read.objectValue()->insertOrAssign("text", "Hello");
    read.objectValue()->insertOrAssign("screenshot", "SU1H");
    // The first record answers the question about the page's state, the second the read itself.
    host->answers = {pageInfo(url), read};
    const auto called = harness->call("view_browser_page", JSONValue::object({}));
    ASSERT_TRUE(called.has_value());
    const auto* blocks = called->content.arrayValue();
    // With a screenshot the content is a list of two blocks, the report as text and the image. The
    // pointer is tested first because content that is no list gives null.
    ASSERT_TRUE(blocks && blocks->size() == 2) << called->content.jsonString();
    // The host's text is put behind the data prefix unchanged.
    EXPECT_EQ(member((*blocks)[1], "image_url"), R"({"url":"data:image/jpeg;base64,SU1H"})");
    const auto report = JSONValue::parse(member((*blocks)[0], "text")).value();
    EXPECT_EQ(member(report, "text"), "Hello");
    EXPECT_EQ(member(report, "screenshot"), "attached as an image");
    // The state is asked without an origin, since none is known yet. The read then names the
    // origin found, which ties it to the page that was judged.
    EXPECT_EQ(host->calls, (std::vector<std::string>{"info -", "read+screenshot " + origin}));

    // A single answer is enough: with no page open the tool reports that and reads nothing.
    host->answers = {JSONValue::object({{"open", false}})};
    EXPECT_EQ(member(harness->result("view_browser_page", JSONValue::object({})), "open"), "false");
}

TEST_F(BrowserTools, OtherPagesAreReadOnlyAfterTheUserApproves)
{
    auto read = pageInfo("https://example.com/");
    read.objectValue()->insertOrAssign("text", "Example");
    // The state is read before the user is asked and the text after the approval, which is why two
    // records are queued.
    host->answers = {pageInfo("https://example.com/"), read};
    const auto approved = harness->approved("view_browser_page", JSONValue::object({{"includeScreenshot", false}}));
    EXPECT_EQ(member(approved, "text"), "Example") << approved.jsonString();
    // No screenshot was asked for, so the call is a plain "read". The origin has lost the slash of
    // the address.
    EXPECT_EQ(host->calls, (std::vector<std::string>{"info -", "read https://example.com"}));
    // The last logged state carries the whole address, so the user can see which page is meant.
    EXPECT_EQ(harness->log.lastState()->command, "https://example.com/");
}

TEST_F(BrowserTools, AnApprovedReadThatReadNothingSaysWhy)
{
    const std::string address = "https://example.com/";
    // A record that has the given flag set and page text as well. Results are compared as a whole,
    // so any of that text reaching the tool's answer would fail the test.
    const auto read = [&](std::string_view key) {
        auto record = pageInfo(address);
        record.objectValue()->insertOrAssign(std::string(key), true);
        record.objectValue()->insertOrAssign("text", "Secret page");
        return record;
    };
    const std::string notAllowed = "The user did not allow looking at this page. Do not retry unless the user asks.";
    const std::string changedLine = "The page changed or was loading (" + address + "); nothing was read.\n";
    struct Case {
        const char* name;
        bool approve;
        std::deque<DesktopAgent::AgentHost::PageResult> reads;
        JSONValue expected;
        CommandStatus status;
        std::string output;
    };
    // The refusal has no read queued, because the host must not be asked a second time. "busy" and
    // "changed" both give status failed and the same output line, but different answers to the
    // caller: one may try again, the other must ask the user first.
    const Case cases[] = {
        {"the user refuses the card",
         false,
         {},
         JSONValue::object({{"instruction", notAllowed}, {"status", "denied"}}),
         CommandStatus::denied,
         ""},
        {"the page is still loading after the approval",
         true,
         {read("busy")},
         JSONValue::object({{"instruction", "The page is still loading; nothing was read. Try again in a moment."},
                            {"loading", true}}),
         CommandStatus::failed,
         changedLine},
        {"the panel shows another origin by the time of the read",
         true,
         {read("changed")},
         JSONValue::object({{"error", "The page navigated after the approval; nothing was read. Ask the user before "
                                      "looking again."}}),
         CommandStatus::failed,
         changedLine},
        {"the read itself fails",
         true,
         {std::unexpected(std::string("panel gone"))},
         JSONValue::object({{"instruction", notAllowed}, {"status", "failed"}}),
         CommandStatus::failed,
         "panel gone"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The cases share one harness and host, so the calls of the previous case are cleared to
        // compare each list on its own.
        host->calls.clear();
        // The state comes first and then the reads of this case, if there are any.
        host->answers = {pageInfo(address)};
        host->answers.insert(host->answers.end(), testCase.reads.begin(), testCase.reads.end());
        const auto result =
            harness->answered("view_browser_page", JSONValue::object({{"includeScreenshot", false}}), testCase.approve);
        EXPECT_EQ(result.jsonString(), testCase.expected.jsonString());
        // After a refusal the list ends with the question about the state. After an approval
        // exactly one read follows.
        const auto expectedCalls = testCase.approve ? std::vector<std::string>{"info -", "read https://example.com"}
                                                    : std::vector<std::string>{"info -"};
        EXPECT_EQ(host->calls, expectedCalls);
        const auto state = harness->log.lastState();
        // Stops here if nothing was logged, because the next lines follow the pointer.
        ASSERT_TRUE(state);
        EXPECT_EQ(state->status, testCase.status);
        EXPECT_EQ(state->output, testCase.output);
    }
}

TEST(BrowserViewTask, StoresTheReadAndWritesOneLine)
{
    const std::string address = "https://example.com/a";
    // A basic record plus the members a case needs. insertOrAssign would also let a case replace
    // the address.
    const auto page = [&](JSONValue::Object extra) {
        JSONValue::Object record{{"open", true}, {"url", address}};
        for (auto& [key, value] : extra)
            record.insertOrAssign(key, value);
        return JSONValue(std::move(record));
    };
    // Put in the box before each run. It shows whether a failed read leaves the old value alone
    // instead of emptying it.
    const auto earlier = JSONValue::object({{"url", "https://example.com/earlier"}});
    struct Case {
        const char* name;
        DesktopAgent::AgentHost::PageResult read;
        std::expected<int, std::string> exitCode;
        std::string output;
        bool stored;
    };
    // A page that was busy or had changed ends with exit code 1 but is still stored, so the caller
    // can see why nothing was read. Only the failed read stores nothing. The flags must be the
    // Boolean true: the text "true" and the number 1 leave the code at 0.
    const Case cases[] = {
        {"a page with a title", page({{"title", "Example"}}), 0, "Read " + address + " (Example)\n", true},
        {"an empty title is left out", page({{"title", ""}}), 0, "Read " + address + "\n", true},
        {"a title that is no text is left out", page({{"title", 7}}), 0, "Read " + address + "\n", true},
        {"an address that is no text is shown empty", JSONValue::object({{"url", 5}, {"title", "T"}}), 0, "Read  (T)\n",
         true},
        {"a page still loading", page({{"busy", true}}), 1,
         "The page changed or was loading (" + address + "); nothing was read.\n", true},
        {"a page that moved away", page({{"changed", true}, {"title", "Elsewhere"}}), 1,
         "The page changed or was loading (" + address + "); nothing was read.\n", true},
        {"only the Boolean true counts", page({{"changed", "true"}, {"busy", 1}}), 0, "Read " + address + "\n", true},
        {"a failed read", std::unexpected(std::string("panel gone")), std::unexpected(std::string("panel gone")), "",
         false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new harness, host and box for each case, so nothing is carried over.
        CommandHarness harness;
        auto host = std::make_shared<ScriptedHost>();
        host->answers = {testCase.read};
        auto box = std::make_shared<CommandTools::PageBox>();
        // Set without the lock, since the task has not started yet.
        box->value = earlier;
        const auto run = CommandTools::browserViewTask(*harness.manager, host, true, "https://example.com", box);
        std::string output;
        // The first callback collects what the task writes. The second ignores whatever it is
        // given.
        BuiltinTaskContext context{[&](const std::string& text) { output += text; }, [](const auto&) {}};
        const auto exitCode = run(context, DesktopCore::CancellationToken());
        // An expected exit code and an expected error are two different outcomes: a code of 1 is
        // still a run that returned a value.
        if (testCase.exitCode) {
            ASSERT_TRUE(exitCode) << exitCode.error().description();
            EXPECT_EQ(*exitCode, *testCase.exitCode);
        } else {
            ASSERT_FALSE(exitCode);
            EXPECT_EQ(exitCode.error().description(), testCase.exitCode.error());
        }
        EXPECT_EQ(output, testCase.output);
        // One read and no question about the state before it: the task is handed the origin it
        // should name.
        EXPECT_EQ(host->calls, std::vector<std::string>{"read+screenshot https://example.com"});
        // The box is shared with the task, and its value is read under the box's own lock.
        const std::lock_guard guard(box->lock);
        ASSERT_TRUE(box->value);
        // value() is evaluated only for the cases that store. On the failed read it would throw,
        // and there the earlier record is expected.
        EXPECT_EQ(box->value->jsonString(), (testCase.stored ? testCase.read.value() : earlier).jsonString());
    }
}

TEST_F(BrowserTools, UseBrowserPageChecksTheStepsBeforeThePage)
{
    // Each step is valid on its own, so the length of 21 is the one reason to refuse the list.
    JSONValue::Array twentyOne(21, JSONValue::object({{"wait", JSONValue::object({{"ms", 1}})}}));
    struct Case {
        const char* name;
        JSONValue arguments;
        std::string key;
        std::string expected;
    };
    // A list of the wrong length shows up under "thrown", a bad step under "error" with its number
    // counted from 1. In the last row the null `wait` does not count as a second action, so the
    // message is about the click, whose target 5 is no text.
    const Case cases[] = {
        {"empty", JSONValue::object({{"actions", JSONValue::Array{}}}), "thrown", "'actions' must be a list of 1 to 20 steps."},
        {"too many", JSONValue::object({{"actions", JSONValue(twentyOne)}}), "thrown",
         "'actions' must be a list of 1 to 20 steps."},
        {"two actions in step 2",
         JSONValue::object({{"actions", JSONValue::array({JSONValue::object({{"click", JSONValue::object({{"text", "  "}})}}),
                                                          JSONValue::object({{"press", JSONValue::object({{"key", "a"}})},
                                                                             {"scroll", JSONValue::object({{"y", 1}})}})})}}),
         "error", "Step 2 must have exactly one of click, type, press, wait or scroll."},
        {"click without target",
         JSONValue::object({{"actions", JSONValue::array({JSONValue::object({{"click", JSONValue::object({{"text", 5}})},
                                                                             {"wait", nullptr}})})}}),
         "error", "Step 1: click needs text or selector."},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(member(harness->result("use_browser_page", testCase.arguments), testCase.key), testCase.expected);
    }
    // The host has seen no call, not even one for the page's state, so the arguments are checked
    // before anything else happens.
    EXPECT_TRUE(host->calls.empty());
}

TEST_F(BrowserTools, UseBrowserPageRunsTheStepsOnOwnPages)
{
    const auto steps = JSONValue::object(
        {{"actions", JSONValue::array({JSONValue::object({{"click", JSONValue::object({{"text", "Go"}})}})})}});
    // One record is enough, because the tool stops once it sees where the page is.
    host->answers = {pageInfo("https://example.com/")};
    EXPECT_TRUE(member(harness->result("use_browser_page", steps), "error")
                    .starts_with("use_browser_page only works on pages on this computer"));

    auto ran = pageInfo(url);
    ran.objectValue()->insertOrAssign("steps", JSONValue::array({JSONValue::object({{"ok", true}, {"detail", "Clicked."}})}));
    ran.objectValue()->insertOrAssign("text", "Done");
    // The page is off screen in the first record, which is what brings in the wait; the record
    // after the steps has it visible.
    host->answers = {pageInfo(url, false), ran};
    // The refused call above is already in the list, so progress is measured from this number.
    const auto asked = host->callCount();
    // Runs in the background, because this thread has to move the clock while the call is waiting.
    auto pending = harness->startCall("use_browser_page", steps);
    // The panel was off screen: once its state is read the steps wait 0.8 seconds for it to show the page. Time moves
    // only in that wait — each host call has a time limit of its own on the same clock, which must not run out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Looks every 20 ms of real time. The clock moves only when exactly one more host call was
    // made, the one for the state, and something is sleeping on the clock. Once the steps have
    // reached the host the count is asked + 2 and time stands still again. One second is more than
    // the 0.8 needed.
    while (pending.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready && std::chrono::steady_clock::now() < deadline)
        if (host->callCount() == asked + 1 && harness->clock->sleeperCount() > 0) harness->clock->advance(std::chrono::seconds(1));
    // Asks without waiting. A call that is still stuck fails here, whereas get() would block for
    // good.
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "the steps ran";
    const auto report = pending.get();
    EXPECT_EQ(member(report, "verdict"), "All 1 step ran. No new errors after the actions.") << report.jsonString();
    // One step was sent, tied to the origin of the served page.
    EXPECT_EQ(host->calls.back(), "use 1 " + origin);
    // The panel was off screen: the page is shown before the steps run.
    const std::lock_guard guard(harness->lock);
    // Read under the harness lock, since the tool call adds to this list from another thread.
    EXPECT_EQ(harness->browserURLs.back(), url);
}

TEST(BrowserStepSummary, NumbersTheStepAndNamesTheRequestedAction)
{
    const std::vector<std::string> actions{"click", "wait"};
    struct Case {
        const char* name;
        JSONValue record;
        std::size_t index;
        JSONValue expected;
    };
    // The index counts from 0 and the step from 1. The detail of a step that worked is left out of
    // the summary. A record that is no object counts as not ok. For index 2 with two requested
    // actions the name is left out rather than read past the end of the list.
    const Case cases[] = {
        {"a step that worked", JSONValue::object({{"ok", true}, {"detail", "Clicked."}}), 0,
         JSONValue::object({{"step", 1}, {"ok", true}, {"action", "click"}})},
        {"an ok given as text is not true", JSONValue::object({{"ok", "true"}}), 1,
         JSONValue::object({{"step", 2}, {"ok", false}, {"action", "wait"}})},
        {"a record that is no object", JSONValue(nullptr), 0,
         JSONValue::object({{"step", 1}, {"ok", false}, {"action", "click"}})},
        {"more records than requested steps", JSONValue::object({{"ok", true}}), 2,
         JSONValue::object({{"step", 3}, {"ok", true}})},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(CommandTools::stepSummary(testCase.record, testCase.index, actions).jsonString(),
                  testCase.expected.jsonString());
    }
}

TEST_F(BrowserTools, UseBrowserPageReadsNothingOfAPageARunLeftFor)
{
    // A screenshot is asked for on purpose, so its absence from the answer comes from the page
    // having changed and not from the arguments.
    const auto steps = JSONValue::object(
        {{"actions", JSONValue::array({JSONValue::object({{"click", JSONValue::object({{"text", "Go"}})}}),
                                       JSONValue::object({{"press", JSONValue::object({{"key", "Enter"}})}})})},
         {"includeScreenshot", true}});
    // Builds the record of a run that ended elsewhere. It carries text and a screenshot that must
    // not appear in the answer.
    const auto ranTo = [](std::string address, bool changed, bool local) {
        return JSONValue::object(
            {{"open", true},
             {"url", std::move(address)},
             {"changed", changed},
             {"local", local},
             {"text", "Secret page"},
             {"screenshot", "AAAA"},
             {"steps", JSONValue::array({JSONValue::object({{"ok", true}}), JSONValue::object({{"ok", false}})})}});
    };
    const std::string openAgain = "Open the local page again with open_in_browser before trying more steps.";
    struct Case {
        const char* name;
        JSONValue record;
        JSONValue expected;
    };
    // The verdict depends on `local`. Outside this computer the answer still lists the steps, but
    // without any page content. For a local address that this app does not serve, the steps are
    // left out too.
    const Case cases[] = {
        {"another site", ranTo("https://example.com/", true, false),
         JSONValue::object(
             {{"verdict", "A step took the page to another site than this computer; the run stopped and "
                          "that page was not read."},
              {"steps", JSONValue::array({JSONValue::object({{"step", 1}, {"ok", true}, {"action", "click"}}),
                                          JSONValue::object({{"step", 2}, {"ok", false}, {"action", "press"}})})},
              {"instruction", openAgain}})},
        {"another program on this computer", ranTo("http://127.0.0.1:1/", true, true),
         JSONValue::object({{"verdict", "A step took the page to an address that is not a local server started in this "
                                        "app; the run stopped and that page was not read."},
                            {"instruction", openAgain}})},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The run starts on the served page, so the steps are allowed. That page is visible, so
        // there is no wait and the clock need not be moved.
        host->answers = {pageInfo(url), testCase.record};
        const auto output = harness->call("use_browser_page", steps);
        ASSERT_TRUE(output) << output.error().description();
        // Content that is plain text, not a list of blocks, means that no image was attached.
        ASSERT_TRUE(output->content.stringValue()) << "only the report's text, no screenshot";
        // Compares the complete answer, so any additional member would fail the test, not just the
        // page's text.
        EXPECT_EQ(*output->content.stringValue(), testCase.expected.jsonString());
    }
}

} // namespace
} // namespace ToolsCommands::Testing
