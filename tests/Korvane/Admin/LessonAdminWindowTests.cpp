// The organisation's lessons as a person reaches them: signed in to korvane-backend with the demo seed
// as the board administrator, the console's lessons row picked; the table with search and sort, a copy
// stored as a draft, the share sheet writing its groups, a delete after its question, and the screen
// mirrored in Arabic.

#include "Korvane/Admin/AdminWindowFixture.h"
#include "Korvane/Admin/Lessons/AdminLessonsView.h"
#include "Korvane/Widgets/Appearance.h"

#include "CloudBackend/Server/TeacherOversightFunctions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QScrollBar>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <array>

#include <functional>
#include <future>

namespace Korvane {
namespace {

using namespace SessionTesting;

// The columns start at their ideal widths and fit the table: spare room widens the name, too little is
// taken from each in proportion to what it has above its least, and the status keeps its text.
TEST(LessonList, ColumnsFitTheTableFromTheirIdealWidths)
{
    // The leasts are 140 for the name, 80 for the three middle columns and the larger of 80 and
    // the text width for the status. With 660 to fill, 110 of the ideal 770 is missing, and the
    // columns hold 100, 60, 60, 30 and 40 above their leasts. The last four give 22, 22, 11 and 15
    // in whole pixels, and the name gives the remaining 40, so the widths still add up to 660.
    const struct {
        const char* name;
        int available;
        int statusText;
        std::array<int, 5> widths;
    } cases[] = {
        {"exactly the ideal widths", 770, 100, {240, 140, 140, 110, 140}},
        {"room to spare goes to the name", 900, 100, {370, 140, 140, 110, 140}},
        {"a status text wider than its ideal", 800, 170, {240, 140, 140, 110, 170}},
        {"too little room, taken in proportion", 660, 100, {200, 118, 118, 99, 125}},
        {"the status never below its text", 500, 170, {140, 80, 80, 80, 170}},
        {"narrower than every least width", 300, 100, {140, 80, 80, 80, 100}},
    };
    // When the leasts don't fit, the widths are allowed to exceed the table: at 500 with a status
    // text of 170 they add up to 550, and at 300 with a text of 100 to 480.
    for (const auto& c : cases) {
        const auto widths = Korvane::Admin::fittedLessonColumnWidths(c.available, c.statusText);
        EXPECT_EQ(widths, c.widths) << c.name;
    }
}

using DesktopCore::AnyValue;
using TestSupport::grab;

// Drives the lessons screen with real mouse and key events and then reads the backend directly, so
// a test can tell what the screen shows from what was written.
class LessonsWindow : public AdminTesting::AdminWindowTest {
protected:
    static void SetUpTestSuite()
    {
        // A fatal failure in the base setup returns here, before the backend it should have
        // prepared is used. The functions are registered once for the suite, so a test that
        // replaces one has to put it back.
        ASSERT_NO_FATAL_FAILURE(AdminWindowTest::SetUpTestSuite());
        CloudBackend::registerTeacherOversightFunctions(*backend().local);
    }
    void registerScreens(Admin::AdminConsoleDestination& console) override { Admin::registerAdminLessons(console); }
    // Returns null when the route gives no such screen, which is why each test asserts the pointer
    // first. The wait needs both the end of loading and at least one row, so callers can look up
    // lessons by id at once.
    Admin::AdminLessonsView* openScreen()
    {
        auto* lessons = routeScreen<Admin::AdminLessonsView>(Admin::AdminRoute::lessen);
        if (lessons) {
            EXPECT_TRUE(spinUntil([&] { return !lessons->loading() && !lessons->list().rows().empty(); }));
        }
        return lessons;
    }
    // Clicks the lesson's row as a person would. The row is looked up by id because searching,
    // sorting and reloading move it. The assertion returns from this helper alone, so the calling
    // test goes on after a failed lookup.
    void select(Admin::AdminLessonsView& screen, const std::string& id)
    {
        const int row = screen.tableModel()->rowOf(id);
        ASSERT_GE(row, 0) << id;
        const auto index = screen.tableModel()->index(row, 0);
        // The click goes to the viewport at the row's rectangle, so the row has to be scrolled
        // into view before that rectangle is read.
        screen.table()->scrollTo(index);
        QTest::mouseClick(screen.table()->viewport(), Qt::LeftButton, {}, screen.table()->visualRect(index).center());
        TestSupport::settle();
    }
    // The entry of the toolbar's actions menu with the text of the key.
    QAction* entry(Admin::AdminLessonsView& screen, QMenu& menu, const char* key)
    {
        // One menu serves several lookups, so the previous entries go first. An action returned by
        // an earlier call must not be used after the next one.
        menu.clear();
        screen.fillMenu(menu, screen.selection());
        const auto wanted = QString::fromStdString(l10n->text(key));
        // Matches the start of the text, so an entry may carry more after its translated label.
        // The first match wins, and null means the menu doesn't offer the action for the current
        // selection.
        for (auto* action : menu.actions())
            if (action->text().startsWith(wanted)) return action;
        return nullptr;
    }
    // Reads the document from the backend rather than from the table. A document that doesn't
    // exist gives a null value, which is how the delete test sees that the lesson is gone.
    AnyValue stored(const std::string& id) const
    {
        auto snapshot = backend().local->firestore("demoschool")->document("lessen/" + id).get();
        return snapshot && snapshot->exists() ? AnyValue(snapshot->data()) : AnyValue();
    }
    // Each lookup yields a pointer that may be null, so a lesson without the metadata, without a
    // status or with one that is no text gives an empty string instead of a crash.
    static std::string status(const AnyValue& lesson)
    {
        const auto* meta = lesson["_fl_meta_"];
        const auto* text = meta ? (*meta)["status"] : nullptr;
        return text && text->stringValue() ? *text->stringValue() : "";
    }
};

TEST_F(LessonsWindow, TheBoardAdministratorSearchesCopiesAndDeletes)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    // Kept as the baseline: the copy has to bring the count to one more than this, and the delete
    // has to bring it back.
    const auto all = screen->tableModel()->rowCount();
    EXPECT_EQ(all, 10);
    EXPECT_FALSE(screen->actionsButton()->isEnabled()) << "nothing selected";
    EXPECT_EQ(screen->refreshButton()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R)) << "Control-R refreshes";
    grab(*window, "admin-lessons.png");
    // The columns fill the table's width from their ideal widths, with no sideways scroll bar; each may
    // be dragged wider, and never narrower than its least.
    auto* header = screen->table()->horizontalHeader();
    // The same ideals and leasts as in the fitting test above. The status least is 80 here even
    // when its text is wider: the text width binds the fitting, not a drag by hand.
    const struct {
        int ideal;
        int least;
    } widths[] = {{240, 140}, {140, 80}, {140, 80}, {110, 80}, {140, 80}};
    const int statusText = Admin::lessonStatusTextWidth(*screen->table());
    // The expected widths are computed from the live viewport and the measured status text, so the
    // check holds whatever font or window size the test runs with.
    const auto fitted = Admin::fittedLessonColumnWidths(screen->table()->viewport()->width(), statusText);
    EXPECT_FALSE(screen->table()->horizontalScrollBar()->isVisible());
    EXPECT_GE(header->sectionSize(4), statusText) << "the status is shown whole";
    for (int column = 0; column < 5; ++column) {
        SCOPED_TRACE(column);
        EXPECT_EQ(header->sectionResizeMode(column), QHeaderView::Interactive);
        EXPECT_EQ(header->sectionSize(column), fitted[column]);
        // 20 lies under every least and has to be raised to it, while 900 has to be taken as it
        // is. The following columns are still compared with their fitted widths, so resizing one
        // column must leave the others alone.
        header->resizeSection(column, 20);
        EXPECT_EQ(header->sectionSize(column), widths[column].least);
        header->resizeSection(column, 900);
        EXPECT_EQ(header->sectionSize(column), 900) << "no column has a maximum";
        header->resizeSection(column, widths[column].ideal);
    }

