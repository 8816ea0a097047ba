// A Gemini voice chat as a person reaches it: the composer's button in the teacher's voice chat on
// "gemini-live", against korvane-backend with the demo seed. With a relay in the backend's settings
// the relay socket is the test's; without one the conversation goes direct, over Qt WebSockets to
// korvane-backend's stand-in live endpoint. The microphone and the speakers are the test's.

#include "Korvane/AssistantsPage/AssistantsScreen.h"
#include "Korvane/Audio/MediaServices.h"
#include "Korvane/Media/QtRelaySocket.h"
#include "Korvane/Voice/LiveVoiceController.h"
#include "Korvane/Voice/LiveVoicePanel.h"

#include "CloudBackend/Server/AssistantLibraryFunctions.h"
#include "CloudBackend/Server/LiveSessionServer.h"
#include "CloudBackend/Server/RunPolicyFunctions.h"
#include "CloudBackend/Server/VoiceFunctions.h"
#include "DesktopCore/Base64.h"

#include "support/SignedInWindow.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using SessionTesting::spinUntil;

// Names the seeded chat that both suites switch to "gemini-live" in their suite setup, before any
// window opens, so its composer button starts a Gemini conversation. The tests that use the
// composer navigate to it by this identifier; the library test starts from a chatbot row instead.
constexpr const char* voiceChat = "demo-spraakchat-01";

// The relay's side, played by the test.
struct Relay {
    // Empty until open() stores them, so deliver() may be called only once a conversation has
    // opened its socket. The tests wait for a first sent text before they deliver anything.
    RelaySocket::Callbacks callbacks;
    std::string url, origin;
    std::vector<std::string> texts;
    std::size_t audioBytes = 0;
    // Set by close() and never reset. Each test has its own Relay, so true means that this test's
    // conversation closed its socket.
    bool closed = false;
};

// The conversation owns the socket, while the test holds the Relay that the socket writes into.
// What was sent, and whether it was closed, can therefore still be read after the socket is
// destroyed.
struct TestRelaySocket final : RelaySocket {
    std::shared_ptr<Relay> relay;
    void open(const std::string& url, const std::string& origin, std::size_t, std::chrono::milliseconds, Callbacks callbacks) override
    {
        relay->url = url;
        relay->origin = origin;
        relay->callbacks = std::move(callbacks);
        // Reports the opening from a later turn of the event loop, after open() has returned to
        // its caller. The lambda holds the Relay rather than the socket, so it stays valid if the
        // socket is destroyed before the call runs.
        QMetaObject::invokeMethod(qApp, [relay = relay] { if (relay->callbacks.onOpen) relay->callbacks.onOpen(); }, Qt::QueuedConnection);
    }
    void sendText(const std::string& text) override { relay->texts.push_back(text); }
    void sendBinary(std::span<const std::uint8_t> bytes) override { relay->audioBytes += bytes.size(); }
    void close(int) override { relay->closed = true; }
};

// start() reports success and drops its handlers, so the conversation has a working microphone
// from which no samples come.
struct SilentCapture final : AudioCapture {
    std::expected<void, Failure> start(Handlers) override { return {}; }
    void stop() override {}
};

// Accepts whatever is played and reports a position that stays at 0, so no test here depends on a
// sound device or on real playing time.
struct QuietPlayback final : AudioPlayback {
    bool open(int, std::function<void()>) override { return true; }
    void write(std::span<const std::int16_t>) override {}
    void endOfStream() override {}
    void pause() override {}
    void resume() override {}
    std::int64_t playedSamples() const override { return 0; }
    void close() override {}
};

class GeminiVoiceWindow : public TestSupport::SignedInWindowTest {
protected:
    static void SetUpTestSuite()
    {
        SignedInWindowTest::SetUpTestSuite();
        auto& local = backend().local;
        // The address given here is the one the socket must later be opened with; the first test
        // compares it with relay->url.
        CloudBackend::registerVoiceFunctions(local, std::nullopt, "wss://eu.relay.test/voice");
        (void)local->firestore("demoschool")->document(std::string("chats/") + voiceChat).update(
            AnyValue::Map{{"voiceModel", AnyValue("gemini-live")}});
    }

