/*
 * Exercises the Gemini voice path from the bottom up: relay message coding, the microphone gate,
 * the relay channel, the transport and a whole session started through NativeVoiceModel. No real
 * network service, sound device or clock takes part; a fake socket and fake audio keep their state
 * in shared records, and the test plays the far side by calling the stored callbacks. Time moves
 * when a test advances the manual timers or sets the fixture's clock, so every limit can be hit to
 * the millisecond. The order of calls matters: a connect stores the callbacks, then the test fires
 * the open, then the ready or setup answer, and after that audio and events flow. The session
 * tests add a local HTTPS server and an in-memory style backend, because there the context files
 * travel through real download code.
 */
#include "Korvane/Voice/CaptureGate.h"
#include "Korvane/Voice/GeminiChannel.h"
#include "Korvane/Voice/GeminiRelayChannel.h"
#include "Korvane/Voice/GeminiRelayProtocol.h"
#include "Korvane/Voice/GeminiTransport.h"
#include "Korvane/Voice/NativeVoiceModel.h"

#include "Korvane/Voice/VoiceFakes.h"
#include "support/LogCapture.h"
#include "support/ServingThread.h"
#include "support/TemporaryFolder.h"
#include "support/TestCertificates.h"

#include "CloudBackend/Local/LocalBackend.h"

#include <httplib.h>

#include "DesktopCore/Base64.h"
#include "DesktopCore/JSONValue.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using DesktopCore::Bytes;
using DesktopCore::JSONValue;
using Kind = GeminiRelayProtocol::Message::Kind;
using namespace std::chrono_literals;

// Uses EXPECT and not ASSERT because a function that returns a value cannot hold a fatal
// assertion. On bad JSON the failure shows the text and the caller goes on with a default
// JSONValue.
JSONValue parsed(const std::string& text)
{
    auto value = JSONValue::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value ? *value : JSONValue();
}

TEST(GeminiRelayProtocol, RelayURLGoesOnlyToTheRelayDomain)
{
    const std::vector<std::pair<std::string, bool>> cases{
        {"wss://relay.example/voice", true},
        {"wss://eu.relay.example/voice?session=1", true},
        {"wss://EU.Relay.Example/voice", true},
        {"wss://relay.example:8443/voice", true},
        // A host that merely ends with the domain's letters receives no ticket.
        {"wss://evilrelay.example/voice", false},
        {"wss://relay.example.evil/voice", false},
        {"WSS://relay.example/voice", false},
        {"ws://relay.example/voice", false},
        {"https://relay.example/voice", false},
        {"wss://relay.example/voice/more", false},
        {"wss://relay.example/", false},
        {"not a url", false},
    };
    for (const auto& [text, accepted] : cases) {
        const AnyValue value(text);
        EXPECT_EQ(GeminiRelayProtocol::relayURL(&value, "relay.example").has_value(), accepted) << text;
    }
    // The argument is a pointer to a loosely typed value, as it comes out of a backend reply. A
    // value of another type and a null pointer both count as no URL, so a caller can hand over a
    // looked-up field without testing it first.
    const AnyValue number(3);
    EXPECT_FALSE(GeminiRelayProtocol::relayURL(&number, "relay.example"));
    EXPECT_FALSE(GeminiRelayProtocol::relayURL(nullptr, "relay.example"));

    // relayEndpoint applies the same URL rule and adds the ticket found under "value". The result
    // is the pair of URL and ticket, or nothing when either half is unusable; an empty ticket is
    // as bad as a missing one.
    const auto reply = AnyValue::map({{"relayUrl", "wss://relay.example/voice"}, {"value", "ticket-1"}});
    const auto endpoint = GeminiRelayProtocol::relayEndpoint(&reply, "relay.example");
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(*endpoint, (std::pair<std::string, std::string>("wss://relay.example/voice", "ticket-1")));
    const auto empty = AnyValue::map({{"relayUrl", "wss://relay.example/voice"}, {"value", ""}});
    EXPECT_FALSE(GeminiRelayProtocol::relayEndpoint(&empty, "relay.example"));
    // Each entry breaks one condition: no map at all (nothing, a string, an array), the ticket
    // missing, the ticket a number, the URL on the wrong scheme, the URL missing. A half-usable
    // reply gives no endpoint, so callers never have to handle a URL without its ticket.
    const std::vector<AnyValue> unusable{
        AnyValue(),
        AnyValue("wss://relay.example/voice"),
        AnyValue::array({"wss://relay.example/voice", "ticket-1"}),
        AnyValue::map({{"relayUrl", "wss://relay.example/voice"}}),
        AnyValue::map({{"relayUrl", "wss://relay.example/voice"}, {"value", 7}}),
        AnyValue::map({{"relayUrl", "ws://relay.example/voice"}, {"value", "ticket-1"}}),
        AnyValue::map({{"value", "ticket-1"}}),
    };
    for (const auto& unusableReply : unusable)
        EXPECT_FALSE(GeminiRelayProtocol::relayEndpoint(&unusableReply, "relay.example")) << unusableReply.describe();
    EXPECT_FALSE(GeminiRelayProtocol::relayEndpoint(nullptr, "relay.example"));
}

TEST(GeminiRelayProtocol, DecodesEveryServerMessage)
{
    struct Case {
        std::string text;
        Kind kind;
    };
    // Two kinds of oddity are kept apart. Text that is not an object with a "type" is a failure,
    // since the peer is not speaking the protocol; a well-formed message of an unknown type is
    // ignored, so new message types do not end a conversation. Type names are matched by exact
    // case, which is why "Ready" is ignored and does not open anything.
    const std::vector<Case> cases{
        {R"({"type":"ready"})", Kind::ready},
        {R"({"type":"error","message":"x"})", Kind::failure},
        {R"({})", Kind::failure},
        {"null", Kind::failure},
        {"not json", Kind::failure},
        {R"([1])", Kind::failure},
        {R"({"kind":"ready"})", Kind::failure},
        {R"({"type":"Ready"})", Kind::ignored},
        {R"({"type":"sessionResumption"})", Kind::ignored},
        {R"({"type":"usage"})", Kind::event},
    };
    for (const auto& [text, kind] : cases) EXPECT_EQ(GeminiRelayProtocol::decode(text).kind, kind) << text;

    EXPECT_EQ(GeminiRelayProtocol::decode(R"({"type":"ready","model":"m1"})").model, "m1");
    // Comparing the whole event, and not just its flag, also proves that decoding left every other
    // field at its default.
    const auto interrupted = GeminiRelayProtocol::decode(R"({"type":"serverContent","interrupted":true})");
    GeminiLiveEvent only;
    only.interrupted = true;
    EXPECT_EQ(interrupted.event, only);

    // These four bytes encode to "AQIDBA==", the padded form of the text that the loop further
    // down tries without its padding.
    const auto pcm = DesktopCore::base64Encode(Bytes{1, 2, 3, 4});
    // Three parts go in and one chunk comes out: the PCM part is kept, the text part and the WAV
    // part are passed over without failing the message. The transcript and the end of the turn
    // arrive in the same message and must both survive next to the audio.
    const auto content = GeminiRelayProtocol::decode(
        R"({"type":"serverContent","inputTranscription":{"text":"hoi"},"turnComplete":true,"modelTurn":{"parts":[)"
        R"({"inlineData":{"mimeType":"audio/pcm;rate=24000","data":")" + pcm + R"("}},{"text":"skip"},)"
        R"({"inlineData":{"mimeType":"audio/wav","data":")" + pcm + R"("}}]}})");
    EXPECT_EQ(content.event.inputTranscript, "hoi");
    EXPECT_TRUE(content.event.turnComplete);
    EXPECT_EQ(content.event.audio, std::vector<Bytes>{Bytes({1, 2, 3, 4})});
    // Audio data is read in the standard alphabet with its padding only: "AQIDBA" (no padding) and
    // "-_8=" (the URL-safe letters) give no chunk.
    for (const char* data : {"AQIDBA", "-_8=", "AQID BA=="}) {
        // The third value has a space inside otherwise good data, so whitespace is not skipped
        // either. The message itself still decodes; it just carries no audio.
        const auto odd = GeminiRelayProtocol::decode(
            std::string(
                R"({"type":"serverContent","modelTurn":{"parts":[{"inlineData":{"mimeType":"audio/pcm","data":")") +
            data + R"("}}]}})");
        EXPECT_TRUE(odd.event.audio.empty()) << data;
    }

    // Each count is read by itself. The prompt count 12 is taken, while the string "x" leaves the
    // response count unset and does not discard the message.
    const auto usage = GeminiRelayProtocol::decode(R"({"type":"usage","usageMetadata":{"promptTokenCount":12,"responseTokenCount":"x"}})");
    EXPECT_EQ(usage.event.inputTokens, 12);
    EXPECT_FALSE(usage.event.outputTokens);

    // The call with an empty id is dropped, because an answer could not be matched to it; three
    // calls become two. Arguments are turned back into JSON text with sorted keys and plain
    // slashes, so {"z":"a/b","a":1} becomes {"a":1,"z":"a/b"}, and absent arguments become an
    // empty object that a tool can still parse.
    const auto calls = GeminiRelayProtocol::decode(
        R"({"type":"toolCall","functionCalls":[{"id":"a","name":"search_documents","args":{"z":"a/b","a":1}},)"
        R"({"id":"","name":"x"},{"id":"b","name":"personal_knowledge"}]})");
    ASSERT_EQ(calls.event.functionCalls.size(), 2u);
    EXPECT_EQ(calls.event.functionCalls[0].arguments, R"({"a":1,"z":"a/b"})");
    EXPECT_EQ(calls.event.functionCalls[1].arguments, "{}");

    // A non-string id such as 3 is skipped and the ids around it still count, so one bad entry
    // does not keep the other calls alive.
    const auto cancelled = GeminiRelayProtocol::decode(R"({"type":"toolCallCancellation","ids":["a",3,"b"]})");
    EXPECT_EQ(cancelled.event.cancelledCalls, (std::vector<std::string>{"a", "b"}));
}

