/*
 * Tests a remote chat model against a scripted transport: which payload a request turns into,
 * which events an answer gives, and which error ends a failed turn. A test queues an answer or a
 * failure on the transport in Fixture, takes a model that shares this transport, and lets run
 * drive it and gather the events and the end result. The payload is read back from the calls the
 * transport recorded. So the answer has to be queued before the run, and the payload can be read
 * only after it.
 */
#include "DesktopAgent/Model/RemoteChatModel.h"

#include "support/ScriptedProviderTransport.h"
#include "support/JSONParsing.h"

#include <gtest/gtest.h>

using namespace DesktopAgent;
using DesktopCore::CancellationToken;
using DesktopCore::JSONValue;
using KorvaneTest::ScriptedProviderTransport;

using TestSupport::parsedJSON;

namespace {

// The transport is shared: the test keeps this pointer to queue answers and look at the calls,
// while each model made here gets a copy of it through its ProviderBridge.
struct Fixture {
    std::shared_ptr<ScriptedProviderTransport> transport = std::make_shared<ScriptedProviderTransport>();

    RemoteChatModel model(std::string provider = "openai", bool offline = false) const
    {
        // The turn is filled by position, so these values must stay in the order of ProviderTurn's
        // members. Of them, offline alone varies between tests.
        ProviderTurn turn{"chat", "bericht", "interaction", "tenant", "production", "nl", offline};
        return RemoteChatModel("gpt-test", std::move(provider), 128000, ProviderBridge{transport, turn});
    }

    // The payload the transport received, without what the bridge stamps on it.
    JSONValue sentPayload() const
    {
        // auto makes a copy, so the keys are erased from that copy and a second call starts again
        // from the recorded body; Payload calls this twice in one assertion. When nothing was
        // sent, at(0) throws and the test fails there.
        auto body = transport->calls().at(0).body;
        for (const char* key : {"mode", "locale", "env", "language", "turn", "requestId"}) body.objectValue()->erase(key);
        return body;
    }
};

// Name, description and schema come back word for word in the second case of Payload, so a change
// here needs the same change there.
ToolDefinition lsTool() { return {"ls", "Lists.", JSONValue::object({{"type", "object"}})}; }

// Builds a message as the transport delivers it ahead of the answer. Both members matter: a
// message with another type, or without a chunk, makes no event.
JSONValue chunkMessage(std::string_view chunkJSON)
{
    return JSONValue::object({{"type", "model_chunk"}, {"chunk", parsedJSON(chunkJSON)}});
}

// Wraps a message the way a successful answer carries it, under data. Tests of answers with
// another shape write out their JSON themselves.
JSONValue answerWith(std::string_view messageJSON)
{
    return JSONValue::object({{"success", true}, {"data", JSONValue::object({{"message", parsedJSON(messageJSON)}})}});
}

// A default std::expected<void, E> holds a value, so end reads as success until run stores what
// stream returned.
struct Recorded {
    std::vector<ModelEvent> events;
    std::expected<void, AgentError> end;
};

// The handler writes into the local recorded by reference, so a test sees the events that were
// delivered before stream returned. The token is a fresh one that nobody cancels, which leaves the
// script of the transport as the sole reason for a run to end.
Recorded run(const ChatModel& model, const ModelRequest& request)
{
    Recorded recorded;
    recorded.end = model.stream(request, [&](ModelEvent event) { recorded.events.push_back(std::move(event)); }, CancellationToken());
    return recorded;
}

} // namespace

// No answer is queued, because these getters must work without a turn. The 128000 given to the
// constructor comes back unchanged as the input limit.
TEST(RemoteChatModelTests, AnswersTheModelRequirements)
{
    const Fixture fixture;
    const auto model = fixture.model();
    EXPECT_EQ(model.identifier(), "gpt-test");
    EXPECT_EQ(model.provider(), "openai");
    EXPECT_FALSE(model.isLocal());
    EXPECT_EQ(model.maxInputTokens(), 128000);
}

