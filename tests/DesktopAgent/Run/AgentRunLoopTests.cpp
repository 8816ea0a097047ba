/*
 * Drives the agent runner with a scripted model and a real store, and checks what a run emits,
 * what it sends to the model and what it leaves behind. A test queues model turns or failures,
 * builds a request and runs it through the fixture, which collects the events in a log.
 * Checkpoints hold the conversation of a thread, while receipts record tool calls so that a
 * recovered run does not repeat them. The store, event log and tool counters live as long as the
 * fixture, so tests with several cases use a new thread id per case. The rules that need no run,
 * such as tool lookup and path checks, are tested as static functions.
 */
#include "DesktopAgent/Run/AgentRunner.h"

#include "DesktopAgent/Run/ConversationImages.h"
#include "DesktopAgent/Tools/ToolContext.h"

#include "support/ScriptedChatModel.h"
#include "DesktopAgent/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace DesktopAgent;
using DesktopCore::JSONValue;
using KorvaneTest::ScriptedChatModel;
using StoreTestSupport::value;

namespace {

const ChatScope chat{AccountScope{"u1", "tenant", "production"}, "c1"};

// Appends rather than "x" + std::to_string(n), which g++ 12 at -O3 warns about wrongly (-Wrestrict).
std::string named(std::string_view prefix, int n)
{
    std::string text(prefix);
    text += std::to_string(n);
    return text;
}

// Events as short texts, collected from whichever thread delivers them.
class EventLog {
public:
    // Reduces an event to the part the tests compare, so that a whole run can be checked as one
    // ordered list. The text is built before the lock is taken; the mutex guards nothing but the
    // shared vector. An event kind without a branch is logged as "other" and still shows up in the
    // sequence.
    void add(const AgentEvent& event)
    {
        std::string text;
        if (const auto* e = event.as<AgentEvent::Status>())
            text = "status:" + std::string(rawValue(e->status));
        else if (const auto* e = event.as<AgentEvent::Checkpoint>())
            text = "checkpoint:" + e->metadata.status;
        else if (const auto* e = event.as<AgentEvent::Token>())
            text = "token:" + e->text;
        else if (const auto* e = event.as<AgentEvent::Step>())
            text = "step:" + e->step.id + ":" + std::string(AgentTimelineStep::rawValue(e->step.status));
        else if (const auto* e = event.as<AgentEvent::ToolStart>()) {
            text = "toolStart";
            for (const auto& name : e->names)
                text += ":" + name;
        } else if (const auto* e = event.as<AgentEvent::ToolEnd>())
            text = "toolEnd:" + e->names.at(0);
        else if (event.as<AgentEvent::Retract>())
            text = "retract";
        else if (const auto* e = event.as<AgentEvent::Todos>())
            text = "todos:" + std::to_string(e->todos.size());
        else if (const auto* e = event.as<AgentEvent::PolicyNotice>())
            text = "notice:" + e->text;
        else
            text = "other";
        std::lock_guard lock(mutex_);
        texts_.push_back(std::move(text));
    }
    // Returns a copy made under the lock, so a caller can iterate over it while another thread
    // adds events.
    std::vector<std::string> texts() const
    {
        std::lock_guard lock(mutex_);
        return texts_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
};

ToolCall call(std::string id, std::string name, JSONValue args = JSONValue::object({}))
{
    return ToolCall{std::move(id), std::move(name), std::move(args)};
}

// Gives the message a fixed id, because the runner derives step ids from it: the text of message
// "a1" becomes the step "note-a1".
AgentMessage aiCalling(std::string text, std::vector<ToolCall> calls, std::string id)
{
    auto message = AgentMessage::ai(std::move(text), std::move(calls));
    message.id = std::move(id);
    return message;
}

class AgentRunLoopTest : public StoreTestSupport::StoreTest {
protected:
    // Declared before the members built from it. Members are initialised in declaration order, so
    // moving the store below them would hand them an empty pointer.
    std::shared_ptr<RuntimeStore> store = openStore();
    const ThreadStore threads{store};
    const RecoverableRuns receipts{store};
    // Shared with the runner, so a test can see whether a finished run has removed its thread
    // again.
    std::shared_ptr<ActiveRuns> active = std::make_shared<ActiveRuns>();
    AgentRunner runner{store, active};
    ScriptedChatModel model;
    EventLog events;
    DesktopCore::CancellationToken token;
    // These counters show whether a tool body really ran; a call answered from its receipt or
    // refused beforehand leaves them unchanged.
    std::atomic<int> echoRuns{0};
    std::atomic<int> noteRuns{0};
    // Set to make "write_note" stop the run after its side effect, as a killed application would.
    bool stopInsideNote = false;

    // "echo": read-only, answers its text and reports from a thread of its own. "write_note":
    // tracked, records a side effect and writes a virtual file.
    ToolList tools()
    {
        auto echo = std::make_shared<FunctionTool>(
            ToolDefinition{"echo", "Echoes.", JSONValue::object({})}, ToolKind::readOnly,
            [this](const JSONValue& args, ToolContext& context, const DesktopCore::CancellationToken&) -> ToolResult {
                // Counted before the arguments are checked, so a call that fails for want of a
                // text counts as a run.
                ++echoRuns;
                // Emitting from another thread exercises delivery off the run's own thread. The
                // join keeps the references captured by the lambda valid and fixes the order: the
                // notice arrives before the tool's end.
                std::thread([&] { context.emit(AgentEvent::policyNotice("echo")); }).join();
                const auto* text = args["text"];
                if (!text || !text->stringValue()) return std::unexpected(ToolError(ToolFailure{"text missing"}));
                return ToolOutput::text(*text->stringValue());
            });
        auto note = std::make_shared<FunctionTool>(
            ToolDefinition{"write_note", "Writes a note.", JSONValue::object({})}, ToolKind::tracked,
            [this](const JSONValue&, ToolContext& context,
                   const DesktopCore::CancellationToken& runToken) -> ToolResult {
                ++noteRuns;
                // Recorded before anything is changed. If the run then stops, the receipt stays
                // open and the call counts as uncertain; if the recording itself fails, the tool
                // returns without having changed anything.
                if (auto noted = context.noteSideEffect(runToken); !noted) return std::unexpected(noted.error());
                if (stopInsideNote) {
                    // Cancels the fixture's token, the one run() hands to the runner, so the whole
                    // run ends here and not just this tool.
                    token.cancel();
                    return std::unexpected(ToolError(AgentError::cancelled()));
                }
                context.updateVirtualFiles([](auto& files) { files["/note.txt"] = "noted"; });
                return ToolOutput::text("noted");
            });
        // Tests take echo by index 0 and write_note by index 1, so the order matters. The tools
        // capture the fixture and must not outlive it.
        return {echo, note};
    }