    void SetUp() override
    {
        SignedInWindowTest::SetUp();
        MediaServices media;
        // The capture copies the fixture's shared pointer, so every socket made during a test
        // reports to the same Relay. The path argument is ignored because no real connection is
        // made.
        media.relaySockets = [relay = relay](std::optional<std::filesystem::path>) {
            auto socket = std::make_unique<TestRelaySocket>();
            socket->relay = relay;
            return socket;
        };
        media.capture = [] { return std::make_unique<SilentCapture>(); };
        media.playback = [] { return std::make_unique<QuietPlayback>(); };
        setMediaServices(std::move(media));
    }

    // The base teardown runs while the test's media services are still installed. Putting empty
    // ones in their place afterwards keeps this test's factories, and the Relay they hold, from
    // reaching the next test.
    void TearDown() override
    {
        SignedInWindowTest::TearDown();
        setMediaServices({});
    }

    // Looks the key up at the moment of the call, so an expected text follows the language the
    // test has chosen.
    QString text(std::string_view key) const { return QString::fromStdString(l10n->text(key)); }

    // Returns null when no usable button appears in time. A fatal assertion cannot be used in a
    // function that returns a value, so each caller has to check the pointer before it clicks.
    QToolButton* openVoiceChat()
    {
        auto services = workspaceServices();
        // The relay address handed out by the backend, on eu.relay.test, lies under the host named
        // here. The second value is the origin the socket must be opened with.
        services.voiceRelay = GeminiRelaySettings{"relay.test", "https://demo.web.app"};
        auto& shown = openWindow(std::move(services));
        shown.workspace().setDestination(Destination::chat(voiceChat));
        QToolButton* button = nullptr;
        EXPECT_TRUE(spinUntil([&] {
            // More than one button can carry this name, and one may exist before it is usable. The
            // search is therefore repeated on each turn and accepts only a button that is both
            // visible and enabled.
            for (auto* candidate : shown.findChildren<QToolButton*>(QStringLiteral("liveVoiceButton")))
                if (candidate->isVisible() && candidate->isEnabled()) button = candidate;
            return button != nullptr;
        }));
        return button;
    }

    // Null while no panel is open. It is asked for anew each time because the panel appears after
    // the click and goes after a close; status() dereferences it and so needs an open panel.
    LiveVoicePanelRoot* panel() const { return window->workspaceWindow()->voicePanel()->panel(); }
    QString status() const { return panel()->findChild<QLabel*>(QStringLiteral("voiceStatus"))->text(); }
    // Calls the client's handler directly, as if the relay had sent the text. Work the client puts
    // off to the event loop is not done on return, so the tests wait for its visible effect.
    void deliver(const std::string& message) { relay->callbacks.onText(message); }

    std::shared_ptr<Relay> relay = std::make_shared<Relay>();
};

std::string speechMessage()
{
    // An even number of bytes gives whole 16-bit samples: 9600 bytes are 4800 samples, 0.2 seconds
    // at the 24000 Hz named in the message.
    const DesktopCore::Bytes audio(9600, 1);
    // One message carries the user's words, the answer's words and its audio, so a single delivery
    // fills both lines and starts the speaking state. Base64 has no characters that JSON must
    // escape, so the audio can be joined in as it is.
    return R"({"type":"serverContent","inputTranscription":{"text":"Can I have the menu?"},)"
           R"("outputTranscription":{"text":"Of course, here it is."},"modelTurn":{"parts":[{"inlineData":)"
           R"({"mimeType":"audio/pcm;rate=24000","data":")" +
           DesktopCore::base64Encode(audio) + R"("}}]}})";
}

