// The direct route for real: korvane-backend's stand-in live endpoint over a WebSocket, reached
// through the Qt WebSockets socket as the demo teacher signed in over REST, after the backend said
// it has no relay for her conversation.

#include "Korvane/Media/QtRelaySocket.h"
#include "Korvane/Voice/FirebaseGeminiChannel.h"
#include "Korvane/Voice/GeminiLiveProtocol.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/BackendSeed.h"
#include "CloudBackend/Server/BackendServer.h"
#include "CloudBackend/Server/LiveSessionServer.h"
#include "CloudBackend/Server/VoiceFunctions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <mutex>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using namespace std::chrono_literals;

bool spinUntil(const std::function<bool()>& condition, int milliseconds = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more after the loop, so a condition that comes true in the last round of events
    // still counts.
    return condition();
}

QCoreApplication& application()
{
    // Qt keeps references to argc and argv for as long as the application lives, so they are
    // static and not locals.
    static int argc = 1;
    static char name[] = "GeminiLiveTests";
    static char* argv[] = {name, nullptr};
    // A process can have one application object, so one that another test made is used again. It
    // is never deleted.
    static auto* app = QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *app;
}

// 16 kHz PCM: a loud square wave for `speech` seconds, then `quiet` seconds of silence.
DesktopCore::Bytes utterance(double speech, double quiet)
{
    DesktopCore::Bytes pcm;
    const auto loud = static_cast<std::size_t>(speech * 16000);
    // The two lengths are cut to whole samples: 0.5 and 1.0 seconds give 8,000 loud samples out of
    // 24,000.
    const auto total = loud + static_cast<std::size_t>(quiet * 16000);
    for (std::size_t sample = 0; sample < total; ++sample) {
        // The sign changes every 20 samples, which is a 400 Hz wave at 16 kHz.
        const std::int16_t value = sample < loud ? ((sample / 20) % 2 ? 8000 : -8000) : 0;
        // Low byte first, as the PCM is sent: -8000 is 0xE0C0 and becomes 0xC0, 0xE0.
        pcm.push_back(static_cast<std::uint8_t>(value & 0xFF));
        pcm.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    }
    return pcm;
}

class GeminiLive : public ::testing::Test {
protected:
    // The order counts. The seed brings the teacher's account, the functions are registered before
    // the server takes calls, and the REST client needs the address that the server has only once
    // it runs.
    void SetUp() override
    {
        application();
        CloudBackend::LocalBackendOptions options;
        // A low count keeps the password hashing, and with it each test's sign-in, short.
        options.passwordIterations = 1000;
        local = *CloudBackend::LocalBackend::open(options);
        ASSERT_TRUE(CloudBackend::applySeedFile(*local, KORVANE_DEMO_SEED_FOLDER));
        // No relay: the backend answers a relay request with failed-precondition.
        CloudBackend::registerVoiceFunctions(local, std::nullopt);
        server = std::move(*CloudBackend::BackendServer::start(local));
        CloudBackend::LiveSessionOptions liveOptions;
        liveOptions.onSetup = [this](const DesktopCore::JSONValue& setup) {
            // Setups arrive from the live server while the test runs, so the list is touched under
            // this mutex alone, here, in setupCount() and in the test that reads one.
            std::lock_guard lock(mutex);
            setups.push_back(setup);
        };
        live = std::move(*CloudBackend::LiveSessionServer::start(local, liveOptions));
        rest = CloudBackend::RestBackend::create(
            CloudBackend::RestSettings::forLocalServer(server->address(), local->options().projectID, local->options().storageBucket));
        // Set before signing in, because the account is looked up within this tenant.
        rest->auth()->setTenantID("demoschool-tenant");
        ASSERT_TRUE(rest->auth()->signInWithPassword("docent@demoschool.test", "demo-docent-2024"));
        configuration.model = "gemini-live";
        configuration.geminiVoice = "Puck";
        configuration.language = "nl";
        configuration.tools = {{{"name", AnyValue("search_documents")}}};
    }

