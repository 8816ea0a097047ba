/*
 * Checks the step limit of a run request, the count of active runs per thread, and the way a
 * user's extra instructions reach a run that is under way. An instruction passes
 * injectInstruction's checks, waits as a row in the store, and is moved into the message history
 * by appendPendingInstructions, which also marks it applied. The runner and the tests share one
 * store and one ActiveRuns, so a test can change the run's state behind the runner's back. For
 * instructions to be accepted, the channel must be open and the run recorded in a status that
 * still takes them; releaseRun ends this.
 */
#include "DesktopAgent/Run/AgentRunner.h"

#include "DesktopAgent/StoreTestSupport.h"

#include "DesktopCore/Log.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

using namespace DesktopAgent;
using StoreTestSupport::value;

namespace {

const ChatScope chat{AccountScope{"u1", "tenant", "production"}, "c1"};

TEST(AgentRunRequestTests, StepLimitComesFromPolicyClampedToItsRange)
{
    struct Case {
        std::optional<std::int64_t> requested;
        int expected;
    };
    // No request gives 400; other values are clamped to 25 through 1000. So 24 and -3 both become
    // 25, 600 stays, and 5000 becomes 1000.
    const std::vector<Case> cases{{std::nullopt, 400}, {10, 25}, {24, 25}, {25, 25}, {600, 600},
                                  {1000, 1000}, {5000, 1000}, {-3, 25}};
    for (const auto& c : cases)
        EXPECT_EQ(AgentRunRequest::normalizedRecursionLimit(c.requested), c.expected)
            << (c.requested ? std::to_string(*c.requested) : "none");
    const AgentRunRequest request(chat, "m1", "hi", "system", {}, "t");
    EXPECT_EQ(request.recursionLimit, 400);
    EXPECT_EQ(request.language, "nl");
}

TEST(ActiveRunsTests, CountsRunsPerThreadAndDropsEmptyEntries)
{
    ActiveRuns runs;
    runs.begin("a");
    runs.begin("a");
    runs.begin("b");
    // One of the two runs on "a" is still going, so the entry must stay. Ending a thread that was
    // never begun must neither fail nor add an entry.
    runs.end("a");
    runs.end("unknown");
    EXPECT_EQ(runs.activeThreadIDs(), (std::set<std::string>{"a", "b"}));
    runs.end("a");
    runs.end("b");
    EXPECT_TRUE(runs.activeThreadIDs().empty());
    // A later begin after the entry went starts counting afresh.
    runs.begin("a");
    runs.end("a");
    EXPECT_TRUE(runs.activeThreadIDs().empty());
}

class AgentRunnerTest : public StoreTestSupport::StoreTest {
protected:
    std::shared_ptr<RuntimeStore> store = openStore();
    const ThreadStore threads{store};
    const RecoverableRuns runs{store};
    std::shared_ptr<ActiveRuns> active = std::make_shared<ActiveRuns>();
    // Optional because the runner is built in SetUp, after the thread has been stored.
    std::optional<AgentRunner> runner;
    AgentRunRequest request{chat, "m1", "hi", "system", {}, "t"};

    void SetUp() override
    {
        ASSERT_TRUE(threads.touchThread("t", chat, ThreadExpiry::keep(), std::nullopt));
        runner.emplace(store, active);
    }

    // Brings a run to the point where it takes instructions: counted as active, recorded in the
    // store, and its channel opened.
    void startRun()
    {
        active->begin("t");
        value(runs.beginRecoverableRun("t", "m1", std::nullopt, false, false, {}));
        runner->openInstructions(request, "t");
    }