// Whole payloads are compared, so an extra key fails a case just as a missing one does. The role
// partly follows from the tools: plain and nativeOnly carry the same untouched role, yet the one
// without tools goes out as auxiliary and the one with a native tool as main. A role of subagent
// that was set by hand stays.
TEST(RemoteChatModelTests, Payload)
{
    ModelRequest plain;
    plain.messages = {AgentMessage::human("hi", "h1")};

    ModelRequest withTools = plain;
    withTools.tools = {lsTool()};
    withTools.role = ModelRequest::Role::subagent;
    withTools.reasoningEffort = "high";
    withTools.maxOutputTokens = 4096;

    ModelRequest nativeOnly = plain;
    nativeOnly.nativeTools = {JSONValue::object({{"type", "web_search"}})};
    // Ten sequences go in, s0 to s9, and the expected payload holds s0 to s7, so the last two are
    // dropped without an error.
    for (int i = 0; i < 10; ++i) nativeOnly.stop.push_back("s" + std::to_string(i));

    struct Case {
        const char* name;
        ModelRequest request;
        std::string provider;
        const char* expected;
    };
    // With a tool of either kind, both lists are sent and the unused one is empty; without tools
    // the key is left out altogether. The same goes for callOptions. The cache_control entry comes
    // from the provider's name, as nothing in the request asks for it.
    const std::vector<Case> cases = {
        {"no tools: auxiliary, no tools, no call options", plain, "openai",
         R"({"model": {"identifier": "gpt-test"}, "role": "auxiliary",
             "messages": [{"type": "human", "data": {"content": "hi", "additional_kwargs": {}, "response_metadata": {}, "id": "h1"}}]})"},
        {"function tools, effort, maximum", withTools, "openai",
         R"({"model": {"identifier": "gpt-test", "reasoningEffort": "high"}, "role": "subagent",
             "messages": [{"type": "human", "data": {"content": "hi", "additional_kwargs": {}, "response_metadata": {}, "id": "h1"}}],
             "tools": {"functions": [{"type": "function", "function": {"name": "ls", "description": "Lists.",
                                                                       "parameters": {"type": "object"}}}],
                       "native": []},
             "callOptions": {"maxOutputTokens": 4096}})"},
        {"native tools only; the first eight stop sequences; Anthropic in any case", nativeOnly, "Anthropic",
         R"({"model": {"identifier": "gpt-test"}, "role": "main",
             "messages": [{"type": "human", "data": {"content": "hi", "additional_kwargs": {}, "response_metadata": {}, "id": "h1"}}],
             "tools": {"functions": [], "native": [{"type": "web_search"}]},
             "callOptions": {"stop": ["s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7"],
                             "cache_control": {"type": "ephemeral"}}})"},
    };
    for (const auto& c : cases) {
        // A new transport for each case keeps calls().at(0) the call of this case and not that of
        // the first.
        Fixture fixture;
        fixture.transport->addAnswer(answerWith(R"({"type": "ai", "data": {"content": "ok"}})"));
        // A failed run ends the test here, since the call that is read next may then not exist.
        ASSERT_TRUE(run(fixture.model(c.provider), c.request).end) << c.name;
        EXPECT_EQ(fixture.transport->calls().at(0).mode, "model") << c.name;
        EXPECT_EQ(fixture.sentPayload(), parsedJSON(c.expected)) << c.name << "\n" << fixture.sentPayload().jsonString();
    }
}

// Both messages hold the same two parts, one of them marked as a thought. The AI message goes out
// with "shown" alone and the human one with both, so the role decides and not the mark by itself.
TEST(RemoteChatModelTests, ThoughtsOfAIMessagesAreNotSentBack)
{
    AgentMessage ai = AgentMessage::ai("");
    ai.id = "a1";
    ai.content = parsedJSON(R"([{"type": "text", "text": "secret", "thought": true}, {"type": "text", "text": "shown"}])");
    AgentMessage human = AgentMessage::human("", "h1");
    human.content = ai.content;

    Fixture fixture;
    fixture.transport->addAnswer(answerWith(R"({"type": "ai", "data": {"content": "ok"}})"));
    ModelRequest request;
    request.messages = {ai, human};
    ASSERT_TRUE(run(fixture.model(), request).end);
    // sentPayload returns a temporary and operator[] a pointer into it. auto copies the array out
    // before the temporary is gone; a reference here would dangle.
    const auto messages = *fixture.sentPayload()["messages"];
    EXPECT_EQ(*(*messages[0])["data"]->operator[]("content"), parsedJSON(R"([{"type": "text", "text": "shown"}])"));
    EXPECT_EQ(*(*messages[1])["data"]->operator[]("content"), ai.content) << "only AI messages lose their thoughts";
}

// Four messages come ahead of the answer and two of them make no event, which leaves two chunks
// and the final message.
TEST(RemoteChatModelTests, StreamsChunksThenTheFinalMessage)
{
    Fixture fixture;
    fixture.transport->addAnswer(answerWith(R"({"type": "ai", "data": {"id": "m1", "content": "Hello world"}})"),
                                 {chunkMessage(R"({"id": "m1", "content": "Hello"})"),
                                  JSONValue::object({{"type", "status"}, {"chunk", parsedJSON("{}")}}),
                                  JSONValue::object({{"type", "model_chunk"}}),
                                  chunkMessage(R"({"id": "m1", "content": " world"})")});
    const auto recorded = run(fixture.model(), ModelRequest{});
    ASSERT_TRUE(recorded.end);
    // Messages of another type, or without a chunk, make no event; text was streamed, so no
    // chunk is made from the final text.
    ASSERT_EQ(recorded.events.size(), 3u);
    EXPECT_EQ(recorded.events[0].chunkValue()->text, "Hello");
    EXPECT_EQ(recorded.events[1].chunkValue()->text, " world");
    ASSERT_TRUE(recorded.events[2].finalValue());
    EXPECT_EQ(recorded.events[2].finalValue()->text(), "Hello world");
}

