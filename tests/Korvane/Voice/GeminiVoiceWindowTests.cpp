// A Gemini voice chat as a person reaches it: the composer's button in the teacher's voice chat on
// "gemini-live", against korvane-backend with the demo seed and a relay in its settings. The relay
// socket, the microphone and the speakers are the test's.

#include "Korvane/Audio/MediaServices.h"
#include "Korvane/Voice/LiveVoiceController.h"
#include "Korvane/Voice/LiveVoicePanel.h"

#include "CloudBackend/Server/VoiceFunctions.h"
#include "DesktopCore/Base64.h"

#include "support/SignedInWindow.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using SessionTesting::spinUntil;

constexpr const char* voiceChat = "demo-spraakchat-01";

// The relay's side, played by the test.
struct Relay {
    RelaySocket::Callbacks callbacks;
    std::string url, origin;
    std::vector<std::string> texts;
    std::size_t audioBytes = 0;
    bool closed = false;
};

struct TestRelaySocket final : RelaySocket {
    std::shared_ptr<Relay> relay;
    void open(const std::string& url, const std::string& origin, std::size_t, std::chrono::milliseconds, Callbacks callbacks) override
    {
        relay->url = url;
        relay->origin = origin;
        relay->callbacks = std::move(callbacks);
        QMetaObject::invokeMethod(qApp, [relay = relay] { if (relay->callbacks.onOpen) relay->callbacks.onOpen(); }, Qt::QueuedConnection);
    }
    void sendText(const std::string& text) override { relay->texts.push_back(text); }
    void sendBinary(std::span<const std::uint8_t> bytes) override { relay->audioBytes += bytes.size(); }
    void close(int) override { relay->closed = true; }
};

struct SilentCapture final : AudioCapture {
    std::expected<void, Failure> start(Handlers) override { return {}; }
    void stop() override {}
};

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
        CloudBackend::registerVoiceFunctions(local, std::nullopt, "wss://eu.relay.test/voice");
        (void)local->firestore("demoschool")->document(std::string("chats/") + voiceChat).update(
            AnyValue::Map{{"voiceModel", AnyValue("gemini-live")}});
    }

    void SetUp() override
    {
        SignedInWindowTest::SetUp();
        MediaServices media;
        media.relaySockets = [relay = relay](std::optional<std::filesystem::path>) {
            auto socket = std::make_unique<TestRelaySocket>();
            socket->relay = relay;
            return socket;
        };
        media.capture = [] { return std::make_unique<SilentCapture>(); };
        media.playback = [] { return std::make_unique<QuietPlayback>(); };
        setMediaServices(std::move(media));
    }

    void TearDown() override
    {
        SignedInWindowTest::TearDown();
        setMediaServices({});
    }

    QString text(std::string_view key) const { return QString::fromStdString(l10n->text(key)); }

    QToolButton* openVoiceChat()
    {
        auto services = workspaceServices();
        services.voiceRelay = GeminiRelaySettings{"relay.test", "https://demo.web.app"};
        auto& shown = openWindow(std::move(services));
        shown.workspace().setDestination(Destination::chat(voiceChat));
        QToolButton* button = nullptr;
        EXPECT_TRUE(spinUntil([&] {
            for (auto* candidate : shown.findChildren<QToolButton*>(QStringLiteral("liveVoiceButton")))
                if (candidate->isVisible() && candidate->isEnabled()) button = candidate;
            return button != nullptr;
        }));
        return button;
    }

    LiveVoicePanel* panel() const { return window->voicePanel()->panel(); }
    QString status() const { return panel()->findChild<QLabel*>(QStringLiteral("voiceStatus"))->text(); }
    void deliver(const std::string& message) { relay->callbacks.onText(message); }

    std::shared_ptr<Relay> relay = std::make_shared<Relay>();
};

std::string speechMessage()
{
    const DesktopCore::Bytes audio(9600, 1);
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
    ASSERT_TRUE(spinUntil([&] { return panel() != nullptr && !relay->texts.empty(); }));
    auto& shown = *panel();
    EXPECT_EQ(relay->url, "wss://eu.relay.test/voice");
    EXPECT_EQ(relay->origin, "https://demo.web.app");
    EXPECT_TRUE(relay->texts.front().starts_with(R"({"ticket":"relay_)"));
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
    EXPECT_GT(TestSupport::inkPixels(speaking, QRect(line->mapTo(&shown, QPoint(0, 0)), line->size())), 20);

    // The model's knowledge search runs on the backend and its answer goes back to the relay; a tool
    // outside the two is neither run nor answered.
    deliver(R"({"type":"toolCall","functionCalls":[{"id":"c-shell","name":"run_shell","args":{}},)"
            R"({"id":"c-docs","name":"search_documents","args":{"query":"menu"}}]})");
    const auto answered = [&](const char* id) {
        return std::ranges::any_of(relay->texts, [&](const std::string& text) {
            return text.find(R"("type":"toolResponse")") != std::string::npos && text.find(id) != std::string::npos;
        });
    };
    ASSERT_TRUE(spinUntil([&] { return answered("c-docs"); }));
    EXPECT_FALSE(answered("c-shell"));

    // A message the client cannot read ends the conversation with the generic error.
    deliver("not json");
    ASSERT_TRUE(spinUntil([&] { return shown.findChild<QLabel*>(QStringLiteral("voiceError"))->isVisible(); }));
    EXPECT_TRUE(relay->closed);
}

TEST_F(GeminiVoiceWindow, ArabicMirrorsTheSpeakingPanel)
{
    language->choose("ar");
    auto* button = openVoiceChat();
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_TRUE(spinUntil([&] { return panel() != nullptr && !relay->texts.empty(); }));
    deliver(R"({"type":"ready"})");
    ASSERT_TRUE(spinUntil([&] { return window->voice()->session() && window->voice()->session()->connected(); }));
    deliver(speechMessage());
    ASSERT_TRUE(spinUntil([&] { return status() == text("FEATURES.TRANSCRIPTIE.AI_SPEAKING"); }));
    auto& shown = *panel();
    EXPECT_EQ(shown.layoutDirection(), Qt::RightToLeft);
    const auto picture = TestSupport::grab(shown, "gemini-voice-speaking-ar.png");
    const auto* title = shown.findChild<QLabel*>(QStringLiteral("voiceTitle"));
    EXPECT_GT(TestSupport::inkCentre(picture, QRect(title->mapTo(&shown, QPoint(0, 0)), title->size())), 180);
    shown.close();
    ASSERT_TRUE(spinUntil([&] { return panel() == nullptr; }));
    EXPECT_TRUE(relay->closed);
}

} // namespace
} // namespace Korvane
