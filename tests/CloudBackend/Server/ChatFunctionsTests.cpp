// "generateAIResponse" of korvane-backend in its text-generation form (a prompt and a system
// prompt, as minutes and improvements send it), on the embedded engine with a fake model server:
// the pieces come back as "token" chunks, the answer as {data: {response}}, and a test may script
// the chunks with the test hooks.

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Server/ChatFunctions.h"
#include "DesktopCore/JSONValue.h"

#include "support/FakeOllamaServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace CloudBackend {
namespace {

using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

// Builds one line of a streamed chat reply as the fake model server sends it. The tests end each
// scripted stream with a line that has done set, and that closing line adds no chunk: three
// scripted lines give two chunks.
std::string line(std::string_view piece, bool done = false)
{
    return JSONValue::object({{"model", "llama3.2"},
                              {"message", JSONValue::object({{"role", "assistant"}, {"content", std::string(piece)}})},
                              {"done", done}})
        .jsonString();
}

// GoogleTest builds a new fixture object for each test, so the fake server, the backend and the
// collected chunks never carry over. A test must call open before stream, because local is null
// until then.
class ChatFunctionsTest : public ::testing::Test {
protected:
    // The ASSERT macros only return from this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test too. Calling it again replaces the backend with a
    // new one and creates the account again there, while the fake server stays the same.
    void open(bool testHooks)
    {
        LocalBackendOptions options;
        options.passwordIterations = 1000;
        local = *LocalBackend::open(options);
        // Pointing the functions at the fake server's address is what lets a test script the
        // replies and later read the requests that were sent.
        registerChatFunctions(*local, {ollama.baseURL(), testHooks});
        NewUser user;
        user.uid = "ann";
        user.email = "ann@school.test";
        user.password = "secret-1";
        ASSERT_TRUE(local->identity().createUser(user));
        ASSERT_TRUE(local->auth()->signInWithPassword("ann@school.test", "secret-1"));
    }

    // Hands back the final answer, while the pieces arrive on the side through the callback, which
    // appends them to chunks.
    std::expected<AnyValue, BackendError> stream(const AnyValue& payload)
    {
        // Without this, a second stream in the same test would count the chunks of the first.
        chunks.clear();
        return local->functions()->stream(
            "generateAIResponse", payload, std::chrono::seconds(30), [this](const AnyValue& message) { chunks.push_back(message); },
            {});
    }

    // A request with a prompt and a systeemPrompt but no messages list, which is answered in the
    // text-generation form.
    static AnyValue minutesRequest()
    {
        return AnyValue::map({{"chatberichtId", "transcription-minutes"},
                              {"chatId", "transcription-minutes"},
                              {"modelIdentifier", "llama3.2"},
                              {"prompt", "Transcriptie:\n\nWe kopen boeken."},
                              {"systeemPrompt", "Maak notulen."},
                              {"locale", "school"},
                              {"language", "nl"},
                              {"toolSettings", AnyValue::map({{"internet_search", "disabled"}})},
                              {"env", "production"},
                              {"updateChat", false},
                              {"saveConversation", false}});
    }

