// Dictation and reading aloud as a person uses them in the signed-in window (demo teacher, English
// interface), with the real engines: speech played into a private PulseAudio null sink is heard by
// the composer's microphone, and answers are spoken into it; grabbed offscreen to pictures.

#include "Korvane/Composer/ComposerTextEdit.h"
#include "Korvane/Dictation/MediaServices.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Media/MediaAdapters.h"
#include "Korvane/Workspace/MainWindow.h"

#include "support/PulseAudioServer.h"
#include "support/SignedInWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using TestSupport::grab;
using TestSupport::inkPixels;

const std::filesystem::path goForward = "/usr/share/pocketsphinx/test/data/goforward.raw";

template <typename Condition>
bool waitFor(Condition condition, int milliseconds = 30'000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

class VoiceWindow : public TestSupport::SignedInWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pulse.running()) << pulse.error();
        setMediaServices(platformMediaServices());
        SignedInWindowTest::SetUp();
        if (HasFatalFailure()) return;
        // The views translate through the shared language: it is the test's, in English.
        TranslationLanguage::installShared(language);
        ASSERT_EQ(L10n::shared().language(), language) << "nothing translated before the window opened";
        language->choose("en");
    }
    void TearDown() override
    {
        window.reset();
        SignedInWindowTest::TearDown();
        setMediaServices({});
    }

    TestSupport::PulseAudioServer pulse;
};

TEST_F(VoiceWindow, MicrophoneButtonDictatesIntoTheComposer)
{
    auto& shown = openWindow();
    QToolButton* mic = nullptr;
    for (auto* button : shown.findChildren<QToolButton*>(QStringLiteral("microphoneButton")))
        if (button->isVisible()) mic = button;
    ASSERT_NE(mic, nullptr);
    ASSERT_TRUE(mic->isVisible());
    EXPECT_TRUE(mic->isEnabled());
    EXPECT_EQ(mic->toolTip(), QStringLiteral("Start voice recording"));
    auto* editor = mic->parentWidget()->findChild<ComposerTextEdit*>();
    ASSERT_NE(editor, nullptr);

    mic->click();
    EXPECT_EQ(mic->toolTip(), QStringLiteral("Stop recording")) << "the button now stops dictation";
    pulse.play(goForward);
    ASSERT_TRUE(waitFor([&] { return editor->toPlainText().contains(QStringLiteral("meters")); }))
        << editor->toPlainText().toStdString();
    const auto dictating = grab(shown, "korvane-dictation-en.png");
    const auto box = editor->rect().translated(editor->mapTo(&shown, QPoint()));
    EXPECT_GT(inkPixels(dictating, box), 100) << "the dictated words are painted in the composer";

    mic->click();
    ASSERT_TRUE(waitFor([&] { return mic->toolTip() == QStringLiteral("Start voice recording"); }, 5'000));
    EXPECT_TRUE(editor->toPlainText().contains(QStringLiteral("forward"))) << editor->toPlainText().toStdString();
    pulse.waitForPlayback();
}

} // namespace
} // namespace Korvane
