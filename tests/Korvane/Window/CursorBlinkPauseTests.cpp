// The text cursor of the start screen's focused field stops blinking after a quiet while, shown, and
// blinks again at the next key, as on the Linux desktops.

#include "Korvane/Widgets/CursorBlinkPause.h"
#include "Korvane/Window/WorkspaceWindow.h"

#include "support/SignedInWindow.h"

#include <QApplication>
#include <QDBusVariant>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <limits>

namespace Korvane {
namespace {

using namespace std::chrono_literals;
using SessionTesting::spinUntil;

class CursorBlinkPauseWindow : public TestSupport::SignedInWindowTest {
protected:
    void TearDown() override
    {
        QApplication::setCursorFlashTime(flashTime_);
        SignedInWindowTest::TearDown();
    }

    const int flashTime_ = QApplication::cursorFlashTime();
};

TEST_F(CursorBlinkPauseWindow, TheFocusedFieldsCursorStaysShownAfterTheQuietWhileAndAKeyRestartsItsBlinking)
{
    auto& shown = openWindow();
    shown.activateWindow();
    QApplication::setActiveWindow(&shown);
    ASSERT_TRUE(spinUntil([] { return QApplication::focusWidget() != nullptr; }))
        << "the start screen focuses its field";
    QWidget& field = *QApplication::focusWidget();
    ASSERT_TRUE(field.testAttribute(Qt::WA_InputMethodEnabled)) << field.metaObject()->className() << " takes text";
    // Text before the cursor, typed before the pause watches, so the cursor stands clear of any placeholder.
    QTest::keyClicks(&field, QStringLiteral("fotosynthese"));
    // A fast blink (on and off every 100 ms) keeps the test short; it is the desktop's blink to restore.
    QApplication::setCursorFlashTime(200);
    QApplication::processEvents();

    // Longer than a blink, so the blinking shows between the key and the next pause.
    CursorBlinkPause pause(*qApp, 800ms);
    ASSERT_TRUE(spinUntil([&] { return pause.paused(); }));
    EXPECT_EQ(QApplication::cursorFlashTime(), 0);
    // Over three of the blink's periods every grab of the field is the same: the cursor stands still.
    const QImage steady = field.grab().toImage();
    int same = 0;
    for (int sample = 0; sample < 12; ++sample) {
        TestSupport::settle(50ms);
        same += field.grab().toImage() == steady ? 1 : 0;
    }
    TestSupport::grab(shown, "korvane-cursor-paused.png");
    EXPECT_EQ(same, 12) << "the paused cursor stays as it is in every grab";

    // A key lets it blink again at the desktop's pace: it blinks off before the next pause.
    QTest::keyClick(&field, Qt::Key_End);
    EXPECT_FALSE(pause.paused());
    EXPECT_EQ(QApplication::cursorFlashTime(), 200);
    QImage blinkedOff;
    EXPECT_TRUE(spinUntil([&] {
        blinkedOff = field.grab().toImage();
        return blinkedOff != steady || pause.paused();
    }));
    EXPECT_FALSE(pause.paused()) << "the cursor blinked before the quiet while ended";
    blinkedOff.save(
        QString::fromStdString((std::filesystem::temp_directory_path() / "korvane-cursor-off.png").string()));
    // What the blink took away is the cursor the pause had left drawn.
    EXPECT_GT(TestSupport::inkPixels(steady, steady.rect()), TestSupport::inkPixels(blinkedOff, blinkedOff.rect()));

    // Quiet again: paused with the cursor drawn.
    ASSERT_TRUE(spinUntil([&] { return pause.paused(); }));
    TestSupport::settle(150ms);
    EXPECT_EQ(field.grab().toImage(), steady);
}

// The desktop's pause as the settings portal answers it, in seconds; anything else keeps the default.
TEST(CursorBlinkPause, TheDesktopsPauseIsAPositiveNumberOfSeconds)
{
    const struct {
        QVariant answer;
        std::optional<std::chrono::milliseconds> quiet;
    } cases[] = {
        {QVariant(10), 10s},
        {QVariant::fromValue(QDBusVariant(QVariant(3))), 3s},
        {QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(25u))))), 25s},
        {QVariant(0), std::nullopt},
        {QVariant(-4), std::nullopt},
        {QVariant(QStringLiteral("ten")), std::nullopt},
        {QVariant(), std::nullopt},
        // GNOME's longest, past what a timer counts: the longest a timer waits.
        {QVariant(std::numeric_limits<int>::max()), std::chrono::seconds(std::numeric_limits<int>::max() / 1000)},
    };
    for (const auto& each : cases)
        EXPECT_EQ(CursorBlinkPause::fromPortal(each.answer), each.quiet) << each.answer.toString().toStdString();
}

} // namespace
} // namespace Korvane