TEST(GeminiRelayProtocol, ContentIsCutIntoPartsAndBatches)
{
    // A turn holds at most 50 parts: 120 parts of one user turn are split into turns of 50, 50 and
    // 20. They still fit in one message, which closes the turn.
    const auto part = JSONValue::object({{"text", "x"}});
    const auto messages = GeminiRelayProtocol::contentMessages({GeminiTurn{"user", std::vector<JSONValue>(120, part)}}, true);
    ASSERT_EQ(messages.size(), 1u);
    const auto one = parsed(messages[0]);
    ASSERT_EQ(one["turns"]->arrayValue()->size(), 3u);
    EXPECT_EQ((*one["turns"])[2]->operator[]("parts")->arrayValue()->size(), 20u);
    EXPECT_EQ(one["turnComplete"]->boolValue(), true);

    // A message holds at most 100 turns, so 250 turns need three messages of 100, 100 and 50. The
    // turn without parts is dropped before the cut; had it counted, the last batch would hold 51.
    std::vector<GeminiTurn> many(250, GeminiTurn{"model", {part}});
    many.push_back(GeminiTurn{"user", {}});
    const auto batches = GeminiRelayProtocol::contentMessages(many, true);
    ASSERT_EQ(batches.size(), 3u);
    // Only the last batch may say the turn is complete. If an earlier one did, the model could
    // begin to answer with part of the history still to come.
    const std::vector<std::pair<std::size_t, bool>> expected{{100, false}, {100, false}, {50, true}};
    for (std::size_t at = 0; at < 3; ++at) {
        const auto message = parsed(batches[at]);
        EXPECT_EQ(message["turns"]->arrayValue()->size(), expected[at].first);
        EXPECT_EQ(message["turnComplete"]->boolValue(), expected[at].second);
    }
    // When all turns are empty there is no message at all, even though the caller asked for the
    // turn to be completed.
    EXPECT_TRUE(GeminiRelayProtocol::contentMessages({GeminiTurn{"user", {}}}, true).empty());
}

