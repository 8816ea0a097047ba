/*
 * Checks how an interrupted run is taken up again without repeating a tool call that may already
 * have changed something. A receipt goes from started through effect to complete, and
 * checkToolReceipt weighs that state, the tool's kind and the call's fingerprint to answer fresh,
 * retry, replay or uncertain. beginRecoverableRun starts, resumes or recovers the run of a thread
 * and settles which receipts and instructions outlive the interruption. Several tests change or
 * read the tables by SQL, either to build damaged rows or to see what is really stored.
 */
#include "DesktopAgent/Store/RecoverableRuns.h"

#include "DesktopAgent/Store/ThreadStore.h"

#include "DesktopAgent/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace DesktopAgent;
using namespace StoreTestSupport;
using DesktopCore::JSONValue;

namespace {

const ChatScope chat{AccountScope{"u1", "tenant", "production"}, "c1"};

class RecoverableRunsTest : public StoreTest {
protected:
    std::shared_ptr<RuntimeStore> store = openStore();
    const ThreadStore threads{store};
    const RecoverableRuns runs{store};
    ToolCall call{"call-1", "write_file", JSONValue::object({{"path", "/notes/a.txt"}, {"text", "x"}})};

    void SetUp() override
    {
        // The thread is there before a run or receipt names it. A test that opens a second store
        // has to do this again, since this call reaches only the fixture's own store.
        ok(threads.touchThread("t", chat, ThreadExpiry::keep(), std::nullopt));
    }

    // Looks by call id alone, whatever the message, and gives false for a failed query too.
    bool receiptExists(const std::string& callID = "call-1")
    {
        auto row = store->db().queryFirst("SELECT 1 AS x FROM tool_receipts WHERE call_id = ?", {callID});
        return row && *row;
    }
};

// How far a receipt gets before it is checked. A completed one passes through effect on the way.
enum class Stage { started, effect, complete };

struct ReceiptCase {
    const char* name;
    ToolKind kind;
    Stage stage;
    bool sameArguments;
    ReceiptDecision::Kind expected;
    bool receiptRemains;
};

TEST_F(RecoverableRunsTest, ReceiptDecisionsFollowStateKindAndFingerprint)
{
    // A retry removes the receipt so that the call can start over, while uncertain and replay keep
    // it. Only a started tracked call may rerun, since no effect was marked; a read-only call may
    // rerun even after one. An unknown kind gets no such benefit.
    const std::vector<ReceiptCase> cases{
        {"tracked before its first effect", ToolKind::tracked, Stage::started, true, ReceiptDecision::Kind::retry, false},
        {"tracked after an effect", ToolKind::tracked, Stage::effect, true, ReceiptDecision::Kind::uncertain, true},
        {"read-only after an effect", ToolKind::readOnly, Stage::effect, true, ReceiptDecision::Kind::retry, false},
        {"repeatable", ToolKind::repeatable, Stage::started, true, ReceiptDecision::Kind::retry, false},
        {"unknown kind never reruns", ToolKind::unknown, Stage::started, true, ReceiptDecision::Kind::uncertain, true},
        {"same call completed", ToolKind::tracked, Stage::complete, true, ReceiptDecision::Kind::replay, true},
        {"other arguments completed", ToolKind::tracked, Stage::complete, false, ReceiptDecision::Kind::uncertain, true},
        {"other arguments started", ToolKind::readOnly, Stage::started, false, ReceiptDecision::Kind::uncertain, true},
    };
    const ToolOutput output{JSONValue::array({JSONValue::object({{"type", "text"}, {"text", "ok"}})}), true, true};
    const StoredToolResult result{output.content, output.isError, output.endsRun};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh begin clears the receipt left by the case before, which lets the same call id be
        // used again. The check that follows would not answer fresh otherwise.
        value(runs.beginRecoverableRun("t", "m1", std::nullopt, false, false, {}));
        EXPECT_EQ(value(runs.checkToolReceipt("t", "m1", call)).kind, ReceiptDecision::Kind::fresh);
        ok(runs.startToolReceipt("t", "m1", call, c.kind));
        if (c.stage != Stage::started) ok(runs.markToolReceiptEffect("t", "m1", call.id));
        if (c.stage == Stage::complete) ok(runs.completeToolReceipt("t", "m1", call.id, output));
        ToolCall asked = call;
        // The id stays the same and only the arguments change, so the fingerprint no longer
        // matches. That outweighs both a completed state and a read-only kind.
        if (!c.sameArguments) asked.args = JSONValue::object({{"path", "/notes/b.txt"}});
        auto decision = value(runs.checkToolReceipt("t", "m1", asked));
        EXPECT_EQ(decision.kind, c.expected);
        if (c.expected == ReceiptDecision::Kind::replay) {
            EXPECT_EQ(decision.result, result);
        }
        EXPECT_EQ(receiptExists(), c.receiptRemains);
    }
}