    // Uses message "m1" on thread "t1" unless a test changes it. The language is set because the
    // tests compare the English texts.
    AgentRunRequest request(std::string prompt = "hallo")
    {
        AgentRunRequest made(chat, "m1", std::move(prompt), "system text", tools(), "t1");
        made.language = "en";
        return made;
    }

    // Builds a new tool context for each run, while the store, model, log and token carry over.
    // That lets a second call act as a recovery of the first.
    AgentRunResult run(const AgentRunRequest& made)
    {
        ToolContext context(ToolContext::Setup{
            .scope = chat, .chatberichtId = made.chatberichtId, .store = store, .emit = [this](AgentEvent event) {
                events.add(event);
            }});
        return runner.run(made, model, context, token);
    }
};

TEST_F(AgentRunLoopTest, ChatMessageRunsThroughToolRoundsToItsAnswer)
{
    model.answer(aiCalling("Let me look.", {call("c1", "echo", JSONValue::object({{"text", "one"}}))}, "a1"));
    // Two calls in one turn, the second to a tool that is not offered. The unknown call must
    // become an error the model can read, without ending the run or hindering its neighbour.
    model.answer(aiCalling("", {call("c2", "write_note"), call("c3", "missing")}, "a2"));
    auto final = AgentMessage::ai("All done.");
    final.id = "a3";
    model.answer(final);

    const auto result = run(request());

    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.status, RunStatus::afgerond);
    EXPECT_EQ(result.message, "Response generated successfully");
    EXPECT_EQ(result.response, "All done.");
    // Lists the tools the model asked for in order, including the one that does not exist.
    EXPECT_EQ(result.toolUse, (std::vector<std::string>{"echo", "write_note", "missing"}));
    ASSERT_TRUE(result.checkpoint);
    EXPECT_EQ(result.checkpoint->status, "afgerond");
    EXPECT_EQ(result.checkpoint->agentRuntime, "deep-agent");
    EXPECT_EQ(result.checkpoint->modelIdentifier, "scripted-model");

    // The order carries meaning for a viewer. Text streamed before a tool call is first stored as
    // a note and then retracted, so it does not vanish. The final checkpoint is reported before
    // the final status, so whoever reacts to the status can already use the checkpoint.
    const std::vector<std::string> expected{
        "status:initialiseren", "status:streaming", "checkpoint:bezig",
        // Turn 1: its text becomes a note once tools are called.
        "token:Let me look.", "step:note-a1:completed", "retract", "toolStart:echo", "step:tool:c1:running",
        "notice:echo", "toolEnd:echo", "step:tool:c1:completed",
        // Turn 2: both calls announced before either runs; the unknown tool fails.
        "toolStart:write_note:missing", "step:tool:c2:running", "step:tool:c3:running", "toolEnd:write_note",
        "step:tool:c2:completed", "toolEnd:missing", "step:tool:c3:error",
        // Turn 3: the answer.
        "token:All done.", "checkpoint:afgerond", "status:afgerond"};
    EXPECT_EQ(events.texts(), expected);

    // The last request carries the whole history: system, prompt, and each turn with its answers.
    const auto requests = model.requests();
    ASSERT_EQ(requests.size(), 3u);
    const auto& last = requests[2].messages;
    // Seven messages: system, prompt, the first turn with one answer, and the second turn with two
    // answers, so 1 + 1 + 2 + 3.
    ASSERT_EQ(last.size(), 7u);
    EXPECT_EQ(last[0].text(), "system text");
    EXPECT_EQ(last[1].text(), "hallo");
    EXPECT_EQ(last[3].text(), "one");
    EXPECT_EQ(last[5].status, "success");
    EXPECT_EQ(last[6].text(), "Error: Tool 'missing' does not exist. Use one of the available tools.");
    EXPECT_EQ(requests[0].tools.size(), 2u);

