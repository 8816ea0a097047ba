// A voice chat on an OpenAI model as a person reaches it under scripts/run: korvane-backend with the
// demo seed and its own realtime stand-in, the model's words from a fake Ollama-compatible server,
// the window offscreen and webrtcbin hearing a private PulseAudio server into which the test
// speaks; the voice panel is grabbed while the answer shows.

#include "Korvane/Audio/MediaServices.h"
#include "Korvane/Media/GstRtcPeer.h"
#include "Korvane/Voice/LiveVoiceController.h"
#include "Korvane/Voice/LiveVoicePanel.h"
#include "Korvane/Voice/NativeVoiceModel.h"

#include "CloudBackend/Server/RealtimeServiceServer.h"
#include "CloudBackend/Server/VoiceFunctions.h"

#include "support/FakeOllamaServer.h"
#include "support/PulseAudioServer.h"
#include "support/SignedInWindow.h"

#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using SessionTesting::spinUntil;

// Chat that the test opens; the stored turn must refer back to it as chats/demo-spraakchat-01.
constexpr const char* voiceChat = "demo-spraakchat-01";
// Recorded speech played as the person's voice. The assertions look only for the word "forward" in
// its transcript, so recognition of the other words may vary.
const std::filesystem::path goForward = "/usr/share/pocketsphinx/test/data/goforward.raw";

// The scripted model server, the authority folder and the realtime service are static and shared
// by the suite, while the audio server and the settings file belong to each test. A test that
// changes the model's script or leaves a call open therefore affects the tests after it.
class RealtimeVoiceWindow : public TestSupport::SignedInWindowTest {
protected:
    static void SetUpTestSuite()
    {
        // Goes first because the voice functions are registered on backend() at the end of this
        // method.
        SignedInWindowTest::SetUpTestSuite();
        models = std::make_unique<TestSupport::FakeOllamaServer>();
        // The counts 20 and 8 are the floor for the token checks at the end of the test, and the
        // sentence is compared literally, so change them together.
        models->script("api/chat", TestSupport::FakeOllamaReply::json(
                                       R"({"message":{"role":"assistant","content":"Ten meters forward, then stop."},"done":true,)"
                                       R"("prompt_eval_count":20,"eval_count":8})"));
        // Must exist before the service starts, which is given a path inside it for its authority
        // file.
        authorities = std::make_unique<TestSupport::TemporaryFolder>("korvane-realtime");
        auto started = CloudBackend::RealtimeServiceServer::start({0, models->baseURL(), authorities->path() / "authority.pem"});
        ASSERT_TRUE(started) << started.error().description();
        service = std::move(*started);
        // As korvane-backend registers them when no realtime service is named.
        CloudBackend::registerVoiceFunctions(backend().local, CloudBackend::RealtimeServiceSettings{
                                                                  service->baseURL(), service->serviceKey(), service->authorityFile()});
    }

    static void TearDownTestSuite()
    {
        // The service goes before the model server it was pointed at and the folder that holds its
        // authority file.
        service.reset();
        models.reset();
        authorities.reset();
        SignedInWindowTest::TearDownTestSuite();
    }

    void SetUp() override
    {
        // Probes with a generated tone and a discarding sink, so a failure here points to missing
        // plugins and not to the audio server. GoogleTest still calls TearDown after a skip, even
        // though the base SetUp has not run by then.
        if (!GstRtcPeer::create({}, {"audiotestsrc is-live=true", "fakesink"})) GTEST_SKIP() << "webrtcbin, libnice or Opus is missing";
        if (!pulse.running()) GTEST_SKIP() << pulse.error();
        SignedInWindowTest::SetUp();
        // The edition's settings as scripts/run writes them: the local server and the stand-in with its authority.
        settingsFile = folder.path() / "edition-settings.json";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the environment variable points to it.
        std::ofstream(settingsFile) << R"({"backend":"local","localServer":")" << backend().server->address()
                                    << R"(","realtime":{"globalBaseURL":")" << service->baseURL() << R"(","certificateAuthorities":")"
                                    << service->authorityFile().string()
                                    << R"("},"editions":{"school":{"apiKey":"local","projectID":"korvane-local",)"
                                       R"("storageBucket":"korvane-local.appspot.com","senderID":"0","appID":"1:0:web:v",)"
                                       R"("appleAppID":"1:0:ios:v","authDomain":"127.0.0.1"}}})";
        ::setenv("KORVANE_EDITION_SETTINGS", settingsFile.c_str(), 1);
        MediaServices media;
        // The microphone side reads from PulseAudio, where the test plays its recording; the
        // answer's sound is discarded without being paced to the clock.
        media.rtcPeers = GstRtcPeer::factory({"pulsesrc", "fakesink sync=false"});
        setMediaServices(std::move(media));
    }

    void TearDown() override
    {
        // The base tears down while the media services and the settings variable are still in
        // place; both are cleared only afterwards.
        SignedInWindowTest::TearDown();
        setMediaServices({});
        ::unsetenv("KORVANE_EDITION_SETTINGS");
    }

    // Looked up afresh on every call, because it turns null once the conversation is closed;
    // label() dereferences it, so check it first.
    LiveVoicePanelRoot* panel() const { return window->workspaceWindow()->voicePanel()->panel(); }
    QString label(const char* name) const { return panel()->findChild<QLabel*>(QString::fromLatin1(name))->text(); }