TEST_F(RecoverableRunsTest, AStoredKindOutsideTheFourCountsAsUnknown)
{
    // A started read-only call would be answered with retry. Getting uncertain after the update
    // shows that the stored kind is matched exactly, letter case and underscore included.
    ok(runs.startToolReceipt("t", "m1", call, ToolKind::readOnly));
    ASSERT_TRUE(store->db().execute("UPDATE tool_receipts SET kind = 'Read_Only'").has_value());
    EXPECT_EQ(value(runs.checkToolReceipt("t", "m1", call)).kind, ReceiptDecision::Kind::uncertain);
}

TEST_F(RecoverableRunsTest, AFailedCallLeavesNoTraceOnlyWhenItChangedNothing)
{
    ok(runs.startToolReceipt("t", "m1", call, ToolKind::tracked));
    ok(runs.deleteToolReceipt("t", "m1", call.id));
    EXPECT_FALSE(receiptExists());
    ok(runs.startToolReceipt("t", "m1", call, ToolKind::tracked));
    ok(runs.markToolReceiptEffect("t", "m1", call.id));
    // The deletion reports success here too, but leaves the row, because an effect was marked. A
    // caller cannot take the result as proof that the receipt is gone.
    ok(runs.deleteToolReceipt("t", "m1", call.id));
    EXPECT_TRUE(receiptExists());
}

TEST(ArgumentSummaryTest, SummariesStopAt240CharactersAndShowHiddenCharacters)
{
    // The length counts the whole JSON text and has to be at least 8, since the subtraction is
    // unsigned.
    auto argumentsOfLength = [](std::size_t length) {
        // {"a":"…"} is 8 characters around the text.
        return JSONValue::object({{"a", std::string(length - 8, 'x')}});
    };
    EXPECT_EQ(RecoverableRuns::argumentSummary(argumentsOfLength(240)), argumentsOfLength(240).jsonString());
    const std::string cut = RecoverableRuns::argumentSummary(argumentsOfLength(241));
    // 239 characters plus the ellipsis make 240. In UTF-8 the ellipsis takes three bytes, so the
    // size checked next is 242 although the limit is counted in characters.
    EXPECT_EQ(cut, argumentsOfLength(241).jsonString().substr(0, 239) + "\u2026");
    EXPECT_EQ(RecoverableRuns::argumentSummary(argumentsOfLength(300)).size(), 239u + 3u);

    EXPECT_EQ(RecoverableRuns::argumentSummary(JSONValue::object({{"p", "a\u202Eb/c"}})), R"({"p":"a\u202eb/c"})");
    EXPECT_EQ(RecoverableRuns::argumentSummary(JSONValue::object({{"p", "\u200B\uFEFF\u061C"}})),
              R"({"p":"\u200b\ufeff\u061c"})");
}