    // Gives "accepted" or the text of the refusal. An InvalidRequest yields its bare text; other
    // errors yield their description, so an unexpected failure shows up readably in the
    // comparison.
    std::string refusal(std::string_view text)
    {
        auto result = runner->injectInstruction("m1", text);
        if (result) return "accepted";
        const auto* agent = std::get_if<AgentError>(&result.error().value);
        return agent && agent->as<AgentError::InvalidRequest>() ? agent->as<AgentError::InvalidRequest>()->text
                                                               : result.error().description();
    }
};

TEST_F(AgentRunnerTest, InstructionsAreCheckedInOrder)
{
    // Blank text is refused first, even though no run is active. Then a closed channel gives "no
    // longer active", and an open channel without a recorded run gives "no longer accepting".
    EXPECT_EQ(refusal("   "), "Invalid instruction.");
    EXPECT_EQ(refusal("go on"), "Run is no longer active.");
    runner->openInstructions(request, "t");
    EXPECT_EQ(refusal("go on"), "Run is no longer accepting instructions.");
    value(runs.beginRecoverableRun("t", "m1", std::nullopt, false, false, {}));
    EXPECT_EQ(refusal("go on"), "accepted");
    ASSERT_TRUE(runs.setRecoverableRunStatus("t", "finishing"));
    EXPECT_EQ(refusal("go on"), "Run is no longer accepting instructions.");
    // Of the five attempts only the accepted one left a row; a refusal stores nothing.
    EXPECT_EQ(count(*store, "run_instructions"), 1);
}

TEST_F(AgentRunnerTest, InstructionLengthCountsUserPerceivedCharactersAfterTrimming)
{
    startRun();
    // "e" plus a combining accent is one character of three bytes.
    const std::string accented = "e\xCC\x81";
    std::string atLimit;
    for (int i = 0; i < 16000; ++i) atLimit += accented;
    // 16000 characters here are 48000 bytes, so a limit in bytes or code points would refuse this.
    // The surrounding white space does not count either.
    EXPECT_EQ(refusal("\n  " + atLimit + " \n"), "accepted");
    EXPECT_EQ(refusal(atLimit + "x"), "Invalid instruction.");
    const auto pending = value(runs.runInstructions("t", "m1"));
    ASSERT_EQ(pending.size(), 1u);
    // The trimmed text is what gets stored.
    EXPECT_EQ(pending[0].text, atLimit);
}

TEST_F(AgentRunnerTest, PendingInstructionsJoinTheHistoryOnceAndAreMarkedApplied)
{
    startRun();
    const auto first = value(runner->injectInstruction("m1", "first"));
    const auto second = value(runner->injectInstruction("m1", "second"));
    // The second is already in the history, as after a checkpoint saved before it was marked.
    std::vector<AgentMessage> history{AgentMessage::human("question", "q"), AgentMessage::human("second", second)};
    // Only "first" is added: the history already has a message under the id of "second". Both are
    // marked applied all the same, so none stays pending.
    runner->appendPendingInstructions(history, request);
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[2].id, first);
    EXPECT_EQ(history[2].content, DesktopCore::JSONValue("first"));
    EXPECT_EQ(history[2].role, AgentMessage::Role::human);
    EXPECT_TRUE(value(runs.runInstructions("t", "m1")).empty());
    // A second call finds nothing pending and leaves the history alone.
    runner->appendPendingInstructions(history, request);
    EXPECT_EQ(history.size(), 3u);
}

TEST_F(AgentRunnerTest, InstructionsThatCannotBeReadOrMarkedAreLoggedWithoutTheirText)
{
    struct Case {
        const char* name;
        // Breaks the store after the instruction is queued.
        const char* sql;
        // An unreadable row adds nothing, so the one question remains. When only the marking
        // fails, the instruction has already joined the history, which makes two.
        std::size_t historyAfter;
        const char* logged;
    };
    const std::vector<Case> cases{
        {"unreadable", "UPDATE run_instructions SET content = x'00010203'", 1, "could not read"},
        {"not markable",
         "CREATE TRIGGER refuse_mark BEFORE UPDATE ON run_instructions BEGIN SELECT RAISE(FAIL, 'refused'); END", 2,
         "could not mark 1 steering instructions applied"},
    };
    for (const auto& c : cases) {
        // Removes the previous case's trigger and row, so the counts below belong to this case
        // alone.
        ASSERT_TRUE(store->db().exec("DROP TRIGGER IF EXISTS refuse_mark; DELETE FROM run_instructions"));
        startRun();
        value(runner->injectInstruction("m1", "secret plan"));
        ASSERT_TRUE(store->db().exec(c.sql)) << c.name;
        // Capturing starts after the store is broken, so the single expected record can only stem
        // from the append.
        TestSupport::LogCapture capture;
        std::vector<AgentMessage> history{AgentMessage::human("question", "q")};
        runner->appendPendingInstructions(history, request);
        EXPECT_EQ(history.size(), c.historyAfter) << c.name;
        const auto records = capture.records();
        ASSERT_EQ(records.size(), 1u) << c.name;
        EXPECT_EQ(records[0].level, DesktopCore::LogLevel::error) << c.name;
        EXPECT_EQ(records[0].subsystem, "DesktopAgent") << c.name;
        EXPECT_EQ(records[0].category, "Run") << c.name;
        EXPECT_NE(records[0].message.find(c.logged), std::string::npos) << records[0].message;
        // The user's words must stay out of the log; the messages speak of a count or a failure
        // only.
        EXPECT_EQ(capture.text().find("secret plan"), std::string::npos) << c.name;
        // Ends the run, so that the next case's startRun begins from a closed channel and a count
        // of zero.
        runner->releaseRun(request, "t");
    }
}

TEST_F(AgentRunnerTest, ReleasingARunClosesItsChannelAndCountsItOff)
{
    startRun();
    runner->releaseRun(request, "t");
    EXPECT_TRUE(active->activeThreadIDs().empty());
    // The answer is the one for a closed channel, the same as before any run was opened.
    EXPECT_EQ(refusal("go on"), "Run is no longer active.");
}

} // namespace
