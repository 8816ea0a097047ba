// The relay route for real: a WebSocket relay started by the test (QWebSocketServer over wss with the
// test's own authority), reached with the address and ticket korvane-backend's
// "createRealtimeClientSecret" hands out over its REST functions, through the Qt WebSockets socket.

#include "Korvane/Media/QtRelaySocket.h"
#include "Korvane/Voice/GeminiChannel.h"
#include "Korvane/Voice/GeminiRelayChannel.h"
#include "Korvane/Voice/GeminiRelayProtocol.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/BackendSeed.h"
#include "CloudBackend/Server/BackendServer.h"
#include "CloudBackend/Server/VoiceFunctions.h"

#include "support/TemporaryFolder.h"
#include "support/TestCertificates.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QWebSocket>
#include <QWebSocketServer>

#include <openssl/bio.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using namespace std::chrono_literals;

// The relay's server and sockets live on the test's own thread, so nothing moves unless this loop
// pumps Qt events; a plain sleep would stall both ends. The condition is evaluated once more after
// the deadline, so a result that arrives in the last pass still counts.
bool spinUntil(const std::function<bool()>& condition, int milliseconds = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

// QCoreApplication keeps references to argc and argv, which is why they are static here. An
// instance that already exists in the process is reused, because Qt allows only one.
QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "GeminiRelayTests";
    static char* argv[] = {name, nullptr};
    static auto* app = QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *app;
}

// Either argument may be null and is then left out, so one helper serves both the certificate and
// the key. The key is written unencrypted.
QByteArray pem(X509* certificate, EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    if (certificate) PEM_write_bio_X509(bio, certificate);
    if (key) PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    // The pointer refers to the BIO's own buffer, so the bytes must be copied into the QByteArray
    // before BIO_free releases it.
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray bytes(data, static_cast<qsizetype>(size));
    BIO_free(bio);
    return bytes;
}

// The relay: what the client sent and how it closed; its first answer follows `mode`.
class TestRelay {
public:
    // What the first text message is answered with: ready and oversized both send "ready", error
    // sends an error, silent sends nothing. The oversized message itself is sent later by the test
    // through send().
    enum class Mode { ready, error, silent, oversized };

    explicit TestRelay(const TestSupport::TestCertificates& certificates, Mode mode) : mode_(mode)
    {
        auto configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(QSslCertificate(pem(certificates.serverCertificate(), nullptr)));
        configuration.setPrivateKey(QSslKey(pem(nullptr, certificates.serverKey()), QSsl::Ec));
        // The relay asks its client for no certificate; the client still checks the relay's
        // against the test authority.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_.setSslConfiguration(configuration);
        QObject::connect(&server_, &QWebSocketServer::newConnection, [this] {
            auto* socket = server_.nextPendingConnection();
            if (!socket) return;
            // The server hands the connection over unowned; it goes with the relay.
            socket->setParent(&server_);
            ++connections;
            peer_ = socket;
            origin = socket->origin().toStdString();
            path = socket->requestUrl().path().toStdString();
            QObject::connect(socket, &QWebSocket::textMessageReceived, [this, socket](const QString& text) {
                texts.push_back(text.toStdString());
                // Only the first text, the ticket, triggers an answer. Later texts are recorded
                // without a reply, so the mode cannot open or refuse the session twice.
                if (texts.size() != 1) return;
                if (mode_ == Mode::error) socket->sendTextMessage(QStringLiteral(R"({"type":"error"})"));
                if (mode_ == Mode::ready || mode_ == Mode::oversized)
                    socket->sendTextMessage(QStringLiteral(R"({"type":"ready","model":"test-live"})"));
            });
            QObject::connect(socket, &QWebSocket::binaryMessageReceived,
                             [this](const QByteArray& bytes) { binaries.push_back(static_cast<std::size_t>(bytes.size())); });
            // Tests wait for `closed` and then read `closeCode`, so the code is stored before the
            // flag is raised.
            QObject::connect(socket, &QWebSocket::disconnected, [this, socket] {
                closeCode = static_cast<int>(socket->closeCode());
                closed = true;
            });
        });
        // Port 0 lets the system pick a free port, so url() gives a usable address only after this
        // call succeeded.
        listening = server_.listen(QHostAddress::LocalHost, 0);
    }

