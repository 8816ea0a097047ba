// The demo's videos and lessons as the teacher reaches them under the run command's set-up (the
// backend configured as the launch configures it for korvane-backend): Kennisbank › Video's › Openen
// plays the film, and a lesson of the course "AI in de klas: de basis", opened from its play button,
// plays its own; the course counts its three lessons.

#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Knowledge/CourseModel.h"
#include "Korvane/Knowledge/CourseSheet.h"
#include "Korvane/Knowledge/VideoSheet.h"

#include "KnowledgeWindowTest.h"

#include <QLabel>
#include <QMediaPlayer>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QVideoFrame>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <memory>

namespace Korvane {
namespace {

// The video sheet once its document has been read.
VideoSheet* readVideo(QDialog* sheet)
{
    auto* video = qobject_cast<VideoSheet*>(sheet);
    return video && !video->reading() ? video : nullptr;
}


using SessionTesting::spinUntil;

class DemoMediaWindow : public KnowledgeWindow {
protected:
    void SetUp() override
    {
        KnowledgeWindow::SetUp();
        if (HasFatalFailure()) return;
        // As the launch does for korvane-backend: its address, and its host for storage links.
        configureBackend(BackendConfiguration{rest, backend().server->address(), "127.0.0.1"});
    }

    // Whether the sheet's film arrives and shows pictures; skips where no media back end decodes it.
    static ::testing::AssertionResult plays(VideoSheet& sheet)
    {
        // Shared with the connection, which lives as long as the sheet, past this frame.
        auto frame = std::make_shared<QImage>();
        if (auto* sink = sheet.player()->videoSink())
            QObject::connect(sink, &QVideoSink::videoFrameChanged, &sheet, [frame](const QVideoFrame& shown) {
                if (frame->isNull() && shown.isValid()) *frame = shown.toImage();
            });
        if (!spinUntil([&] { return !sheet.error().isEmpty() || (sheet.player()->position() > 300 && !frame->isNull()); }))
            return ::testing::AssertionFailure() << "neither a picture nor an error";
        if (!sheet.error().isEmpty())
            return ::testing::AssertionFailure() << "the sheet shows " << sheet.error().toStdString() << " for "
                                                 << sheet.player()->source().toString().toStdString();
        return ::testing::AssertionSuccess();
    }
};

TEST_F(DemoMediaWindow, TheKnowledgeBasesVideoPlaysItsFilm)
{
    auto& hub = openHub();
    hub.showView(KnowledgeView::videos);
    TestSupport::settle();
    const auto cards = everyCard(hub);
    const auto card = std::ranges::find_if(cards, [](MediaCard* shown) {
        return TestSupport::widgetWithText<QLabel>(*shown, QStringLiteral("Aan de slag met de assistent")) != nullptr;
    });
    ASSERT_NE(card, cards.end()) << "the demo's first video is listed";
    QTest::mouseClick((*card)->openButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return readVideo(hub.sheetDialog()) != nullptr; }));
    auto* sheet = qobject_cast<VideoSheet*>(hub.sheetDialog());
    ASSERT_NE(sheet->player(), nullptr) << "the video's own file plays";
    const auto playing = plays(*sheet);
    if (!sheet->player()->isAvailable()) GTEST_SKIP() << "no media back end here";
    EXPECT_TRUE(playing);
    TestSupport::grab(*sheet, "demo-knowledge-video.png");
}

TEST_F(DemoMediaWindow, ALessonsPlayButtonPlaysItsVideoAndTheCourseCountsItsLessons)
{
    auto& hub = openHub();
    hub.showView(KnowledgeView::courses);
    TestSupport::settle();
    const auto courses = hub.model().state().entriesOf(KnowledgeView::courses);
    const auto course = std::ranges::find(courses, std::string("AI in de klas: de basis"), &KnowledgeEntry::title);
    ASSERT_NE(course, courses.end());
    hub.open(*course);
    auto* sheet = qobject_cast<CourseSheet*>(hub.sheetDialog());
    ASSERT_NE(sheet, nullptr);
    const QPointer<CourseSheet> open(sheet);
    ASSERT_NE(sheet->model(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return !sheet->model()->loading(); }));
    TestSupport::settle();
    EXPECT_EQ(sheet->progressLabel()->text(), QStringLiteral("0 / 3")) << "three lessons, as the course says";
    TestSupport::grab(*sheet, "demo-course.png");

    // Each lesson's play button opens its video over the sheet.
    const struct {
        const char* skill;
        const char* title;
    } lessons[] = {{"ai-basis-1", "Wat is een taalmodel"}, {"ai-basis-2", "Prompts schrijven"}};
    for (const auto& lesson : lessons) {
        SCOPED_TRACE(lesson.skill);
        auto* play = sheet->findChild<QPushButton*>(QStringLiteral("skillVideo-") + QLatin1String(lesson.skill));
        ASSERT_NE(play, nullptr);
        QTest::mouseClick(play, Qt::LeftButton);
        VideoSheet* video = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            video = sheet->findChild<VideoSheet*>(QStringLiteral("courseVideo"));
            return video != nullptr || sheet->message()->isVisibleTo(sheet);
        }));
        ASSERT_NE(video, nullptr) << sheet->message()->text().toStdString();
        EXPECT_EQ(video->windowTitle(), QString::fromUtf8(lesson.title));
        const auto playing = plays(*video);
        if (video->player() && !video->player()->isAvailable()) GTEST_SKIP() << "no media back end here";
        EXPECT_TRUE(playing);
        TestSupport::grab(*video, std::string("demo-lesson-") + lesson.skill + ".png");
        EXPECT_NE(sheet->model()->nodeState(lesson.skill), "selected") << "opening a lesson does not tick it";
        video->close();
        TestSupport::settle();
        ASSERT_TRUE(open && open->isVisible()) << "the course stays open under its lesson";
    }
}

} // namespace
} // namespace Korvane
