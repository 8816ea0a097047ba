// A course as the demo pupil reaches it in the signed-in window: Kennisbank → Cursussen → the
// course's sheet with the stored progress, a tick saved, and a skill's video opened over it.

#include "Korvane/Knowledge/CourseModel.h"
#include "Korvane/Knowledge/CourseSheet.h"
#include "Korvane/Knowledge/KnowledgeContent.h"
#include "Korvane/Localisation/LanguagePlatform.h"
#include "Korvane/Localisation/TranslationCatalogs.h"
#include "Korvane/Knowledge/CourseModel.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "CloudBackend/Server/LearningFunctions.h"

#include "support/SignedInWindow.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using SessionTesting::spinUntil;
using TestSupport::grab;

class CourseWindow : public TestSupport::SignedInWindowTest {
protected:
    CourseWindow() { settings.account = TestSupport::demoPupil; }
    static void SetUpTestSuite()
    {
        SignedInWindowTest::SetUpTestSuite();
        CloudBackend::registerLearningFunctions(backend().local);
    }
    void TearDown() override
    {
        window.reset();
        SignedInWindowTest::TearDown();
    }

    // Kennisbank → Cursussen → the demo course's sheet, its progress loaded; none on failure.
    CourseSheet* openCourse()
    {
        auto& shown = openWindow();
        shown.workspace().setDestination({Destination::Kind::knowledge, {}});
        QApplication::processEvents();
        // The screen takes its model once it is shown.
        SessionTesting::spinUntil([&] { return shown.knowledgeContent() != nullptr; });
        auto* hub = shown.knowledgeContent();
        EXPECT_NE(hub, nullptr);
        if (!hub || !spinUntil([&] { return hub->model().state().loaded && !hub->model().loading(); })) return nullptr;
        hub->showView(KnowledgeView::courses);
        TestSupport::settle();
        const auto courses = hub->model().state().entriesOf(KnowledgeView::courses);
        EXPECT_EQ(courses.size(), 1u);
        if (courses.size() != 1) return nullptr;
        hub->open(courses.front());
        auto* sheet = qobject_cast<CourseSheet*>(hub->sheetDialog());
        EXPECT_NE(sheet, nullptr);
        if (!sheet) return nullptr;
        EXPECT_NE(sheet->model(), nullptr) << "the window gives courses their progress";
        if (!sheet->model() || !spinUntil([&] { return !sheet->model()->loading(); })) return nullptr;
        TestSupport::settle();
        return sheet;
    }
};