    // The capitals and the surrounding spaces are deliberate: the search has to ignore both to
    // find the two lessons.
    QTest::keyClicks(screen->search(), " BETOOG ");
    EXPECT_EQ(screen->tableModel()->rowCount(), 2);
    screen->search()->clear();
    QTest::keyClicks(screen->search(), "aardrijkskunde");
    EXPECT_TRUE(screen->emptyState()->isVisible());
    EXPECT_EQ(screen->emptyState()->text().toStdString(), l10n->text("LESSONS.NO_LESSONS_AVAILABLE"));
    grab(*window, "admin-lessons-empty.png");
    // The full list has to be back before the next step, since selecting a lesson needs its row in
    // the table.
    screen->search()->clear();

    select(*screen, "les-docent-breuken");
    EXPECT_TRUE(screen->actionsButton()->isEnabled());
    QMenu menu;
    auto* copy = entry(*screen, menu, "LESSONS.COPY");
    ASSERT_NE(copy, nullptr);
    // The spy is attached before the action runs, so a load that finishes quickly is still
    // counted.
    QSignalSpy loaded(screen, &Admin::AdminLessonsView::loaded);
    // Each success notice comes after the frame has cleared `busy`.
    std::vector<std::pair<std::string, bool>> notices;
    // Pairs each notice with the busy flag at the moment of the signal; reading the flag later
    // would hide a notice that came too early. A signal for a cleared notice carries no text and
    // is skipped.
    QObject::connect(&screen->model(), &Admin::NativeAdminModel::noticeChanged, screen, [&] {
        if (const auto& notice = screen->model().notice()) notices.emplace_back(*notice, screen->model().busy());
    });
    copy->trigger();
    // The new row alone isn't enough: the wait also asks for a completed load, so the rows read
    // below come from a list loaded after the copy was made.
    ASSERT_TRUE(spinUntil([&] { return loaded.count() >= 1 && screen->tableModel()->rowCount() == all + 1; }));
    EXPECT_EQ(screen->message()->text().toStdString(), l10n->text("ADMIN.LESSON_CREATED"));
    {
        // The console's message bar: the check drawn in the success colour before the bare text.
        auto* bar = screen->message()->parentWidget();
        auto* symbol = bar->findChild<QLabel*>(QStringLiteral("adminMessageBarSymbol"));
        ASSERT_NE(symbol, nullptr);
        const auto image = TestSupport::grab(*bar, "admin-lessons-message.png");
        // The symbol has to be really painted in the tone: more than three in a hundred of the
        // pixels in its rectangle must come near the success colour of the bar's own palette.
        EXPECT_GT(TestSupport::shareNear(image, symbol->geometry(), Appearance::tone(Appearance::Tone::success, bar->palette())), 0.03);
        EXPECT_LT(symbol->geometry().right(), screen->message()->geometry().left());
        // The search row stands above the bar, and the bar sits flush on the table.
        const auto top = [&](const QWidget* widget) { return widget->mapTo(screen, QPoint(0, 0)).y(); };
        EXPECT_LE(top(screen->search()) + screen->search()->height(), top(bar));
        EXPECT_LE(top(screen->refreshButton()) + screen->refreshButton()->height(), top(bar));
        EXPECT_EQ(top(bar) + bar->height(), top(screen->table()->parentWidget())) << "no gap between bar and table";
    }
    std::string copyID;
    // The copy keeps the name of its source, so it is recognised as the row with that name and
    // another id.
    for (const auto& row : screen->list().rows())
        if (row.id() != "les-docent-breuken" && row.name() == "Breuken oefenen met hints") copyID = row.id();
    // Also stops the test when no copy was found, because the id is then empty and the lookups
    // below would mean nothing.
    ASSERT_EQ(copyID.size(), 36u);
    EXPECT_EQ(status(stored(copyID)), "draft");
    // Only the copy starts as a draft; copying must leave the published source as it was.
    EXPECT_EQ(status(stored("les-docent-breuken")), "publish");

