// The WebRTC peer over webrtcbin against a real one (aiortc, started by the test on 127.0.0.1
// over HTTPS with the test's own authority): the offer and answer, the data channel "oai-events",
// the session's configuration and Opus audio; then the exchange route through the backend's
// functions, with the session's messages written by scripted service events.

#include "Korvane/Media/GstRtcPeer.h"
#include "Korvane/Voice/NativeVoiceModel.h"
#include "Korvane/Voice/RealtimeTransport.h"
#include "Korvane/Voice/VoiceTransport.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Server/BackendSeed.h"
#include "CloudBackend/Server/VoiceFunctions.h"
#include "DesktopCore/HttpClient.h"
#include "DesktopCore/JSONValue.h"

#include "support/TemporaryFolder.h"
#include "support/TestCertificates.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;

// The deadline is checked only between evaluations, so a condition that blocks can overrun it by
// its own duration; stats(), for instance, may wait five seconds.
bool spinUntil(const std::function<bool()>& condition, int milliseconds = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "LiveVoicePeerTests";
    static char* argv[] = {name, nullptr};
    static auto* app = QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *app;
}

// The aiortc service with its certificate, its port once listening.
class TestPeerService {
public:
    // Everything the Python process reads, the certificate, the key and the script, must be on
    // disk before it starts. If the start fails at any point `port` stays 0, which is what the
    // tests check first.
    explicit TestPeerService(const std::filesystem::path& folder, const std::string& script = "[]")
        : certificates((folder / "authority.pem").string())
    {
        const auto certificate = folder / "server.pem";
        const auto key = folder / "server-key.pem";
        FILE* file = std::fopen(certificate.c_str(), "w");
        PEM_write_X509(file, certificates.serverCertificate());
        std::fclose(file);
        file = std::fopen(key.c_str(), "w");
        PEM_write_PrivateKey(file, certificates.serverKey(), nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(file);
        // The temporary stream is closed at the end of this statement, so the script is completely
        // written before the process can open it.
        std::ofstream(folder / "script.json") << script;
        // Only the error output goes through to the test's own; standard output stays readable
        // here because the port is announced on it.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(KORVANE_TEST_PEER), QStringLiteral("--cert"), QString::fromStdString(certificate.string()),
                       QStringLiteral("--key"), QString::fromStdString(key.string()), QStringLiteral("--script"),
                       QString::fromStdString((folder / "script.json").string())});
        if (!process.waitForStarted(10000)) return;
        // The wait also ends when the process exits, so a service that fails on startup costs no
        // thirty seconds; the line read next is then empty or an incomplete announcement.
        spinUntil([this] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, 30000);
        const auto line = QString::fromUtf8(process.readLine()).trimmed();
        // The prefix is 13 characters long, so "listening on 40123" gives 40123. Text that is not
        // a number gives 0, the same as no announcement.
        if (line.startsWith(QStringLiteral("listening on "))) port = line.mid(13).toInt();
    }
    ~TestPeerService()
    {
        // The process is killed and then awaited, so that it is gone before the QProcess member is
        // destroyed and before the folder with its files is removed.
        process.kill();
        process.waitForFinished(5000);
    }

    std::string base() const { return "https://127.0.0.1:" + std::to_string(port) + "/v1"; }

    // A failed request or a body that is not JSON gives an empty value, which polling conditions
    // read as "not yet" and try again.
    AnyValue stats()
    {
        DesktopCore::HttpRequest request;
        request.url = base() + "/test/stats";
        request.certificateAuthorities = certificates.authorityFile();
        // A busy peer must not hold the polling loop past its own deadline.
        request.timeout = std::chrono::seconds(5);
        const auto reply = http.send(request);
        if (!reply) return {};
        const auto parsed = DesktopCore::JSONValue::parse(reply->body);
        return parsed ? parsed->anyValue() : AnyValue();
    }

    // The returned function refers to this service, so the service must outlive each transport
    // that holds it. It sends synchronously: `done` is called before the function returns, exactly
    // once, with either a network error or the reply.
    OfferPoster poster()
    {
        return [this](std::string url, std::string secret, std::string sdp,
                      std::function<void(std::expected<OfferReply, TransportError>)> done) {
            DesktopCore::HttpRequest request;
            request.method = "POST";
            request.url = url;
            request.headers = {{"Authorization", "Bearer " + secret}, {"Content-Type", "application/sdp"}};
            request.body = sdp;
            request.timeout = std::chrono::seconds(30);
            request.certificateAuthorities = certificates.authorityFile();
            const auto sent = http.send(request);
            if (!sent) return done(std::unexpected(TransportError(TransportFailure::network, "HttpError", static_cast<long>(sent.error().failure), sent.error().message)));
            // The HTTP status is handed on as it came, for the transport to judge. "Location" is
            // optional and carries the identifier of the call, which becomes the transport's
            // callID().
            OfferReply reply{sent->status, sent->body, std::nullopt};
            if (const auto location = sent->header("Location")) reply.location = std::string(*location);
            done(reply);
        };
    }

    TestSupport::TestCertificates certificates;
    QProcess process;
    int port = 0;
    DesktopCore::HttpClient http;
};