TEST_F(RecoverableRunsTest, AFreshBeginClearsOnlyItsOwnMessage)
{
    ok(runs.startToolReceipt("t", "m1", call, ToolKind::tracked));
    ok(runs.startToolReceipt("t", "m2", call, ToolKind::tracked));
    value(runs.addRunInstruction("t", "m1", "one"));
    value(runs.addRunInstruction("t", "m2", "two"));
    // Both messages hold a receipt with the same call id, so clearing has to go by message as
    // well. One receipt and the instruction "two" are left. The false result means that the run is
    // not already complete.
    EXPECT_FALSE(value(runs.beginRecoverableRun("t", "m1", "cp0", false, false, {})));
    EXPECT_EQ(count(*store, "tool_receipts"), 1);
    EXPECT_TRUE(value(runs.runInstructions("t", "m1")).empty());
    auto remaining = value(runs.runInstructions("t", "m2"));
    ASSERT_EQ(remaining.size(), 1u);
    EXPECT_EQ(remaining[0].text, "two");
    EXPECT_EQ(value(runs.recoverableRunStatus("t")), "running");
    EXPECT_TRUE(value(runs.hasUnfinishedRun("m1")));
    ok(runs.setRecoverableRunStatus("t", "complete"));
    EXPECT_FALSE(value(runs.hasUnfinishedRun("m1")));
    EXPECT_FALSE(value(runs.hasUnfinishedRun("m9")));
}

TEST_F(RecoverableRunsTest, AResumeKeepsTheRunsBaselineOnlyForItsOwnMessage)
{
    const struct {
        const char* message;
        const char* baseline;
    } cases[] = {
        {"m1", "base"},  // the same message: its run's first baseline stays
        {"m2", "later"}, // another message: the latest checkpoint is the new baseline
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        value(runs.beginRecoverableRun("t", "m1", "base", false, false, {}));
        ok(runs.startToolReceipt("t", c.message, call, ToolKind::tracked));
        value(runs.addRunInstruction("t", c.message, "steer"));
        // Moves the status off "running", so that finding "running" again below shows the resume
        // has set it.
        ok(runs.setRecoverableRunStatus("t", "finishing"));

        EXPECT_FALSE(value(runs.beginRecoverableRun("t", c.message, "later", false, true, {})));
        auto row = store->db().queryFirst("SELECT message_id, status, baseline_checkpoint_id FROM recoverable_runs");
        ASSERT_TRUE(row && *row);
        EXPECT_EQ((*row)->string("message_id"), c.message);
        EXPECT_EQ((*row)->string("status"), "running");
        EXPECT_EQ((*row)->string("baseline_checkpoint_id"), c.baseline);
        // Nothing of the interrupted run is dropped: its receipt and its instruction wait for it.
        EXPECT_EQ(value(runs.checkToolReceipt("t", c.message, call)).kind, ReceiptDecision::Kind::retry);
        EXPECT_EQ(value(runs.runInstructions("t", c.message)).size(), 1u);
        ASSERT_TRUE(store->db().execute("DELETE FROM run_instructions"));
    }
}