    // The copy's id on the clipboard, nothing else.
    select(*screen, copyID);
    auto* copyID_ = entry(*screen, menu, "LESSONS.COPY_DATABASE_ID");
    ASSERT_NE(copyID_, nullptr);
    copyID_->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), copyID);

    // Delete with the key: the question counts one lesson; confirming deletes it.
    screen->table()->setFocus();
    // The copy is still the selected row from the clipboard step, so the key acts on that one
    // lesson.
    QTest::keyClick(screen->table(), Qt::Key_Delete);
    TestSupport::settle();
    // The question can be looked up here because it opens without blocking: the key click has
    // already returned while the box waits for its answer.
    auto* question = screen->findChild<QMessageBox*>(QStringLiteral("lessonsDeleteQuestion"));
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->informativeText().startsWith(QLatin1Char('1'))) << question->informativeText().toStdString();
    grab(*question, "admin-lessons-delete.png");
    loaded.clear();
    QAbstractButton* yes = nullptr;
    // The confirming button is found by its role, so the test doesn't depend on the button's text
    // or position.
    for (auto* button : question->buttons())
        if (question->buttonRole(button) == QMessageBox::DestructiveRole) yes = button;
    ASSERT_NE(yes, nullptr);
    yes->click();
    ASSERT_TRUE(spinUntil([&] { return screen->tableModel()->rowCount() == all; }));
    EXPECT_TRUE(stored(copyID).isNull());
    EXPECT_EQ(screen->message()->text().toStdString(), l10n->text("ADMIN.LESSONS_DELETED"));
    // Exactly these two notices, in this order and each with busy already false. A notice sent
    // twice, or one sent while the operation still held the model, would make the lists differ.
    const std::vector<std::pair<std::string, bool>> told{{l10n->text("ADMIN.LESSON_CREATED"), false},
                                                         {l10n->text("ADMIN.LESSONS_DELETED"), false}};
    EXPECT_EQ(notices, told);
}

