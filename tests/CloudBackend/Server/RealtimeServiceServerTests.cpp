// korvane-backend's realtime voice stand-in driven by the client's own transport over webrtcbin:
// the teacher's voice chat on an OpenAI model, a spoken turn played into a private PulseAudio
// capture, the model's words from a fake Ollama-compatible server; and the refusals of its HTTPS
// endpoints.

#include "Korvane/Media/GstRtcPeer.h"
#include "Korvane/Voice/NativeVoiceModel.h"
#include "Korvane/Voice/RealtimeTransport.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Server/BackendSeed.h"
#include "CloudBackend/Server/RealtimeServiceServer.h"
#include "CloudBackend/Server/VoiceFunctions.h"
#include "DesktopCore/HttpClient.h"
#include "DesktopCore/JSONValue.h"

#include "support/FakeOllamaServer.h"
#include "support/PulseAudioServer.h"
#include "support/TemporaryFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace CloudBackend {
namespace {

using DesktopCore::AnyValue;
using Korvane::NativeVoiceModel;

// This raw recording is read from a system path, so the machine needs pocketsphinx's test data
// installed. The spoken tests expect the word "forward" to be recognised in it.
const std::filesystem::path goForward = "/usr/share/pocketsphinx/test/data/goforward.raw";
constexpr const char* voiceChat = "demo-spraakchat-01";
// Must match the "content" scripted in SetUp word for word, because the transcript and the stored
// response are compared with it by equality.
constexpr const char* spokenAnswer = "Ten meters forward it is.";

// Runs the Qt event loop on the test's own thread until the condition holds or the time is up.
// Callbacks that are delivered through that loop make no progress unless something spins here. A
// callback that blocks can push the wait past its limit, since the clock is read between batches
// of events.
bool spinUntil(const std::function<bool()>& condition, int milliseconds = 60'000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more after the loop, so a condition that came true in the last batch of events
    // still counts as met.
    return condition();
}

// Qt's event loop needs an application object. It is made once per process and kept until exit, so
// later tests reuse it.
void ensureApplication()
{
    // QCoreApplication keeps references to argc and argv for as long as it lives, hence static
    // storage instead of locals that would be gone when this returns.
    static int argc = 1;
    static char name[] = "RealtimeServiceServerTests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// Holds the server under test, the embedded backend and the fake model server for one test. The
// callbacks made in environment() capture this fixture, so a NativeVoiceModel has to be a local of
// the test body, which is destroyed before the fixture is.
class RealtimeServiceServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        // Builds a throwaway peer from a synthetic tone and a sink that discards, so the media
        // plugins are probed without any sound device. A skip in SetUp also keeps the test body
        // from running.
        if (!Korvane::GstRtcPeer::create({}, {"audiotestsrc is-live=true", "fakesink"})) GTEST_SKIP() << "webrtcbin, libnice or Opus is missing";
        // The service is not started here, because a test chooses its own model server. The counts
        // 12 and 7 come back in the check of the stored token usage.
        ollama.script("api/chat", TestSupport::FakeOllamaReply::json(
                                      R"({"message":{"role":"assistant","content":"Ten meters forward it is."},"done":true,)"
                                      R"("prompt_eval_count":12,"eval_count":7})"));
    }

    // The order matters: the service starts first because the voice functions are registered with
    // its address, key and authority file, and the seed goes in before the sign-in because it
    // brings the teacher's account.
    void startService(std::string modelServer)
    {
        auto started = RealtimeServiceServer::start({0, std::move(modelServer), folder.path() / "authority.pem"});
        ASSERT_TRUE(started) << started.error().description();
        service = std::move(*started);
        LocalBackendOptions options;
        options.passwordIterations = 1000;
        engine = *LocalBackend::open(options);
        ASSERT_TRUE(applySeedFile(*engine, KORVANE_DEMO_SEED_FOLDER));
        registerVoiceFunctions(engine, RealtimeServiceSettings{service->baseURL(), service->serviceKey(), service->authorityFile()});
        auto auth = engine->auth();
        // The account belongs to this tenant, so the tenant is set before the password is tried.
        auth->setTenantID("demoschool-tenant");
        ASSERT_TRUE(auth->signInWithPassword("docent@demoschool.test", "demo-docent-2024"));
    }

