/*
 * Checks the fields a run stores on its message when it finishes, fails or pauses, and the title a
 * local model gives a chat. The tables for finished and failed runs start from the same bare
 * ending, let a row change what it is about, call the field builder and compare one key as JSON
 * text. The title test lets a real client talk to a fake server and then inspects the request that
 * was sent.
 */
#include "Korvane/Runs/RunRecorder.h"

#include "DesktopAgent/Ollama/OllamaClient.h"
#include "DesktopCore/JSONValue.h"
#include "support/FakeOllamaServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {
namespace {

using DesktopAgent::AgentRunResult;
using DesktopAgent::LiveTurn;
using DesktopAgent::RunStatus;
using DesktopCore::AnyValue;
using Job = RunRecorder::Job;

// A field as stored, as JSON text; none when the field is not written.
std::optional<std::string> field(const AnyValue::Map& fields, const std::string& key)
{
    const auto found = fields.find(key);
    if (found == fields.end()) return std::nullopt;
    // A null value gives the text "null", so a field written to clear something can be told from
    // one that is left out, which gives nullopt.
    return DesktopCore::JSONValue::fromAny(found->second).jsonString();
}

// What the builders for finished and failed runs take in, kept together so that a row can change
// any part of it before the call.
struct Ending {
    Job job;
    LiveTurn turn;
    AgentRunResult result;
};

// One row: setup changes a fresh ending, then the value under key is compared. An expected nullopt
// means the key must be absent; null and an empty list are written values and do not count as
// absent.
struct Case {
    const char* what;
    std::function<void(Ending&)> setup;
    std::string key;
    std::optional<std::string> expected;
};

// A successful run with only its ids and prompt set, so no answer, streamed text, tools or
// reasoning unless a row adds them. The failure test clears success before it applies a row.
Ending started()
{
    Ending ending;
    ending.job.chatId = "c1";
    ending.job.messageId = "m1";
    ending.job.prompt = "Vraag";
    ending.result.success = true;
    return ending;
}

TEST(RunRecorderFields, AFinishedRunStoresItsAnswerItsToolsAndWhatItLeft)
{
    // No row clears success, not even the stopped one: there the stored status follows
    // result.status, so a run stopped with success still set is stored as "gestopt" and not as
    // "afgerond".
    const std::vector<Case> cases{
        {"the result's answer wins", [](Ending& e) { e.result.response = "Klaar"; e.turn.text = "Kla"; },
         "response", R"("Klaar")"},
        {"else the text that streamed", [](Ending& e) { e.turn.text = "Gestreamd"; }, "response", R"("Gestreamd")"},
        {"finished", [](Ending&) {}, "status", R"("afgerond")"},
        {"stopped with an answer", [](Ending& e) { e.result.status = RunStatus::gestopt; }, "status", R"("gestopt")"},
        {"a stop reason left by an earlier stop is cleared", [](Ending&) {}, "stopReason", "null"},
        {"a recovered run's tools follow the interrupted attempt's, each once",
         [](Ending& e) {
             // The first attempt used read_file and write_file, the recovered run write_file and
             // web_search. Joined in that order with the repeat dropped, this leaves read_file,
             // write_file, web_search.
             e.job.recovery = ChatMessage{};
             e.job.recovery->editToolUse() = {"read_file", "write_file"};
             e.result.toolUse = {"write_file", "web_search"};
         },
         "toolUse", R"(["read_file","write_file","web_search"])"},
        {"reasoning is kept as one block", [](Ending& e) { e.turn.reasoning = "Denken"; }, "reasoningBlocks",
         R"(["Denken"])"},
        {"no reasoning, no block", [](Ending&) {}, "reasoningBlocks", "[]"},
        {"a quiz makes a quiz message", [](Ending& e) { e.turn.quizData = "{}"; }, "type", R"("quiz")"},
        {"a plain answer keeps its type", [](Ending&) {}, "type", std::nullopt},
        {"steps are written only when there are some", [](Ending&) {}, "agentSteps", std::nullopt},
        {"web addresses only when there are some", [](Ending&) {}, "internetUrls", std::nullopt},
        {"web addresses", [](Ending& e) { e.result.nativeURLs = {"https://a.example"}; }, "internetUrls",
         R"(["https://a.example"])"},
    };
    for (const auto& c : cases) {
        // A fresh ending for each row, so nothing that one setup changes reaches the next.
        auto ending = started();
        c.setup(ending);
        EXPECT_EQ(field(RunRecorder::finishedFields(ending.job, ending.turn, ending.result), c.key), c.expected) << c.what;
    }
}

TEST(RunRecorderFields, AFailedRunTellsItsErrorUnlessAnEarlierAnswerStands)
{
    // The response is chosen in order: the answer kept from an interrupted attempt, else the error
    // text passed in, else a fixed Dutch sentence when that text is empty. A redacted prompt is
    // written only when it differs from the job's: "Vr***" is stored, "Vraag" equals the prompt
    // and is left out.
    const struct {
        const char* what;
        std::function<void(Ending&)> setup;
        std::string error;
        std::string key;
        std::optional<std::string> expected;
    } cases[] = {
        {"the error", [](Ending&) {}, "Mislukt", "response", R"("Mislukt")"},
        {"no error text", [](Ending&) {}, "", "response", R"("Fout bij generatie")"},
        {"a recovered run keeps the answer the interrupted attempt gave",
         [](Ending& e) { e.job.recoveryResponse = "Eerder antwoord"; }, "Mislukt", "response", R"("Eerder antwoord")"},
        {"always an error", [](Ending&) {}, "Mislukt", "status", R"("error")"},
        {"a redacted prompt replaces the stored one", [](Ending& e) { e.result.redactedPrompt = "Vr***"; }, "Mislukt",
         "prompt", R"("Vr***")"},
        {"an unchanged prompt is not written again", [](Ending& e) { e.result.redactedPrompt = "Vraag"; }, "Mislukt",
         "prompt", std::nullopt},
        // A run that failed after part of its answer streamed stores its error, not the partial answer.
        {"a partial answer gives way to the error",
         [](Ending& e) {
             // The error code and the streamed text are both set here, and neither ends up in the
             // response.
             e.result.errorCode = "RECOVERY_UNAVAILABLE";
             e.turn.text = "Half antwo";
         },
         "Herstel lukt niet.", "response", R"("Herstel lukt niet.")"},
        {"a partial answer still ends in error",
         [](Ending& e) {
             e.result.errorCode = "RECOVERY_UNAVAILABLE";
             e.turn.text = "Half antwo";
         },
         "Herstel lukt niet.", "status", R"("error")"},
    };
    for (const auto& c : cases) {
        auto ending = started();
        ending.result.success = false;
        c.setup(ending);
        EXPECT_EQ(field(RunRecorder::failedFields(ending.job, ending.turn, ending.result, c.error), c.key), c.expected)
            << c.what;
    }
}

TEST(RunRecorderFields, ARunPausedAtItsStepLimitStaysInProgressAtItsCheckpoint)
{
    auto ending = started();
    ending.turn.todos = {DesktopAgent::AgentTodo{"Stap 1", DesktopAgent::AgentTodo::Status::completed}};
    DesktopAgent::CheckpointMetadata checkpoint;
    checkpoint.threadId = "t1";
    checkpoint.status = "wacht";
    // No result is passed, as a paused run has not ended: the fields come from what streamed so
    // far and from the checkpoint.
    auto fields = RunRecorder::pausedFields(ending.turn, checkpoint);
    // The checkpoint itself says "wacht", yet the message is stored as "streaming", because the
    // run can still go on from its pause.
    EXPECT_EQ(field(fields, "status"), R"("streaming")");
    EXPECT_EQ(field(fields, "agentTodos"), R"([{"content":"Stap 1","status":"completed"}])");
    // Compared through the checkpoint's own toJSON, which covers the whole record without spelling
    // out its keys here.
    EXPECT_EQ(field(fields, "deepAgent"), DesktopCore::JSONValue::fromAny(checkpoint.toJSON().anyValue()).jsonString());
    EXPECT_EQ(field(fields, "response"), std::nullopt) << "the answer so far is not written over";
    EXPECT_EQ(field(fields, "agentSteps"), std::nullopt);

    // The same rule as for a finished run: without steps the key is left out, with one it is
    // written. Only the label is searched for, so the rest of a stored step is not fixed by this
    // test.
    DesktopAgent::AgentTimelineStep step;
    step.id = "tool:1";
    step.label = "read_file";
    ending.turn.steps = {step};
    fields = RunRecorder::pausedFields(ending.turn, checkpoint);
    ASSERT_TRUE(field(fields, "agentSteps"));
    EXPECT_NE(field(fields, "agentSteps")->find("read_file"), std::string::npos);
}

// A local chat's title from its own model: asked with the first 4000 characters of the prompt, the
// streamed pieces joined and trimmed; an answer without content gives an empty title, an unreachable
// server none.
TEST(LocalModelTitle, TheModelNamesTheChatFromTheStartOfItsPrompt)
{
    using DesktopCore::JSONValue;
    const auto line = [](JSONValue value) { return value.jsonString(); };
    // One streamed piece in the form of Ollama's chat replies: a part of the assistant's message
    // with done false. A line with done true closes the stream.
    const auto content = [](std::string_view text) {
        return JSONValue::object({{"message", JSONValue::object({{"role", "assistant"}, {"content", text}})}, {"done", false}});
    };
    // In the first row "  Reis naar" and " Parijs\n" join to "  Reis naar Parijs\n". Trimming
    // takes off the outer blanks and the line break, while the blank before Parijs stays; trimming
    // each piece by itself would glue the words together.
    const struct {
        const char* what;
        std::vector<std::string> lines;
        std::string title;
    } cases[] = {
        {"pieces with blanks and a line break", {line(content("  Reis naar")), line(content(" Parijs\n")), line(JSONValue::object({{"done", true}}))},
         "Reis naar Parijs"},
        {"an answer without content", {line(JSONValue::object({{"message", JSONValue::object({{"role", "assistant"}})}})),
                                       line(JSONValue::object({{"done", true}}))},
         ""},
    };
    Job job;
    job.model.identifier = "llama3.2";
    // The letter changes exactly at the limit: a cut one character late would let a "b" through,
    // and one character early would leave 3999 letters.
    job.prompt = std::string(4000, 'a') + std::string(6000, 'b');
    for (const auto& c : cases) {
        TestSupport::FakeOllamaServer ollama;
        ollama.respond("api/chat", [&](const TestSupport::FakeOllamaRequest&) { return TestSupport::FakeOllamaReply::stream(c.lines); });
        const DesktopAgent::OllamaClient client(ollama.baseURL());
        EXPECT_EQ(RunRecorder::titleWithLocalModel(client, job), c.title) << c.what;

        const auto requests = ollama.requests("api/chat");
        // One title costs one request; a retry or a second question would show up here.
        ASSERT_EQ(requests.size(), 1u) << c.what;
        const auto body = JSONValue::parse(requests.front().body);
        ASSERT_TRUE(body) << c.what;
        EXPECT_EQ(*(*body)["model"], JSONValue("llama3.2")) << c.what;
        // The request asks for a whole answer while the fake server replies in lines, so the title
        // has to be put together from however many lines arrive.
        EXPECT_EQ(*(*body)["stream"], JSONValue(false)) << c.what;
        EXPECT_EQ(*(*body)["think"], JSONValue(false)) << c.what;
        // Null when "messages" is missing or is not an array, so the assertion on it has to come
        // before the indexing.
        const auto* messages = (*body)["messages"] ? (*body)["messages"]->arrayValue() : nullptr;
        ASSERT_TRUE(messages && messages->size() == 2u) << c.what;
        EXPECT_EQ(*(*messages)[0]["role"], JSONValue("system")) << c.what;
        EXPECT_EQ(*(*messages)[0]["content"],
                  JSONValue("Give a short title (max 5 words) for this chat. Reply with the title only."))
            << c.what;
        EXPECT_EQ(*(*messages)[1]["role"], JSONValue("user")) << c.what;
        EXPECT_EQ(*(*messages)[1]["content"], JSONValue(std::string(4000, 'a'))) << c.what << ": the prompt's first 4000 characters";
    }

    // Nothing is expected to listen on this port, so the call fails. That gives nullopt, where a
    // model that answered without content gives an empty string: the caller can tell the two
    // apart.
    const DesktopAgent::OllamaClient unreachable("http://127.0.0.1:1");
    EXPECT_EQ(RunRecorder::titleWithLocalModel(unreachable, job), std::nullopt);
}

} // namespace
} // namespace Korvane