TEST_F(LessonsWindow, TwoLessonsGoBackToDraftAndTheMenuOffersOnlyWhatFitsTwo)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    select(*screen, "les-docent-betoog");
    // The row is looked up after the first click, and the Control modifier adds it to the
    // selection instead of replacing the lesson chosen before.
    const auto index = screen->tableModel()->index(screen->tableModel()->rowOf("les-docent-gedicht"), 0);
    QTest::mouseClick(screen->table()->viewport(), Qt::LeftButton, Qt::ControlModifier, screen->table()->visualRect(index).center());
    ASSERT_EQ(screen->selection().size(), 2u);
    QMenu menu;
    // Sharing works on a single lesson, so its entry has to be absent for two. The lookup also
    // fills the menu, which the count below relies on.
    EXPECT_EQ(entry(*screen, menu, "LESSONS.SHARE"), nullptr);
    EXPECT_EQ(menu.actions().size(), 4) << "publish, draft, a divider, delete";
    auto* draft = entry(*screen, menu, "LESSONS.DRAFT");
    ASSERT_NE(draft, nullptr);
    QSignalSpy loaded(screen, &Admin::AdminLessonsView::loaded);
    draft->trigger();
    // Waits on the stored status as well as on the load, since a refreshed table doesn't by itself
    // prove that the second lesson was written.
    ASSERT_TRUE(spinUntil([&] { return loaded.count() >= 1 && !screen->tableModel()->list().rows().empty() &&
                                       status(stored("les-docent-gedicht")) == "draft"; }));
    EXPECT_EQ(status(stored("les-docent-betoog")), "draft");
    EXPECT_EQ(status(stored("les-docent-breuken")), "publish") << "only the chosen lessons";
    // Drafts sort before published lessons; within each, the newest first as before the click.
    screen->table()->sortByColumn(4, Qt::AscendingOrder);
    EXPECT_FALSE(screen->tableModel()->row(0).isPublished());
    EXPECT_TRUE(screen->tableModel()->row(screen->tableModel()->rowCount() - 1).isPublished());
    using C = Admin::LessonColumn;
    // The flag in each pair means ascending. The click on status puts that column first and keeps
    // the earlier order, newest first, as the tie-breaker instead of dropping it.
    EXPECT_EQ(screen->tableModel()->sortOrder(), (Admin::LessonSortOrder{{C::status, true}, {C::createdOn, false}}));
    for (int row = 1; row < screen->tableModel()->rowCount(); ++row) {
        const auto& before = screen->tableModel()->row(row - 1);
        const auto& after = screen->tableModel()->row(row);
        // Dates are compared between neighbours of equal status. At the border between drafts and
        // published lessons the date may jump either way, and a pair in which a lesson has no
        // creation date says nothing about the order.
        if (before.isPublished() != after.isPublished()) continue;
        const auto earlier = before.createdOn();
        const auto later = after.createdOn();
        if (earlier && later) {
            EXPECT_GE(*earlier, *later) << row;
        }
    }
}

