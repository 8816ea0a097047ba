// The live voice panel as a person reaches it: the composer's button in the teacher's voice chat,
// against korvane-backend with the demo seed. The WebRTC peer is the test's (it opens the data
// channel and speaks the service's events); the offer is exchanged through the backend.

#include "Korvane/AssistantsPage/AssistantsScreen.h"
#include "Korvane/Composer/LiveVoiceButton.h"
#include "Korvane/Audio/MediaServices.h"
#include "Korvane/Settings/SettingsModel.h"
#include "Korvane/Voice/LiveVoiceController.h"
#include "Korvane/Voice/LiveVoicePanel.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/ReducedMotion.h"
#include "Korvane/Widgets/SystemColourScheme.h"
#include "Korvane/Window/SidebarModel.h"
#include "Korvane/Window/SidebarView.h"
#include "Korvane/Workspace/LogbookSheet.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "Korvane/Voice/VoiceFakes.h"

#include "CloudBackend/Server/AssistantLibraryFunctions.h"
#include "CloudBackend/Server/RunPolicyFunctions.h"
#include "CloudBackend/Server/VoiceFunctions.h"

#include "support/SignedInWindow.h"
#include "support/SymbolInk.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusVariant>
#include <QLabel>
#include <QListWidget>
#include <QKeySequence>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include <filesystem>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using SessionTesting::spinUntil;
using VoiceTesting::event;

// The meter's value as a screen reader reads it, through its accessible interface; its value
// interface must agree.
QString meterValue(VoiceLevelMeter& meter)
{
    auto* element = QAccessible::queryAccessibleInterface(&meter);
    if (!element) return QStringLiteral("<no interface>");
    const auto value = element->text(QAccessible::Value);
    auto* reading = element->valueInterface();
    if (!reading || reading->currentValue().toString() != value) return QStringLiteral("<value interface differs>");
    return value;
}

constexpr const char* voiceChat = "demo-spraakchat-01";

class LiveVoiceWindow : public TestSupport::SignedInWindowTest {
protected:
    static void SetUpTestSuite()
    {
        // The desktop's own settings stay out: animations are on, as a fresh desktop has them.
        qputenv("GSETTINGS_BACKEND", "memory");
        SignedInWindowTest::SetUpTestSuite();
        auto& local = backend().local;
        CloudBackend::registerVoiceFunctions(local, std::nullopt);
        // The library, and the run policy that lets it into the sidebar.
        CloudBackend::registerAssistantLibraryFunctions(*local);
        CloudBackend::registerRunPolicyFunctions(*local);
        answerOffers(true);
        // The teacher's voice chat talks to the backend-exchanged model.
        (void)local->firestore("demoschool")->document(std::string("chats/") + voiceChat).update(
            AnyValue::Map{{"voiceModel", AnyValue("gpt-live-1")}});
        // The school keeps voice messages twelve months (a number, as older records hold it).
        (void)local->firestore()->document("dataRetentie/demoschool-retentie").set(AnyValue::Map{
            {"_fl_meta_", AnyValue::map({{"env", "production"}, {"status", "publish"}, {"locale", "demoschool"}, {"schema", "dataRetentie"}})},
            {"bewaartermijn", AnyValue::array({AnyValue::map({{"collectie", "chats"}, {"retentie", "summer"}}),
                                               AnyValue::map({{"collectie", "chatberichten"}, {"retentie", 12}})})}});
    }

    // The service's side of the exchange: the answer the peer under test needs, or the refusal of a
    // backend that has no realtime service.
    static void answerOffers(bool serviceConfigured)
    {
        auto& local = backend().local;
        local->functionRegistry().unregisterFunction("createRealtimeClientSecret");
        local->functionRegistry().registerFunction(
            "createRealtimeClientSecret",
            [serviceConfigured](const AnyValue& request, const CloudBackend::CallContext&,
                                const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
                const auto& payload = CloudBackend::callPayload(request);
                if (!serviceConfigured || !payload["sdpOffer"])
                    return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions,
                                                                      CloudBackend::StatusCode::failedPrecondition, "no service"));
                return AnyValue::map({{"sdpAnswer", "v=0\r\ns=answer\r\n"}, {"liveSessionId", "live_window"}});
            });
    }

    void SetUp() override
    {
        SignedInWindowTest::SetUp();
        MediaServices media;
        media.rtcPeers = peers.factory();
        setMediaServices(std::move(media));
    }

    void TearDown() override
    {
        SignedInWindowTest::TearDown();
        setMediaServices({});
    }

    QString text(std::string_view key) const { return QString::fromStdString(l10n->text(key)); }

    // The window in the voice chat, its composer's live voice button ready.
    QToolButton* openVoiceChat()
    {
        auto& shown = openWindow();
        shown.workspace().setDestination(Destination::chat(voiceChat));
        QToolButton* button = nullptr;
        EXPECT_TRUE(spinUntil([&] {
            for (auto* candidate : shown.findChildren<QToolButton*>(QStringLiteral("liveVoiceButton")))
                if (candidate->isVisible() && candidate->isEnabled()) button = candidate;
            return button != nullptr;
        })) << "the access check allows Demoschool";
        return button;
    }

    LiveVoicePanelRoot* panel() const { return window->workspaceWindow()->voicePanel()->panel(); }

    QString status() const { return panel()->findChild<QLabel*>(QStringLiteral("voiceStatus"))->text(); }

    VoiceTesting::Peers peers;
};

