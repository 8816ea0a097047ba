// The direct route's messages: the setup a conversation opens with, what goes out, and what the
// service's messages become.

#include "Korvane/Voice/GeminiLiveProtocol.h"

#include "DesktopCore/Base64.h"

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using DesktopCore::JSONValue;
namespace Live = GeminiLiveProtocol;

// The check is non-fatal because gtest's ASSERT macros cannot be used in a function that returns a
// value. After a failed parse the caller gets a default value.
JSONValue parsed(const std::string& text)
{
    auto value = JSONValue::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : JSONValue();
}

// A missing field or one that is not a string becomes a visible marker, so the comparison fails
// with a readable message instead of dereferencing null.
std::string text(const JSONValue* value)
{
    return value && value->stringValue() ? *value->stringValue() : std::string("<none>");
}

// Each tool entry holds nothing but its name, so the descriptions and parameters expected in the
// setup message must come from the code that builds it.
NativeVoiceConfiguration configuration(std::vector<std::string> tools)
{
    NativeVoiceConfiguration made;
    made.model = "gemini-live";
    made.geminiVoice = "Kore";
    made.language = "nl";
    made.prompt = "Wees kort.";
    for (auto& name : tools) made.tools.push_back({{"name", DesktopCore::AnyValue(std::move(name))}});
    return made;
}

TEST(GeminiLiveSetup, CarriesTheModelVoiceTranscriptionsInstructionAndTools)
{
    // The names are deliberately out of order: the message must list Google Search,
    // personal_knowledge and search_documents whatever the order here.
    const auto made = configuration({"search_documents", "web_search", "personal_knowledge"});
    // The model path is passed separately and is what the message must carry, not the
    // "gemini-live" in the configuration.
    const auto message = parsed(Live::setupMessage(made, "projects/p/locations/eu/publishers/google/models/gemini-3.8-live"));
    // Indexing gives a pointer that is null for an absent field, which the EXPECT_FALSE checks
    // below rely on. The references taken here point into message, so it has to outlive them.
    const auto& setup = *message["setup"];
    EXPECT_EQ(text(setup["model"]), "projects/p/locations/eu/publishers/google/models/gemini-3.8-live");
    const auto& generation = *setup["generationConfig"];
    // Comparing the whole text makes any extra field fail, which separate checks of single fields
    // would miss.
    EXPECT_EQ(generation.jsonString(),
              R"({"responseModalities":["AUDIO"],"speechConfig":{"voiceConfig":{"prebuiltVoiceConfig":{"voiceName":"Kore"}}}})")
        << "audio only, the voice and nothing else: no language code, no sampling settings";
    // Only the presence of an object is checked; its contents are left open.
    EXPECT_TRUE(setup["inputAudioTranscription"] && setup["inputAudioTranscription"]->objectValue());
    EXPECT_TRUE(setup["outputAudioTranscription"] && setup["outputAudioTranscription"]->objectValue());
    EXPECT_EQ(text(setup["systemInstruction"]->operator[]("role")), "system");
    EXPECT_EQ(text((*(*setup["systemInstruction"])["parts"])[0]->operator[]("text")), made.instructions());
    EXPECT_FALSE(setup["toolConfig"]);
    EXPECT_FALSE(setup["realtimeInputConfig"]);
    EXPECT_FALSE(setup["contextWindowCompression"]);

    // Google Search first, then each knowledge function as a tool of its own, in the fixed order.
    const auto& tools = *setup["tools"]->arrayValue();
    // Fatal, because the lines below index the list up to position 2.
    ASSERT_EQ(tools.size(), 3u);
    EXPECT_EQ(tools[0].jsonString(), R"({"googleSearch":{}})");
    const struct {
        const char* name;
        const char* description;
    } expected[] = {{"personal_knowledge", "Search the signed-in user's personal knowledge and notes."},
                    {"search_documents", "Search published school and board knowledge available to the signed-in user."}};
    // The offset of one skips the Google Search entry: index 0 reads tools[1], index 1 reads
    // tools[2].
    for (std::size_t index = 0; index < 2; ++index) {
        const auto& declarations = *tools[index + 1]["functionDeclarations"]->arrayValue();
        ASSERT_EQ(declarations.size(), 1u);
        EXPECT_EQ(text(declarations[0]["name"]), expected[index].name);
        EXPECT_EQ(text(declarations[0]["description"]), expected[index].description);
        // Both functions take the same single required query. The expected text has its keys in
        // alphabetical order, as the encoder writes them.
        EXPECT_EQ(declarations[0]["parameters"]->jsonString(),
                  R"({"properties":{"query":{"description":"What to find in the knowledge bank.","type":"STRING"}},"required":["query"],"type":"OBJECT"})");
    }

    // Without knowledge functions there must be no functionDeclarations entry at all, not even an
    // empty one.
    const auto plain = parsed(Live::setupMessage(configuration({"web_search"}), "m"));
    EXPECT_EQ((*plain["setup"])["tools"]->jsonString(), R"([{"googleSearch":{}}])") << "Google Search only";
}