// A tone takes the microphone's place, so no sound hardware is needed. The live source produces
// audio in real time, as a microphone would, and the sink throws the received audio away without
// waiting for the clock.
GstRtcPeer::Options testTone()
{
    GstRtcPeer::Options options;
    options.source = "audiotestsrc is-live=true wave=sine volume=0.4";
    options.sink = "fakesink sync=false";
    return options;
}

class LiveVoicePeer : public ::testing::Test {
protected:
    // A machine without the Python packages or the GStreamer plugins skips these tests instead of
    // failing them.
    void SetUp() override
    {
        application();
        // The interpreter's existence is checked first, so it is only started when it is there;
        // the import then fails with a non-zero exit code if aiortc is missing.
        if (!std::filesystem::exists("/usr/bin/python3") || QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import aiortc")}) != 0)
            GTEST_SKIP() << "python3-aiortc is not installed";
        // A peer is created and dropped at once, just to find out whether the pipeline can be
        // built.
        if (!GstRtcPeer::create({}, testTone())) GTEST_SKIP() << "GStreamer's webrtcbin, libnice or Opus is missing";
    }

    // korvane-backend's engine with the demo seed and the voice functions over the test service,
    // the teacher signed in.
    std::shared_ptr<CloudBackend::LocalBackend> backendFor(TestPeerService& service)
    {
        CloudBackend::LocalBackendOptions options;
        options.passwordIterations = 1000;
        auto engine = *CloudBackend::LocalBackend::open(options);
        EXPECT_TRUE(CloudBackend::applySeedFile(*engine, KORVANE_DEMO_SEED_FOLDER));
        // The functions reach the test service with the key "sk-test" and the test's authority.
        // That key is later recognised in the service's statistics, which tells a request made by
        // the backend from one made by the client.
        CloudBackend::registerVoiceFunctions(engine, CloudBackend::RealtimeServiceSettings{service.base(), "sk-test",
                                                                                           service.certificates.authorityFile()});
        auto auth = engine->auth();
        auth->setTenantID("demoschool-tenant");
        EXPECT_TRUE(auth->signInWithPassword("docent@demoschool.test", "demo-docent-2024"));
        return engine;
    }

    // The teacher's session: the backend's functions, its documents and webrtcbin towards the service.
    static NativeVoiceModel::Environment sessionEnvironment(const std::shared_ptr<CloudBackend::LocalBackend>& engine,
                                                            TestPeerService& service)
    {
        NativeVoiceModel::Environment environment;
        environment.tenant.tenant = "demoschool";
        environment.tenant.tenantId = "demoschool-tenant";
        environment.owner = "demo-docent";
        // The call runs on the spot and reports before it returns. The timeout that the model
        // passes is ignored in favour of a fixed sixty seconds.
        environment.call = [functions = engine->functions("europe-west1")](std::string name, AnyValue payload, std::optional<double>,
                                                                           std::function<void(NativeVoiceModel::Reply)> done) {
            done(functions->call(name, payload, std::chrono::seconds(60), {}));
        };
        // Two databases are in use: the tenant's own, named "demoschool", where the tests look for
        // the written chat messages and usage records, and the default one.
        environment.database = engine->firestore("demoschool");
        environment.fileDatabase = engine->firestore();
        // The service is captured by reference, so it must outlive the model; the tests declare it
        // before the model for that reason.
        environment.makeRealtimeTransport = [&service] {
            // Names under ".invalid" never resolve, so an offer that went to the second address by
            // mistake would fail instead of reaching a real host.
            return std::make_unique<NativeRealtimeTransport>(GstRtcPeer::factory(testTone()), service.poster(), VoiceTimers::qt(),
                                                             OpenAIRealtimeEndpoint{service.base(), "https://eu.invalid/v1"});
        };
        return environment;
    }

    TestSupport::TemporaryFolder folder;
};

// The offer names the microphone's track under its one media stream.
TEST(LiveVoiceOffer, TheMicrophoneTrackGoesInTheStreamVelmoraVoice)
{
    // This test has no fixture and needs no Python service, so it creates the application itself;
    // the offer arrives through the event loop.
    application();
    auto peer = GstRtcPeer::create({}, testTone());
    if (!peer) GTEST_SKIP() << "GStreamer's webrtcbin, libnice or Opus is missing";
    std::optional<std::expected<std::string, std::string>> offer;
    peer->createOffer([&](std::expected<std::string, std::string> made) { offer = std::move(made); });
    ASSERT_TRUE(spinUntil([&] { return offer.has_value(); }));
    ASSERT_TRUE(offer->has_value()) << offer->error();
    // The leading space finds the form used on an "a=ssrc" line, where "msid:" follows the number;
    // in a line of its own it follows "a=" instead. The trailing space makes sure that the
    // stream's name ends there.
    EXPECT_NE((*offer)->find(" msid:velmora-voice "), std::string::npos) << **offer;
    // Every "msid" names the track "microphone", in the local description (with its candidates) as in the offer.
    std::size_t named = 0;
    // Each match is compared up to the end of its line, so extra text after the track's name fails
    // too. "a=msid-semantic:" is not matched, because a hyphen follows "msid" there.
    for (auto at = (*offer)->find("msid:"); at != std::string::npos; at = (*offer)->find("msid:", at + 1), ++named)
        EXPECT_EQ((*offer)->substr(at, (*offer)->find_first_of("\r\n", at) - at), "msid:velmora-voice microphone")
            << **offer;
    // Without this count the loop would also pass on an offer that names no track at all.
    EXPECT_GT(named, 0u) << **offer;
    EXPECT_NE(peer->localDescription().find("msid:velmora-voice microphone"), std::string::npos);
    peer->close();
}

TEST_F(LiveVoicePeer, HttpsRouteOpensTheChannelAndCarriesOpusAudio)
{
    TestPeerService service(folder.path());
    ASSERT_GT(service.port, 0) << "the test peer did not start";
    // No backend takes part here: the transport posts its offer straight to the service with the
    // secret given to connect().
    NativeRealtimeTransport transport(GstRtcPeer::factory(testTone()), service.poster(), VoiceTimers::qt(),
                                      OpenAIRealtimeEndpoint{service.base(), "https://eu.invalid/v1"});
    bool opened = false;
    std::vector<VoiceEvent> events;
    std::vector<double> levels;
    // The callbacks are set before connect(), so that an early opening or message is not missed.
    transport.onOpen = [&] { opened = true; };
    transport.onEvent = [&](VoiceEvent event) { events.push_back(std::move(event)); };
    transport.onLevel = [&](double level) { levels.push_back(level); };
    std::optional<std::expected<void, TransportError>> connected;
    transport.connect("ek_test", [&](std::expected<void, TransportError> result) { connected = result; });
    // The result of connect() and the opening of the data channel are separate events. The
    // configuration can be sent only after the second, hence the two waits.
    ASSERT_TRUE(spinUntil([&] { return connected.has_value(); }));
    ASSERT_TRUE(connected->has_value()) << connected->error().type << " " << connected->error().message;
    ASSERT_TRUE(transport.callID());
    EXPECT_TRUE(transport.callID()->starts_with("rtc_"));
    ASSERT_TRUE(spinUntil([&] { return opened; })) << "the data channel opened";

    NativeVoiceConfiguration configuration;
    configuration.model = "gpt-realtime-2.1";
    configuration.voice = "marin";
    configuration.transcriptionModel = "gpt-4o-transcribe";
    ASSERT_TRUE(transport.send(configuration.sessionUpdate()));
    ASSERT_TRUE(spinUntil([&] {
        return std::ranges::any_of(events, [](const VoiceEvent& event) { return *event.at("type").stringValue() == "session.updated"; });
    }));
    // The peer sent a binary message and a text that is not JSON first: neither became an event.
    EXPECT_EQ(*events.front().at("type").stringValue(), "session.updated");

    transport.setMicrophoneEnabled(true);
    ASSERT_TRUE(spinUntil([&] {
        const auto stats = service.stats();
        const auto* frames = stats["audioFrames"];
        // More than 25 frames show a stream that keeps running, not just a first packet. A failed
        // or empty reading counts as zero and the polling goes on.
        return frames && frames->intValue().value_or(0) > 25;
    })) << "Opus audio reaches the peer";
    // The tone's volume of 0.4 must give a level clearly above silence; the last value is
    // examined, so a level that is still rising is simply awaited.
    EXPECT_TRUE(spinUntil([&] { return !levels.empty() && levels.back() > 0.05; })) << "the level follows the tone";
    const auto stats = service.stats();
    EXPECT_EQ(*(*stats["authorizations"])[0]->stringValue(), "Bearer ek_test");
    transport.close();
    // Once closed, the transport reports a message as not sent.
    EXPECT_FALSE(transport.send(configuration.sessionUpdate()));
}

TEST_F(LiveVoicePeer, ExchangeRouteThroughTheBackendWritesTheVoiceChat)
{
    // The service speaks a short turn once the session is configured.
    const std::string script = R"([
        {"type": "session.input_transcript.delta", "delta": "Goedemorgen!"},
        {"type": "session.output_transcript.delta", "delta": "Goedemorgen, waarmee kan ik helpen?"}
    ])";
    TestPeerService service(folder.path(), script);
    ASSERT_GT(service.port, 0);
    const auto engine = backendFor(service);
    NativeVoiceModel model(sessionEnvironment(engine, service));
    NativeVoiceConfiguration configuration;
    configuration.model = "gpt-live-1";
    configuration.voice = "marin";
    configuration.language = "nl";
    model.start(configuration, "demo-spraakchat-01", {}, std::nullopt, "nl");
    // Either result ends the wait, so a failure is shown at once with its message instead of after
    // the full timeout.
    ASSERT_TRUE(spinUntil([&] { return model.connected() || model.error(); }));
    ASSERT_FALSE(model.error()) << *model.error();
    EXPECT_TRUE(model.sessionID().starts_with("rtc_")) << "the service's call names the live session";
    // The live protocol is configured by the backend: the test peer speaks once updated.
    ASSERT_TRUE(model.transport()->send(configuration.sessionUpdate()));
    ASSERT_TRUE(spinUntil([&] { return model.assistantTranscript() == "Goedemorgen, waarmee kan ik helpen?"; }));
    model.stop();
    // Each call queries the database again, for the message that carries this session's
    // identifier. Until one exists the result is an empty map, so callers must check for a key
    // before reading it.
    const auto turn = [&] {
        const auto messages = engine->firestore("demoschool")
                                  ->collection("chatberichten")
                                  .where("realtimeSessionId", CloudBackend::FilterOperator::equal, AnyValue(model.sessionID()))
                                  .get();
        return messages && !messages->empty() && messages->documents.front().fields ? *messages->documents.front().fields
                                                                                    : AnyValue::Map{};
    };
    // The message is finished in steps after stop(), so the texts are compared only once its
    // status is "afgerond".
    ASSERT_TRUE(spinUntil([&] { return turn().contains("status") && *turn().at("status").stringValue() == "afgerond"; }));
    EXPECT_EQ(*turn().at("prompt").stringValue(), "Goedemorgen!");
    EXPECT_EQ(*turn().at("response").stringValue(), "Goedemorgen, waarmee kan ik helpen?");
    // On this route the offer travels through the backend's function, so the service sees the
    // backend's key and not a client secret.
    EXPECT_EQ(service.stats()["authorizations"]->arrayValue()->front(), AnyValue("Bearer sk-test"))
        << "the backend exchanged the offer with its own key";
}