TEST_F(LiveVoiceWindow, TheComposerButtonOpensThePanelThroughEveryState)
{
    auto* button = openVoiceChat();
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_TRUE(spinUntil([&] { return panel() != nullptr && !peers.made.empty() && !peers.last().answer.empty(); }));
    auto& shown = *panel();
    EXPECT_TRUE(shown.windowFlags() & Qt::Tool);
    EXPECT_TRUE(shown.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(shown.size(), QSize(360, 440));
    EXPECT_EQ(status(), text("FEATURES.TRANSCRIPTIE.CONNECTING"));
    EXPECT_EQ(shown.findChild<QLabel*>(QStringLiteral("voiceTitle"))->text(), QStringLiteral("Spreekoefening Engels"));
    EXPECT_TRUE(button->isChecked()) << "the composer shows the conversation running";
    // Where the conversation talks the face is the filled circle: an accent disc.
    TestSupport::grab(*button->window(), "live-voice-chat-window.png");
    const auto here = TestSupport::grab(*button, "live-voice-active-here.png");
    const auto accent = button->palette().color(QPalette::Highlight);
    EXPECT_GT(TestSupport::countPixels(here, here.rect(), [&](const QColor& c) {
                  return std::abs(c.red() - accent.red()) < 60 && std::abs(c.green() - accent.green()) < 60 &&
                         std::abs(c.blue() - accent.blue()) < 60;
              }),
              100);
    const auto connecting = TestSupport::grab(shown, "live-voice-connecting.png");
    EXPECT_GT(TestSupport::inkPixels(connecting, QRect(0, 0, 360, 80)), 50);

    auto& peer = peers.last();
    peer.open();
    ASSERT_TRUE(spinUntil([&] { return status() == text("FEATURES.TRANSCRIPTIE.ACTIVE_RECORDING"); }));
    EXPECT_TRUE(peer.microphone);
    EXPECT_EQ(shown.view()->lastAnnouncement(), text("FEATURES.TRANSCRIPTIE.ACTIVE_RECORDING")) << "the new status is announced";
    auto* meter = shown.findChild<VoiceLevelMeter*>(QStringLiteral("voiceLevelMeter"));
    ASSERT_NE(meter, nullptr);
    EXPECT_TRUE(meter->isVisible());
    EXPECT_TRUE(shown.findChild<QWidget*>(QStringLiteral("voiceHint"))->isVisible());
    TestSupport::grab(shown, "live-voice-listening.png");
    auto* effect = shown.findChild<QTimer*>(QStringLiteral("voiceSymbolEffect"));
    ASSERT_NE(effect, nullptr);
    EXPECT_FALSE(effect->isActive()) << "the symbol stands still while the assistant is silent";
    // A level of 0.25 fills half the gauge, which glides there.
    auto* gauge = shown.findChild<QProgressBar*>(QStringLiteral("voiceLevelBar"));
    const auto* motion = shown.findChild<QPropertyAnimation*>(QStringLiteral("voiceLevelMotion"));
    ASSERT_TRUE(gauge && motion);
    EXPECT_EQ(motion->duration(), 150);
    peer.level = 0.25;
    ASSERT_TRUE(spinUntil([&] { return motion->endValue().toInt() == 500; }));
    ASSERT_TRUE(spinUntil([&] { return gauge->value() == 500; }));
    EXPECT_EQ(meter->level(), 0.25) << "the meter holds the session's level, the gauge its square root";
    EXPECT_FALSE(meter->muted());
    EXPECT_EQ(meterValue(*meter), QStringLiteral("50%"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(meter)->text(QAccessible::Name), text("NATIVE.VOICE.LEVEL"));
    peer.level = 0;

    peer.deliver(event({{"type", "session.input_transcript.delta"}, {"delta", "Can I have the menu, please?"}}));
    peer.deliver(event({{"type", "session.output_transcript.delta"}, {"delta", "Of course, here is our menu."}}));
    ASSERT_TRUE(spinUntil([&] { return status() == text("FEATURES.TRANSCRIPTIE.AI_SPEAKING"); }));
    EXPECT_EQ(shown.findChild<QLabel*>(QStringLiteral("voiceUserBubble"))->text(), QStringLiteral("Can I have the menu, please?"));
    EXPECT_EQ(shown.findChild<QLabel*>(QStringLiteral("voiceAssistantLine"))->text(), QStringLiteral("Of course, here is our menu."));
    const auto speaking = TestSupport::grab(shown, "live-voice-speaking.png");
    // While the assistant speaks its symbol's colour varies, step after step.
    EXPECT_TRUE(effect->isActive());
    const auto* symbol = shown.findChild<QLabel*>(QStringLiteral("voiceSymbol"));
    const auto firstStep = symbol->pixmap().toImage();
    EXPECT_TRUE(spinUntil([&] { return symbol->pixmap().toImage() != firstStep; }));
    // The desktop's switch for animations, turned off and on again while the assistant speaks.
    const auto animations = [](bool enabled) {
        QMetaObject::invokeMethod(&ReducedMotion::shared(), "settingChanged", Q_ARG(QString, QStringLiteral("org.gnome.desktop.interface")),
                                  Q_ARG(QString, QStringLiteral("enable-animations")), Q_ARG(QDBusVariant, QDBusVariant(enabled)));
    };
    animations(false);
    EXPECT_FALSE(effect->isActive()) << "less motion: the symbol stands still";
    animations(true);
    EXPECT_TRUE(effect->isActive());
    // The user's words sit in a tinted bubble on the trailing side.
    const auto* bubble = shown.findChild<QLabel*>(QStringLiteral("voiceUserBubble"));
    const auto bubbleArea = QRect(bubble->mapTo(&shown, QPoint(0, 0)), bubble->size());
    EXPECT_GT(bubbleArea.center().x(), 180);
    EXPECT_GT(TestSupport::inkPixels(speaking, bubbleArea), 20);

    shown.findChild<QToolButton*>(QStringLiteral("voiceMute"))->click();
    ASSERT_TRUE(spinUntil([&] { return status() == text("FEATURES.TRANSCRIPTIE.AI_SPEAKING") || status() == text("NATIVE.VOICE.MUTED"); }));
    EXPECT_FALSE(peer.microphone);
    peer.deliver(event({{"type", "session.input_transcript.delta"}, {"delta", " Thanks."}}));
    ASSERT_TRUE(spinUntil([&] { return status() == text("NATIVE.VOICE.MUTED"); }));
    EXPECT_TRUE(meter->muted());
    EXPECT_EQ(meterValue(*meter), text("NATIVE.VOICE.MUTED"));
    TestSupport::grab(shown, "live-voice-muted.png");

    peer.deliver(event({{"type", "error"}, {"error", AnyValue::map({{"code", "server_error"}})}}));
    ASSERT_TRUE(spinUntil([&] { return shown.findChild<QLabel*>(QStringLiteral("voiceError"))->isVisible(); }));
    EXPECT_EQ(status(), text("FEATURES.TRANSCRIPTIE.CLICK_TO_START"));
    EXPECT_FALSE(effect->isActive()) << "an ended conversation's symbol stands still";
    EXPECT_TRUE(shown.findChild<QPushButton*>(QStringLiteral("voiceStart"))->isVisible());
    EXPECT_FALSE(shown.findChild<QPushButton*>(QStringLiteral("voiceEnd"))->isVisible());
    const auto failed = TestSupport::grab(shown, "live-voice-failed.png");
    const auto* error = shown.findChild<QLabel*>(QStringLiteral("voiceError"));
    const auto errorArea = QRect(error->mapTo(&shown, QPoint(0, 0)), error->size());
    EXPECT_GT(TestSupport::countPixels(failed, errorArea, [](const QColor& c) { return c.red() > 150 && c.green() < 80; }), 10)
        << "the error is red";
    // Its warning symbol, red too, stands before the text.
    const auto* warning = shown.findChild<QLabel*>(QStringLiteral("voiceErrorSymbol"));
    ASSERT_NE(warning, nullptr);
    const auto warningArea = QRect(warning->mapTo(&shown, QPoint(0, 0)), warning->size());
    EXPECT_LT(warningArea.right(), errorArea.left());
    EXPECT_GT(TestSupport::countPixels(failed, warningArea, [](const QColor& c) { return c.red() > 150 && c.green() < 80; }), 10)
        << "the warning symbol is drawn";
    EXPECT_FALSE(error->text().startsWith(QStringLiteral("⚠"))) << "the symbol is drawn, not written";
    EXPECT_EQ(peer.sentOfType("session.close").size(), 1u);

    // The turn is the chat's message, closed when the session ended.
    const auto turn = [] {
        const auto messages = backend().local->firestore("demoschool")->collection("chatberichten")
                                  .where("realtimeSessionId", CloudBackend::FilterOperator::equal, AnyValue("live_window")).get();
        if (!messages || messages->empty() || !messages->documents.front().fields) return AnyValue::Map{};
        return *messages->documents.front().fields;
    };
    ASSERT_TRUE(spinUntil([&] {
        const auto fields = turn();
        return fields.contains("status") && *fields.at("status").stringValue() == "afgerond";
    }));
    EXPECT_EQ(*turn().at("prompt").stringValue(), "Can I have the menu, please? Thanks.");
    EXPECT_EQ(*turn().at("response").stringValue(), "Of course, here is our menu.");
    // It expires by the school's rule for voice messages: twelve months from now.
    const auto expiry = turn().at("vervaltOp").timestampValue();
    ASSERT_TRUE(expiry) << "the retention rule gives the message an expiry";
    const auto days = double(expiry->seconds - std::chrono::duration_cast<std::chrono::seconds>(
                                                   std::chrono::system_clock::now().time_since_epoch()).count()) / 86400;
    EXPECT_GT(days, 360);
    EXPECT_LT(days, 370);
}

// A backend without a realtime speech service (the local one started without it) refuses the
// session: a failed start, told with the start's one text; a later start may try again.
TEST_F(LiveVoiceWindow, ABackendWithoutASpeechServiceIsAFailedStart)
{
    answerOffers(false);
    auto* button = openVoiceChat();
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_TRUE(spinUntil([&] { return panel() != nullptr; }));
    auto* error = panel()->findChild<QLabel*>(QStringLiteral("voiceError"));
    ASSERT_TRUE(spinUntil([&] { return error->isVisible(); }));
    EXPECT_EQ(error->text(), text("CHAT.GENERIC_ERROR"));
    EXPECT_FALSE(panel()->findChild<QPushButton*>(QStringLiteral("voiceEnd"))->isVisible()) << "nothing is left running";
    EXPECT_TRUE(panel()->findChild<QPushButton*>(QStringLiteral("voiceStart"))->isVisible()) << "a later start may try again";
    TestSupport::grab(*panel(), "live-voice-no-service.png");
    answerOffers(true);
}

// A start that korvane-backend refuses for want of a speech service is one entry of the help menu's
// Logbook: its message in words for a person (no setting of the server's command line), the action
// in the interface language above the function's own name, and the refusal's code in red.
TEST_F(LiveVoiceWindow, AStartTheServerRefusesIsOneLogbookEntryInWords)
{
    // korvane-backend's own voice functions, without a speech service, as under `make run`.
    CloudBackend::registerVoiceFunctions(backend().local, std::nullopt);
    const std::shared_ptr<void> restore(nullptr, [](void*) { answerOffers(true); });
    for (const auto* chosen : {"nl", "en"}) {
        language->choose(chosen);
        auto* button = openVoiceChat();
        ASSERT_NE(button, nullptr) << chosen;
        button->click();
        ASSERT_TRUE(spinUntil([&] { return panel() != nullptr; })) << chosen;
        auto* error = panel()->findChild<QLabel*>(QStringLiteral("voiceError"));
        ASSERT_TRUE(spinUntil([&] { return error->isVisible(); })) << chosen;

        window->workspaceWindow()->workspace().setShowsLogbook(true);
        LogbookSheet* sheet = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            sheet = window->findChild<LogbookSheet*>();
            return sheet && sheet->isVisible() && sheet->list()->count() > 0;
        })) << chosen << ": the refusal is logged";
        // This run's entry is the newest; the first language's stands under it.
        sheet->list()->setCurrentRow(0);
        TestSupport::settle();
        const auto shown = [&](const char* name) {
            auto* label = sheet->detail()->findChild<QLabel*>(QString::fromLatin1(name));
            return label ? label->text() : QString();
        };
        QStringList texts;
        for (auto* label : sheet->detail()->findChildren<QLabel*>()) texts << label->text();
        const auto all = texts.join(QLatin1Char('\n'));
        EXPECT_TRUE(all.contains(QStringLiteral("Spraakgesprekken zijn op deze server niet ingesteld."))) << chosen << ": " << all.toStdString();
        EXPECT_FALSE(all.contains(QStringLiteral("--"))) << chosen << ": no command-line setting: " << all.toStdString();
        EXPECT_EQ(shown("logbookFunction"), QStringLiteral("createRealtimeClientSecret")) << chosen;
        EXPECT_TRUE(all.contains(QStringLiteral("FAILED_PRECONDITION"))) << chosen;
        TestSupport::grab(*sheet, std::string("live-voice-logbook-h1-") + chosen + ".png");
        window->workspaceWindow()->workspace().setShowsLogbook(false);
        TestSupport::settle();
    }
}