// A tool's output is kept as its stored result, sealed, and opens back to the same three fields.
TEST_F(RecoverableRunsTest, ToolResultsAreSealedAsTheirStoredForm)
{
    value(runs.beginRecoverableRun("t", "m1", std::nullopt, false, false, {}));
    ok(runs.startToolReceipt("t", "m1", call, ToolKind::tracked));
    ok(runs.completeToolReceipt("t", "m1", call.id, ToolOutput::text("done", true, true)));
    const auto row = store->db().queryFirst("SELECT result FROM tool_receipts WHERE call_id = ?", {call.id});
    ASSERT_TRUE(row && *row);
    const auto sealed = *(*row)->data("result");
    EXPECT_EQ(std::string(sealed.begin(), sealed.end()).find("done"), std::string::npos) << "the result is sealed";
    const auto text = value(store->openText(std::span<const std::uint8_t>(sealed)));
    ASSERT_TRUE(text);
    const auto parsed = JSONValue::parse(*text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(StoredToolResult::fromJSON(*parsed), (StoredToolResult{JSONValue("done"), true, true}));
}

// An open receipt is listed by what its fingerprint says; a fingerprint that opens but does not
// parse, or names no tool, leaves its row out instead of failing the list.
TEST_F(RecoverableRunsTest, OpenReceiptsSkipFingerprintsThatNameNoCall)
{
    // Seals with the store's own key, so these fingerprints open properly and only their content
    // is odd.
    const auto seal = [&](std::string_view text) { return DesktopCore::SQLValue::blob(value(store->sealData(text))); };
    struct Case {
        const char* callID;
        std::optional<DesktopCore::SQLValue> fingerprint; // none: the call's own
        std::optional<UncertainToolCall> listed;
    };
    // The second text lacks its closing bracket and does not parse; the third has a number where
    // the tool name belongs. The last has a name but no arguments, and is still listed, with
    // "null" as its summary.
    const std::vector<Case> cases{
        {"c-own", std::nullopt, UncertainToolCall{"c-own", "write_file", R"({"path":"/notes/a.txt","text":"x"})"}},
        {"c-not-json", seal("[\"write_file\""), std::nullopt},
        {"c-no-name", seal("[7, {}]"), std::nullopt},
        {"c-no-arguments", seal(R"(["write_file"])"), UncertainToolCall{"c-no-arguments", "write_file", "null"}},
    };
    for (const auto& c : cases) {
        ToolCall made = call;
        made.id = c.callID;
        ok(runs.startToolReceipt("t", "m1", made, ToolKind::tracked));
        // The effect mark matters for tracked calls: a recovery passes over one that merely
        // started, as the test of accepted calls shows.
        ok(runs.markToolReceiptEffect("t", "m1", made.id));
        if (c.fingerprint) {
            ASSERT_TRUE(store->db().execute("UPDATE tool_receipts SET fingerprint = ? WHERE call_id = ?",
                                            {*c.fingerprint, DesktopCore::SQLValue::text(c.callID)}));
        }
    }
    const auto open = value(runs.openToolReceipts("t", "m1"));
    std::vector<UncertainToolCall> expected;
    for (const auto& c : cases)
        if (c.listed) expected.push_back(*c.listed);
    std::vector<UncertainToolCall> sorted = open;
    std::ranges::sort(sorted, {}, &UncertainToolCall::callId);
    std::ranges::sort(expected, {}, &UncertainToolCall::callId);
    EXPECT_EQ(sorted, expected);
}

// A receipt whose sealed fingerprint no longer opens may have had an effect: the list fails with
// the opening error, and so does a recovery, which then keeps the receipt instead of dropping it.
TEST_F(RecoverableRunsTest, AnUnopenableFingerprintFailsTheListAndTheRecovery)
{
    struct Case {
        const char* name;
        DesktopCore::Bytes fingerprint;
    };
    const DesktopCore::Bytes notUTF8 = value(store->sealData(std::string("\xff\xfe")));
    const std::vector<Case> cases{
        {"bytes that were never sealed", DesktopCore::Bytes{1, 2, 3}},
        {"sealed text that is not UTF-8", notUTF8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(store->db().execute("DELETE FROM tool_receipts"));
        value(runs.beginRecoverableRun("t", "m1", "base", false, false, {}));
        ok(runs.startToolReceipt("t", "m1", call, ToolKind::tracked));
        ok(runs.markToolReceiptEffect("t", "m1", call.id));
        ASSERT_TRUE(store->db().execute("UPDATE tool_receipts SET fingerprint = ? WHERE call_id = ?",
                                        {DesktopCore::SQLValue::blob(c.fingerprint), call.id}));

        auto listed = runs.openToolReceipts("t", "m1");
        ASSERT_FALSE(listed.has_value());
        const auto* opening = listed.error().as<DesktopCore::DataProtectionError>();
        ASSERT_TRUE(opening) << listed.error().description();
        EXPECT_EQ(opening->kind, DesktopCore::DataProtectionError::Kind::corrupt);
        // Accepting call-1 does not help: the recovery fails before it may settle or drop the
        // receipt, and the state read back is still "effect".
        auto recovered = runs.beginRecoverableRun("t", "m1", "later", true, false, {"call-1"});
        ASSERT_FALSE(recovered.has_value());
        EXPECT_TRUE(recovered.error().is<DesktopCore::DataProtectionError>()) << recovered.error().description();
        auto state = store->db().queryFirst("SELECT state FROM tool_receipts WHERE call_id = ?", {call.id});
        ASSERT_TRUE(state && *state);
        EXPECT_EQ((*state)->string("state"), "effect");
    }

    // Without a key a fingerprint that is not UTF-8 is no call at all and is passed over.
    auto plain = openStore(false);
    const ThreadStore plainThreads{plain};
    const RecoverableRuns plainRuns{plain};
    ok(plainThreads.touchThread("t", chat, ThreadExpiry::keep(), std::nullopt));
    ok(plainRuns.startToolReceipt("t", "m1", call, ToolKind::tracked));
    ok(plainRuns.markToolReceiptEffect("t", "m1", call.id));
    ASSERT_TRUE(plain->db().execute("UPDATE tool_receipts SET fingerprint = ? WHERE call_id = ?",
                                    {DesktopCore::SQLValue::blob(DesktopCore::Bytes{0xff, 0xfe}), call.id}));
    EXPECT_EQ(value(plainRuns.openToolReceipts("t", "m1")), std::vector<UncertainToolCall>{});
}

TEST_F(RecoverableRunsTest, RecoverySettlesAcceptedCallsAsUnknown)
{
    value(runs.beginRecoverableRun("t", "m1", "base", false, false, {}));
    ToolCall safe{"call-2", "read_file", JSONValue::object({{"path", "/a"}})};
    ok(runs.startToolReceipt("t", "m1", call, ToolKind::tracked));
    ok(runs.markToolReceiptEffect("t", "m1", call.id));
    ok(runs.startToolReceipt("t", "m1", safe, ToolKind::tracked));

    // The baseline itself: the interrupted run saved nothing of its own.
    auto unavailable = runs.beginRecoverableRun("t", "m1", "base", true, false, {"call-1"});
    ASSERT_FALSE(unavailable.has_value());
    EXPECT_TRUE(unavailable.error().as<AgentError>()->is<AgentError::RecoveryUnavailable>());

    // Now there is a later checkpoint, but no call is accepted. Only call-1 is reported, since
    // call-2 never had an effect marked, and the refusal leaves both receipts in place.
    auto uncertain = runs.beginRecoverableRun("t", "m1", "later", true, false, {});
    ASSERT_FALSE(uncertain.has_value());
    const auto* calls = uncertain.error().as<AgentError>()->as<AgentError::RecoveryUncertain>();
    ASSERT_TRUE(calls);
    ASSERT_EQ(calls->calls.size(), 1u);
    EXPECT_EQ(calls->calls[0].callId, "call-1");
    EXPECT_EQ(calls->calls[0].name, "write_file");
    EXPECT_EQ(calls->calls[0].summary, R"({"path":"/notes/a.txt","text":"x"})");
    EXPECT_EQ(count(*store, "tool_receipts"), 2);

    // Accepting call-1 turns its receipt into a completed one with an error result, so asking
    // again replays that error and the tool does not run twice. The receipt of call-2 is dropped,
    // which leaves that call free to run. The baseline stays "base" although "later" was passed.
    EXPECT_FALSE(value(runs.beginRecoverableRun("t", "m1", "later", true, false, {"call-1"})));
    auto replay = value(runs.checkToolReceipt("t", "m1", call));
    ASSERT_EQ(replay.kind, ReceiptDecision::Kind::replay);
    EXPECT_TRUE(replay.result->isError);
    EXPECT_FALSE(receiptExists("call-2"));
    auto baseline = store->db().queryFirst("SELECT status, baseline_checkpoint_id FROM recoverable_runs");
    ASSERT_TRUE(baseline && *baseline);
    EXPECT_EQ((*baseline)->string("status"), "running");
    EXPECT_EQ((*baseline)->string("baseline_checkpoint_id"), "base");

    ok(runs.setRecoverableRunStatus("t", "complete"));
    // A completed run has nothing to recover: the call gives true and the status is not set back
    // to "running".
    EXPECT_TRUE(value(runs.beginRecoverableRun("t", "m1", "later", true, false, {})));
    EXPECT_EQ(value(runs.recoverableRunStatus("t")), "complete");
}

TEST_F(RecoverableRunsTest, InstructionsAreListedUntilApplied)
{
    // addRunInstruction returns the handle that markInstructionsApplied takes. Marking the first
    // one leaves the second waiting.
    auto first = value(runs.addRunInstruction("t", "m1", "first"));
    value(runs.addRunInstruction("t", "m1", "second"));
    auto listed = value(runs.runInstructions("t", "m1"));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].text, "first");
    ok(runs.markInstructionsApplied({first}));
    listed = value(runs.runInstructions("t", "m1"));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].text, "second");
}

} // namespace
