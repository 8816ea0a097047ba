// The worksheet screen as the demo teacher reaches it: "Assistenten" in the sidebar, the lessons
// tab, a lesson's menu (Worksheet, the two downloads) or the builder's worksheet button; the
// editor with its sections and the AI panel, a save through korvane-backend, and the mirrored
// Arabic sheet; offscreen, grabbed to PNG.

#include "Korvane/Lessons/LessonsWindowTest.h"

#include "Korvane/Lessons/AiEditPanel.h"
#include "Korvane/Lessons/LessonEditorView.h"
#include "Korvane/Lessons/LessonWorksheetView.h"

#include "CloudBackend/Exports/WorksheetFunctions.h"

#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using Korvane::SessionTesting::spinUntil;
using TestSupport::grab;

// Drives the worksheet editor through its widgets against a local backend and checks the outcome
// in the widgets, in the sheet's draft, and in the stored document or the PDF on disk. Tests call
// showLesson, which opens the window, selects the lesson and sets the download callbacks; those
// that open the sheet then call loaded before touching it. The callbacks tie downloads to the
// fixture: files go to `folder`, and a path in `revealed` is the sign that one has been delivered.
// Edits can rebuild the form, so tests settle and look its widgets up again after a change.
class WorksheetWindow : public LessonsTesting::LessonsWindowTest {
protected:
    static void SetUpTestSuite()
    {
        // This function hides the base class's one, so gtest would not run that by itself. It has
        // to come first, as the next line uses the backend.
        LessonsWindowTest::SetUpTestSuite();
        // Registered once for the suite, not per test. Among these functions is the one behind
        // Save, which the failed-save test takes away again.
        CloudBackend::registerWorksheetFunctions(*backend().local, {});
    }

    // Assistenten → Lessen → the lesson, selected, its menu at hand.
    AssistantsContent& showLesson(const std::string& recordID)
    {
        // lessonsTab returns once the row with this same "lesson:" key is listed, so the selection
        // has something to land on.
        auto* screen = &lessonsTab(recordID);
        screen->select("lesson:" + recordID);
        LessonWorksheetModel::Options options;
        // Answers the question for a location at once, keeping the proposed file name, so a
        // download runs through without a dialog. The callbacks capture the fixture, whose members
        // outlive the window: TearDown resets the window before they are destroyed.
        options.chooseLocation = [this](const WorksheetFile& file) -> std::optional<std::string> {
            return folder.filePath(QString::fromStdString(file.fileName)).toStdString();
        };
        // Records the path instead of showing the file; waiting for `revealed` to fill is how the
        // tests wait for a download.
        options.reveal = [this](const std::string& path) { revealed.push_back(path); };
        // Has to be set before a menu entry is triggered. The library's own downloads and those
        // started in the sheet both end in these callbacks.
        screen->setWorksheetOptions(std::move(options));
        return *screen;
    }
    QAction* menuEntry(AssistantsContent& screen, const char* name)
    {
        auto* detail = screen.detailView();
        // ASSERT macros need a function returning void, so the helpers throw instead, which gtest
        // reports as a failure. A missing entry comes back as null, for the caller to check.
        if (!detail) throw std::runtime_error("no detail pane");
        return detail->manageMenu()->findChild<QAction*>(name);
    }
    LessonWorksheetView& loaded(AssistantsContent& screen)
    {
        // The cast gives null both when no sheet is open and when it is of another class; either
        // way the test stops here instead of using a bad reference.
        auto* sheet = qobject_cast<LessonWorksheetView*>(screen.worksheetSheet());
        if (!sheet) throw std::runtime_error("the worksheet screen did not open");
        // Waits on both flags, so that a sheet with content but a load still running does not
        // count as ready.
        EXPECT_TRUE(spinUntil([&] { return sheet->model().loaded() && !sheet->model().loading(); }));
        TestSupport::settle();
        return *sheet;
    }