TEST_F(CourseWindow, KennisbankCoursesOpensTheSheetWhereTicksAreSavedAndAVideoPlays)
{
    auto* sheet = openCourse();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->model()->error(), std::nullopt);
    EXPECT_EQ(sheet->skillItem("lma-1")->checkState(0), Qt::Checked) << "the stored progress";
    // A skill under an open one is still a tick to press; the model refuses it.
    EXPECT_TRUE(sheet->skillItem("lma-3a")->flags() & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(sheet->certificateButton()->isVisibleTo(sheet)) << "not every skill is ticked";
    EXPECT_EQ(sheet->certificateButton()->text(), QString::fromStdString(l10n->text("DOCUMENTATIE_DETAIL.REQUEST_CERTIFICATE_LABEL")));
    EXPECT_TRUE(sheet->certificateButton()->icon().isNull()) << "the certificate button is its text alone";

    // A tick lands in the account.
    sheet->skillItem("lma-2")->setCheckState(0, Qt::Checked);
    ASSERT_TRUE(spinUntil([&] { return !sheet->model()->busy(); }));
    TestSupport::settle();
    EXPECT_EQ(sheet->model()->error(), std::nullopt);
    EXPECT_EQ(sheet->model()->nodeState("lma-2"), "selected");
    EXPECT_EQ(sheet->skillItem("lma-2")->checkState(0), Qt::Checked);
    EXPECT_TRUE(sheet->progressLabel()->text().contains(QStringLiteral("3")));
    const auto image = grab(*sheet, "course-sheet.png");
    EXPECT_GT(TestSupport::inkPixels(image, sheet->rect()), 2000) << "header, count, titles and ticks are drawn";
    // A divider parts the header from the course.
    auto* divider = sheet->findChild<QFrame*>(QStringLiteral("courseDivider"));
    ASSERT_NE(divider, nullptr);
    EXPECT_GT(divider->geometry().top(), sheet->findChild<QPushButton*>(QStringLiteral("courseClose"))->geometry().bottom());
    EXPECT_LT(divider->geometry().bottom(), sheet->skills()->geometry().top());
    // A tick is its symbol: green for a ticked skill, none of that green for one still open.
    const auto green = [](const QColor& colour) { return colour.hsvSaturation() > 80 && colour.hue() > 80 && colour.hue() < 160; };
    const auto symbolArea = [&](const std::string& id) {
        auto* tree = sheet->skills();
        const auto row = tree->visualItemRect(sheet->skillItem(id));
        return QRect(tree->viewport()->mapTo(sheet, row.topLeft()), QSize(std::min(row.width(), 60), row.height()));
    };
    EXPECT_GT(TestSupport::countPixels(image, symbolArea("lma-2"), green), 20) << "the ticked skill's green check";
    ASSERT_EQ(sheet->skillItem("lma-3")->checkState(0), Qt::Unchecked);
    EXPECT_EQ(TestSupport::countPixels(image, symbolArea("lma-3"), green), 0) << "an open circle";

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
    TestSupport::settle();

    // A skill whose video cannot be found says so in orange after the warning symbol, and opens nothing.
    sheet->openSkillVideo("lma-2");
    ASSERT_TRUE(spinUntil([&] { return sheet->message()->isVisibleTo(sheet); }));
    EXPECT_EQ(sheet->message()->text(), QString::fromStdString(l10n->text("COURSE_REPAIR.VIDEO_ERROR")));
    EXPECT_EQ(sheet->model()->error(), l10n->text("COURSE_REPAIR.VIDEO_ERROR")) << "the course model holds it, so a redraw keeps it";
    auto* warning = sheet->findChild<QLabel*>(QStringLiteral("courseMessageSymbol"));
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(warning->isVisibleTo(sheet));
    EXPECT_LT(warning->geometry().left(), sheet->message()->geometry().left());
    EXPECT_EQ(sheet->findChild<QDialog*>(QStringLiteral("courseVideo")), nullptr);
    grab(*sheet, "course-video-error.png");

    // A click on a ticked skill's symbol unticks it.
    auto* tree = sheet->skills();
    const auto row = tree->visualItemRect(sheet->skillItem("lma-2"));
    QPoint symbol;
    for (int x = row.left(); x < row.left() + 80 && symbol.isNull(); ++x) {
        const QPoint at(x, row.center().y());
        // The first point past the indentation that the item answers for is its symbol.
        if (tree->indexAt(at).isValid() && tree->visualRect(tree->indexAt(at)).left() + 4 <= x) symbol = at + QPoint(6, 0);
    }
    ASSERT_FALSE(symbol.isNull());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, symbol);
    ASSERT_TRUE(spinUntil([&] { return !sheet->model()->busy() && sheet->model()->nodeState("lma-2") != "selected"; }));
    EXPECT_EQ(sheet->skillItem("lma-2")->checkState(0), Qt::Unchecked);
}

// Only a tick being saved holds the ticks: while the progress is read again they can be pressed
// (the model ignores it), and a tick under a skill still open is the same open circle, pressed
// like any other; the course model refuses it, and its message stands in the sheet.
TEST_F(CourseWindow, TicksArePressedWhileTheCourseLoadsAndUnderAnOpenSkill)
{
    auto* sheet = openCourse();
    ASSERT_NE(sheet, nullptr);
    sheet->model()->load();
    ASSERT_TRUE(sheet->model()->loading());
    EXPECT_TRUE(sheet->skillItem("lma-2")->flags() & Qt::ItemIsUserCheckable);
    ASSERT_TRUE(spinUntil([&] { return !sheet->model()->loading(); }));
    TestSupport::settle();
    ASSERT_EQ(sheet->model()->nodeState("lma-3a"), "locked");
    auto* item = sheet->skillItem("lma-3a");
    ASSERT_TRUE(item->flags() & Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Checked);
    ASSERT_TRUE(spinUntil([&] { return !sheet->model()->busy(); }));
    TestSupport::settle();
    ASSERT_TRUE(sheet->model()->error().has_value());
    EXPECT_EQ(sheet->message()->text(), QString::fromStdString(*sheet->model()->error()));
    EXPECT_TRUE(sheet->message()->isVisibleTo(sheet));
    EXPECT_EQ(sheet->skillItem("lma-3a")->checkState(0), Qt::Unchecked);
    EXPECT_NE(sheet->model()->nodeState("lma-3a"), "selected");
    grab(*sheet, "course-locked-refused.png");
}