TEST_F(LessonsWindow, TheShareSheetWritesTheChosenGroups)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    select(*screen, "les-docent-betoog");
    const auto index = screen->tableModel()->index(screen->tableModel()->rowOf("les-docent-betoog"), 0);
    // A double click on the row opens the sheet, the same one the other tests open through the
    // screen's method.
    QTest::mouseDClick(screen->table()->viewport(), Qt::LeftButton, {}, screen->table()->visualRect(index).center());
    TestSupport::settle();
    auto* sheet = screen->findChild<Admin::AdminLessonShareSheet*>();
    ASSERT_NE(sheet, nullptr);
    // The switches stand for groups that are loaded after the sheet opens, so they can't be
    // counted or clicked before loading ends.
    ASSERT_TRUE(spinUntil([&] { return !sheet->loading(); }));
    ASSERT_FALSE(sheet->switches().empty());
    const auto before = sheet->chosen();
    QCheckBox* off = nullptr;
    // Takes a group the lesson isn't shared with yet, so the save has to add something. The last
    // unchecked switch wins.
    for (auto* toggle : sheet->switches())
        if (!toggle->isChecked()) off = toggle;
    ASSERT_NE(off, nullptr);
    off->click();
    auto expected = before;
    // Each switch carries the path of its group as a property, and the chosen set holds those same
    // paths. The groups chosen before have to stay in it.
    expected.insert(off->property("path").toString().toStdString());
    EXPECT_EQ(sheet->chosen(), expected);
    grab(*sheet, "admin-lessons-share.png");
    QSignalSpy saved(sheet, &Admin::AdminLessonShareSheet::saveFinished);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return saved.count() == 1; }));
    EXPECT_TRUE(saved.front().front().toBool()) << screen->message()->text().toStdString();
    // The sheet is gone once the search for it finds nothing, so its pointer must not be used
    // below this line; the spy keeps its recorded arguments.
    EXPECT_TRUE(spinUntil([&] { return screen->findChild<Admin::AdminLessonShareSheet*>() == nullptr; })) << "the sheet closes after a save";
    std::set<std::string> paths;
    const auto lesson = stored("les-docent-betoog");
    ASSERT_TRUE(lesson["gedeeldMetGroepen"] && lesson["gedeeldMetGroepen"]->arrayValue());
    // Groups are stored as references to their documents. An entry of another kind is recorded as
    // a question mark, which makes the comparison fail instead of being passed over.
    for (const auto& entry : *lesson["gedeeldMetGroepen"]->arrayValue()) paths.insert(entry.referenceValue() ? entry.referenceValue()->path : "?");
    EXPECT_EQ(paths, expected);
    // Saving the groups must not touch the publication status.
    EXPECT_EQ(status(stored("les-docent-betoog")), "publish");
}