    // Declared before local so that it is destroyed after it: members go in reverse order, and the
    // backend holds this server's address.
    TestSupport::FakeOllamaServer ollama;
    std::shared_ptr<LocalBackend> local;
    std::vector<AnyValue> chunks;
};

TEST_F(ChatFunctionsTest, APromptAndSystemPromptStreamTokensAndAnswerTheResponse)
{
    ASSERT_NO_FATAL_FAILURE(open(false));
    ollama.script("api/chat", TestSupport::FakeOllamaReply::stream({line("# Notulen\n"), line("- Boeken"), line("", true)}));
    const auto result = stream(minutesRequest());
    ASSERT_TRUE(result.has_value()) << result.error().description();
    EXPECT_EQ((*result)["success"]->boolValue(), true);
    EXPECT_EQ(*(*(*result)["data"])["response"]->stringValue(), "# Notulen\n- Boeken");
    // Fatal rather than EXPECT, because chunks[1] is indexed below.
    ASSERT_EQ(chunks.size(), 2u);
    for (const auto& chunk : chunks) EXPECT_EQ(*chunk["type"]->stringValue(), "token");
    EXPECT_EQ(*chunks[1]["content"]->stringValue(), "- Boeken");

    // The system prompt and the prompt reach the model server as its two messages.
    const auto body = JSONValue::parse(ollama.requests("api/chat").back().body);
    ASSERT_TRUE(body.has_value());
    const auto* messages = (*body)["messages"]->arrayValue();
    // Exactly two, so neither text is sent twice; the system prompt has to come first.
    ASSERT_EQ(messages->size(), 2u);
    EXPECT_EQ(*(*messages)[0]["role"]->stringValue(), "system");
    EXPECT_EQ(*(*messages)[0]["content"]->stringValue(), "Maak notulen.");
    EXPECT_EQ(*(*messages)[1]["role"]->stringValue(), "user");
    EXPECT_EQ(*(*messages)[1]["content"]->stringValue(), "Transcriptie:\n\nWe kopen boeken.");
}

TEST_F(ChatFunctionsTest, AConversationStillStreamsModelChunks)
{
    ASSERT_NO_FATAL_FAILURE(open(false));
    ollama.script("api/chat", TestSupport::FakeOllamaReply::stream({line("Hallo"), line("", true)}));
    // This request has a prompt as well, but with a messages list and no systeemPrompt the chunks
    // are model_chunk and the answer sits under data.message instead of data.response.
    const auto result = stream(AnyValue::map(
        {{"messages", AnyValue::array({AnyValue::map({{"type", "human"}, {"data", AnyValue::map({{"content", "Hoi"}})}})})},
         {"prompt", "Hoi"}}));
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(*chunks[0]["type"]->stringValue(), "model_chunk");
    EXPECT_NE((*(*result)["data"])["message"], nullptr);
}

TEST_F(ChatFunctionsTest, TestHooksScriptTheNextStreamOnlyWhenSwitchedOn)
{
    ASSERT_NO_FATAL_FAILURE(open(false));
    // The same script is refused here and accepted once the hooks are on, so the refusal comes
    // from the switch and not from the payload.
    const auto script = AnyValue::map({{"chunks", AnyValue::array({AnyValue::map({{"type", "retract"}})})}});
    EXPECT_FALSE(local->functions()->call("scriptGenerationStream", script, std::chrono::seconds(10), {}).has_value());

    ASSERT_NO_FATAL_FAILURE(open(true));
    // Chunks must be a list. The refused call also leaves nothing queued, since the first stream
    // below plays withResult.
    EXPECT_FALSE(local->functions()->call("scriptGenerationStream", AnyValue::map({{"chunks", "kapot"}}), std::chrono::seconds(10), {}).has_value());
    // The result says B while the token says A, which shows that the answer is taken from the
    // script and not joined from its tokens.
    const auto withResult = AnyValue::map({{"chunks", AnyValue::array({AnyValue::map({{"type", "token"}, {"content", "A"}}),
                                                                       AnyValue::map({{"type", "retract"}})})},
                                           {"result", AnyValue::map({{"success", true}, {"data", AnyValue::map({{"response", "B"}})}})}});
    ASSERT_TRUE(local->functions()->call("scriptGenerationStream", withResult, std::chrono::seconds(10), {}).has_value());
    // Both scripts are waiting before any stream starts. Each stream uses up one, in the order
    // they were given.
    ASSERT_TRUE(local->functions()->call("scriptGenerationStream", script, std::chrono::seconds(10), {}).has_value());

    auto first = stream(minutesRequest());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*(*(*first)["data"])["response"]->stringValue(), "B");
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(*chunks[1]["type"]->stringValue(), "retract");
    // The second script has no result: the stream ends without one.
    EXPECT_FALSE(stream(minutesRequest()).has_value());
    // The retract chunk is still delivered before the stream fails; the count is 1 because stream
    // cleared the two earlier chunks.
    EXPECT_EQ(chunks.size(), 1u);
    EXPECT_TRUE(ollama.requests("api/chat").empty()) << "scripted turns never reach the model server";
}

// A report is confirmed for a well-formed payload, as the report sheet reads the reply; a payload
// missing a member, or with a reason outside the four, is refused.
TEST_F(ChatFunctionsTest, AWellFormedReportIsConfirmed)
{
    ASSERT_NO_FATAL_FAILURE(open(false));
    // Starts from a complete payload, removes the member named by leftOut, then lays extra over
    // what remains.
    const auto report = [](std::string_view leftOut, AnyValue::Map extra = {}) {
        AnyValue::Map map{{"chatberichtId", "m1"}, {"chatId", "c1"}, {"reason", "onjuist"}, {"locale", "school"},
                          {"env", "production"}};
        map.erase(std::string(leftOut));
        // Plain insert would keep an existing key, so the row that sets reason to "anders" would
        // still send "onjuist".
        for (auto& [key, value] : extra) map.insert_or_assign(key, value);
        return AnyValue(std::move(map));
    };
    struct Case {
        const char* name;
        AnyValue payload;
        bool confirmed;
    };
    // An explanation may be absent, as in the first row, but must be text when given, so 3 is
    // refused. Reasons are matched by their Dutch words: "anders" passes and "other" does not.
    const std::vector<Case> cases{
        {"every member", report(""), true},
        {"with an explanation", report("", {{"toelichting", "Klopt niet."}}), true},
        {"reason other", report("", {{"reason", "anders"}}), true},
        {"no message", report("chatberichtId"), false},
        {"no chat", report("chatId"), false},
        {"no reason", report("reason"), false},
        {"a reason outside the four", report("", {{"reason", "other"}}), false},
        {"an empty message", report("", {{"chatberichtId", ""}}), false},
        {"an explanation that is no text", report("", {{"toelichting", 3}}), false},
        {"no map at all", AnyValue("melding"), false},
    };
    for (const auto& test : cases) {
        const auto reply = local->functions()->call("reportAiContent", test.payload, std::chrono::seconds(10), {});
        // A mismatch ends the test at this row, and the printed name tells which one it was.
        ASSERT_EQ(reply.has_value(), test.confirmed) << test.name;
        // Refusals must also carry invalidArgument, so a call that fails for another reason, such
        // as a timeout, does not pass as a refused payload.
        if (reply) EXPECT_EQ((*reply)["success"]->boolValue(), true) << test.name;
        else EXPECT_EQ(reply.error().code, StatusCode::invalidArgument) << test.name;
    }
}

} // namespace
} // namespace CloudBackend
