/*
 * Tests a chat model that runs on Ollama in three steps: turning messages into the JSON of a chat
 * request, the settings and the request body, and the events made from a streamed answer. The
 * first two set up no server and work on static functions and on requestBody. The streaming tests
 * script a reply on a fake server, run the model against it and compare the events with what the
 * lines carried, so the script has to be in place before the model streams. A counting source of
 * identifiers lets them write out message ids and made call ids in full.
 */
#include "DesktopAgent/Ollama/OllamaChatModel.h"

#include "support/FakeOllamaServer.h"
#include "support/JSONParsing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace DesktopAgent;
using DesktopCore::JSONValue;
using TestSupport::FakeOllamaReply;
using TestSupport::FakeOllamaServer;

using TestSupport::parsedJSON;

namespace {

// UUID-shaped identifiers counted from 1, so that made ids are known in advance.
IdentifierSource countingIdentifiers()
{
    // The count is shared through a pointer, so copies of the returned function go on counting
    // together instead of each starting again at 1.
    auto next = std::make_shared<std::atomic<int>>(0);
    return [next] {
        // Room for the 36 characters of a UUID and the closing zero. The count is raised before it
        // is printed and padded to two digits, so the first identifier starts with abcdef01. The
        // length holds up to 99; beyond that snprintf would cut off the last character.
        char text[37];
        std::snprintf(text, sizeof text, "abcdef%02d-0000-4000-8000-000000000000", ++*next);
        return std::string(text);
    };
}

// Takes any string as url, so the tests can also pass web addresses, file paths and a data URL
// without data.
JSONValue imagePart(const std::string& url)
{
    return JSONValue::object({{"type", "image_url"}, {"image_url", JSONValue::object({{"url", url}})}});
}

// Replaces the plain text by a list of parts, the text first and the images behind it. The text
// has to be read before content is overwritten.
AgentMessage withImages(AgentMessage message, const std::vector<std::string>& urls)
{
    JSONValue::Array parts{JSONValue::object({{"type", "text"}, {"text", message.text()}})};
    for (const auto& url : urls) parts.push_back(imagePart(url));
    message.content = std::move(parts);
    return message;
}

// Gives one string for a whole conversation. The expectations can be plain text because the keys
// come out in alphabetical order (content, images, role, tool_name), whatever order they were put
// in.
std::string converted(const std::vector<AgentMessage>& messages, bool includeImages)
{
    return JSONValue(OllamaChatModel::ollamaMessages(messages, includeImages)).jsonString();
}

// Call ids do not reach the server: call_1 and call_2 are nowhere in the result, and a tool result
// names just its tool. Two results of the same tool can then be told apart by their order alone,
// which the conversion must keep. An empty result gets a placeholder text instead of an empty
// string.
TEST(OllamaChatModelConversion, RolesToolCallsAndToolResults)
{
    const std::vector<AgentMessage> messages{
        AgentMessage::system("Be brief."),
        AgentMessage::human("Weather in Oslo and Bergen?", "h1"),
        AgentMessage::ai("Checking.", {ToolCall{"call_1", "weather", JSONValue::object({{"city", "Oslo"}})},
                                       ToolCall{"call_2", "weather", JSONValue::object({{"city", "Bergen"}})}}),
        AgentMessage::tool("Oslo: 3°C", "call_1", "weather", false),
        AgentMessage::tool("", "call_2", "weather", true),
        AgentMessage::human("Thanks", "h2"),
    };
    EXPECT_EQ(converted(messages, true),
              R"([{"content":"Be brief.","role":"system"},)"
              R"({"content":"Weather in Oslo and Bergen?","role":"user"},)"
              R"({"content":"Checking.","role":"assistant","tool_calls":[)"
              R"({"function":{"arguments":{"city":"Oslo"},"name":"weather"}},)"
              R"({"function":{"arguments":{"city":"Bergen"},"name":"weather"}}]},)"
              R"({"content":"Oslo: 3°C","role":"tool","tool_name":"weather"},)"
              R"j({"content":"(no text output)","role":"tool","tool_name":"weather"},)j"
              R"({"content":"Thanks","role":"user"}])");

    // Without a name the key tool_name is still written, with an empty string. An empty
    // conversation gives an empty list.
    AgentMessage nameless = AgentMessage::tool("x", "c", "t", false);
    nameless.name.reset();
    EXPECT_EQ(converted({nameless}, true), R"([{"content":"x","role":"tool","tool_name":""}])");
    EXPECT_EQ(converted({}, true), "[]");
}

// Images of tool results are held back until the run of results is over and then go out together
// in one user message. shot 1 and shot 2 thus give AAAA and BBBB behind the second result and
// ahead of the assistant's message. shot 3 is the last message, so the end of the conversation has
// to release held images too.
TEST(OllamaChatModelConversion, ImagesOfToolResultsFollowTheRunOfResults)
{
    const std::string first = "data:image/png;base64,AAAA";
    const std::string second = "data:image/jpeg;base64,BBBB";
    // Of the four urls on the human message, only the data URL with data after a comma gives an
    // image. The web address, the data URL without a comma and the file path are passed over
    // without an error. The image on the AI message is dropped as well.
    const std::vector<AgentMessage> messages{
        withImages(AgentMessage::human("Look", "h"),
                   {"data:image/png;base64,UUUU", "https://example.com/a.png", "data:image/png;base64", "/tmp/b.png"}),
        withImages(AgentMessage::tool("shot 1", "c1", "screenshot", false), {first}),
        withImages(AgentMessage::tool("shot 2", "c2", "screenshot", false), {second}),
        withImages(AgentMessage::ai("Seen"), {"data:image/png;base64,DROP"}),
        withImages(AgentMessage::tool("shot 3", "c3", "screenshot", false), {"data:image/gif;base64,CCCC"}),
    };
    EXPECT_EQ(converted(messages, true),
              R"([{"content":"Look","images":["UUUU"],"role":"user"},)"
              R"({"content":"shot 1","role":"tool","tool_name":"screenshot"},)"
              R"({"content":"shot 2","role":"tool","tool_name":"screenshot"},)"
              R"({"content":"Images from the tool results above:","images":["AAAA","BBBB"],"role":"user"},)"
              R"({"content":"Seen","role":"assistant"},)"
              R"({"content":"shot 3","role":"tool","tool_name":"screenshot"},)"
              R"({"content":"Images from the tool results above:","images":["CCCC"],"role":"user"}])");
    // With images turned off, the added user message goes away as a whole; otherwise its text
    // would point at images that are not there.
    EXPECT_EQ(converted(messages, false),
              R"([{"content":"Look","role":"user"},)"
              R"({"content":"shot 1","role":"tool","tool_name":"screenshot"},)"
              R"({"content":"shot 2","role":"tool","tool_name":"screenshot"},)"
              R"({"content":"Seen","role":"assistant"},)"
              R"({"content":"shot 3","role":"tool","tool_name":"screenshot"}])");
    // When no url gives an image, the key images is left out rather than sent as an empty list.
    EXPECT_EQ(converted({withImages(AgentMessage::human("Web only", "h"), {"https://example.com/a.png"})}, true),
              R"([{"content":"Web only","role":"user"}])");
}

// A reported size counts from 2048 up and is capped at 32768; a smaller one, or none, gives 8192.
// So 2047 becomes 8192 while 2048 stays 2048, and 100000 becomes 32768.
TEST(OllamaChatModelSettings, ContextSizeAndIdentity)
{
    struct Case {
        std::optional<std::int64_t> reported;
        std::int64_t expected;
    };
    const std::vector<Case> cases{{std::nullopt, 8192}, {1024, 8192}, {2047, 8192}, {2048, 2048},
                                  {32768, 32768},       {100000, 32768}, {131072, 32768}};
    // In the output of a failed case, -1 means that no size was reported.
    for (const auto& c : cases)
        EXPECT_EQ(OllamaChatModel::effectiveContextTokens(c.reported), c.expected) << c.reported.value_or(-1);

    // The prefix up to the first colon is removed and the tag behind the second one stays, so
    // ollama:llama3.2:3b becomes llama3.2:3b.
    const OllamaChatModel model("ollama:llama3.2:3b", std::make_shared<OllamaClient>(), 4096, false);
    EXPECT_EQ(model.identifier(), "llama3.2:3b");
    EXPECT_EQ(model.provider(), "Ollama");
    EXPECT_TRUE(model.isLocal());
    EXPECT_EQ(model.maxInputTokens(), 4096);
}

// One request is changed step by step, so the order of the checks matters: the bare body has to be
// compared before the loop sets an effort. Neither the native tool nor the role leaves a trace in
// the body. num_ctx is the size given to the constructor, and num_predict is 8192 as long as the
// request sets no maximum.
TEST(OllamaChatModelSettings, RequestBodyFollowsTheRequest)
{
    const OllamaChatModel model("ollama:qwen3", std::make_shared<OllamaClient>(), 16384, true);
    ModelRequest request;
    request.messages = {AgentMessage::human("Hi", "h")};
    request.nativeTools = {JSONValue::object({{"type", "web_search"}})};
    request.role = ModelRequest::Role::subagent;
    EXPECT_EQ(model.requestBody(request).jsonString(),
              R"({"messages":[{"content":"Hi","role":"user"}],"model":"qwen3",)"
              R"("options":{"num_ctx":16384,"num_predict":8192},"stream":true,"think":false})");

    // The effort is compared as an exact string: medium and high turn thinking on, while High with
    // a capital counts like no effort. The key think is sent in both cases, as false rather than
    // left out.
    struct ThinkCase {
        std::optional<std::string> effort;
        bool think;
    };
    const std::vector<ThinkCase> thinkCases{{std::nullopt, false}, {"low", false},   {"minimal", false},
                                            {"medium", true},      {"high", true},   {"High", false}};
    for (const auto& c : thinkCases) {
        request.reasoningEffort = c.effort;
        EXPECT_EQ(*model.requestBody(request)["think"], JSONValue(c.think)) << c.effort.value_or("(none)");
    }

    // The effort is still the last one of the loop, which does not show because only options and
    // tools are compared from here on. The maximum of 1000 now takes the place of 8192.
    request.maxOutputTokens = 1000;
    request.stop = {"\n\nUser:", "END"};
    request.tools = {ToolDefinition{"read_file", "Reads a file.",
                                    parsedJSON(R"({"type":"object","properties":{"path":{"type":"string"}}})")}};
    const JSONValue body = model.requestBody(request);
    EXPECT_EQ(body["options"]->jsonString(), R"({"num_ctx":16384,"num_predict":1000,"stop":["\n\nUser:","END"]})");
    EXPECT_EQ(body["tools"]->jsonString(),
              R"([{"function":{"description":"Reads a file.","name":"read_file",)"
              R"("parameters":{"properties":{"path":{"type":"string"}},"type":"object"}},"type":"function"}])");
}

// MARK: - Streaming through the fake server

class OllamaChatModelStreamTest : public testing::Test {
protected:
    // Members are initialised in the order they are declared: the client needs the server's
    // address and the model needs the client, so this order must stay.
    FakeOllamaServer server;
    std::shared_ptr<OllamaClient> client = std::make_shared<OllamaClient>(server.baseURL());
    // Each test runs on a new fixture and so with a new count, which makes abcdef01 the first
    // identifier in every one of them.
    OllamaChatModel model{"ollama:m", client, 8192, false, countingIdentifiers()};