// The console's message bar is behind the modal sheet: the sheet starts without an earlier message and
// shows a refused save itself, staying open with the choice kept.
TEST_F(LessonsWindow, TheShareSheetSaysARefusedSaveAndStaysOpen)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    // The call itself succeeds and the refusal is in the reply, so this checks that the sheet
    // reads the success flag and doesn't take any answer for a save.
    backend().local->functionRegistry().replaceFunction(
        "saveLesson", [](const AnyValue&, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&)
            -> std::expected<AnyValue, CloudBackend::BackendError> { return AnyValue(AnyValue::Map{{"success", AnyValue(false)}}); });
    auto& model = consoleScreen->workspace()->admin();
    // Put there before the sheet opens, so the check below can tell that opening the sheet clears
    // it.
    model.setNotice(std::string("eerder bericht"));
    select(*screen, "les-docent-betoog");
    const auto* lesson = screen->list().find("les-docent-betoog");
    ASSERT_NE(lesson, nullptr);
    auto* sheet = screen->openShareSheet(*lesson);
    ASSERT_TRUE(spinUntil([&] { return !sheet->loading(); }));
    EXPECT_FALSE(model.notice().has_value()) << "an earlier message is not the sheet's";
    EXPECT_FALSE(sheet->failureLine()->isVisible());
    ASSERT_FALSE(sheet->switches().empty());
    // The first switch is flipped whichever way it stood. The choice is read after the click, so
    // it can be compared once the save has been refused.
    sheet->switches().front()->click();
    const auto chosen = sheet->chosen();
    QSignalSpy saved(sheet, &Admin::AdminLessonShareSheet::saveFinished);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return saved.count() == 1; }));
    EXPECT_FALSE(saved.front().front().toBool());
    EXPECT_TRUE(sheet->isVisible()) << "a refused save leaves the sheet open";
    EXPECT_TRUE(sheet->failureLine()->isVisible());
    EXPECT_EQ(sheet->failureLine()->text().toStdString(), l10n->text("ASSISTANTS.OWNERSHIP.ERROR"));
    EXPECT_EQ(sheet->chosen(), chosen);
    EXPECT_TRUE(sheet->saveButton()->isEnabled()) << "Save can be pressed again";
    grab(*sheet, "admin-lessons-share-refused.png");
    // Registers the real functions again: the backend belongs to the whole suite, and the refusing
    // reply would otherwise stay for the tests that follow.
    CloudBackend::registerTeacherOversightFunctions(*backend().local);
    // The sheet stays open after the refusal, so the test has to close it itself.
    sheet->reject();
}

// The share sheet sits in the console's editor frame: while another operation holds the model its
// switches rest with Save and the busy indicator shows, Cancel staying; afterwards they answer again.
TEST_F(LessonsWindow, TheShareSheetsSwitchesRestWhileTheConsoleWorks)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    const auto* lesson = screen->list().find("les-docent-betoog");
    ASSERT_NE(lesson, nullptr);
    auto* sheet = screen->openShareSheet(*lesson);
    ASSERT_TRUE(spinUntil([&] { return !sheet->loading(); }));
    ASSERT_FALSE(sheet->switches().empty());
    auto& model = consoleScreen->workspace()->admin();
    std::function<void(Admin::AdminResult<void>)> finish;
    // The operation ends only when its completion is called. Keeping that completion holds the
    // model busy for as long as the checks need, with no timing involved.
    ASSERT_TRUE(model.performOnMainThread([&](auto done) { finish = std::move(done); }));
    TestSupport::settle();
    auto* busy = sheet->findChild<QProgressBar*>(QStringLiteral("editorBusy"));
    ASSERT_NE(busy, nullptr);
    EXPECT_TRUE(busy->isVisible());
    for (auto* toggle : sheet->switches()) EXPECT_FALSE(toggle->isEnabled()) << toggle->text().toStdString();
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    // Cancel has to keep answering, so that a person isn't shut in by an operation started
    // elsewhere.
    EXPECT_TRUE(sheet->cancelButton()->isEnabled());
    grab(*sheet, "admin-lessons-share-busy.png");
    // An empty result ends the operation, after which the model has to become free and the sheet
    // has to take up its controls again by itself.
    finish({});
    ASSERT_TRUE(spinUntil([&] { return !model.busy(); }));
    EXPECT_FALSE(busy->isVisible());
    for (auto* toggle : sheet->switches()) EXPECT_TRUE(toggle->isEnabled()) << toggle->text().toStdString();
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    sheet->reject();
}