    AnyValue::Map turn(const std::string& session) const
    {
        const auto messages = backend().local->firestore("demoschool")
                                  ->collection("chatberichten")
                                  .where("realtimeSessionId", CloudBackend::FilterOperator::equal, AnyValue(session))
                                  .get();
        // A failed query, no match and a document without fields all give an empty map, which lets
        // callers poll before the turn exists.
        return messages && !messages->empty() && messages->documents.front().fields ? *messages->documents.front().fields : AnyValue::Map{};
    }

    static inline std::unique_ptr<TestSupport::FakeOllamaServer> models;
    static inline std::unique_ptr<TestSupport::TemporaryFolder> authorities;
    static inline std::unique_ptr<CloudBackend::RealtimeServiceServer> service;
    TestSupport::PulseAudioServer pulse;
    std::filesystem::path settingsFile;
};

TEST_F(RealtimeVoiceWindow, TheComposerButtonHoldsATurnWithTheModelServerAndStoresIt)
{
    auto& shown = openWindow();
    shown.workspace().setDestination(Destination::chat(voiceChat));
    QToolButton* button = nullptr;
    // Several buttons can carry this name, so the wait goes on until one is both visible and
    // enabled.
    ASSERT_TRUE(spinUntil([&] {
        for (auto* candidate : shown.findChildren<QToolButton*>(QStringLiteral("liveVoiceButton")))
            if (candidate->isVisible() && candidate->isEnabled()) button = candidate;
        return button != nullptr;
    }));
    button->click();
    // Panel and session appear step by step, hence a null check before each dereference.
    ASSERT_TRUE(spinUntil([&] { return panel() && window->workspaceWindow()->voice()->session() && window->workspaceWindow()->voice()->session()->connected(); }))
        << (panel() ? label("voiceStatus").toStdString() : "no panel");
    EXPECT_EQ(service->openCalls(), 1u);
    // Kept as a copy, since the stored turn is still looked up by it after the panel has closed.
    const auto session = window->workspaceWindow()->voice()->session()->sessionID();

    // Played only once connected, so that the start of the sentence is not lost.
    pulse.play(goForward);
    ASSERT_TRUE(spinUntil([&] { return panel() && label("voiceAssistantLine") == QStringLiteral("Ten meters forward, then stop."); }))
        << (panel() ? label("voiceStatus").toStdString() : "no panel");
    EXPECT_TRUE(label("voiceUserBubble").contains(QStringLiteral("forward"))) << label("voiceUserBubble").toStdString();
    const auto picture = TestSupport::grab(*panel(), "realtime-voice-answered.png");
    const auto* line = panel()->findChild<QLabel*>(QStringLiteral("voiceAssistantLine"));
    // Maps the label's rectangle into the panel's coordinates, so only ink in the answer line
    // counts: the right text in an unpainted label would fail.
    EXPECT_GT(TestSupport::inkPixels(picture, QRect(line->mapTo(panel(), QPoint(0, 0)), line->size())), 20);
    pulse.waitForPlayback();
    // The answer shows from its transcript, before the response's end with its usage is handled:
    // the turn is hung up once that end is stored, as a person waits for the answer to finish.
    const auto usageStored = [&] {
        const auto fields = turn(session);
        const auto found = fields.find("tokenUsage");
        return found != fields.end() && found->second.mapValue() && found->second.mapValue()->contains("inputTokens");
    };
    ASSERT_TRUE(spinUntil(usageStored)) << "the response's end was stored";

    // Ending the conversation leaves its turn in the voice chat's history, with the usage counted.
    panel()->close();
    ASSERT_TRUE(spinUntil([&] { return panel() == nullptr; }));
    ASSERT_TRUE(spinUntil([&] { return turn(session).contains("status") && *turn(session).at("status").stringValue() == "afgerond"; }));
    // One snapshot for the checks below, taken after the status has settled.
    const AnyValue stored(turn(session));
    // A missing or non-string field becomes an empty string, so the expectation fails readably and
    // no null is dereferenced.
    const auto text = [&](const char* key) {
        const auto* value = stored[key];
        return value && value->stringValue() ? *value->stringValue() : std::string();
    };
    // Missing usage counts as 0, which fails both lower bounds.
    const auto tokens = [&](const char* key) {
        const auto* usage = stored["tokenUsage"];
        const auto* value = usage ? (*usage)[key] : nullptr;
        return value ? value->intValue().value_or(0) : 0;
    };
    EXPECT_EQ(text("response"), "Ten meters forward, then stop.");
    EXPECT_NE(text("prompt").find("forward"), std::string::npos) << text("prompt");
    ASSERT_TRUE(stored["chat"] && stored["chat"]->referenceValue());
    EXPECT_EQ(stored["chat"]->referenceValue()->path, std::string("chats/") + voiceChat);
    // The model's 20 and 8 tokens, and a token for every 40 ms of audio either way.
    EXPECT_GT(tokens("inputTokens"), 20);
    // Strictly greater, because 8 alone would mean that no audio was counted; one second of speech
    // adds 1000 / 40 = 25, giving 33.
    EXPECT_GT(tokens("outputTokens"), 8);
    // Not filtered by session: a watch record from any call in this backend satisfies the check.
    const auto watches = backend().local->firestore("demoschool")
                             ->collection("realtimeUsage")
                             .where("kind", CloudBackend::FilterOperator::equal, AnyValue("watch"))
                             .get();
    ASSERT_TRUE(watches && !watches->empty()) << "the backend was asked to count the call's usage";
    // Polled, as the service may learn of the hang-up later than the panel disappears; the count
    // was 1 while connected.
    EXPECT_TRUE(spinUntil([&] { return service->openCalls() == 0; })) << "the hang-up ends the call";
}

} // namespace
} // namespace Korvane