    // Checkpoints: setup, one per round, the final one; the final state holds the tool's file.
    const auto latest = value(threads.checkpoint("t1"));
    ASSERT_TRUE(latest);
    EXPECT_EQ(result.checkpoint->outputCheckpointId, latest->id);
    // Also seven, but counted differently: the system text is not stored, and the final answer is.
    // That gives the prompt, two messages for the first turn, three for the second and one answer.
    EXPECT_EQ(latest->state.messages.size(), 7u);
    EXPECT_EQ(latest->state.files.at("/note.txt"), "noted");
    // Receipts: every call that ran is complete, none is open; a repeat is replayed.
    EXPECT_TRUE(value(receipts.openToolReceipts("t1", "m1")).empty());
    // Asking about a completed call again yields replay, the decision that keeps a recovered run
    // from writing the note twice.
    EXPECT_EQ(value(receipts.checkToolReceipt("t1", "m1", call("c2", "write_note"))).kind, ReceiptDecision::Kind::replay);
    EXPECT_EQ(value(receipts.recoverableRunStatus("t1")), std::optional<std::string>("complete"));
    // A thread left registered here would still look busy after its run has ended.
    EXPECT_TRUE(active->activeThreadIDs().empty());
    EXPECT_EQ(echoRuns, 1);
    EXPECT_EQ(noteRuns, 1);
}

TEST_F(AgentRunLoopTest, KilledRunIsRecoveredWithoutRunningACompletedCallTwice)
{
    // The first run is stopped inside the second of three calls, after that call's side effect.
    const auto calls =
        std::vector<ToolCall>{call("c1", "echo", JSONValue::object({{"text", "x"}})), call("c2", "write_note"),
                              call("c3", "echo", JSONValue::object({{"text", "y"}}))};
    // Three calls in one turn, so the stop leaves one call completed, one uncertain and one not
    // started. Each needs different treatment on recovery.
    model.answer(aiCalling("", calls, "a1"));
    stopInsideNote = true;
    const auto stopped = run(request());
    EXPECT_FALSE(stopped.success);
    EXPECT_EQ(stopped.status, RunStatus::gestopt);
    EXPECT_EQ(stopped.message, "Deep Agent stopped");
    // The third call was not reached, so it is not listed as used.
    EXPECT_EQ(stopped.toolUse, (std::vector<std::string>{"echo", "write_note"}));
    EXPECT_EQ(events.texts().back(), "status:gestopt");
    // No checkpoint for the cut-off round: setup's, with the prompt alone, is the newest.
    EXPECT_EQ(value(threads.checkpoint("t1"))->state.messages.size(), 1u);
    const auto open = value(receipts.openToolReceipts("t1", "m1"));
    // The completed echo has closed its receipt. The note recorded a side effect without reporting
    // a result, and that is what leaves it open.
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].callId, "c2");

    // Recovering without accepting the uncertain call stops at once.
    token = DesktopCore::CancellationToken();
    stopInsideNote = false;
    auto recovery = request();
    recovery.recoverInterruptedRun = true;
    const auto refused = run(recovery);
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.errorCode, std::optional<std::string>("RECOVERY_UNCERTAIN"));
    EXPECT_EQ(refused.message,
              "A previous tool execution has an uncertain outcome. Inspect its result before starting a new task.");
    // The refusal names the open calls, so the user can inspect them and accept them by id.
    ASSERT_EQ(refused.uncertainTools.size(), 1u);
    EXPECT_EQ(refused.uncertainTools[0].callId, "c2");
    // Still the one request of the first run: the refusal comes before the model is asked
    // anything.
    EXPECT_TRUE(model.requests().size() == 1u);

    // Accepted, the run goes on: the same calls again, the completed one replayed.
    recovery.acceptUncertainCallIDs = {"c2"};
    // The message id is new but the call ids are the same, and it is by call id that the receipts
    // are found.
    model.answer(aiCalling("", calls, "a2"));
    model.answer(AgentMessage::ai("Recovered."));
    const auto recovered = run(recovery);
    EXPECT_TRUE(recovered.success) << recovered.message;
    EXPECT_EQ(recovered.response, "Recovered.");
    // c1 replayed from its receipt, c3 run for the first time.
    EXPECT_EQ(echoRuns, 2);
    // Accepting an uncertain call does not run it again. It lets the run continue, with an answer
    // telling the model that the outcome is unknown.
    EXPECT_EQ(noteRuns, 1);
    const auto retried = model.requests().back().messages;
    // system, prompt, the turn, the replayed echo, the accepted call's unknown outcome.
    ASSERT_EQ(retried.size(), 6u);
    EXPECT_EQ(retried[3].text(), "x");
    EXPECT_EQ(retried[4].status, "error");
    EXPECT_TRUE(retried[4].text().starts_with("The outcome of this tool call is unknown"));
    EXPECT_EQ(retried[5].text(), "y");
}

// A provider without call ids (the local model) gives every call a fresh id, also a call it asks
// again after a recovery: the receipt must still recognise it by what it asks.
TEST_F(AgentRunLoopTest, CallsWithoutProviderIdsMatchTheirReceiptsByWhatTheyAsk)
{
    // Sets the mark that tells the runner an id was made up locally. Such an id says nothing about
    // whether two calls are the same, so matching uses the name and the arguments.
    const auto madeCall = [](std::string id, std::string name, JSONValue args = JSONValue::object({})) {
        auto made = call(std::move(id), std::move(name), std::move(args));
        made.madeID = true;
        return made;
    };
    const JSONValue x = JSONValue::object({{"text", "x"}});
    const JSONValue y = JSONValue::object({{"text", "y"}});
    // The second echo of "x" is a call of its own: asked again in a later turn, it runs again. The
    // run is stopped inside the note, before the turn's last call.
    model.answer(aiCalling("", {madeCall("call_r1", "echo", x)}, "a1"));
    model.answer(aiCalling(
        "", {madeCall("call_r2", "echo", x), madeCall("call_r3", "write_note"), madeCall("call_r4", "echo", y)}, "a2"));
    stopInsideNote = true;
    const auto stopped = run(request());
    EXPECT_EQ(stopped.status, RunStatus::gestopt);
    // Equal arguments alone must not cause a replay within one run: the second turn asks for "x"
    // again and the tool has to run again, which makes two.
    EXPECT_EQ(echoRuns, 2);
    EXPECT_EQ(noteRuns, 1);
    const auto open = value(receipts.openToolReceipts("t1", "m1"));
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].name, "write_note");

    // Recovered, the model asks the cut-off turn's calls again under new ids: neither runs again.
    token = DesktopCore::CancellationToken();
    stopInsideNote = false;
    auto recovery = request();
    recovery.recoverInterruptedRun = true;
    // Accepts the id stored in the receipt of the stopped run. The model will ask for the same
    // call under a different id, "call_s2", and the acceptance still has to apply to it.
    recovery.acceptUncertainCallIDs = {open[0].callId};
    model.answer(aiCalling(
        "", {madeCall("call_s1", "echo", x), madeCall("call_s2", "write_note"), madeCall("call_s3", "echo", y)}, "a3"));
    model.answer(AgentMessage::ai("Recovered."));
    const auto recovered = run(recovery);
    EXPECT_TRUE(recovered.success) << recovered.message;
    // Only the call the stop cut off before it started runs now.
    EXPECT_EQ(echoRuns, 3);
    EXPECT_EQ(noteRuns, 1);
    const auto retried = model.requests().back().messages;
    // system, prompt, the first turn and its echo, the reissued turn, its three answers.
    ASSERT_EQ(retried.size(), 8u);
    // The stored result is sent under the new id, since the model pairs an answer with its call by
    // that id.
    EXPECT_EQ(retried[5].toolCallID, "call_s1");
    EXPECT_EQ(retried[5].text(), "x");
    EXPECT_EQ(retried[6].toolCallID, "call_s2");
    EXPECT_EQ(retried[6].status, "error");
    EXPECT_TRUE(retried[6].text().starts_with("The outcome of this tool call is unknown"));
    EXPECT_EQ(retried[7].text(), "y");

    // With a provider's own ids nothing changes: a new id is a new call.
    EXPECT_EQ(value(receipts.checkToolReceipt("t1", "m1", call("call_s2", "write_note"))).kind,
              ReceiptDecision::Kind::fresh);
}