TEST_F(GeminiVoiceWindow, TheComposerButtonTalksThroughTheRelay)
{
    auto* button = openVoiceChat();
    ASSERT_NE(button, nullptr);
    button->click();
    // A first text shows that the socket was opened and its callbacks are stored, which the
    // deliveries below rely on.
    ASSERT_TRUE(spinUntil([&] { return panel() != nullptr && !relay->texts.empty(); }));
    auto& shown = *panel();
    EXPECT_EQ(relay->url, "wss://eu.relay.test/voice");
    EXPECT_EQ(relay->origin, "https://demo.web.app");
    // The ticket must be the first thing sent, and the first field of its message, since the
    // comparison is anchored at the start of the text.
    EXPECT_TRUE(relay->texts.front().starts_with(R"({"ticket":"relay_)"));
    // The socket has already reported that it is open, yet the panel still says it is connecting:
    // it takes the relay's "ready" message to begin listening.
    EXPECT_EQ(status(), text("FEATURES.TRANSCRIPTIE.CONNECTING"));
    TestSupport::grab(shown, "gemini-voice-connecting.png");

    deliver(R"({"type":"ready","model":"test-live"})");
    ASSERT_TRUE(spinUntil([&] { return status() == text("FEATURES.TRANSCRIPTIE.ACTIVE_RECORDING"); }));
    // The earlier turns of the chat reach the model as context.
    EXPECT_GE(relay->texts.size(), 2u);
    TestSupport::grab(shown, "gemini-voice-listening.png");

    deliver(speechMessage());
    ASSERT_TRUE(spinUntil([&] { return status() == text("FEATURES.TRANSCRIPTIE.AI_SPEAKING"); }));
    EXPECT_EQ(shown.findChild<QLabel*>(QStringLiteral("voiceUserBubble"))->text(), QStringLiteral("Can I have the menu?"));
    EXPECT_EQ(shown.findChild<QLabel*>(QStringLiteral("voiceAssistantLine"))->text(), QStringLiteral("Of course, here it is."));
    const auto speaking = TestSupport::grab(shown, "gemini-voice-speaking.png");
    const auto* line = shown.findChild<QLabel*>(QStringLiteral("voiceAssistantLine"));
    // The label's rectangle is translated into the panel's coordinates because the picture is of
    // the whole panel. Counting ink there shows that the words are painted, not merely set on the
    // label.
    EXPECT_GT(TestSupport::inkPixels(speaking, QRect(line->mapTo(&shown, QPoint(0, 0)), line->size())), 20);

    // The model's knowledge search runs on the backend and its answer goes back to the relay; a tool
    // outside the two is neither run nor answered.
    deliver(R"({"type":"toolCall","functionCalls":[{"id":"c-shell","name":"run_shell","args":{}},)"
            R"({"id":"c-docs","name":"search_documents","args":{"query":"menu"}}]})");
    // Both the response type and the call's identifier must stand in the same text, so an
    // identifier mentioned in some other message does not count as an answer.
    const auto answered = [&](const char* id) {
        return std::ranges::any_of(relay->texts, [&](const std::string& text) {
            return text.find(R"("type":"toolResponse")") != std::string::npos && text.find(id) != std::string::npos;
        });
    };
    ASSERT_TRUE(spinUntil([&] { return answered("c-docs"); }));
    // Checked only after the other call has been answered. Straight after the delivery it would
    // hold simply because nothing had been answered yet.
    EXPECT_FALSE(answered("c-shell"));

    // A message the client cannot read ends the conversation with the generic error.
    deliver("not json");
    ASSERT_TRUE(spinUntil([&] { return shown.findChild<QLabel*>(QStringLiteral("voiceError"))->isVisible(); }));
    EXPECT_TRUE(relay->closed);
}

TEST_F(GeminiVoiceWindow, ArabicMirrorsTheSpeakingPanel)
{
    // Chosen before the window opens, so the panel is built in Arabic from the start.
    language->choose("ar");
    auto* button = openVoiceChat();
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_TRUE(spinUntil([&] { return panel() != nullptr && !relay->texts.empty(); }));
    deliver(R"({"type":"ready"})");
    // The session is tested for null first, because the controller may not have one yet on the
    // early turns of the wait.
    ASSERT_TRUE(spinUntil([&] { return window->workspaceWindow()->voice()->session() && window->workspaceWindow()->voice()->session()->connected(); }));
    deliver(speechMessage());
    ASSERT_TRUE(spinUntil([&] { return status() == text("FEATURES.TRANSCRIPTIE.AI_SPEAKING"); }));
    auto& shown = *panel();
    EXPECT_EQ(shown.layoutDirection(), Qt::RightToLeft);
    const auto picture = TestSupport::grab(shown, "gemini-voice-speaking-ar.png");
    const auto* title = shown.findChild<QLabel*>(QStringLiteral("voiceTitle"));
    // The panel is 360 pixels wide, so a centre beyond 180 puts the title's ink in the right half,
    // where a right-to-left line begins.
    EXPECT_GT(TestSupport::inkCentre(picture, QRect(title->mapTo(&shown, QPoint(0, 0)), title->size())), 180);
    shown.close();
    // The panel goes some time after close(), so the test waits for it. The reference taken above
    // must not be used from here on.
    ASSERT_TRUE(spinUntil([&] { return panel() == nullptr; }));
    EXPECT_TRUE(relay->closed);
}

TEST_F(GeminiVoiceWindow, TheTranscriptScrollsToItsEndOnlyWhenItsWordsChange)
{
    auto* button = openVoiceChat();
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_TRUE(spinUntil([&] { return panel() != nullptr && !relay->texts.empty(); }));
    deliver(R"({"type":"ready"})");
    ASSERT_TRUE(spinUntil([&] { return window->workspaceWindow()->voice()->session() && window->workspaceWindow()->voice()->session()->connected(); }));
    // Builds forty numbered sentences, enough to overflow the box. answer(0) holds sentences 0 to
    // 39 and answer(40) holds 40 to 79, so the second delivery brings words the transcript has not
    // had.
    const auto answer = [](int from) {
        std::string words;
        for (int sentence = from; sentence < from + 40; ++sentence)
            words += "This is sentence " + std::to_string(sentence) + " of a long answer. ";
        return R"({"type":"serverContent","outputTranscription":{"text":")" + words + R"("}})";
    };
    deliver(answer(0));
    auto* bar = panel()->findChild<QScrollArea*>(QStringLiteral("voiceTranscript"))->verticalScrollBar();
    // The maximum must be above 0 as well: before the text is laid out both numbers can be 0, and
    // their equality would say nothing.
    ASSERT_TRUE(spinUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); })) << "a new answer shows its end";
    // The person scrolls back up; a refresh that changes no words (a level or status update) leaves
    // the box where it is.
    bar->setValue(0);
    // That nothing moves cannot be waited for, so the refresh is repeated. After each one the
    // event loop runs twice, giving a scroll that was put off, or posted by an event of the first
    // pass, its chance to happen.
    for (int update = 0; update < 5; ++update) {
        Q_EMIT window->workspaceWindow()->voice()->changed();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(bar->value(), 0);
    TestSupport::grab(*panel(), "gemini-voice-transcript-scrolled-up.png");
    // More of the answer: its end comes into view again.
    deliver(answer(40));
    // The bar was left at 0, so a value above 0 shows that it moved, and the equality shows that
    // it moved all the way.
    ASSERT_TRUE(spinUntil([&] { return bar->value() > 0 && bar->value() == bar->maximum(); }));
    TestSupport::grab(*panel(), "gemini-voice-transcript-followed.png");
    EXPECT_EQ(bar->value(), bar->maximum()) << "the end stays in view once the new words are laid out";
}