TEST(GeminiLiveSending, AudioTurnsAndToolAnswers)
{
    const std::vector<std::uint8_t> pcm{1, 2, 3, 4};
    // The data is encoded with the shared encoder, so this pins the wrapping and the 16,000 Hz
    // type rather than base64 itself.
    EXPECT_EQ(Live::audioMessage(pcm),
              R"({"realtimeInput":{"audio":{"data":")" + DesktopCore::base64Encode(pcm) + R"(","mimeType":"audio/pcm;rate=16000"}}})");

    // Text and decodable inline data pass; the rest is left out, and a turn may go without parts.
    const std::vector<GeminiTurn> turns{
        {"user",
         {JSONValue::object({{"text", "[Document: a.txt]\nabc"}}),
          JSONValue::object({{"inlineData", JSONValue::object({{"mimeType", "image/png"}, {"data", "iVBORw0K"}})}}),
          JSONValue::object({{"inlineData", JSONValue::object({{"mimeType", "image/png"}, {"data", "not base64!"}})}}),
          JSONValue::object({{"inlineData", JSONValue::object({{"data", "iVBORw0K"}})}}), JSONValue::object({{"other", 1}})}},
        {"model", {JSONValue::object({{"text", 3}})}}};
    // Two of the user's five parts remain. Dropped are the data that does not decode, the data
    // without a mimeType and the part with an unknown key. The model's text is a number, so that
    // turn keeps its role with an empty list. The false argument comes back as turnComplete.
    EXPECT_EQ(
        Live::contentMessage(turns, false),
        R"({"clientContent":{"turnComplete":false,"turns":[{"parts":[{"text":"[Document: a.txt]\nabc"},{"inlineData":{"data":"iVBORw0K","mimeType":"image/png"}}],"role":"user"},{"parts":[],"role":"model"}]}})");

    // Whole, however long: the relay's 200,000-unit cut is not the direct route's.
    const std::string output(250'000, 'x');
    // The function name goes first and the call identifier second; both are plain text, so
    // swapping them would still compile.
    const auto answer = parsed(Live::toolResponseMessage("search_documents", "call-1", output));
    const auto& response = *(*answer["toolResponse"])["functionResponses"]->arrayValue();
    ASSERT_EQ(response.size(), 1u);
    EXPECT_EQ(text(response[0]["id"]), "call-1");
    EXPECT_EQ(text(response[0]["name"]), "search_documents");
    // Equal sizes show that nothing was cut, and a failure prints two numbers instead of 250,000
    // characters.
    EXPECT_EQ(text((*response[0]["response"])["content"]).size(), output.size());
}

TEST(GeminiLiveReceiving, MessagesBecomeEvents)
{
    using Kind = Live::Message::Kind;
    // Messages carry base64 while events hold the decoded bytes, so "ab" is encoded for the input
    // and expected back as plain bytes.
    const auto pcm = [](const char* bytes) { return DesktopCore::base64Encode(DesktopCore::bytesOf(bytes)); };
    struct Case {
        const char* name;
        std::string message;
        Kind kind;
        // Rows of another kind than event expect a default event, so a decoder that left figures
        // in an ignored or failed message would fail here.
        GeminiLiveEvent event;
    };
    GeminiLiveEvent twoChunks;
    // The "ef" part is missing on purpose: its type is audio/wav, and only audio/pcm parts are
    // taken, with or without a rate.
    twoChunks.audio = {DesktopCore::bytesOf("ab"), DesktopCore::bytesOf("cd")};
    twoChunks.outputTranscript = "Hoi";
    twoChunks.inputTokens = 7;
    twoChunks.outputTokens = 9;
    GeminiLiveEvent flags;
    flags.interrupted = true;
    flags.turnComplete = true;
    GeminiLiveEvent call;
    // Arguments travel as JSON text. The encoder escapes the slash, so a/b in the message is
    // expected with a backslash before it, and a call without args gets an empty object.
    call.functionCalls = {{"c1", "search_documents", R"({"query":"a\/b"})"}, {"c2", "personal_knowledge", "{}"}};
    // The only call has no identifier and is dropped, yet the token count still has to reach the
    // caller.
    GeminiLiveEvent noCalls;
    noCalls.inputTokens = 3;
    GeminiLiveEvent cancelled;
    // The number 4 among the identifiers is not text and is skipped without losing the ones around
    // it.
    cancelled.cancelledCalls = {"c1", "c3"};
    const std::vector<Case> cases{
        {"setup answered", R"({"setupComplete":{}})", Kind::setupComplete, {}},
        {"audio parts in order, other parts ignored",
         R"({"serverContent":{"modelTurn":{"parts":[{"inlineData":{"mimeType":"audio/pcm;rate=24000","data":")" + pcm("ab") +
             R"("}},{"text":"niet voorgelezen"},{"inlineData":{"mimeType":"audio/pcm","data":")" + pcm("cd") +
             R"("}},{"inlineData":{"mimeType":"audio/wav","data":")" + pcm("ef") +
             R"("}}]},"outputTranscription":{"text":"Hoi"}},"usageMetadata":{"promptTokenCount":7,"responseTokenCount":9}})",
         Kind::event, twoChunks},
        {"no transcriptions nor audio, still an event", R"({"serverContent":{"interrupted":true,"turnComplete":true}})", Kind::event, flags},
        {"calls without an identifier are left out; arguments as the encoder writes them",
         R"({"toolCall":{"functionCalls":[{"id":"c1","name":"search_documents","args":{"query":"a/b"}},{"name":"search_documents","args":{}},{"id":"c2","name":"personal_knowledge"}]}})",
         Kind::event, call},
        {"all calls lacking identifiers: one event with the counts",
         R"({"toolCall":{"functionCalls":[{"name":"x"}]},"usageMetadata":{"promptTokenCount":3}})", Kind::event, noCalls},
        {"cancellations", R"({"toolCallCancellation":{"ids":["c1",4,"c3"]}})", Kind::event, cancelled},
        {"going away: no event, its figures not passed on", R"({"goAway":{"timeLeft":"10s"},"usageMetadata":{"promptTokenCount":5}})",
         Kind::ignored, {}},
        {"resumption update", R"({"sessionResumptionUpdate":{"newHandle":"h"}})", Kind::ignored, {}},
        {"not JSON", "{", Kind::failure, {}},
        {"not an object", "[1]", Kind::failure, {}},
    };
    // These names bind by position, so they must follow the order of the members in Case.
    for (const auto& [name, message, kind, event] : cases) {
        const auto decoded = Live::decode(message);
        EXPECT_EQ(decoded.kind, kind) << name;
        EXPECT_EQ(decoded.event, event) << name;
    }
    EXPECT_EQ(Live::decode(R"({"goAway":{}})").name, "goAway") << "the kind's name, for the log";
}

} // namespace
} // namespace Korvane