// The panel's header symbol and its failure line, drawn in the light appearance, are drawn again in the
// dark one when the appearance is switched while the panel stays open, and back in the light one.
TEST_F(LiveVoiceWindow, AnOpenPanelFollowsEachSwitchOfTheAppearance)
{
    answerOffers(false);
    auto* button = openVoiceChat();
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_TRUE(spinUntil([&] { return panel() != nullptr; }));
    auto* error = panel()->findChild<QLabel*>(QStringLiteral("voiceError"));
    ASSERT_TRUE(spinUntil([&] { return error->isVisible(); }));
    auto* symbol = panel()->findChild<QLabel*>(QStringLiteral("voiceSymbol"));
    ASSERT_NE(symbol, nullptr);
    for (const char* scheme : {"dark", "light", "dark"}) {
        SystemColourScheme::shared().follow(scheme);
        const auto image = TestSupport::grab(*panel(), std::string("live-voice-switch-") + scheme + ".png", std::chrono::milliseconds(50));
        const auto& palette = panel()->palette();
        EXPECT_EQ(TestSupport::symbolInk(symbol->pixmap()).rgb(), palette.color(QPalette::PlaceholderText).rgb())
            << "the idle symbol in the secondary colour after " << scheme;
        EXPECT_EQ(error->palette().color(QPalette::WindowText), Appearance::tone(Appearance::Tone::error, palette)) << scheme;
        EXPECT_GE(TestSupport::textContrast(image, QRect(error->mapTo(panel(), QPoint()), error->size())), 4.5)
            << "the failure reads after " << scheme;
    }
    SystemColourScheme::shared().follow("light");
    answerOffers(true);
}