    // gtest makes a new fixture for each test, so the folder and the list of paths start empty;
    // the folder and its files go when the fixture is destroyed.
    QTemporaryDir folder;
    std::vector<std::string> revealed;
};

// One long path whose stages build on each other: the edited title enables Save, the saved edit
// makes remaking ask first, and the download then runs from the saved sheet. Reordering the stages
// changes what the later checks see.
TEST_F(WorksheetWindow, TheTeacherOpensTheSheetFromTheLessonsMenuEditsItAndSavesIt)
{
    auto& screen = showLesson("les-breuken-werkblad");
    auto* open = menuEntry(screen, "assistantOpenWorksheet");
    ASSERT_NE(open, nullptr) << "a lesson with a worksheet offers it in its menu";
    EXPECT_EQ(open->text(), text("LESSONS.WORKSHEET.OPEN"));
    ASSERT_NE(menuEntry(screen, "assistantDownloadWorksheet"), nullptr);
    ASSERT_NE(menuEntry(screen, "assistantDownloadAnswers"), nullptr);
    open->trigger();
    auto& sheet = loaded(screen);
    EXPECT_EQ(sheet.windowTitle(), text("LESSONS.WORKSHEET.PAGE_TITLE"));
    auto* title = sheet.findChild<QLineEdit*>("worksheetTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Breuken vereenvoudigen");
    // The object name has a part after the colon that differs per card, so the pattern matches the
    // prefix alone.
    const auto cards = sheet.form()->findChildren<QFrame*>(QRegularExpression("^worksheetAssignment:"));
    EXPECT_EQ(cards.size(), 4);
    EXPECT_EQ(sheet.form()->findChildren<QLabel*>("worksheetClosingHeader").size(), 1) << "one header above the closing part";
    EXPECT_EQ(sheet.form()->findChildren<QPlainTextEdit*>("worksheetOptions").size(), 1) << "only the multiple-choice task has options";
    EXPECT_FALSE(sheet.saveButton()->isEnabled()) << "nothing changed yet";
    EXPECT_TRUE(sheet.downloadButton()->isEnabled());
    const auto picture = grab(sheet, "worksheet-editor.png");
    // The picture covers the whole sheet, so the field's rectangle is mapped into the sheet's
    // coordinates before its inked pixels are counted.
    EXPECT_GT(TestSupport::inkPixels(picture, QRect(title->mapTo(&sheet, QPoint()), title->size())), 50) << "the title is painted";

    // Pasting past the limit leaves the first 120 characters; a blank title keeps Save and download off.
    title->setText(QString(130, 'x'));
    EXPECT_EQ(title->text().size(), 120);
    // Two spaces are not an empty string, so this holds only if the title is judged without its
    // surrounding blanks.
    title->setText("  ");
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    EXPECT_FALSE(sheet.downloadButton()->isEnabled());
    title->setText("Breuken oefenen");
    // Save needs both a valid title and a difference from the stored sheet; this title meets both.
    ASSERT_TRUE(sheet.saveButton()->isEnabled());

    // A new closing task lands at the end, numbered on from the practice part.
    sheet.form()->findChild<QPushButton*>("worksheetAddClosing")->click();
    TestSupport::settle();
    EXPECT_EQ(sheet.form()->findChildren<QFrame*>(QRegularExpression("^worksheetAssignment:")).size(), 5);
    EXPECT_FALSE(sheet.saveButton()->isEnabled()) << "a task without text cannot be saved";
    auto tasks = sheet.form()->findChildren<QPlainTextEdit*>("worksheetTask");
    ASSERT_EQ(tasks.size(), 5);
    // The new closing task is the last in the form, so its text field is the last one found.
    // Filling it in lifts the block on Save.
    tasks.back()->setPlainText("Maak zelf een breuk die gelijk is aan 1/3.");
    // A scroll area holds its widget inside a viewport, so the form's grandparent is the scroll
    // area. With another nesting the cast gives null and the next line stops the test.
    auto* scroll = qobject_cast<QScrollArea*>(sheet.form()->parentWidget()->parentWidget());
    ASSERT_NE(scroll, nullptr);
    scroll->ensureWidgetVisible(tasks.back());
    TestSupport::settle();
    const int scrolled = scroll->verticalScrollBar()->value();
    // Without a real scroll offset the comparison after the rebuild would prove nothing, since 0
    // before and 0 after would pass too.
    EXPECT_GT(scrolled, 0);
    // Changing a kind builds the form anew at the same place.
    auto* kind = sheet.form()->findChildren<QComboBox*>("worksheetKind").back();
    kind->setCurrentIndex(kind->findData("tekenen"));
    // Qt sends `activated` only for a choice by the user, not for setCurrentIndex, so the test
    // emits it itself. `kind` is not used after the settle, as the rebuild may have replaced the
    // combo box.
    Q_EMIT kind->activated(kind->currentIndex());
    TestSupport::settle();
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(sheet.model().draft().fields().opdrachten.back().soort, "tekenen");
    grab(sheet, "worksheet-editor-closing.png");
    ASSERT_TRUE(sheet.saveButton()->isEnabled());
    sheet.saveButton()->click();
    // The click only starts the save; the outcome is there once the model is no longer busy.
    ASSERT_TRUE(spinUntil([&] { return !sheet.model().busy(); }));
    TestSupport::settle();
    // The message is read from the tooltip because the label's own text may be shortened to fit
    // the bar.
    EXPECT_EQ(sheet.statusLabel()->toolTip(), text("LESSONS.WORKSHEET.SAVED"));
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    // The worksheet's document has the lesson's ID as its own. Reading it from the server shows
    // that the save got there, not just into the draft.
    auto stored = backend().local->firestore("demoschool")->document("lesWerkbladen/les-breuken-werkblad").get(CloudBackend::Source::server);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored->get("inhoud.titel")->stringValue(), "Breuken oefenen");

    // The sheet is adapted by hand now: remaking it asks first, and Cancel keeps it.
    sheet.remakeButton()->click();
    // The click returns while the question is still open, so the test can read it and answer it. A
    // box that blocked in its own event loop would hang here.
    ASSERT_NE(sheet.remakeConfirmation(), nullptr);
    EXPECT_TRUE(sheet.remakeConfirmation()->isVisible());
    EXPECT_EQ(sheet.remakeConfirmation()->text(), text("LESSONS.WORKSHEET.REMAKE_CONFIRM"));
    sheet.remakeConfirmation()->reject();
    TestSupport::settle();
    // Cancel must not have started a new load; the next check shows that the saved title was left
    // alone.
    EXPECT_FALSE(sheet.model().loading());
    EXPECT_EQ(title->text(), "Breuken oefenen");

    sheet.aiButton()->click();
    TestSupport::settle();
    ASSERT_TRUE(sheet.aiPanel()->isVisible());
    // Opening the panel raises the sheet's minimum width to at least 980, so that panel and form
    // fit side by side.
    EXPECT_GE(sheet.minimumWidth(), 980);
    EXPECT_LT(sheet.aiPanel()->mapTo(&sheet, QPoint()).x(), sheet.form()->mapTo(&sheet, QPoint()).x()) << "the panel leads";
    grab(sheet, "worksheet-editor-ai.png");

    // The download from the bar: a PDF in the chosen folder, its name in the bar.
    sheet.downloadButton()->menu()->actions().front()->trigger();
    ASSERT_TRUE(spinUntil([&] { return !revealed.empty() && !sheet.model().busy(); }));
    QFile file(QString::fromStdString(revealed.back()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Every PDF begins with these five bytes, so a file holding an error text or nothing would
    // fail here.
    EXPECT_TRUE(file.read(5) == "%PDF-");
    // The file name does not follow the edited title: "Breuken oefenen" was saved, yet the name
    // still starts with "Breuken vereenvoudigen".
    EXPECT_EQ(sheet.statusLabel()->toolTip().toStdString(), "Breuken vereenvoudigen (werkblad) - werkblad.pdf");

    // The pointer turns null when the sheet is destroyed. From that moment `sheet` refers to
    // nothing, so closing comes last.
    QPointer<LessonWorksheetView> guard(&sheet);
    sheet.closeButton()->click();
    EXPECT_TRUE(spinUntil([&] { return !guard; })) << "Close ends the sheet";
}

// Runs a download from the lesson's menu without ever opening the sheet, so progress is read from
// the library's model.
TEST_F(WorksheetWindow, TheLibrarysDownloadSavesTheAnswerSheet)
{
    auto& screen = showLesson("les-breuken-werkblad");
    auto* download = menuEntry(screen, "assistantDownloadAnswers");
    ASSERT_NE(download, nullptr);
    download->trigger();
    // Checked before the event loop runs again, so the busy flag and the notice must be set by the
    // trigger itself.
    EXPECT_TRUE(screen.model()->busy());
    EXPECT_EQ(screen.model()->notice(), text("LESSONS.WORKSHEET.MAKING").toStdString());
    ASSERT_TRUE(spinUntil([&] { return !revealed.empty() && !screen.model()->busy(); }));
    EXPECT_FALSE(screen.model()->error());
    EXPECT_EQ(screen.model()->notice(), text("LESSONS.WORKSHEET.MAKING").toStdString())
        << "the saved file leaves the notice";
    // The ending tells the two downloads apart: the pupil's sheet ends in " - werkblad.pdf".
    EXPECT_TRUE(revealed.back().ends_with(" - antwoorden.pdf"));
    EXPECT_TRUE(QString::fromStdString(revealed.back()).startsWith(folder.path())) << "where the teacher chose";
    QFile file(QString::fromStdString(revealed.back()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5) == "%PDF-");
}

// Closing the sheet does not cancel its download: the unsaved edit is saved, then the file is fetched,
// placed where the teacher chooses and shown; the notice before that is in the smaller callout size.
TEST_F(WorksheetWindow, ADownloadStartedBeforeCloseStillSavesAndDeliversTheFile)
{
    auto& screen = showLesson("les-breuken-werkblad");
    menuEntry(screen, "assistantOpenWorksheet")->trigger();
    auto& sheet = loaded(screen);
    auto* title = sheet.findChild<QLineEdit*>("worksheetTitle");
    ASSERT_NE(title, nullptr);
    // The edit is left unsaved on purpose, and Save is never clicked in this test.
    title->setText("Breuken na het sluiten");
    ASSERT_TRUE(sheet.saveButton()->isEnabled());
    sheet.downloadButton()->menu()->actions().front()->trigger();
    EXPECT_LT(sheet.statusLabel()->font().pointSizeF(), sheet.font().pointSizeF()) << "the notice is in the callout font";
    QPointer<LessonWorksheetView> guard(&sheet);
    sheet.closeButton()->click();
    // From here on `sheet` is gone, so what follows looks only at the fixture, the file and the
    // backend.
    ASSERT_TRUE(spinUntil([&] { return !guard; }));
    ASSERT_TRUE(spinUntil([&] { return !revealed.empty(); })) << "the file arrives after the sheet closed";
    QFile file(QString::fromStdString(revealed.back()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5) == "%PDF-");
    auto stored = backend().local->firestore("demoschool")->document("lesWerkbladen/les-breuken-werkblad").get(CloudBackend::Source::server);
    ASSERT_TRUE(stored);
    // Only the download can have stored this title, which shows that it saves the draft before it
    // fetches the file.
    EXPECT_EQ(*stored->get("inhoud.titel")->stringValue(), "Breuken na het sluiten");
}

// The kind picker offers exactly the four kinds; a stored kind outside them shows no choice and is kept.
TEST_F(WorksheetWindow, AStoredKindTheEditorDoesNotOfferShowsNoChoiceAndIsKept)
{
    auto& screen = showLesson("les-breuken-werkblad");
    menuEntry(screen, "assistantOpenWorksheet")->trigger();
    auto& sheet = loaded(screen);
    // Works on a copy and hands it back through the draft, since the picker itself has no way to
    // choose this kind.
    auto task = sheet.model().draft().fields().opdrachten.front();
    task.soort = "raadsel";
    sheet.model().draft().setAssignment(0, task);
    TestSupport::settle();
    auto* kind = sheet.form()->findChildren<QComboBox*>("worksheetKind").front();
    ASSERT_EQ(kind->count(), 4);
    // A combo box selects its first item when it is filled, so showing no choice takes an explicit
    // index of -1.
    EXPECT_EQ(kind->currentIndex(), -1);
    // Building the form must not write the picker's state back, or just opening such a sheet would
    // change it.
    EXPECT_EQ(sheet.model().draft().fields().opdrachten.front().soort, "raadsel");
    sheet.reject();
}

// The form's limits: a fifth block is the last one offered, thirty assignments stop both add
// buttons, and the last assignment cannot be removed; every field carries its label.
TEST_F(WorksheetWindow, TheFormOffersFiveBlocksThirtyAssignmentsAndKeepsTheLastOne)
{
    auto& screen = showLesson("les-breuken-werkblad");
    menuEntry(screen, "assistantOpenWorksheet")->trigger();
    auto& sheet = loaded(screen);
    // The form and its buttons are looked up on each call, because a pointer kept across a settle
    // could belong to a form since rebuilt.
    const auto form = [&] { return sheet.form(); };
    const auto button = [&](const char* name) { return form()->findChild<QPushButton*>(name); };
    const auto blocks = [&] { return sheet.model().draft().fields().uitleg.size(); };
    const auto tasks = [&] { return sheet.model().draft().fields().opdrachten.size(); };

    EXPECT_EQ(form()->findChild<QPlainTextEdit*>("worksheetSummary")->placeholderText(), text("LESSONS.WORKSHEET.SECTION_SUMMARY"));
    EXPECT_EQ(form()->findChild<QPlainTextEdit*>("worksheetTips")->placeholderText(), text("LESSONS.WORKSHEET.SECTION_PRACTICE_TIPS"));

    while (blocks() < 4) {
        // Stops the test if the button goes missing too early, instead of clicking through a null
        // pointer.
        ASSERT_NE(button("worksheetAddBlock"), nullptr);
        button("worksheetAddBlock")->click();
        TestSupport::settle();
    }
    ASSERT_NE(button("worksheetAddBlock"), nullptr) << "four blocks: a fifth can be added";
    button("worksheetAddBlock")->click();
    TestSupport::settle();
    EXPECT_EQ(blocks(), 5u);
    // At the limit this button is gone from the form, whereas the two buttons for assignments stay
    // and are disabled.
    EXPECT_EQ(button("worksheetAddBlock"), nullptr) << "the fifth block is the last";
    form()->findChildren<QToolButton*>("worksheetRemoveBlock").front()->click();
    TestSupport::settle();
    EXPECT_EQ(blocks(), 4u);
    EXPECT_NE(button("worksheetAddBlock"), nullptr);
    // Each block is a row of its own: its title and text in one framed column, one row under the other.
    int below = -1;
    for (int index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        auto* frame = form()->findChild<QFrame*>(QString("worksheetBlock:%1").arg(index));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->findChildren<QLineEdit*>("worksheetBlockTitle").size(), 1);
        EXPECT_EQ(frame->findChildren<QPlainTextEdit*>("worksheetBlockText").size(), 1);
        ASSERT_NE(frame->layout(), nullptr);
        EXPECT_EQ(frame->layout()->spacing(), 6);
        EXPECT_EQ(frame->layout()->contentsMargins().top(), 4);
        EXPECT_EQ(frame->layout()->contentsMargins().bottom(), 4);
        EXPECT_NE(frame->frameShape(), QFrame::NoFrame);
        // `below` is the last pixel row of the block above. A block at 10 with height 40 ends at
        // 49, so the next may start at 50 but not at 49. Starting from -1 lets the first block
        // stand at 0.
        const auto top = frame->mapTo(form(), QPoint(0, 0)).y();
        EXPECT_GT(top, below) << "under the block before it";
        below = top + frame->height() - 1;
    }
    grab(sheet, "worksheet-editor-blocks.png");

    while (tasks() < 29) sheet.model().draft().addAssignment("oefenen");
    // The draft was filled directly up to 29, one short of the limit, so that the thirtieth comes
    // from a real click.
    TestSupport::settle();
    EXPECT_TRUE(button("worksheetAddAssignment")->isEnabled());
    EXPECT_TRUE(button("worksheetAddClosing")->isEnabled());
    button("worksheetAddAssignment")->click();
    TestSupport::settle();
    EXPECT_EQ(tasks(), 30u);
    EXPECT_FALSE(button("worksheetAddAssignment")->isEnabled());
    EXPECT_FALSE(button("worksheetAddClosing")->isEnabled());
    const auto numbers = form()->findChildren<QLabel*>("worksheetNumber");
    ASSERT_EQ(numbers.size(), 30);
    EXPECT_EQ(numbers.back()->text(), "30") << "numbers run on through the closing part";
    form()->findChildren<QToolButton*>("worksheetRemoveAssignment").front()->click();
    TestSupport::settle();
    EXPECT_EQ(tasks(), 29u);
    EXPECT_TRUE(button("worksheetAddAssignment")->isEnabled());

    while (tasks() > 2) sheet.removeAssignment(0);
    TestSupport::settle();
    // Fetched again after each change, as the removal buttons belong to the form that was just
    // rebuilt.
    auto removes = form()->findChildren<QToolButton*>("worksheetRemoveAssignment");
    ASSERT_EQ(removes.size(), 2);
    EXPECT_TRUE(removes.front()->isEnabled());
    removes.front()->click();
    TestSupport::settle();
    removes = form()->findChildren<QToolButton*>("worksheetRemoveAssignment");
    ASSERT_EQ(removes.size(), 1);
    EXPECT_FALSE(removes.front()->isEnabled()) << "the last assignment stays";
    // The limit holds in the method as well, not only through the disabled button.
    sheet.removeAssignment(0);
    EXPECT_EQ(tasks(), 1u);

    // The part picker's binding moves a practice assignment behind the closing ones.
    for (const auto* part : {"oefenen", "oefenen", "afsluiting"}) sheet.model().draft().addAssignment(part);
    // The ID is copied because the position is about to change; the binding finds its assignment
    // by ID, so it still reads the same one after the move.
    const auto first = sheet.model().draft().fields().opdrachten.front().id;
    auto binding = sheet.partBinding(first);
    EXPECT_EQ(binding.get(), "oefenen");
    binding.set("afsluiting");
    EXPECT_EQ(binding.get(), "afsluiting");
    const auto& order = sheet.model().draft().fields().opdrachten;
    // Practice assignments stand before the closing ones, so their count is also the index of the
    // first closing one. With practice p1, p2 and closing c1, changing p1 gives p2, p1, c1: the
    // count is 1, and index 1 holds p1.
    const auto practice = std::ranges::count_if(order, [](const auto& a) { return a.onderdeel == "oefenen"; });
    ASSERT_GE(practice, 1);
    EXPECT_EQ(order[static_cast<std::size_t>(practice)].id, first) << "the changed one opens the closing part";
    TestSupport::settle();
    const auto headers = form()->findChildren<QLabel*>("worksheetClosingHeader");
    ASSERT_EQ(headers.size(), 1);
    auto* header = headers.front()->parentWidget();
    EXPECT_EQ(header->layout()->spacing(), 2) << "the closing part's title and hint stand close together";
    const auto hints = header->findChildren<QLabel*>();
    EXPECT_TRUE(std::ranges::any_of(hints, [&](const QLabel* label) { return label->text() == text("LESSONS.WORKSHEET.CLOSING_HINT"); }));
    // The form's add joins the named part; its move swaps neighbours only within one part.
    sheet.addAssignment("afsluiting");
    // Reads the whole order from the draft on each call, so a move that disturbs any other
    // assignment shows up too.
    const auto ids = [&] {
        std::vector<std::string> all;
        for (const auto& a : sheet.model().draft().fields().opdrachten) all.push_back(a.id);
        return all;
    };
    const auto& now = sheet.model().draft().fields().opdrachten;
    EXPECT_EQ(now.back().onderdeel, "afsluiting");
    // The subtraction is unsigned and would wrap at zero; the check above has made sure that a
    // practice assignment is left.
    const auto lastPractice = static_cast<std::size_t>(std::ranges::count_if(now, [](const auto& a) { return a.onderdeel == "oefenen"; })) - 1;
    auto swapped = ids();
    std::swap(swapped[swapped.size() - 1], swapped[swapped.size() - 2]);
    // Only the first move changes anything: p, a, b, c becomes p, a, c, b. The second would carry
    // p across into the closing part and the third would go past the end, so both expect that same
    // order again.
    const struct {
        std::size_t index;
        std::ptrdiff_t offset;
        std::vector<std::string> after;
    } moves[] = {{now.size() - 1, -1, swapped}, {lastPractice, 1, swapped}, {now.size() - 1, 1, swapped}};
    for (const auto& move : moves) {
        sheet.moveAssignment(move.index, move.offset);
        EXPECT_EQ(ids(), move.after) << move.index << " by " << move.offset;
    }
    // The method returns the key of the text, not the translation, so it is compared without
    // text().
    EXPECT_EQ(LessonWorksheetView::answerSpaceLabel("tekenen"), "LESSONS.WORKSHEET.DRAW_SPACE");
    EXPECT_EQ(LessonWorksheetView::answerSpaceLabel("invullen"), "LESSONS.WORKSHEET.LINES");
    sheet.reject();
}