// Only reasoning was streamed here. A consumer that shows chunks would miss the text, so the model
// makes one chunk of it and delivers that after the reasoning and before the final message.
TEST(RemoteChatModelTests, MakesOneChunkFromFinalTextThatWasNotStreamed)
{
    Fixture fixture;
    fixture.transport->addAnswer(answerWith(R"({"type": "ai", "data": {"id": "m1", "content": "Whole answer"}})"),
                                 {chunkMessage(R"({"content": [{"type": "thinking", "thinking": "hmm"}]})")});
    const auto recorded = run(fixture.model(), ModelRequest{});
    ASSERT_TRUE(recorded.end);
    ASSERT_EQ(recorded.events.size(), 3u);
    EXPECT_EQ(recorded.events[0].chunkValue()->reasoning, "hmm");
    const ModelChunk* made = recorded.events[1].chunkValue();
    ASSERT_TRUE(made);
    // The streamed chunk had no id, so the m1 of the made chunk comes from the final message.
    EXPECT_EQ(*made, ModelChunk::make("m1", "Whole answer"));
    EXPECT_TRUE(recorded.events[2].finalValue());
}

// Fragments of one call are joined by their index. Neither half of the arguments is JSON by
// itself; joined they read {"path": "/"}, so parsing has to wait for the end. The second fragment
// has no id and no name, and those of the first stay.
TEST(RemoteChatModelTests, FinalMessageTakesTheStreamedCalls)
{
    Fixture fixture;
    fixture.transport->addAnswer(answerWith(R"({"type": "ai", "data": {"id": "m1", "content": ""}})"),
                                 {chunkMessage(R"({"tool_call_chunks": [{"index": 0, "id": "c1", "name": "ls", "args": "{\"pa"}]})"),
                                  chunkMessage(R"({"tool_call_chunks": [{"index": 0, "args": "th\": \"/\"}"}]})")});
    const auto recorded = run(fixture.model(), ModelRequest{});
    ASSERT_TRUE(recorded.end);
    ASSERT_EQ(recorded.events.size(), 3u);
    const AgentMessage* final = recorded.events[2].finalValue();
    ASSERT_TRUE(final);
    EXPECT_EQ(final->toolCalls, (std::vector<ToolCall>{{"c1", "ls", parsedJSON(R"({"path": "/"})")}}));

    // Calls the final message carries itself win over the streamed fragments.
    Fixture own;
    own.transport->addAnswer(
        answerWith(R"({"type": "ai", "data": {"content": "", "tool_calls": [{"id": "k", "name": "grep", "args": {}}]}})"),
        {chunkMessage(R"({"tool_call_chunks": [{"index": 0, "id": "c1", "name": "ls"}]})")});
    const auto ownRecorded = run(own.model(), ModelRequest{});
    EXPECT_EQ(ownRecorded.events.back().finalValue()->toolCalls.at(0).name, "grep");
}

// Each case expects its exact error and no event at all, so a consumer is not left with part of an
// answer that failed from the start.
TEST(RemoteChatModelTests, Failures)
{
    struct Case {
        const char* name;
        std::optional<JSONValue> answer; // none: the transport fails
        bool offline;
        AgentError error;
    };
    // Shared by the answers without a readable message, whether it is absent or has an unknown
    // type.
    const AgentError unreadable = AgentError::model("Het model gaf een onleesbaar antwoord.");
    const std::vector<Case> cases = {
        {"no message", JSONValue::object({{"data", JSONValue::object({})}}), false, unreadable},
        {"a message of no known type", answerWith(R"({"type": "function", "data": {}})"), false, unreadable},
        {"the message read from the answer itself when it has no data",
         JSONValue::object({{"message", JSONValue::object({{"type", "bogus"}})}}), false, unreadable},
        {"a refusal", JSONValue::object({{"success", false}}), false,
         AgentError::provider("failed-precondition", "Het AI-verzoek is mislukt.")},
        {"transport failure passes unchanged", std::nullopt, false, AgentError::provider("invalid-argument", "Ongeldig AI-verzoek.")},
        {"offline", std::nullopt, true, AgentError::offline()},
    };
    for (const auto& c : cases) {
        Fixture fixture;
        // The offline case has no answer either, so a failure is queued for it as well. That it
        // ends in the offline error and not in the queued one shows that the transport was not
        // asked.
        if (c.answer)
            fixture.transport->addAnswer(*c.answer);
        else
            fixture.transport->addFailure(AgentError::provider("invalid-argument", "Ongeldig AI-verzoek."));
        const auto recorded = run(fixture.model("openai", c.offline), ModelRequest{});
        EXPECT_EQ(recorded.end, std::unexpected(c.error)) << c.name;
        EXPECT_TRUE(recorded.events.empty()) << c.name;
        if (c.offline) {
            EXPECT_TRUE(fixture.transport->calls().empty());
        }
    }

    // An answer whose message has no "data" member is read from the answer itself.
    Fixture direct;
    direct.transport->addAnswer(JSONValue::object({{"message", parsedJSON(R"({"type": "ai", "data": {"content": "direct"}})")}}));
    EXPECT_EQ(direct.model().complete({}, CancellationToken())->text(), "direct");
}