    // The teacher's session as the window makes it: the backend's functions, its documents, webrtcbin
    // hearing the private PulseAudio server's monitor.
    NativeVoiceModel::Environment environment()
    {
        NativeVoiceModel::Environment environment;
        environment.tenant.tenant = "demoschool";
        environment.tenant.tenantId = "demoschool-tenant";
        environment.owner = "demo-docent";
        // Answers synchronously: "done" has run by the time the call returns. The timeout the
        // model passes is ignored in favour of a fixed 60 seconds. The functions handle is
        // captured by value and stays alive with the callback.
        environment.call = [functions = engine->functions("europe-west1")](std::string name, AnyValue payload, std::optional<double>,
                                                                           std::function<void(NativeVoiceModel::Reply)> done) {
            done(functions->call(name, payload, std::chrono::seconds(60), {}));
        };
        // Two databases are handed over: the tenant's named one, where turn() later finds the
        // messages, and the default one for files.
        environment.database = engine->firestore("demoschool");
        environment.fileDatabase = engine->firestore();
        environment.makeRealtimeTransport = [this] {
            // Posts the SDP offer with a blocking request, so the event loop stands still until
            // the reply is there. "done" is called once on either path.
            Korvane::OfferPoster poster = [this](std::string url, std::string secret, std::string sdp,
                                                 std::function<void(std::expected<Korvane::OfferReply, Korvane::TransportError>)> done) {
                DesktopCore::HttpRequest request;
                request.method = "POST";
                request.url = url;
                request.headers = {{"Authorization", "Bearer " + secret}, {"Content-Type", "application/sdp"}};
                request.body = sdp;
                request.certificateAuthorities = service->authorityFile();
                const auto sent = http.send(request);
                // Just a request without any reply becomes a TransportError. An HTTP refusal such
                // as 401 is passed on below as a reply with its status, for the transport to
                // judge.
                if (!sent) return done(std::unexpected(Korvane::TransportError(Korvane::TransportFailure::network, "HttpError", static_cast<long>(sent.error().failure), sent.error().message)));
                Korvane::OfferReply reply{sent->status, sent->body, std::nullopt};
                // Without the header "location" stays empty. The value is copied into a string
                // because the reply it comes from ends with this callback.
                if (const auto location = sent->header("Location")) reply.location = std::string(*location);
                done(reply);
            };
            // Sound comes in from PulseAudio, while the answer's audio is discarded without being
            // paced by a clock. The second address ends in ".invalid", a name reserved never to
            // resolve, so a call that chose it would fail instead of leaving the machine.
            return std::make_unique<Korvane::NativeRealtimeTransport>(Korvane::GstRtcPeer::factory({"pulsesrc", "fakesink sync=false"}),
                                                                      poster, Korvane::VoiceTimers::qt(),
                                                                      Korvane::OpenAIRealtimeEndpoint{service->baseURL(), "https://eu.invalid/v1"});
        };
        return environment;
    }

    // The shared starting point of the conversations. It returns a fresh value, so a test can
    // change one field, as the "gpt-live-1" test does with the model, without touching the others.
    static Korvane::NativeVoiceConfiguration configuration()
    {
        Korvane::NativeVoiceConfiguration configuration;
        configuration.model = "gpt-realtime-2.1";
        configuration.voice = "marin";
        configuration.language = "en";
        configuration.transcriptionModel = "gpt-4o-transcribe";
        return configuration;
    }

    // Reads the stored message of a session afresh on each call, which makes it fit for polling. A
    // failed query, no match or a document without fields gives an empty map, so callers test
    // contains() before at().
    AnyValue::Map turn(const std::string& session) const
    {
        const auto messages = engine->firestore("demoschool")
                                  ->collection("chatberichten")
                                  .where("realtimeSessionId", FilterOperator::equal, AnyValue(session))
                                  .get();
        return messages && !messages->empty() && messages->documents.front().fields ? *messages->documents.front().fields : AnyValue::Map{};
    }

    // Members are destroyed from the bottom up: the service goes before the fake model server it
    // asks and before the folder that holds its authority file.
    TestSupport::TemporaryFolder folder;
    TestSupport::FakeOllamaServer ollama;
    std::unique_ptr<RealtimeServiceServer> service;
    std::shared_ptr<LocalBackend> engine;
    DesktopCore::HttpClient http;
};

