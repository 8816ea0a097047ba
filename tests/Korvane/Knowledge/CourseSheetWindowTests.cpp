// A course as the demo pupil reaches it in the signed-in window: Kennisbank → Cursussen → the
// course's sheet with the stored progress, a tick saved, and a skill's video opened over it.

#include "Korvane/Knowledge/CourseModel.h"
#include "Korvane/Knowledge/CourseSheet.h"
#include "Korvane/Knowledge/KnowledgeScreen.h"
#include "Korvane/Window/MainWindow.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "support/SignedInWindow.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using SessionTesting::spinUntil;
using TestSupport::grab;

class CourseWindow : public TestSupport::SignedInWindowTest {
protected:
    CourseWindow() { settings.account = TestSupport::demoPupil; }
    void TearDown() override
    {
        window.reset();
        SignedInWindowTest::TearDown();
    }
};

TEST_F(CourseWindow, KennisbankCoursesOpensTheSheetWhereTicksAreSavedAndAVideoPlays)
{
    auto& shown = openWindow();
    shown.workspace().setDestination({Destination::Kind::knowledge, {}});
    QApplication::processEvents();
    auto* hub = shown.knowledgeScreen();
    ASSERT_NE(hub, nullptr);
    ASSERT_TRUE(spinUntil([&] { return hub->model().state().loaded && !hub->model().loading(); }));
    hub->showView(KnowledgeView::courses);
    TestSupport::settle();
    const auto courses = hub->model().state().entriesOf(KnowledgeView::courses);
    ASSERT_EQ(courses.size(), 1u);
    hub->open(courses.front());
    auto* sheet = qobject_cast<CourseSheet*>(hub->sheet());
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->model(), nullptr) << "the window gives courses their progress";
    ASSERT_TRUE(spinUntil([&] { return !sheet->model()->loading(); }));
    TestSupport::settle();
    ASSERT_EQ(sheet->model()->error(), std::nullopt);
    EXPECT_EQ(sheet->skillItem("lma-1")->checkState(0), Qt::Checked) << "the stored progress";
    EXPECT_FALSE(sheet->skillItem("lma-3a")->flags() & Qt::ItemIsUserCheckable) << "under an open skill";
    EXPECT_FALSE(sheet->certificateButton()->isVisibleTo(sheet)) << "not every skill is ticked";

    // A tick lands in the account.
    sheet->skillItem("lma-2")->setCheckState(0, Qt::Checked);
    ASSERT_TRUE(spinUntil([&] { return !sheet->model()->busy(); }));
    TestSupport::settle();
    EXPECT_EQ(sheet->model()->error(), std::nullopt);
    EXPECT_EQ(sheet->model()->nodeState("lma-2"), "selected");
    EXPECT_EQ(sheet->skillItem("lma-2")->checkState(0), Qt::Checked);
    EXPECT_TRUE(sheet->progressLabel()->text().contains(QStringLiteral("3")));
    const auto image = grab(*sheet, "course-sheet.png");
    EXPECT_GT(TestSupport::inkPixels(image, sheet->rect()), 2500);

    // The skill's video opens over the sheet.
    auto* play = sheet->findChild<QPushButton*>(QStringLiteral("skillVideo-lma-1"));
    ASSERT_NE(play, nullptr);
    play->click();
    QDialog* video = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        video = sheet->findChild<QDialog*>(QStringLiteral("courseVideo"));
        return video != nullptr || sheet->message()->isVisibleTo(sheet);
    }));
    ASSERT_NE(video, nullptr) << sheet->message()->text().toStdString();
    EXPECT_EQ(video->windowTitle(), QStringLiteral("Een goede vraag stellen"));
    TestSupport::settle(std::chrono::milliseconds(300));
    grab(*video, "course-video.png");
    video->close();
}

} // namespace
} // namespace Korvane