// Covers the other way in, through the builder. The language is chosen before showLesson opens the
// window, so everything is built right to left.
TEST_F(WorksheetWindow, FromTheBuilderInArabicTheSheetMirrors)
{
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto& screen = showLesson("les-breuken-werkblad");
    menuEntry(screen, "assistantEdit")->trigger();
    auto* builder = qobject_cast<LessonEditorView*>(screen.lessonEditor());
    ASSERT_NE(builder, nullptr);
    // The builder loads its lesson first; until then its worksheet button says nothing about the
    // lesson.
    ASSERT_TRUE(spinUntil([&] { return builder->model().ready(); }));
    TestSupport::settle();
    ASSERT_TRUE(builder->worksheetButton()->isVisible()) << "the stored lesson has a worksheet";
    builder->worksheetButton()->click();
    // The screen hands out the open sheet whichever way it was opened, so the same helper serves
    // here.
    auto& sheet = loaded(screen);
    EXPECT_EQ(sheet.parentWidget(), builder) << "the sheet opens over the builder";
    EXPECT_EQ(sheet.saveButton()->text(), text("COMMON.SAVE"));
    const auto numbers = sheet.form()->findChildren<QLabel*>("worksheetNumber");
    ASSERT_FALSE(numbers.empty());
    // U+0661 is the Arabic-Indic digit one.
    EXPECT_EQ(numbers.front()->text(), QString(QChar(0x0661))) << "the number in the interface's digits";
    sheet.aiButton()->click();
    TestSupport::settle();
    grab(sheet, "worksheet-editor-ar.png");
    EXPECT_GT(sheet.aiPanel()->mapTo(&sheet, QPoint()).x(), sheet.form()->mapTo(&sheet, QPoint()).x()) << "the panel leads on the right";
    EXPECT_GT(sheet.saveButton()->mapTo(&sheet, QPoint()).x(), 0);
    EXPECT_LT(sheet.saveButton()->mapTo(&sheet, QPoint()).x(), sheet.aiButton()->mapTo(&sheet, QPoint()).x())
        << "Save stands at the left end of the mirrored bar";

    // A new lesson has no worksheet button.
    sheet.reject();
    // The sheet is a child of the builder, so it is closed first and the builder after it.
    builder->reject();
    TestSupport::settle();
    screen.newItemButton()->menu()->findChild<QAction*>("assistantNewLesson")->trigger();
    auto* fresh = qobject_cast<LessonEditorView*>(screen.lessonEditor());
    ASSERT_NE(fresh, nullptr);
    ASSERT_TRUE(spinUntil([&] { return fresh->model().ready(); }));
    // Checked only once the editor is ready, so the button is hidden for lack of a worksheet and
    // not because loading is still under way.
    EXPECT_FALSE(fresh->worksheetButton()->isVisible());
}