    // Describes the live endpoint as the channel wants it. Without a token the signed-in teacher's
    // own is used; a token given here is sent as it stands, which is how a test presents a bad
    // one.
    GeminiLiveService service(std::optional<std::string> token = std::nullopt)
    {
        GeminiLiveService made;
        made.url = live->baseURL() + std::string(GeminiLiveProtocol::endpointPath) + "eu";
        made.model = "projects/" + local->options().projectID + "/locations/eu/publishers/google/models/gemini-3.8-live";
        // The headers are made on each request, so the token is fetched then. The auth object is
        // captured by shared pointer and stays alive with the callback.
        made.headers = [auth = rest->auth(), token](std::function<void(std::optional<GeminiLiveService::Headers>)> done) {
            const auto signedIn = auth->idToken();
            done(GeminiLiveService::Headers{{"x-goog-api-key", "local"},
                                            {"Authorization", "Firebase " + token.value_or(signedIn ? signedIn->token : "")}});
        };
        return made;
    }

    using Outcome = std::expected<std::unique_ptr<FirebaseGeminiChannel>, GeminiFailure>;
    // Two layers of result: the optional is empty when no answer came in time, and the expected
    // inside it holds the channel or the reason for the failure. Callers check the outer one
    // first.
    std::optional<Outcome> open(const GeminiLiveService& to)
    {
        std::optional<Outcome> outcome;
        FirebaseGeminiChannel::connect([] { return std::make_unique<QtRelaySocket>(); }, VoiceTimers::qt(), to, configuration,
                                       [&](Outcome result) { outcome = std::move(result); });
        EXPECT_TRUE(spinUntil([&] { return outcome.has_value(); }));
        return outcome;
    }

    // The number of sessions the endpoint accepted a setup for; zero means that a caller got no
    // further than the door.
    std::size_t setupCount()
    {
        std::lock_guard lock(mutex);
        return setups.size();
    }

    std::shared_ptr<CloudBackend::LocalBackend> local;
    std::unique_ptr<CloudBackend::BackendServer> server;
    std::unique_ptr<CloudBackend::LiveSessionServer> live;
    std::shared_ptr<CloudBackend::Backend> rest;
    NativeVoiceConfiguration configuration;
    std::mutex mutex;
    std::vector<DesktopCore::JSONValue> setups;
};