    std::string url() const { return "wss://localhost:" + std::to_string(server_.serverPort()) + "/voice"; }
    void send(const QString& text) { if (peer_) peer_->sendTextMessage(text); }

    // These fields are declared before server_ and so are destroyed after it: a handler that runs
    // while the server takes its sockets down still writes to living members.
    bool listening = false;
    int connections = 0;
    std::string origin;
    std::string path;
    std::vector<std::string> texts;
    std::vector<std::size_t> binaries;
    bool closed = false;
    int closeCode = 0;

private:
    Mode mode_;
    QWebSocketServer server_{QStringLiteral("test relay"), QWebSocketServer::SecureMode};
    // A QPointer turns null when the socket is destroyed, and send() then drops its text. With
    // several connections it follows the latest one.
    QPointer<QWebSocket> peer_;
};

class GeminiRelay : public ::testing::Test {
protected:
    void SetUp() override { application(); }

    // korvane-backend over HTTP with the demo seed and the relay in its settings; the teacher's
    // answer to "createRealtimeClientSecret" through the REST client.
    AnyValue relaySecret(const std::string& relayURL)
    {
        CloudBackend::LocalBackendOptions options;
        options.passwordIterations = 1000;
        local = *CloudBackend::LocalBackend::open(options);
        EXPECT_TRUE(CloudBackend::applySeedFile(*local, KORVANE_DEMO_SEED_FOLDER));
        // No realtime service is configured here, only the relay's address, so the address in the
        // reply is the one the test passed in. The functions are registered before the server
        // starts to take calls.
        CloudBackend::registerVoiceFunctions(local, std::nullopt, relayURL);
        server = std::move(*CloudBackend::BackendServer::start(local));
        auto rest = CloudBackend::RestBackend::create(
            CloudBackend::RestSettings::forLocalServer(server->address(), local->options().projectID, local->options().storageBucket));
        auto auth = rest->auth();
        auth->setTenantID("demoschool-tenant");
        EXPECT_TRUE(auth->signInWithPassword("docent@demoschool.test", "demo-docent-2024"));
        NativeVoiceConfiguration configuration;
        configuration.geminiVoice = "Puck";
        const auto request = configuration.relaySessionRequest("demoschool", "nl", std::string("chat-1"));
        auto reply = rest->functions("europe-west1")->call("createRealtimeClientSecret", AnyValue(request), 30s, {});
        // gtest's ASSERT macros return without a value and cannot be used in a function that
        // returns one. A failed call is therefore recorded here, and the caller receives an empty
        // value that its own ASSERT on the endpoint has to deal with.
        EXPECT_TRUE(reply) << (reply ? "" : reply.error().message);
        return reply ? *reply : AnyValue();
    }

    // An empty outcome means that connect has not reported yet; otherwise it holds either the open
    // channel, which it then owns, or the failure. The callback writes through a reference, so
    // this must outlive the attempt.
    struct Opened {
        std::optional<std::expected<std::unique_ptr<GeminiRelayChannel>, GeminiFailure>> outcome;
    };
    void connect(const std::pair<std::string, std::string>& endpoint, std::shared_ptr<VoiceTimers> timers, Opened& opened)
    {
        // The socket factory takes its own copy of the authority's path. The relay's certificate
        // comes from the test's authority, so a socket without this file could not verify it.
        const auto authority = certificates.authorityFile();
        GeminiRelayChannel::connect([authority] { return std::make_unique<QtRelaySocket>(authority); }, std::move(timers),
                                    endpoint.first, "https://demo.web.app", endpoint.second,
                                    [&opened](auto result) { opened.outcome = std::move(result); });
    }