// The microphone a direct conversation opened, so the test can speak into it.
struct Microphone {
    // Filled by HeldCapture::start() and emptied by stop(), so they are set only while a
    // conversation is recording.
    AudioCapture::Handlers handlers;
};

struct HeldCapture final : AudioCapture {
    std::shared_ptr<Microphone> microphone;
    std::expected<void, Failure> start(Handlers handlers) override
    {
        microphone->handlers = std::move(handlers);
        return {};
    }
    // Dropping the handlers makes a later speak() fail on its own check instead of calling into a
    // conversation that has ended.
    void stop() override { microphone->handlers = {}; }
};

struct CountingPlayback final : AudioPlayback {
    std::shared_ptr<std::size_t> written;
    bool open(int, std::function<void()>) override { return true; }
    // Counts samples, not bytes, so the total divided by the sample rate is the length of the
    // speech in seconds.
    void write(std::span<const std::int16_t> samples) override { *written += samples.size(); }
    void endOfStream() override {}
    void pause() override {}
    void resume() override {}
    std::int64_t playedSamples() const override { return 0; }
    void close() override {}
};

class GeminiDirectVoiceWindow : public TestSupport::SignedInWindowTest {
protected:
    static void SetUpTestSuite()
    {
        SignedInWindowTest::SetUpTestSuite();
        auto& local = backend().local;
        // No relay: the backend says so, and the conversation goes direct.
        CloudBackend::registerVoiceFunctions(local, std::nullopt);
        // The library, and the run policy that lets it into the sidebar.
        CloudBackend::registerAssistantLibraryFunctions(*local);
        CloudBackend::registerRunPolicyFunctions(*local);
        (void)local->firestore("demoschool")->document(std::string("chats/") + voiceChat).update(
            AnyValue::Map{{"voiceModel", AnyValue("gemini-live")}});
        CloudBackend::LiveSessionOptions options;
        // Keeps each setup message the live endpoint receives. The lock is the one heardSetups()
        // takes, so a test can read the list while a session is adding to it.
        options.onSetup = [](const DesktopCore::JSONValue& setup) {
            std::lock_guard lock(setupsLock);
            setups.push_back(setup);
        };
        auto started = CloudBackend::LiveSessionServer::start(local, std::move(options));
        ASSERT_TRUE(started);
        live = std::move(*started);
    }