// The count of ticked skills out of all is written in the digits of the interface language.
// Play video only ever sets the course's error: one still set stays shown while a video is looked up
// and after it opens. Lookups are not held back, and the video of a later one replaces the one shown
// in the single viewer. A row is the skill's title and tick, with no tooltip of its own, and Enter on
// it neither plays nor closes the course.
TEST_F(CourseWindow, PlayingAVideoKeepsTheErrorAndALaterVideoReplacesTheShownOne)
{
    auto* sheet = openCourse();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->skillItem("lma-1")->toolTip(0).isEmpty());
    EXPECT_EQ(sheet->skillItem("lma-1")->data(0, Qt::AccessibleTextRole).toString(), QStringLiteral("Een goede vraag stellen"));
    sheet->skills()->setFocus();
    sheet->skills()->setCurrentItem(sheet->skillItem("lma-1"));
    QTest::keyClick(sheet->skills(), Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible()) << "Enter on a row is not the sheet's Close";

    sheet->skillItem("lma-3a")->setCheckState(0, Qt::Checked);
    ASSERT_TRUE(spinUntil([&] { return !sheet->model()->busy(); }));
    TestSupport::settle();
    ASSERT_TRUE(sheet->model()->error().has_value()) << "a skill under an open one is refused";
    const auto refused = QString::fromStdString(*sheet->model()->error());

    auto* play = sheet->findChild<QPushButton*>(QStringLiteral("skillVideo-lma-1"));
    ASSERT_NE(play, nullptr);
    play->click();
    EXPECT_TRUE(sheet->message()->isVisibleTo(sheet)) << "the lookup does not hide the error";
    ASSERT_TRUE(spinUntil([&] { return sheet->playing() != nullptr; }));
    QPointer<QDialog> first = sheet->playing();
    TestSupport::settle();
    EXPECT_TRUE(sheet->message()->isVisibleTo(sheet));
    EXPECT_EQ(sheet->message()->text(), refused);

    play->click();
    ASSERT_TRUE(spinUntil([&] { return sheet->playing() != nullptr && sheet->playing() != first.data(); }));
    TestSupport::settle();
    int shown = 0;
    for (auto* viewer : sheet->findChildren<QDialog*>(QStringLiteral("courseVideo"))) shown += viewer->isVisible() ? 1 : 0;
    EXPECT_EQ(shown, 1) << "one viewer, holding the later video";
    EXPECT_TRUE(sheet->playing()->isVisible());
    EXPECT_EQ(sheet->playing()->windowTitle(), QStringLiteral("Een goede vraag stellen"));
    sheet->playing()->close();
    ASSERT_TRUE(spinUntil([&] { return sheet->playing() == nullptr; })) << "closing the viewer clears what plays";
}

// The skills are one flat checklist in the course's order: no row folds under another, and a
// skill's title stands in by 16 points for every level of its depth while its tick stays put.
// While a tick is saved every tick is drawn disabled, so the ticked one loses its green.
TEST_F(CourseWindow, SkillsAreAFlatChecklistIndentedByDepthAndTicksGreyWhileSaving)
{
    auto* sheet = openCourse();
    ASSERT_NE(sheet, nullptr);
    auto* tree = sheet->skills();
    EXPECT_FALSE(tree->rootIsDecorated());
    EXPECT_FALSE(tree->itemsExpandable());
    ASSERT_EQ(tree->topLevelItemCount(), static_cast<int>(sheet->model()->skills().size()));
    for (int row = 0; row < tree->topLevelItemCount(); ++row) {
        EXPECT_EQ(tree->topLevelItem(row)->childCount(), 0);
        EXPECT_EQ(tree->topLevelItem(row)->data(0, Qt::UserRole).toString().toStdString(), sheet->model()->skills()[row].id);
    }
    const auto image = grab(*sheet, "course-checklist.png");
    const auto rowOf = [&](const std::string& id) {
        const auto row = tree->visualItemRect(sheet->skillItem(id));
        return QRect(tree->viewport()->mapTo(sheet, row.topLeft()), row.size());
    };
    // The first column of ink past the tick is where the title starts.
    const auto titleStart = [&](const std::string& id) {
        const auto row = rowOf(id);
        for (int x = row.left() + 26; x < row.left() + 120; ++x)
            if (TestSupport::inkPixels(image, QRect(x, row.top(), 1, row.height())) > 0) return x - row.left();
        return -1;
    };
    const auto tickStart = [&](const std::string& id) {
        const auto row = rowOf(id);
        const auto background = image.pixelColor(row.left(), row.top());
        const auto drawn = [&](const QColor& c) { return std::abs(c.lightness() - background.lightness()) > 30; };
        for (int x = row.left(); x < row.left() + 26; ++x)
            if (TestSupport::countPixels(image, QRect(x, row.top(), 1, row.height()), drawn) > 0) return x - row.left();
        return -1;
    };
    // The course's root is at depth 0, its skills at 1 and the one under "lma-3" at 2.
    const auto& skills = sheet->model()->skills();
    ASSERT_EQ(skills.front().depth, 0);
    const int base = titleStart(skills.front().id);
    ASSERT_GT(base, 0);
    const std::vector<std::pair<std::string, int>> cases{{skills.front().id, 0}, {"lma-1", 1}, {"lma-3", 1}, {"lma-3a", 2}};
    for (const auto& [id, depth] : cases) {
        SCOPED_TRACE(id);
        EXPECT_NEAR(titleStart(id) - base, 16 * depth, 3);
        EXPECT_NEAR(tickStart(id), tickStart("lma-3"), 3) << "the tick does not move with the depth";
    }

    const auto green = [](const QColor& colour) { return colour.hsvSaturation() > 80 && colour.hue() > 80 && colour.hue() < 160; };
    const auto tickArea = [&](const std::string& id) {
        const auto row = rowOf(id);
        return QRect(row.topLeft(), QSize(26, row.height()));
    };
    ASSERT_EQ(sheet->skillItem("lma-1")->checkState(0), Qt::Checked);
    EXPECT_GT(TestSupport::countPixels(image, tickArea("lma-1"), green), 20);
    sheet->skillItem("lma-2")->setCheckState(0, Qt::Checked);
    ASSERT_TRUE(sheet->model()->busy());
    // Drawn at once: settling would let the save finish first.
    const auto saving = sheet->grab().toImage();
    EXPECT_EQ(TestSupport::countPixels(saving, tickArea("lma-1"), green), 0) << "a disabled tick is grey";
    ASSERT_TRUE(spinUntil([&] { return !sheet->model()->busy(); }));
}