// A failed save: its text in red behind a warning triangle in the bar, the edit kept for another try.
TEST_F(WorksheetWindow, AFailedSaveShowsItsErrorInRedBehindATriangle)
{
    // Red has to exceed both other channels by more than 60: (200, 60, 60) counts, while a grey
    // such as (120, 120, 120) does not, so ordinary text is left out.
    const auto reddish = [](const QColor& colour) { return colour.red() > colour.green() + 60 && colour.red() > colour.blue() + 60; };
    // Gives a widget's rectangle in the coordinates of the sheet, which are those of the grabbed
    // picture.
    const auto placed = [](const QWidget& shown, const QWidget& in) { return QRect(shown.mapTo(&in, QPoint()), shown.size()); };
    auto& screen = showLesson("les-breuken-werkblad");
    menuEntry(screen, "assistantOpenWorksheet")->trigger();
    auto& sheet = loaded(screen);
    auto* symbol = sheet.findChild<QLabel*>("worksheetStatusSymbol");
    ASSERT_NE(symbol, nullptr);
    EXPECT_FALSE(symbol->isVisible()) << "no error, no triangle";
    sheet.findChild<QLineEdit*>("worksheetTitle")->setText("Breuken, anders");
    TestSupport::settle();
    ASSERT_TRUE(sheet.saveButton()->isEnabled());
    // Taken away only after the sheet has loaded, so that loading succeeds and the save is what
    // fails.
    backend().local->functionRegistry().unregisterFunction("bewaarLesWerkblad");
    sheet.saveButton()->click();
    ASSERT_TRUE(spinUntil([&] { return sheet.model().error().has_value() && !sheet.model().busy(); }));
    TestSupport::settle();
    EXPECT_EQ(sheet.statusLabel()->toolTip(), text("LESSONS.WORKSHEET.SAVE_ERROR"));
    // Counts ellipses and line breaks together: a text on two lines with its end cut off has one
    // of each.
    EXPECT_LE(sheet.statusLabel()->text().count(QChar(0x2026)) + sheet.statusLabel()->text().count(QChar(10)), 2);
    ASSERT_TRUE(symbol->isVisible());
    EXPECT_EQ(symbol->property("symbol").toString(), "exclamationmark.triangle");
    EXPECT_LE(sheet.statusLabel()->height(), 2 * sheet.statusLabel()->fontMetrics().lineSpacing()) << "at most two lines";
    EXPECT_TRUE(sheet.saveButton()->isEnabled()) << "the edit stays, to save again";
    const auto image = grab(sheet, "worksheet-save-failed.png");
    EXPECT_GT(TestSupport::countPixels(image, placed(*symbol, sheet), reddish), 4) << "the triangle is drawn in red";
    EXPECT_GT(TestSupport::countPixels(image, placed(*sheet.statusLabel(), sheet), reddish), 4) << "the error text is red";
    sheet.reject();
}

} // namespace
} // namespace Korvane