TEST_F(LiveVoiceWindow, ClosingThePanelStopsOnceAndArabicMirrorsIt)
{
    language->choose("ar");
    auto* button = openVoiceChat();
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_TRUE(spinUntil([&] { return panel() != nullptr && !peers.made.empty() && !peers.last().answer.empty(); }));
    peers.last().open();
    ASSERT_TRUE(spinUntil([&] { return window->workspaceWindow()->voice()->session() && window->workspaceWindow()->voice()->session()->connected(); }));
    auto& shown = *panel();
    // The window sets the language's direction and locale around its view, which inherits them.
    ASSERT_NE(shown.view(), nullptr);
    EXPECT_EQ(shown.layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(shown.view()->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(shown.locale().language(), QLocale::Arabic);
    EXPECT_EQ(shown.view()->statusText(), status());
    EXPECT_FALSE(shown.view()->isConnecting());
    EXPECT_EQ(shown.view()->errorText(), std::nullopt);
    const auto picture = TestSupport::grab(shown, "live-voice-ar.png");
    // The title starts on the right.
    const auto* title = shown.findChild<QLabel*>(QStringLiteral("voiceTitle"));
    EXPECT_GT(TestSupport::inkCentre(picture, QRect(title->mapTo(&shown, QPoint(0, 0)), title->size())), 180);

    // The open panel reads its texts again in the language chosen next, the ones made once included.
    language->choose("de");
    TestSupport::settle();
    EXPECT_EQ(shown.layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(shown.view()->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(shown.locale().language(), QLocale::German);
    const struct {
        const char* name;
        const char* key;
        bool tooltip;
    } texts[] = {{"voiceMicrophoneDeniedTitle", "CHAT.MICROPHONE_PERMISSION_REQUIRED", false},
                 {"voiceMicrophoneDeniedText", "NATIVE.VOICE.MIC_DENIED", false},
                 {"voiceMicrophoneSettings", "NATIVE.TRANSCRIPTION.MIC_SETTINGS", false},
                 {"voiceTextChat", "CHAT.SWITCH_TO_TEXT_CHAT_TOOLTIP", true}};
    for (const auto& expected : texts) {
        const auto wanted = text(expected.key);
        if (auto* label = shown.findChild<QLabel*>(QString::fromLatin1(expected.name)))
            EXPECT_EQ(label->text(), wanted) << expected.name;
        else if (auto* button = shown.findChild<QAbstractButton*>(QString::fromLatin1(expected.name)))
            EXPECT_EQ(expected.tooltip ? button->toolTip() : button->text(), wanted) << expected.name;
        else
            ADD_FAILURE() << "no " << expected.name;
    }

    shown.close();
    ASSERT_TRUE(spinUntil([&] { return panel() == nullptr; }));
    EXPECT_FALSE(window->workspaceWindow()->voice()->isActive());
    EXPECT_EQ(window->workspaceWindow()->voice()->chatId(), std::nullopt);
    EXPECT_EQ(peers.last().sentOfType("session.close").size(), 1u);
    EXPECT_TRUE(peers.last().closed);
    // A stop from elsewhere afterwards finds nothing left to close.
    window->workspaceWindow()->voice()->stop();
    EXPECT_EQ(panel(), nullptr);
}


// The portal's "enable-animations" as it comes, nested or not: only a false asks for less motion.
TEST(ReducedMotionSetting, OnlyAnimationsSwitchedOffAskForLessMotion)
{
    const struct {
        const char* what;
        QVariant value;
        bool reduced;
    } cases[] = {
        {"switched off", QVariant(false), true},
        {"switched on", QVariant(true), false},
        {"off, nested", QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(false))))), true},
        {"a text", QVariant(QStringLiteral("false")), false},
        {"nothing", QVariant(), false},
    };
    for (const auto& entry : cases) EXPECT_EQ(ReducedMotion::fromPortal(entry.value), entry.reduced) << entry.what;
}