// The whole round trip: connect, speak, recognise, ask the model server, speak the answer, store
// the turn and its usage, hang up.
TEST_F(RealtimeServiceServerTest, ASpokenTurnIsAnsweredByTheModelServerAndStored)
{
    // Declared before the model so that it is up when pulsesrc connects and still there when the
    // model is destroyed.
    TestSupport::PulseAudioServer pulse;
    if (!pulse.running()) GTEST_SKIP() << pulse.error();
    startService(ollama.baseURL());
    NativeVoiceModel model(environment());
    model.start(configuration(), voiceChat, {}, std::nullopt, "en");
    // start() does not wait for the connection. Waiting for an error as well ends the spin at once
    // on failure, and the next line then prints the reason instead of a timeout.
    ASSERT_TRUE(spinUntil([&] { return model.connected() || model.error(); }));
    ASSERT_FALSE(model.error()) << *model.error();
    EXPECT_EQ(service->openCalls(), 1u);

    // Played after the connection stands, or the start of the sentence would be spoken with nobody
    // listening.
    pulse.play(goForward);
    // Compares the complete text, so a transcript that is still growing does not end the wait.
    ASSERT_TRUE(spinUntil([&] { return model.assistantTranscript() == spokenAnswer || model.error(); }))
        << model.assistantTranscript();
    ASSERT_FALSE(model.error()) << *model.error();
    EXPECT_NE(model.userTranscript().find("forward"), std::string::npos) << "the offline recogniser heard: " << model.userTranscript();
    // The model was asked with what was heard.
    const auto asked = ollama.requests("api/chat");
    // A count of one also shows that the recording was taken as a single turn and not split at a
    // pause.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked.front().body.find("forward"), std::string::npos) << asked.front().body;

    // The message is written some time after the transcript is complete, so it is polled. Until it
    // exists the map is empty and contains() stops the expression before at() would throw.
    ASSERT_TRUE(spinUntil([&] { return turn(model.sessionID()).contains("status") && *turn(model.sessionID()).at("status").stringValue() == "afgerond"; }));
    const AnyValue stored(turn(model.sessionID()));
    EXPECT_EQ(*stored["response"]->stringValue(), spokenAnswer);
    EXPECT_NE(stored["prompt"]->stringValue()->find("forward"), std::string::npos);
    // 12 prompt and 7 answer tokens of the model, and a token for every 40 ms of audio either way.
    EXPECT_GT(*(*stored["tokenUsage"])["inputTokens"]->intValue(), 12);
    // Strictly more than the text's own count: one second of speech adds 1000 / 40 = 25 tokens, so
    // exactly 7 would mean that the audio was left out.
    EXPECT_GT(*(*stored["tokenUsage"])["outputTokens"]->intValue(), 7);
    // The backend watches the call by the identifier in "Location".
    const auto watches = engine->firestore("demoschool")->collection("realtimeUsage").where("kind", FilterOperator::equal, AnyValue("watch")).get();
    ASSERT_TRUE(watches && watches->size() == 1u);
    EXPECT_TRUE((*AnyValue(*watches->documents.front().fields)["payload"])["callId"]->stringValue()->starts_with("rtc_"));

    // Hanging up ends the call on the service's side.
    model.stop();
    EXPECT_TRUE(spinUntil([&] { return service->openCalls() == 0; }, 20'000));
}

// The connection still succeeds, because the model server is first needed when a turn has been
// spoken. The failure therefore shows up after the recording is played, not at the start.
TEST_F(RealtimeServiceServerTest, WithoutAModelServerTheTurnFailsSayingSo)
{
    TestSupport::PulseAudioServer pulse;
    if (!pulse.running()) GTEST_SKIP() << pulse.error();
    startService(TestSupport::FakeOllamaServer::refusingBaseURL());
    NativeVoiceModel model(environment());
    model.start(configuration(), voiceChat, {}, std::nullopt, "en");
    ASSERT_TRUE(spinUntil([&] { return model.connected() || model.error(); }));
    ASSERT_FALSE(model.error()) << *model.error();
    pulse.play(goForward);
    ASSERT_TRUE(spinUntil([&] { return model.error().has_value(); })) << "the service's error event ends the conversation";
    EXPECT_FALSE(model.connected());
    // The fixture's own fake server is running but was not configured, so a request there would
    // mean the service had found another way to an answer.
    EXPECT_TRUE(ollama.requests("api/chat").empty());
}

TEST_F(RealtimeServiceServerTest, StoppingTheServiceEndsItsCalls)
{
    TestSupport::PulseAudioServer pulse;
    if (!pulse.running()) GTEST_SKIP() << pulse.error();
    startService(ollama.baseURL());
    NativeVoiceModel model(environment());
    model.start(configuration(), voiceChat, {}, std::nullopt, "en");
    ASSERT_TRUE(spinUntil([&] { return model.connected() || model.error(); }));
    ASSERT_FALSE(model.error()) << *model.error();
    ASSERT_EQ(service->openCalls(), 1u);
    service->stop();
    // Checked without spinning the event loop, so stop() itself has to have ended the calls by the
    // time it returns.
    EXPECT_EQ(service->openCalls(), 0u);
    // The caller sees its channel close and ends the conversation.
    EXPECT_TRUE(spinUntil([&] { return !model.connected(); }));
}

// "gpt-live-1" exchanges its offer through the backend, which posts it with the service key: the
// call's identifier comes back from "Location" as the session's.
TEST_F(RealtimeServiceServerTest, TheBackendsOwnExchangeOpensACallNamedByItsLocation)
{
    TestSupport::PulseAudioServer pulse;
    if (!pulse.running()) GTEST_SKIP() << pulse.error();
    startService(ollama.baseURL());
    NativeVoiceModel model(environment());
    auto live = configuration();
    live.model = "gpt-live-1";
    model.start(live, voiceChat, {}, std::nullopt, "en");
    ASSERT_TRUE(spinUntil([&] { return model.connected() || model.error(); }));
    ASSERT_FALSE(model.error()) << *model.error();
    EXPECT_TRUE(model.sessionID().starts_with("rtc_")) << model.sessionID();
    EXPECT_EQ(service->openCalls(), 1u);
    model.stop();
    EXPECT_TRUE(spinUntil([&] { return service->openCalls() == 0; }));
}

TEST_F(RealtimeServiceServerTest, RefusesWhatIsNotACallOfItsOwn)
{
    startService(ollama.baseURL());
    // Gives the HTTP status, or -1 when no reply came, which matches none of the statuses expected
    // below.
    const auto post = [&](const std::string& path, const std::string& authorization, const std::string& type, const std::string& body) {
        DesktopCore::HttpRequest request;
        request.method = "POST";
        request.url = service->baseURL() + path;
        request.headers = {{"Content-Type", type}};
        // An empty string leaves the header out altogether, which is a different request from one
        // with an empty header.
        if (!authorization.empty()) request.headers.push_back({"Authorization", authorization});
        request.body = body;
        request.certificateAuthorities = service->authorityFile();
        const auto reply = http.send(request);
        return reply ? reply->status : -1;
    };
    // Asks for a client secret with the service key. No reply, unreadable JSON and a missing or
    // non-string "value" all end as an empty string, which the prefix check that follows rejects.
    const auto secretReply = [&] {
        DesktopCore::HttpRequest request;
        request.method = "POST";
        request.url = service->baseURL() + "/realtime/client_secrets";
        request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + service->serviceKey()}};
        request.body = R"({"session":{"type":"realtime","model":"gpt-realtime-2.1","instructions":"Be brief."}})";
        request.certificateAuthorities = service->authorityFile();
        const auto reply = http.send(request);
        const auto parsed = reply ? DesktopCore::JSONValue::parse(reply->body) : std::unexpected(DesktopCore::JSONError{});
        return parsed && (*parsed)["value"] && (*parsed)["value"]->stringValue() ? *(*parsed)["value"]->stringValue() : std::string();
    };
    const auto secret = secretReply();
    ASSERT_TRUE(secret.starts_with("ek_"));
    const std::string noChannel = "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n";
    // Has the data channel section that the other offer lacks, so it gets past that check and is
    // refused for its unreadable lines instead.
    const std::string garbled = "v=0\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=ice-ufrag:\x01\xff\r\nc=IN\r\n";
    // The 401 rows for a call carry the garbled offer, which is worth 400 once authorised, so they
    // also show that authorization is judged before the body. The row with the wrong content type
    // uses a valid secret, so its 400 can't come from the secret.
    struct Case {
        const char* what;
        std::string path, authorization, type, body;
        int status;
    } cases[] = {
        {"a secret without the service key", "/realtime/client_secrets", "Bearer sk-other", "application/json", "{}", 401},
        {"a secret for a body that is not JSON", "/realtime/client_secrets", "Bearer " + service->serviceKey(), "application/json", "{", 400},
        {"a call without authorization", "/realtime/calls", "", "application/sdp", garbled, 401},
        {"a call with a secret it never gave", "/realtime/calls", "Bearer ek_unknown", "application/sdp", garbled, 401},
        {"a call that is not SDP", "/realtime/calls", "Bearer " + secret, "application/json", "{}", 400},
        {"an offer without a data channel", "/realtime/calls", "Bearer " + service->serviceKey(), "application/sdp", noChannel, 400},
        {"an offer webrtcbin cannot read", "/realtime/calls", "Bearer " + service->serviceKey(), "application/sdp", garbled, 400},
    };
    for (const auto& check : cases) EXPECT_EQ(post(check.path, check.authorization, check.type, check.body), check.status) << check.what;
    // Also covers the offers that passed authorization: a refused one leaves no half-open call
    // behind.
    EXPECT_EQ(service->openCalls(), 0u);
}

} // namespace
} // namespace CloudBackend