    struct Run {
        std::vector<ModelEvent> events;
        std::expected<void, AgentError> result;
    };

    // Scripts one answer made of these lines and reads it to its end. events keeps what was
    // delivered before stream returned, also when result holds an error.
    Run stream(std::vector<std::string> lines)
    {
        server.script("api/chat", FakeOllamaReply::stream(std::move(lines)));
        Run run;
        ModelRequest request;
        request.messages = {AgentMessage::human("Hi", "h")};
        run.result = model.stream(request, [&](ModelEvent event) { run.events.push_back(std::move(event)); }, {});
        return run;
    }
};

// Six lines give four chunks: the line without a message and the done line with empty content make
// none. A thinking of 7 is not a string and is passed over, while the text on that same line still
// counts.
TEST_F(OllamaChatModelStreamTest, ThinkingAndTextArriveAsChunksThenOneFinalMessage)
{
    const Run run = stream({
        R"({"message":{"role":"assistant","content":"","thinking":"Let me "}})",
        R"({"message":{"role":"assistant","content":"","thinking":"think."}})",
        R"({"message":{"role":"assistant","content":"Hello","thinking":7}})",
        R"({"created_at":"x"})",
        R"({"message":{"role":"assistant","content":" world"}})",
        R"({"message":{"role":"assistant","content":""},"done":true,"done_reason":"stop"})",
    });
    ASSERT_TRUE(run.result) << run.result.error().message();
    // One identifier is taken for the whole answer and serves the chunks as well as the final
    // message.
    const std::string id = "abcdef01-0000-4000-8000-000000000000";
    std::vector<ModelEvent> expected{
        ModelEvent::chunk(ModelChunk::make(id, "", "Let me ")),
        ModelEvent::chunk(ModelChunk::make(id, "", "think.")),
        ModelEvent::chunk(ModelChunk::make(id, "Hello", "")),
        ModelEvent::chunk(ModelChunk::make(id, " world", "")),
    };
    AgentMessage final;
    final.id = id;
    final.role = AgentMessage::Role::ai;
    final.content = "Hello world";
    // The final message keeps the joined reasoning apart from its content, so that the answer's
    // text stays free of it.
    final.additionalKwargs = JSONValue::object({{"reasoning_content", "Let me think."}});
    expected.push_back(ModelEvent::final(final));
    EXPECT_EQ(run.events, expected);
    // The chunks share their one message id rather than each copying it.
    EXPECT_EQ(&*run.events[0].chunkValue()->messageID, &*run.events[3].chunkValue()->messageID);

    // The model was made as ollama:m; the server has to be asked for the bare name.
    const JSONValue sent = parsedJSON(server.requests("api/chat").at(0).body);
    EXPECT_EQ(*sent["model"], JSONValue("m"));
}

// Lines that run out without a done line still end in the final message of what they carried.
TEST_F(OllamaChatModelStreamTest, AnAnswerWithoutItsDoneLineEndsInItsFinalMessage)
{
    const Run run = stream(
        {R"({"message":{"role":"assistant","content":"Hel"}})", R"({"message":{"role":"assistant","content":"lo"}})"});
    ASSERT_TRUE(run.result) << run.result.error().message();
    ASSERT_EQ(run.events.size(), 3u);
    const AgentMessage* final = run.events.back().finalValue();
    ASSERT_TRUE(final);
    EXPECT_EQ(final->content, JSONValue("Hello"));
    EXPECT_EQ(final->role, AgentMessage::Role::ai);
}

// An answer of several megabytes, text and reasoning: the final message holds exactly what the
// chunks carried, in order, also once the gathered text outgrows its first buffer many times over,
// and when it is long enough to be copied out in stretches at once.
TEST_F(OllamaChatModelStreamTest, ALongAnswerEndsInTheWholeTextOnce)
{
    // Pieces are about a thousand bytes long, so the two rounds gather some 3 MB and some 30 MB.
    for (const int count : {3000, 30'000}) {
        SCOPED_TRACE(count);
        std::vector<std::string> lines;
        std::string wantedText;
        std::string wantedReasoning;
        for (int i = 0; i < count; ++i) {
            // The number in front makes every piece different. The letters alone repeat after 26
            // pieces, and two swapped pieces could then go unnoticed.
            const std::string piece = std::to_string(i) + std::string(997, static_cast<char>('a' + i % 26));
            // The first hundred of each thousand pieces are reasoning, so both texts grow by
            // turns. With 3000 pieces that makes 300 of reasoning and 2700 of text.
            if (i % 1000 < 100) {
                wantedReasoning += piece;
                lines.push_back(R"({"message":{"role":"assistant","content":"","thinking":")" + piece + R"("}})");
            } else {
                wantedText += piece;
                lines.push_back(R"({"message":{"role":"assistant","content":")" + piece + R"("}})");
            }
        }
        // Text on the done line belongs to the answer too. In this raw string the escape is left
        // for the JSON parser to decode, while in the plain string added to wantedText the C++
        // compiler turns it into the same letter.
        lines.push_back(R"({"message":{"role":"assistant","content":"\u00e9nd"},"done":true})");
        wantedText += "\u00e9nd";
        const Run run = stream(lines);
        ASSERT_TRUE(run.result) << run.result.error().message();
        // One event for each piece, one for the text on the done line and one for the final
        // message: 3002 for 3000 pieces.
        ASSERT_EQ(run.events.size(), static_cast<std::size_t>(count) + 2);
        std::string chunkText;
        std::string chunkReasoning;
        for (std::size_t i = 0; i + 1 < run.events.size(); ++i) {
            const ModelChunk* chunk = run.events[i].chunkValue();
            ASSERT_TRUE(chunk) << i;
            // These chunks hold either text or reasoning, and in both cases leadingText has to
            // equal text; for a piece of reasoning both are empty.
            EXPECT_EQ(chunk->leadingText, chunk->text) << i;
            chunkText += chunk->text;
            chunkReasoning += chunk->reasoning;
        }
        const AgentMessage* final = run.events.back().finalValue();
        ASSERT_TRUE(final);
        EXPECT_EQ(chunkText, wantedText);
        EXPECT_EQ(final->content, JSONValue(wantedText));
        EXPECT_EQ(chunkReasoning, wantedReasoning);
        EXPECT_EQ(final->additionalKwargs, JSONValue::object({{"reasoning_content", wantedReasoning}}));
    }
}

// Lines of several megabytes each (a long pasted text, a tool's output echoed back): the gathered
// text grows past its room by more than it had, again and again, and still ends whole.
TEST_F(OllamaChatModelStreamTest, LinesOfMegabytesEachEndInTheWholeText)
{
    std::vector<std::string> lines;
    std::string wanted;
    // The last piece is larger than the three before it together: 9,500,000 bytes against
    // 8,000,004. Doubling the room to 16,000,008 would not be enough for the total of 17,500,004,
    // so growth has to look at what is needed.
    for (const std::size_t size : {std::size_t{5'000'003}, std::size_t{1}, std::size_t{3'000'000}, std::size_t{9'500'000}}) {
        // lines grows by one each round, so the pieces consist of a, b, c and d in turn and a
        // misplaced one shows.
        const std::string piece(size, static_cast<char>('a' + lines.size()));
        wanted += piece;
        lines.push_back(R"({"message":{"role":"assistant","content":")" + piece + R"("}})");
    }
    lines.push_back(R"({"message":{"role":"assistant","content":""},"done":true})");
    const Run run = stream(lines);
    ASSERT_TRUE(run.result) << run.result.error().message();
    // Four chunks and the final message; the done line has no text and adds no chunk.
    ASSERT_EQ(run.events.size(), 5u);
    std::string chunks;
    for (std::size_t i = 0; i < 4; ++i) chunks += run.events[i].chunkValue()->text;
    EXPECT_EQ(chunks, wanted);
    ASSERT_TRUE(run.events.back().finalValue());
    EXPECT_EQ(run.events.back().finalValue()->content, JSONValue(wanted));
}

TEST_F(OllamaChatModelStreamTest, ToolCallsGatherIntoTheFinalMessageOnly)
{
    // Eight calls arrive over two lines and five are kept; those without a function or without a
    // string as name are dropped and use up no identifier, so the made ids run on from 02 to 05.
    // Arguments may be an object or a string of JSON. A string that is not JSON, or no arguments
    // at all, gives an empty object, and the call itself stays.
    const Run run = stream({
        R"({"message":{"content":"","tool_calls":[)"
        R"({"id":"srv_1","function":{"name":"a","arguments":{"x":1}}},)"
        R"({"function":{"name":"b","arguments":"{\"path\":\"/tmp\"}"}},)"
        R"({"function":{"name":"c","arguments":"not json"}},)"
        R"({"function":{"name":"d"}},)"
        R"({"function":{"arguments":{}}},)"
        R"({"function":{"name":5}},)"
        R"({"id":"no function"}]}})",
        R"({"message":{"tool_calls":[{"function":{"name":"a","arguments":{"x":2}}}]},"done":true})",
    });
    ASSERT_TRUE(run.result) << run.result.error().message();
    ASSERT_EQ(run.events.size(), 1u);
    const AgentMessage* final = run.events[0].finalValue();
    ASSERT_TRUE(final);
    EXPECT_EQ(final->content, JSONValue(""));
    // No reasoning came, so this stays unset instead of becoming an empty object.
    EXPECT_FALSE(final->additionalKwargs);
    // Made ids: "call_" and the first 12 characters of a fresh identifier (the message id was the
    // first), marked as made.
    EXPECT_EQ(final->toolCalls,
              (std::vector<ToolCall>{
                  {"srv_1", "a", JSONValue::object({{"x", 1}})},
                  {"call_abcdef02-000", "b", JSONValue::object({{"path", "/tmp"}}), true},
                  {"call_abcdef03-000", "c", JSONValue::object({}), true},
                  {"call_abcdef04-000", "d", JSONValue::object({}), true},
                  {"call_abcdef05-000", "a", JSONValue::object({{"x", 2}}), true},
              }));
}