    TestSupport::TemporaryFolder folder{"gemini-relay"};
    // The authority's file lies in `folder`, so the folder must be declared first: it then exists
    // before the certificates are made and is removed after them.
    TestSupport::TestCertificates certificates{(folder.path() / "authority.pem").string()};
    std::shared_ptr<CloudBackend::LocalBackend> local;
    std::unique_ptr<CloudBackend::BackendServer> server;
};

TEST_F(GeminiRelay, TicketFirstThenReadyOpensAndAudioGoesInFrames)
{
    TestRelay relay(certificates, TestRelay::Mode::ready);
    ASSERT_TRUE(relay.listening);
    const auto secret = relaySecret(relay.url());
    const auto endpoint = GeminiRelayProtocol::relayEndpoint(&secret, "localhost");
    ASSERT_TRUE(endpoint);
    Opened opened;
    connect(*endpoint, VoiceTimers::qt(), opened);
    ASSERT_TRUE(spinUntil([&] { return opened.outcome.has_value(); }));
    ASSERT_TRUE(opened.outcome->has_value());
    EXPECT_EQ(relay.origin, "https://demo.web.app");
    EXPECT_EQ(relay.path, "/voice");
    ASSERT_FALSE(relay.texts.empty());
    // The ticket has to be the very first message, since the relay answers only that one; the
    // second half of the endpoint is the ticket, the first the address.
    EXPECT_EQ(relay.texts.front(), GeminiRelayProtocol::ticketMessage(endpoint->second));
    auto& channel = **opened.outcome;
    std::vector<std::string> transcripts;
    std::optional<GeminiFailure> ended;
    // An event without a transcript is kept as an empty string, so events that should not have
    // been raised show up in the comparison below.
    channel->setHandlers({[&](GeminiLiveEvent event) { transcripts.push_back(event.outputTranscript.value_or("")); },
                          [&](std::optional<GeminiFailure> failure) { ended = failure; }});
    channel->sendAudio(DesktopCore::Bytes(16'000, 7));
    ASSERT_TRUE(spinUntil([&] { return relay.binaries.size() == 3; }));
    // Audio is cut into frames of at most 6400 bytes: 16000 bytes give 6400 + 6400 = 12800, and
    // the remaining 3200 go out as a shorter frame instead of waiting for more audio.
    EXPECT_EQ(relay.binaries, (std::vector<std::size_t>{6400, 6400, 3200}));
    // An unknown type is skipped; the transcript after it arrives.
    relay.send(QStringLiteral(R"({"type":"somethingNew"})"));
    relay.send(QStringLiteral(R"({"type":"serverContent","outputTranscription":{"text":"Hallo"}})"));
    ASSERT_TRUE(spinUntil([&] { return !transcripts.empty(); }));
    // Exactly one entry also proves that the unknown type raised no event, as that would have left
    // an empty string before "Hallo".
    EXPECT_EQ(transcripts, std::vector<std::string>{"Hallo"});
    EXPECT_FALSE(ended);
    channel->close();
    ASSERT_TRUE(spinUntil([&] { return relay.closed; }));
    // 1000 is WebSocket's normal closure, as opposed to 1008 for a refusal and 1001 for the
    // timeout in the tests below.
    EXPECT_EQ(relay.closeCode, 1000);
}

TEST_F(GeminiRelay, AFirstErrorClosesWithPolicyViolation)
{
    TestRelay relay(certificates, TestRelay::Mode::error);
    const auto secret = relaySecret(relay.url());
    const auto endpoint = GeminiRelayProtocol::relayEndpoint(&secret, "localhost");
    ASSERT_TRUE(endpoint);
    Opened opened;
    connect(*endpoint, VoiceTimers::qt(), opened);
    // The outcome and the relay's view of the close arrive separately, and closeCode is still 0
    // until the relay sees the disconnect, so both are awaited.
    ASSERT_TRUE(spinUntil([&] { return opened.outcome.has_value() && relay.closed; }));
    ASSERT_FALSE(opened.outcome->has_value());
    EXPECT_EQ(opened.outcome->error(), GeminiFailure::relay);
    EXPECT_EQ(relay.closeCode, 1008);
}

TEST_F(GeminiRelay, SilenceClosesWithGoingAwayAfterThirtySeconds)
{
    TestRelay relay(certificates, TestRelay::Mode::silent);
    const auto secret = relaySecret(relay.url());
    const auto endpoint = GeminiRelayProtocol::relayEndpoint(&secret, "localhost");
    ASSERT_TRUE(endpoint);
    // The clock is moved by hand, so the thirty seconds pass at once, while the sockets still run
    // on the real event loop.
    auto timers = std::make_shared<ManualVoiceTimers>();
    Opened opened;
    connect(*endpoint, timers, opened);
    // Time may only be advanced once the ticket has reached the relay; before that the connection
    // is still being made.
    ASSERT_TRUE(spinUntil([&] { return relay.texts.size() == 1; }));
    // This pins the limit from both sides: at 29,999 ms there is no outcome yet, and one more
    // millisecond makes 30,000 and ends the attempt.
    timers->advance(29'999ms);
    EXPECT_FALSE(opened.outcome);
    timers->advance(1ms);
    ASSERT_TRUE(spinUntil([&] { return relay.closed; }));
    EXPECT_EQ(relay.closeCode, 1001);
    ASSERT_TRUE(opened.outcome && !opened.outcome->has_value());
}

TEST_F(GeminiRelay, AMessageAboveFourMebibytesEndsTheSessionCleanly)
{
    TestRelay relay(certificates, TestRelay::Mode::oversized);
    const auto secret = relaySecret(relay.url());
    const auto endpoint = GeminiRelayProtocol::relayEndpoint(&secret, "localhost");
    ASSERT_TRUE(endpoint);
    Opened opened;
    connect(*endpoint, VoiceTimers::qt(), opened);
    ASSERT_TRUE(spinUntil([&] { return opened.outcome.has_value(); }));
    ASSERT_TRUE(opened.outcome->has_value());
    auto& channel = **opened.outcome;
    std::optional<GeminiFailure> ended;
    int events = 0;
    channel->setHandlers({[&](GeminiLiveEvent) { ++events; }, [&](std::optional<GeminiFailure> failure) { ended = failure; }});
    // The envelope is 21 bytes, so the filler is 4,194,305 - 21 = 4,194,284 bytes and the whole
    // message is 4 MiB plus one byte, the smallest size above the limit.
    const std::string filler(4'194'305 - std::string(R"({"type":"x","pad":""})").size(), 'a');
    relay.send(QString::fromStdString(R"({"type":"x","pad":")" + filler + R"("})"));
    ASSERT_TRUE(spinUntil([&] { return ended.has_value(); }));
    // The type "x" is unknown, and a small message of an unknown type is merely skipped, so only
    // the size can have ended this session.
    EXPECT_EQ(ended, GeminiFailure::relay);
    EXPECT_EQ(events, 0);
    channel->close();
    ASSERT_TRUE(spinUntil([&] { return relay.closed; }));
}

TEST_F(GeminiRelay, AHostThatOnlyEndsWithTheDomainNeverGetsTheTicket)
{
    TestRelay relay(certificates, TestRelay::Mode::ready);
    // The backend names a look-alike host; the client refuses the address before any connection.
    const auto secret = relaySecret("wss://evilrelay.example/voice");
    // The reply does carry a secret, so the missing endpoint below comes from the address and not
    // from a failed call.
    EXPECT_TRUE(secret["value"] && secret["value"]->stringValue());
    // "evilrelay.example" ends with "relay.example" but has no dot before it, so it is a different
    // domain and not a subdomain; a bare suffix comparison would accept it.
    EXPECT_FALSE(GeminiRelayProtocol::relayEndpoint(&secret, "relay.example"));
    EXPECT_EQ(relay.connections, 0);
}

} // namespace
} // namespace Korvane