// A refused microphone shows its block with the settings button, whether or not the desktop has
// settings to open; the button asks the controller, which opens them where it can.
TEST_F(LiveVoiceWindow, TheRefusedMicrophonesSettingsButtonIsAlwaysThere)
{
    auto& shown = openWindow();
    const struct {
        const char* desktop;
        bool settings;
    } desktops[] = {{"with microphone settings", true}, {"without", false}};
    for (const auto& desktop : desktops) {
        SCOPED_TRACE(desktop.desktop);
        int opened = 0;
        LiveVoiceController::Environment environment;
        environment.microphone = [] { return LiveVoiceController::Microphone::denied; };
        if (desktop.settings) environment.showMicrophoneSettings = [&opened] { ++opened; };
        LiveVoiceController controller(shown.workspace(), std::move(environment));
        LiveVoicePanelRoot panel(controller, *l10n);
        panel.show();
        auto* block = panel.findChild<QWidget*>(QStringLiteral("voiceMicrophoneDenied"));
        auto* button = panel.findChild<QPushButton*>(QStringLiteral("voiceMicrophoneSettings"));
        ASSERT_TRUE(block && button);
        EXPECT_TRUE(block->isVisible());
        EXPECT_TRUE(button->isVisible());
        EXPECT_EQ(button->text(), text("NATIVE.TRANSCRIPTION.MIC_SETTINGS"));
        EXPECT_FALSE(panel.findChild<QPushButton*>(QStringLiteral("voiceStart"))->isEnabled());
        button->click();
        EXPECT_EQ(opened, desktop.settings ? 1 : 0);
    }
}