TEST_F(GeminiLive, WithoutARelayTheDirectSessionOpensOnItsSetupAndAnswersTheUtterance)
{
    // What sends the conversation direct: the backend has no relay for it.
    const auto request = configuration.relaySessionRequest("demoschool", "nl", std::string("chat-1"));
    const auto secret = rest->functions("europe-west1")->call("createRealtimeClientSecret", AnyValue(request), 30s, {});
    // The refusal is the expected result here: it is the code that tells the client to go direct,
    // so another error would not do.
    ASSERT_FALSE(secret);
    EXPECT_EQ(secret.error().code, CloudBackend::StatusCode::failedPrecondition);

    auto outcome = open(service());
    ASSERT_TRUE(outcome && outcome->has_value());
    ASSERT_EQ(setupCount(), 1u);
    {
        std::lock_guard lock(mutex);
        const auto& setup = setups.front();
        EXPECT_EQ(*setup["model"]->stringValue(), "projects/korvane-local/locations/eu/publishers/google/models/gemini-3.8-live");
        EXPECT_EQ(setup["tools"]->arrayValue()->size(), 2u) << "Google Search and search_documents";
        EXPECT_EQ(*(*(*(*setup["generationConfig"])["speechConfig"])["voiceConfig"])["prebuiltVoiceConfig"]->operator[]("voiceName")->stringValue(),
                  "Puck");
    }
    // A reference to the pointer inside the outcome, not a copy, so the reset in the end handler
    // below empties this same pointer and the last check can see it.
    auto& channel = **outcome;
    std::size_t audioBytes = 0;
    std::vector<GeminiLiveEvent> completed;
    std::optional<GeminiFailure> ended;
    channel->setHandlers({[&](GeminiLiveEvent event) {
                              for (const auto& chunk : event.audio) audioBytes += chunk.size();
                              // Audio is added up from every event, but only the event that closes
                              // a turn is kept, and it carries the token counts checked below.
                              if (event.turnComplete) completed.push_back(event);
                          },
                          [&](std::optional<GeminiFailure> failure) {
                              ended = failure;
                              // As the transport does when the conversation ends under it.
                              channel.reset();
                          }});
    // Half a second of speech and a second of quiet, in the 40 ms pieces the microphone sends.
    const auto pcm = utterance(0.5, 1.0);
    // 1,280 bytes are 640 samples, or 40 ms at 16 kHz. The 48,000 bytes make 37 full pieces and
    // one of 640 bytes.
    for (std::size_t at = 0; at < pcm.size(); at += 1280)
        channel->sendAudio(std::span<const std::uint8_t>(pcm).subspan(at, std::min<std::size_t>(1280, pcm.size() - at)));
    ASSERT_TRUE(spinUntil([&] { return !completed.empty(); }));
    // Half a second at 24 kHz is 12,000 samples of two bytes. Had the quiet second been sent back
    // too, there would be 72,000 bytes.
    EXPECT_EQ(audioBytes, 24'000u) << "the half second said back at 24 kHz";
    EXPECT_TRUE(completed.front().inputTokens && completed.front().outputTokens);
    // The end of a turn is not the end of the session, so the end handler must not have run yet.
    EXPECT_FALSE(ended);

    // The service going away ends the events, and the channel may go in their last handler.
    live->stop();
    ASSERT_TRUE(spinUntil([&] { return ended.has_value(); }));
    EXPECT_EQ(*ended, GeminiFailure::session);
    // The channel was destroyed from inside its own handler, so it must not touch its members
    // after making that call.
    EXPECT_FALSE(channel);
}

// Both halves give a failure as the outcome and leave the list of setups empty: first a token the
// endpoint does not accept, then no headers at all.
TEST_F(GeminiLive, ACallerWithoutAValidTokenGetsNoSession)
{
    const auto outcome = open(service("not-a-token"));
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(outcome->has_value());
    EXPECT_EQ(outcome->error(), GeminiFailure::session);
    EXPECT_EQ(setupCount(), 0u);

    // And with none at all: the channel does not open the socket.
    auto withoutCredentials = service();
    withoutCredentials.headers = [](std::function<void(std::optional<GeminiLiveService::Headers>)> done) { done(std::nullopt); };
    const auto refused = open(withoutCredentials);
    ASSERT_TRUE(refused && !refused->has_value());
    EXPECT_EQ(setupCount(), 0u);
}

// Uses a bare WebSocket because the channel would send its setup by itself, and this test needs a
// first message that is something else.
TEST_F(GeminiLive, TheEndpointWantsTheSetupFirst)
{
    QWebSocket socket;
    QNetworkRequest request(QUrl(QString::fromStdString(service().url)));
    // A valid token, so that the closing can only be about the message and not about who is
    // calling.
    request.setRawHeader("Authorization", QByteArray::fromStdString("Firebase " + rest->auth()->idToken()->token));
    bool closed = false;
    // Sent as soon as the socket opens, which makes an audio message the first thing the endpoint
    // reads.
    QObject::connect(&socket, &QWebSocket::connected, [&] { socket.sendTextMessage(QString::fromStdString(GeminiLiveProtocol::audioMessage({}))); });
    QObject::connect(&socket, &QWebSocket::disconnected, [&] { closed = true; });
    socket.open(request);
    ASSERT_TRUE(spinUntil([&] { return closed; }));
    // The close code tells this apart from a dropped connection, which would also set the flag.
    EXPECT_EQ(socket.closeCode(), QWebSocketProtocol::CloseCodeWrongDatatype);
    EXPECT_EQ(setupCount(), 0u);
}

} // namespace
} // namespace Korvane