// While another operation holds the console model, each action writes nothing and loads the list
// once: a status change over several lessons goes on past every busy one instead of branching.
TEST_F(LessonsWindow, ABusyModelLeavesEachActionOneLoadAndNoWrite)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    const std::set<std::string> published{"les-docent-betoog", "les-docent-gedicht", "les-docent-breuken"};
    // The starting status matters: a lesson that was already a draft couldn't show whether the
    // status change had been written.
    for (const auto& id : published) ASSERT_EQ(status(stored(id)), "publish") << id;
    const auto* source = screen->list().find("les-docent-breuken");
    ASSERT_NE(source, nullptr);
    // Takes the data by value, so the copy action below doesn't depend on a pointer into a list
    // that is loaded again meanwhile.
    const auto copied = source->record.data;
    auto& model = consoleScreen->workspace()->admin();
    std::promise<void> release;
    bool held = true;
    // The operation waits on the future away from this thread, which is why the test can go on
    // while the model is busy. A shared future keeps the function copyable. The second callback
    // runs when the operation ends and clears the flag.
    ASSERT_TRUE(model.performWithScope(
        [ended = release.get_future().share()]() -> Admin::AdminResult<Admin::NativeAdminModel::Apply> {
            ended.wait();
            return [](Admin::NativeAdminModel&) {};
        },
        [&held](bool) { held = false; }));
    ASSERT_TRUE(model.busy());

    const std::function<void()> draftThree = [&] { screen->setLessonStatus(published, "draft"); };
    const std::function<void()> copyOne = [&] { screen->copyLesson(copied); };
    const std::function<void()> deleteThree = [&] { screen->deleteLessons(published); };
    const struct {
        const char* action;
        // Holds a reference, so the functions are named variables that outlive the table of cases.
        const std::function<void()>& run;
    } cases[] = {{"status change", draftThree}, {"copy", copyOne}, {"delete", deleteThree}};
    for (const auto& c : cases) {
        // A fresh spy for each action, read straight after the call: the load has to start before
        // the action returns, and once for three lessons rather than once for each.
        QSignalSpy started(screen, &Admin::AdminLessonsView::loadStarted);
        c.run();
        EXPECT_EQ(started.count(), 1) << c.action;
    }
    // Until this is set the waiting operation can't end and the model stays busy.
    release.set_value();
    ASSERT_TRUE(spinUntil([&] { return !held && !model.busy(); }));
    for (const auto& id : published) EXPECT_EQ(status(stored(id)), "publish") << id << ": nothing written while busy";
    ASSERT_TRUE(spinUntil([&] { return !screen->loading(); }));
    EXPECT_EQ(screen->tableModel()->rowCount(), 10) << "no copy, no delete";
}

TEST_F(LessonsWindow, AnOvertakenLoadWritesNothing)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    // A school change starts a load while another runs: only the newest answers.
    QSignalSpy loaded(screen, &Admin::AdminLessonsView::loaded);
    screen->loadLessons();
    // Starts while the first load is still running, so the first one's answer is out of date
    // whenever it arrives.
    screen->loadLessons();
    ASSERT_TRUE(spinUntil([&] { return loaded.count() >= 1; }));
    // The extra time lets the overtaken load come back too. Without it, a second signal could
    // arrive after the count had been checked.
    TestSupport::settle(std::chrono::milliseconds(300));
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(screen->tableModel()->rowCount(), 10);
}

TEST_F(LessonsWindow, InArabicTheScreenIsMirrored)
{
    // The language is chosen before the screen is opened, so the screen is built in the mirrored
    // direction.
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    TestSupport::settle();
    grab(*window, "admin-lessons-ar.png");
    EXPECT_EQ(screen->layoutDirection(), Qt::RightToLeft);
    // Compares positions as well as the direction property: in the mirrored row the search field
    // has to lie to the right of the actions button.
    EXPECT_GT(screen->search()->mapTo(screen, QPoint()).x(), screen->actionsButton()->mapTo(screen, QPoint()).x());
}

} // namespace
} // namespace Korvane