TEST_F(LiveVoiceWindow, ATextChatTalksAsAVoiceChatAndIsTextAgainAfterTheStop)
{
    constexpr const char* textChat = "demo-chat-01";
    const auto fields = [&] {
        const auto record = backend().local->firestore("demoschool")->document(std::string("chats/") + textChat).get();
        return record && record->fields ? *record->fields : AnyValue::Map{};
    };
    const auto inputMode = [&] {
        const auto all = fields();
        const auto found = all.find("inputMode");
        return found != all.end() && found->second.stringValue() ? *found->second.stringValue() : std::string();
    };
    ASSERT_NE(inputMode(), "spraakchat") << "the demo chat is a text chat";
    auto& shown = openWindow();
    shown.workspace().setDestination(Destination::chat(textChat));
    QToolButton* button = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        for (auto* candidate : shown.findChildren<QToolButton*>(QStringLiteral("liveVoiceButton")))
            if (candidate->isVisible() && candidate->isEnabled()) button = candidate;
        return button != nullptr;
    }));
    button->click();
    // The chat itself turns into the voice chat; no new record is made.
    ASSERT_TRUE(spinUntil([&] { return window->workspaceWindow()->voice()->session() != nullptr; }));
    EXPECT_EQ(window->workspaceWindow()->voice()->chatId(), std::optional<std::string>(textChat));
    EXPECT_TRUE(window->workspaceWindow()->voice()->restoreTextMode());
    EXPECT_EQ(inputMode(), "spraakchat");
    EXPECT_EQ(fields().at("isRealtimeChat"), AnyValue(true));
    EXPECT_EQ(panel()->findChild<QLabel*>(QStringLiteral("voiceTitle"))->text(), QStringLiteral("Breuken vereenvoudigen"));
    window->workspaceWindow()->voice()->stop();
    EXPECT_FALSE(window->workspaceWindow()->voice()->chatId());
    ASSERT_TRUE(spinUntil([&] { return inputMode() == "tekst"; })) << "the stop writes text input back";
    EXPECT_EQ(fields().at("isRealtimeChat"), AnyValue(false));
}

TEST_F(LiveVoiceWindow, TheStartScreensButtonMakesANewVoiceChat)
{
    auto& shown = openWindow();
    shown.workspace().setDestination(Destination{});
    QToolButton* button = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        for (auto* candidate : shown.findChildren<QToolButton*>(QStringLiteral("liveVoiceButton")))
            if (candidate->isVisible() && candidate->isEnabled()) button = candidate;
        return button != nullptr;
    }));
    // Several voice chatbots are offered: the button is their menu, one entry a chatbot by its name;
    // its face stays the plain waveform, with no menu arrow beside it.
    auto* voiceButton = qobject_cast<LiveVoiceButton*>(button);
    ASSERT_NE(voiceButton, nullptr);
    const auto chatbots = window->workspaceWindow()->voice()->defaultVoiceChatbots();
    ASSERT_GT(chatbots.size(), 1u);
    EXPECT_TRUE(voiceButton->isMenu());
    ASSERT_NE(button->menu(), nullptr);
    Q_EMIT button->menu()->aboutToShow();
    QStringList entries;
    for (const auto* entry : button->menu()->actions()) entries.push_back(entry->iconText());
    QStringList names;
    for (const auto& chatbot : chatbots) names.push_back(QString::fromStdString(*chatbot.at("naam").stringValue()));
    EXPECT_EQ(entries, names);
    EXPECT_EQ(voiceButton->symbol(), "waveform");
    EXPECT_EQ(button->toolTip(), text("NATIVE.VOICE.START") + QStringLiteral(" (") +
                                     QKeySequence(QStringLiteral("Ctrl+Shift+V")).toString(QKeySequence::NativeText) +
                                     QStringLiteral(")"));
    TestSupport::grab(shown, "live-voice-start-screen.png");
    const auto face = TestSupport::grab(*button, "live-voice-start-screen-menu.png");
    const auto accent = button->palette().color(QPalette::Highlight);
    EXPECT_EQ(TestSupport::countPixels(face, face.rect(), [&](const QColor& c) {
                  return std::abs(c.red() - accent.red()) < 40 && std::abs(c.green() - accent.green()) < 40 &&
                         std::abs(c.blue() - accent.blue()) < 40;
              }),
              0)
        << "nothing talks yet: no accent disc";
    const int iconRight = (face.width() + button->iconSize().width()) / 2 + 1;
    EXPECT_EQ(TestSupport::countPixels(face, QRect(iconRight, 0, face.width() - iconRight, face.height()),
                                       [](const QColor& c) { return c.lightness() < 128; }),
              0)
        << "no menu arrow beside the face";
    // A plain click on the face starts the default chatbot of the interface language.
    button->click();
    // The default chatbot of the interface language, in a voice chat of its own, shown in the window.
    ASSERT_TRUE(spinUntil([&] { return window->workspaceWindow()->voice()->chatId() && panel() && window->workspaceWindow()->voice()->session(); }));
    const auto chat = *window->workspaceWindow()->voice()->chatId();
    EXPECT_EQ(shown.workspace().destination(), Destination::chat(chat));
    // The new voice chat is a chat like any other at once: the sidebar lists it before anything is said.
    auto* sidebar = shown.sidebar()->model();
    ASSERT_TRUE(spinUntil([&] { return sidebar->rowOf(Destination::chat(chat)) >= 0; }));
    TestSupport::grab(shown, "live-voice-new-chat-listed.png");
    const auto record = backend().local->firestore("demoschool")->document("chats/" + chat).get();
    ASSERT_TRUE(record && record->fields);
    const auto& fields = *record->fields;
    EXPECT_EQ(*fields.at("inputMode").stringValue(), "spraakchat");
    EXPECT_EQ(fields.at("isRealtimeChat"), AnyValue(true));
    EXPECT_EQ(*fields.at("spraakId").stringValue(), "spraak-" + language->value());
    EXPECT_EQ(*fields.at("voiceModel").stringValue(), "gpt-realtime-2.1");
    EXPECT_EQ(*fields.at("_fl_meta_")["status"]->stringValue(), "publish");
    // The realtime route needs a service the test backend does not have: the panel says so.
    ASSERT_TRUE(spinUntil([&] { return panel()->findChild<QLabel*>(QStringLiteral("voiceError"))->isVisible(); }));
    EXPECT_FALSE(window->workspaceWindow()->voice()->isActive());
    window->workspaceWindow()->voice()->stop();
    EXPECT_EQ(panel(), nullptr);
    // Still listed after the stop and after a restart.
    QApplication::processEvents();
    EXPECT_GE(sidebar->rowOf(Destination::chat(chat)), 0);
    window.reset();
    auto& again = openWindow();
    auto* listed = again.sidebar()->model();
    EXPECT_TRUE(spinUntil([&] { return listed->rowOf(Destination::chat(chat)) >= 0; }));
}