TEST_F(AgentRunLoopTest, ContextOverflowIsCompactedOnceThenFails)
{
    const auto overflow =
        AgentError::provider("resource-exhausted", "Too long.", JSONValue::object({{"code", "CONTEXT_OVERFLOW"}}));
    // Four messages of 4000 characters each, from the user and the model in turn, so there is a
    // history of some size to summarise.
    std::vector<AgentMessage> older;
    for (int i = 0; i < 4; ++i) {
        const std::string text(4000, static_cast<char>('a' + i));
        older.push_back(i % 2 == 0 ? AgentMessage::human(text, named("h", i)) : AgentMessage::ai(text));
    }
    struct Case {
        const char* name;
        int overflows;
        bool success;
        std::string message;
    };
    const std::vector<Case> cases{{"one overflow compacts and retries", 1, true, "Response generated successfully"},
                                  {"a second overflow fails the run", 2, false, "Too long."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model.reset();
        // The script is used up in order: the first request overflows, the second asks for the
        // summary, and the third retries the turn with the shorter history.
        model.fail(overflow);
        model.answer(AgentMessage::ai("Summary of before."));
        // The second overflow must end the run. Were it compacted again, the request count checked
        // below would go past three and a history that cannot shrink enough could loop.
        if (c.overflows == 2)
            model.fail(overflow);
        else
            model.answer(AgentMessage::ai("Answer."));
        auto made = request();
        // A thread per case keeps the messages stored by the first out of the history of the
        // second.
        made.threadID = std::string("t-") + c.name;
        made.history = older;
        const auto result = run(made);
        EXPECT_EQ(result.success, c.success);
        EXPECT_EQ(result.message, c.message);
        EXPECT_FALSE(result.errorCode);
        const auto requests = model.requests();
        ASSERT_EQ(requests.size(), 3u);
        // The summary is requested in a role of its own, which tells it apart from the turns of
        // the conversation.
        EXPECT_EQ(requests[1].role, ModelRequest::Role::auxiliary);
        // The retried turn starts with the summary, then the kept messages.
        ASSERT_GE(requests[2].messages.size(), 2u);
        // Index 0 is the system message, so the summary comes right after it, in the place of the
        // messages it stands for.
        EXPECT_EQ(requests[2].messages[1].text(),
                  "<conversation_summary>\nSummary of before.\n</conversation_summary>");
        // Marks the summary as made for this request, so that it does not become a message of the
        // stored conversation.
        EXPECT_TRUE(requests[2].messages[1].requestOnly);
        EXPECT_LT(requests[2].messages.size(), requests[0].messages.size());
    }
}

TEST_F(AgentRunLoopTest, StepLimitPausesAtTheLoopTop)
{
    struct Case {
        int limit;
        std::size_t turns;
    };
    // Each turn that calls a tool costs two steps; the limit is checked before a turn only.
    const std::vector<Case> cases{{0, 0}, {1, 1}, {3, 2}, {4, 2}};
    int thread = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        model.reset();
        // Five scripted turns are more than any case uses, so it is the limit that ends the run
        // and not the end of the script.
        for (int i = 0; i < 5; ++i)
            model.answer(
                aiCalling("", {call(named("c", i), "echo", JSONValue::object({{"text", "e"}}))}, named("a", i)));
        auto made = request();
        made.threadID = named("limit-", thread++);
        made.recursionLimit = c.limit;
        made.recursionApprovalCount = 2;
        const auto result = run(made);
        // Reaching the limit is a pause and not a failure: the run reports success with a status
        // that waits for approval.
        EXPECT_TRUE(result.success);
        EXPECT_EQ(result.status, RunStatus::waitingForApproval);
        EXPECT_EQ(result.message, "Step limit reached");
        EXPECT_EQ(model.requests().size(), c.turns);
        ASSERT_TRUE(result.recursionApproval);
        // Reports the limit itself and not the steps taken: with limit 3, two turns have cost four
        // steps and the value is still 3.
        EXPECT_EQ(result.recursionApproval->completedSteps, c.limit);
        EXPECT_EQ(result.recursionApproval->additionalSteps, 400);
        EXPECT_EQ(result.recursionApproval->approvalCount, 2);
        // The approval points at the newest checkpoint of the thread, so continuing starts from
        // the work done so far.
        EXPECT_EQ(result.recursionApproval->checkpointId, value(threads.checkpoint(made.threadID))->id);
        EXPECT_EQ(events.texts().back(), "status:wacht_op_goedkeuring");
    }
}

TEST_F(AgentRunLoopTest, ModelFailuresEndTheRunWithTheirTexts)
{
    struct Case {
        const char* name;
        AgentError error;
        RunStatus status;
        std::string message;
        std::string response;
        std::optional<std::string> redactedPrompt;
        // Has a default, so the rows can leave it out; none of these failures is expected to carry
        // a code.
        std::optional<std::string> errorCode = std::nullopt;
    };
    // A busy provider and blocked personal data show their own message as it is. Other failures
    // get the prefix "Deep Agent error: ", followed by the error's text untranslated, which is why
    // Dutch texts appear in an English run. An abort is reported as stopped and not as an error.
    const std::vector<Case> cases{
        {"busy provider", AgentError::provider("unavailable", "Busy.", JSONValue::object({{"code", "PROVIDER_BUSY"}})),
         RunStatus::error, "Busy.", "", std::nullopt},
        {"personal data",
         AgentError::provider("PII_BLOCKED", "Personal data.", JSONValue::object({{"redactedPrompt", "[naam] belt"}})),
         RunStatus::error, "Personal data.", "Personal data.", "[naam] belt"},
        {"offline", AgentError::offline(), RunStatus::error,
         "Deep Agent error: Offline modus: er gaat niets naar de server.", "", std::nullopt},
        {"model", AgentError::model("kapot"), RunStatus::error, "Deep Agent error: kapot", "", std::nullopt},
        {"aborted", AgentError::aborted(), RunStatus::gestopt, "Deep Agent stopped", "", std::nullopt},
        // A provider's other failures, an unreachable or broken-off model server among them, read as every
        // other failure and carry no code.
        {"unreachable model server", AgentError::provider("unavailable", "Ollama is niet bereikbaar (refused)."),
         RunStatus::error, "Deep Agent error: Ollama is niet bereikbaar (refused).", "", std::nullopt},
        {"answer broken off", AgentError::provider("unknown", "Afgebroken."), RunStatus::error,
         "Deep Agent error: Afgebroken.", "", std::nullopt},
        {"other provider code", AgentError::provider("internal", "Stuk.", JSONValue::object({{"code", "MODEL_STEP_TIMEOUT"}})),
         RunStatus::error, "Deep Agent error: Stuk.", "", std::nullopt},
    };
    int thread = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model.reset();
        model.fail(c.error);
        auto made = request();
        made.threadID = named("fail-", thread++);
        const auto result = run(made);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.message, c.message);
        // Blocked personal data is the one case that also fills the response, so the explanation
        // appears as the answer, next to the redacted prompt the user can send instead.
        EXPECT_EQ(result.response, c.response);
        EXPECT_EQ(result.redactedPrompt, c.redactedPrompt);
        EXPECT_EQ(result.errorCode, c.errorCode);
        EXPECT_EQ(events.texts().back(), "status:" + std::string(rawValue(c.status)));
        // A failed run has to release its thread too, otherwise a next run on it would find it
        // taken.
        EXPECT_TRUE(active->activeThreadIDs().empty());
    }
}