TEST(GeminiRelayProtocol, ToolResponsesAreCutAtWholeCharacters)
{
    // One letter over the limit of 200,000 units, so exactly the last one has to go. The limit is
    // counted in UTF-16 units; for plain ASCII that is the same as the number of bytes.
    const std::string ascii(200'001, 'a');
    const auto message = parsed(*GeminiRelayProtocol::toolResponseMessage("c1", "search_documents", ascii));
    const auto* content = (*(*message["functionResponses"])[0])["response"]->operator[]("content");
    EXPECT_EQ(content->stringValue()->size(), 200'000u);
    // 199,999 units, then a character of two units that would straddle the limit.
    const auto straddling = std::string(199'999, 'a') + "\xF0\x9F\x98\x80";
    // The last character is four bytes in UTF-8 and two units in UTF-16, so 199,999 + 2 would be
    // 200,001. It is left out whole and the result ends one unit short of the limit, never with
    // half a character.
    EXPECT_EQ(prefixUTF16(straddling, 200'000), std::string(199'999, 'a'));
    // Three bytes but two units, below the limit of 10: the text comes back unchanged.
    EXPECT_EQ(prefixUTF16("h\xC3\xA9", 10), "h\xC3\xA9");
    // An "e" with a combining accent is one character: it is not cut from its accent.
    EXPECT_EQ(prefixUTF16("ae\xCC\x81", 2), "a");
    // Pairs of offset and length in bytes, which follow on from each other and cover the input.
    // 6,400 bytes are 3,200 samples of 16 bits; 16,000 bytes give two full frames and a rest of
    // 3,200 starting at 12,800. Empty input gives no frame, not one of length zero.
    EXPECT_EQ(GeminiRelayProtocol::audioFrames(16'000),
              (std::vector<std::pair<std::size_t, std::size_t>>{{0, 6400}, {6400, 6400}, {12800, 3200}}));
    EXPECT_TRUE(GeminiRelayProtocol::audioFrames(0).empty());
}

TEST(GeminiRelayProtocol, SessionRequestNamesOnlyTheKnowledgeTools)
{
    // Two tools are configured, and "web" is there to be filtered out: the relay request may name
    // just the knowledge tools, whatever else the configuration holds.
    NativeVoiceConfiguration configuration;
    configuration.geminiVoice = "Puck";
    configuration.tools = {{{"name", AnyValue("search_documents")}}, {{"name", AnyValue("web")}}};
    configuration.language = "de";
    configuration.prompt = "Antwoord kort.";
    // The first argument ends up under "locale" and the second under "supportLanguage". The
    // configuration's own language "de" and its prompt have no key of their own in the request.
    const auto request = configuration.relaySessionRequest("school-a", "nl", std::string("chat-1"));
    // The full map is compared, so a key added to the request by accident fails here as well as
    // one that is missing or changed.
    EXPECT_EQ(request, (AnyValue::Map{{"model", AnyValue("gemini-live")},
                                      {"locale", AnyValue("school-a")},
                                      {"supportsGeminiLiveRelay", AnyValue(true)},
                                      {"geminiVoice", AnyValue("Puck")},
                                      {"systemInstruction", AnyValue(configuration.instructions())},
                                      {"supportLanguage", AnyValue("nl")},
                                      {"geminiFunctions", AnyValue::array({"search_documents"})},
                                      {"chatId", AnyValue("chat-1")}}));
    // No chat and a chat with an empty id are treated alike: the key is left out, so the backend
    // does not get an id that names nothing.
    EXPECT_FALSE(configuration.relaySessionRequest("school-a", "nl", std::nullopt).contains("chatId"));
    EXPECT_EQ(request.at("model"), AnyValue("gemini-live"));
    EXPECT_EQ(request.at("supportsGeminiLiveRelay"), AnyValue(true));
    EXPECT_EQ(request.at("geminiFunctions"), AnyValue::array({"search_documents"}));
    EXPECT_EQ(request.at("chatId"), AnyValue("chat-1"));
    EXPECT_FALSE(configuration.relaySessionRequest("school-a", "nl", std::string()).contains("chatId"));
}

// Times as seconds after the audio start.
AudioClock::time_point at(double seconds)
{
    // Builds the instant from the clock's zero point and not from the present, so a gate and a
    // test that both use at() agree whatever the machine's time is. The cast is needed because the
    // clock's ticks may be whole numbers while the seconds are fractional; it rounds towards zero.
    return AudioClock::time_point{} + std::chrono::duration_cast<AudioClock::duration>(AudioSeconds(seconds));
}

TEST(CaptureGate, EchoGuardProtectsTheRightAnswers)
{
    // One entry of a script for the guard. The duration matters to speak alone and the expected
    // answer to check alone, which is why both have defaults.
    struct Step {
        enum Action { speak, finish, interrupt, check } action;
        double time;
        double duration = 0;
        bool allows = true;
    };
    struct Case {
        std::string name;
        std::vector<Step> steps;
    };
    // The numbers follow from a tail of 0.3 s after the sound ends. An answer from 20 to 21 blocks
    // at 21.29 and frees at 21.3. Answers queue behind each other: one of 10 s from 1 ends at 11,
    // so one of 1 s noted at 10 sounds until 12 and blocks until 12.3. An interruption at 2 cuts
    // the sound there, and the tail runs to 2.3. The warm-up counts from the audio start: a second
    // answer at 5 s is inside it, one at 9 s outside.
    const std::vector<Case> cases{
        {"first answer blocks until its end plus the tail, whenever it comes",
         {{Step::speak, 20, 1}, {Step::check, 20.5, 0, false}, {Step::check, 21.29, 0, false}, {Step::check, 21.3, 0, true}}},
        {"a second answer after the warm-up with the first over is not protected",
         {{Step::speak, 1, 1}, {Step::finish, 2}, {Step::speak, 9, 1}, {Step::check, 9.5, 0, true}}},
        {"a second answer within the warm-up is protected",
         {{Step::speak, 1, 1}, {Step::finish, 2}, {Step::speak, 5, 1}, {Step::check, 5.5, 0, false}}},
        {"an answer starting while a protected one sounds stays protected",
         {{Step::speak, 1, 10}, {Step::finish, 2}, {Step::speak, 10, 1}, {Step::check, 11.5, 0, false}, {Step::check, 12.3, 0, true}}},
        {"an interruption ends protection after the tail",
         {{Step::speak, 1, 5}, {Step::interrupt, 2}, {Step::check, 2.2, 0, false}, {Step::check, 2.3, 0, true}}},
        {"a turn without audio is not the first finished answer",
         {{Step::finish, 1}, {Step::speak, 20, 1}, {Step::check, 20.5, 0, false}}},
    };
    for (const auto& [name, steps] : cases) {
        // A new guard for each case, its audio start at zero. Within a case the steps share the
        // guard and run in order, since every verdict depends on what was spoken or finished
        // before.
        NativeEchoGuard guard(at(0));
        for (const auto& step : steps) {
            switch (step.action) {
            case Step::speak: guard.noteSpeaking(at(step.time), AudioSeconds(step.duration)); break;
            case Step::finish: guard.finishTurn(); break;
            case Step::interrupt: guard.interrupt(at(step.time)); break;
            case Step::check: EXPECT_EQ(guard.allowsCapture(at(step.time)), step.allows) << name << " at " << step.time; break;
            }
        }
    }
}

TEST(CaptureGate, EpochsSeparateMicrophonePhases)
{
    NativeGeminiCaptureGate gate(at(0));
    // A new gate is at epoch 0 and accepts a chunk stamped with it.
    const auto before = gate.snapshot(at(0));
    EXPECT_TRUE(NativeGeminiCaptureGate::accepts(0, before));
    // The epoch counts real changes, not calls. Turning on twice leaves it at 0, off makes it 1,
    // on makes it 2, and a repeated on changes nothing. An epoch that rose on repeats would throw
    // away good chunks of the phase still going on.
    const std::vector<std::pair<bool, std::int64_t>> switches{{true, 0}, {true, 0}, {false, 1}, {true, 2}, {true, 2}};
    for (const auto& [on, epoch] : switches) {
        gate.setEnabled(on);
        EXPECT_EQ(gate.snapshot(at(0)).epoch, epoch);
    }
    // A chunk of the first on-phase still in flight is never sent.
    EXPECT_FALSE(NativeGeminiCaptureGate::accepts(0, gate.snapshot(at(0))));
    EXPECT_TRUE(NativeGeminiCaptureGate::accepts(2, gate.snapshot(at(0))));
    // Off raises the epoch to 3, and a chunk stamped 3 is still refused: a matching epoch is not
    // enough, the gate must also be on.
    gate.setEnabled(false);
    EXPECT_FALSE(NativeGeminiCaptureGate::accepts(3, gate.snapshot(at(0))));
}

TEST(CaptureGate, PreRollAndRestartLimits)
{
    struct Case {
        std::vector<std::size_t> chunkBytes;
        std::size_t kept;
    };
    // The pre-roll holds at most 48,000 bytes and drops whole chunks, oldest first. Three of
    // 16,000 fit exactly; two bytes more push out the first. A single chunk of 48,002 is too large
    // even alone and leaves nothing. With 2,000 followed by 48,000 the small one goes and the
    // large one stays.
    const std::vector<Case> cases{{{16'000, 16'000, 16'000}, 3}, {{16'000, 16'000, 16'002}, 2}, {{48'002}, 0}, {{2000, 48'000}, 1}};
    for (const auto& [sizes, kept] : cases) {
        MicPreRoll preRoll;
        // The table counts bytes, the pre-roll takes 16-bit samples, so each size is halved.
        for (const auto bytes : sizes) preRoll.append(std::vector<std::int16_t>(bytes / 2));
        EXPECT_EQ(preRoll.chunks.size(), kept);
    }
    // Once flushed, the pre-roll takes no more audio. Later chunks go out live, and keeping them
    // too would let the same speech be sent twice.
    MicPreRoll flushed;
    flushed.flushed = true;
    flushed.append(std::vector<std::int16_t>(10));
    EXPECT_TRUE(flushed.chunks.empty());

    // At most five restarts within ten seconds, over a sliding window. The sixth at 5.0 is refused
    // and is not counted itself. At 10.0 the restart of 0.0 has left the window, so one is
    // allowed; at 10.5 those of 1, 2, 3, 4 and 10 fill it again.
    NativeAudioRestartPolicy policy;
    std::vector<bool> allowed;
    for (const double time : {0.0, 1.0, 2.0, 3.0, 4.0, 5.0}) allowed.push_back(policy.allow(at(time)));
    EXPECT_EQ(allowed, (std::vector<bool>{true, true, true, true, true, false}));
    EXPECT_TRUE(policy.allow(at(10.0)));
    EXPECT_FALSE(policy.allow(at(10.5)));
}

// A relay socket that records what the client does; the test plays the relay.
struct FakeSocket final : RelaySocket {
    // Lives apart from the socket because the channel owns the socket and may destroy it. Through
    // the shared record the test can still read what was sent and closed, and call the callbacks,
    // after that.
    struct Log {
        std::string url, origin;
        std::size_t largest = 0;
        std::vector<std::string> texts;
        std::vector<std::size_t> binaries;
        std::vector<int> closes;
        Headers headers;
        Callbacks callbacks;
    };
    std::shared_ptr<Log> log;
    explicit FakeSocket(std::shared_ptr<Log> log) : log(std::move(log)) {}
    // Opens nothing: it stores the callbacks and returns, so a connection stays pending until the
    // test calls onOpen. The time-out is ignored here, which leaves the deadline to the manual
    // timers.
    void open(const std::string& url, const std::string& origin, std::size_t largest, std::chrono::milliseconds,
              Callbacks callbacks) override
    {
        log->url = url;
        log->origin = origin;
        log->largest = largest;
        log->callbacks = std::move(callbacks);
    }
    void setHeaders(Headers headers) override { log->headers = std::move(headers); }
    void sendText(const std::string& text) override { log->texts.push_back(text); }
    // Keeps the size of each frame and not its bytes. Tests can check how audio is cut and how
    // much is sent, not what it contains.
    void sendBinary(std::span<const std::uint8_t> bytes) override { log->binaries.push_back(bytes.size()); }
    void close(int code) override { log->closes.push_back(code); }
};

// A relay connection with its socket and timers under the test's control. The outcome has three
// states: unset while the handshake runs, a channel, or a failure. That lets a test tell "not
// decided yet" from "failed".
struct RelayFixture {
    std::shared_ptr<FakeSocket::Log> log = std::make_shared<FakeSocket::Log>();
    std::shared_ptr<ManualVoiceTimers> timers = std::make_shared<ManualVoiceTimers>();
    std::optional<std::expected<std::unique_ptr<GeminiRelayChannel>, GeminiFailure>> outcome;

    RelaySocketFactory sockets()
    {
        // Captures the log pointer and not the fixture, so every socket made by this factory
        // writes into the same record and the factory may outlive the fixture.
        return [log = log] { return std::make_unique<FakeSocket>(log); };
    }
    void connect()
    {
        // The connect has to come first, since it is what stores the callbacks; firing onOpen
        // straight after it puts the channel in the state where it has shown its ticket and waits
        // for "ready".
        GeminiRelayChannel::connect(sockets(), timers, "wss://relay.example/voice", "https://app.example", "t-1",
                                    [this](auto result) { outcome = std::move(result); });
        log->callbacks.onOpen();
    }
};

TEST(GeminiRelayChannel, HandshakeOutcomes)
{
    {
        RelayFixture relay;
        relay.connect();
        // The origin and the size limit are handed to the socket at the opening. 4,194,304 bytes
        // is 4 MiB, the largest message accepted from the relay.
        EXPECT_EQ(relay.log->origin, "https://app.example");
        EXPECT_EQ(relay.log->largest, 4'194'304u);
        // The ticket must be the first and, until the relay answers, the only text on the
        // connection.
        ASSERT_EQ(relay.log->texts, std::vector<std::string>{R"({"ticket":"t-1"})"});
        relay.log->callbacks.onText(R"({"type":"ready"})");
        ASSERT_TRUE(relay.outcome && relay.outcome->has_value());
        // The handshake deadline is gone once the relay is ready. A timer left behind would later
        // fail a conversation that is running well.
        EXPECT_EQ(relay.timers->pending(), 0u);
        // Two steps of unwrapping: the first star opens the optional, the second the expected.
        // What remains is a reference to the unique pointer, still owned by the outcome, so the
        // channel lives as long as the fixture.
        auto& channel = **relay.outcome;
        std::vector<Bytes> audio(3, Bytes{});
        // 16,000 bytes leave as the frames that audioFrames gives: two of 6,400 and one of 3,200,
        // each its own binary message.
        channel->sendAudio(Bytes(16'000));
        EXPECT_EQ(relay.log->binaries, (std::vector<std::size_t>{6400, 6400, 3200}));
        // Events before the handlers are set wait; a ready, an unknown type and non-JSON are skipped.
        relay.log->callbacks.onText(R"({"type":"serverContent","outputTranscription":{"text":"hallo"}})");
        relay.log->callbacks.onText(R"({"type":"ready"})");
        relay.log->callbacks.onText(R"({"type":"whatever"})");
        relay.log->callbacks.onBinary(Bytes{1});
        std::vector<std::string> seen;
        std::optional<GeminiFailure> ended;
        // Setting the handlers delivers the waiting events at once, inside the call. Just one text
        // is seen, which shows that the second ready, the unknown type and the binary frame were
        // not turned into empty events.
        channel->setHandlers({[&](GeminiLiveEvent event) { seen.push_back(event.outputTranscript.value_or("")); },
                              [&](std::optional<GeminiFailure> failure) { ended = failure; }});
        EXPECT_EQ(seen, std::vector<std::string>{"hallo"});
        // Broken text is treated differently from a binary frame once the channel is open: it ends
        // the conversation with a relay failure through the second handler.
        relay.log->callbacks.onText("{not json");
        EXPECT_EQ(ended, GeminiFailure::relay);
        // After both the failure and this explicit close, exactly one close is on record, with the
        // normal code 1000.
        channel->close();
        EXPECT_EQ(relay.log->closes, std::vector<int>{1000});
    }
    {
        // An error in place of the ready settles the handshake as a relay failure, and the client
        // itself closes with 1008.
        RelayFixture relay;
        relay.connect();
        relay.log->callbacks.onText(R"({"type":"error"})");
        ASSERT_TRUE(relay.outcome && !relay.outcome->has_value());
        EXPECT_EQ(relay.outcome->error(), GeminiFailure::relay);
        EXPECT_EQ(relay.log->closes, std::vector<int>{1008});
    }
    {
        // A relay that opens but stays silent gets 30 seconds. One millisecond earlier there is no
        // outcome at all; at the limit the handshake fails and the socket is closed with 1001, a
        // code that tells it apart from a refusal.
        RelayFixture relay;
        relay.connect();
        relay.timers->advance(29'999ms);
        EXPECT_FALSE(relay.outcome);
        relay.timers->advance(1ms);
        ASSERT_TRUE(relay.outcome && !relay.outcome->has_value());
        EXPECT_EQ(relay.log->closes, std::vector<int>{1001});
    }
}

// Capture and playback that the test drives by hand.
struct FakeAudio {
    // Shared between the test and the fake devices, because the transport owns the devices through
    // unique pointers and gives the test no access to them. The handlers stored here are how the
    // test plays the hardware: samples arriving, a format reported, a device changed.
    struct State {
        AudioCapture::Handlers handlers;
        int captureStarts = 0;
        // False once the source failed; a start makes it run again.
        bool captureRunning = false;
        bool failCapture = false;
        // What the device tells of its format while the capture starts, if anything.
        std::optional<std::pair<double, unsigned>> formatAtStart;
        int captureStops = 0;
        bool voiceProcessing = false;
        bool echoProbe = false;
        std::vector<std::int16_t> played;
        int playbackOpens = 0;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    struct Capture final : AudioCapture {
        std::shared_ptr<State> state;
        std::expected<void, Failure> start(Handlers handlers) override
        {
            if (state->failCapture) return std::unexpected(Failure::failed);
            ++state->captureStarts;
            state->captureRunning = true;
            // Has to be read before the handlers are moved into the state on the next line.
            state->voiceProcessing = handlers.voiceProcessing;
            state->handlers = std::move(handlers);
            // The report is made from within start, before it returns, and only after the handlers
            // are stored. It imitates a device that knows its format at once, so the caller has to
            // cope with a callback while its own start call is still on the stack.
            if (state->formatAtStart && state->handlers.inputFormat)
                state->handlers.inputFormat(state->formatAtStart->first, state->formatAtStart->second);
            return {};
        }
        void stop() override { ++state->captureStops; }
        // Follows the flag and not the stop calls: a test clears it to imitate a source that died
        // by itself, which nobody asked to stop.
        bool running() const override { return state->captureRunning; }
    };
    struct Playback final : AudioPlayback {
        std::shared_ptr<State> state;
        // Kept under a separate name from the capture's flag, so that a test can check that both
        // sides of the echo cancelling were switched on.
        void setVoiceProcessing(bool on) override { state->echoProbe = on; }
        bool open(int rate, std::function<void()>) override
        {
            ++state->playbackOpens;
            // Accepts 24,000 Hz alone, the rate of the model's speech; a transport that opened
            // playback at another rate would get a refusal here.
            return rate == 24000;
        }
        void write(std::span<const std::int16_t> samples) override { state->played.insert(state->played.end(), samples.begin(), samples.end()); }
        void endOfStream() override {}
        void pause() override {}
        void resume() override {}
        // No progress is ever reported, so the end of playback seen in these tests comes from the
        // manual timers and the length of the audio, not from the device.
        std::int64_t playedSamples() const override { return 0; }
        void close() override {}
    };
};

// A transport with everything around it replaced. Two times exist side by side: the timers, moved
// by advance, and the clock, which the transport asks for the present. Moving one does not move
// the other, so a test that depends on both has to set both.
struct TransportFixture {
    RelayFixture relay;
    FakeAudio audio;
    AudioClock::time_point clock = at(0);
    // Work the transport hands over to its own thread. It waits here until capture() runs it,
    // which keeps the hand-over visible without a second thread.
    std::vector<std::function<void()>> posted;
    std::vector<VoiceEvent> events;
    std::optional<std::expected<void, TransportError>> connected;
    int failures = 0;
    std::vector<std::string> loaded;
    std::map<std::string, Bytes> files;
    // Declared last so that it is destroyed first: the callbacks given to it use the members above
    // through this fixture's pointer.
    std::unique_ptr<NativeGeminiTransport> transport;

    // `storage`: no context loader, the transport downloads from that storage itself.
    explicit TransportFixture(NativeVoiceConfiguration configuration = {}, std::vector<AnyValue::Map> history = {},
                              bool relayed = true, std::shared_ptr<CloudBackend::Storage> storage = nullptr)
    {
        // Each device factory hands out a new object tied to the one shared state, so counts such
        // as the number of capture starts add up over restarts.
        NativeGeminiTransport::Environment environment;
        environment.sockets = relay.sockets();
        environment.capture = [state = audio.state] {
            auto capture = std::make_unique<FakeAudio::Capture>();
            capture->state = state;
            return capture;
        };
        environment.playback = [state = audio.state] {
            auto playback = std::make_unique<FakeAudio::Playback>();
            playback->state = state;
            return playback;
        };
        environment.timers = relay.timers;
        // The headers are given back within the call, so a direct connection reaches its socket
        // without any waiting in between.
        environment.live = GeminiLiveService{"ws://live.example/ws", "models/live", [](auto done) {
                                                 done(GeminiLiveService::Headers{{"Authorization", "Firebase t-9"}});
                                             }};
        environment.now = [this] { return clock; };
        environment.post = [this](std::function<void()> work) { posted.push_back(std::move(work)); };
        // Notes each name before looking it up, so a test can see which files were asked for, in
        // what order, including those that fail. A name without an entry ends as a contextLoad
        // failure. Both answers come within the call.
        auto loader = [this](std::string name, bool, NativeGeminiTransport::ContextDone done) {
            loaded.push_back(name);
            const auto found = files.find(name);
            if (found == files.end()) return done(std::unexpected(GeminiFailure::contextLoad));
            done(found->second);
        };
        environment.storage = storage;
        // The route is decided here alone: with a relay the transport shows its ticket there, and
        // without one it uses the live service set above.
        transport = std::make_unique<NativeGeminiTransport>(
            std::move(configuration), std::move(history),
            relayed ? std::optional(NativeGeminiTransport::Relay{"wss://relay.example/voice", "https://app.example"}) : std::nullopt,
            storage ? NativeGeminiTransport::ContextLoader{} : NativeGeminiTransport::ContextLoader{loader}, environment);
        transport->onEvent = [this](VoiceEvent event) { events.push_back(std::move(event)); };
        transport->onFailure = [this] { ++failures; };
    }
    // Brings a relayed transport up to the point of conversation. The callbacks are tested first
    // because a connect may fail before it opens a socket, which leaves them empty. With the
    // loader and the timers in hand, the result is known when this returns, unless something
    // really is waiting.
    void open()
    {
        transport->connect("t-1", [this](auto result) { connected = result; });
        if (relay.log->callbacks.onOpen) relay.log->callbacks.onOpen();
        if (relay.log->callbacks.onText) relay.log->callbacks.onText(R"({"type":"ready"})");
    }
    void capture(std::size_t samples, std::int16_t value = 1000)
    {
        const std::vector<std::int16_t> chunk(samples, value);
        audio.state->handlers.samples(chunk);
        // Swaps the list for an empty one before running it. Work that posts more work then adds
        // to the new list and cannot disturb the loop; it runs with the next chunk.
        for (auto& work : std::exchange(posted, {})) work();
    }
    std::vector<std::string> types() const
    {
        std::vector<std::string> list;
        // Relies on each event having a "type" that is a string; at() throws for an event without
        // one.
        for (const auto& event : events) list.push_back(*event.at("type").stringValue());
        return list;
    }
};

TEST(GeminiTransport, ContextFilesAndHistoryReachTheModel)
{
    NativeVoiceConfiguration configuration;
    configuration.files = {"notes.txt", "raw.txt"};
    configuration.images = {"photo.png"};
    // Three kinds of history entry: an assistant's text, which must become the role "model"; an
    // empty text, which is dropped; and an entry without a role, which counts as the user's.
    TransportFixture fixture(configuration, {{{"role", AnyValue("assistant")}, {"content", AnyValue("eerder")}},
                                             {{"role", AnyValue("user")}, {"content", AnyValue("")}},
                                             {{"content", AnyValue("vraag")}}});
    // The two bytes of raw.txt are not valid UTF-8, so this file cannot travel as text although
    // its name says it is one.
    fixture.files = {{"notes.txt", DesktopCore::bytesOf("abc")}, {"raw.txt", Bytes{0xFF, 0xFE}}, {"photo.png", Bytes{0x89, 'P'}}};
    fixture.open();
    ASSERT_TRUE(fixture.connected && fixture.connected->has_value());
    // The texts go out in a fixed order: the ticket, then the context files, then the history. The
    // indexes below rest on that order.
    ASSERT_EQ(fixture.relay.log->texts.size(), 3u);
    const auto context = parsed(fixture.relay.log->texts[1]);
    const auto& parts = *(*(*context["turns"])[0])["parts"]->arrayValue();
    // Readable text takes one part, with its label and content together. A file sent as bytes
    // takes two, the data and a label after it. That makes 1 + 2 + 2 = 5, with the images after
    // the files.
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_EQ(*parts[0]["text"]->stringValue(), "[Document: notes.txt]\nabc");
    EXPECT_EQ(*parts[1]["inlineData"]->operator[]("mimeType")->stringValue(), "text/plain");
    EXPECT_EQ(*parts[3]["inlineData"]->operator[]("mimeType")->stringValue(), "image/png");
    EXPECT_EQ(*parts[4]["text"]->stringValue(), "[Attachment: photo.png]");
    const auto history = parsed(fixture.relay.log->texts[2]);
    EXPECT_EQ(*(*(*history["turns"])[0])["role"]->stringValue(), "model");
    EXPECT_EQ(*(*(*history["turns"])[1])["role"]->stringValue(), "user");
    // Two turns from three entries: the empty one left no turn behind.
    EXPECT_EQ(history["turns"]->arrayValue()->size(), 2u);
    // Echo cancelling needs both ends, so the capture and the playback must each have been told.
    EXPECT_TRUE(fixture.audio.state->voiceProcessing);
    EXPECT_TRUE(fixture.audio.state->echoProbe);
    // The relay counts a relayed conversation, so the client offers no record of its own.
    EXPECT_FALSE(fixture.transport->usageRecord());
    EXPECT_FALSE(fixture.transport->audioSession().active);
    fixture.transport->close();
    EXPECT_FALSE(fixture.transport->audioSession().active);
}

TEST(GeminiTransport, WithoutALoaderContextFilesComeFromTheMediaFolderOfTheStorage)
{
    // A local storage filled with one file in the media folder, one of the right sort in another
    // folder, and two around the size limit of 33,554,432 bytes (32 MiB). The larger is over by a
    // single byte.
    auto engine = *CloudBackend::LocalBackend::open({});
    auto storage = engine->storage();
    (void)storage->upload("flamelink/media/notes.txt", DesktopCore::bytesOf("uit de map"), "text/plain", {}, {});
    (void)storage->upload("elders/other.txt", DesktopCore::bytesOf("elders"), "text/plain", {}, {});
    (void)storage->upload("flamelink/media/exact.txt", Bytes(33'554'432, 'a'), "text/plain", {}, {});
    (void)storage->upload("flamelink/media/big.txt", Bytes(33'554'433, 'a'), "text/plain", {}, {});
    struct Case {
        const char* file;
        bool opens;
    };
    // other.txt does exist in the storage, but outside the media folder. It must fail just as a
    // missing file does, which proves that the name is looked up in that one folder.
    for (const auto& [file, opens] : {Case{"notes.txt", true}, Case{"exact.txt", true}, Case{"other.txt", false},
                                      Case{"missing.txt", false}, Case{"big.txt", false}}) {
        NativeVoiceConfiguration configuration;
        configuration.files = {file};
        TransportFixture fixture(configuration, {}, true, storage);
        fixture.open();
        ASSERT_TRUE(fixture.connected) << file;
        EXPECT_EQ(fixture.connected->has_value(), opens) << file;
        EXPECT_TRUE(fixture.loaded.empty()) << "no loader was given";
        if (!opens) {
            // Absent, elsewhere and too large all end with the same failure, and the whole connect
            // fails with them; the conversation does not start with part of its context.
            EXPECT_EQ(fixture.transport->lastFailure(), GeminiFailure::contextLoad) << file;
            continue;
        }
        const auto context = parsed(fixture.relay.log->texts.at(1));
        const auto& text = *(*(*(*context["turns"])[0])["parts"])[0]->operator[]("text")->stringValue();
        // For the large file only the label is checked, to keep a failure from printing 32 MiB.
        EXPECT_TRUE(text.starts_with("[Document: " + std::string(file) + "]\n")) << file;
        if (std::string_view(file) == "notes.txt") {
            EXPECT_EQ(text, "[Document: notes.txt]\nuit de map");
        }
    }
}

TEST(GeminiTransport, ABadContextNameFailsBeforeAnyDownload)
{
    NativeVoiceConfiguration configuration;
    // Names are checked in turn, each just before its own load. The good first file is therefore
    // loaded, the second stops the connect, and the third is never reached.
    configuration.files = {"ok.txt", "../etc/passwd", "later.txt"};
    TransportFixture fixture(configuration);
    fixture.files = {{"ok.txt", DesktopCore::bytesOf("x")}};
    fixture.open();
    ASSERT_TRUE(fixture.connected && !fixture.connected->has_value());
    // Distinct from contextLoad: the name itself was refused, so the loader was not asked for it.
    EXPECT_EQ(fixture.transport->lastFailure(), GeminiFailure::context);
    EXPECT_EQ(fixture.loaded, std::vector<std::string>{"ok.txt"});
    // Only the ticket went out: nothing was sent to the model.
    EXPECT_EQ(fixture.relay.log->texts.size(), 1u);
}

TEST(GeminiTransport, TheDirectRouteOpensOnTheSetupAnswerAndSpeaksTheLiveProtocol)
{
    NativeVoiceConfiguration configuration;
    configuration.geminiVoice = "Puck";
    // No relay is passed, so the transport takes the live service's address and headers. The
    // ticket given to connect is empty, as nothing on this route shows one.
    TransportFixture fixture(configuration, {{{"role", AnyValue("user")}, {"content", AnyValue("vraag")}}}, false);
    auto& log = *fixture.relay.log;
    fixture.transport->connect("", [&](auto result) { fixture.connected = result; });
    EXPECT_EQ(log.url, "ws://live.example/ws");
    EXPECT_EQ(log.headers, (RelaySocket::Headers{{"Authorization", "Firebase t-9"}}));
    log.callbacks.onOpen();
    ASSERT_EQ(log.texts.size(), 1u) << "the setup, and nothing before its answer";
    // The setup has to be the first message, and the connect counts as done only with its answer.
    // Reporting success on the open alone would let audio go out to a session that may still be
    // refused.
    EXPECT_EQ(*(*parsed(log.texts[0])["setup"])["model"]->stringValue(), "models/live");
    EXPECT_FALSE(fixture.connected);
    // The service may write its JSON in a binary frame.
    log.callbacks.onBinary(DesktopCore::bytesOf(R"({"setupComplete":{}})"));
    ASSERT_TRUE(fixture.connected && fixture.connected->has_value());
    // The history follows right after the setup's answer. On this route it is wrapped in
    // "clientContent", where the relay's messages carry their turns at the top level.
    ASSERT_EQ(log.texts.size(), 2u);
    const auto history = parsed(log.texts[1]);
    EXPECT_EQ(*(*(*history["clientContent"])["turns"])[0]->operator[]("role")->stringValue(), "user");
    log.callbacks.onBinary(DesktopCore::bytesOf(R"({"serverContent":{"outputTranscription":{"text":"Hallo"}}})"));
    EXPECT_EQ(fixture.types().back(), "response.output_audio_transcript.delta");
    // Model audio, said whole; the client counts a direct conversation's usage.
    log.callbacks.onText(R"({"serverContent":{"modelTurn":{"parts":[{"inlineData":{"mimeType":"audio/pcm;rate=24000","data":"AAAAAA=="}}]}}})");
    // The usage is derived from the amount of audio: the data above decodes to 4 bytes, and 24,000
    // samples of 2 bytes make 48,000 bytes a second, hence 4 / 48,000 s of output. No microphone
    // audio was sent, so the input stands at zero.
    const auto usage = fixture.transport->usageRecord();
    ASSERT_TRUE(usage);
    EXPECT_EQ(*usage->at("model").stringValue(), "gemini-3.8-live");
    EXPECT_DOUBLE_EQ(*usage->at("outputAudioSeconds").numberValue(), 4.0 / 48000);
    EXPECT_DOUBLE_EQ(*usage->at("inputAudioSeconds").numberValue(), 0.0);
    // A session that ends is a failed conversation, for the session to close.
    log.callbacks.onClosed(1011);
    // The transport reports the end through onFailure, since the connect callback has already had
    // its one answer.
    EXPECT_EQ(fixture.failures, 1);
}

TEST(GeminiTransport, TheDirectRouteFailsWhereNoSessionOpens)
{
    struct Case {
        const char* name;
        std::function<void(FakeSocket::Log&)> answer;
        std::vector<int> closes;
    };
    // The close code tells who ended it. A refused setup is closed by the client with 1008 and
    // silence with 1001. If the service has closed already, no second close is sent.
    const std::vector<Case> cases{
        {"refused setup", [](FakeSocket::Log& log) { log.callbacks.onText(R"({"error":{"code":403}})"); }, {1008}},
        {"closed during setup", [](FakeSocket::Log& log) { log.callbacks.onClosed(1008); }, {}},
        {"no answer", [](FakeSocket::Log&) {}, {1001}},
    };
    for (const auto& [name, answer, closes] : cases) {
        TransportFixture fixture({}, {}, false);
        fixture.transport->connect("", [&](auto result) { fixture.connected = result; });
        fixture.relay.log->callbacks.onOpen();
        answer(*fixture.relay.log);
        // Time is advanced only for the case still undecided. 180 seconds is more than enough for
        // the deadline to pass, so the exact length of that deadline is not pinned down here.
        if (!fixture.connected) fixture.relay.timers->advance(180'000ms);
        ASSERT_TRUE(fixture.connected && !fixture.connected->has_value()) << name;
        // All three ways end in the same failure kind, which differs from the relay failure of the
        // other route.
        EXPECT_EQ(fixture.transport->lastFailure(), GeminiFailure::session) << name;
        EXPECT_EQ(fixture.relay.log->closes, closes) << name;
    }
}

TEST(GeminiTransport, EventsBecomeTheRealtimeVocabulary)
{
    TransportFixture fixture;
    fixture.open();
    // A transcript arrives with nothing before it. The events that normally lead up to an answer
    // are made up by the transport, so that a listener sees a complete order: speech started,
    // committed, response created, and then the text.
    GeminiLiveEvent transcript;
    transcript.outputTranscript = "Hallo";
    fixture.transport->handleEvent(transcript);
    EXPECT_EQ(fixture.types(), (std::vector<std::string>{"input_audio_buffer.speech_started", "input_audio_buffer.committed",
                                                          "response.created", "response.output_audio_transcript.delta"}));
    fixture.events.clear();
    GeminiLiveEvent calls;
    // Three calls give one event. The repeated "c1" is reported once, so the tool is not run
    // twice, and "run_shell" is not one of the knowledge tools and is not passed on.
    calls.functionCalls = {{"c1", "search_documents", "{}"}, {"c1", "search_documents", "{}"}, {"c2", "run_shell", "{}"}};
    fixture.transport->handleEvent(calls);
    EXPECT_EQ(fixture.types(), std::vector<std::string>{"native.function_call"});
    // Builds the answer a tool would send for the given call id; send() returns whether it was
    // accepted.
    const auto answer = [](const std::string& id) {
        return VoiceEvent{{"type", AnyValue("conversation.item.create")},
                          {"item", AnyValue::map({{"type", "function_call_output"}, {"call_id", id}, {"output", "gevonden"}})}};
    };
    // Every answer needs an open call. "c2" was never opened, "c1" is answered once and is closed
    // by that, so its second answer is refused.
    EXPECT_FALSE(fixture.transport->send(answer("c2")));
    EXPECT_TRUE(fixture.transport->send(answer("c1")));
    EXPECT_FALSE(fixture.transport->send(answer("c1")));
    EXPECT_TRUE(fixture.relay.log->texts.back().find(R"("type":"toolResponse")") != std::string::npos);
    GeminiLiveEvent cancel;
    // The call is opened and then cancelled by the model. An answer that comes too late is refused
    // and does not reach a model that no longer expects it.
    cancel.functionCalls = {{"c3", "personal_knowledge", "{}"}};
    fixture.transport->handleEvent(cancel);
    cancel = {};
    cancel.cancelledCalls = {"c3"};
    fixture.transport->handleEvent(cancel);
    EXPECT_FALSE(fixture.transport->send(answer("c3")));
    // send() is true for this event and false for the next: a session update is accepted, while
    // asking for a response is not something this transport takes.
    EXPECT_TRUE(fixture.transport->send({{"type", AnyValue("session.update")}}));
    EXPECT_FALSE(fixture.transport->send({{"type", AnyValue("response.create")}}));

    fixture.events.clear();
    GeminiLiveEvent done;
    done.turnComplete = true;
    // The turn's end closes the response that the transcript opened. A second end finds no open
    // response and gives no event, so a listener cannot count one answer twice.
    fixture.transport->handleEvent(done);
    EXPECT_EQ(fixture.types(), std::vector<std::string>{"response.done"});
    fixture.events.clear();
    fixture.transport->handleEvent(done);
    EXPECT_TRUE(fixture.events.empty());
}

TEST(GeminiTransport, PlaybackWindowAndItsEnd)
{
    TransportFixture fixture;
    fixture.open();
    GeminiLiveEvent audio;
    // 4,800 bytes are 2,400 samples, or 100 ms at 24,000 Hz. One byte holds no sample and is
    // dropped without an event. Five bytes hold two samples and a spare byte. Played in all: 2,402
    // samples, in two chunks.
    audio.audio = {Bytes(4800), Bytes(1), Bytes(5)};
    fixture.transport->handleEvent(audio);
    EXPECT_EQ(fixture.audio.state->played.size(), 2402u);
    EXPECT_EQ(fixture.types(), (std::vector<std::string>{"native.playback.started", "native.playback.started"}));
    // The sound lasts 100 ms plus two samples, about 100.08 ms. At 99 ms it still plays and at 101
    // ms the end has been reported, once for both chunks.
    fixture.relay.timers->advance(99ms);
    EXPECT_EQ(fixture.events.size(), 2u);
    fixture.relay.timers->advance(2ms);
    EXPECT_EQ(fixture.types().back(), "native.playback.ended");
    // The first answer keeps the microphone deaf while it plays.
    EXPECT_FALSE(fixture.transport->captureGate().snapshot(at(0.2)).echoAllows);
    // The sound ends at about 0.1 s and the tail of 0.3 s follows, so the microphone is heard
    // again from just over 0.4 s.
    EXPECT_TRUE(fixture.transport->captureGate().snapshot(at(0.41)).echoAllows);
}

TEST(GeminiTransport, FirstBlocksAreSilenceThenPreRollThenLiveAudio)
{
    TransportFixture fixture;
    fixture.open();
    // Taken as a base line, so that the sums below count just what this test's audio causes.
    const auto before = fixture.relay.log->binaries.size();
    // 2 s of speech before the microphone is on: 10 chunks of 3,200 samples (6,400 bytes).
    for (int chunk = 0; chunk < 10; ++chunk) fixture.capture(3200);
    EXPECT_EQ(fixture.relay.log->binaries.size(), before);
    fixture.transport->setMicrophoneEnabled(true);
    fixture.capture(3200, 16384);
    // The sends since the base line. The sum is compared and not the single frames, so how the
    // blocks are cut remains free.
    std::vector<std::size_t> sent(fixture.relay.log->binaries.begin() + static_cast<std::ptrdiff_t>(before),
                                  fixture.relay.log->binaries.end());
    // 19,200 bytes of silence (three frames), 48,000 bytes of pre-roll (7 chunks and a half dropped), the chunk.
    std::size_t total = 0;
    for (const auto size : sent) total += size;
    // The three parts are 0.6 s of silence, seven pre-roll chunks of 6,400 bytes, and the live
    // chunk. An eighth pre-roll chunk would make 51,200 bytes, over the limit of 48,000, so three
    // of the ten are lost, the oldest ones.
    EXPECT_EQ(total, 19'200u + 44'800u + 6'400u);
    EXPECT_EQ(fixture.transport->sentAudioBytes(), total);
    std::vector<double> levels;
    fixture.transport->onLevel = [&](double level) { levels.push_back(level); };
    fixture.capture(3200, 16384);
    // The level is the peak as a share of the largest 16-bit sample: 16,384 / 32,767, just over a
    // half.
    EXPECT_NEAR(levels.back(), 16384.0 / 32767.0, 1e-9);
    // Off and on again: no second lead-in, nothing captured while off.
    fixture.transport->setMicrophoneEnabled(false);
    // Captured while off after the lead-in has gone out. It must neither be sent now nor be held
    // back for later: turning on again adds exactly one chunk of 6,400 bytes, where a kept one
    // would make it 12,800.
    fixture.capture(3200);
    fixture.transport->setMicrophoneEnabled(true);
    const auto sentBefore = fixture.transport->sentAudioBytes();
    fixture.capture(3200);
    EXPECT_EQ(fixture.transport->sentAudioBytes(), sentBefore + 6400);
    // The callback holds a reference to the local list of levels, which is destroyed before the
    // fixture. Clearing it keeps the transport from calling into a dead variable while it is torn
    // down.
    fixture.transport->onLevel = nullptr;
}

TEST(GeminiTransport, AChunkWithBlocksToSendCountsAsSentEvenWhenTheSendIsDropped)
{
    // Must exist before the fixture acts, since it collects the lines logged from then on; the
    // info level is needed for the line this test looks for.
    TestSupport::LogCapture log(DesktopCore::LogLevel::info);
    TransportFixture fixture;
    fixture.open();
    // The gate lets the chunk through, but the transport's own switch is still off at the send.
    fixture.transport->captureGate().setEnabled(true);
    fixture.capture(3200);
    // The counter of bytes and the log line measure different things: no byte has left, yet the
    // chunk had blocks ready and counts as sent. The peak of 1000 is the sample value that
    // capture() fills in by default.
    EXPECT_EQ(fixture.transport->sentAudioBytes(), 0u);
    EXPECT_NE(log.text().find("Gemini mic chunks 1, sent 1, peak 1000"), std::string::npos) << log.text();
}

// A device that tells its format only after the start: a format without rate or channels ends the
// conversation then.
TEST(GeminiTransport, AnInputFormatToldLaterIsLoggedAndOneWithoutRateOrChannelsEndsTheConversation)
{
    // One report from the device with the line it should leave in the log and the number of
    // failures it should cause. A rate of zero and a channel count of zero are each enough to
    // fail.
    struct Case {
        double rate;
        unsigned channels;
        const char* logged;
        int failures;
    };
    for (const Case& c : {Case{48000, 2, "Gemini audio input 48000 Hz, 2 ch", 0}, Case{0, 1, "Gemini audio input 0 Hz, 1 ch", 1},
                          Case{16000, 0, "Gemini audio input 16000 Hz, 0 ch", 1}}) {
        TestSupport::LogCapture log(DesktopCore::LogLevel::info);
        TransportFixture fixture;
        fixture.open();
        ASSERT_TRUE(fixture.audio.state->handlers.inputFormat) << c.logged;
        // The conversation is already running here, so a bad format is reported through onFailure.
        // The line is logged for the bad formats too, which is where it is needed most.
        fixture.audio.state->handlers.inputFormat(c.rate, c.channels);
        EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
        EXPECT_EQ(fixture.failures, c.failures) << c.logged;
    }
}

TEST(GeminiTransport, AnInputFormatWithoutRateOrChannelsToldAtTheStartFailsTheAudioStart)
{
    struct Case {
        double rate;
        unsigned channels;
        const char* logged;
        bool connects;
    };
    for (const Case& c :
         {Case{48000, 2, "Gemini audio input 48000 Hz, 2 ch", true}, Case{0, 1, "Gemini audio input 0 Hz, 1 ch", false},
          Case{16000, 0, "Gemini audio input 16000 Hz, 0 ch", false}}) {
        const std::string name = c.logged;
        TestSupport::LogCapture log(DesktopCore::LogLevel::info);
        TransportFixture fixture;
        int opened = 0;
        fixture.transport->onOpen = [&] { ++opened; };
        // Set before open(), because the fake device reports it from within its start.
        fixture.audio.state->formatAtStart = std::pair(c.rate, c.channels);
        fixture.open();
        ASSERT_TRUE(fixture.connected) << name;
        EXPECT_EQ(fixture.connected->has_value(), c.connects) << name;
        EXPECT_EQ(opened, c.connects ? 1 : 0) << name;
        // A bad format during the start is an audio failure of the connect, with neither an open
        // nor a failed conversation announced. A listener therefore hears of the problem once,
        // through the connect result.
        EXPECT_EQ(fixture.transport->lastFailure(), c.connects ? std::nullopt : std::optional(GeminiFailure::audio))
            << name;
        EXPECT_EQ(fixture.audio.state->captureStops, c.connects ? 0 : 1)
            << "a refused capture is not left running: " << name;
        EXPECT_EQ(fixture.failures, 0) << "the connect itself fails, not a conversation: " << name;
        EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
    }
    // A restart whose device tells such a format fails as a restart.
    TestSupport::LogCapture log(DesktopCore::LogLevel::info);
    TransportFixture fixture;
    fixture.open();
    // This part needs a conversation that is running, started without any format report; the bad
    // format is set afterwards and shows up at the second start.
    ASSERT_TRUE(fixture.connected && fixture.connected->has_value());
    fixture.audio.state->formatAtStart = std::pair(0.0, 1u);
    // Without this the device change would do nothing: a capture that still runs is not restarted.
    fixture.audio.state->captureRunning = false;
    fixture.audio.state->handlers.deviceChanged();
    // Two starts, the first one and the restart. The restart is tried once and its bad format ends
    // the conversation.
    EXPECT_EQ(fixture.audio.state->captureStarts, 2);
    EXPECT_EQ(fixture.failures, 1);
    EXPECT_NE(log.text().find("Gemini audio restart failed"), std::string::npos) << log.text();
}

TEST(GeminiTransport, DeviceChangesRestartAStoppedCaptureFiveTimesThenFail)
{
    // Six changes 1.5 s apart: a capture that lost its source restarts five times within the ten
    // seconds and then gives up; one that keeps running is left alone every time.
    struct Case {
        const char* name;
        bool sourceStops;
        int captureStarts;
        int failures;
    };
    // The stopped capture starts 1 + 5 = 6 times. The changes fall at 0 to 7.5 s, so the sixth
    // finds five restarts inside the window and becomes the one failure.
    for (const Case& c : {Case{"stopped", true, 6, 1}, Case{"running", false, 1, 0}}) {
        TransportFixture fixture;
        fixture.open();
        ASSERT_EQ(fixture.audio.state->captureStarts, 1) << c.name;
        for (int change = 0; change < 6; ++change) {
            // The restart limit reads the transport's clock, not the timers, so the clock is what
            // has to move.
            fixture.clock = at(change * 1.5);
            // Cleared before every change, since the restart just made set the flag again.
            if (c.sourceStops) fixture.audio.state->captureRunning = false;
            fixture.audio.state->handlers.deviceChanged();
        }
        EXPECT_EQ(fixture.audio.state->captureStarts, c.captureStarts) << c.name;
        EXPECT_EQ(fixture.failures, c.failures) << c.name;
    }
}

// A Gemini voice chat from the session's start: the relay from the backend's answer, the context
// files through the assistant route (a local HTTPS storage host) or from the bucket.
class GeminiSession : public ::testing::Test {
protected:
    // The certificates are written into the folder and the server is built from them. This works
    // because members are set up in the order of their declaration: folder, certificates, server.
    GeminiSession()
        : certificates((folder.path() / "authority.pem").string()), server(certificates.serverCertificate(), certificates.serverKey())
    {
        server.Get("/notes.txt", [](const httplib::Request&, httplib::Response& response) { response.set_content("van de route", "text/plain"); });
        // The target of the redirect is a good file on the same host, so following it would
        // succeed and give the wrong text. That makes a followed redirect visible.
        server.Get("/hop", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/notes.txt"); });
        server.Get("/missing", [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
        server.Get("/exact", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(33'554'432, 'a'), "text/plain");
        });
        server.Get("/big", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(33'554'433, 'a'), "text/plain");
        });
        // A body without a known length, so a limit cannot be checked up front and must hold while
        // reading. The provider itself stops at 200,000,000 bytes, which lets the test end even if
        // the client went on reading.
        server.Get("/endless", [this](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
                const std::string block(65'536, 'x');
                endlessSent += block.size();
                return endlessSent < 200'000'000 && sink.write(block.data(), block.size());
            });
        });
        serving = std::make_unique<TestSupport::ServingThread>(server);
        engine = *CloudBackend::LocalBackend::open({});
        (void)engine->storage()->upload("flamelink/media/notes.txt", DesktopCore::bytesOf("uit de map"), "text/plain", {}, {});
        // Default answers for a start that succeeds through the relay. The empty "files" map means
        // that no older path is known for the context file, and the bucket's media folder is used.
        // Tests replace single handlers before they make their model.
        backend.handlers["checkRealtimeAccess"] = [](const AnyValue&) { return AnyValue::map({{"allowed", true}}); };
        backend.handlers["createRealtimeClientSecret"] = [](const AnyValue&) {
            return AnyValue::map({{"relayUrl", "wss://eu.relay.example/voice"}, {"value", "ticket-9"}});
        };
        backend.handlers["resolveLegacyMediaPaths"] = [](const AnyValue&) { return AnyValue::map({{"files", AnyValue::map({})}}); };
        configuration.model = "gemini-live";
        configuration.geminiVoice = "Puck";
        configuration.language = "nl";
        configuration.files = {"notes.txt"};
    }
    // The time runs on past every opening's time-out, as it would after a test: a setup no answer
    // ended gives up then, with its model gone.
    ~GeminiSession() override { relay.timers->advance(std::chrono::minutes(5)); }
    // A new relay for the next case, the last one's time run out first.
    void freshRelay()
    {
        // The old timers run out before they are replaced; afterwards no test could reach them any
        // more. The new fixture has an empty log, so nothing sent in the last case can be mistaken
        // for this one's.
        relay.timers->advance(std::chrono::minutes(5));
        relay = RelayFixture{};
    }

    std::string link(const char* path) const { return "https://127.0.0.1:" + std::to_string(serving->port()) + path; }

    // `origin`: the web origin of the cloud project, empty without one.
    std::unique_ptr<NativeVoiceModel> makeModel(std::string origin = "https://app.example")
    {
        // Takes the relay, audio and defaults as they are at this moment. A test that wants a new
        // relay or a defaults store must set it before making the model.
        NativeVoiceModel::Environment environment;
        environment.tenant.tenant = "demoschool";
        environment.tenant.tenantId = "demoschool-tenant";
        environment.owner = "demo-docent";
        environment.call = backend.function();
        environment.timers = relay.timers;
        // Runs the work and its follow-up at once on the calling thread, so the downloads of a
        // start are finished when start returns.
        environment.runWork = [](std::function<void()> work, std::function<void()> then) {
            work();
            then();
        };
        environment.storage = engine->storage();
        // The one host from which downloads are accepted, here the local server. Its certificate
        // comes from the test's own authority, so that file has to be given for the TLS check to
        // succeed.
        environment.storageHost = "127.0.0.1";
        environment.downloadAuthorities = certificates.authorityFile();
        environment.relay = {"relay.example", std::move(origin)};
        environment.makeGeminiTransport = [this](NativeVoiceConfiguration configuration, std::vector<AnyValue::Map> history,
                                                 std::optional<NativeGeminiTransport::Relay> route,
                                                 NativeGeminiTransport::ContextLoader loader) {
            // Kept for the tests: the outer optional says that a transport was asked for, the
            // inner one whether it goes through a relay. Unset therefore means no transport, and
            // an inner empty value the direct route.
            relayed = route;
            NativeGeminiTransport::Environment transport;
            transport.sockets = relay.sockets();
            transport.capture = [state = audio.state] {
                auto capture = std::make_unique<FakeAudio::Capture>();
                capture->state = state;
                return capture;
            };
            transport.playback = [state = audio.state] {
                auto playback = std::make_unique<FakeAudio::Playback>();
                playback->state = state;
                return playback;
            };
            transport.timers = relay.timers;
            transport.live = GeminiLiveService{"ws://live.example/ws", "models/live", [](auto done) {
                                                   done(GeminiLiveService::Headers{{"Authorization", "Firebase t-9"}});
                                               }};
            return std::make_unique<NativeGeminiTransport>(std::move(configuration), std::move(history), route, std::move(loader),
                                                           transport);
        };
        // The prefix marks a text that went through the translation, so an error shown to the user
        // can be told from a raw key.
        environment.translate = [](std::string_view key) { return "T:" + std::string(key); };
        environment.defaults = defaults;
        return std::make_unique<NativeVoiceModel>(std::move(environment));
    }

    // Starts, lets the relay answer "ready" and returns the context text the model was given.
    std::string start(NativeVoiceModel& model, const std::string& chatID = "chat-1")
    {
        model.start(configuration, chatID, {}, std::nullopt, "nl");
        if (relay.log->callbacks.onOpen) relay.log->callbacks.onOpen();
        // Can be read only after the model's start, since that makes the transport and so decides
        // the route. The answer to the opening differs: "setupComplete" on the direct route,
        // "ready" from a relay.
        const bool direct = relayed && !*relayed;
        if (relay.log->callbacks.onText) relay.log->callbacks.onText(direct ? R"({"setupComplete":{}})" : R"({"type":"ready"})");
        // Looks for the first message with turns at its top level, the relay's form. On the direct
        // route the turns lie inside another object, so the result is empty there and those tests
        // do not use it.
        for (const auto& text : relay.log->texts)
            if (const auto message = JSONValue::parse(text); message && (*message)["turns"])
                return *(*(*(*message)["turns"])[0])["parts"]->operator[](0)->operator[]("text")->stringValue();
        return {};
    }

    TestSupport::TemporaryFolder folder{"gemini-session"};
    TestSupport::TestCertificates certificates;
    httplib::SSLServer server;
    std::unique_ptr<TestSupport::ServingThread> serving;
    // Atomic because the server's thread adds to it while the test reads it.
    std::atomic<std::size_t> endlessSent = 0;
    std::shared_ptr<CloudBackend::LocalBackend> engine;
    VoiceTesting::FakeBackend backend;
    RelayFixture relay;
    FakeAudio audio;
    NativeVoiceConfiguration configuration;
    // Unset until the model makes a transport. It keeps its value from one case to the next, so a
    // test that checks whether a transport was made has to reset it first.
    std::optional<std::optional<NativeGeminiTransport::Relay>> relayed;
    std::shared_ptr<DesktopCore::UserDefaults> defaults;
};

TEST_F(GeminiSession, StartsThroughTheRelayWithTheAssistantRoutesFile)
{
    backend.handlers["getAssistantAttachmentDownloadUrl"] = [](const AnyValue&) {
        // The file comes inside the answer itself. Its text differs from the ones on the server
        // and in the bucket, so the context shows which source was used.
        return AnyValue::map({{"dataBase64", DesktopCore::base64Encode(DesktopCore::bytesOf("in het antwoord"))}});
    };
    auto model = makeModel();
    EXPECT_EQ(start(*model), "[Document: notes.txt]\nin het antwoord");
    ASSERT_TRUE(relayed && *relayed);
    // The address from the backend is used as it came, on a subdomain of the configured relay
    // domain.
    EXPECT_EQ((*relayed)->url, "wss://eu.relay.example/voice");
    EXPECT_EQ(relay.log->origin, "https://app.example");
    EXPECT_EQ(relay.log->texts.front(), R"({"ticket":"ticket-9"})");
    const auto* request = backend.lastCall("createRealtimeClientSecret");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->payload["supportsGeminiLiveRelay"]->boolValue(), true);
    const auto* attachment = backend.lastCall("getAssistantAttachmentDownloadUrl");
    ASSERT_TRUE(attachment);
    // The attachment call is given 15 seconds, set by the caller.
    EXPECT_EQ(attachment->timeout, 15.0);
    EXPECT_EQ(*attachment->payload["kind"]->stringValue(), "file");
    EXPECT_TRUE(model->connected());
}

TEST_F(GeminiSession, UsageIsCheckpointedEveryFifteenSecondsAndAtStop)
{
    // A backend without a relay: the conversation goes direct, and its usage is the client's to count.
    backend.handlers["createRealtimeClientSecret"] = [](const AnyValue&) -> VoiceTesting::FakeBackend::Reply {
        return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::failedPrecondition, "no relay"));
    };
    defaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
    // The records are kept per tenant id and owner, so two people or schools on one machine do not
    // share a list.
    const std::string key = "native.gemini.usage.demoschool-tenant.demo-docent";
    // Something unexpected under the key gives way to a list with the new record only.
    (void)defaults->set(key, JSONValue::fromAny(AnyValue(AnyValue::Array{AnyValue::map({{"sessionId", "x"}}), AnyValue("kapot")})));
    backend.handlers["getAssistantAttachmentDownloadUrl"] = [](const AnyValue&) {
        return AnyValue::map({{"dataBase64", DesktopCore::base64Encode(DesktopCore::bytesOf("notities"))}});
    };
    // Reporting fails throughout the test, so the counts below show what the client keeps when the
    // backend cannot be reached.
    backend.handlers["reportGeminiLiveUsage"] = [](const AnyValue&) -> VoiceTesting::FakeBackend::Reply {
        return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::unavailable, "down"));
    };
    // Reads the store anew at each call; a missing key counts as an empty list.
    const auto stored = [&] {
        const auto value = defaults->value(key);
        return value ? *value->anyValue().arrayValue() : AnyValue::Array{};
    };
    // A record without the field gives -1, which no comparison below accepts.
    const auto outputSeconds = [](const AnyValue& record) { return record["outputAudioSeconds"]->numberValue().value_or(-1); };
    // Feeds the model's audio straight into the transport. At 48,000 bytes a second, the byte
    // count fixes the seconds expected in the record.
    const auto hear = [](NativeVoiceModel& model, std::size_t bytes) {
        GeminiLiveEvent audio;
        audio.audio = {Bytes(bytes)};
        dynamic_cast<NativeGeminiTransport*>(model.transport())->handleEvent(audio);
    };
    auto model = makeModel();
    start(*model);
    ASSERT_TRUE(model->connected());
    ASSERT_TRUE(relayed && !*relayed);
    EXPECT_TRUE(model->sessionID().starts_with("gemini_live_")) << "the access reply gave no usage session";
    relay.timers->advance(15s);
    // The first checkpoint comes while nothing has been heard. It writes nothing, so the two odd
    // entries are still in place.
    EXPECT_EQ(stored().size(), 2u) << "no record before any audio was exchanged";
    hear(*model, 48'000);
    // The next checkpoint is due a full 15 seconds after the last: one millisecond before it the
    // store is untouched.
    relay.timers->advance(14'999ms);
    EXPECT_EQ(stored().size(), 2u);
    relay.timers->advance(1ms);
    auto list = stored();
    // The first real record replaces both odd entries, the map without the needed fields as well
    // as the plain string.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(*list[0]["sessionId"]->stringValue(), model->sessionID());
    EXPECT_EQ(*list[0]["chatId"]->stringValue(), "chat-1");
    EXPECT_EQ(*list[0]["locale"]->stringValue(), "demoschool");
    EXPECT_TRUE(list[0]["startedAt"]->stringValue());
    EXPECT_DOUBLE_EQ(outputSeconds(list[0]), 1.0);
    hear(*model, 96'000);
    relay.timers->advance(15s);
    list = stored();
    ASSERT_EQ(list.size(), 1u) << "one record per session, the newest";
    // Each record holds the total since the start and not the part since the last checkpoint:
    // (48,000 + 96,000) / 48,000 = 3 s. That is why the newest can simply replace the one before
    // it.
    EXPECT_DOUBLE_EQ(outputSeconds(list[0]), 3.0);
    // The stop takes the last checkpoint, then the loop is over.
    hear(*model, 48'000);
    const auto first = model->sessionID();
    model->stop();
    list = stored();
    ASSERT_EQ(list.size(), 1u);
    // The last 48,000 bytes came after the latest checkpoint. Without the one at the stop this
    // second would be lost, and the record would stay at 3.
    EXPECT_DOUBLE_EQ(outputSeconds(list[0]), 4.0);

    // A later session's record comes after the earlier one's, which stays as it was.
    freshRelay();
    auto later = makeModel();
    start(*later, "chat-2");
    hear(*later, 24'000);
    relay.timers->advance(15s);
    list = stored();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(*list[0]["sessionId"]->stringValue(), first);
    EXPECT_DOUBLE_EQ(outputSeconds(list[0]), 4.0);
    EXPECT_EQ(*list[1]["chatId"]->stringValue(), "chat-2");
    // 24,000 bytes are half a second. The count starts anew with the session and does not go on
    // from the earlier 4 seconds.
    EXPECT_DOUBLE_EQ(outputSeconds(list[1]), 0.5);
    later->stop();

    // A relayed conversation is counted by the relay: no record, neither on the way nor at its stop;
    // its usage session is the one the access check named.
    backend.handlers["createRealtimeClientSecret"] = [](const AnyValue&) {
        return AnyValue::map({{"relayUrl", "wss://eu.relay.example/voice"}, {"value", "ticket-9"}});
    };
    backend.handlers["checkRealtimeAccess"] = [](const AnyValue&) { return AnyValue::map({{"allowed", true}, {"usageSessionId", "usage-7"}}); };
    freshRelay();
    // The direct sessions before this left a value behind; cleared, the check below proves that
    // this model made its own transport, with a relay.
    relayed.reset();
    auto relayedModel = makeModel();
    start(*relayedModel, "chat-3");
    ASSERT_TRUE(relayedModel->connected());
    ASSERT_TRUE(relayed && *relayed);
    EXPECT_EQ(relayedModel->sessionID(), "usage-7");
    hear(*relayedModel, 48'000);
    relay.timers->advance(15s);
    relayedModel->stop();
    // Still the two records of the direct sessions, although audio was heard, a checkpoint passed
    // and the conversation was stopped.
    EXPECT_EQ(stored().size(), 2u);
}

TEST_F(GeminiSession, UnusableDownloadsFallBackToTheBucket)
{
    struct Case {
        std::string path;
        std::string context;
    };
    // Each path names a source and the text that must reach the model. The server and the bucket
    // hold different texts for the same file name, so the text tells which of them was used. The
    // last address fails on its host, without any test server behind it.
    const std::vector<Case> cases{
        {"/notes.txt", "[Document: notes.txt]\nvan de route"},
        // A redirect is refused, not followed, even to a checked address.
        {"/hop", "[Document: notes.txt]\nuit de map"},
        {"/missing", "[Document: notes.txt]\nuit de map"},
        {"/big", "[Document: notes.txt]\nuit de map"},
        {"/endless", "[Document: notes.txt]\nuit de map"},
        {"https://storage.elsewhere.test/notes.txt", "[Document: notes.txt]\nuit de map"},
    };
    for (const auto& [path, context] : cases) {
        freshRelay();
        backend.calls.clear();
        const auto address = path.starts_with("https://") ? path : link(path.c_str());
        backend.handlers["getAssistantAttachmentDownloadUrl"] = [address](const AnyValue&) {
            // The data in the answer is not valid base64 and must be passed over, which brings the
            // address into play. So each case goes through two sources, and the bad ones through a
            // third.
            return AnyValue::map({{"dataBase64", "not base64!"}, {"url", address}});
        };
        auto model = makeModel();
        EXPECT_EQ(start(*model), context) << path;
        // The look-up of older paths belongs to the way through the bucket. A count of zero for
        // the good download shows that the bucket was not even tried.
        EXPECT_EQ(backend.count("resolveLegacyMediaPaths"), context.ends_with("uit de map") ? 1u : 0u) << path;
    }
    // The transfer stopped soon after the limit instead of reading the whole stream.
    EXPECT_LT(endlessSent.load(), 100'000'000u);
}

TEST_F(GeminiSession, ExactlyTheLimitIsAccepted)
{
    backend.handlers["getAssistantAttachmentDownloadUrl"] = [this](const AnyValue&) { return AnyValue::map({{"url", link("/exact")}}); };
    auto model = makeModel();
    // The label takes 22 characters, and the file follows in full. Together with the "/big" case
    // this fixes the limit to the byte: 33,554,432 is taken, one more is not.
    EXPECT_EQ(start(*model).size(), std::string("[Document: notes.txt]\n").size() + 33'554'432u);
}

TEST_F(GeminiSession, WithoutAChatOrARelay)
{
    {
        auto model = makeModel();
        // The assistant route works on a chat, so without a chat id it is not asked and the file
        // comes from the bucket.
        EXPECT_EQ(start(*model, ""), "[Document: notes.txt]\nuit de map");
        EXPECT_EQ(backend.count("getAssistantAttachmentDownloadUrl"), 0u);
    }
    // No usable relay in the answer: the direct route, and the ticket goes nowhere.
    freshRelay();
    backend.handlers["createRealtimeClientSecret"] = [](const AnyValue&) {
        // The host ends with the same letters as the relay domain but is no subdomain of it. The
        // endpoint is refused as a whole, so its ticket is dropped along with the address.
        return AnyValue::map({{"relayUrl", "wss://evilrelay.example/voice"}, {"value", "ticket-9"}});
    };
    auto model = makeModel();
    model->start(configuration, "chat-1", {}, std::nullopt, "nl");
    EXPECT_TRUE(relayed && !*relayed);
    EXPECT_EQ(relay.log->url, "ws://live.example/ws");
    ASSERT_TRUE(relay.log->callbacks.onOpen);
    relay.log->callbacks.onOpen();
    ASSERT_EQ(relay.log->texts.size(), 1u);
    // The one text sent is the setup, and the ticket does not appear anywhere in it.
    EXPECT_EQ(relay.log->texts[0].find("ticket-9"), std::string::npos);
    EXPECT_TRUE(JSONValue::parse(relay.log->texts[0])->operator[]("setup"));
    EXPECT_FALSE(model->error());
    EXPECT_TRUE(model->hasTransport());
}

// A tool call is stored with the user's message; when that message cannot be written the
// conversation ends with the generic failure instead of running the tool unrecorded.
TEST_F(GeminiSession, AToolCallWhoseMessageCannotBeStoredFailsTheConversation)
{
    struct Case {
        const char* name;
        VoiceEvent event;
    };
    // The same call as a relayed event would wrap it: the item is nested inside "event", where the
    // native form carries its fields at the top level.
    const auto call = AnyValue::map({{"type", "function_call"}, {"call_id", "c-1"}, {"name", "search_documents"}, {"arguments", "{}"}});
    // Both forms lead to the same tool, so both must obey the rule that storing comes first.
    const std::vector<Case> cases{
        {"model's function call", {{"type", AnyValue("native.function_call")}, {"call_id", AnyValue("c-1")},
                                   {"name", AnyValue("search_documents")}, {"arguments", AnyValue("{}")}}},
        {"relayed function call", {{"type", AnyValue("response.event")},
                                   {"event", AnyValue::map({{"type", "response.output_item.done"}, {"item", call}})}}},
    };
    backend.handlers["getAssistantAttachmentDownloadUrl"] = [](const AnyValue&) {
        return AnyValue::map({{"dataBase64", DesktopCore::base64Encode(DesktopCore::bytesOf("notities"))}});
    };
    for (const auto& [name, event] : cases) {
        freshRelay();
        auto model = makeModel();
        start(*model);
        ASSERT_TRUE(model->connected()) << name;
        // The event is given with the model's current operation, the mark that ties it to the
        // conversation now running.
        model->enqueueEvent(event, model->operation());
        // The translated generic text is shown and the connection is gone. That the tool never ran
        // is checked at the backend, by the count of its calls.
        EXPECT_EQ(model->error(), "T:CHAT.GENERIC_ERROR") << name;
        EXPECT_FALSE(model->connected()) << name;
        EXPECT_EQ(backend.count("executeRealtimeTool"), 0u) << name;
    }
}

// Only a backend that says it has no relay sends the conversation direct; a refusal or a lost
// connection is a failed start with the start's own message, no transport made.
TEST_F(GeminiSession, OnlyARelayTheBackendLacksLeadsToTheDirectRoute)
{
    using CloudBackend::BackendError;
    using CloudBackend::Service;
    using CloudBackend::StatusCode;
    struct Case {
        const char* name;
        BackendError error;
        bool direct;
    };
    // Service and status decide together. failedPrecondition from the functions service means the
    // backend has no relay, but from the attestation it means a refusal; likewise invalidArgument
    // leads to the direct route from functions and not from the sign-in service. Judging by the
    // status alone would send refused users on to the direct route.
    const std::vector<Case> cases{
        {"no relay", BackendError(Service::functions, StatusCode::failedPrecondition, "no relay"), true},
        {"relay not asked for", BackendError(Service::functions, StatusCode::invalidArgument, "bad request"), true},
        {"refused", BackendError(Service::functions, StatusCode::permissionDenied, "not allowed"), false},
        {"token look-up refused", BackendError(Service::auth, StatusCode::invalidArgument, "bad refresh token"), false},
        {"attestation refused", BackendError(Service::appCheck, StatusCode::failedPrecondition, "no attestation"), false},
        {"signed out", BackendError(Service::functions, StatusCode::unauthenticated, "no token"), false},
        {"lost connection",
         BackendError::connectionFailed(Service::functions, CloudBackend::ConnectionFailure::refused, "connection refused"), false},
    };
    for (const auto& [name, error, direct] : cases) {
        freshRelay();
        // Without the reset, a transport made in an earlier case would look like one made in this
        // one, and the check for "no transport" would read the old value.
        relayed.reset();
        backend.handlers["createRealtimeClientSecret"] = [error](const AnyValue&) -> VoiceTesting::FakeBackend::Reply {
            return std::unexpected(error);
        };
        auto model = makeModel();
        model->start(configuration, "chat-1", {}, std::nullopt, "nl");
        if (direct) {
            EXPECT_TRUE(relayed && !*relayed) << name << ": the direct route";
            EXPECT_EQ(relay.log->url, "ws://live.example/ws") << name;
            EXPECT_FALSE(model->error()) << name;
        } else {
            EXPECT_FALSE(relayed) << name << ": no transport";
            // Checked next to the transport: no socket was opened, so nothing at all went out
            // after the refusal.
            EXPECT_TRUE(relay.log->url.empty()) << name;
            EXPECT_EQ(model->error(), "T:CHAT.GENERIC_ERROR") << name;
            EXPECT_FALSE(model->hasTransport()) << name;
        }
    }

    // Without a cloud project there is no origin to show a relay: the backend is not asked for one.
    freshRelay();
    relayed.reset();
    // The calls add up over all the cases above, so the count is taken now and must be the same
    // after the start.
    const auto asked = backend.count("createRealtimeClientSecret");
    auto model = makeModel("");
    model->start(configuration, "chat-1", {}, std::nullopt, "nl");
    EXPECT_TRUE(relayed && !*relayed) << "the direct route";
    EXPECT_EQ(relay.log->url, "ws://live.example/ws");
    EXPECT_EQ(backend.count("createRealtimeClientSecret"), asked);
    EXPECT_FALSE(model->error());
}

} // namespace
} // namespace Korvane