TEST_F(LiveVoiceWindow, AVoiceChatbotDoubleClickedInTheLibraryTalksInThePanel)
{
    auto& shown = openWindow();
    shown.workspace().setDestination({Destination::Kind::assistants, {}});
    ASSERT_TRUE(spinUntil([&] { return shown.assistantsScreen() && shown.assistantsScreen()->content(); })) << "the library opens once its check allowed it";
    auto* screen = shown.assistantsScreen() ? shown.assistantsScreen()->content() : nullptr;
    const std::string tag = "assistant:spraak-oefenmaatje";
    ASSERT_TRUE(spinUntil([&] { return screen->model() && screen->model()->loaded() && screen->rows().rowOf(tag) >= 0; }))
        << "the teacher's voice chatbot is in the library";
    // The page goes once the chat shows; the library's model stays for the account.
    auto* library = screen->model();
    ASSERT_TRUE(TestSupport::doubleClickRow(*screen->list(), [&] { return screen->rows().index(screen->rows().rowOf(tag)); }));
    // Its own voice chat, in the live panel, configured from the item rather than a default chatbot.
    ASSERT_TRUE(spinUntil([&] { return window->workspaceWindow()->voice()->chatId() && panel() && window->workspaceWindow()->voice()->session(); }))
        << library->error().value_or("no error") << " / " << window->workspaceWindow()->voice()->notice().value_or("no notice");
    const auto chat = *window->workspaceWindow()->voice()->chatId();
    EXPECT_EQ(shown.workspace().destination(), Destination::chat(chat));
    EXPECT_EQ(window->workspaceWindow()->voice()->title(), "Spreekoefening Engels");
    const auto record = backend().local->firestore("demoschool")->document("chats/" + chat).get();
    ASSERT_TRUE(record && record->fields);
    const auto& fields = *record->fields;
    EXPECT_EQ(*fields.at("spraakId").stringValue(), "spraak-oefenmaatje");
    EXPECT_EQ(*fields.at("assistentId").stringValue(), "");
    EXPECT_EQ(*fields.at("inputMode").stringValue(), "spraakchat");
    EXPECT_EQ(*fields.at("systeemPrompt").stringValue(), "You are a patient conversation partner for Dutch pupils practising English.");
    EXPECT_EQ(library->error(), std::nullopt);
    EXPECT_EQ(shown.assistantsScreen(), nullptr);
    // The floating panel, as in the chat: the test backend has no realtime route, which it says.
    const auto saysSo = [&] {
        const auto* error = panel() ? panel()->findChild<QLabel*>(QStringLiteral("voiceError")) : nullptr;
        return error && error->isVisible();
    };
    ASSERT_TRUE(spinUntil(saysSo));
    TestSupport::settle();
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(panel()->findChild<QLabel*>(QStringLiteral("voiceTitle"))->text(), "Spreekoefening Engels") << "the panel names the item";
    const auto image = panel()->grab().toImage();
    image.save(QString::fromStdString((std::filesystem::temp_directory_path() / "library-voice-panel.png").string()));
    window->workspaceWindow()->voice()->stop();
    AssistantsModel::discardAllForTesting();
}