// Text of nothing but spaces counts as empty. The first empty reply is dropped and the model is
// asked once more with a reminder; a second one is replaced by a fixed text, so the run ends with
// something to show and does not ask forever. The stored thread then holds two messages, the
// prompt and that text.
TEST_F(AgentRunLoopTest, EmptyLocalAnswerIsDroppedOnceThenReplaced)
{
    model.local = true;
    model.answer(AgentMessage::ai("  "));
    model.answer(AgentMessage::ai(""));
    const auto result = run(request());
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.response, "The model gave no answer. Please try again.");
    const auto requests = model.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].messages.back().text(),
              "Your last reply was empty. Continue with the task: call the tool you need next, or give your answer to "
              "the user.");
    // The reminder belongs to this one request. Stored in the history, it would read as something
    // the user had said.
    EXPECT_TRUE(requests[1].messages.back().requestOnly);
    // The dropped answer never entered the history; the reminder neither.
    EXPECT_EQ(value(threads.checkpoint("t1"))->state.messages.size(), 2u);
}

TEST_F(AgentRunLoopTest, InstructionSentDuringATurnStartsAnother)
{
    ScriptedChatModel::Turn first;
    first.events.push_back(ModelEvent::final(AgentMessage::ai("First answer.")));
    // Sent from inside the scripted turn, because an instruction is accepted only while the run of
    // that message is open. The run trims the surrounding spaces before the model sees it.
    first.action = [this] { EXPECT_TRUE(runner.injectInstruction("m1", "  And in French?  ")); };
    model.add(std::move(first));
    model.answer(AgentMessage::ai("Deuxième réponse."));
    const auto result = run(request());
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.response, "Deuxième réponse.");
    const auto requests = model.requests();
    // The first answer would have ended the run. The waiting instruction causes a second request,
    // and the answer to that one becomes the response.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].messages.back().text(), "And in French?");
    EXPECT_EQ(requests[1].messages.back().role, AgentMessage::Role::human);
    // Closed with the run: a late instruction is refused.
    EXPECT_FALSE(runner.injectInstruction("m1", "late"));
}

// Covers a tool that runs at the provider in the middle of a streamed answer. Text from before the
// tool is turned into a note, and what follows is the answer.
TEST(AgentRunnerStreamTests, ServerToolMovesEarlierTextIntoANote)
{
    struct : ChatModel {
        std::string identifier() const override { return "m"; }
        std::string provider() const override { return "p"; }
        bool isLocal() const override { return false; }
        std::optional<std::int64_t> maxInputTokens() const override { return std::nullopt; }
        std::expected<void, AgentError> stream(const ModelRequest&, const ModelEventHandler& onEvent,
                                               const DesktopCore::CancellationToken&) const override
        {
            // The next chunk has another message id, "y". That starts a new message, so "Old" is
            // retracted before the new text is shown.
            onEvent(ModelEvent::chunk(ModelChunk::make("x", "Old")));
            onEvent(ModelEvent::chunk(ModelChunk::make("y", "Searching. ")));
            // The chunk carries text from both sides of the tool start, and leadingText marks the
            // part that came before it. That part is still emitted as a token, then the text so
            // far is stored as a note and retracted, the tool is announced, and "Found it."
            // follows as new text.
            auto chunk = ModelChunk::make("y", "Searching. Found it.", "", {}, {{"s1", "web_search", false}});
            chunk.leadingText = "Searching. ";
            onEvent(ModelEvent::chunk(chunk));
            onEvent(ModelEvent::chunk(ModelChunk::make("y", "", "", {}, {{"s1", "web_search", true}})));
            // The final message repeats the whole text of the stream, including both pieces that
            // went into the note.
            onEvent(ModelEvent::final(AgentMessage::ai("Searching. Searching. Found it.")));
            return {};
        }
    } model;
    EventLog events;
    const auto answer = AgentRunner::streamModelTurn(
        model, ModelRequest{}, [&](AgentEvent event) { events.add(event); }, DesktopCore::CancellationToken());
    ASSERT_TRUE(answer);
    // The first 22 characters, twice "Searching. ", are already in the note and are cut from the
    // answer. Otherwise the viewer would read them a second time.
    EXPECT_EQ(answer->text(), "Found it.");
    const std::vector<std::string> expected{"token:Old",
                                            "retract",
                                            "token:Searching. ",
                                            "token:Searching. ",
                                            "step:note-s1:completed",
                                            "retract",
                                            "toolStart:web_search",
                                            "step:tool:s1:running",
                                            "token:Found it.",
                                            "toolStart:web_search",
                                            "step:tool:s1:completed"};
    EXPECT_EQ(events.texts(), expected);
}