TEST_F(CourseWindow, TheCountIsWrittenInTheInterfaceLanguagesDigits)
{
    const std::vector<std::pair<std::string, char16_t>> cases{{"nl", u'0'}, {"ar", u'\u0660'}, {"fa", u'\u06F0'}};
    for (const auto& [code, zero] : cases) {
        SCOPED_TRACE(code);
        language->choose(code);
        auto* sheet = openCourse();
        ASSERT_NE(sheet, nullptr);
        auto expected = QStringLiteral("%1 / %2").arg(sheet->model()->completedSkillCount()).arg(sheet->model()->skills().size());
        for (auto& character : expected)
            if (character.isDigit()) character = QChar(zero + character.digitValue());
        EXPECT_EQ(sheet->progressLabel()->text(), expected);
        if (code == "ar") grab(*sheet, "course-count-ar.png");
        window.reset();
    }
    language->choose("nl");
}

// The interface follows an English system while no language is stored; the certificate's notice is
// still the stored language's, Dutch when none is.
class EnglishSystemCourseWindow : public CourseWindow {
protected:
    class PrefersEnglish final : public CoreLanguagePlatform {
    public:
        std::vector<std::string> preferredLanguages() const override { return {"en-GB"}; }
    };
    EnglishSystemCourseWindow() { settings.languagePlatform = std::make_shared<PrefersEnglish>(); }
};

TEST_F(EnglishSystemCourseWindow, ARequestedCertificateIsToldInTheStoredLanguage)
{
    ASSERT_EQ(language->value(), "en") << "the interface follows the system";
    auto* sheet = openCourse();
    ASSERT_NE(sheet, nullptr);
    auto& course = *sheet->model();
    for (const auto* id : {"lma-2", "lma-3", "lma-3a"}) {
        const auto found = std::ranges::find(course.skills(), std::string(id), &NativeCourseSkill::id);
        ASSERT_NE(found, course.skills().end()) << id;
        course.toggle(*found);
        ASSERT_TRUE(spinUntil([&] { return !course.busy(); })) << id;
        ASSERT_EQ(course.error(), std::nullopt) << id;
    }
    ASSERT_TRUE(course.canRequestCertificate());
    course.requestCertificate();
    ASSERT_TRUE(spinUntil([&] { return !course.busy() && (course.notice() || course.error()); }));
    ASSERT_EQ(course.error(), std::nullopt);
    const auto dutch = TranslationCatalogs::shared()->translate("DOCUMENTATIE_DETAIL.CERTIFICATE_REQUESTED", "nl");
    ASSERT_NE(dutch, l10n->text("DOCUMENTATIE_DETAIL.CERTIFICATE_REQUESTED"));
    EXPECT_EQ(course.notice(), dutch);
}