    static void TearDownTestSuite()
    {
        // The live server was started over the backend, so it goes first, before the base class
        // tears down what the suite shares.
        live.reset();
        SignedInWindowTest::TearDownTestSuite();
    }

    void SetUp() override
    {
        SignedInWindowTest::SetUp();
        // The edition's settings as scripts/run writes them: the local server and the stand-in.
        settingsFile = folder.path() / "edition-settings.json";
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before the environment variable points to it. It is written per test
        // because both addresses come from running servers.
        std::ofstream(settingsFile) << R"({"backend":"local","localServer":")" << backend().server->address()
                                    << R"(","realtime":{"liveBaseURL":")" << live->baseURL()
                                    << R"("},"editions":{"school":{"apiKey":"local","projectID":"korvane-local",)"
                                       R"("storageBucket":"korvane-local.appspot.com","senderID":"0","appID":"1:0:web:v",)"
                                       R"("appleAppID":"1:0:ios:v","authDomain":"127.0.0.1"}}})";
        ::setenv("KORVANE_EDITION_SETTINGS", settingsFile.c_str(), 1);
        MediaServices media;
        // This suite uses the real Qt socket, so the path that the other suite's factory ignores
        // is handed on here.
        media.relaySockets = [](std::optional<std::filesystem::path> authorities) {
            return std::make_unique<QtRelaySocket>(std::move(authorities));
        };
        media.capture = [microphone = microphone] {
            auto capture = std::make_unique<HeldCapture>();
            capture->microphone = microphone;
            return capture;
        };
        media.playback = [written = played] {
            auto playback = std::make_unique<CountingPlayback>();
            playback->written = written;
            return playback;
        };
        setMediaServices(std::move(media));
    }