// Older images share a budget of four, counted from the newest, while the images of the current
// turn come on top of that. Whatever is not sent is replaced by a text, so the model knows an
// image was there.
TEST_F(AgentRunLoopTest, ModelSeesTheCurrentTurnsImagesAndTheFourNewestOlderOnes)
{
    ASSERT_TRUE(threads.touchThread("t1", chat, ThreadExpiry::keep(), std::nullopt));
    const auto image = [](std::string url) {
        return JSONValue::object({{"type", "image_url"}, {"image_url", JSONValue::object({{"url", std::move(url)}})}});
    };
    const auto dataURL = [](int n) { return "data:image/png;base64,AAAA" + std::to_string(n); };
    std::vector<AgentMessage> history;
    // Each message holds one image, and the URL ends in its number. With a budget of four, numbers
    // 2 to 5 are kept and 0 and 1 give way to the placeholder.
    for (int i = 0; i < 6; ++i) {
        auto message = AgentMessage::ai("");
        // storeImage() gives back a reference, and the history holds that instead of the image
        // data.
        message.content = JSONValue::array({image(value(ConversationImages::storeImage(threads, "t1", dataURL(i))))});
        history.push_back(message);
    }
    // Placed between the older messages and the current one, to show that leaving it out does not
    // disturb which turn counts as current.
    auto reminder = AgentMessage::human("only once", "r");
    reminder.requestOnly = true;
    history.push_back(reminder);
    auto current = AgentMessage::human("", "h");
    // Four kinds of content in one message: a bare string, a stored image, a web address, and a
    // reference to an image that is not stored.
    current.content =
        JSONValue::array({JSONValue("look"), image(value(ConversationImages::storeImage(threads, "t1", dataURL(6)))),
                          image("http://example.com/a.png"), image("desktop-image:missing")});
    history.push_back(current);

    const auto sent = value(runner.modelMessages(history, "t1"));
    ASSERT_EQ(sent.size(), 7u); // the request-only message stays out
    // Returns the text of a replaced image or the URL of a kept one, so that both outcomes can be
    // compared in the same way.
    const auto firstURL = [](const AgentMessage& message) -> std::string {
        const auto& part = *(*message.content.arrayValue())[0].objectValue();
        if (const auto* text = part.find("text")) return *text->stringValue();
        return *(*part.find("image_url"))["url"]->stringValue();
    };
    const std::string placeholder = "[An image from earlier in the conversation is no longer available to view.]";
    EXPECT_EQ(firstURL(sent[0]), placeholder);
    EXPECT_EQ(firstURL(sent[1]), placeholder);
    for (int i = 2; i < 6; ++i)
        EXPECT_EQ(firstURL(sent[i]), dataURL(i)) << i;
    const auto& parts = *sent[6].content.arrayValue();
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0], JSONValue("look"));
    // The reference is turned back into the full data URL. This is the fifth image sent, which
    // shows that the current turn does not use up the budget of the older ones.
    EXPECT_EQ(*(*parts[1]["image_url"])["url"]->stringValue(), dataURL(6));
    EXPECT_EQ(*parts[2]["text"]->stringValue(), placeholder); // plain http is never sent
    // An image that cannot be found becomes the placeholder and does not make the whole request
    // fail.
    EXPECT_EQ(*parts[3]["text"]->stringValue(), placeholder);
    // The history itself is untouched.
    EXPECT_TRUE(
        (*(*history[0].content.arrayValue())[0]["image_url"])["url"]->stringValue()->starts_with("desktop-image:"));
}

TEST_F(AgentRunLoopTest, RequestCarriesThePromptAndToolsForTheModel)
{
    struct Case {
        const char* name;
        bool local;
        bool planMode;
        std::string systemText;
        std::vector<std::string> tools;
    };
    const std::vector<Case> cases{{"remote", false, false, "system text", {"echo", "write_note"}},
                                  {"local uses the compact prompt", true, false, "compact", {"echo", "write_note"}},
                                  {"plan mode offers read-only tools", false, true, "system text", {"echo"}}};
    int thread = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model.reset();
        model.local = c.local;
        model.answer(AgentMessage::ai("ok"));
        auto made = request();
        made.threadID = named("req-", thread++);
        // Set in each case, so the remote cases also prove that the compact prompt is ignored when
        // the model is not local.
        made.compactSystemPrompt = "compact";
        made.planMode = c.planMode;
        made.maxOutputTokens = 99;
        ASSERT_TRUE(run(made).success);
        const auto sent = model.requests().at(0);
        EXPECT_EQ(sent.messages.at(0).role, AgentMessage::Role::system);
        EXPECT_EQ(sent.messages.at(0).text(), c.systemText);
        std::vector<std::string> names;
        for (const auto& tool : sent.tools)
            names.push_back(tool.name);
        // In plan mode write_note is left out of the request, so the model does not even see it.
        // executeToolCall() refuses it as well, should the model ask for it anyway.
        EXPECT_EQ(names, c.tools);
        EXPECT_EQ(sent.maxOutputTokens, std::optional<std::int64_t>(99));
        EXPECT_EQ(sent.role, ModelRequest::Role::main);
    }
}

// A new turn sets at most 30 seed to-dos of at most 500 characters each, and none in plan mode.
TEST_F(AgentRunLoopTest, ANewTurnSetsItsSeedTodosUnlessPlanning)
{
    // One entry more than the limit of 30, and the first one 100 characters over the limit of 500,
    // so both cuts are visible.
    std::vector<std::string> seeds(31, "stap");
    seeds[0] = std::string(600, 'x');
    const struct {
        const char* name;
        bool planMode;
        std::size_t todos;
    } cases[] = {{"seeds", false, 30}, {"plan mode", true, 0}};
    int thread = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model.reset();
        model.answer(AgentMessage::ai("ok"));
        auto made = request();
        made.threadID = named("seed-", thread++);
        made.seedTodos = seeds;
        made.planMode = c.planMode;
        // The log keeps the events of the earlier case, so counting starts at the length it has
        // before this run.
        const auto before = events.texts().size();
        ASSERT_TRUE(run(made).success);
        const auto todos = value(threads.checkpoint(made.threadID))->state.todos;
        ASSERT_EQ(todos.size(), c.todos);
        const auto texts = events.texts();
        EXPECT_EQ(std::count(texts.begin() + static_cast<std::ptrdiff_t>(before), texts.end(), std::string("todos:30")),
                  c.todos ? 1 : 0);
        // The list is empty in plan mode, and front() on an empty vector is undefined behaviour.
        if (c.todos == 0) continue;
        EXPECT_EQ(todos.front().content, std::string(500, 'x'));
        EXPECT_EQ(todos.front().status, AgentTodo::Status::pending);
    }
}

