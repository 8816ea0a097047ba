// Dictation and reading aloud as a person uses them in the signed-in window (demo teacher, English
// interface), with the real engines: speech played into a private PulseAudio null sink is heard by
// the composer's microphone, and answers are spoken into it; grabbed offscreen to pictures.

#include "Korvane/Audio/MediaServices.h"
#include "Korvane/Chat/ChatScreen.h"
#include "Korvane/Chat/ChatTimelineView.h"
#include "Korvane/Chat/TimelineModel.h"
#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Composer/ComposerPanel.h"
#include "Korvane/Composer/ComposerTextView.h"
#include "Korvane/Dictation/NativeDictation.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Media/MediaAdapters.h"
#include "Korvane/ReadAloud/ReadAloudSheet.h"
#include "Korvane/Settings/SettingsModel.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "support/PulseAudioServer.h"
#include "support/MirroredWindowTest.h"

#include "DesktopCore/Clock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using TestSupport::grab;
using TestSupport::inkPixels;

// Speech from the test data of pocketsphinx, which has to be installed. The words the dictation
// test waits for, "meters" and "forward", are spoken in it.
const std::filesystem::path goForward = "/usr/share/pocketsphinx/test/data/goforward.raw";

// Runs the event loop in slices of at most 10 ms until the condition holds or the time is up. The
// condition is evaluated once more for the result, so it must bear being called again after it was
// true. The outcome is returned, not asserted, which leaves the caller to choose between EXPECT
// and ASSERT.
template <typename Condition>
bool waitFor(Condition condition, int milliseconds = 30'000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

// Adds to the signed-in window a chat to read aloud, the real media services and a sound server
// for each test. The chat is stored once for the whole suite, while the language, the settings
// environment and the services are set up anew for each test. The tests call openWindow() first,
// then openChat(), and then readAloud() for one of the answers.
class VoiceWindow : public TestSupport::MirroredWindowTest {
protected:
    static void SetUpTestSuite()
    {
        // A fatal failure in the base would only leave the base's function; the wrapper ends this
        // one too, before the backend is used.
        ASSERT_NO_FATAL_FAILURE(SignedInWindowTest::SetUpTestSuite());
        FlamelinkStore cms("demo-docent", "demoschool",
                           [local = backend().local](std::optional<std::string_view> name) {
                               // A call without a name gets the default database, so the store can
                               // ask for either.
                               return local->firestore(name.value_or(CloudBackend::defaultDatabaseName));
                           },
                           DesktopCore::SystemClock::shared(), UserCalendar{"gregorian", "UTC"});
        ASSERT_TRUE(cms.createDocument("chats", "voorlezen", {{"titel", DesktopCore::AnyValue("Read aloud")}}));
        // The messages point to their chat by this document reference, not by its id as a string,
        // so the chat has to be created before them.
        const auto chat = (*cms.database("chats"))->collection("chats").document("voorlezen").value();
        // The second answer is finished but empty, which brings up the replacement text that the
        // read-aloud test expects for it.
        const std::pair<const char*, const char*> turns[] = {
            {"How good is it?", "Héél goed: x² en π"},
            {"And now?", ""},
        };
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(cms.createDocument("chatberichten", "voorlezen-m" + std::to_string(i),
                                           {{"chat", chat},
                                            {"prompt", DesktopCore::AnyValue(turns[i].first)},
                                            {"response", DesktopCore::AnyValue(turns[i].second)},
                                            {"status", DesktopCore::AnyValue("afgerond")}}));
    }

    void SetUp() override
    {
        ASSERT_TRUE(pulse.running()) << pulse.error();
        // Installed before any window is opened, so the composer and the read-aloud sheet find the
        // real engines.
        setMediaServices(platformMediaServices());
        SignedInWindowTest::SetUp();
        // A fatal failure inside the base's SetUp does not stop this function by itself, and the
        // lines below use the session and the language it prepares.
        if (HasFatalFailure()) return;
        // The views translate through the shared language: it is the test's, in English.
        TranslationLanguage::installShared(language);
        ASSERT_EQ(L10n::shared().language(), language) << "nothing translated before the window opened";
        language->choose("en");
        // The settings the window reads (voice support) come from the test's backend.
        SettingsModel::Environment models;
        // The model asks with an optional string_view and the session's function takes an optional
        // string, so the name is copied over and an absent name stays absent. The function itself
        // is captured by value.
        models.databases = [databases = session->services().databases](std::optional<std::string_view> name) {
            return databases(name ? std::optional<std::string>(*name) : std::nullopt);
        };
        // Captures the fixture, so this environment must not be used after the test; TearDown
        // signs the settings out before the base goes.
        models.translate = [this](std::string_view key, const TranslationParameters& parameters) {
            return l10n->text(key, parameters);
        };
        models.language = language;
        SettingsModel::installEnvironment(std::move(models));
    }
    void TearDown() override
    {
        // The window goes first, while the settings, the session and the media services its views
        // use are still there. The services are emptied last, so that they do not carry over into
        // a later test.
        window.reset();
        // The models outlive the test's session: they stop hearing it.
        SettingsModel::signedOut();
        MirroredWindowTest::TearDown();
        setMediaServices({});
    }

    // Writes to the backend, not to the settings model, so the change reaches the window the way a
    // real one does and callers wait for its effect. The backend is shared by the suite, so a test
    // that depends on the setting writes it first.
    void setVoiceSupport(bool on)
    {
        ASSERT_TRUE(backend().local->firestore()->document("accounts/demo-docent").set(
            {{"heeftSpraakOndersteuning", DesktopCore::AnyValue(on)}}, true));
    }

    // The chat with two answers, its rows on screen.
    ChatScreen& openChat()
    {
        window->workspaceWindow()->workspace().setDestination(Destination::chat("voorlezen"));
        auto* screen = window->workspaceWindow()->chatScreen();
        EXPECT_NE(screen, nullptr);
        // Two rows for the two stored turns. The count speaks only for the model, so the event
        // passes and layoutNow() below follow before anyone looks for the buttons in the rows.
        EXPECT_TRUE(waitFor([&] { return screen && screen->timelineModel().rowCount() == 2; }));
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        screen->timeline()->layoutNow();
        return *screen;
    }

    // The read-aloud buttons of the answers on screen, by their accessible name.
    QList<QToolButton*> readAloudButtons(const QString& name) const
    {
        // The name must be in the language of the window. Visibility is judged relative to the
        // window, so buttons in a hidden part of it are left out.
        QList<QToolButton*> found;
        for (auto* button : window->findChildren<QToolButton*>())
            if (button->accessibleName() == name && button->isVisibleTo(window.get())) found.push_back(button);
        return found;
    }

    // Clicks the button of the given answer, counted from 0, and waits for its sheet. EXPECT does
    // not end the function, hence the bounds check before the click; callers assert that the
    // result is not null.
    ReadAloudSheet* readAloud(const QString& name, int answer)
    {
        auto buttons = readAloudButtons(name);
        EXPECT_EQ(buttons.size(), 2);
        if (buttons.size() <= answer) return nullptr;
        buttons[answer]->click();
        ReadAloudSheet* sheet = nullptr;
        // The condition also stores the sheet it finds, so the pointer returned is the one from
        // the last poll.
        EXPECT_TRUE(waitFor([&] { return (sheet = window->findChild<ReadAloudSheet*>()) && sheet->isVisible(); }));
        return sheet;
    }

    TestSupport::PulseAudioServer pulse;
};

TEST_F(VoiceWindow, MicrophoneButtonDictatesIntoTheComposer)
{
    auto& shown = openWindow();
    // More than one composer can hold a button of this name, so the visible one is taken; the
    // editor and the send button are then looked up beside it, to be sure they belong to the same
    // composer.
    QToolButton* mic = nullptr;
    for (auto* button : shown.findChildren<QToolButton*>(QStringLiteral("microphoneButton")))
        if (button->isVisible()) mic = button;
    ASSERT_NE(mic, nullptr);
    ASSERT_TRUE(mic->isVisible());
    EXPECT_TRUE(mic->isEnabled());
    EXPECT_EQ(mic->toolTip(), QStringLiteral("Start voice recording"));
    auto* editor = mic->parentWidget()->findChild<ComposerTextView*>();
    ASSERT_NE(editor, nullptr);

    mic->click();
    EXPECT_EQ(mic->toolTip(), QStringLiteral("Stop recording")) << "the button now stops dictation";
    EXPECT_EQ(QApplication::focusWidget(), editor) << "the editor takes the dictated words";
    // Return with nothing to send yet does nothing: the dictation goes on.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(editor, &enter);
    EXPECT_EQ(mic->toolTip(), QStringLiteral("Stop recording")) << "Return with a blank prompt leaves dictation running";
    auto* send = mic->parentWidget()->findChild<QToolButton*>(QStringLiteral("sendButton"));
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->toolTip(), QStringLiteral("Stop and send")) << "while recording, sending ends the dictation";
    pulse.play(goForward);
    // The recording ends on this word, so once it is there the earlier ones have been through the
    // recogniser too.
    ASSERT_TRUE(waitFor([&] { return editor->toPlainText().contains(QStringLiteral("meters")); }))
        << editor->toPlainText().toStdString();
    const auto dictating = grab(shown, "korvane-dictation-en.png");
    // The picture is of the whole window, so the editor's rectangle is moved from its own
    // coordinates to the window's before the pixels in it are counted.
    const auto box = editor->rect().translated(editor->mapTo(&shown, QPoint()));
    EXPECT_GT(inkPixels(dictating, box), 100) << "the dictated words are painted in the composer";

    mic->click();
    ASSERT_TRUE(waitFor([&] { return mic->toolTip() == QStringLiteral("Start voice recording"); }, 5'000));
    EXPECT_TRUE(editor->toPlainText().contains(QStringLiteral("forward"))) << editor->toPlainText().toStdString();
    // What is left of the recording must have played out, or the second dictation below would hear
    // it and put words into a prompt that is expected to be empty.
    pulse.waitForPlayback();

    // Going to a chat ends a dictation begun on the start screen; the chat's prompt starts empty.
    editor->clear();
    QApplication::processEvents();
    ASSERT_TRUE(mic->isVisible());
    mic->click();
    auto& dictation = shown.composer()->view().dictation();
    // Starting takes time, so either state counts as begun here, and both must be over after the
    // move to the chat.
    ASSERT_TRUE(dictation.recording() || dictation.starting());
    shown.workspace().setDestination(Destination::chat("voorlezen"));
    ASSERT_NE(shown.chatScreen(), nullptr);
    EXPECT_TRUE(waitFor([&] { return !dictation.recording() && !dictation.starting(); }, 5'000));
    EXPECT_EQ(editor->toPlainText(), QString());
    EXPECT_EQ(mic->toolTip(), QStringLiteral("Start voice recording"));
}

TEST_F(VoiceWindow, ReadAloudFollowsVoiceSupportAndReadsWordByWord)
{
    // Turned off before the window opens, so that the buttons appearing later can only come from
    // the change made while the chat is open.
    setVoiceSupport(false);
    openWindow();
    openChat();
    const auto name = QStringLiteral("Read aloud");
    EXPECT_TRUE(readAloudButtons(name).isEmpty()) << "without voice support answers are not read aloud";
    setVoiceSupport(true);
    ASSERT_TRUE(waitFor([&] { return readAloudButtons(name).size() == 2; })) << "the setting reaches the open chat";

    auto* sheet = readAloud(name, 0);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->spokenText(), QStringLiteral("Héél goed: x² en π"));
    // Waits until a word is being spoken, as without one the picture would have no highlight to
    // find.
    ASSERT_TRUE(waitFor([&] { return sheet->player().spokenRange().has_value(); }, 10'000));
    EXPECT_TRUE(sheet->pauseButton()->isEnabled());
    const auto picture = grab(*sheet, "korvane-read-aloud-en.png");
    EXPECT_EQ(sheet->width(), 560);
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*sheet, name), nullptr);
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*sheet, QStringLiteral("This answer is read with your computer’s own voice.")),
              nullptr);
    EXPECT_NE(TestSupport::widgetWithText<QPushButton>(*sheet, QStringLiteral("Cancel")), nullptr);
    EXPECT_EQ(sheet->pauseButton()->text(), QStringLiteral("Pause"));
    // geometry() is relative to the text view's parent, so the parent's position in the sheet is
    // added to get the area within the picture.
    const auto text = sheet->textView()->geometry().translated(sheet->textView()->parentWidget()->mapTo(sheet, QPoint()));
    EXPECT_GT(inkPixels(picture, text), 100);
    // One word is a small part of the text area, so any share at all of the highlight colour is
    // enough.
    EXPECT_GT(TestSupport::shareNear(picture, text, sheet->palette().color(QPalette::Highlight)), 0.0)
        << "the word being heard is in the accent colour";

    // Pausing turns the button into resume at once.
    sheet->pauseButton()->click();
    EXPECT_EQ(sheet->pauseButton()->text(), QStringLiteral("Resume"));
    sheet->pauseButton()->click();
    EXPECT_EQ(sheet->pauseButton()->text(), QStringLiteral("Pause"));

    // Escape stops at once and closes the sheet; the choice is cleared.
    QTest::keyClick(sheet, Qt::Key_Escape);
    // Waits until the sheet no longer exists as a child, not just until it is hidden; the sheet
    // pointer must not be used from here on.
    ASSERT_TRUE(waitFor([&] { return window->findChild<ReadAloudSheet*>() == nullptr; }, 5'000));
    EXPECT_FALSE(window->workspaceWindow()->chatScreen()->page().readAloud().has_value());

    // An empty answer is read as the "no answer" text, and reading to the end closes the sheet.
    auto* empty = readAloud(name, 1);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->spokenText(), QString::fromStdString(l10n->text("MESSAGE.NO_RESPONSE_AVAILABLE")));
    // No key or button is used here: the end of the speech closes the sheet, which is why this
    // limit is longer than the one for Escape.
    ASSERT_TRUE(waitFor([&] { return window->findChild<ReadAloudSheet*>() == nullptr; }, 20'000));
}

TEST_F(VoiceWindow, ArabicMirrorsTheReadAloudSheet)
{
    // Chosen before the window opens, so everything is built from right to left from the start.
    // The labels are then looked up through l10n, as the accessible names follow the language.
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    setVoiceSupport(true);
    openWindow();
    openChat();
    const auto name = QString::fromStdString(l10n->text("MESSAGE.READ_ALOUD"));
    ASSERT_TRUE(waitFor([&] { return readAloudButtons(name).size() == 2; }));
    auto* sheet = readAloud(name, 0);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitFor([&] { return sheet->player().spokenRange().has_value(); }, 10'000));
    grab(*sheet, "korvane-read-aloud-ar.png");
    auto* cancel = TestSupport::widgetWithText<QPushButton>(*sheet, QString::fromStdString(l10n->text("COMMON.CANCEL")));
    ASSERT_NE(cancel, nullptr);
    // Both left edges are taken in the sheet's coordinates, so the smaller x is the one further
    // left, whatever layouts the buttons sit in.
    EXPECT_LT(cancel->mapTo(sheet, QPoint()).x(), sheet->pauseButton()->mapTo(sheet, QPoint()).x())
        << "pause leads on the right, cancel ends on the left";
    auto* title = TestSupport::widgetWithText<QLabel>(*sheet, name);
    ASSERT_NE(title, nullptr);
    // The title's right edge must lie past the middle: in a sheet 560 wide, beyond 280.
    EXPECT_GT(title->mapTo(sheet, QPoint()).x() + title->width(), sheet->width() / 2);
    sheet->reject();
}

} // namespace
} // namespace Korvane