TEST_F(LiveVoicePeer, RealtimeRouteThroughTheBackendConnectsWithItsCallId)
{
    TestPeerService service(folder.path());
    ASSERT_GT(service.port, 0);
    const auto engine = backendFor(service);
    NativeVoiceModel model(sessionEnvironment(engine, service));
    NativeVoiceConfiguration configuration;
    // Apart from the script, the model's name is what differs from the test above, and it selects
    // the route: here the client posts the offer itself with a short-lived secret, and the session
    // gets a "sess_" identifier beside the call's "rtc_" one.
    configuration.model = "gpt-realtime-2.1";
    configuration.voice = "marin";
    configuration.language = "nl";
    model.start(configuration, "demo-spraakchat-01", {}, std::nullopt, "nl");
    // Live only once the service has answered the session's own update.
    ASSERT_TRUE(spinUntil([&] { return model.connected() || model.error(); }));
    ASSERT_FALSE(model.error()) << *model.error();
    // The call's identifier is not part of the general transport interface, so the concrete type
    // is needed to read it.
    const auto* transport = dynamic_cast<NativeRealtimeTransport*>(model.transport());
    ASSERT_NE(transport, nullptr);
    // The identifier is copied, because stop() removes the transport it comes from.
    const auto callID = transport->callID();
    ASSERT_TRUE(callID && callID->starts_with("rtc_"));
    EXPECT_TRUE(model.sessionID().starts_with("sess_"));

    // The statistics are kept in a variable because the references below point into them; a
    // temporary would be gone after the statement.
    auto stats = service.stats();
    // The backend asked for the client secret with its key; the offer went with that secret.
    const auto& authorizations = *stats["authorizations"]->arrayValue();
    ASSERT_EQ(authorizations.size(), 1u);
    EXPECT_TRUE(authorizations.front().stringValue()->starts_with("Bearer ek_"));
    const auto& sent = *stats["messages"]->arrayValue();
    ASSERT_FALSE(sent.empty());
    // The service reports each received message as a string, so the first one is parsed again to
    // read its type.
    const auto update = DesktopCore::JSONValue::parse(*sent.front().stringValue());
    ASSERT_TRUE(update);
    EXPECT_EQ(*(*update)["type"]->stringValue(), "session.update");

    // The backend watches the call by the identifier the service gave in "Location".
    const auto watches = engine->firestore("demoschool")
                             ->collection("realtimeUsage")
                             .where("kind", CloudBackend::FilterOperator::equal, AnyValue("watch"))
                             .get();
    // Exactly one watch record may exist: connecting once must not make the backend follow the
    // same call twice.
    ASSERT_TRUE(watches && watches->size() == 1u);
    EXPECT_EQ(*(*AnyValue(*watches->documents.front().fields)["payload"])["callId"]->stringValue(), *callID);

    model.stop();
    // No events are pumped between stop() and these checks, so the model must be disconnected and
    // its transport released by the time stop() returns.
    EXPECT_FALSE(model.connected());
    EXPECT_EQ(model.transport(), nullptr);
}

} // namespace
} // namespace Korvane