// The run starts from the requested checkpoint, else the thread's latest; a requested id is reported as
// the run's input even when the thread lacks it.
TEST_F(AgentRunLoopTest, ARunStartsFromTheRequestedOrTheLatestCheckpoint)
{
    const struct {
        const char* name;
        std::optional<std::string> requested;
        bool reportsLatest;
    } cases[] = {{"no checkpoint asked", std::nullopt, true}, {"a checkpoint the thread lacks", "elders", false}};
    int thread = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string threadID = named("start-", thread++);
        ASSERT_TRUE(threads.touchThread(threadID, chat, ThreadExpiry::never(), std::nullopt));
        ThreadState earlier;
        // A thread whose last message is an answer, so the new prompt is clearly a next turn and
        // not a repeat.
        earlier.messages = {AgentMessage::human("eerder", "h0"), AgentMessage::ai("al beantwoord")};
        const std::string latest = value(threads.saveCheckpoint(threadID, std::nullopt, earlier));
        model.reset();
        model.answer(AgentMessage::ai("ok"));
        auto made = request("nieuw");
        made.threadID = threadID;
        made.checkpointID = c.requested;
        const auto result = run(made);
        ASSERT_TRUE(result.success) << result.message;
        ASSERT_TRUE(result.checkpoint);
        // The requested id "elders" is reported although nothing was loaded from it. The messages
        // checked below come from the latest checkpoint in both cases.
        EXPECT_EQ(result.checkpoint->inputCheckpointId, c.reportsLatest ? std::optional(latest) : c.requested);
        const auto asked = model.requests().at(0);
        std::vector<std::string> sent;
        for (const auto& message : asked.messages) sent.push_back(message.text());
        EXPECT_EQ(sent, (std::vector<std::string>{"system text", "eerder", "al beantwoord", "nieuw"}));
    }
}

TEST_F(AgentRunLoopTest, LoopGuardWarnsThenEndsARunThatKeepsFailing)
{
    // Each turn asks for echo without a text, which fails in the same way each time. Six turns are
    // scripted and four are used, so it is the guard that ends the run.
    for (int i = 0; i < 6; ++i)
        model.answer(aiCalling("", {call(named("f", i), "echo")}, named("a", i)));
    const auto result = run(request());
    // Being ended by the guard still counts as a finished run: the user gets an explanation as the
    // response and no error.
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.status, RunStatus::afgerond);
    EXPECT_FALSE(result.response.empty());
    const auto requests = model.requests();
    ASSERT_EQ(requests.size(), 4u); // the fourth same failure stops before a fifth turn
    // This request follows two failures, and no notice has been added yet. The third failure
    // brings the notice and the fourth ends the run.
    EXPECT_FALSE(requests[2].messages.back().requestOnly);
    EXPECT_TRUE(requests[3].messages.back().requestOnly); // the notice after the third failure
    // The stop text is the run's last AI message.
    EXPECT_EQ(value(threads.checkpoint("t1"))->state.messages.back().text(), result.response);
}

TEST_F(AgentRunLoopTest, ToolCallChecksComeBeforeTheTool)
{
    // Kept in a variable because the references below point into the tools it owns.
    const ToolList list = tools();
    const auto& echo = *list[0];
    const auto& note = *list[1];
    struct Case {
        const char* name;
        ToolCall call;
        // Null when the name was not found; the runner has to answer such a call without touching
        // the pointer.
        const AgentTool* tool;
        bool planMode;
        std::string content;
    };
    // The rows follow the checks made before a tool is called: its existence, plan mode, and
    // readable arguments. A refusal comes back as an answer for the model, phrased so that it can
    // correct its next call.
    const std::vector<Case> cases{
        {"unknown tool", call("k1", "nope"), nullptr, false,
         "Error: Tool 'nope' does not exist. Use one of the available tools."},
        {"tracked tool in plan mode", call("k2", "write_note"), &note, true,
         "Refused: write_note is not available in plan mode, which is read-only. Nothing was changed. Describe the "
         "change as a step in the plan instead."},
        {"arguments that were not JSON", call("k3", "echo", JSONValue::object({{"__raw_arguments", "{oops"}})), &echo,
         false,
         "Error: The arguments of this call were not valid JSON. Send the call again with valid JSON arguments."},
        {"the tool's own failure", call("k4", "echo"), &echo, false, "Error: text missing"},
        {"read-only tool in plan mode", call("k5", "echo", JSONValue::object({{"text", "ok"}})), &echo, true, "ok"},
    };
    ASSERT_TRUE(threads.touchThread("t1", chat, ThreadExpiry::keep(), std::nullopt));
    ToolContext context(ToolContext::Setup{.scope = chat, .chatberichtId = "m1", .store = store});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto made = request();
        made.planMode = c.planMode;
        const auto output = runner.executeToolCall(c.call, c.tool, made, context, "t1", token);
        EXPECT_EQ(output.content, JSONValue(c.content));
    }
    // Only the last two reached the tool; the failed one left no receipt behind.
    EXPECT_EQ(echoRuns, 2);
    EXPECT_EQ(noteRuns, 0);
    EXPECT_TRUE(value(receipts.openToolReceipts("t1", "m1")).empty());
}