TEST_F(LiveVoiceWindow, ADefaultChatbotSwitchedOffInTheSettingsIsNotOffered)
{
    auto& shown = openWindow();
    auto& settingsModel = SettingsModel::shared(*session->context());
    const auto own = language->value();
    const auto languages = [&] {
        std::vector<std::string> codes;
        for (const auto& voice : window->workspaceWindow()->voice()->defaultVoiceChatbots()) codes.push_back(*voice.at("language").stringValue());
        return codes;
    };
    ASSERT_EQ(languages().size(), 5u);
    settingsModel.setVoiceChatbot(own, false);
    ASSERT_TRUE(spinUntil([&] { return std::ranges::count(settingsModel.disabledVoiceChatbots(), own) == 1; }));
    EXPECT_EQ(languages().size(), 4u);
    EXPECT_EQ(std::ranges::count(languages(), own), 0);
    EXPECT_EQ(window->workspaceWindow()->voice()->defaultVoiceChatbot(), std::nullopt);

    // The start screen's button then opens a plain voice chat, without a default chatbot.
    shown.workspace().setDestination(Destination{});
    QToolButton* button = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        for (auto* candidate : shown.findChildren<QToolButton*>(QStringLiteral("liveVoiceButton")))
            if (candidate->isVisible() && candidate->isEnabled()) button = candidate;
        return button != nullptr;
    }));
    button->click();
    ASSERT_TRUE(spinUntil([&] { return window->workspaceWindow()->voice()->chatId() && panel() && window->workspaceWindow()->voice()->session(); }));
    const auto record = backend().local->firestore("demoschool")->document("chats/" + *window->workspaceWindow()->voice()->chatId()).get();
    ASSERT_TRUE(record && record->fields);
    EXPECT_EQ(*record->fields->at("spraakId").stringValue(), "");
    EXPECT_EQ(*record->fields->at("titel").stringValue(), l10n->text("DASHBOARD.SPRAAKCHAT.TITLE"));
    window->workspaceWindow()->voice()->stop();

    // The suite's other tests see the chatbot again.
    settingsModel.setVoiceChatbot(own, true);
    ASSERT_TRUE(spinUntil([&] { return settingsModel.disabledVoiceChatbots().empty(); }));
    EXPECT_EQ(languages().size(), 5u);

    // Only the school edition has default chatbots.
    auto services = workspaceServices();
    services.edition = DesktopBrand::corporate;
    openWindow(services);
    EXPECT_TRUE(window->workspaceWindow()->voice()->defaultVoiceChatbots().empty());
}

// The earlier turns the session gets are the messages as the chat reads them: an answer stored as
// a list of parts is one answer, its parts joined by blank lines.
TEST_F(LiveVoiceWindow, AnAnswerStoredInPartsReachesTheSessionAsOneTurn)
{
    auto message = backend().local->firestore("demoschool")->document("chatberichten/demo-spraakbericht-03");
    const auto original = message.get();
    ASSERT_TRUE(original && original->fields && original->fields->contains("response"));
    const auto before = original->fields->at("response");
    ASSERT_TRUE(message.update(AnyValue::Map{{"response", AnyValue::array({"Good.", "Next one?"})}}));

    auto* button = openVoiceChat();
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_TRUE(spinUntil([&] { return window->workspaceWindow()->voice()->session() != nullptr; }));
    const auto& history = window->workspaceWindow()->voice()->history();
    std::vector<std::pair<std::string, std::string>> turns;
    for (const auto& item : history) turns.emplace_back(*item.at("role").stringValue(), *item.at("content").stringValue());
    // Other tests of the suite may have added turns of their own after the seeded ones.
    const auto joined = std::ranges::find(turns, std::make_pair(std::string("assistant"), std::string("Good.\n\nNext one?")));
    ASSERT_NE(joined, turns.end()) << "the answer in parts is one assistant turn";
    ASSERT_NE(joined, turns.begin());
    EXPECT_EQ(std::prev(joined)->first, "user") << "after its own prompt";
    window->workspaceWindow()->voice()->stop();
    ASSERT_TRUE(message.update(AnyValue::Map{{"response", before}}));
}

// What the organisation allows follows the signed-in person's own roles, not the role the
// workspace is viewed in: a pupil's overlay applies to a pupil.
TEST_F(LiveVoiceWindow, VoiceProvidersFollowTheSignedInPersonsRoles)
{
    WorkspaceModel::Environment environment;
    environment.context.uid = "u1";
    environment.context.tenant.tenant = "t1";
    environment.context.session.tenant = {
        {"aiModelConfig",
         AnyValue::map({{"providerOrder", AnyValue::array({"google", "openai"})},
                        {"students", AnyValue::map({{"providerSelections",
                                                     AnyValue::array({AnyValue::map({{"provider", "google"}, {"quality", "disabled"}})})}})}})}};
    const struct {
        const char* name;
        std::vector<std::string> identity;
        std::vector<std::string> real;
        std::vector<std::string> expected;
    } cases[] = {
        {"staff", {"medewerker"}, {"medewerker"}, {"google", "openai"}},
        {"a pupil", {"leerling"}, {"leerling"}, {"openai"}},
        {"a pupil whose view holds a staff role", {"leerling"}, {"medewerker"}, {"openai"}},
    };
    for (const auto& c : cases) {
        auto copy = environment;
        copy.context.identity.roles = c.identity;
        copy.context.realRoles = c.real;
        WorkspaceModel workspace(std::move(copy));
        LiveVoiceController controller(workspace, {});
        EXPECT_EQ(controller.voiceProviders(), c.expected) << c.name;
    }
}

} // namespace
} // namespace Korvane