    // The settings variable is removed last, after the base teardown, so it stays in place for as
    // long as the test's window may need it and does not leak into later tests.
    void TearDown() override
    {
        SignedInWindowTest::TearDown();
        setMediaServices({});
        ::unsetenv("KORVANE_EDITION_SETTINGS");
    }

    QString text(std::string_view key) const { return QString::fromStdString(l10n->text(key)); }
    LiveVoicePanelRoot* panel() const { return window->workspaceWindow()->voicePanel()->panel(); }
    QString status() const { return panel()->findChild<QLabel*>(QStringLiteral("voiceStatus"))->text(); }

    // Speaks half a second, then keeps quiet, in the 20 ms buffers a microphone delivers.
    void speak()
    {
        // A fatal assertion leaves only this function, not the test that called it. Without a
        // recording conversation nothing is spoken, and the caller's next wait fails as well.
        ASSERT_TRUE(microphone->handlers.samples);
        std::vector<std::int16_t> buffer(320);
        // 75 buffers of 20 ms make 1.5 seconds: 25 of tone, then 50 of silence that mark the end
        // of the utterance. They are handed over as fast as the loop runs, not in real time.
        for (int block = 0; block < 75; ++block) {
            // The sign flips every 20 samples, a square wave of 400 Hz at 16 kHz. A buffer of 320
            // holds 16 such halves, from -8000 to 8000, so the next buffer continues the wave
            // without a break.
            for (std::size_t sample = 0; sample < buffer.size(); ++sample)
                buffer[sample] = block < 25 ? static_cast<std::int16_t>((sample / 20) % 2 ? 8000 : -8000) : 0;
            microphone->handlers.samples(buffer);
            QCoreApplication::processEvents();
        }
    }

    // Returns a copy made under the lock, so the caller can examine the setups without holding it.
    static std::vector<DesktopCore::JSONValue> heardSetups()
    {
        std::lock_guard lock(setupsLock);
        return setups;
    }

    static inline std::unique_ptr<CloudBackend::LiveSessionServer> live;
    static inline std::mutex setupsLock;
    // Grows over the whole suite and is not cleared between tests. A test therefore notes the
    // count before its click and looks only at what was added.
    static inline std::vector<DesktopCore::JSONValue> setups;
    std::filesystem::path settingsFile;
    std::shared_ptr<Microphone> microphone = std::make_shared<Microphone>();
    std::shared_ptr<std::size_t> played = std::make_shared<std::size_t>(0);
};