// A call whose outcome is uncertain is never run again; when the store cannot even list the
// message's open calls, the model reads that failure rather than an uncertain call list.
TEST_F(AgentRunLoopTest, AnUncertainCallIsNotRunAndAFailedListingIsWhatTheModelReads)
{
    const ToolList list = tools();
    const auto& note = *list[1];
    ASSERT_TRUE(threads.touchThread("t1", chat, ThreadExpiry::keep(), std::nullopt));
    // These three steps recreate what a run leaves when it dies inside a tool: a recoverable run,
    // a started receipt and a recorded side effect, but no result.
    value(receipts.beginRecoverableRun("t1", "m1", "base", false, false, {}));
    const ToolCall uncertain = call("u1", "write_note");
    ASSERT_TRUE(receipts.startToolReceipt("t1", "m1", uncertain, ToolKind::tracked));
    ASSERT_TRUE(receipts.markToolReceiptEffect("t1", "m1", uncertain.id));
    ToolContext context(ToolContext::Setup{.scope = chat, .chatberichtId = "m1", .store = store});

    // The call gets an error as its answer instead of ending the run, and the text lists the open
    // calls.
    const auto listed = runner.executeToolCall(uncertain, &note, request(), context, "t1", token);
    const auto open = value(receipts.openToolReceipts("t1", "m1"));
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(listed.content, JSONValue("Error: " + AgentError::recoveryUncertain(open).message()));
    EXPECT_TRUE(listed.isError);

    // A second open call whose sealed fingerprint no longer opens makes the listing fail.
    const ToolCall other = call("u2", "write_note");
    ASSERT_TRUE(receipts.startToolReceipt("t1", "m1", other, ToolKind::tracked));
    ASSERT_TRUE(receipts.markToolReceiptEffect("t1", "m1", other.id));
    // Written past the receipt interface, because the damage cannot be made through it. Only the
    // fingerprint of "u2" is replaced; the call being executed is "u1", so it is the listing that
    // fails and not the lookup of the call itself.
    ASSERT_TRUE(store->db().execute("UPDATE tool_receipts SET fingerprint = ? WHERE call_id = ?",
                                    {DesktopCore::SQLValue::blob(DesktopCore::Bytes{1, 2, 3}), other.id}));
    const auto failure = receipts.openToolReceipts("t1", "m1");
    ASSERT_FALSE(failure.has_value());
    const auto failed = runner.executeToolCall(uncertain, &note, request(), context, "t1", token);
    // The text differs from the one above: here it describes the store's failure. A list of
    // uncertain calls would be a claim the runner cannot support, since it could not read them.
    EXPECT_EQ(failed.content, JSONValue("Error: " + failure.error().description()));
    EXPECT_TRUE(failed.isError);
    // The tool stayed untouched both times, also when the store could not say which calls are
    // open.
    EXPECT_EQ(noteRuns, 0);
}

TEST(AgentRunnerRulesTests, WrittenFilePathAndPlanModeRules)
{
    struct Case {
        std::string tool;
        JSONValue args;
        std::optional<std::string> expected;
    };
    // The slash plus 1023 letters is 1024 characters, the longest path that is accepted. One more
    // letter, as in the row with "b", is refused.
    const std::string longest = "/" + std::string(1023, 'a');
    // Empty parts and "." are removed, so "/a//./b.txt" becomes "/a/b.txt", while a path with ".."
    // is refused and not resolved. Rendering reports the file it saves and not the one it reads. A
    // "path" that is not a string is passed over for "source", and read_file writes nothing and so
    // has no written path.
    const std::vector<Case> cases{
        {"write_file", JSONValue::object({{"file_path", "/a//./b.txt"}}), "/a/b.txt"},
        {"edit_file", JSONValue::object({{"file_path", "/x/../y"}}), std::nullopt},
        {"write_file", JSONValue::object({{"file_path", "relative.txt"}}), std::nullopt},
        {"write_file", JSONValue::object({{"file_path", longest}}), longest},
        {"write_file", JSONValue::object({{"file_path", longest + "b"}}), std::nullopt},
        {"render_local_document", JSONValue::object({{"path", "/doc.md"}, {"savePdfAs", "/out.pdf"}}), "/out.pdf"},
        {"create_local_document", JSONValue::object({{"path", 3}, {"source", "/src.md"}}), "/src.md"},
        {"read_file", JSONValue::object({{"file_path", "/a.txt"}}), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AgentRunner::writtenFilePath(c.tool, c.args), c.expected) << c.tool << " " << c.args.jsonString();

    const auto tool = [](std::string name, ToolKind kind) {
        return FunctionTool(ToolDefinition{std::move(name), "", JSONValue::object({})}, kind,
                            [](const JSONValue&, ToolContext&, const DesktopCore::CancellationToken&) -> ToolResult {
                                return ToolOutput::text("");
                            });
    };
    // The name overrides the kind in both directions: update_goal is refused although it is
    // read-only, and propose_plan is allowed although its kind is unknown. For other tools the
    // kind decides.
    EXPECT_FALSE(AgentRunner::allowedInPlanMode(tool("update_goal", ToolKind::readOnly)));
    EXPECT_TRUE(AgentRunner::allowedInPlanMode(tool("propose_plan", ToolKind::unknown)));
    EXPECT_TRUE(AgentRunner::allowedInPlanMode(tool("read_file", ToolKind::readOnly)));
    EXPECT_FALSE(AgentRunner::allowedInPlanMode(tool("write_file", ToolKind::tracked)));
}

TEST(AgentRunnerRulesTests, FinalResponseTextPrefersTheNewestAnswerWithoutCalls)
{
    auto withCalls = AgentMessage::ai("working", {ToolCall{"c", "echo", JSONValue::object({})}});
    const std::vector<AgentMessage> history{AgentMessage::human("q", "h1"), AgentMessage::ai("first"), withCalls,
                                            AgentMessage::tool("out", "c", "echo", false)};
    // The second argument is the index to start from. From 0, "first" wins over the newer
    // "working", because a message that goes on to call tools is not a finished answer.
    EXPECT_EQ(AgentRunner::finalResponseText(history, 0), "first");
    // From index 2 the one AI message in range has calls, and its text is better than nothing.
    EXPECT_EQ(AgentRunner::finalResponseText(history, 2), "working");
    // Index 4 is the end of the history, so no message is in range. The newest AI text of the
    // whole history is used then, and the tool's output "out" is passed over.
    EXPECT_EQ(AgentRunner::finalResponseText(history, 4), "working");
    EXPECT_EQ(AgentRunner::finalResponseText({}, 0), "");
}

} // namespace

// Two tools may arrive under one name, for instance when lists are joined, and the earlier one
// then keeps its place. Null entries are skipped, so the table holds no null pointers and four
// entries become two.
TEST(AgentRunnerRulesTests, ToolsByNameKeepsTheFirstToolOfAName)
{
    const auto tool = [](const char* name, const char* description) {
        return std::make_shared<FunctionTool>(
            ToolDefinition{name, description, JSONValue::object({})}, ToolKind::readOnly,
            [](const JSONValue&, ToolContext&, const DesktopCore::CancellationToken&) -> ToolResult {
                return ToolOutput::text("ok");
            });
    };
    const ToolList tools{tool("grep", "first"), nullptr, tool("ls", "list"), tool("grep", "second")};
    const auto table = AgentRunner::toolsByName(tools);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at("grep")->definition().description, "first");
    EXPECT_EQ(table.at("ls")->definition().description, "list");
}