// A skill's row offers its tick, its title and, for a video, the play button: nothing more, even
// where the video holds a quiz.
TEST_F(CourseWindow, ASkillsRowOffersOnlyItsTickTitleAndVideo)
{
    auto* sheet = openCourse();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->model()->error(), std::nullopt);
    ASSERT_EQ(sheet->model()->videoAssessments().size(), 1u) << "the demo video holds a quiz";
    auto* item = sheet->skillItem("lma-1");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(sheet->skills()->columnCount(), 2);
    EXPECT_NE(sheet->skills()->itemWidget(item, 1), nullptr) << "the video's button";
    for (auto* button : sheet->findChildren<QPushButton*>())
        EXPECT_FALSE(button->objectName().startsWith(QStringLiteral("skillQuiz-"))) << button->objectName().toStdString();
}

// Every way a skill's video cannot be shown (the account changed, no viewer can play it) ends in
// the video error over the list, and no viewer opens.
TEST_F(CourseWindow, AVideoThatCannotBeShownSaysSoAndOpensNoViewer)
{
    auto* sheet = openCourse();
    ASSERT_NE(sheet, nullptr);
    auto* hub = window->workspaceWindow()->knowledgeContent();
    const auto entry = hub->model().state().entriesOf(KnowledgeView::courses).front();
    const auto videoError = QString::fromStdString(l10n->text("COURSE_REPAIR.VIDEO_ERROR"));
    struct {
        const char* name;
        bool sameAccount;
        CourseSheet::ViewerMaker maker;
    } cases[] = {
        {"no viewer maker", true, {}},
        {"a maker that cannot play it", true, [](const NativeContentItem&, const QString&) { return CourseSheet::Viewer{}; }},
        {"another account signed in", false,
         [](const NativeContentItem&, const QString&) { return CourseSheet::Viewer{.sheet = new QDialog, .shownElsewhere = false}; }},
    };
    for (auto& c : cases) {
        CourseServices services;
        services.reader = sheet->model()->inspiration().reader();
        const bool same = c.sameAccount;
        services.reader.sameAccount = [same] { return same; };
        CourseSheet other(entry, "nl", *l10n);
        other.attach(new NativeCourseModel(*entry.content, services), c.maker);
        ASSERT_TRUE(spinUntil([&] { return !other.model()->loading(); })) << c.name;
        other.model()->showError({});
        other.openSkillVideo("lma-1");
        ASSERT_TRUE(spinUntil([&] { return other.model()->error() && !other.model()->error()->empty(); })) << c.name;
        TestSupport::settle();
        EXPECT_EQ(*other.model()->error(), videoError.toStdString()) << c.name;
        EXPECT_EQ(other.message()->text(), videoError) << c.name;
        EXPECT_EQ(other.playing(), nullptr) << c.name;
    }
}

// A video the desktop's browser showed (the web engine cannot start here) was shown: no error
// appears, and the viewer already open stays.
TEST_F(CourseWindow, AVideoShownInTheBrowserIsNoFailure)
{
    auto* sheet = openCourse();
    ASSERT_NE(sheet, nullptr);
    const auto entry = window->workspaceWindow()->knowledgeContent()->model().state().entriesOf(KnowledgeView::courses).front();
    CourseServices services;
    services.reader = sheet->model()->inspiration().reader();
    CourseSheet other(entry, "nl", *l10n);
    bool elsewhere = false;
    int asked = 0;
    other.attach(new NativeCourseModel(*entry.content, services), [&](const NativeContentItem&, const QString&) {
        ++asked;
        if (elsewhere) return CourseSheet::Viewer{.sheet = nullptr, .shownElsewhere = true};
        return CourseSheet::Viewer{.sheet = new QDialog(&other), .shownElsewhere = false};
    });
    ASSERT_TRUE(spinUntil([&] { return !other.model()->loading(); }));
    other.openSkillVideo("lma-1");
    ASSERT_TRUE(spinUntil([&] { return other.playing() != nullptr; }));
    auto* first = other.playing();

    elsewhere = true;
    other.openSkillVideo("lma-1");
    ASSERT_TRUE(spinUntil([&] { return asked == 2; }));
    TestSupport::settle();
    EXPECT_EQ(other.model()->error().value_or(""), "");
    EXPECT_FALSE(other.message()->isVisibleTo(&other));
    EXPECT_EQ(other.playing(), first);
}

} // namespace
} // namespace Korvane