TEST_F(GeminiDirectVoiceWindow, WithoutARelayTheComposerButtonTalksToTheLiveEndpoint)
{
    auto& shown = openWindow();
    shown.workspace().setDestination(Destination::chat(voiceChat));
    QToolButton* button = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        for (auto* candidate : shown.findChildren<QToolButton*>(QStringLiteral("liveVoiceButton")))
            if (candidate->isVisible() && candidate->isEnabled()) button = candidate;
        return button != nullptr;
    }));
    const auto before = heardSetups().size();
    button->click();
    ASSERT_TRUE(spinUntil([&] { return panel() && window->workspaceWindow()->voice()->session() && window->workspaceWindow()->voice()->session()->connected(); }))
        << (panel() ? status().toStdString() : "no panel");
    EXPECT_EQ(status(), text("FEATURES.TRANSCRIPTIE.ACTIVE_RECORDING"));
    auto opened = heardSetups();
    ASSERT_EQ(opened.size(), before + 1);
    // Drops the setups of earlier tests, so that index 0 is the one this click caused.
    opened.erase(opened.begin(), opened.begin() + static_cast<std::ptrdiff_t>(before));
    // The project in the path is the projectID from the settings file written in SetUp(), so this
    // also shows that those settings were read.
    EXPECT_EQ(*opened[0]["model"]->stringValue(), "projects/korvane-local/locations/eu/publishers/google/models/gemini-3.8-live");
    EXPECT_EQ((*opened[0]["tools"])[0]->jsonString(), R"({"googleSearch":{}})");
    EXPECT_EQ(*(*opened[0]["systemInstruction"])["role"]->stringValue(), "system");
    TestSupport::grab(*panel(), "gemini-direct-listening.png");

    // The stand-in says the utterance back, and the panel shows the assistant speaking.
    speak();
    // The tone is 25 buffers of 320, or 8000 samples at 16 kHz. The same half second at 24 kHz is
    // 12,000 samples; more is accepted, since silence around it may be said back too.
    ASSERT_TRUE(spinUntil([&] { return *played >= 12'000; })) << "the half second said back at 24 kHz";
    ASSERT_TRUE(spinUntil([&] { return status() == text("FEATURES.TRANSCRIPTIE.AI_SPEAKING"); }));
    TestSupport::grab(*panel(), "gemini-direct-speaking.png");

    panel()->close();
    ASSERT_TRUE(spinUntil([&] { return panel() == nullptr; }));
    // After the close the controller may have no session or a disconnected one; both count as
    // ended.
    EXPECT_FALSE(window->workspaceWindow()->voice()->session() && window->workspaceWindow()->voice()->session()->connected());
}

// The demo's Gemini chatbot, as a teacher starts it from the library under scripts/run.
TEST_F(GeminiDirectVoiceWindow, TheDemoGeminiChatbotTalksFromTheLibrary)
{
    auto& shown = openWindow();
    shown.workspace().setDestination({Destination::Kind::assistants, {}});
    ASSERT_TRUE(spinUntil([&] { return shown.assistantsScreen() && shown.assistantsScreen()->content(); })) << "the library opens once its check allowed it";
    auto* screen = shown.assistantsScreen() ? shown.assistantsScreen()->content() : nullptr;
    const std::string tag = "assistant:spraak-gemini-nl";
    // The row number is negative while the chatbot is not listed, so the wait covers both the
    // loading of the library and the appearance of its row.
    ASSERT_TRUE(spinUntil([&] { return screen->model() && screen->model()->loaded() && screen->rows().rowOf(tag) >= 0; }));
    // The page goes once the chat shows; the library's model stays for the account.
    auto* library = screen->model();
    const auto before = heardSetups().size();
    // The index is given as a function, so the row is looked up when the helper needs it and not
    // kept from before the list could change.
    ASSERT_TRUE(TestSupport::doubleClickRow(*screen->list(), [&] { return screen->rows().index(screen->rows().rowOf(tag)); }));
    ASSERT_TRUE(spinUntil([&] { return panel() && window->workspaceWindow()->voice()->session() && window->workspaceWindow()->voice()->session()->connected(); }))
        << (panel() ? status().toStdString() : "no panel: " + library->error().value_or("no error"));
    EXPECT_EQ(window->workspaceWindow()->voice()->title(), "Gemini-gesprekspartner");
    const auto opened = heardSetups();
    ASSERT_EQ(opened.size(), before + 1);
    const auto& setup = opened.back();
    EXPECT_EQ(*(*(*(*setup["generationConfig"])["speechConfig"])["voiceConfig"])["prebuiltVoiceConfig"]->operator[]("voiceName")->stringValue(),
              "Puck");
    // Looks for a fragment only, because the instructions may hold more than the chatbot's own
    // prompt.
    EXPECT_NE((*(*setup["systemInstruction"])["parts"])[0]->operator[]("text")->stringValue()->find("vriendelijke gesprekspartner"),
              std::string::npos);
    speak();
    ASSERT_TRUE(spinUntil([&] { return status() == text("FEATURES.TRANSCRIPTIE.AI_SPEAKING"); }));
    TestSupport::grab(*panel(), "gemini-demo-chatbot-speaking.png");
    window->workspaceWindow()->voice()->stop();
    // The library's model outlives its page, so it is discarded here to let later tests load the
    // library afresh. The pointer taken above is not to be used after this.
    AssistantsModel::discardAllForTesting();
}

} // namespace
} // namespace Korvane
