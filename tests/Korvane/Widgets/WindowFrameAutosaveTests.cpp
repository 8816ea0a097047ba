/*
 * Checks how a window's frame is stored, judged and restored. The first two tests use the static
 * helpers alone: turning a frame into JSON and back, and deciding whether a frame can be reached
 * on the given screens. The other two attach a WindowFrameAutosave to a real window, show it and
 * wait until isSaving() reports that the restoring is over before they look at sizes.
 */
#include "Korvane/Widgets/WindowFrameAutosave.h"

#include "Korvane/KorvaneTests.h"
#include "support/TemporaryFolder.h"
#include "support/WidgetApplication.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

using Korvane::WindowFrameAutosave;
using DesktopCore::JSONValue;

TEST(WindowFrameAutosave, SavedFramesReadBackAndMalformedOnesAreIgnored)
{
    const QRect frame(40, 60, 1280, 820);
    EXPECT_EQ(WindowFrameAutosave::frame(WindowFrameAutosave::value(frame)), frame);
    // In order: nothing stored, a string, a missing height, a zero width, a negative width, a
    // number given as text, and a number far beyond what an int can hold. Each must give no frame
    // at all, not a partly filled one.
    const std::vector<std::optional<JSONValue>> malformed{
        std::nullopt,
        JSONValue("40,60,1280,820"),
        JSONValue::object({{"x", 1.0}, {"y", 2.0}, {"width", 300.0}}),
        JSONValue::object({{"x", 1.0}, {"y", 2.0}, {"width", 0.0}, {"height", 10.0}}),
        JSONValue::object({{"x", 1.0}, {"y", 2.0}, {"width", -5.0}, {"height", 10.0}}),
        JSONValue::object({{"x", "1"}, {"y", 2.0}, {"width", 5.0}, {"height", 10.0}}),
        JSONValue::object({{"x", 1e300}, {"y", 2.0}, {"width", 5.0}, {"height", 10.0}}),
    };
    for (const auto& value : malformed)
        EXPECT_EQ(WindowFrameAutosave::frame(value), std::nullopt) << (value ? value->jsonString() : "none");
}

TEST(WindowFrameAutosave, AFrameOffEveryScreenIsNotReachable)
{
    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    EXPECT_TRUE(WindowFrameAutosave::isReachable(QRect(100, 100, 1280, 820), screens));
    // The frame runs past the right edge of the second screen, which ends at 3200, but enough of
    // it lies on that screen.
    EXPECT_TRUE(WindowFrameAutosave::isReachable(QRect(2500, 500, 1280, 820), screens));
    // A screen that is gone, or a sliver too thin to grab.
    EXPECT_FALSE(WindowFrameAutosave::isReachable(QRect(4000, 0, 1280, 820), screens));
    // Starting at -1260 with a width of 1280 leaves a strip 20 wide on the first screen.
    EXPECT_FALSE(WindowFrameAutosave::isReachable(QRect(-1260, 100, 1280, 820), screens));
}

TEST(WindowFrameAutosave, TheSavedFrameIsRestoredBeforeSavingStarts)
{
    TestSupport::application();
    TestSupport::TemporaryFolder folder;
    auto defaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
    const QRect saved(30, 40, 1000, 700);
    // Written before the autosave exists, as if by an earlier run. Its size differs from the
    // default below, so the check can tell which of the two won.
    ASSERT_TRUE(defaults->set(WindowFrameAutosave::key("KorvaneMainWindow"), WindowFrameAutosave::value(saved)));

    QWidget window;
    window.resize(1280, 820);
    auto* autosave = new WindowFrameAutosave(&window, "KorvaneMainWindow", defaults);
    window.show();
    // Saving begins some time after show(), while events are processed. Reading the size earlier
    // could still find the default.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return autosave->isSaving(); }));
    EXPECT_EQ(window.size(), saved.size());
    // The default size never replaced what was saved.
    EXPECT_EQ(WindowFrameAutosave::frame(defaults->value(WindowFrameAutosave::key("KorvaneMainWindow")))->size(),
              saved.size());

    window.resize(1100, 750);
    // Writes at once, so the new size can be read back without another turn of the event loop.
    autosave->save();
    const auto after = WindowFrameAutosave::frame(defaults->value(WindowFrameAutosave::key("KorvaneMainWindow")));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->size(), QSize(1100, 750));
}

// With no value under the key there is nothing to restore, yet saving must still begin, or the
// wait below would time out.
TEST(WindowFrameAutosave, WithNothingSavedTheWindowKeepsItsDefaultFrame)
{
    TestSupport::application();
    TestSupport::TemporaryFolder folder;
    auto defaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
    QWidget window;
    window.resize(1280, 820);
    auto* autosave = new WindowFrameAutosave(&window, "KorvaneMainWindow", defaults);
    window.show();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return autosave->isSaving(); }));
    EXPECT_EQ(window.size(), QSize(1280, 820));
}

} // namespace