// An error can come in the middle of an answer or in place of one. In the first case the chunk
// that was already delivered stays, and no final message follows; in the second there are no
// events at all.
TEST_F(OllamaChatModelStreamTest, ServerErrorsEndTheStreamWithoutAFinalMessage)
{
    Run run = stream({R"({"message":{"content":"par"}})", R"({"error":"model crashed"})"});
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error(), AgentError::model("Ollama error: model crashed"));
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_TRUE(run.events[0].chunkValue());

    server.script("api/chat", FakeOllamaReply::json(R"({"error":"model \"m\" not found, try pulling it first"})", 404));
    run.events.clear();
    // The model is called directly, because the helper stream would script lines of its own over
    // the 404.
    run.result = model.stream({}, [&](ModelEvent event) { run.events.push_back(std::move(event)); }, {});
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error(), AgentError::model(R"(Ollama error: model "m" not found, try pulling it first)"));
    EXPECT_TRUE(run.events.empty());
}

// The handler cancels the token that the stream itself runs on. After that stream has to return an
// error for which isStop holds, and neither another chunk nor a final message may follow.
TEST_F(OllamaChatModelStreamTest, StoppingTheConsumerEndsTheRequest)
{
    FakeOllamaReply reply = FakeOllamaReply::stream({R"({"message":{"content":"first"}})"});
    // Without the stop reaching the transfer the producer would wait here for good.
    reply.hangAtEnd = true;
    server.script("api/chat", reply);
    const DesktopCore::CancellationToken token;
    std::vector<ModelEvent> events;
    const auto result = model.stream(
        {},
        [&](ModelEvent event) {
            events.push_back(std::move(event));
            token.cancel();
        },
        token);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isStop());
    EXPECT_EQ(events.size(), 1u);
}

} // namespace
