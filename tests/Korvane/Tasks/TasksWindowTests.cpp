// The tasks view as a person reaches it in the signed-in window (sidebar: Kennisbank, then
// Taken), against korvane-backend with the demo teacher, offscreen: the badge, proposals and
// deadline sections, the task editor with its checklist and comments, input over the limits, a
// conflicting save, each grabbed; in Arabic the view is mirrored.

#include "Korvane/Knowledge/KnowledgeContent.h"
#include "Korvane/Localisation/BidiIsolation.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/LanguagePlatform.h"
#include "Korvane/Localisation/TranslationCatalogs.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Localisation/WidgetLanguagePlatform.h"
#include "Korvane/Tasks/NativeTakenBoardEditor.h"
#include "Korvane/Tasks/NativeTakenBoardView.h"
#include "Korvane/Tasks/NativeTakenTaskEditor.h"
#include "Korvane/Tasks/TakenCalls.h"
#include "Korvane/Tasks/TakenCommentRow.h"
#include "Korvane/Tasks/TakenFlow.h"
#include "Korvane/Tasks/TakenPersonPicker.h"
#include "Korvane/Tasks/TakenProposalCard.h"
#include "Korvane/Tasks/TakenTaskLines.h"
#include "Korvane/Tasks/KnowledgeTasksPane.h"
#include "Korvane/Tasks/TasksOverview.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/ProminentButton.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "support/SymbolInk.h"
#include "support/MirroredWindowTest.h"
#include "support/NpmCache.h"
#include "support/TemporaryFolder.h"

#include <QLayout>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QTest>
#include <QImage>
#include <QPainter>
#include <QThreadPool>
#include <QDateTime>
#include <QTimeZone>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace Korvane {
namespace {

using SessionTesting::spinUntil;
using TestSupport::grab;
using DesktopCore::AnyValue;

// The helpers build on one another: openSharedBoard() goes through openTasks(), and openTask()
// needs the overview that openTasks() returned. The pointers and references they hand out lead
// into the window's own widgets, so a board may not be used after closeBoard(), nor an editor once
// it has closed.
class TasksWindow : public TestSupport::MirroredWindowTest {
protected:
    // Kennisbank from the sidebar's entry, then its tasks view, loaded; none when it is not offered.
    TasksOverview* openTasks()
    {
        // A window the test has already opened is used again, which lets a test choose its own
        // size or look at the window first. Otherwise one of 1100 by 860 is opened here.
        auto& shown = window ? *window->workspaceWindow() : openWindow(TestSupport::WindowOptions{QSize(1100, 860)});
        const auto& entries = shown.workspace().navigationEntries();
        // Found by its translation key and not by its visible text, so the same helper works when
        // the interface is in Arabic.
        const auto entry = std::ranges::find(entries, std::string("SHARED.NAVIGATION.KENNISBANK"), &NavigationEntry::titleKey);
        EXPECT_NE(entry, entries.end());
        shown.workspace().setDestination(entry->destination);
        QApplication::processEvents();
        // The screen takes its model once it is shown.
        SessionTesting::spinUntil([&] { return shown.knowledgeContent() != nullptr; });
        auto* hub = shown.knowledgeContent();
        EXPECT_NE(hub, nullptr);
        // The views are listed once the hub knows its sections.
        EXPECT_TRUE(spinUntil([&] { return hub->model().state().loaded && !hub->model().loading(); }));
        // Matching on the start of the row's text still finds the view when something follows its
        // title in the row.
        const auto items = hub->sidebar()->findItems(text("KENNISBANK.VIEWS.TAKEN"), Qt::MatchStartsWith);
        EXPECT_EQ(items.size(), 1) << "the personal section lists the tasks view";
        // The checks above are EXPECTs because gtest's ASSERT can only leave a function that
        // returns void. The null result tells the caller to stop instead.
        if (items.isEmpty()) return nullptr;
        hub->sidebar()->setCurrentItem(items.value(0));
        if (!hub->tasksPane()) return nullptr;
        // Both conditions are needed: an earlier overview stays readable during a reload, so a
        // value alone does not mean that the load has ended.
        EXPECT_TRUE(spinUntil([&] { return hub->model().tasks().overview().has_value() && !hub->model().tasks().loading(); }));
        TestSupport::settle();
        return hub->tasksPane()->overview();
    }
    // The department's shared board, opened from the tasks view and loaded; null, with the failure, otherwise.
    NativeTakenBoardView* openSharedBoard()
    {
        // Each failure is recorded here with its own text and then reported as null, so the caller
        // only has to stop on a null board.
        if (!openTasks()) {
            ADD_FAILURE() << "the tasks view opens";
            return nullptr;
        }
        auto* pane = window->workspaceWindow()->knowledgeContent()->tasksPane();
        pane->openBoard("sectie-nederlands");
        // The checks run from left to right: the view must exist before its content is asked for,
        // and the content may be there while a reload still runs.
        if (!spinUntil([&] { return pane->board() && pane->board()->content() && !pane->board()->loading(); })) {
            ADD_FAILURE() << "the shared board loads";
            return nullptr;
        }
        return pane->board();
    }
    // Scrolled sideways to 100 pixels short of the second column, the columns come to rest with that
    // column's edge at the leading side, the row's margin before it.
    // The cards a column holds once scrolled to its end; its cards are made as they come into view.
    static qsizetype cardsOnceScrolled(TakenColumnView& column)
    {
        // The scroll area is looked up inside this column, since each column scrolls its own
        // cards.
        auto* area = column.findChild<QScrollArea*>(QStringLiteral("takenColumnCards"));
        EXPECT_NE(area, nullptr);
        if (!area) return 0;
        // Starting at -1 makes the first comparison differ even for a column without cards, so the
        // loop runs at least once. With 8 cards at first and 15 after scrolling, the counts go 8,
        // 15 and then 15 again, which ends it.
        qsizetype made = -1;
        while (made != column.findChildren<TakenCard*>().size()) {
            made = column.findChildren<TakenCard*>().size();
            // The maximum is read anew on each pass, because cards made by the previous pass can
            // lengthen the column and move its end further down.
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            TestSupport::settle();
        }
        return made;
    }
    // Works for both layout directions by measuring from the leading side. An ASSERT that fails in
    // here leaves only this helper, not the calling test, and also skips putting the window's size
    // back.
    void expectTheColumnsComeToRest(NativeTakenBoardView& board)
    {
        const auto size = window->size();
        // Narrow on purpose: three columns of 300 pixels need at least 900, so at a window width
        // of 820 the row has to scroll sideways.
        window->resize(820, size.height());
        TestSupport::settle();
        auto* area = board.columnsArea();
        auto* sideways = area->horizontalScrollBar();
        const auto& entries = board.entries();
        ASSERT_GE(entries.size(), 2u);
        auto* second = board.findChild<TakenColumnView*>(QStringLiteral("takenColumn:") + QString::fromStdString(entries[1].column.id));
        ASSERT_NE(second, nullptr);
        const bool mirrored = area->layoutDirection() == Qt::RightToLeft;
        // The distance from the viewport's leading edge to the column's leading edge. Left to
        // right that is simply its x. Mirrored, a viewport of 800 with the column at x 400 and 300
        // wide gives 800 - (400 + 300) = 100.
        const auto leadingGap = [&] {
            const auto left = second->mapTo(area->viewport(), QPoint()).x();
            return mirrored ? area->viewport()->width() - (left + second->width()) : left;
        };
        // A scroll bar clamps a value beyond its maximum. Without this much room left, the
        // position set next would fall short and say nothing about coming to rest.
        ASSERT_GE(sideways->maximum() - sideways->value(), leadingGap()) << "the board scrolls far enough to rest on it";
        // Raising the value by one shortens the gap by one. With a gap of 316, the value rises by
        // 208 and leaves 108, which is the 8 pixel margin plus the 100 pixels the column still has
        // to travel.
        sideways->setValue(sideways->value() + leadingGap() - 108);
        ASSERT_EQ(leadingGap(), 108);
        // Nothing touches the scroll bar any more, so the last 100 pixels must be covered by the
        // board itself. It does so a while later, hence the wait.
        EXPECT_TRUE(spinUntil([&] { return leadingGap() == 8; })) << leadingGap();
        // The caller goes on with the same window, and its later pictures count on the size it
        // chose.
        window->resize(size);
        TestSupport::settle();
    }
    // Opens the task through the overview's own method instead of a click, so the row need not be
    // scrolled into view. The title must belong to a task in the loaded overview, and the
    // reference lasts only until that editor closes.
    NativeTakenTaskEditor& openTask(TasksOverview& overview, const std::string& title)
    {
        auto& tasks = window->workspaceWindow()->knowledgeContent()->model().tasks();
        const auto found = std::ranges::find(tasks.overview()->tasks, title, &TakenTask::title);
        EXPECT_NE(found, tasks.overview()->tasks.end()) << title;
        overview.openTask(*found);
        EXPECT_TRUE(spinUntil([&] { return overview.editor() != nullptr; }));
        auto* editor = overview.editor();
        TestSupport::settle();
        return *editor;
    }
};

// In a window 1280 pixels wide the shared board's title, filters and actions read in full.
TEST_F(TasksWindow, TheSharedBoardsToolbarReadsInFullAt1280Pixels)
{
    // Opened before openSharedBoard(), which then uses this window instead of making its default
    // one of 1100 pixels.
    openWindow(TestSupport::WindowOptions{QSize(1280, 800)});
    auto* board = openSharedBoard();
    ASSERT_NE(board, nullptr);
    TestSupport::settle();
    grab(*window, "tasks-board-1280.png");
    auto* title = board->findChild<QLabel*>(QStringLiteral("takenBoardTitle"));
    ASSERT_NE(title, nullptr);
    // Checked before the width, since an empty title would fit in any label and prove nothing.
    EXPECT_FALSE(title->text().isEmpty());
    // The width the text needs is set against the width the label has for it. A title that needs
    // 210 pixels in a label of 200 would be cut off and fail here.
    EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->contentsRect().width()) << title->text().toStdString();
    int measured = 0;
    for (const char* name : {"takenBoardFilter", "takenBoardManage", "takenBoardNewTask"}) {
        auto* control = board->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(control, nullptr) << name;
        // A hidden control has no meaningful width and is passed over. The count below makes sure
        // that this does not let the check pass unnoticed: with three names, at least three must
        // have been measured.
        if (!control->isVisible()) continue;
        ++measured;
        // The size hint is the room the control asks for to show its text and symbol in full; a
        // toolbar that is too crowded would squeeze it below that.
        EXPECT_GE(control->width(), control->sizeHint().width()) << name << " is cut short";
    }
    EXPECT_GE(measured, 3);
    // One toolbar line beside the title, in the order filter, board menu, new task.
    int left = title->geometry().right();
    for (const char* name : {"takenBoardFilter", "takenBoardManage", "takenBoardNewTask"}) {
        auto* control = board->findChild<QWidget*>(QString::fromLatin1(name));
        // Each control has to start beyond the right edge of the one before it, beginning with the
        // title. These positions are relative to the parent widget, so the comparison counts on
        // the title and the buttons sharing one parent.
        EXPECT_GT(control->x(), left) << name;
        // Heights may differ between a label and a button, so their centres are compared, with 6
        // pixels of play. A control wrapped onto a second line would be much further off.
        EXPECT_NEAR(control->geometry().center().y(), title->geometry().center().y(), 6) << name;
        left = control->geometry().right();
    }
}

TEST_F(TasksWindow, TheTeacherSeesProposalsAndTasksByDeadlineWithTheBadge)
{
    auto& shown = openWindow(TestSupport::WindowOptions{QSize(1100, 860)});
    // The window asked for the badge when it came on screen.
    ASSERT_TRUE(spinUntil([&] { return shown.workspace().taskBadge().count() == 5; }));
    // Taken as a copy, so the numbers read here are not changed by going offline a few lines
    // further on.
    const auto entries = shown.workspace().navigationEntries();
    const auto kennisbank = std::ranges::find(entries, std::string("SHARED.NAVIGATION.KENNISBANK"), &NavigationEntry::titleKey);
    EXPECT_EQ(kennisbank->badge, 5);
    grab(*window, "tasks-badge.png");
    // Offline mode is switched on only to read the entry once. It has to be off again before the
    // tasks view is opened, as that loads from the backend.
    shown.workspace().setOfflineMode(true);
    const auto offline = shown.workspace().navigationEntries();
    EXPECT_EQ(std::ranges::find(offline, std::string("SHARED.NAVIGATION.KENNISBANK"), &NavigationEntry::titleKey)->badge, 0)
        << "offline the entry shows no number";
    shown.workspace().setOfflineMode(false);

    auto* opened = openTasks();
    ASSERT_NE(opened, nullptr);
    auto& overview = *opened;
    auto& tasks = window->workspaceWindow()->knowledgeContent()->model().tasks();
    // The number changes its meaning here: 5 was the count fetched when the window appeared, 3 is
    // the number of proposals in the overview, the same three that have a card.
    EXPECT_EQ(shown.workspace().taskBadge().count(), 3) << "while the tab shows, the badge counts the open proposals";
    EXPECT_EQ(overview.findChildren<TakenProposalCard*>().size(), 3);
    for (const auto* key : {"TAKEN.PROPOSALS", "TAKEN.BOARDS", "TAKEN.GROUPS.OVERDUE", "TAKEN.GROUPS.TODAY", "TAKEN.GROUPS.TOMORROW",
                            "TAKEN.GROUPS.WEEK", "TAKEN.GROUPS.NO_DEADLINE"})
        EXPECT_NE(TestSupport::widgetWithText<QLabel>(overview, text(key)), nullptr) << key;
    // The six tasks in the heading become five further on, once one of them is ticked done.
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(overview, text("TAKEN.MY_TASKS") + QStringLiteral(" (6)")), nullptr);
    EXPECT_EQ(TestSupport::widgetWithText<QLabel>(overview, text("TAKEN.GROUPS.LATER")), nullptr) << "an empty section is left out";
    auto* overdue = TestSupport::widgetWithText<QLabel>(overview, text("TAKEN.GROUPS.OVERDUE"));
    ASSERT_NE(overdue, nullptr);
    grab(*window, "tasks-overview-top.png");
    // The picture only holds what is on screen, so the header has to be scrolled into view before
    // its colour can be read. The margin of 200 brings some of its section along.
    overview.findChild<QScrollArea*>()->ensureWidgetVisible(overdue, 0, 200);
    const auto image = grab(*window, "tasks-overview.png");
    // The picture is of the whole window, so the label's rectangle is translated from its own
    // coordinates into the window's.
    const QRect header(overdue->mapTo(window.get(), QPoint()), overdue->size());
    // Counts clearly red pixels, with red above 150 and both other channels below 110. Smoothed
    // edges of the letters blend with the ground and may miss these bounds, so a minimum is asked
    // for instead of an exact number.
    EXPECT_GT(TestSupport::countPixels(image, header, [](const QColor& c) { return c.red() > 150 && c.green() < 110 && c.blue() < 110; }), 20)
        << "the overdue header is red";
    // Without this the comparison after the repaints would also hold for a counter that never
    // moves.
    EXPECT_GT(overview.sectionRuns(), 0u);
    const auto runs = overview.sectionRuns();
    // repaint() draws at once instead of queueing, so five drawings have really taken place when
    // the counter is read again.
    for (int i = 0; i < 5; ++i) overview.repaint();
    EXPECT_EQ(overview.sectionRuns(), runs) << "drawing again derives nothing anew";

    // Ticking done moves the task out of its section at once.
    auto* row = overview.findChild<QWidget*>(QStringLiteral("takenTask:cijfers-invoeren"));
    ASSERT_NE(row, nullptr);
    // Only the time stamp is copied out. The save replaces the task in the overview, and an
    // iterator kept across it could point into data that is gone.
    const auto before = std::ranges::find(tasks.overview()->tasks, std::string("cijfers-invoeren"), &TakenTask::id)->updatedAt;
    QTest::mouseClick(row->findChild<QToolButton*>(QStringLiteral("takenDone")), Qt::LeftButton);
    // Read without running the event loop for an answer, which shows that the section changes
    // before the backend has replied.
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(overview, text("TAKEN.MY_TASKS") + QStringLiteral(" (5)")), nullptr);
    // The save's answer replaces the task with the stored one.
    ASSERT_TRUE(spinUntil([&] {
        return std::ranges::find(tasks.overview()->tasks, std::string("cijfers-invoeren"), &TakenTask::id)->updatedAt != before;
    }));
    // Looked at again after the reply: the stored task has taken the place of the local one and
    // must also be done.
    EXPECT_TRUE(std::ranges::find(tasks.overview()->tasks, std::string("cijfers-invoeren"), &TakenTask::id)->done);
    EXPECT_FALSE(tasks.error());

    // One item of a proposal is taken over; the card keeps the rest.
    auto* card = overview.findChild<TakenProposalCard*>(QStringLiteral("takenProposal:voorstel-toetsweek"));
    ASSERT_NE(card, nullptr);
    // Three items at the start. Taking over the middle one leaves two, which the last part of the
    // test counts.
    ASSERT_EQ(card->addButtons().size(), 3u);
    EXPECT_EQ(card->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(card->layout()->contentsMargins(), QMargins(0, 4, 0, 4)) << "padded 4 above and below only";
    EXPECT_EQ(card->layout()->spacing(), 8);
    // The accessible name carries the item's own title, because three buttons with the same word
    // could not be told apart by a screen reader.
    EXPECT_EQ(card->addButtons()[1]->accessibleName(), text("TAKEN.PROPOSAL_ADD") + QStringLiteral(": Herkansingen inplannen"));
    for (auto* add : card->addButtons()) EXPECT_GE(add->height(), 44) << "an item's add button is at least 44 high";
    QTest::mouseClick(card->addButtons()[1], Qt::LeftButton);
    // The notice alone is not enough: adding an item also reloads the overview, and the card may
    // only be looked up again once that has ended.
    ASSERT_TRUE(spinUntil([&] { return tasks.notice().has_value() && !tasks.loading() && !tasks.busy(); }));
    EXPECT_EQ(tasks.notice(), l10n->countText("TAKEN.PROPOSAL_ADDED", 1)) << "one task added, in the singular";
    TestSupport::settle();
    // Found anew by its name, since the reload may have rebuilt the cards and the earlier pointer
    // must not be used any more.
    card = overview.findChild<TakenProposalCard*>(QStringLiteral("takenProposal:voorstel-toetsweek"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->addButtons().size(), 2u);
    grab(*window, "tasks-after-proposal.png");
}

TEST_F(TasksWindow, TheTaskEditorWorksThroughTheChecklistAndComments)
{
    auto* opened = openTasks();
    ASSERT_NE(opened, nullptr);
    auto& overview = *opened;
    auto& editor = openTask(overview, "Lesvoorbereiding hoofdstuk 4");
    // The editor opens before its comments are there; they come in with a request of their own.
    ASSERT_TRUE(spinUntil([&] { return editor.comments().size() == 2; })) << "the two comments load";
    TestSupport::settle();
    EXPECT_FALSE(editor.readOnly());
    EXPECT_TRUE(editor.checklist()->isVisible()) << "a description with items opens as a checklist";
    EXPECT_FALSE(editor.descriptionField()->isVisible());
    auto* header = editor.findChild<QLabel*>(QStringLiteral("takenDescriptionHeader"));
    // The header ends in the number of ticked items and the number of all items, here two out of
    // four.
    EXPECT_TRUE(header->text().endsWith(QStringLiteral("2/4"))) << header->text().toStdString();
    const auto image = grab(editor, "tasks-editor.png");
    EXPECT_GT(TestSupport::inkPixels(image, editor.rect()), 3000);

    // Items are numbered from zero, so this ticks the third one and the header goes from 2/4 to
    // 3/4.
    QTest::mouseClick(editor.findChild<QToolButton*>(QStringLiteral("takenChecklistItem:2")), Qt::LeftButton);
    EXPECT_TRUE(header->text().endsWith(QStringLiteral("3/4")));
    // The checklist is only another view of the description: ticking an item rewrites its line in
    // the text from an empty to a filled box.
    EXPECT_TRUE(editor.draft().description.find("- [x] Opdrachten") != std::string::npos);
    EXPECT_FALSE(editor.mayDismiss()) << "a ticked item is an unsaved change";

    // A long title wraps, and its field grows with it.
    TestSupport::settle();
    // Measured with the short title the task came with, as the height to compare the long one
    // against.
    const auto oneLine = editor.titleField()->height();
    // Seventeen characters twelve times over make 204, which wraps onto several lines yet stays
    // below the limit of 255 tested next.
    editor.titleField()->setPlainText(QStringLiteral("Lesvoorbereiding ").repeated(12));
    TestSupport::settle();
    EXPECT_GT(editor.titleField()->height(), oneLine + 10);
    // Over-long and blank input keeps its button off and its text.
    const QString longTitle(256, QChar(u'a'));
    editor.titleField()->setPlainText(longTitle);
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    // The field does not cut the text down to the limit. What was typed stays, and only the button
    // tells that it cannot be saved.
    EXPECT_EQ(editor.titleField()->toPlainText(), longTitle);
    // The boundary itself: 255 characters may be saved and 256 may not.
    editor.titleField()->setPlainText(QString(255, QChar(u'a')));
    EXPECT_TRUE(editor.saveButton()->isEnabled());
    // Spaces and a line break count as no title at all, so the text is judged without the white
    // space around it.
    editor.titleField()->setPlainText(QStringLiteral(" \n "));
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    // Back to a valid title, since the same draft is saved at the end of the test.
    editor.titleField()->setPlainText(QStringLiteral("Lesvoorbereiding hoofdstuk 4"));
    // One comment above the limit and one that is only white space. Both must leave the text in
    // the field, as a user may still want to shorten it.
    for (const auto& typed : {QString(4001, QChar(u'b')), QStringLiteral("   \n  ")}) {
        editor.commentField()->setPlainText(typed);
        EXPECT_FALSE(editor.sendButton()->isEnabled()) << typed.size();
        EXPECT_EQ(editor.commentField()->toPlainText(), typed);
    }
    editor.commentField()->setPlainText(QStringLiteral("Komt goed."));
    ASSERT_TRUE(editor.sendButton()->isEnabled());
    // From here the order counts: the editor has to be busy right after the click, before any
    // event is run, and the field may be cleared only once the comment has been stored.
    QTest::mouseClick(editor.sendButton(), Qt::LeftButton);
    // While it sends, nothing more can be typed that the cleared field would then drop.
    ASSERT_TRUE(editor.busy());
    EXPECT_FALSE(editor.commentField()->isEnabled());
    // Two comments were loaded, so a third is the one just sent. It is added at the end, where it
    // is read back as the user's own.
    ASSERT_TRUE(spinUntil([&] { return editor.comments().size() == 3; }));
    EXPECT_TRUE(editor.commentField()->toPlainText().isEmpty());
    EXPECT_TRUE(editor.commentField()->isEnabled());
    EXPECT_TRUE(editor.comments().back().isOwn);
    TestSupport::settle();
    grab(editor, "tasks-editor-commented.png");

    // Saved: the overview reloads and the task shows its new progress.
    auto& tasks = window->workspaceWindow()->knowledgeContent()->model().tasks();
    QTest::mouseClick(editor.saveButton(), Qt::LeftButton);
    // A successful save closes the editor by itself. The wait also covers the reload that follows,
    // because the task read next must come from the new overview.
    ASSERT_TRUE(spinUntil([&] { return overview.editor() == nullptr && !tasks.loading(); }));
    const auto saved = std::ranges::find(tasks.overview()->tasks, std::string("les-hoofdstuk-4"), &TakenTask::id);
    // The pair holds the ticked items first and all items second. It is derived from the stored
    // description, so it proves that the tick was saved and not only shown.
    EXPECT_EQ(takenChecklistProgress(saved->description), (std::pair<std::size_t, std::size_t>{3, 4}));
    // The comment sent earlier is part of the reloaded count, although it was stored apart from
    // the task itself.
    EXPECT_EQ(saved->comments, 3);
}

TEST_F(TasksWindow, AssigneeAndLabelRowsReachTheDraftByKeyAsByClick)
{
    auto* opened = openTasks();
    ASSERT_NE(opened, nullptr);
    auto& editor = openTask(*opened, "Leesdossiers verzamelen");
    ASSERT_FALSE(editor.readOnly());
    // Describes one list to test: the widget's name, the visible row, the id that row stands for
    // and, as a pointer to member, the list in the draft that has to receive it.
    struct Case {
        const char* list;
        QString row;
        std::string id;
        std::vector<std::string> TakenTaskDraft::*ids;
    };
    for (const auto& [list, row, id, ids] : {
             Case{"takenAssignees", QStringLiteral("Mira Medewerker"), "medewerkers/medewerker", &TakenTaskDraft::assigneeIds},
             Case{"takenLabels", QStringLiteral("Ouders"), "ouders", &TakenTaskDraft::labelIds},
         }) {
        SCOPED_TRACE(list);
        auto* choices = editor.findChild<QListWidget*>(QString::fromLatin1(list));
        ASSERT_NE(choices, nullptr);
        const auto found = choices->findItems(row, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        auto* item = found.value(0);
        // A copy of the whole list, so that the later comparisons also notice another id being
        // lost or the order being changed.
        const auto before = editor.draft().*ids;
        // The row has to start out unticked, otherwise the first key would take the id away and
        // every expectation below would be reversed.
        ASSERT_EQ(std::ranges::count(before, id), 0);
        // Exactly one, not at least one: a row that added its id twice would fail here as well.
        const auto chosen = [&] { return std::ranges::count(editor.draft().*ids, id) == 1; };

        choices->setFocus();
        // The space key acts on the current row, so that row must be chosen first. Choosing it may
        // not tick it, which the check state after the key confirms.
        choices->setCurrentItem(item);
        QTest::keyClick(choices, Qt::Key_Space);
        EXPECT_EQ(item->checkState(), Qt::Checked);
        EXPECT_TRUE(chosen()) << "the tick a key set is in the draft";
        EXPECT_FALSE(editor.mayDismiss()) << "and is an unsaved change";
        if (std::string(list) == "takenLabels") grab(editor, "tasks-editor-label-by-key.png");
        QTest::keyClick(choices, Qt::Key_Space);
        EXPECT_EQ(item->checkState(), Qt::Unchecked);
        // Compared with the list from before, so the second key has to restore it completely.
        EXPECT_EQ(editor.draft().*ids, before) << "a second key takes it out again";

        // A click flips the row once, not once for the tick and again for the click.
        QTest::mouseClick(choices->viewport(), Qt::LeftButton, {}, choices->visualItemRect(item).center());
        EXPECT_EQ(item->checkState(), Qt::Checked);
        EXPECT_TRUE(chosen());
        QTest::mouseClick(choices->viewport(), Qt::LeftButton, {}, choices->visualItemRect(item).center());
        // The second click must undo the first. If a single click counted twice, the check after
        // the first one would already have found the row unticked.
        EXPECT_EQ(editor.draft().*ids, before);
    }
}

// A long checklist item wraps within the form's width rather than widening it.
TEST_F(TasksWindow, ALongChecklistItemWrapsWithinTheForm)
{
    auto* opened = openTasks();
    ASSERT_NE(opened, nullptr);
    auto& editor = openTask(*opened, "Lesvoorbereiding hoofdstuk 4");
    // The button that switches between text and checklist has no name to look for, so it is found
    // by its translated text. The cast gives both ways out of the lambda the same return type.
    const auto modeButton = [&](const char* key) {
        for (auto* button : editor.findChildren<QToolButton*>())
            if (button->text() == text(key)) return button;
        return static_cast<QToolButton*>(nullptr);
    };
    auto* toText = modeButton("TAKEN.TASK.EDIT_DESCRIPTION");
    ASSERT_NE(toText, nullptr);
    // The description opens as a checklist; its text can only be replaced after switching to the
    // text field.
    QTest::mouseClick(toText, Qt::LeftButton);
    // Thirty-nine characters eight times over, less the last space, make 311, far more than one
    // line of the form can hold.
    const auto longItem = QStringLiteral("Opdrachten van paragraaf vier nakijken ").repeated(8).trimmed();
    // Two lines give two items. The short one serves as the measure for width and for the height
    // of a single line.
    editor.descriptionField()->setPlainText(QStringLiteral("- [ ] ") + longItem + QStringLiteral("\n- [x] Kort"));
    auto* toChecklist = modeButton("TAKEN.TASK.CHECKLIST");
    ASSERT_NE(toChecklist, nullptr);
    QTest::mouseClick(toChecklist, Qt::LeftButton);
    TestSupport::settle();
    // The items are numbered in the order of their lines, from zero, and are made again when the
    // checklist comes back.
    auto* item = editor.findChild<QToolButton*>(QStringLiteral("takenChecklistItem:0"));
    auto* shortItem = editor.findChild<QToolButton*>(QStringLiteral("takenChecklistItem:1"));
    ASSERT_NE(item, nullptr);
    ASSERT_NE(shortItem, nullptr);
    EXPECT_LE(item->width(), editor.checklist()->width()) << "the item keeps within the checklist";
    // Equal widths show that the long text neither stretches its own row nor leaves the short one
    // at the width of its text.
    EXPECT_EQ(item->width(), shortItem->width()) << "every item fills the full width";
    EXPECT_GT(item->height(), shortItem->height() + 10) << "its text runs over several lines";
    EXPECT_GE(shortItem->height(), 32);
    // A maximum of zero means that the content is no wider than the area, whichever scroll area
    // the long item might have pushed out.
    for (auto* area : editor.findChildren<QScrollArea*>()) EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0) << "nothing scrolls sideways";
    grab(editor, "tasks-editor-long-item.png");
    // Without a position the click goes to the centre of the item, so it lands on the wrapped text
    // and not on the box in front of it.
    QTest::mouseClick(item, Qt::LeftButton);
    EXPECT_NE(editor.draft().description.find("- [x] Opdrachten"), std::string::npos) << "the whole row ticks it";
}

TEST_F(TasksWindow, AConflictingSaveShowsWhyAndKeepsTheDraft)
{
    auto* opened = openTasks();
    ASSERT_NE(opened, nullptr);
    auto& overview = *opened;
    auto& editor = openTask(overview, "Ideeën voor de projectweek");
    // Someone changes the task meanwhile.
    auto& tasks = window->workspaceWindow()->knowledgeContent()->model().tasks();
    // Copied out of the overview, because the save below may replace the task there while its
    // board and id are still being used.
    const auto task = *std::ranges::find(tasks.overview()->tasks, std::string("projectweek"), &TakenTask::id);
    // Empty until the callback has run. That keeps an answer that is still to come apart from a
    // save that failed, which would hold false.
    std::optional<bool> changed;
    // Saved through the model and past the open editor. The editor keeps working from the task as
    // it was opened, so its own save is based on an older state than the stored one.
    tasks.saveTask(task.boardId, {{"title", "Projectweek (gewijzigd)"}}, task.id, [&](auto saved) { changed = saved.has_value(); });
    ASSERT_TRUE(spinUntil([&] { return changed.has_value(); }));
    ASSERT_TRUE(*changed);

    editor.titleField()->setPlainText(QStringLiteral("Ideeën voor de projectweek en de excursie"));
    // Taken before the click, while the button still shows its text. The spinner replaces that
    // text, and a button sized by its content would then shrink.
    const auto saveWidth = editor.saveButton()->width();
    QTest::mouseClick(editor.saveButton(), Qt::LeftButton);
    // While it saves, Save spins in place of its text and the form takes no input, its comment field included.
    ASSERT_TRUE(editor.busy());
    EXPECT_FALSE(editor.commentField()->isEnabled());
    auto* spinner = editor.saveButton()->findChild<QProgressBar*>();
    ASSERT_NE(spinner, nullptr);
    // Asks whether it would show within the editor, so the answer does not depend on the state of
    // the windows around it.
    EXPECT_TRUE(spinner->isVisibleTo(&editor));
    EXPECT_TRUE(editor.saveButton()->text().isEmpty());
    auto* error = editor.findChild<QLabel*>(QStringLiteral("takenEditorError"));
    // The editor must stop being busy and have a reason. Waiting only for the first would not show
    // why the save came to nothing.
    ASSERT_TRUE(spinUntil([&] { return !editor.busy() && editor.error().has_value(); }));
    EXPECT_FALSE(spinner->isVisibleTo(&editor));
    EXPECT_EQ(editor.saveButton()->text(), text("COMMON.SAVE"));
    TestSupport::settle();
    EXPECT_EQ(editor.saveButton()->width(), saveWidth) << "the button keeps its size";
    TestSupport::settle();
    EXPECT_EQ(error->text(), text("TAKEN.CONFLICT"));
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(editor.isVisible()) << "the sheet stays";
    // The draft is what the user would lose on a conflict, so the typed title has to be in the
    // field still.
    EXPECT_EQ(editor.titleField()->toPlainText(), QStringLiteral("Ideeën voor de projectweek en de excursie"));
    EXPECT_TRUE(editor.saveButton()->isEnabled()) << "the user may save again or cancel";
    EXPECT_TRUE(editor.commentField()->isEnabled());
    grab(editor, "tasks-editor-conflict.png");
}

// A reload whose reply lacks "boards": the model keeps the earlier overview while the view shows
// the failure with a retry in its place; the retry brings the tasks back.
TEST_F(TasksWindow, AReplyWithoutBoardsKeepsTheOverviewAndShowsTheError)
{
    auto* opened = openTasks();
    ASSERT_NE(opened, nullptr);
    auto& overview = *opened;
    auto& tasks = window->workspaceWindow()->knowledgeContent()->model().tasks();
    ASSERT_NE(overview.findChild<QWidget*>(QStringLiteral("takenTask:les-hoofdstuk-4")), nullptr);
    // A full copy of the overview, so that the later comparison covers boards, tasks and proposals
    // and not just one of them.
    const auto before = *tasks.overview();
    // Atomic, because the replaced call runs away from the GUI thread while the test switches the
    // flag from its own.
    std::atomic<bool> broken{true};
    TakenCalls lacking(tasks.services());
    // The earlier call is copied into the lambda before its place is taken. Calling through the
    // object itself would make the new call run itself without end. Requests other than the
    // overview pass through unchanged.
    lacking.call = [call = lacking.call, &broken](const TakenMap& payload, double timeout) -> std::expected<TakenMap, CloudBackend::BackendError> {
        auto reply = call(payload, timeout);
        // Only a successful overview reply loses its boards, and only while the flag is set, so
        // the same call can deliver a whole reply to the retry.
        if (reply && broken && *payload.at("action").stringValue() == "overview") reply->erase("boards");
        return reply;
    };
    tasks.setServices(lacking.services());
    tasks.load();
    // A failed load ends too, so the end of loading is awaited first and the outcome is read after
    // it.
    ASSERT_TRUE(spinUntil([&] { return !tasks.loading(); }));
    TestSupport::settle();
    EXPECT_TRUE(tasks.loadFailed());
    ASSERT_TRUE(tasks.overview());
    // The model and the view part ways here: the model still holds the old overview, while the
    // view shows the failure instead of it.
    EXPECT_EQ(*tasks.overview(), before) << "the earlier overview is kept";
    auto* failed = overview.findChild<QLabel*>(QStringLiteral("takenLoadError"));
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(failed->isVisibleTo(&overview));
    EXPECT_EQ(failed->text(), text("TAKEN.LOAD_ERROR"));
    EXPECT_EQ(TestSupport::widgetWithText<QLabel>(overview, QString::fromStdString(*tasks.error())), nullptr)
        << "a failed load shows the failure row alone, with its retry button";
    const auto image = grab(*window, "tasks-load-error.png");
    // The triangle is drawn in the warning's orange, as its text is.
    auto* symbol = overview.findChild<QLabel*>(QStringLiteral("takenLoadErrorSymbol"));
    ASSERT_NE(symbol, nullptr);
    // Read from the label's own palette instead of being written out, so the check follows the
    // theme that is in use.
    const auto orange = failed->palette().color(QPalette::WindowText);
    const QRect area(symbol->mapTo(window.get(), QPoint()), symbol->size());
    // The three channel differences are added up and must stay below 40. A pixel that is off by
    // 10, 12 and 15 makes 37 and counts, which leaves room for smoothed edges.
    EXPECT_GT(TestSupport::countPixels(image, area,
                                       [&](const QColor& seen) {
                                           return std::abs(seen.red() - orange.red()) + std::abs(seen.green() - orange.green()) +
                                                      std::abs(seen.blue() - orange.blue()) < 40;
                                       }),
              10);

    // Switched before the click, because the retry sends its request through the same replaced
    // call.
    broken = false;
    auto* retry = overview.findChild<QPushButton*>(QStringLiteral("takenRetry"));
    ASSERT_NE(retry, nullptr);
    QTest::mouseClick(retry, Qt::LeftButton);
    // The failure flag has to be gone as well: the end of loading alone would also be reached by a
    // second failure.
    ASSERT_TRUE(spinUntil([&] { return !tasks.loading() && !tasks.loadFailed(); }));
    TestSupport::settle();
    EXPECT_EQ(overview.findChild<QLabel*>(QStringLiteral("takenLoadError")), nullptr);
    EXPECT_NE(overview.findChild<QWidget*>(QStringLiteral("takenTask:les-hoofdstuk-4")), nullptr);
}

// The demo employee: staff without a personal board, to whom the section's board is shared to look at.
constexpr TestSupport::DemoAccount demoEmployee{"medewerker@demoschool.test", "demo-medewerker-2024", "demoschool"};

// The tests of the tasks view with another account. What this user may do differs, so the widgets
// she gets differ too.
class EmployeeTasksWindow : public TasksWindow {
protected:
    // Set in the constructor, which gtest runs before the body of a test, so the account is in
    // place when the window is opened and signs in.
    EmployeeTasksWindow() { settings.account = demoEmployee; }
};

TEST_F(EmployeeTasksWindow, ANewTaskMakesThePersonalBoardAndAReadOnlyTaskOnlyTicksDone)
{
    auto* opened = openTasks();
    ASSERT_NE(opened, nullptr);
    auto& overview = *opened;
    auto& tasks = window->workspaceWindow()->knowledgeContent()->model().tasks();
    // The starting point of the second half: there must be no personal board yet, or the new-task
    // button would have none to make.
    ASSERT_FALSE(takenPersonalBoard(tasks.overview()->boards));

    // A task the employee is assigned on a board she may only look at.
    auto& readOnly = openTask(overview, "Oudergesprekken plannen");
    EXPECT_TRUE(readOnly.readOnly());
    // Read-only and still her own task: being assigned gives the right to tick it done, but not to
    // change the rest.
    EXPECT_TRUE(readOnly.isMine());
    EXPECT_NE(readOnly.findChild<QLabel*>(QStringLiteral("takenReadOnly")), nullptr);
    EXPECT_FALSE(readOnly.titleField()->isEnabled());
    // The field is left out altogether and not just switched off, so code that uses it for such a
    // task has to expect null.
    EXPECT_EQ(readOnly.commentField(), nullptr) << "no comment row for who only looks";
    EXPECT_FALSE(readOnly.descriptionField()->isEnabled());
    ASSERT_TRUE(readOnly.doneSwitch()->isEnabled()) << "an assignee may tick done";
    // The switch is the only control that can change this draft, and using it is what turns Save
    // on.
    readOnly.doneSwitch()->click();
    EXPECT_TRUE(readOnly.saveButton()->isEnabled());
    grab(readOnly, "tasks-editor-read-only.png");
    QTest::mouseClick(readOnly.saveButton(), Qt::LeftButton);
    // The done task must come from the reloaded overview, so the wait covers both the closing of
    // the editor and the load after it.
    ASSERT_TRUE(spinUntil([&] { return overview.editor() == nullptr && !tasks.loading(); }));
    EXPECT_TRUE(std::ranges::find(tasks.overview()->tasks, std::string("Oudergesprekken plannen"), &TakenTask::title)->done);

    // New task: the personal board is made first, then the editor opens on it.
    TestSupport::settle();
    ASSERT_TRUE(overview.newTaskButton()->isEnabled());
    // One click starts two steps, one after the other: storing a personal board and opening the
    // editor on it. The test only waits for the second, as it cannot happen without the first.
    QTest::mouseClick(overview.newTaskButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return overview.editor() != nullptr; }));
    auto& editor = *overview.editor();
    const auto board = takenPersonalBoard(tasks.overview()->boards);
    // The same lookup that found nothing at the start of the test now has to find a board.
    ASSERT_TRUE(board);
    EXPECT_EQ(board->title, l10n->text("TAKEN.BOARD.DEFAULT_PERSONAL"));
    ASSERT_EQ(board->columns.size(), 3u);
    EXPECT_TRUE(board->columns[2].isDone);
    // The draft refers to the id of a column of the board just made, so the board has to exist
    // before the draft can be filled.
    EXPECT_EQ(editor.draft().columnId, board->columns[0].id) << "a new task starts in the first open column";
    // A new task has no title yet, and without one it cannot be saved.
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    editor.titleField()->setPlainText(QStringLiteral("Roosterwijziging doorgeven"));
    TestSupport::widgetWithText<QCheckBox>(editor, text("TAKEN.TASK.DEADLINE"))->click();
    // Switching the deadline on fills in a day at once, so the draft never has a deadline that is
    // on but empty.
    EXPECT_FALSE(editor.draft().dueDate.empty()) << "the deadline switch starts at today";
    TestSupport::settle();
    grab(editor, "tasks-editor-new.png");
    QTest::mouseClick(editor.saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return overview.editor() == nullptr && !tasks.loading(); }));
    TestSupport::settle();
    const auto made = std::ranges::find(tasks.overview()->tasks, std::string("Roosterwijziging doorgeven"), &TakenTask::title);
    ASSERT_NE(made, tasks.overview()->tasks.end());
    // Compared by id with the board found earlier, which shows that saving the task did not make a
    // second one.
    EXPECT_EQ(made->boardId, board->id);
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(overview, QStringLiteral("Roosterwijziging doorgeven")), nullptr);
    grab(*window, "tasks-employee.png");
}

TEST_F(TasksWindow, InArabicTheTasksViewIsMirrored)
{
    // Chosen before the window is opened, so every widget is built in the mirrored direction from
    // the start. The direction belongs to the whole application.
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto* opened = openTasks();
    ASSERT_NE(opened, nullptr);
    auto& overview = *opened;
    const auto image = grab(*window, "tasks-ar.png");
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(overview, text("TAKEN.BOARDS")), nullptr);
    // The button stands at the trailing side of its header. In a mirrored view that is the left
    // half, whatever the exact position.
    const auto button = overview.newTaskButton()->mapTo(&overview, QPoint()).x();
    EXPECT_LT(button, overview.width() / 2) << "the new-task button stands on the left";
    auto* boards = TestSupport::widgetWithText<QLabel>(overview, text("TAKEN.BOARDS"));
    const QRect area(boards->mapTo(window.get(), QPoint()), boards->size());
    // The label may be wider than its text, so its position says little. The centre of the ink
    // must lie right of the label's centre, which only holds when the text starts at the right.
    EXPECT_GT(TestSupport::inkCentre(image, area), area.center().x()) << "headers start on the right";
    // A board's Dutch name stands beside its icon, at the right, not across the row at the left.
    auto* row = overview.findChild<QPushButton*>(QStringLiteral("takenBoard:sectie-nederlands"));
    ASSERT_NE(row, nullptr);
    QLabel* name = nullptr;
    // Looked for as part of the label's text, because the name can be surrounded by invisible
    // characters that keep its direction apart from the Arabic around it.
    for (auto* label : row->findChildren<QLabel*>())
        if (label->text().contains(QStringLiteral("Sectie Nederlands"))) name = label;
    ASSERT_NE(name, nullptr);
    const QRect nameArea(name->mapTo(window.get(), QPoint()), name->size());
    EXPECT_GT(TestSupport::inkCentre(image, nameArea), nameArea.center().x()) << "the name starts at the icon";
}

// Dutch content in a right-to-left paragraph keeps its full stop at its end once isolated; left as it
// is, the full stop moves to the far left. Drawn as a mirrored label draws it, the leftmost ink is the
// "T" of "Toets" (reaching the top of the line) or, for the fault, the full stop (only at the bottom).
TEST(MirroredContentLayout, ADutchSentenceKeepsItsFullStopAtItsEnd)
{
    TestSupport::widgetApplication();
    // Draws a text and tells by its leftmost ink whether a full stop stands there. Looking at
    // pixels checks what a reader sees, where the string itself holds the characters in the same
    // order in both cases.
    const auto startsWithTheFullStop = [](const QString& shown) {
        QImage image(700, 90, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        // The same direction a mirrored label has. Without it both texts would be laid out from
        // left to right and look alike.
        painter.setLayoutDirection(Qt::RightToLeft);
        QFont font = painter.font();
        font.setPixelSize(48);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // AlignAbsolute keeps left meaning left although the painter is mirrored, so both texts
        // end up against the same side of the image.
        painter.drawText(image.rect(), Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter, shown);
        painter.end();
        const auto dark = [&image](int x, int y) { return qGray(image.pixel(x, y)) < 128; };
        int left = -1, top = image.height(), bottom = -1;
        // The outer loop runs over the columns from the left, so the first dark pixel found gives
        // the leftmost column. Top and bottom go on growing until they enclose all of the ink.
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (dark(x, y)) {
                    if (left < 0) left = x;
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        // An image without ink counts as no full stop at the front. Otherwise the search below
        // covers three columns: with ink from y 20 to y 65, a third is (65 - 20) / 3 = 15 rows, so
        // only y 20 to 34 is looked at.
        if (left < 0) return false;
        // Ink in the top third of the line within the leftmost columns: a letter, not a full stop.
        for (int x = left; x < left + 3; ++x)
            for (int y = top; y < top + (bottom - top) / 3; ++y)
                if (dark(x, y)) return false;
        return true;
    };
    // The right-to-left mark in front makes the whole paragraph run from right to left. The
    // letters keep their order, but the full stop has no direction of its own and follows the
    // paragraph to the far left.
    EXPECT_TRUE(startsWithTheFullStop(QStringLiteral("\u200FToets nakijken."))) << "the fault the isolation mends";
    EXPECT_FALSE(startsWithTheFullStop(QString::fromStdString(mirroredContent("Toets nakijken.", true))));
}

// A due day reads as the interface language writes a day, an abbreviated month and a year, in its own
// order; a task's title is in the plain weight of the list.
TEST(TakenTaskLines, ADueDayFollowsTheLanguagesOrderAndTheTitleIsPlain)
{
    TestSupport::widgetApplication();
    // The settings live in a folder that goes away with the test, so the language chosen here
    // touches no settings of the machine.
    TestSupport::TemporaryFolder folder;
    const auto defaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
    auto language = std::make_shared<TranslationLanguage>(defaults, std::make_shared<CoreLanguagePlatform>(), TranslationCatalogs::shared());
    L10n l10n(language);
    // The same day for three languages. Only the beginning is compared, which tells whether the
    // month or the day comes first without fixing the rest of the form.
    const struct {
        const char* code;
        const char* starts;
    } cases[] = {{"en", "Jan"}, {"nl", "31"}, {"de", "31"}};
    for (const auto& c : cases) {
        language->choose(c.code);
        const auto shown = takenDayLabel("2025-01-31", l10n);
        EXPECT_TRUE(shown.startsWith(QString::fromLatin1(c.starts))) << c.code << ": " << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("2025"))) << c.code << ": " << shown.toStdString();
        // The date is picked so that this check means something: neither the day 31 nor the year
        // 2025 contains the digits 01, so they could only come from a month written as a number.
        EXPECT_FALSE(shown.contains(QStringLiteral("01"))) << "the month by its name: " << shown.toStdString();
    }
    TakenTask task;
    task.title = "Toets nakijken";
    QWidget parent;
    // Made with new and left to its parent, which deletes it when the test ends.
    auto* row = new TakenTaskTitle(task, l10n, &parent);
    auto* title = row->findChild<QLabel*>(QStringLiteral("takenTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_FALSE(title->font().bold());
}

// Each fact under a task is one colour, its image as its text: the error tone for an overdue day,
// the secondary colour otherwise. A day before today is overdue, today is not, nor is a done task's;
// a day of nine characters shows no date, yet still makes the row for the other facts.
TEST(TakenTaskLines, AFactsImageTakesTheColourOfItsText)
{
    TestSupport::widgetApplication();
    TestSupport::TemporaryFolder folder;
    const auto defaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
    auto language = std::make_shared<TranslationLanguage>(defaults, std::make_shared<CoreLanguagePlatform>(), TranslationCatalogs::shared());
    L10n l10n(language);
    // Both the calendar and the moment built below use UTC, so the outcome does not change with
    // the time zone of the machine.
    const TakenCalendar calendar{QTimeZone::utc()};
    // Gives the middle of the day, twelve hours away from either midnight, so the moment clearly
    // belongs to the day that is meant.
    const auto noonOf = [](QDate day) {
        return std::chrono::system_clock::time_point(std::chrono::seconds(QDateTime(day, QTime(12, 0), QTimeZone::utc()).toSecsSinceEpoch()));
    };
    // With the same due day of 31 January, being overdue depends on today and on the done flag:
    // one day later counts, the day itself does not, and a done task does not either. The last row
    // writes the month with one digit and expects no date at all.
    const struct {
        const char* due;
        bool done;
        QDate today;
        const char* item;
    } cases[] = {
        {"2025-01-31", false, QDate(2025, 2, 1), "takenDueOverdue"},
        {"2025-01-31", false, QDate(2025, 1, 31), "takenDue"},
        {"2025-01-31", true, QDate(2025, 2, 1), "takenDue"},
        {"2025-1-31", false, QDate(2025, 2, 1), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.due) + (c.done ? " done" : "") + " on " + c.today.toString(Qt::ISODate).toStdString());
        TakenTask task;
        task.title = "Toets nakijken";
        task.dueDate = c.due;
        task.done = c.done;
        // Two comments give each case a second fact, so the row exists and has something to
        // compare even when no date is shown.
        task.comments = 2;
        QWidget parent;
        auto* meta = new TakenTaskMeta(task, {}, noonOf(c.today), calendar, l10n, &parent);
        ASSERT_FALSE(meta->isEmpty());
        // The comment count is in each case the first item and never red; the due day joins it
        // only when the case expects one.
        QList<QWidget*> items{meta->findChild<QWidget*>(QStringLiteral("takenCommentCount"))};
        ASSERT_NE(items.front(), nullptr);
        auto* due = c.item ? meta->findChild<QWidget*>(QString::fromLatin1(c.item)) : nullptr;
        if (!c.item) {
            EXPECT_EQ(meta->findChild<QWidget*>(QStringLiteral("takenDue")), nullptr);
            EXPECT_EQ(meta->findChild<QWidget*>(QStringLiteral("takenDueOverdue")), nullptr);
        } else {
            ASSERT_NE(due, nullptr);
            items << due;
        }
        for (auto* item : items) {
            SCOPED_TRACE(item->objectName().toStdString());
            // Only the due day can be red. Checking the comment count beside it shows that an
            // overdue day does not colour the whole row.
            const bool red = item == due && std::string_view(c.item) == "takenDueOverdue";
            const auto expected = red ? Appearance::tone(Appearance::Tone::error, parent.palette()) : parent.palette().color(QPalette::PlaceholderText);
            auto* image = item->findChild<QLabel*>(QStringLiteral("takenFactImage"));
            ASSERT_NE(image, nullptr);
            for (auto* label : item->findChildren<QLabel*>()) {
                // The image is a label as well, but it is judged by its pixels further down and
                // not by its text colour.
                if (label == image) continue;
                EXPECT_EQ(label->palette().color(label->foregroundRole()), expected) << "the text";
            }
            // Read with its transparency, straight from the label's pixmap, so the ground behind
            // it has no part in the comparison.
            const auto picture = image->pixmap().toImage();
            int inked = 0, off = 0;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x) {
                    const auto pixel = picture.pixelColor(x, y);
                    // The secondary colour may itself be translucent.
                    if (pixel.alpha() < expected.alpha() * 3 / 4) continue;
                    ++inked;
                    // A translucent colour is drawn translucent: no pixel more opaque than it.
                    if (std::abs(pixel.red() - expected.red()) + std::abs(pixel.green() - expected.green()) +
                            std::abs(pixel.blue() - expected.blue()) > 24 || pixel.alpha() > expected.alpha() + 8)
                        ++off;
                }
            // An empty image would have no pixel of the wrong colour either, so some ink has to be
            // found for the next line to count.
            EXPECT_GT(inked, 0) << "the image is drawn";
            EXPECT_EQ(off, 0) << "the image in the colour of its text";
        }
    }
    // Without labels, due day, checklist lines and comments the view shows nothing.
    QWidget parent;
    TakenTask bare;
    bare.title = "Toets nakijken";
    // Plain text without a checklist line, so the description gives no progress to show.
    bare.description = "Alleen tekst";
    auto* none = new TakenTaskMeta(bare, {}, noonOf(QDate(2025, 2, 1)), calendar, l10n, &parent);
    // The parent is shown first. A child of a hidden parent is never visible, and the last check
    // would then hold for a filled row as well.
    parent.show();
    EXPECT_TRUE(none->isEmpty());
    EXPECT_FALSE(none->isVisible());
}

// Rows are filled from the left and a row takes its next item only while it stays within the width
// (an exact fit stays); the next row starts below the tallest item plus the spacing; an item wider
// than the width is narrowed to it on a row of its own; no items give no rows and a size of nothing.
TEST(TakenFlowRows, ItemsWrapOnlyPastTheWidthAndAWideOneIsNarrowed)
{
    // At width 130 with a spacing of 4, 50 + 4 + 60 makes 114 and fits, while 114 + 4 + 70 makes
    // 188 and starts a new row at y 20 + 4 = 24. The size is then the widest row by 44. Width 114
    // is the exact fit, and at 113 each item stands alone.
    const struct {
        int width;
        std::vector<int> widths;
        std::vector<std::vector<int>> rows;
        std::vector<int> rowWidths;
        std::vector<int> ys;
        QSize size;
        std::vector<QRect> placed;
    } cases[] = {
        {130, {50, 60, 70}, {{0, 1}, {2}}, {114, 70}, {0, 24}, QSize(114, 44), {QRect(10, 5, 50, 20), QRect(64, 5, 60, 20), QRect(10, 29, 70, 20)}},
        {114, {50, 60}, {{0, 1}}, {114}, {0}, QSize(114, 20), {QRect(10, 5, 50, 20), QRect(64, 5, 60, 20)}},
        {113, {50, 60, 70}, {{0}, {1}, {2}}, {50, 60, 70}, {0, 24, 48}, QSize(70, 68),
         {QRect(10, 5, 50, 20), QRect(10, 29, 60, 20), QRect(10, 53, 70, 20)}},
        {40, {50}, {{0}}, {40}, {0}, QSize(40, 20), {QRect(10, 5, 40, 20)}},
        {100, {}, {}, {}, {}, QSize(0, 0), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width) + ", " + std::to_string(c.widths.size()) + " items");
        TakenFlow flow(4);
        // The layout takes over the spacers it is given and deletes them itself. They have no
        // widget, which keeps the arithmetic free of any style.
        for (const int width : c.widths) flow.addItem(new QSpacerItem(width, 20));
        // The rows are asked for before any geometry is set: they follow from the width alone,
        // which is what lets the height be known in advance.
        const auto rows = flow.rows(c.width);
        ASSERT_EQ(rows.size(), c.rows.size());
        for (std::size_t index = 0; index < rows.size(); ++index) {
            EXPECT_EQ(rows[index].items, c.rows[index]);
            EXPECT_EQ(rows[index].width, c.rowWidths[index]);
            EXPECT_EQ(rows[index].y, c.ys[index]);
            EXPECT_EQ(rows[index].height, 20);
        }
        EXPECT_EQ(flow.sizeFor(c.width), c.size);
        // Qt asks for the height that belongs to a width through this method, so it has to agree
        // with the size computed above.
        EXPECT_EQ(flow.heightForWidth(c.width), c.size.height());
        // Placed away from the origin, so that an offset left out would show. In the first case
        // the second item stands at x 10 + 50 + 4 = 64. The height of 200 is more than needed and
        // must not stretch the items.
        flow.setGeometry(QRect(10, 5, c.width, 200));
        for (std::size_t index = 0; index < c.placed.size(); ++index)
            EXPECT_EQ(flow.itemAt(static_cast<int>(index))->geometry(), c.placed[index]) << "item " << index;
    }
    // A layout without items must ask for no room and may not count a spacing.
    EXPECT_EQ(TakenFlow(4).sizeHint(), QSize(0, 0));
}

// The board editor starts from its context alone, never the model's overview: the default columns
// are named in the stored language, Dutch when none is stored whatever the system prefers; the
// board's own schools and departments stay offered after the available ones; colleagues are offered
// with a school or with persons already chosen; a running save leaves the sheet no way out.
// A column changes nothing itself: opening a card, the new-task and show-more buttons and the card
// menu's moves and steps each reach the board through the column's own callback, with the task, the
// chosen column or the step.
TEST(TakenColumnView, EveryActionGoesBackThroughItsCallback)
{
    TestSupport::widgetApplication();
    // Stands in for the system's language settings, so the texts do not depend on the machine.
    // Nothing is applied to the application and no restart is offered.
    class PrefersDutch final : public LanguagePlatform {
    public:
        std::vector<std::string> preferredLanguages() const override { return {"nl-NL"}; }
        void apply(std::string_view, bool) override {}
        void promptRestart(const RestartPromptTexts&) override {}
    };
    TestSupport::TemporaryFolder folder;
    const auto defaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
    L10n l10n(std::make_shared<TranslationLanguage>(defaults, std::make_shared<PrefersDutch>(), TranslationCatalogs::shared()));
    TakenBoard board;
    board.id = "bord";
    // The menu of a card offers moves only on a board that may be edited; on another one there
    // would be less to trigger.
    board.canEdit = true;
    // With two columns there is exactly one other place to move a card to, which keeps the
    // expected list of calls short.
    board.columns = {{"todo", "Te doen", false}, {"klaar", "Klaar", true}};
    TakenTask first, second;
    first.id = "een";
    first.title = "Eerste";
    first.columnId = "todo";
    second.id = "twee";
    second.title = "Tweede";
    second.columnId = "todo";
    // The column holds two cards of three tasks, so one is kept back. That one is the reason for
    // the button that shows the rest.
    const TakenColumnEntry entry{board.columns[0], {first, second}, 3, 1};

    TakenColumnView column(entry, board, std::chrono::system_clock::now(), l10n, nullptr);
    // Each callback writes one line, so a single comparison checks which callbacks ran, how often,
    // in which order and with which values.
    QStringList calls;
    column.setOnOpen([&](const TakenTask& task) { calls << QStringLiteral("open %1").arg(QString::fromStdString(task.id)); });
    column.setOnNew([&] { calls << QStringLiteral("new"); });
    column.setOnExpand([&] { calls << QStringLiteral("expand"); });
    column.setOnMove([&](const TakenTask& task, const TakenColumn& to) {
        calls << QStringLiteral("move %1 to %2").arg(QString::fromStdString(task.id), QString::fromStdString(to.id));
    });
    column.setOnStep([&](const TakenTask& task, int offset) { calls << QStringLiteral("step %1 %2").arg(QString::fromStdString(task.id)).arg(offset); });
    // Given a size and shown, because cards are only made when they come into view.
    column.resize(300, 600);
    column.show();
    ASSERT_TRUE(spinUntil([&] { return column.findChildren<TakenCard*>().size() == 2; }));
    TestSupport::settle();

    // The second card is clicked, so that a column handing on its first task every time would be
    // noticed.
    QTest::mouseClick(column.findChildren<TakenCard*>().value(1), Qt::LeftButton);
    QTest::mouseClick(column.findChild<QPushButton*>(QStringLiteral("takenColumnNewTask")), Qt::LeftButton);
    QTest::mouseClick(column.findChild<QPushButton*>(QStringLiteral("takenShowAllDone")), Qt::LeftButton);
    // Every enabled entry of the menu is used in turn. The task is the last of the two, so
    // stepping down is off for it and only the step of -1 remains after the move.
    const auto menu = column.cardMenu(second);
    for (auto* action : menu->actions())
        if (!action->isSeparator() && action->isEnabled()) action->trigger();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("open twee"), QStringLiteral("new"), QStringLiteral("expand"), QStringLiteral("move twee to klaar"),
                                  QStringLiteral("step twee -1")}))
        << calls.join(QStringLiteral("; ")).toStdString();
}

TEST(TakenBoardEditorStart, FollowsItsContextAndTheStoredLanguage)
{
    TestSupport::widgetApplication();
    // Reports English as the system's language, which must decide the interface but not the names
    // of the default columns.
    class PrefersEnglish final : public LanguagePlatform {
    public:
        std::vector<std::string> preferredLanguages() const override { return {"en-GB"}; }
        void apply(std::string_view, bool) override {}
        void promptRestart(const RestartPromptTexts&) override {}
    };
    TestSupport::TemporaryFolder folder;
    const auto defaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
    auto language = std::make_shared<TranslationLanguage>(defaults, std::make_shared<PrefersEnglish>(), TranslationCatalogs::shared());
    L10n l10n(language);
    ASSERT_EQ(language->value(), "en") << "the interface follows the system";
    // The tasks' own table speaks Dutch here, unlike the English interface.
    TakenServices services;
    services.text = [](std::string_view key, const TranslationParameters& parameters) {
        return TranslationCatalogs::shared()->translate(key, "nl", parameters);
    };
    NativeTakenModel model{services};
    ASSERT_FALSE(model.overview()) << "nothing to read but the context";
    const TakenPerson me{"medewerkers/me", "Ik Zelf"};
    // Reads the titles from the draft, which is what would be saved, and not from the fields on
    // the sheet.
    const auto columnTitles = [](const NativeTakenBoardEditor& editor) {
        std::vector<std::string> titles;
        for (const auto& column : editor.draft().columns) titles.push_back(column.title);
        return titles;
    };
    // Builds the expected titles from the catalogue itself, so a changed translation does not
    // break the test.
    const auto expected = [](std::string_view code) {
        std::vector<std::string> titles;
        for (const char* suffix : {"TODO", "DOING", "DONE"})
            titles.push_back(TranslationCatalogs::shared()->translate(std::string("TAKEN.BOARD.DEFAULT_COLUMNS.") + suffix, code));
        return titles;
    };
    // If both languages had the same titles, the checks below could not tell which of them was
    // used.
    ASSERT_NE(expected("nl"), expected("en"));

    // The smallest context: only the user, without a board, members, schools or departments.
    TakenBoardContext fresh;
    fresh.me = me;
    {
        NativeTakenBoardEditor editor(model, fresh, l10n);
        EXPECT_EQ(columnTitles(editor), expected("nl")) << "nothing stored: Dutch, though the interface is English";
        EXPECT_EQ(editor.personsLink(), nullptr) << "no school and no persons: no colleagues to offer";
        // An empty owner goes with a new board; an existing one carries the id of its owner, as
        // the end of this test shows.
        EXPECT_EQ(editor.draft().ownerId, "") << "a new board names no owner";
        EXPECT_EQ(editor.ownerPicker(), nullptr) << "no one else to hand it to";
    }
    {
        // Even with a colleague among the members a new board offers no owner choice: only a board
        // the user owns is handed on. Every member may be ticked as a manager.
        auto withColleague = fresh;
        // The user and one colleague, so a missing owner choice cannot be put down to there being
        // nobody else.
        withColleague.members = {me, {"medewerkers/mira", "Mira"}};
        NativeTakenBoardEditor editor(model, withColleague, l10n);
        EXPECT_EQ(editor.ownerPicker(), nullptr);
        auto* managers = editor.managerList();
        ASSERT_NE(managers, nullptr);
        ASSERT_EQ(managers->count(), 2);
        // Both rows have to be enabled, the user's own included.
        for (int row = 0; row < managers->count(); ++row)
            EXPECT_TRUE(managers->item(row)->flags().testFlag(Qt::ItemIsEnabled))
                << managers->item(row)->text().toStdString();
    }
    // From now on a language is stored. The same context gives other column names, so the editor
    // looks the language up when it is made.
    language->choose("de");
    {
        NativeTakenBoardEditor editor(model, fresh, l10n);
        EXPECT_EQ(columnTitles(editor), expected("de")) << "the stored language";
    }

    TakenBoard board;
    board.id = "b1";
    board.title = "Sectie";
    board.personal = false;
    board.isOwner = true;
    board.owner = me.id;
    board.columns = {{"c1", "Open", false}, {"c2", "Klaar", true}};
    // One school is also among the available ones and the other is not, which lets the lists below
    // show both the merging and the order.
    board.schools = {{"s-old", "Oude school"}, {"s-now", "School nu"}};
    board.departments = {{"d-old", "Oude afdeling"}};
    board.persons = {{"medewerkers/mira", "Mira"}};
    TakenBoardContext existing;
    existing.board = board;
    existing.me = me;
    // The members do not include the user. That the owner can still be picked therefore comes from
    // the context's own entry for the user.
    existing.members = {{"medewerkers/mira", "Mira"}, {"leerlingen/piet", "Piet"}};
    existing.availableSchools = {{"s-now", "School nu"}, {"s-new", "Nieuwe school"}};
    existing.availableDepartments = {{"d-new", "Nieuwe afdeling"}};
    NativeTakenBoardEditor editor(model, existing, l10n);
    editor.show();
    // The visible names are left aside; the rows are compared by the id they carry, in the order
    // of the list. A list that was not made gives no ids instead of a crash.
    const auto ids = [](QListWidget* list) {
        std::vector<std::string> listed;
        for (int row = 0; list && row < list->count(); ++row) listed.push_back(list->item(row)->data(Qt::UserRole).toString().toStdString());
        return listed;
    };
    // The available schools come first in their own order, then those of the board that are not
    // among them. The school in both lists appears once, at its place among the available ones.
    EXPECT_EQ(ids(editor.schoolList()), (std::vector<std::string>{"s-now", "s-new", "s-old"}));
    EXPECT_EQ(ids(editor.departmentList()), (std::vector<std::string>{"d-new", "d-old"}));
    EXPECT_NE(editor.personsLink(), nullptr);
    EXPECT_EQ(editor.draft().ownerId, me.id) << "the owner's own board names them";
    ASSERT_NE(editor.ownerPicker(), nullptr);
    std::vector<std::string> owners;
    for (int row = 0; row < editor.ownerPicker()->count(); ++row) owners.push_back(editor.ownerPicker()->itemData(row).toString().toStdString());
    EXPECT_NE(std::ranges::find(owners, me.id), owners.end()) << "the owner is offered from the context's me";
    EXPECT_EQ(editor.windowTitle(), QString::fromStdString(l10n.text("TAKEN.BOARD.EDIT_TITLE")));
    // The delete confirmation shows its title inside the box, above the message; Cancel deletes nothing.
    {
        auto* remove = editor.findChild<QPushButton*>(QStringLiteral("takenBoardDelete"));
        ASSERT_NE(remove, nullptr);
        // Shared with the timer's callback, so the list is still there if that should run only
        // after this block has been left.
        const auto shown = std::make_shared<QStringList>();
        // Queued before the click, because the click does not return until the box has been
        // answered. The timer fires inside the box's own event loop, finds the box as the active
        // modal window and closes it.
        QTimer::singleShot(0, [shown] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            *shown = {box->text(), box->informativeText()};
            for (auto* button : box->buttons())
                if (box->buttonRole(button) == QMessageBox::RejectRole) button->click();
        });
        remove->click();
        // An empty list would mean that no box came up, so this also proves that the question was
        // asked.
        EXPECT_EQ(*shown, (QStringList{QString::fromStdString(l10n.text("TAKEN.BOARD.DELETE_TITLE")),
                                      QString::fromStdString(TranslationCatalogs::shared()->translate("TAKEN.BOARD.DELETE_MESSAGE", "nl", {{"title", "Sectie"}}))}))
            << "the message comes from the tasks' table";
        // After Cancel no deletion may be under way.
        EXPECT_FALSE(editor.busy());
    }

    // Unchanged, the sheet may be dismissed; while its save runs it may not, and its form is off.
    EXPECT_TRUE(editor.mayDismiss());
    ASSERT_TRUE(editor.saveButton()->isEnabled());
    QTest::mouseClick(editor.saveButton(), Qt::LeftButton);
    // Read straight after the click, without running events in between, as the failure could
    // otherwise already be in.
    EXPECT_TRUE(editor.busy());
    EXPECT_FALSE(editor.mayDismiss()) << "a running save";
    EXPECT_FALSE(editor.titleField()->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return !editor.busy(); })) << "the save without a connection fails";
    EXPECT_TRUE(editor.mayDismiss());
}

// The shared board from its overview row: columns side by side, the done column capped at fifteen
// cards, chips in their colours, a move saved, and back to the overview.
TEST_F(TasksWindow, TheSharedBoardShowsColumnsChipsAndTakesAMove)
{
    auto* opened = openTasks();
    ASSERT_NE(opened, nullptr);
    auto* row = opened->findChild<QPushButton*>(QStringLiteral("takenBoard:sectie-nederlands"));
    ASSERT_NE(row, nullptr);
    // A real click on the row, where most other tests open the board through the pane. This covers
    // the way a user takes.
    QTest::mouseClick(row, Qt::LeftButton);
    auto* pane = window->workspaceWindow()->knowledgeContent()->tasksPane();
    ASSERT_TRUE(spinUntil([&] { return pane->board() && pane->board()->content() && !pane->board()->loading(); }));
    auto& board = *pane->board();
    // Wide enough for all three columns, so that each can be read in one picture.
    window->resize(1500, window->height());
    TestSupport::settle();
    EXPECT_FALSE(opened->isVisible()) << "the board replaces the overview";

    const auto columns = board.findChildren<TakenColumnView*>();
    ASSERT_EQ(columns.size(), 3);
    auto* done = board.findChild<TakenColumnView*>(QStringLiteral("takenColumn:klaar"));
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(cardsOnceScrolled(*done), 15) << "the done column shows the fifteen most recent";
    // Counting the cards has scrolled the column to its end; the pictures that follow need it at
    // the top again.
    done->findChild<QScrollArea*>(QStringLiteral("takenColumnCards"))->verticalScrollBar()->setValue(0);
    TestSupport::settle();
    EXPECT_NE(done->findChild<QPushButton*>(QStringLiteral("takenShowAllDone")), nullptr);
    // The task exists in the store but is archived, so it may not have a card as long as the
    // archive is not shown.
    EXPECT_EQ(board.findChild<TakenCard*>(QStringLiteral("takenCard:sectie-gearchiveerd")), nullptr) << "archived tasks stay out";
    EXPECT_TRUE(board.findChild<QAction*>(QStringLiteral("takenShowArchive"))->isVisible());

    auto* card = board.findChild<TakenCard*>(QStringLiteral("takenCard:sectie-informatieavond"));
    ASSERT_NE(card, nullptr);
    // A tag for new tasks is a chip of the same type. It is told apart by its fill, the accent
    // colour, and left out so that only the labels are counted.
    QList<TakenLabelChip*> chips;
    for (auto* chip : card->findChildren<TakenLabelChip*>())
        if (chip->fill() != card->palette().color(QPalette::Highlight)) chips << chip;
    ASSERT_EQ(chips.size(), 2) << "its two labels, beside the new tag";
    const auto image = grab(*window, "task-board.png");
    for (auto* chip : chips) {
        const QRect area(chip->mapTo(window.get(), QPoint()), chip->size());
        // One label has a dark fill and the other a light one. The text has to be white on the
        // first and black on the second, which the branches below read from the picture.
        const bool red = chip->fill() == QColor(0xd3, 0x2f, 0x2f);
        const auto white = TestSupport::countPixels(image, area, [](const QColor& c) { return c.lightness() > 235; });
        const auto black = TestSupport::countPixels(image, area, [](const QColor& c) { return c.lightness() < 40; });
        if (red) {
            EXPECT_GT(white, 10) << "white text on d32f2f";
        } else {
            EXPECT_EQ(chip->fill(), QColor(0xfb, 0xc0, 0x2d));
            EXPECT_GT(black, 10) << "black text on fbc02d";
        }
    }
    // The high priority is a red exclamation mark, the new tag white text on the accent whatever its lightness.
    auto* mark = card->findChild<QLabel*>(QStringLiteral("takenPriorityHigh"));
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->text().isEmpty()) << "a symbol, not a written mark";
    EXPECT_GT(TestSupport::countPixels(image, QRect(mark->mapTo(window.get(), QPoint()), mark->size()),
                                       [](const QColor& c) { return c.red() > 150 && c.green() < 110 && c.blue() < 110; }),
              4);
    // The overview has marked the board's tasks seen before the board opens, so the tag is drawn on a
    // new copy of the card's task.
    auto fresh = card->task();
    fresh.isNew = true;
    QWidget holder;
    auto* freshTitle = new TakenTaskTitle(fresh, *l10n, &holder);
    // Given the height the title asks for and a fixed width. Without a layout the holder would not
    // size its child by itself, hence the resize on the next line.
    holder.resize(300, freshTitle->sizeHint().height());
    freshTitle->resize(holder.size());
    holder.show();
    TestSupport::settle();
    auto* tag = holder.findChild<TakenLabelChip*>(QStringLiteral("takenNewTag"));
    ASSERT_NE(tag, nullptr);
    EXPECT_GT(TestSupport::countPixels(holder.grab().toImage(), QRect(tag->mapTo(&holder, QPoint()), tag->size()),
                                       [](const QColor& c) { return c.lightness() > 235; }),
              10);
    holder.hide();
    // Columns 300 wide on a rounded tinted ground, the count at the header's end, a new-task button in
    // each column of this editable board; cards rounded on the window's ground with their assignees' initials.
    for (auto* column : columns) {
        SCOPED_TRACE(column->objectName().toStdString());
        // The fixed width is what the narrow window in expectTheColumnsComeToRest() relies on.
        EXPECT_EQ(column->width(), 300);
        auto* add = column->findChild<QPushButton*>(QStringLiteral("takenColumnNewTask"));
        ASSERT_NE(add, nullptr) << "also the done column takes a new task";
        EXPECT_GE(add->height(), 44);
        // Twenty-four pixels are left for the margins, so in a column of 300 the button has to be
        // at least 276 wide.
        EXPECT_GE(add->width(), column->width() - 24) << "across the column";
        const QRect button(add->mapTo(window.get(), QPoint()), add->size());
        // Counts dark pixels in a vertical strip of the button, given by its distance from the
        // left edge.
        const auto ink = [&](int from, int to) {
            return TestSupport::countPixels(image, QRect(button.left() + from, button.top(), to - from, button.height()),
                                            [](const QColor& c) { return c.lightness() < 110; });
        };
        // With a button of 276 pixels the first third runs to 92 and the last starts at 184. Dark
        // pixels in the first and none in the last mean that the label stands at the start and is
        // not centred.
        EXPECT_GT(ink(0, button.width() / 3), 0) << "its label starts at the leading edge";
        EXPECT_EQ(ink(button.width() * 2 / 3, button.width()), 0) << "nothing of it in the trailing third";
        // The pixel just inside the corner is compared with one at the top edge's middle. In a
        // rounded column the corner still shows the lighter ground of the window.
        const auto at = column->mapTo(window.get(), QPoint());
        EXPECT_GT(image.pixelColor(at + QPoint(1, 1)).lightness(), image.pixelColor(at + QPoint(column->width() / 2, 3)).lightness() + 4)
            << "the column's corner is rounded off its tinted ground";
    }
    const auto doneTasks = std::ranges::count_if(board.content()->tasks, [](const TakenTask& task) { return task.columnId == "klaar"; });
    ASSERT_NE(done->findChild<QLabel*>(QStringLiteral("takenColumnTotal")), nullptr);
    // The header counts all tasks of the column, also those beyond the fifteen that have a card.
    EXPECT_EQ(done->findChild<QLabel*>(QStringLiteral("takenColumnTotal"))->text(), QString::number(doneTasks));
    const auto cardAt = card->mapTo(window.get(), QPoint());
    EXPECT_GT(image.pixelColor(cardAt + QPoint(card->width() / 2, 2)).lightness(), image.pixelColor(cardAt + QPoint(0, 0)).lightness() + 4)
        << "the card's corner is rounded off, its ground lighter than the column's";
    // Kept to make sure that at least one badge was looked at; a board without assignees would
    // pass the inner checks without running them.
    int badged = 0;
    for (auto* shown : board.findChildren<TakenCard*>()) {
        const auto badges = shown->findChildren<QLabel*>(QStringLiteral("takenAssignee"));
        // One badge for each person, in the order of the task's list, which is why the loop below
        // may use the same index for both.
        ASSERT_EQ(badges.size(), static_cast<qsizetype>(shown->task().assignees.size())) << shown->task().id;
        for (qsizetype index = 0; index < badges.size(); ++index) {
            const auto& person = shown->task().assignees[static_cast<std::size_t>(index)];
            EXPECT_EQ(badges[index]->text().toStdString(), takenInitials(person.name));
            // The initials are too short to tell people apart when read aloud, so the full name
            // has to be there for a screen reader.
            EXPECT_EQ(badges[index]->accessibleName().toStdString(), person.name);
            const QRect circle(badges[index]->mapTo(window.get(), QPoint()), badges[index]->size());
            EXPECT_GT(image.pixelColor(circle.topLeft()).lightness(), image.pixelColor(circle.center() + QPoint(0, 11)).lightness())
                << "a circle: its box's corner lies outside it";
            ++badged;
        }
    }
    EXPECT_GT(badged, 0) << "the shared board's tasks show who does them";

    // A card's menu: the board's other columns under their heading, then the steps, which a done column lacks.
    const auto menuOf = [&](const TakenColumnEntry& entry, const TakenTask& task) {
        QStringList items;
        auto* column = board.findChild<TakenColumnView*>(QStringLiteral("takenColumn:") + QString::fromStdString(entry.column.id));
        if (!column) {
            ADD_FAILURE() << "no column " << entry.column.id;
            return items;
        }
        const auto menu = column->cardMenu(task);
        for (auto* action : menu->actions())
            items << (action->isSeparator() ? QStringLiteral("[%1]").arg(action->text()) : action->text()) +
                         (action->isEnabled() ? QString() : QStringLiteral(" (off)"));
        return items;
    };
    // The first part of the expected menu, in the board's column order: the heading, then each
    // column except the one the card is in.
    const auto others = [&](const std::string& columnId) {
        QStringList items{QStringLiteral("[%1]").arg(text("TAKEN.TASK.COLUMN"))};
        for (const auto& column : board.content()->board.columns)
            if (column.id != columnId) items << QString::fromStdString(column.title);
        return items;
    };
    for (const auto& entry : board.entries()) {
        if (entry.cards.empty()) continue;
        SCOPED_TRACE(entry.column.id);
        // The first card of a column cannot go up, and it can only go down when another card
        // follows. A column with one card therefore has both steps switched off.
        const auto& top = entry.cards.front();
        auto expected = others(entry.column.id);
        if (!entry.column.isDone)
            expected << text("TAKEN.BOARD.MOVE_UP") + QStringLiteral(" (off)")
                     << text("TAKEN.BOARD.MOVE_DOWN") + (entry.cards.size() == 1 ? QStringLiteral(" (off)") : QString());
        EXPECT_EQ(menuOf(entry, top), expected);
    }

    // For assistive technology a card is one button that opens its task; a column's title is a heading.
    {
        // Qt gives the accessible object that a screen reader would get, so the checks concern
        // what is announced and not what is drawn.
        auto* access = QAccessible::queryAccessibleInterface(card);
        ASSERT_NE(access, nullptr);
        EXPECT_EQ(access->role(), QAccessible::Button);
        EXPECT_EQ(access->childCount(), 0) << "its parts read as one";
        EXPECT_TRUE(access->text(QAccessible::Name).contains(QString::fromStdString(card->task().title))) << access->text(QAccessible::Name).toStdString();
        auto* heading = done->findChild<QLabel*>(QStringLiteral("takenColumnTitle"));
        ASSERT_NE(heading, nullptr);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(heading)->role(), QAccessible::Heading);
        // The done column's mark is in the secondary colour, as its count.
        auto* mark = done->findChild<QLabel*>(QStringLiteral("takenDoneColumn"));
        ASSERT_NE(mark, nullptr);
        const auto secondary = done->palette().color(QPalette::PlaceholderText);
        const auto picture = mark->pixmap().toImage();
        int inked = 0, off = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const auto pixel = picture.pixelColor(x, y);
                // The same measure as for the facts under a task: faint edge pixels are skipped,
                // and the bound follows the transparency of the colour itself.
                if (pixel.alpha() < secondary.alpha() * 3 / 4) continue;
                ++inked;
                if (std::abs(pixel.red() - secondary.red()) + std::abs(pixel.green() - secondary.green()) +
                        std::abs(pixel.blue() - secondary.blue()) > 24 || pixel.alpha() > secondary.alpha() + 8)
                    ++off;
            }
        EXPECT_GT(inked, 0);
        EXPECT_EQ(off, 0) << "the mark in the secondary colour";
        EXPECT_EQ(QAccessible::queryAccessibleInterface(done)->text(QAccessible::Name), heading->accessibleName());
        // A screen reader presses the card through this interface and not with a mouse, so it has
        // to lead to the same editor.
        ASSERT_NE(access->actionInterface(), nullptr);
        access->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        ASSERT_TRUE(spinUntil([&] { return board.editor() != nullptr; })) << "pressing it opens the task";
        board.editor()->close();
        ASSERT_TRUE(spinUntil([&] { return board.editor() == nullptr; }));
        // The editor had taken the focus. The window is made active again before its columns are
        // measured and its pictures taken.
        window->activateWindow();
        TestSupport::settle();
    }
    expectTheColumnsComeToRest(board);

    // Read once the window is at rest, because the resizing just before may have derived entries
    // of its own.
    const auto runs = board.entryRuns();
    board.repaint();
    grab(*window, "task-board-again.png");
    EXPECT_EQ(board.entryRuns(), runs) << "drawing again derives no column entries";
    const QRect first(columns[0]->mapTo(window.get(), QPoint()), columns[0]->size());
    const QRect last(done->mapTo(window.get(), QPoint()), done->size());
    EXPECT_LT(first.x(), last.x()) << "columns run left to right";

    // Into the done column by the model-level drop: done at once, saved with column and position only.
    auto& tasks = window->workspaceWindow()->knowledgeContent()->model().tasks();
    // The count from before the drop, so that the wait can tell a request of this move from
    // earlier ones.
    const auto sent = tasks.requestsSent();
    ASSERT_TRUE(board.dropTask("sectie-informatieavond", std::nullopt, "klaar"));
    const auto moved = [&] {
        for (const auto& task : board.content()->tasks)
            if (task.id == "sectie-informatieavond") return task;
        return TakenTask();
    };
    // Checked before any event is run: the board marks the task done on its own when the column is
    // a done column.
    EXPECT_TRUE(moved().done);
    EXPECT_EQ(moved().columnId, "klaar");
    // Two signs are awaited, a request that was sent and a new time stamp. Together they show that
    // the task now on the board is the stored one.
    ASSERT_TRUE(spinUntil([&] { return tasks.requestsSent() > sent && moved().updatedAt != "2026-12-03T09:00:00.000000Z"; }));
    EXPECT_TRUE(moved().done) << "the backend agrees";
    EXPECT_FALSE(board.error());

    // Sent to the board itself, which is the widget that has the keyboard after it was opened.
    QTest::keyClick(&board, Qt::Key_BracketLeft, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return pane->board() == nullptr; }));
    EXPECT_TRUE(opened->isVisible());
}

// A drop's outcome is the board's answer: a text that names no task of the board, a drop without
// text, or a card dropped on itself is refused, so the drag's source keeps what it dragged; a task
// dropped on another column is taken and moved there.
// Every request for an editor shows a freshly made one, even for the task already shown; a
// cancelled board editor is gone. Only a board without a host has a search field of its own.
TEST_F(TasksWindow, EachEditorRequestIsFreshAndOnlyAnUnhostedBoardHasItsOwnSearch)
{
    auto* opened = openSharedBoard();
    ASSERT_NE(opened, nullptr);
    auto& board = *opened;
    EXPECT_EQ(board.searchField(), nullptr) << "the knowledge screen holds the search";
    ASSERT_FALSE(board.content()->tasks.empty());
    // Copied, since the board's tasks can be replaced while the test goes on comparing with this
    // one.
    const auto task = board.content()->tasks.front();
    board.openTask(task);
    ASSERT_TRUE(spinUntil([&] { return board.editor() != nullptr; }));
    // A guarded pointer, because the second request removes this editor. It turns null then, where
    // a plain pointer would go on naming freed memory.
    const QPointer<NativeTakenTaskEditor> first(board.editor());
    // Typing makes the two editors different. Without it a reused editor would show the same title
    // as a fresh one.
    first->titleField()->setPlainText(QStringLiteral("Iets heel anders"));
    TestSupport::settle();
    ASSERT_NE(first->draft().title, task.title);
    board.openTask(task);
    // True for a new editor whether or not the old one has already been deleted, as a null guard
    // differs from it just the same.
    ASSERT_TRUE(spinUntil([&] { return board.editor() != nullptr && board.editor() != first.data(); }));
    EXPECT_EQ(board.editor()->draft().title, task.title) << "a fresh editor, not the one typed in";
    board.editor()->close();
    ASSERT_TRUE(spinUntil([&] { return board.editor() == nullptr; }));
    board.openBoardSettings(board.content()->board);
    ASSERT_TRUE(spinUntil([&] { return board.boardEditor() != nullptr; }));
    QTest::mouseClick(board.boardEditor()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return board.boardEditor() == nullptr; }));
    // Cancelling the settings must not be taken for leaving the board, so the pane still has the
    // same view.
    EXPECT_EQ(window->workspaceWindow()->knowledgeContent()->tasksPane()->board(), &board) << "a cancel keeps the board";

    auto& tasks = window->workspaceWindow()->knowledgeContent()->model().tasks();
    // Made without a host's search text or close callback, which is what makes it a board on its
    // own.
    NativeTakenBoardView alone(tasks, "sectie-nederlands", *l10n);
    ASSERT_TRUE(spinUntil([&] { return alone.content() && !alone.loading(); }));
    auto* search = alone.searchField();
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->placeholderText(), QString::fromStdString(tasks.takenLocalized("KENNISBANK.SEARCH")));
    const auto all = alone.content()->tasks.size();
    search->setText(QString::fromStdString(task.title));
    // The text reaches the board's search while it is being set, with no delay to wait for.
    EXPECT_EQ(alone.search(), QString::fromStdString(task.title));
    std::size_t shown = 0;
    for (const auto& column : alone.entries()) shown += column.cards.size();
    // At least the task that the term was taken from has to remain, and at least one other has to
    // go, so a filter that shows all or nothing fails.
    EXPECT_GE(shown, 1u);
    EXPECT_LT(shown, all) << "the field's text filters the board";
}

// A host's search text, even an empty one, replaces the board's own; a column's new button starts the
// task in that column; the editors' reports change the loaded tasks at once; a deleted board is
// closed by its host when it has one, and otherwise closes its own window.
TEST_F(TasksWindow, TheBoardTakesItsHostsSearchAndAppliesWhatItsEditorsReport)
{
    ASSERT_NE(openTasks(), nullptr);
    auto& tasks = window->workspaceWindow()->knowledgeContent()->model().tasks();
    // Adds up the totals of the columns and not their cards, because the done column holds back
    // cards beyond its limit and the sum would then depend on that.
    const auto shownCards = [](NativeTakenBoardView& board) {
        std::int64_t shown = 0;
        for (const auto& column : board.entries()) shown += column.total;
        return shown;
    };
    int hostCloses = 0;
    // An empty search text is still a host's text. Giving it is enough to take away the board's
    // own field, and the callback counts how often the board asks to be closed.
    NativeTakenBoardView hosted(tasks, "sectie-nederlands", *l10n, QString(), [&] { ++hostCloses; });
    ASSERT_TRUE(spinUntil([&] { return hosted.content() && !hosted.loading(); }));
    EXPECT_EQ(hosted.searchField(), nullptr);
    const auto all = hosted.content()->tasks.size();
    ASSERT_GE(all, 2u);
    const auto unfiltered = shownCards(hosted);
    // This sets the board's own term, which has no say while a host provides one. A term that
    // matches nothing would empty the board if it were used.
    hosted.setTerm(QStringLiteral("nothing on this board"));
    EXPECT_EQ(shownCards(hosted), unfiltered) << "an empty host text lets every task pass";
    // Taken from the title of a loaded task, so at least that one has to pass the filter.
    hosted.setHostTerm(QString::fromStdString(hosted.content()->tasks.front().title));
    EXPECT_GE(shownCards(hosted), 1);
    EXPECT_LT(shownCards(hosted), unfiltered);

    // The last column, because a new task would go to the first open one by default and that would
    // not show that the id was used.
    const auto column = hosted.content()->board.columns.back().id;
    hosted.newTaskInColumn(column);
    ASSERT_TRUE(spinUntil([&] { return hosted.editor() != nullptr; }));
    EXPECT_EQ(hosted.editor()->draft().columnId, column);
    hosted.editor()->close();
    ASSERT_TRUE(spinUntil([&] { return hosted.editor() == nullptr; }));

    // Both are copies made before the results are applied: the first remembers what is removed,
    // the second is the same task under an id the board does not know.
    const auto gone = hosted.content()->tasks.front();
    auto added = gone;
    added.id = "nieuw-01";
    const auto sent = tasks.requestsSent();
    // Three reports in a row: one task goes, an unknown one is appended and an empty result
    // changes nothing. The number of tasks is therefore the same afterwards, n - 1 + 1.
    hosted.applyTaskResult(TakenTaskResult{.kind = TakenTaskResult::Kind::deleted, .task = std::nullopt, .deletedId = gone.id});
    hosted.applyTaskResult(TakenTaskResult{.kind = TakenTaskResult::Kind::saved, .task = added, .deletedId = {}});
    hosted.applyTaskResult(std::nullopt);
    ASSERT_EQ(hosted.content()->tasks.size(), all);
    EXPECT_EQ(std::ranges::count(hosted.content()->tasks, gone.id, &TakenTask::id), 0);
    EXPECT_EQ(hosted.content()->tasks.back().id, added.id);
    // The board applies the reports to what it has loaded; asking the backend again would show in
    // this number.
    EXPECT_EQ(tasks.requestsSent(), sent) << "no reload";

    // Shown first, as a hidden board could not prove that it stayed open.
    hosted.show();
    hosted.applyBoardResult(TakenBoardResult{.kind = TakenBoardResult::Kind::deleted, .boardId = {}});
    EXPECT_EQ(hostCloses, 1);
    EXPECT_TRUE(hosted.isVisible()) << "the host closes it, the board does not also close itself";

    NativeTakenBoardView alone(tasks, "sectie-nederlands", *l10n);
    alone.show();
    ASSERT_TRUE(spinUntil([&] { return alone.content() && !alone.loading(); }));
    // The same result as for the hosted board, but there is nobody to pass it on to.
    alone.applyBoardResult(TakenBoardResult{.kind = TakenBoardResult::Kind::deleted, .boardId = {}});
    EXPECT_FALSE(alone.isVisible()) << "without a host the board closes itself";
}

TEST_F(TasksWindow, ADropIsReportedAsMovedOnlyWhenTheBoardTakesIt)
{
    auto* opened = openTasks();
    ASSERT_NE(opened, nullptr);
    auto* row = opened->findChild<QPushButton*>(QStringLiteral("takenBoard:sectie-nederlands"));
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    auto* pane = window->workspaceWindow()->knowledgeContent()->tasksPane();
    ASSERT_TRUE(spinUntil([&] { return pane->board() && pane->board()->content() && !pane->board()->loading(); }));
    auto& board = *pane->board();
    window->resize(1500, window->height());
    TestSupport::settle();
    // As the platform delivers a drag that ends over `target`: the enter, then the drop it accepted.
    const auto drop = [&](const QString& target, const std::optional<QString>& text) {
        auto* widget = board.findChild<QWidget*>(target);
        EXPECT_NE(widget, nullptr) << target.toStdString();
        if (!widget) return false;
        QMimeData data;
        if (text) data.setText(*text);
        // A point near the lower edge, 12 pixels from the bottom, so that on a column the drop is
        // not aimed at one of its upper cards.
        const QPoint at(widget->width() / 2, widget->height() - 12);
        QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &enter);
        // Qt delivers a drop only to a widget that accepted the drag on entering. A refusal at
        // that point is therefore already the answer.
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &dropped);
        // Both are needed: the source of a drag decides by the reported action whether what it
        // dragged has been moved away.
        return dropped.isAccepted() && dropped.dropAction() == Qt::MoveAction;
    };
    const auto columnOf = [&](const std::string& id) {
        for (const auto& task : board.content()->tasks)
            if (task.id == id) return task.columnId;
        return std::string();
    };
    const auto before = columnOf("sectie-informatieavond");
    ASSERT_NE(before, "bezig");
    auto& tasks = window->workspaceWindow()->knowledgeContent()->model().tasks();
    const auto sent = tasks.requestsSent();
    // The drop that succeeds has to come last. The other rows are compared with the column and the
    // number of requests from before, which hold only as long as nothing has moved.
    const struct {
        const char* target;
        std::optional<QString> text;
        bool taken;
    } cases[] = {
        {"takenColumn:bezig", QStringLiteral("geen-taak-van-dit-bord"), false},
        {"takenColumn:bezig", std::nullopt, false},
        {"takenCard:sectie-informatieavond", QStringLiteral("sectie-informatieavond"), false},
        {"takenColumn:bezig", QStringLiteral("sectie-informatieavond"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " <- " + (c.text ? c.text->toStdString() : std::string("no text")));
        const bool taken = drop(QString::fromLatin1(c.target), c.text);
        EXPECT_EQ(taken, c.taken);
        // Checked without waiting, so a refused drop may not move the card even for a moment.
        EXPECT_EQ(columnOf("sectie-informatieavond"), c.taken ? "bezig" : before);
        EXPECT_EQ(tasks.requestsSent(), sent + (c.taken ? 1 : 0)) << "only a taken drop is saved";
        QApplication::processEvents();
    }
    // Column and card are looked up again on each turn, since the move rebuilds them. Looking
    // inside the column proves that the card stands there and not merely somewhere on the board.
    ASSERT_TRUE(spinUntil([&] { return board.findChild<TakenColumnView*>(QStringLiteral("takenColumn:bezig")) &&
                                       board.findChild<TakenColumnView*>(QStringLiteral("takenColumn:bezig"))
                                           ->findChild<TakenCard*>(QStringLiteral("takenCard:sectie-informatieavond")); }))
        << "the taken drop shows the card in its new column";
    TestSupport::settle();
    grab(*window, "task-board-dropped.png");
}

// A long column makes its cards as they scroll into view: in a low window the expanded done
// column starts with fewer cards than its tasks, and scrolled to its end it holds every one.
TEST_F(TasksWindow, ALongColumnMakesItsCardsAsTheyScrollIntoView)
{
    auto* opened = openTasks();
    ASSERT_NE(opened, nullptr);
    auto* row = opened->findChild<QPushButton*>(QStringLiteral("takenBoard:sectie-nederlands"));
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    auto* pane = window->workspaceWindow()->knowledgeContent()->tasksPane();
    ASSERT_TRUE(spinUntil([&] { return pane->board() && pane->board()->content() && !pane->board()->loading(); }));
    auto& board = *pane->board();
    window->resize(1500, 560);
    // Lifts the limit of fifteen cards, so the column has enough of them for some to stay out of
    // view.
    board.setExpandedDone(true);
    TestSupport::settle();
    const auto& entries = board.entries();
    const auto entry = std::ranges::find_if(entries, [](const TakenColumnEntry& e) { return e.column.id == "klaar"; });
    ASSERT_NE(entry, entries.end());
    // Nothing is held back any more, so a card that does not exist yet can only be one that has
    // not been scrolled to.
    ASSERT_EQ(entry->hidden, 0);
    const auto tasks = static_cast<qsizetype>(entry->cards.size());
    // More than the limit of fifteen and far more than a window 560 pixels high can show at once.
    ASSERT_GE(tasks, 20);
    auto* done = board.findChild<TakenColumnView*>(QStringLiteral("takenColumn:klaar"));
    ASSERT_NE(done, nullptr);
    // Counted before any scrolling; afterwards the cards that were made stay, so the difference
    // could no longer be seen.
    const auto first = done->findChildren<TakenCard*>().size();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, tasks) << "the cards far below the view are not made yet";
    grab(*window, "task-board-low.png");
    EXPECT_EQ(cardsOnceScrolled(*done), tasks);
    // In display order, the last task's card last.
    const auto cards = done->findChildren<TakenCard*>();
    // The cards are added in the order in which they are reached, so the last one made has to
    // belong to the last task.
    EXPECT_EQ(cards.back()->task().id, entry->cards.back().id);
}

// The colleagues' page on its own: the search reads trimmed names in any case, never ids; a toggle
// removes every copy of an id or appends it; a load merges with what the editor knew and sorts by
// name; a failed load keeps the known persons and the next visit tries again.
TEST_F(TasksWindow, ThePersonPickerSearchesNamesTogglesIdsAndMergesItsLoad)
{
    // The picker works on the test's own lists: its toggles and loads are read back from these two
    // variables, which must therefore outlive it.
    std::vector<TakenPerson> persons{{"p1", "Anna de Vries"}, {"p2", "anna Bakker"}, {"medewerkers/x", ""}, {"p3", "Bram Jansen"}};
    // One id is in the list twice, which a single toggle has to remove completely.
    std::vector<std::string> selection{"a", "p1", "a", "c"};
    std::vector<TakenPersonPicker::Loaded::value_type> replies;
    // Keeps the callback of each load, so that the test itself decides when an answer comes and
    // whether it is a failure.
    std::vector<std::function<void(TakenPersonPicker::Loaded)>> pending;
    int loads = 0;
    TakenPersonPicker picker(persons, selection,
                             {.load = [&](auto done) {
                                  ++loads;
                                  pending.push_back(std::move(done));
                              },
                              .errorText = [](const TakenFailure&) { return std::string("geen verbinding"); },
                              .searchPrompt = "zoek",
                              .backTitle = QStringLiteral("terug")},
                             *l10n);
    EXPECT_EQ(picker.windowTitle(), text("TAKEN.BOARD.SHARE_PERSONS"));
    EXPECT_EQ(picker.findChild<QLabel*>(QStringLiteral("takenBoardPersonsTitle"))->text(), text("TAKEN.BOARD.SHARE_PERSONS"));

    // Types a term and returns the ids of those who pass, in the order of the list, since two
    // persons may share a name.
    const auto shown = [&](const char* term) {
        picker.searchField()->setText(QString::fromUtf8(term));
        std::vector<std::string> ids;
        for (const auto& person : picker.filtered()) ids.push_back(person.id);
        return ids;
    };
    // The last two terms occur in ids only and must find nobody. The person with an empty name is
    // listed without a term, but a term taken from her id does not find her.
    const struct {
        const char* term;
        std::vector<std::string> ids;
    } searches[] = {
        {"", {"p1", "p2", "medewerkers/x", "p3"}},
        {"   ", {"p1", "p2", "medewerkers/x", "p3"}},
        {"  ANNA\n", {"p1", "p2"}},
        {"anna", {"p1", "p2"}},
        {"jan", {"p3"}},
        {"medewerkers", {}},
        {"p1", {}},
    };
    for (const auto& c : searches) EXPECT_EQ(shown(c.term), c.ids) << c.term;
    picker.searchField()->clear();
    picker.rebuild();
    EXPECT_EQ(picker.list()->item(2)->text(), QStringLiteral("medewerkers/x")) << "a person without a name shows the id";

    // Removing turns "a, p1, a, c" into "p1, c". The next toggle finds no copy left and appends
    // one at the end, not at its former place.
    picker.toggle("a");
    EXPECT_EQ(selection, (std::vector<std::string>{"p1", "c"})) << "every copy goes, the rest keep their order";
    picker.toggle("a");
    EXPECT_EQ(selection, (std::vector<std::string>{"p1", "c", "a"}));

    // A failed load: its reason, the known persons kept, nothing loaded.
    picker.beginVisit();
    // The visit has already started a load, so asking again while it is under way must not start
    // another.
    picker.loadIfNeeded();
    EXPECT_TRUE(picker.loading());
    ASSERT_EQ(loads, 1) << "one load at a time";
    // Answers the load that is waiting. The reply is handled during this call, so the state can be
    // read right after it.
    pending.back()(std::unexpected(TakenFailure{}));
    EXPECT_FALSE(picker.loading());
    EXPECT_FALSE(picker.loaded());
    EXPECT_EQ(picker.error(), std::optional<std::string>("geen verbinding"));
    EXPECT_EQ(persons.size(), 4u);
    // Nothing has been loaded yet, so asking again is allowed to start a second attempt.
    picker.loadIfNeeded();
    ASSERT_EQ(loads, 2) << "a failed load is tried again";
    // The loaded entry of a known id wins; the ones the load lacks stay; then by name, ties in their order.
    pending.back()(std::vector<TakenPerson>{{"p3", "Bram Jansen-de Wit"}, {"z", "zoë"}, {"Z2", "Zoë"}, {"b", "Bob"}});
    EXPECT_TRUE(picker.loaded());
    EXPECT_FALSE(picker.error());
    // The load gives a known person a longer name and brings three new ones; the three it does not
    // mention are kept. Sorting ignores case, so the empty name comes first, "anna Bakker" stands
    // before "Anna de Vries", and the two spellings that differ only in case keep the order they
    // were loaded in.
    std::vector<std::pair<std::string, std::string>> merged;
    for (const auto& person : persons) merged.emplace_back(person.id, person.name);
    EXPECT_EQ(merged, (std::vector<std::pair<std::string, std::string>>{{"medewerkers/x", ""},
                                                                          {"p2", "anna Bakker"},
                                                                          {"p1", "Anna de Vries"},
                                                                          {"b", "Bob"},
                                                                          {"p3", "Bram Jansen-de Wit"},
                                                                          {"z", "zoë"},
                                                                          {"Z2", "Zoë"}}));
    picker.loadIfNeeded();
    EXPECT_EQ(loads, 2) << "loaded once this visit";
    picker.searchField()->setText(QStringLiteral("zo"));
    // Starting a visit clears the term and forgets that the list was loaded, which makes this the
    // third load.
    picker.beginVisit();
    EXPECT_TRUE(picker.term().isEmpty()) << "a new visit starts with an empty term";
    EXPECT_EQ(loads, 3) << "and loads again";
}

// The signed-in user is a colleague like any other: offered on the colleagues' page, and named in
// the link's summary once chosen, so that a board shared with oneself can also be unshared.
TEST_F(TasksWindow, TheSignedInUserIsOfferedAndNamedLikeAnyColleague)
{
    ASSERT_NE(openSharedBoard(), nullptr);
    auto& board = *window->workspaceWindow()->knowledgeContent()->tasksPane()->board();
    // The action is triggered directly, without opening the menu it belongs to.
    board.findChild<QAction*>(QStringLiteral("takenBoardSettings"))->trigger();
    ASSERT_TRUE(spinUntil([&] { return board.boardEditor() != nullptr; }));
    auto& editor = *board.boardEditor();
    TestSupport::settle();
    QTest::mouseClick(editor.personsLink(), Qt::LeftButton);
    // The colleagues come in after the page has opened, and only then can the user's own row be
    // found.
    ASSERT_TRUE(spinUntil([&] { return editor.personsLoaded(); }));
    TestSupport::settle();
    auto* persons = editor.personList();
    const auto own = persons->findItems(QStringLiteral("Dirk Docent"), Qt::MatchExactly);
    ASSERT_EQ(own.size(), 1) << "the user is among the colleagues offered";
    // Ticks the row as a program would. The change still has to reach the draft, which shows that
    // the editor follows the item's state and not just a click.
    own[0]->setCheckState(Qt::Checked);
    EXPECT_EQ(std::ranges::count(editor.draft().personIds, std::string("medewerkers/docent")), 1);
    grab(editor, "task-board-editor-persons-self.png");
    editor.closePersons();
    TestSupport::settle();
    auto* summary = editor.findChild<QLabel*>(QStringLiteral("takenBoardPersonSummary"));
    // The user was ticked after the other colleague and still stands first, so the line does not
    // follow the order of choosing.
    EXPECT_EQ(summary->text(), QStringLiteral("Dirk Docent, Mira Medewerker")) << "the persons chosen, in the editor's order";
}

// The board editor from the board's gear: sharing, columns and labels; the limits keep Save off
// with the draft kept, and a refused save keeps the sheet open with its reason.
TEST_F(TasksWindow, TheBoardEditorShowsSharingColumnsAndLabelsAndKeepsItsLimits)
{
    ASSERT_NE(openSharedBoard(), nullptr);
    auto* pane = window->workspaceWindow()->knowledgeContent()->tasksPane();
    auto& board = *pane->board();
    auto* manage = board.findChild<QToolButton*>(QStringLiteral("takenBoardManage"));
    ASSERT_TRUE(manage && manage->isVisibleTo(&board)) << "the owner manages the board";
    board.findChild<QAction*>(QStringLiteral("takenBoardSettings"))->trigger();
    ASSERT_TRUE(spinUntil([&] { return board.boardEditor() != nullptr; }));
    auto& editor = *board.boardEditor();
    TestSupport::settle();
    EXPECT_EQ(editor.titleField()->text(), QStringLiteral("Sectie Nederlands"));
    // Three columns and three labels are the starting point of the limits tested below.
    EXPECT_EQ(editor.findChildren<QWidget*>(QStringLiteral("takenBoardColumn")).size(), 3);
    EXPECT_EQ(editor.findChildren<QWidget*>(QStringLiteral("takenBoardLabel")).size(), 3);
    ASSERT_NE(editor.ownerPicker(), nullptr);
    EXPECT_TRUE(editor.ownerPicker()->isVisibleTo(&editor)) << "the owner may transfer";
    EXPECT_TRUE(editor.saveButton()->isEnabled());
    EXPECT_EQ(editor.windowTitle(), text("TAKEN.BOARD.EDIT_TITLE"));
    EXPECT_TRUE(editor.accessPicker()->isVisibleTo(&editor)) << "the board is shared with a group";
    // The link to the colleagues names who is chosen, from the persons the board knows.
    ASSERT_NE(editor.personsLink(), nullptr);
    auto* summary = editor.findChild<QLabel*>(QStringLiteral("takenBoardPersonSummary"));
    EXPECT_TRUE(summary->isVisibleTo(&editor));
    EXPECT_EQ(summary->text(), QStringLiteral("Mira Medewerker"));
    // Opening the sheet may not load the colleagues. The name in the line above comes from the
    // board itself, so it can be shown without them.
    EXPECT_FALSE(editor.personsLoading()) << "nothing loads before the page is opened";
    grab(editor, "task-board-editor.png");

    // The colleagues' page loads them afresh on every visit.
    QTest::mouseClick(editor.personsLink(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return editor.personsLoaded(); }));
    TestSupport::settle();
    auto* persons = editor.personList();
    ASSERT_TRUE(persons->isVisibleTo(&editor));
    EXPECT_FALSE(editor.saveButton()->isVisibleTo(&editor)) << "the page stands in place of the form";
    const auto mira = persons->findItems(QStringLiteral("Mira Medewerker"), Qt::MatchExactly);
    ASSERT_EQ(mira.size(), 1);
    EXPECT_EQ(mira[0]->checkState(), Qt::Checked) << "shared with the colleague";
    EXPECT_FALSE(editor.personError()->isVisibleTo(&editor));
    // The colleagues stand by name.
    QStringList names;
    for (int row = 0; row < persons->count(); ++row) names << persons->item(row)->text();
    // Sorted again by the test's own rule, ignoring case and following the locale. A stable sort
    // leaves equal names where the list had them.
    auto sorted = names;
    std::ranges::stable_sort(sorted, [](const QString& a, const QString& b) { return QString::localeAwareCompare(a.toLower(), b.toLower()) < 0; });
    EXPECT_EQ(names, sorted);

    // The person search trims, ignores case and reads names, never ids.
    auto* search = editor.findChild<QLineEdit*>(QStringLiteral("takenBoardPersonSearch"));
    // Typed key by key, with spaces around it and in capitals, so the list is filtered on each key
    // as it would be for a user.
    QTest::keyClicks(search, QStringLiteral("  MIRA "));
    EXPECT_EQ(persons->findItems(QStringLiteral("Mira Medewerker"), Qt::MatchExactly).size(), 1);
    EXPECT_EQ(persons->count(), 1);
    grab(editor, "task-board-editor-persons.png");
    search->setText(QStringLiteral("medewerkers/"));
    EXPECT_EQ(persons->count(), 0) << "an id is no name";
    // Escape goes back to the form, which is still open; the next visit starts with an empty search.
    QTest::keyClick(&editor, Qt::Key_Escape);
    TestSupport::settle();
    EXPECT_TRUE(editor.isVisible());
    EXPECT_FALSE(persons->isVisibleTo(&editor));
    EXPECT_TRUE(editor.saveButton()->isVisibleTo(&editor));
    QTest::mouseClick(editor.personsLink(), Qt::LeftButton);
    // Read right after the click, before the new load has answered: the empty term belongs to the
    // start of the visit and not to its result.
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_TRUE(editor.personsLoading()) << "a new visit loads again";
    ASSERT_TRUE(spinUntil([&] { return editor.personsLoaded(); }));
    editor.closePersons();
    TestSupport::settle();
    // Unticking the group hides pupils' access but keeps it.
    const auto access = editor.draft().studentAccess;
    // The first group is the one the board is shared with, so without it no group is left and the
    // choice of access for pupils disappears.
    editor.groupList()->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(editor.accessPicker()->isVisibleTo(&editor));
    EXPECT_EQ(editor.draft().studentAccess, access);
    EXPECT_FALSE(editor.mayDismiss()) << "a changed draft";
    editor.groupList()->item(0)->setCheckState(Qt::Checked);
    // Whether there is something to lose is judged by comparing the draft with its opening state,
    // so taking a change back makes the sheet free to close again.
    EXPECT_TRUE(editor.mayDismiss()) << "changed back to how it opened";

    // Kept from before the columns are added: the cases further on each start from this draft with
    // its three columns.
    const auto opening = editor.draft();
    // Up to twelve columns: the add button stops there.
    for (int i = 0; i < 9; ++i) QTest::mouseClick(editor.addColumnButton(), Qt::LeftButton);
    TestSupport::settle();
    // Three columns and nine clicks make twelve, where the button has to switch itself off.
    EXPECT_EQ(editor.draft().columns.size(), 12u);
    EXPECT_FALSE(editor.addColumnButton()->isEnabled());
    EXPECT_FALSE(editor.saveButton()->isEnabled()) << "the new columns have no names yet";

    // One broken rule: its name for the messages and the change that turns a valid draft into one
    // that breaks it.
    struct Bad {
        const char* name;
        std::function<void(TakenBoardDraft&)> change;
    };
    // Each row goes just past one rule and leaves the others intact: 13 columns where 12 are
    // allowed, 31 labels where 30 are, no open column, and a title of 81 units. A save button that
    // is off can then only be due to that rule.
    for (const auto& bad : {Bad{"13 columns", [](auto& d) { d.columns.resize(13, {"x", "Extra", false}); }},
                            Bad{"31 labels", [](auto& d) { d.labels.resize(31, {"l", "Label", "d32f2f"}); }},
                            Bad{"all done", [](auto& d) { for (auto& c : d.columns) c.isDone = true; }},
                            Bad{"81 units", [](auto& d) { d.title = std::string(81, 'x'); }}}) {
        auto draft = opening;
        draft.columns.resize(3);
        bad.change(draft);
        editor.setDraft(draft);
        TestSupport::settle();
        EXPECT_FALSE(editor.saveButton()->isEnabled()) << bad.name;
        // A draft outside the limits is not trimmed to fit, so the user can still correct it.
        EXPECT_EQ(editor.draft(), draft) << bad.name << ": the draft is kept";
        // Only a board without an open column is told why; the other limits keep Save off silently.
        EXPECT_EQ(editor.openColumnNotice()->isVisibleTo(&editor), std::string_view(bad.name) == "all done") << bad.name;
    }

    // Without the column that holds tasks: the backend refuses; the sheet stays with its reason.
    auto draft = opening;
    draft.columns.resize(3);
    // The first column goes while an open one remains, so the sheet has no objection and Save is
    // on. Only the backend knows that tasks are still in that column.
    draft.columns.erase(draft.columns.begin());
    editor.setDraft(draft);
    ASSERT_TRUE(editor.saveButton()->isEnabled());
    QTest::mouseClick(editor.saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return editor.errorLabel()->isVisibleTo(&editor); }));
    // The backend's refusal is shown as a translated sentence for this very reason, not as a
    // general failure.
    EXPECT_EQ(editor.errorLabel()->text(), text("TAKEN.COLUMN_NOT_EMPTY"));
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(editor.draft(), draft);
    // The label rows stand low on the sheet. They are scrolled into view so that the picture holds
    // their swatches.
    editor.findChild<QScrollArea*>()->ensureWidgetVisible(editor.addLabelButton());
    TestSupport::settle();
    const auto image = grab(editor, "task-board-editor-refused.png");
    // The label colours show as swatches: the red one among them.
    const QRect whole(QPoint(), editor.size());
    EXPECT_GT(TestSupport::countPixels(image, whole, [](const QColor& c) { return c.red() > 190 && c.green() < 70 && c.blue() < 70; }), 50);
    // Escape and the window's close button leave the changed draft alone; Cancel drops it.
    QTest::keyClick(&editor, Qt::Key_Escape);
    // close() stands for the window's own button. It asks the sheet first, which refuses while the
    // draft differs from how it opened.
    editor.close();
    TestSupport::settle();
    EXPECT_TRUE(editor.isVisible()) << "a changed draft is not dismissed";
    EXPECT_EQ(editor.draft(), draft);
    QTest::mouseClick(editor.cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return board.boardEditor() == nullptr; }));
    // The board's loaded content is untouched: the sheet works on its own draft, and nothing of it
    // reaches the board before a save succeeds.
    EXPECT_EQ(board.content()->board.columns.size(), 3u) << "Cancel loses the changes";
}

// The board editor's columns: a new one goes at the end, the last one cannot be deleted, and
// only a board without an open column says so, in red. Its choices are rows with a checkmark at
// their trailing end, not check boxes.
TEST_F(TasksWindow, TheBoardEditorsColumnsAndChoiceRowsFollowTheirRules)
{
    ASSERT_NE(openSharedBoard(), nullptr);
    auto& board = *window->workspaceWindow()->knowledgeContent()->tasksPane()->board();
    board.findChild<QAction*>(QStringLiteral("takenBoardSettings"))->trigger();
    ASSERT_TRUE(spinUntil([&] { return board.boardEditor() != nullptr; }));
    auto& editor = *board.boardEditor();
    // A fixed size, large enough to have the rows in view, since their pixels and positions are
    // read below.
    editor.resize(560, 900);
    TestSupport::settle();

    // A chosen group: a dark checkmark at the trailing end of its row, nothing at its leading end.
    auto* groups = editor.groupList();
    ASSERT_NE(groups, nullptr);
    int chosen = -1, open = -1;
    // Remembers one ticked and one unticked row in a single pass. Both start at -1, and the checks
    // that follow make sure that each kind was found.
    for (int row = 0; row < groups->count(); ++row) (groups->item(row)->checkState() == Qt::Checked ? chosen : open) = row;
    ASSERT_GE(chosen, 0);
    ASSERT_GE(open, 0);
    // The picture is taken of the viewport, because the rectangles of the rows are given in its
    // coordinates.
    const auto shot = groups->viewport()->grab().toImage();
    const auto rowRect = [&](int row) { return groups->visualItemRect(groups->item(row)); };
    EXPECT_GE(rowRect(chosen).height(), 32);
    // The last 30 pixels of a row, across its full height, are where the checkmark belongs.
    const auto trailing = [&](int row) { const auto r = rowRect(row); return QRect(r.right() - 30, r.top(), 30, r.height()); };
    // Before the title's inset, where a check box would stand.
    const auto leading = [&](int row) { const auto r = rowRect(row); return QRect(r.left(), r.top(), 7, r.height()); };
    EXPECT_GT(TestSupport::inkPixels(shot, trailing(chosen)), 5) << "the checkmark";
    // The unticked row is the control: whatever else is drawn at that end, such as a line, would
    // be counted here.
    EXPECT_EQ(TestSupport::inkPixels(shot, trailing(open)), 0) << "no mark on a group not chosen";
    EXPECT_EQ(TestSupport::inkPixels(shot, leading(chosen)), 0) << "no check box before the title";
    // A click anywhere on the row flips the choice.
    QTest::mouseClick(groups->viewport(), Qt::LeftButton, {}, rowRect(open).center());
    EXPECT_EQ(groups->item(open)->checkState(), Qt::Checked);
    // The draft holds ids, so the row's own id is read from its data and has to appear there
    // exactly once.
    EXPECT_EQ(std::ranges::count(editor.draft().groupIds, groups->item(open)->data(Qt::UserRole).toString().toStdString()), 1);

    // Copied after the group was chosen, so that putting this draft back later does not undo that
    // choice.
    auto draft = editor.draft();
    const auto doneId = draft.columns.back().id;
    QTest::mouseClick(editor.addColumnButton(), Qt::LeftButton);
    TestSupport::settle();
    ASSERT_EQ(editor.draft().columns.size(), draft.columns.size() + 1);
    // With three columns before the click, the done column stays at index 2 and the new one takes
    // index 3. It is not slipped in before the done column.
    EXPECT_EQ(editor.draft().columns[draft.columns.size() - 1].id, doneId) << "the done column keeps its place";
    EXPECT_TRUE(editor.draft().columns.back().title.empty()) << "the new column comes last";
    EXPECT_FALSE(editor.draft().columns.back().isDone);

    // Hidden buttons are passed over, because rows of an earlier build can still hang in the
    // editor after they have been replaced.
    const auto deletable = [&] {
        std::vector<bool> enabled;
        for (auto* button : editor.findChildren<QToolButton*>(QStringLiteral("takenBoardColumnDelete")))
            if (button->isVisibleTo(&editor)) enabled.push_back(button->isEnabled());
        return enabled;
    };
    draft.columns.resize(2);
    editor.setDraft(draft);
    TestSupport::settle();
    // With two columns either may be deleted, so the rule concerns the last one only.
    EXPECT_EQ(deletable(), (std::vector<bool>{true, true}));
    draft.columns.resize(1);
    editor.setDraft(draft);
    TestSupport::settle();
    // One open column is enough for a valid board: it cannot be deleted, and the notice stays
    // away.
    EXPECT_EQ(deletable(), std::vector<bool>{false}) << "a board keeps one column";
    EXPECT_FALSE(editor.openColumnNotice()->isVisibleTo(&editor));

    // The only column becomes a done column. There is then no open one left, which is the single
    // case the notice is for.
    draft.columns[0].isDone = true;
    editor.setDraft(draft);
    TestSupport::settle();
    auto* notice = editor.openColumnNotice();
    ASSERT_TRUE(notice->isVisibleTo(&editor));
    EXPECT_EQ(notice->text(), text("TAKEN.BOARD.NEEDS_OPEN_COLUMN"));
    // The notice can lie below the visible part of the form, and its colour can only be read from
    // what is on screen.
    editor.findChild<QScrollArea*>()->ensureWidgetVisible(notice);
    const auto image = grab(editor, "task-board-editor-columns.png");
    EXPECT_GT(TestSupport::countPixels(image, QRect(notice->mapTo(&editor, QPoint()), notice->size()),
                                       [](const QColor& c) { return c.red() > 150 && c.green() < 110 && c.blue() < 110; }),
              10)
        << "the notice is red";
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    QTest::mouseClick(editor.cancelButton(), Qt::LeftButton);
    // Cancel closes the sheet although its draft was changed, unlike Escape or the window's own
    // button.
    ASSERT_TRUE(spinUntil([&] { return board.boardEditor() == nullptr; }));
}

// "New board" in the overview: three default columns, its creator as owner, Save once named; the
// overview reloads and lists the new board, and stays the overview.
TEST_F(TasksWindow, ANewBoardFromTheOverviewIsListedOnceSaved)
{
    auto* opened = openTasks();
    ASSERT_NE(opened, nullptr);
    QTest::mouseClick(opened->newBoardButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return opened->boardEditor() != nullptr; }));
    auto& editor = *opened->boardEditor();
    TestSupport::settle();
    ASSERT_EQ(editor.draft().columns.size(), 3u);
    // Only the last of the three default columns is a done column, so a new board has open ones
    // from the start.
    EXPECT_TRUE(editor.draft().columns[2].isDone);
    EXPECT_FALSE(editor.draft().columns[0].isDone);
    EXPECT_EQ(editor.draft().ownerId, "") << "a new board names no owner; the backend makes its creator the owner";
    EXPECT_EQ(editor.ownerPicker(), nullptr);
    EXPECT_EQ(editor.windowTitle(), text("TAKEN.BOARD.NEW_TITLE"));
    EXPECT_EQ(editor.deleteButton(), nullptr);
    EXPECT_FALSE(editor.accessPicker()->isVisibleTo(&editor)) << "pupils' access waits for a group";
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    // The default columns count as the opening state. They are no change of the user, so the sheet
    // can be left without losing anything.
    EXPECT_TRUE(editor.mayDismiss()) << "an unchanged sheet may be closed";
    // The title is the one thing the new board lacks: typing it makes the draft changed and at the
    // same time ready to be saved.
    QTest::keyClicks(editor.titleField(), QStringLiteral("Werkgroep open dag"));
    QTest::keyClick(&editor, Qt::Key_Escape);
    EXPECT_TRUE(editor.isVisible()) << "escape is no way out of a changed draft";
    EXPECT_TRUE(editor.saveButton()->isEnabled());
    grab(editor, "task-board-new.png");
    QTest::mouseClick(editor.saveButton(), Qt::LeftButton);
    auto* pane = window->workspaceWindow()->knowledgeContent()->tasksPane();
    auto& tasks = window->workspaceWindow()->knowledgeContent()->model().tasks();
    // Returns a copy or nothing. A pointer into the list would not outlast the reload that the
    // wait below is about.
    const auto listed = [&] {
        for (const auto& board : tasks.activeBoards())
            if (board.title == "Werkgroep open dag") return std::optional(board);
        return std::optional<TakenBoard>();
    };
    // Closing, listing and the end of loading are awaited together, as the new board only appears
    // with the reload after the save.
    ASSERT_TRUE(spinUntil([&] { return opened->boardEditor() == nullptr && listed() && !tasks.loading(); }));
    EXPECT_EQ(listed()->columns.size(), 3u);
    TestSupport::settle();
    // Saving a new board may not open it, so the pane has no board view.
    EXPECT_EQ(pane->board(), nullptr) << "the overview stays";
    auto* row = opened->findChild<QPushButton*>(QStringLiteral("takenBoard:") + QString::fromStdString(listed()->id));
    ASSERT_NE(row, nullptr) << "the new board is among the boards";
    EXPECT_TRUE(row->isVisibleTo(opened));
}

// The overview's rows: a gear on each board its user manages opens the board editor on it; the
// board menu opens or manages; the task menu edits the task or opens its board, and a task whose
// board the overview lacks offers only the edit, which opens nothing.
TEST_F(TasksWindow, TheOverviewsRowsOfferTheGearAndTheirMenus)
{
    auto* overview = openTasks();
    ASSERT_NE(overview, nullptr);
    auto* pane = window->workspaceWindow()->knowledgeContent()->tasksPane();
    auto& tasks = window->workspaceWindow()->knowledgeContent()->model().tasks();
    // The menu is compared by the texts of its entries in order, which also shows an entry too
    // many.
    const auto texts = [](QMenu& menu) {
        QStringList shown;
        for (auto* action : menu.actions()) shown << action->text();
        return shown;
    };
    std::optional<TakenBoard> managed;
    for (const auto& board : tasks.activeBoards()) {
        SCOPED_TRACE(board.id);
        auto* gear = overview->findChild<QToolButton*>(QStringLiteral("takenManageBoard:") + QString::fromStdString(board.id));
        // The button exists or it does not; it is not merely disabled for a board that someone
        // else manages.
        EXPECT_EQ(gear != nullptr, board.canManage) << "a gear only for a board the user manages";
        const auto menu = overview->boardMenu(board);
        QStringList expected{text("COMMON.OPEN")};
        if (board.canManage) expected << text("TAKEN.BOARD.MANAGE");
        EXPECT_EQ(texts(*menu), expected);
        if (gear) {
            EXPECT_EQ(gear->toolTip(), text("TAKEN.BOARD.MANAGE"));
            // Keeps a board that is managed and shared. The personal one is passed over, so the
            // rest of the test concerns a board with a gear that others can see too.
            if (!board.personal) managed = board;
        }
    }
    ASSERT_TRUE(managed) << "the demo teacher manages a shared board";
    grab(*window, "tasks-overview-gears.png");
    QTest::mouseClick(overview->findChild<QToolButton*>(QStringLiteral("takenManageBoard:") + QString::fromStdString(managed->id)), Qt::LeftButton);
    // Opening the sheet from a gear first sends a request, so the model must also have finished
    // before the sheet is read.
    ASSERT_TRUE(spinUntil([&] { return overview->boardEditor() != nullptr && !tasks.busy(); }));
    EXPECT_EQ(overview->boardEditor()->windowTitle(), text("TAKEN.BOARD.EDIT_TITLE"));
    EXPECT_EQ(overview->boardEditor()->draft().title, managed->title);
    QTest::mouseClick(overview->boardEditor()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return overview->boardEditor() == nullptr; }));

    const auto at = std::ranges::find(tasks.overview()->tasks, managed->id, &TakenTask::boardId);
    ASSERT_NE(at, tasks.overview()->tasks.end());
    // A copy: the reloads below replace the overview.
    const std::optional<TakenTask> found = *at;
    {
        const auto menu = overview->taskMenu(*found);
        // Two entries: the first edits the task, the second has the title of its board and leads
        // there.
        ASSERT_EQ(texts(*menu), (QStringList{text("COMMON.EDIT"), QString::fromStdString(managed->title)}));
        menu->actions().at(0)->trigger();
        ASSERT_TRUE(spinUntil([&] { return overview->editor() != nullptr; }));
        EXPECT_EQ(overview->editor()->windowTitle().isEmpty(), false);
        overview->editor()->close();
        ASSERT_TRUE(spinUntil([&] { return overview->editor() == nullptr && !tasks.busy(); }));
    }
    {
        // A fresh menu for the second entry, since the overview has been loaded again and the
        // first menu is gone with its block.
        const auto menu = overview->taskMenu(*found);
        menu->actions().at(1)->trigger();
        ASSERT_TRUE(spinUntil([&] { return pane->board() != nullptr; }));
        pane->closeBoard();
        ASSERT_TRUE(spinUntil([&] { return pane->board() == nullptr && !tasks.loading(); }));
    }
    // The same task with the id of a board that no overview knows, so there is no title to offer
    // as a second entry.
    auto stray = *found;
    stray.boardId = "niet-in-het-overzicht";
    const auto menu = overview->taskMenu(stray);
    EXPECT_EQ(texts(*menu), QStringList{text("COMMON.EDIT")});
    menu->actions().at(0)->trigger();
    // Something that must not happen cannot be waited for. A fixed moment is given in which an
    // editor would have come up.
    QTest::qWait(200);
    EXPECT_EQ(overview->editor(), nullptr) << "no board, no editor";
    const auto boardMenu = overview->boardMenu(*managed);
    boardMenu->actions().at(0)->trigger();
    // The first entry of a board's menu opens the board in the pane, the same as the second entry
    // of a task's menu did.
    ASSERT_TRUE(spinUntil([&] { return pane->board() != nullptr; }));
}

TEST_F(TasksWindow, AnArchivedBoardsWholeRowIsDrawnFaded)
{
    auto* overview = openTasks();
    ASSERT_NE(overview, nullptr);
    auto& tasks = window->workspaceWindow()->knowledgeContent()->model().tasks();
    // With at least two boards, the first and the last are different ones, so one can be archived
    // and the other kept for comparison.
    ASSERT_GE(tasks.activeBoards().size(), 2u);
    const auto archivedId = tasks.activeBoards().front().id;
    const auto activeId = tasks.activeBoards().back().id;
    TakenCalls archiving(tasks.services());
    // Nothing is changed in the store: the reply itself is altered on its way back. Only the board
    // with the remembered id is marked archived, and replies without the expected lists or maps
    // pass as they are.
    archiving.call = [call = archiving.call, archivedId](const TakenMap& payload, double timeout)
        -> std::expected<TakenMap, CloudBackend::BackendError> {
        auto reply = call(payload, timeout);
        if (!reply || *payload.at("action").stringValue() != "overview") return reply;
        if (auto found = reply->find("boards"); found != reply->end())
            if (auto* boards = found->second.arrayValue())
                for (auto& board : *boards)
                    if (auto* fields = board.mapValue(); fields && fields->at("id") == DesktopCore::AnyValue(archivedId))
                        fields->insert_or_assign("archived", DesktopCore::AnyValue(true));
        return reply;
    };
    tasks.setServices(archiving.services());
    tasks.load();
    // Exactly one archived board shows that the altered reply has arrived and that it concerned a
    // single board.
    ASSERT_TRUE(spinUntil([&] { return !tasks.loading() && tasks.archivedBoards().size() == 1; }));
    TestSupport::settle();
    const auto image = grab(*window, "tasks-archived-board.png");
    // The darkest pixel of a row's symbol: at 60 percent over the light list it cannot be as dark as an opaque one.
    const auto darkest = [&](const std::string& id) {
        auto* row = overview->findChild<QPushButton*>(QStringLiteral("takenBoard:") + QString::fromStdString(id));
        EXPECT_NE(row, nullptr) << id;
        if (!row) return 255;
        // The first label in a row is its symbol, which is the part measured here. The name beside
        // it would have other colours.
        auto* icon = row->findChild<QLabel*>();
        const QRect area(icon->mapTo(window.get(), QPoint()), icon->size());
        // Starts at white, the lightest value, so any pixel of the symbol can only lower it.
        // Pixels outside the picture are skipped.
        int least = 255;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (image.rect().contains(x, y)) least = std::min(least, QColor(image.pixel(x, y)).lightness());
        return least;
    };
    // How near a row's symbol comes to the accent colour it is drawn in.
    const auto nearestToAccent = [&](const std::string& id) {
        auto* row = overview->findChild<QPushButton*>(QStringLiteral("takenBoard:") + QString::fromStdString(id));
        if (!row) return 1000;
        auto* icon = row->findChild<QLabel*>();
        const auto accent = icon->palette().color(QPalette::Highlight);
        const QRect area(icon->mapTo(window.get(), QPoint()), icon->size());
        // Larger than any possible difference, as three channels of 255 give 765 at most. A symbol
        // that is not in the picture therefore never counts as near.
        int nearest = 1000;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (image.rect().contains(x, y)) {
                    const QColor seen(image.pixel(x, y));
                    nearest = std::min(nearest, std::abs(seen.red() - accent.red()) + std::abs(seen.green() - accent.green()) +
                                                    std::abs(seen.blue() - accent.blue()));
                }
        return nearest;
    };
    const int faded = darkest(archivedId);
    const int opaque = darkest(activeId);
    // Proves first that the active symbol is really drawn. Without it a symbol that was not there
    // at all would make the comparison below meaningless.
    EXPECT_LT(nearestToAccent(activeId), 30) << "an active board's symbol is drawn in full, in the accent colour";
    // A higher lightness means a paler symbol. The margin of 40 keeps small differences between
    // two kinds of symbol from deciding it.
    EXPECT_GT(faded, opaque + 40) << "the archived board's symbol recedes with its row";
}

// Away from the tasks tab the badge keeps counting new assignments too: an overview loaded
// meanwhile with another number of proposals leaves it alone; coming back to the tab counts them.
TEST_F(TasksWindow, AwayFromTheTasksTabALoadedOverviewLeavesTheBadgeAlone)
{
    ASSERT_NE(openTasks(), nullptr);
    auto* hub = window->workspaceWindow()->knowledgeContent();
    auto& tasks = hub->model().tasks();
    auto& badge = window->workspaceWindow()->workspace().taskBadge();
    ASSERT_EQ(badge.count(), 3);
    const auto notes = hub->sidebar()->findItems(text("KENNISBANK.VIEWS.NOTITIES"), Qt::MatchStartsWith);
    ASSERT_EQ(notes.size(), 1);
    hub->sidebar()->setCurrentItem(notes.value(0));
    TestSupport::settle();
    // The pane still exists behind the other view, and being hidden is what must keep it from
    // writing to the badge.
    ASSERT_FALSE(hub->tasksPane()->isVisible());
    // A number that neither the old overview with 3 proposals nor the next one with none would
    // produce, so any rewriting is noticed.
    badge.setCount(7);
    // The next overview has no proposals left.
    TakenCalls none(tasks.services());
    // The proposals are replaced by an empty list and not taken out, so the reply stays complete
    // and counts as a successful load.
    none.call = [call = none.call](const TakenMap& payload, double timeout) -> std::expected<TakenMap, CloudBackend::BackendError> {
        auto reply = call(payload, timeout);
        if (reply && *payload.at("action").stringValue() == "overview") reply->insert_or_assign("proposals", AnyValue(AnyValue::Array{}));
        return reply;
    };
    tasks.setServices(none.services());
    tasks.load();
    // The overview has to be the new one, hence the check for its proposals beside the end of
    // loading.
    ASSERT_TRUE(spinUntil([&] { return !tasks.loading() && tasks.overview() && tasks.overview()->proposals.empty(); }));
    TestSupport::settle();
    EXPECT_EQ(badge.count(), 7) << "not rewritten while the tab is away";
    const auto items = hub->sidebar()->findItems(text("KENNISBANK.VIEWS.TAKEN"), Qt::MatchStartsWith);
    ASSERT_EQ(items.size(), 1);
    hub->sidebar()->setCurrentItem(items.value(0));
    TestSupport::settle();
    // Showing the view is enough to count again. The number comes from the overview loaded
    // meanwhile, which has no proposals.
    EXPECT_EQ(badge.count(), 0) << "the shown tab counts the proposals";
}

// The board under the pane's back button: the button and Ctrl+[ (with the keyboard in the board or
// in the knowledge screen's search field) each go back to the overview, which starts afresh and
// reloads once; the key does nothing on the overview; leaving the tasks view and coming back shows
// the overview again without a load.
TEST_F(TasksWindow, TheBackButtonAndItsKeysReturnToAFreshOverviewThatReloadsOnce)
{
    auto* overview = openTasks();
    ASSERT_NE(overview, nullptr);
    auto* pane = window->workspaceWindow()->knowledgeContent()->tasksPane();
    auto& tasks = window->workspaceWindow()->knowledgeContent()->model().tasks();
    EXPECT_FALSE(pane->backButton()->isVisibleTo(pane)) << "no back button over the overview";
    EXPECT_EQ(overview->newBoardButton()->text(), text("TAKEN.NEW_BOARD"));
    EXPECT_EQ(overview->newBoardButton()->toolTip(), text("TAKEN.NEW_BOARD"));
    const auto openBoard = [&] {
        pane->openBoard("sectie-nederlands");
        return spinUntil([&] { return pane->board() && pane->board()->content() && !pane->board()->loading(); });
    };
    // One round for each way back: open the board, press, and look at the overview. An ASSERT that
    // fails leaves only this round and not the test.
    const auto backOnce = [&](const std::function<void()>& press, const char* how) {
        SCOPED_TRACE(how);
        // Changes the overview before leaving it, since a view that starts out with the switch off
        // could not show that it was reset.
        overview->showDoneToggle()->setChecked(true);
        ASSERT_TRUE(openBoard());
        ASSERT_TRUE(pane->backButton()->isVisibleTo(pane));
        // Counted only once the board is open, so its own load is not taken for the reload of the
        // overview.
        const auto sent = tasks.requestsSent();
        press();
        // The number of requests is part of the condition because loading is also false before the
        // reload has begun.
        ASSERT_TRUE(spinUntil([&] { return pane->board() == nullptr && !tasks.loading() && tasks.requestsSent() > sent; }));
        TestSupport::settle();
        EXPECT_EQ(tasks.requestsSent(), sent + 1) << "one reload";
        EXPECT_TRUE(overview->isVisible());
        EXPECT_FALSE(pane->backButton()->isVisibleTo(pane));
        // The switch is asked for again, as the fresh overview may have made new widgets.
        ASSERT_NE(overview->showDoneToggle(), nullptr);
        EXPECT_FALSE(overview->showDoneToggle()->isChecked()) << "the overview starts afresh";
    };
    backOnce(
        [&] {
            EXPECT_EQ(pane->backButton()->text(), text("KENNISBANK.VIEWS.TAKEN"));
            grab(*window, "tasks-board-back.png");
            QTest::mouseClick(pane->backButton(), Qt::LeftButton);
        },
        "the button");
    // Here the key goes to the board, in the next round to a field outside the pane; both have to
    // lead to the same result.
    backOnce([&] { QTest::keyClick(pane->board(), Qt::Key_BracketLeft, Qt::ControlModifier); }, "Ctrl+[");
    backOnce(
        [&] {
            auto* search = window->workspaceWindow()->knowledgeContent()->searchField();
            // Makes sure that the field is not inside the pane. A shortcut that only listens
            // within the pane would not hear the key pressed there.
            ASSERT_FALSE(pane->isAncestorOf(search));
            search->setFocus();
            QTest::keyClick(search, Qt::Key_BracketLeft, Qt::ControlModifier);
        },
        "Ctrl+[ in the search field");

    overview->setFocus();
    const auto sent = tasks.requestsSent();
    QTest::keyClick(overview, Qt::Key_BracketLeft, Qt::ControlModifier);
    // Gives a request that should not be sent the time to show up before the number is compared.
    QTest::qWait(200);
    EXPECT_EQ(tasks.requestsSent(), sent) << "no back key on the overview";

    // The board is opened once more and then left through the sidebar instead of the back button.
    ASSERT_TRUE(openBoard());
    auto* hub = window->workspaceWindow()->knowledgeContent();
    const auto notes = hub->sidebar()->findItems(text("KENNISBANK.VIEWS.NOTITIES"), Qt::MatchStartsWith);
    ASSERT_EQ(notes.size(), 1);
    hub->sidebar()->setCurrentItem(notes.value(0));
    TestSupport::settle();
    const auto items = hub->sidebar()->findItems(text("KENNISBANK.VIEWS.TAKEN"), Qt::MatchStartsWith);
    ASSERT_EQ(items.size(), 1);
    const auto before = tasks.requestsSent();
    hub->sidebar()->setCurrentItem(items.value(0));
    TestSupport::settle();
    // Leaving the view closes the board as well, but this way back sends nothing, unlike the back
    // button that reloads.
    EXPECT_EQ(pane->board(), nullptr) << "the view comes back as the overview";
    EXPECT_TRUE(overview->isVisible());
    EXPECT_EQ(tasks.requestsSent(), before) << "the loaded overview is not loaded again";
}

// The board's header line names the kind of board and, after it, archived and view-only; saved
// settings come back through a visible reload: its progress shows over the board it replaces.
TEST_F(TasksWindow, TheBoardsHeaderSaysWhatItIsAndSavedSettingsReloadVisibly)
{
    ASSERT_NE(openSharedBoard(), nullptr);
    auto& board = *window->workspaceWindow()->knowledgeContent()->tasksPane()->board();
    const auto dot = QStringLiteral(" \u00B7 ");
    const auto personal = text("TAKEN.PERSONAL");
    // Fills the name of the group into the translated sentence, so the expectation follows the
    // language in use.
    const auto shared = QString::fromStdString(takenFilled(l10n->text("TAKEN.SHARED_WITH"), {{"groups", "Klas 1A"}}));
    // One kind of board with the line it should give. Only these three flags and the group's name
    // have a part in it.
    struct Case {
        const char* name;
        bool personal, archived, canEdit;
        QString expected;
    };
    // The order of the parts is fixed: the kind of board first, then archived, then view-only. The
    // last row has both additions and shows that they are joined by the same dot.
    for (const auto& row : {Case{"personal", true, false, true, personal},
                            Case{"shared", false, false, true, shared},
                            Case{"archived", true, true, true, personal + dot + text("TAKEN.ARCHIVED")},
                            Case{"view only", false, false, false, shared + dot + text("TAKEN.VIEW_ONLY")},
                            Case{"both", false, true, false, shared + dot + text("TAKEN.ARCHIVED") + dot + text("TAKEN.VIEW_ONLY")}}) {
        TakenBoard sample;
        sample.personal = row.personal;
        sample.archived = row.archived;
        sample.canEdit = row.canEdit;
        sample.groupNames = {"Klas 1A"};
        EXPECT_EQ(board.boardSummary(sample), row.expected) << row.name;
    }
    auto* summary = board.findChild<QLabel*>(QStringLiteral("takenBoardSummary"));
    ASSERT_NE(summary, nullptr);
    // The samples above went through the method alone; this ties the visible label to what the
    // method gives for the loaded board.
    EXPECT_EQ(summary->text(), board.boardSummary(board.content()->board));
    EXPECT_NE(board.findChild<QLabel*>(QStringLiteral("takenBoardKind")), nullptr) << "the board's symbol before the line";

    // Board reads linger, so the visible reload can be seen.
    auto& tasks = window->workspaceWindow()->knowledgeContent()->model().tasks();
    TakenCalls slow(tasks.services());
    slow.call = [call = slow.call](const TakenMap& payload, double timeout) -> std::expected<TakenMap, CloudBackend::BackendError> {
        // The pause is in the replaced call, which does not run on the GUI thread, so the window
        // keeps drawing for those 400 milliseconds. Saving the settings is another action and is
        // not slowed down.
        if (*payload.at("action").stringValue() == "board") std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return call(payload, timeout);
    };
    tasks.setServices(slow.services());
    board.openBoardSettings(board.content()->board);
    ASSERT_TRUE(spinUntil([&] { return board.boardEditor() != nullptr; }));
    auto& editor = *board.boardEditor();
    TestSupport::settle();
    // Selecting the old title first makes the typed text replace it instead of being added to it.
    editor.titleField()->selectAll();
    QTest::keyClicks(editor.titleField(), QStringLiteral("Sectie Nederlands bovenbouw"));
    ASSERT_TRUE(editor.saveButton()->isEnabled());
    QTest::mouseClick(editor.saveButton(), Qt::LeftButton);
    // The sheet has closed and the board is loading: this is the short stretch in which the
    // progress can be looked at.
    ASSERT_TRUE(spinUntil([&] { return board.boardEditor() == nullptr && board.loading(); }));
    TestSupport::settle();
    // The sheet has gone, but other progress bars may exist unseen inside the board, so only a
    // visible one counts.
    const auto progressShown = [&] {
        for (auto* progress : board.findChildren<QProgressBar*>())
            if (progress->isVisibleTo(&board)) return true;
        return false;
    };
    EXPECT_TRUE(progressShown()) << "the progress shows while the board reloads";
    // Unlike the first load, this one keeps the old content until the new one is in.
    EXPECT_TRUE(board.content().has_value()) << "the board stays under it";
    grab(*window, "task-board-reloading.png");
    ASSERT_TRUE(spinUntil([&] { return !board.loading(); }));
    EXPECT_EQ(board.content()->board.title, "Sectie Nederlands bovenbouw");
    TestSupport::settle();
    EXPECT_FALSE(progressShown());
}

// "Only mine" hides every task until an overview tells who the user is; one that arrives while the board
// is open shows the user's own tasks without anything else changing.
TEST_F(TasksWindow, OnlyMineShowsTheOwnTasksOnceTheOverviewArrivesLater)
{
    ASSERT_NE(openTasks(), nullptr);
    // The overview is refused until the test lets it through; the board itself loads.
    auto refuseOverview = std::make_shared<bool>(true);
    TakenCalls calls(window->workspaceWindow()->knowledgeContent()->model().tasks().services());
    // Only the overview is refused. The board's own request goes through, so the board has its
    // tasks while the user is still unknown.
    calls.call = [call = calls.call, refuseOverview](const TakenMap& payload, double timeout) -> std::expected<TakenMap, CloudBackend::BackendError> {
        if (*refuseOverview && *payload.at("action").stringValue() == "overview")
            return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::unavailable, "later"));
        return call(payload, timeout);
    };
    // A model of its own, because the window's model has already loaded an overview and would know
    // who the user is.
    NativeTakenModel fresh(calls.services());
    ASSERT_FALSE(fresh.overview().has_value());
    NativeTakenBoardView board(fresh, "sectie-nederlands", *l10n);
    board.resize(1100, 700);
    board.show();
    ASSERT_TRUE(spinUntil([&] { return board.content() && !board.loading(); }));
    board.setOnlyMine(true);
    TestSupport::settle();
    // The cards on screen, not the board's entries (which a reading would make anew); cards of an
    // earlier build go first.
    const auto shown = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::size_t count = 0;
        for (auto* card : board.findChildren<QWidget*>())
            if (card->objectName().startsWith(QStringLiteral("takenCard:")) && card->isVisibleTo(&board)) ++count;
        return count;
    };
    ASSERT_FALSE(fresh.overview().has_value());
    // Zero although the board has loaded its tasks: without a user none of them can be called
    // one's own, and the filter then lets nothing pass.
    EXPECT_EQ(shown(), 0u) << "nobody is known yet";
    *refuseOverview = false;
    // Nothing is done to the board itself from here on; it has to notice the arrival of the
    // overview by itself.
    fresh.load();
    ASSERT_TRUE(spinUntil([&] { return fresh.overview().has_value(); }));
    TestSupport::settle();
    EXPECT_GT(shown(), 0u) << "the demo teacher's own tasks";
}

// A board the user may claim offers it in the header, whose padding is 8 above and below and which
// stands with the bar and the columns without gaps; assistive technology skips the claim box's
// symbol, the notice beside it says what it means. The board menu opens the editor for the board
// it is handed.
TEST_F(TasksWindow, AClaimableBoardsHeaderOffersTheClaimAndTheMenuOpensTheGivenBoard)
{
    ASSERT_NE(openTasks(), nullptr);
    auto& tasks = window->workspaceWindow()->knowledgeContent()->model().tasks();
    TakenCalls claimable(tasks.services());
    // The permission is written into the reply of the board, so the header can be tested without a
    // board in the store that is really free to claim.
    claimable.call = [call = claimable.call](const TakenMap& payload, double timeout) -> std::expected<TakenMap, CloudBackend::BackendError> {
        auto reply = call(payload, timeout);
        if (!reply || *payload.at("action").stringValue() != "board") return reply;
        if (const auto found = reply->find("board"); found != reply->end())
            if (auto* board = found->second.mapValue()) (*board)["canClaim"] = DesktopCore::AnyValue(true);
        return reply;
    };
    tasks.setServices(claimable.services());
    NativeTakenBoardView board(tasks, "sectie-nederlands", *l10n);
    board.resize(1100, 700);
    board.show();
    ASSERT_TRUE(spinUntil([&] { return board.content() && !board.loading(); }));
    TestSupport::settle();
    // Confirms that the altered reply has reached the content, before its widgets are looked for.
    ASSERT_TRUE(board.content()->board.canClaim);
    auto* box = board.findChild<QWidget*>(QStringLiteral("takenClaimBox"));
    ASSERT_NE(box, nullptr);
    grab(board, "task-board-claim.png");
    auto* symbol = box->findChild<QLabel*>(QStringLiteral("takenClaimSymbol"));
    ASSERT_NE(symbol, nullptr);
    auto* accessible = QAccessible::queryAccessibleInterface(symbol);
    ASSERT_NE(accessible, nullptr);
    EXPECT_TRUE(accessible->state().invisible) << "the symbol is hidden from assistive technology";
    // The summary's symbol in the secondary colour; the claim in the prominent style.
    auto* kind = board.findChild<QLabel*>(QStringLiteral("takenBoardKind"));
    ASSERT_NE(kind, nullptr);
    // The colour is taken from the drawn symbol and compared with the palette including its
    // transparency, as the secondary colour may be translucent.
    EXPECT_EQ(TestSupport::symbolInk(kind->pixmap()).name(QColor::HexArgb).toStdString(),
              kind->palette().color(QPalette::PlaceholderText).name(QColor::HexArgb).toStdString());
    auto* claimButton = box->findChild<QPushButton*>(QStringLiteral("takenClaim"));
    ASSERT_NE(claimButton, nullptr);
    QWidget styled;
    // A button made by the same function gives the style to compare with, so the test need not
    // repeat it.
    EXPECT_EQ(claimButton->styleSheet(), prominentButton(QStringLiteral("x"), &styled)->styleSheet());
    // The row stands on the first line's baseline, the notice on one line or wrapped: the notice's first
    // baseline is the button's, and the symbol sits on that first line.
    auto* notice = box->findChild<QLabel*>(QStringLiteral("takenClaimNotice"));
    ASSERT_NE(notice, nullptr);
    // A wide and a narrow board: at 900 pixels the notice has room for one line, at 360 it has to
    // wrap. The first line must stay level with the button in both.
    for (const int width : {900, 360}) {
        board.resize(width, board.height());
        TestSupport::settle();
        const QFontMetrics noticeText(notice->font());
        const QFontMetrics buttonText(claimButton->font());
        // The baseline of a text lies one ascent below the top of its line. For the notice that is
        // counted from the top of its contents, because a wrapped text grows downwards from there.
        const int noticeBaseline = notice->mapTo(box, QPoint(0, notice->contentsRect().top())).y() + noticeText.ascent();
        // The button's text is centred in its height. With a button of 36 and a text of 16 the
        // text starts at 10, and an ascent of 12 puts the baseline at 22 below the button's top.
        const int buttonBaseline =
            claimButton->mapTo(box, QPoint(0, 0)).y() + (claimButton->height() - buttonText.height()) / 2 + buttonText.ascent();
        EXPECT_LE(std::abs(noticeBaseline - buttonBaseline), 1) << width;
        const int firstLineTop = noticeBaseline - noticeText.ascent();
        // The symbol has to stand within the height of the first line. Centred on the whole
        // notice, it would slide down as soon as the text wraps.
        const int symbolCentre = symbol->mapTo(box, symbol->contentsRect().center()).y();
        EXPECT_GE(symbolCentre, firstLineTop) << width;
        EXPECT_LE(symbolCentre, firstLineTop + noticeText.height()) << width;
    }
    ASSERT_NE(box->parentWidget()->layout(), nullptr);
    EXPECT_EQ(box->parentWidget()->layout()->contentsMargins(), QMargins(8, 8, 8, 8)) << "the header's padding";
    EXPECT_EQ(board.layout()->spacing(), 0) << "the screen's stack has no gaps";

    // A copy with another title. If the editor used the loaded board instead of the one it is
    // given, the old title would show.
    auto other = board.content()->board;
    other.title = "Een andere titel";
    board.openBoardSettings(other);
    ASSERT_TRUE(spinUntil([&] { return board.boardEditor() != nullptr; }));
    TestSupport::settle();
    EXPECT_EQ(board.boardEditor()->titleField()->text(), QStringLiteral("Een andere titel")) << "the editor opens for the given board";
    QTest::mouseClick(board.boardEditor()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return board.boardEditor() == nullptr; }));
}

// The board's filters in one menu: on a shared board the only-mine switch, the archive switch
// with its count and the label picker; the symbol fills while any of them narrows the board; a
// personal board offers no only-mine switch, and no menu at all without labels or archive.
TEST_F(TasksWindow, TheFilterMenuOffersWhatTheBoardHasAndFillsItsSymbol)
{
    ASSERT_NE(openSharedBoard(), nullptr);
    auto* pane = window->workspaceWindow()->knowledgeContent()->tasksPane();
    auto* board = pane->board();
    auto* filter = board->filterButton();
    ASSERT_TRUE(filter->isVisibleTo(board));
    EXPECT_EQ(filter->text(), text("COMMON.FILTER"));
    auto* mine = board->findChild<QAction*>(QStringLiteral("takenOnlyMine"));
    auto* archive = board->findChild<QAction*>(QStringLiteral("takenShowArchive"));
    auto* labels = board->findChild<QMenu*>(QStringLiteral("takenLabelFilter"));
    // The three parts of the menu are found by name whether or not they are offered; the tests
    // below look at their visibility.
    ASSERT_TRUE(mine && archive && labels);
    EXPECT_TRUE(mine->isVisible());
    EXPECT_EQ(mine->text(), text("TAKEN.MY_TASKS"));
    ASSERT_TRUE(archive->isVisible());
    EXPECT_EQ(archive->text(), QString::fromStdString(takenFilled(l10n->text("TAKEN.SHOW_ARCHIVE"),
                                                                  {{"count", std::to_string(board->content()->archivedCount)}})));
    EXPECT_TRUE(labels->menuAction()->isVisible());
    EXPECT_EQ(labels->title(), text("TAKEN.TASK.LABELS"));
    const auto labelCount = board->content()->board.labels.size();
    // One entry more than there are labels: the first stands for all labels and is ticked as long
    // as none is chosen.
    ASSERT_EQ(labels->actions().size(), static_cast<qsizetype>(labelCount + 1));
    EXPECT_EQ(labels->actions().front()->text(), text("TAKEN.ALL_LABELS"));
    EXPECT_TRUE(labels->actions().front()->isChecked());
    // The outlined symbol is the state at rest, to which each filter has to return when it is
    // taken back.
    EXPECT_EQ(board->filterIcon(), "line.3.horizontal.decrease.circle");

    // One way to narrow the board and the way to take it back. Each is tried alone, so a filled
    // symbol can be put down to that filter.
    struct Step {
        const char* name;
        std::function<void()> on, off;
    };
    const auto firstLabel = board->content()->board.labels.front().id;
    // The two switches are turned off by the action that turned them on. A label is taken back
    // with the entry for all labels, at index 0.
    for (const auto& step : {Step{"only mine", [&] { mine->trigger(); }, [&] { mine->trigger(); }},
                             Step{"a label", [&] { labels->actions().at(1)->trigger(); }, [&] { labels->actions().at(0)->trigger(); }},
                             Step{"the archive", [&] { archive->trigger(); }, [&] { archive->trigger(); }}}) {
        SCOPED_TRACE(step.name);
        step.on();
        // A filter may need another load, as the archive does, so each step waits for the board to
        // come to rest.
        ASSERT_TRUE(spinUntil([&] { return !board->loading(); }));
        EXPECT_EQ(board->filterIcon(), "line.3.horizontal.decrease.circle.fill");
        step.off();
        ASSERT_TRUE(spinUntil([&] { return !board->loading(); }));
        EXPECT_EQ(board->filterIcon(), "line.3.horizontal.decrease.circle");
    }
    labels->actions().at(1)->trigger();
    TestSupport::settle();
    int summaries = 0;
    // Header lines of earlier redraws may still exist, but only one of them may be visible.
    for (auto* line : board->findChildren<QLabel*>(QStringLiteral("takenBoardSummary"))) summaries += line->isVisibleTo(board) ? 1 : 0;
    EXPECT_EQ(summaries, 1) << "each redraw replaces the header line";
    // Goes through all entries and not just the visible cards, so a task without the label is
    // found even below the view.
    for (const auto& entry : board->entries())
        for (const auto& card : entry.cards) EXPECT_NE(std::ranges::find(card.labelIds, firstLabel), card.labelIds.end()) << card.title;
    grab(*window, "task-board-filtered.png");
    pane->closeBoard();
    ASSERT_TRUE(spinUntil([&] { return pane->board() == nullptr && !window->workspaceWindow()->knowledgeContent()->model().tasks().loading(); }));

    auto& tasks = window->workspaceWindow()->knowledgeContent()->model().tasks();
    const auto boards = tasks.activeBoards();
    // The member is a flag, which lets it serve as the condition of the search by itself.
    const auto personal = std::ranges::find_if(boards, &TakenBoard::personal);
    ASSERT_TRUE(personal != boards.end());
    const auto personalId = personal->id;
    pane->openBoard(personalId);
    ASSERT_TRUE(spinUntil([&] { return pane->board() && pane->board()->content() && !pane->board()->loading(); }));
    board = pane->board();
    const auto& content = *board->content();
    // Derived from the content, so the expectation stays right whether or not the demo data gives
    // the personal board labels or archived tasks.
    const bool offered = !content.board.labels.empty() || content.archivedCount > 0;
    EXPECT_EQ(board->filterButton()->isVisibleTo(board), offered) << "a personal board without labels or archive has no filter menu";
    EXPECT_FALSE(board->findChild<QAction*>(QStringLiteral("takenOnlyMine"))->isVisible()) << "no only-mine switch on a personal board";
}

// Two quick moves whose first save fails late: only the first card goes back; then the done
// tasks are archived with their count shown.
TEST_F(TasksWindow, AFailedMovePutsTheWholeBoardBackAndDoneTasksAreArchived)
{
    ASSERT_NE(openSharedBoard(), nullptr);
    auto* pane = window->workspaceWindow()->knowledgeContent()->tasksPane();
    auto& board = *pane->board();
    auto& tasks = window->workspaceWindow()->knowledgeContent()->model().tasks();
    // The first move's save fails at once; the second's reply is held back until the test lets it go.
    std::string failingTask, heldTask;
    // Atomic, because the calls run on other threads than the test that sets and reads them.
    std::atomic<bool> failed{false}, released{false};
    TakenCalls failing(tasks.services());
    failing.call = [call = failing.call, &failingTask, &heldTask, &failed, &released](const TakenMap& payload,
                                                                                       double timeout) -> std::expected<TakenMap, CloudBackend::BackendError> {
        const auto task = payload.find("taskId");
        // Not every request names a task; for those that do not, the id stays empty.
        const auto id = task != payload.end() && task->second.stringValue() ? *task->second.stringValue() : std::string();
        // The exchange comes last, so only a save of the failing task can use up the one failure.
        // A later save of the same task would go through.
        if (*payload.at("action").stringValue() == "saveTask" && id == failingTask && !failed.exchange(true))
            return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::unavailable, "lost"));
        // Waits in steps of 10 milliseconds and gives up after 2000 of them, so a test that stops
        // early does not leave the thread waiting for ever.
        if (*payload.at("action").stringValue() == "saveTask" && id == heldTask)
            for (int wait = 0; wait < 2000 && !released; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return call(payload, timeout);
    };
    tasks.setServices(failing.services());
    const auto column = [&](const std::string& id) {
        for (const auto& task : board.content()->tasks)
            if (task.id == id) return task.columnId;
        return std::string();
    };
    // Collected as ids, since the tasks themselves change their place and column with the moves.
    std::vector<std::string> open;
    for (const auto& task : board.content()->tasks)
        if (task.columnId == "todo") open.push_back(task.id);
    ASSERT_GE(open.size(), 2u);
    const auto a = open[0], b = open[1];
    failingTask = a;
    heldTask = b;
    // A copy of the whole content before the first move, to which the failure has to lead back.
    const auto before = board.content();
    ASSERT_TRUE(board.dropTask(a, std::nullopt, "bezig"));
    ASSERT_TRUE(board.dropTask(b, std::nullopt, "bezig"));
    EXPECT_EQ(column(a), "bezig");
    EXPECT_EQ(column(b), "bezig");
    ASSERT_TRUE(spinUntil([&] { return board.error().has_value(); }));
    // The first save's failure restores what was there when that move began. The second move came
    // after it, so it disappears from the board for the time being, although its save is still
    // under way.
    EXPECT_TRUE(board.content() == before) << "the whole board as it was before the first move";
    EXPECT_EQ(column(a), "todo");
    EXPECT_EQ(column(b), "todo") << "the later move is undone too";
    // Only now does the second save go through. Its reply brings the stored task, which puts that
    // card into its new column again and leaves the first one alone.
    released = true;
    ASSERT_TRUE(spinUntil([&] { return column(b) == "bezig"; })) << "the second save's reply puts its own task back";
    EXPECT_EQ(column(a), "todo");
    grab(*window, "task-board-failed-move.png");

    // The board menu holds the settings and the archiving, which asks first: Cancel archives nothing.
    auto* manage = board.findChild<QToolButton*>(QStringLiteral("takenBoardManage"));
    ASSERT_TRUE(manage && manage->isVisibleTo(&board));
    EXPECT_EQ(manage->text(), QString::fromStdString(l10n->text("TAKEN.BOARD.MANAGE")));
    // The button shows the same menu object that the board hands out, so the entries read here are
    // the ones a user gets.
    ASSERT_EQ(manage->menu(), board.boardMenu());
    const auto items = board.boardMenu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QString::fromStdString(l10n->text("TAKEN.BOARD.MANAGE")));
    EXPECT_EQ(items[1]->text(), QString::fromStdString(l10n->text("TAKEN.ARCHIVE_DONE")));
    EXPECT_TRUE(items[1]->isEnabled());
    // popup() returns at once, unlike exec(), so the open menu can be drawn and then hidden by the
    // test.
    board.boardMenu()->popup(manage->mapToGlobal(QPoint(0, manage->height())));
    TestSupport::settle();
    grab(*board.boardMenu(), "task-board-menu.png");
    board.boardMenu()->hide();
    const auto message = QString::fromStdString(l10n->text("TAKEN.ARCHIVE_DONE_MESSAGE"));
    // Has to be called before the entry is triggered: the question blocks until it is answered,
    // and the answer comes from a timer that fires inside the box's own event loop.
    const auto answer = [message](bool archive) {
        QTimer::singleShot(0, [archive, message] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr) << "archiving asks first";
            EXPECT_EQ(box->text(), message);
            for (auto* button : box->buttons())
                if (box->buttonRole(button) == (archive ? QMessageBox::AcceptRole : QMessageBox::RejectRole)) button->click();
        });
    };
    answer(false);
    items[1]->trigger();
    TestSupport::settle();
    // Checked together with the notice: nothing is under way and nothing has been reported as
    // done.
    EXPECT_FALSE(board.busy()) << "Cancel archives nothing";
    EXPECT_FALSE(board.notice().has_value());
    answer(true);
    items[1]->trigger();
    // Busy right after the answer, before the backend has replied, which is also what switches the
    // entry off.
    EXPECT_TRUE(board.busy());
    EXPECT_FALSE(items[1]->isEnabled()) << "no second archiving while one runs";
    ASSERT_TRUE(spinUntil([&] { return board.notice().has_value() && !board.busy(); }));
    EXPECT_TRUE(items[1]->isEnabled());
    EXPECT_EQ(*board.notice(), l10n->countText("TAKEN.ARCHIVED_DONE", 20)) << "the count's own plural form";
    // The twenty tasks just archived and the one that was archived before make twenty-one. The new
    // number comes with the reload after the archiving.
    ASSERT_TRUE(spinUntil([&] { return board.content()->archivedCount == 21; }));
    auto* done = board.findChild<TakenColumnView*>(QStringLiteral("takenColumn:klaar"));
    // No done task is left outside the archive, so the column stands empty.
    EXPECT_TRUE(done->findChildren<TakenCard*>().isEmpty());
    board.setShowArchive(true);
    // The column is looked up on each turn, because showing the archive loads the board again and
    // rebuilds its columns.
    ASSERT_TRUE(spinUntil([&] { return !board.findChild<TakenColumnView*>(QStringLiteral("takenColumn:klaar"))->findChildren<TakenCard*>().isEmpty(); }));
    // The limit of fifteen holds for archived tasks as well, although there are twenty-one of
    // them.
    EXPECT_EQ(cardsOnceScrolled(*board.findChild<TakenColumnView*>(QStringLiteral("takenColumn:klaar"))), 15);
    board.findChild<TakenColumnView*>(QStringLiteral("takenColumn:klaar"))->findChild<QScrollArea*>(QStringLiteral("takenColumnCards"))->verticalScrollBar()->setValue(0);
    TestSupport::settle();
    grab(*window, "task-board-archive.png");
}

// The shared board with its signal followed closely, for the tests in which a change comes from
// someone else.
class LiveBoardWindow : public TasksWindow {
protected:
    // Set in the constructor, before a window is opened. The short interval keeps the fixed waits
    // in these tests brief, as a change has to be noticed within them.
    LiveBoardWindow() { settings.pollInterval = std::chrono::milliseconds(100); }
};

// Another user's change arrives through the board's signal document: five bumps of its "rev"
// give one quiet reload that shows the change; the first snapshot gives none.
TEST_F(LiveBoardWindow, FiveRevisionBumpsGiveOneQuietReload)
{
    ASSERT_NE(openSharedBoard(), nullptr);
    auto* pane = window->workspaceWindow()->knowledgeContent()->tasksPane();
    auto& board = *pane->board();
    // The first snapshot only records the revision.
    QTest::qWait(700);
    // The one load is the board's own opening. A first snapshot taken for a change would have made
    // it two.
    EXPECT_EQ(board.reloads(), 1u);

    // Writes go straight to the store and not through the window's model, so the window can only
    // learn of them through the signal.
    auto db = backend().local->firestore("demoschool");
    ASSERT_TRUE(db->document("takenTaken/sectie-klaar-01").update({{CloudBackend::FieldPath({"title"}), AnyValue("Notulen gedeeld")}}));
    const auto signal = db->document("takenSignalen/production__sectie-nederlands");
    std::int64_t rev = 100;
    // Five different revisions, 101 to 105, without a pause between them. The board must put off
    // its reload until they stop coming.
    for (int bump = 0; bump < 5; ++bump) ASSERT_TRUE(signal.set({{"rev", ++rev}}));
    ASSERT_TRUE(spinUntil([&] { return board.reloads() == 2u; }));
    // The number of reloads goes up on its own; the title has to be awaited too, as it only comes
    // with the reply.
    ASSERT_TRUE(spinUntil([&] {
        for (const auto& task : board.content()->tasks)
            if (task.title == "Notulen gedeeld") return true;
        return false;
    }));
    // A full second more, in which a late second reload would show itself.
    QTest::qWait(1000);
    EXPECT_EQ(board.reloads(), 2u) << "one reload for the burst";
    EXPECT_FALSE(board.loading()) << "quietly";

    // Gone with the screen: a pending reload never runs.
    ASSERT_TRUE(signal.set({{"rev", ++rev}}));
    // The timer is the delay between a bump and its reload. The test has to catch it while it
    // runs, otherwise there would be no pending reload to cancel.
    ASSERT_TRUE(spinUntil([&] { return board.settleTimer().isActive(); }));
    const auto sent = window->workspaceWindow()->knowledgeContent()->model().tasks().requestsSent();
    pane->closeBoard();
    // Long enough for the pending reload to have run if closing the board had not stopped it.
    QTest::qWait(900);
    EXPECT_EQ(window->workspaceWindow()->knowledgeContent()->model().tasks().requestsSent(), sent + 1) << "only the overview's reload";
}

// A slow visible reload overtaken by a quiet one: the older reply, arriving last, changes nothing
// but the end of its progress; a quiet reload that fails after overtaking a visible one leaves no
// progress running once the visible one is in.
TEST_F(TasksWindow, AnOlderReloadArrivingLastNeverOverwritesANewerOne)
{
    ASSERT_NE(openSharedBoard(), nullptr);
    auto* pane = window->workspaceWindow()->knowledgeContent()->tasksPane();
    auto& board = *pane->board();
    auto& tasks = window->workspaceWindow()->knowledgeContent()->model().tasks();
    // Counts the reads of the board; the replaced call uses it to treat the first one differently,
    // and the test to know when a read has begun.
    std::atomic<int> boardReads{0};
    std::atomic<bool> failQuiet{false};
    TakenCalls slow(tasks.services());
    slow.call = [call = slow.call, &boardReads, &failQuiet](const TakenMap& payload,
                                                            double timeout) -> std::expected<TakenMap, CloudBackend::BackendError> {
        if (*payload.at("action").stringValue() != "board") return call(payload, timeout);
        // The first read takes what the store held, then lingers on the way back.
        if (boardReads++ == 0) {
            // The order is what the test is about: the content is fetched first and delayed
            // afterwards, so it is old by the time it arrives.
            auto reply = call(payload, timeout);
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            return reply;
        }
        if (failQuiet) return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::unavailable, "lost"));
        return call(payload, timeout);
    };
    tasks.setServices(slow.services());
    const auto title = [&] {
        for (const auto& task : board.content()->tasks)
            if (task.id == "sectie-klaar-01") return task.title;
        return std::string();
    };
    // Kept only for the message, to show which title would have come back.
    const auto before = title();

    board.reload(false);
    ASSERT_TRUE(spinUntil([&] { return boardReads == 1; }));
    // Gives the slow read time to fetch the old title before the store is changed.
    QTest::qWait(100);
    auto db = backend().local->firestore("demoschool");
    ASSERT_TRUE(db->document("takenTaken/sectie-klaar-01").update({{CloudBackend::FieldPath({"title"}), AnyValue("Notulen nieuw")}}));
    // The second read does not linger and so overtakes the first one.
    board.reload(true);
    ASSERT_TRUE(spinUntil([&] { return title() == "Notulen nieuw"; }));
    EXPECT_TRUE(spinUntil([&] { return !board.loading(); })) << "the visible load ends its progress with its own reply";
    // Longer than the 600 milliseconds that the slow reply takes, so it has certainly come in when
    // the title is read again.
    QTest::qWait(900);
    EXPECT_EQ(title(), "Notulen nieuw") << "the slow reply of the store before (" << before << ") came last and was dropped";

    // Visible, then a quiet one that fails while the visible one lingers.
    failQuiet = true;
    // Starting the count again makes the next visible read the slow one for a second time.
    boardReads = 0;
    board.reload(false);
    ASSERT_TRUE(spinUntil([&] { return boardReads == 1; }));
    EXPECT_TRUE(board.loading());
    board.reload(true);
    // The second read has begun and fails at once. The visible one is still on its way and has to
    // end the progress.
    ASSERT_TRUE(spinUntil([&] { return boardReads == 2; }));
    QTest::qWait(900);
    EXPECT_FALSE(board.loading()) << "no progress left running";
    EXPECT_EQ(title(), "Notulen nieuw") << "what was shown stays";
}

// A quiet reload that fails while a visible one is still under way changes nothing: the visible
// one keeps its progress until its own reply, and only its own failure shows the load error.
TEST_F(TasksWindow, AFailedQuietReloadLeavesAVisibleOneUnderWayToItsOwnReply)
{
    ASSERT_NE(openSharedBoard(), nullptr);
    auto& board = *window->workspaceWindow()->knowledgeContent()->tasksPane()->board();
    auto& tasks = window->workspaceWindow()->knowledgeContent()->model().tasks();
    const auto unavailable = [] {
        return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::unavailable, "lost"));
    };
    // Both outcomes of the visible load. The failure of the quiet one has to be without effect in
    // either.
    for (const bool visibleFails : {false, true}) {
        SCOPED_TRACE(visibleFails ? "the visible load fails" : "the visible load succeeds");
        std::atomic<int> boardReads{0};
        std::atomic<bool> release{false};
        TakenCalls gated(tasks.services());
        gated.call = [call = gated.call, &boardReads, &release, visibleFails, unavailable](
                         const TakenMap& payload, double timeout) -> std::expected<TakenMap, CloudBackend::BackendError> {
            if (*payload.at("action").stringValue() != "board") return call(payload, timeout);
            // The first read of the board is the visible one; any read after it counts as quiet
            // and fails.
            if (boardReads++ > 0) return unavailable();
            // The visible read is held until the test lets it go.
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (visibleFails) return unavailable();
            return call(payload, timeout);
        };
        // Kept from before the replacement. The gate refers to variables of this round, so the
        // earlier services are put back before the round ends.
        const auto original = tasks.services();
        tasks.setServices(gated.services());

        board.reload(false);
        ASSERT_TRUE(spinUntil([&] { return boardReads == 1; }));
        bool quietLanded = false;
        // The callback runs when the quiet reload has ended, also when it failed, which is how the
        // test knows that the failure has been dealt with.
        board.reload(true, [&] { quietLanded = true; });
        const bool landed = spinUntil([&] { return quietLanded; });
        // Let go before the outcome is checked: if the check left the test first, the held read
        // would go on waiting without end.
        release = true;
        ASSERT_TRUE(landed);
        EXPECT_FALSE(board.loadFailed()) << "the quiet failure shows no load error";
        EXPECT_TRUE(board.loading()) << "the visible load is still under way";
        ASSERT_TRUE(spinUntil([&] { return !board.loading(); }));
        TestSupport::settle();
        // The error appears only with the visible load's own failure, so it follows the case and
        // not the quiet reload.
        EXPECT_EQ(board.loadFailed(), visibleFails);
        EXPECT_EQ(board.findChild<QPushButton*>(QStringLiteral("takenBoardRetry")) != nullptr, visibleFails);
        EXPECT_EQ(board.findChildren<TakenColumnView*>().isEmpty(), visibleFails) << "the columns show unless the visible load failed";
        grab(board, visibleFails ? "tasks-board-visible-failed.png" : "tasks-board-quiet-failed.png");
        tasks.setServices(original);
        // A visible reload over the restored services clears the error, so the second round starts
        // from a board that works.
        board.reload(false);
        ASSERT_TRUE(spinUntil([&] { return !board.loading() && !board.loadFailed(); }));
    }
}

// The same burst from a second client: the teacher's other device, on the web SDK (npm
// "firebase"), renames five tasks at once through the callable; the open board reloads once,
// quietly, and shows the new titles.
TEST_F(LiveBoardWindow, FiveSavesFromASecondClientGiveOneQuietReload)
{
    const auto sdk = TestSupport::npmCacheFolder("firebase-sdk");
    const auto node = QStandardPaths::findExecutable(QStringLiteral("node"));
    // Without node and the SDK there is no second client to run. The test then counts as skipped
    // and not as failed.
    if (node.isEmpty() || !std::filesystem::exists(sdk / "node_modules/firebase")) GTEST_SKIP() << "node or the web SDK is not installed";

    ASSERT_NE(openSharedBoard(), nullptr);
    auto* pane = window->workspaceWindow()->knowledgeContent()->tasksPane();
    auto& board = *pane->board();
    QTest::qWait(700);
    ASSERT_EQ(board.reloads(), 1u);

    // Beside the SDK's modules, so every import resolves to one copy of each package.
    const auto script = folder.path() / "second-client";
    // Works in the test's own folder, so a copy of the script and the link beside it leave the
    // source tree alone.
    std::filesystem::create_directories(script);
    std::filesystem::copy_file(std::filesystem::path(KORVANE_TASKS_TESTS) / "second-client.mjs", script / "second-client.mjs",
                               std::filesystem::copy_options::overwrite_existing);
    // A link to the modules instead of a copy. It is made only once, as creating a link that
    // exists would throw.
    if (!std::filesystem::exists(script / "node_modules")) std::filesystem::create_directory_symlink(sdk / "node_modules", script / "node_modules");
    const auto address = backend().server->address();
    auto environment = QProcessEnvironment::systemEnvironment();
    // The port is what follows the last colon of the address, so "host:8080" gives "8080". The
    // last one is taken because the host itself may contain colons.
    environment.insert(QStringLiteral("KORVANE_BACKEND_PORT"), QString::fromStdString(address.substr(address.rfind(':') + 1)));
    // The script learns everything it needs from its environment, so nothing about this run has to
    // be written into it.
    environment.insert(QStringLiteral("KORVANE_PROJECT"), QString::fromStdString(backend().local->options().projectID));
    environment.insert(QStringLiteral("KORVANE_TENANT_ID"), QStringLiteral("demoschool-tenant"));
    environment.insert(QStringLiteral("KORVANE_TENANT_KEY"), QStringLiteral("demoschool"));
    environment.insert(QStringLiteral("KORVANE_USER_EMAIL"), QString::fromLatin1(TestSupport::demoTeacher.email));
    environment.insert(QStringLiteral("KORVANE_USER_PASSWORD"), QString::fromLatin1(TestSupport::demoTeacher.password));
    environment.insert(QStringLiteral("KORVANE_BOARD"), QStringLiteral("sectie-nederlands"));
    const QStringList renamed{QStringLiteral("sectie-klaar-01"), QStringLiteral("sectie-klaar-02"), QStringLiteral("sectie-klaar-03"),
                              QStringLiteral("sectie-klaar-04"), QStringLiteral("sectie-klaar-05")};
    environment.insert(QStringLiteral("KORVANE_TASKS"), renamed.join(u','));
    environment.insert(QStringLiteral("KORVANE_SUFFIX"), QStringLiteral(" (elders)"));
    QProcess device;
    device.setProcessEnvironment(environment);
    device.setWorkingDirectory(QString::fromStdString(script.string()));
    // Errors and normal output come back as one text, which the checks below print when the script
    // has failed.
    device.setProcessChannelMode(QProcess::MergedChannels);
    // Started without waiting for it to end. The window's event loop must keep running, as the
    // board has to take in the signals meanwhile.
    device.start(node, {QString::fromStdString((script / "second-client.mjs").string())});
    // The window keeps running while the other device works.
    ASSERT_TRUE(spinUntil([&] { return device.state() == QProcess::NotRunning; }));
    const auto output = device.readAll().toStdString();
    ASSERT_EQ(device.exitCode(), 0) << output;

    // Counts by the ending the script adds, so none of the original titles has to be repeated
    // here.
    const auto renamedCount = [&] {
        return std::ranges::count_if(board.content()->tasks, [](const TakenTask& task) { return task.title.ends_with(" (elders)"); });
    };
    ASSERT_TRUE(spinUntil([&] { return renamedCount() == 5; })) << output;
    // Five saves could each have set off a reload. After this pause the number must still be two,
    // the opening load and one for the whole burst.
    QTest::qWait(1000);
    EXPECT_EQ(board.reloads(), 2u) << "one reload for the burst; " << output;
    EXPECT_FALSE(board.loading()) << "quietly";
    EXPECT_FALSE(board.error());
}

TEST_F(TasksWindow, InArabicTheBoardsColumnsAreMirrored)
{
    language->choose("ar");
    ASSERT_NE(openSharedBoard(), nullptr);
    auto* pane = window->workspaceWindow()->knowledgeContent()->tasksPane();
    TestSupport::settle();
    grab(*window, "task-board-ar.png");
    auto* todo = pane->board()->findChild<TakenColumnView*>(QStringLiteral("takenColumn:todo"));
    auto* done = pane->board()->findChild<TakenColumnView*>(QStringLiteral("takenColumn:klaar"));
    // Both columns are found by id, because their positions are what is being tested.
    ASSERT_TRUE(todo && done);
    EXPECT_GT(todo->mapTo(window.get(), QPoint()).x(), done->mapTo(window.get(), QPoint()).x()) << "the first column stands on the right";
    // The same check as for the board read from left to right; the helper measures from the right
    // when the row is mirrored.
    expectTheColumnsComeToRest(*pane->board());
}


// A board holding two labels with one id: both rows show the first of them, and renaming through
// either row changes that first label alone, leaving the copy as it came.
// The sharing rows change only the draft: a row shown ticked drops every copy of its id, a target
// row follows the list itself; the persons' line names the known persons in their own order.
TEST(TakenBoardEditorSharing, TogglesSummaryAndPrompts)
{
    TestSupport::widgetApplication();
    TestSupport::TemporaryFolder folder;
    const auto defaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
    auto language = std::make_shared<TranslationLanguage>(defaults, std::make_shared<WidgetLanguagePlatform>(), TranslationCatalogs::shared());
    L10n l10n(language);
    TakenServices services;
    // Puts a word in front of each key, so a text that came from the task boards' table can be
    // told from one of the interface.
    services.text = [](std::string_view key, const TranslationParameters&) { return "taken " + std::string(key); };
    NativeTakenModel model{services};
    TakenBoard board;
    board.id = "b1";
    board.title = "Sectie";
    board.isOwner = true;
    board.owner = "medewerkers/me";
    // One group is in the list twice, to see whether a single toggle removes both.
    board.groupIds = {"g1", "g2", "g1"};
    board.persons = {{"medewerkers/ann", "Ann"}, {"medewerkers/bo", "Bo"}, {"medewerkers/cas", "Cas"}};
    TakenBoardContext context;
    context.board = board;
    context.me = {"medewerkers/me", "Ik Zelf"};
    context.availableSchools = {{"s1", "School"}};
    NativeTakenBoardEditor editor(model, context, l10n);
    using Ids = std::vector<std::string>;

    EXPECT_EQ(editor.titleField()->placeholderText().toStdString(), "taken TAKEN.BOARD.NAME") << "the task boards' own texts";
    // The heading depends on the brand the program runs as, so the expectation is chosen the same
    // way.
    EXPECT_EQ(editor.schoolsHeader(),
              l10n.text(NativeBrand::current().isSchool() ? "TAKEN.BOARD.SHARE_SCHOOLS" : "TAKEN.BOARD.SHARE_LOCATIONS"));

    // The second argument says how the row is shown at that moment. Ticked means take away,
    // unticked means add, whatever the list itself holds.
    editor.toggleGroup("g1", true);
    EXPECT_EQ(editor.draft().groupIds, (Ids{"g2"})) << "both copies go";
    editor.toggleGroup("g3", false);
    EXPECT_EQ(editor.draft().groupIds, (Ids{"g2", "g3"}));

    // Each target names a list of the draft by a pointer to member, with its start and what it
    // holds after one and after two toggles.
    struct {
        std::vector<std::string> TakenBoardDraft::* list;
        Ids start, afterFirst, afterSecond;
    } targets[] = {
        {&TakenBoardDraft::schoolIds, {"s1", "s2"}, {"s2"}, {"s2", "s1"}},
        {&TakenBoardDraft::departmentIds, {}, {"s1"}, {}},
    };
    for (const auto& c : targets) {
        auto draft = editor.draft();
        draft.*c.list = c.start;
        editor.setDraft(draft);
        // Here no state is passed along: the list decides. From "s1, s2" the first toggle leaves
        // "s2", and the second appends to give "s2, s1", so the original order does not come back.
        editor.toggleTarget("s1", c.list);
        EXPECT_EQ(editor.draft().*c.list, c.afterFirst);
        editor.toggleTarget("s1", c.list);
        EXPECT_EQ(editor.draft().*c.list, c.afterSecond);
    }

    auto draft = editor.draft();
    draft.managerIds = {"medewerkers/ann"};
    draft.personIds = {"medewerkers/cas", "medewerkers/unknown", "medewerkers/ann"};
    editor.setDraft(draft);
    // Adding one manager and removing the other leaves only the new one. The shown state is again
    // given by the caller.
    editor.toggleManager("medewerkers/bo", false);
    editor.toggleManager("medewerkers/ann", true);
    EXPECT_EQ(editor.draft().managerIds, (Ids{"medewerkers/bo"}));
    // The order of choosing was Cas, an unknown id and Ann. The line follows the board's list of
    // persons instead, so Ann comes first.
    EXPECT_EQ(editor.personsSummary(), "Ann, Cas") << "the known persons' order; an unknown id adds nothing";
    draft = editor.draft();
    draft.personIds = {"medewerkers/unknown"};
    editor.setDraft(draft);
    // Only an unknown id is chosen, so there is no name to show and the line is empty instead of
    // showing the id.
    EXPECT_EQ(editor.personsSummary(), "");
}

TEST(TakenBoardEditorLabels, ARowEditsTheFirstLabelWithItsId)
{
    TestSupport::widgetApplication();
    TestSupport::TemporaryFolder folder;
    const auto defaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
    auto language = std::make_shared<TranslationLanguage>(defaults, std::make_shared<WidgetLanguagePlatform>(), TranslationCatalogs::shared());
    L10n l10n(language);
    // Services without any call are enough, as the draft is changed without the backend.
    NativeTakenModel model{TakenServices{}};
    TakenBoard board;
    board.id = "b1";
    board.title = "Sectie";
    board.isOwner = true;
    board.owner = "medewerkers/me";
    board.columns = {{"c1", "Open", false}};
    // The first two labels have the same id but another title and colour, which makes it visible
    // which of the two a row shows.
    board.labels = {{"l1", "Eerste", "ff0000"}, {"l1", "Kopie", "00ff00"}, {"l2", "Ander", "0000ff"}};
    TakenBoardContext context;
    context.board = board;
    context.me = {"medewerkers/me", "Ik Zelf"};
    NativeTakenBoardEditor editor(model, context, l10n);
    editor.show();
    std::vector<QLineEdit*> names;
    // Each label row has one text field, collected here in the order of the rows.
    for (auto* row : editor.findChildren<QWidget*>(QStringLiteral("takenBoardLabel")))
        if (auto* name = row->findChild<QLineEdit*>()) names.push_back(name);
    ASSERT_EQ(names.size(), 3u);
    std::vector<QString> shown;
    for (auto* name : names) shown.push_back(name->text());
    // The second row shows the first label's title although it stands for the copy: a row finds
    // its label by id, and the first match wins.
    EXPECT_EQ(shown, (std::vector<QString>{"Eerste", "Eerste", "Ander"}));
    names[1]->setFocus();
    // The cursor is put at the end without selecting, so the typed character is added and the old
    // title stays.
    names[1]->end(false);
    QTest::keyClicks(names[1], QStringLiteral("!"));
    const auto& labels = editor.draft().labels;
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0].title, "Eerste!");
    EXPECT_EQ(labels[1].title, "Kopie") << "the copy is left as it came";
    EXPECT_EQ(labels[2].title, "Ander");

    // Adding stops at thirty labels; deleting one (every copy of its id) offers it again.
    auto* add = editor.findChild<QPushButton*>(QStringLiteral("takenBoardAddLabel"));
    ASSERT_NE(add, nullptr);
    while (add->isEnabled() && editor.draft().labels.size() < 40) QTest::mouseClick(add, Qt::LeftButton);
    // The bound of 40 in the loop only keeps it from running on if the button should never switch
    // off; the limit itself is thirty.
    EXPECT_EQ(editor.draft().labels.size(), 30u);
    EXPECT_FALSE(add->isEnabled());
    QApplication::processEvents();
    // The first label row belongs to the id that occurs twice.
    auto* remove = editor.findChild<QWidget*>(QStringLiteral("takenBoardLabel"))->findChild<QToolButton*>(QStringLiteral("takenBoardLabelDelete"));
    ASSERT_NE(remove, nullptr);
    remove->click();
    // The rows are rebuilt after a deletion, and the add button comes back once there is room
    // again.
    ASSERT_TRUE(spinUntil([&] { return add->isEnabled(); }));
    // Thirty labels less the two with the same id.
    EXPECT_EQ(editor.draft().labels.size(), 28u) << "both labels with the first id are gone";
    EXPECT_EQ(std::ranges::count(editor.draft().labels, std::string("l1"), &TakenLabel::id), 0);
}

// A board holding two columns with one id: both rows show the first of them, stand at its place,
// and renaming or switching done through either row changes that first column alone.
TEST(TakenBoardEditorColumns, ARowEditsTheFirstColumnWithItsId)
{
    TestSupport::widgetApplication();
    TestSupport::TemporaryFolder folder;
    const auto defaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
    auto language = std::make_shared<TranslationLanguage>(defaults, std::make_shared<WidgetLanguagePlatform>(),
                                                          TranslationCatalogs::shared());
    L10n l10n(language);
    NativeTakenModel model{TakenServices{}};
    TakenBoard board;
    board.id = "b1";
    board.title = "Sectie";
    board.isOwner = true;
    board.owner = "medewerkers/me";
    // First and last share an id but differ in title and in their done flag, so each part of a row
    // shows which column it reads.
    board.columns = {{"c1", "Eerste", false}, {"c2", "Midden", false}, {"c1", "Kopie", true}};
    TakenBoardContext context;
    context.board = board;
    context.me = {"medewerkers/me", "Ik Zelf"};
    NativeTakenBoardEditor editor(model, context, l10n);
    editor.show();
    // Rows of an earlier build may still be children of the editor, so only the visible ones are
    // taken.
    const auto rows = [&] {
        std::vector<QWidget*> shown;
        for (auto* row : editor.findChildren<QWidget*>(QStringLiteral("takenBoardColumn")))
            if (row->isVisibleTo(&editor)) shown.push_back(row);
        return shown;
    };
    const auto part = [](QWidget* row, const char* name) {
        return row->findChild<QToolButton*>(QString::fromLatin1(name));
    };
    auto shown = rows();
    ASSERT_EQ(shown.size(), 3u);
    std::vector<std::string> titles;
    std::vector<bool> done, up, down;
    for (auto* row : shown) {
        titles.push_back(row->findChild<QLineEdit*>()->text().toStdString());
        done.push_back(row->findChild<QCheckBox*>()->isChecked());
        up.push_back(part(row, "takenBoardColumnUp")->isEnabled());
        down.push_back(part(row, "takenBoardColumnDown")->isEnabled());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Eerste", "Midden", "Eerste"}));
    EXPECT_EQ(done, (std::vector<bool>{false, false, false}));
    // The last row is a copy of the column at index 0, so its arrow up is off as if it stood
    // there, and its arrow down is on although no row follows it.
    EXPECT_EQ(up, (std::vector<bool>{false, true, false})) << "the copy stands where its first column does";
    EXPECT_EQ(down, (std::vector<bool>{true, true, true}));

    auto* copyName = shown[2]->findChild<QLineEdit*>();
    copyName->setFocus();
    copyName->end(false);
    // The rename goes through the copy's own row and still has to end up in the first column.
    QTest::keyClicks(copyName, QStringLiteral("!"));
    shown[2]->findChild<QCheckBox*>()->click();
    // Title and done flag have changed at index 0 only. The column at index 2 was done from the
    // start and keeps its own title.
    const auto expected =
        std::vector<TakenColumn>{{"c1", "Eerste!", true}, {"c2", "Midden", false}, {"c1", "Kopie", true}};
    EXPECT_EQ(editor.draft().columns, expected) << "the copy is left as it came";
}

// The column controls: add appends an open unnamed column, the arrows swap one place and stop at
// the ends, and delete drops every column with the row's id.
TEST(TakenBoardEditorColumns, TheControlsAddMoveAndDelete)
{
    TestSupport::widgetApplication();
    TestSupport::TemporaryFolder folder;
    const auto defaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
    auto language = std::make_shared<TranslationLanguage>(defaults, std::make_shared<WidgetLanguagePlatform>(),
                                                          TranslationCatalogs::shared());
    L10n l10n(language);
    NativeTakenModel model{TakenServices{}};
    TakenBoard board;
    board.id = "b1";
    board.title = "Sectie";
    board.isOwner = true;
    board.owner = "medewerkers/me";
    // The id "a" stands at index 0 and 2, which makes both moving and deleting by id visible in
    // the steps below.
    board.columns = {{"a", "A", false}, {"b", "B", false}, {"a", "A2", false}, {"c", "C", true}};
    TakenBoardContext context;
    context.board = board;
    context.me = {"medewerkers/me", "Ik Zelf"};
    NativeTakenBoardEditor editor(model, context, l10n);
    editor.show();
    const auto ids = [&] {
        std::vector<std::string> all;
        for (const auto& column : editor.draft().columns)
            all.push_back(column.id);
        return all;
    };
    const auto rows = [&] {
        std::vector<QWidget*> shown;
        for (auto* widget : editor.findChildren<QWidget*>(QStringLiteral("takenBoardColumn")))
            if (widget->isVisibleTo(&editor)) shown.push_back(widget);
        return shown;
    };
    // Waits until there are as many visible rows as columns in the draft, so the button belongs to
    // the present build. The pointer is not kept, as the click rebuilds the rows.
    const auto click = [&](std::size_t row, const char* name) {
        // The rows a change rebuilt come into view once the events have run.
        QApplication::processEvents();
        ASSERT_TRUE(spinUntil([&] { return rows().size() == editor.draft().columns.size(); }));
        const auto shown = rows();
        ASSERT_LT(row, shown.size());
        auto* button = shown[row]->findChild<QToolButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(button && button->isEnabled()) << name << " on row " << row;
        button->click();
        QApplication::processEvents();
    };
    using Ids = std::vector<std::string>;
    // The steps build on each other. In the third, row 3 has the id "a", whose first column stands
    // at index 0, so that one moves: "a, c, b, a" becomes "c, a, b, a". The last step then removes
    // both columns with that id.
    const struct {
        std::size_t row;
        const char* button;
        Ids after;
    } steps[] = {
        {3, "takenBoardColumnUp", {"a", "b", "c", "a"}},
        {1, "takenBoardColumnDown", {"a", "c", "b", "a"}},
        {3, "takenBoardColumnDown", {"c", "a", "b", "a"}},
        {1, "takenBoardColumnDelete", {"c", "b"}},
    };
    for (const auto& step : steps) {
        click(step.row, step.button);
        EXPECT_EQ(ids(), step.after) << step.button << " on row " << step.row;
    }
    // Out of range the operations leave the order alone.
    editor.moveColumnUp(0);
    // Index 1 is the last of the two columns and 7 lies beyond the list; both must be ignored.
    editor.moveColumnDown(1);
    editor.moveColumnDown(7);
    QApplication::processEvents();
    EXPECT_EQ(ids(), (Ids{"c", "b"}));

    editor.addColumnButton()->click();
    ASSERT_EQ(editor.draft().columns.size(), 3u);
    const auto& added = editor.draft().columns.back();
    EXPECT_TRUE(added.title.empty());
    EXPECT_FALSE(added.isDone);
    // The new column gets an id of its own at once, in lower-case hexadecimal groups of 8, 4, 4, 4
    // and 12, so its row can be found by id before it has a title.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(QString::fromStdString(added.id))
                    .hasMatch())
        << added.id;
    EXPECT_FALSE(editor.saveButton()->isEnabled()) << "the new column has no name yet";

    // The accessor of a gone id reads an empty open column and writes nothing.
    const auto before = editor.draft().columns;
    // An accessor reads and writes one column by id. A row can outlive its column for a moment, so
    // it has to cope with an id that is gone.
    const auto gone = editor.columnAccessor("gone");
    EXPECT_EQ(gone.get(), (TakenColumn{"gone", {}, false}));
    gone.set({"gone", "X", true});
    EXPECT_EQ(editor.draft().columns, before);
}

// A comment's header is its author, then its local time in the locale's own order of day, month
// and year; a time the reader cannot take whole leaves the author alone.
TEST(TakenCommentRows, TheHeaderWritesTheTimeInTheLocalesOwnOrder)
{
    TestSupport::widgetApplication();
    // A quarter past three in the afternoon here, whatever the machine's time zone.
    const auto afternoon = QDateTime(QDate(2026, 3, 4), QTime(15, 15)).toUTC();
    // The format is spelled out with three digits of milliseconds and a Z, the form of a time in
    // UTC.
    const auto withMilliseconds = afternoon.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")).toStdString();
    // The same moment written with an offset of one hour. It must give the same header, so the
    // offset has to be counted in.
    const auto withOffset = afternoon.toOffsetFromUtc(3600).toString(Qt::ISODateWithMs).toStdString();
    // Month names and the order of the parts differ per locale. An empty list of parts means that
    // only the author may show: a time without fractions, an empty one and a plain word cannot be
    // read.
    const struct {
        QLocale locale;
        std::string createdAt;
        QStringList parts;
    } cases[] = {
        {QLocale(QLocale::Dutch, QLocale::Netherlands), withMilliseconds, {QStringLiteral("Sanne \u00B7 4 mrt. 2026 15:15")}},
        {QLocale(QLocale::English, QLocale::UnitedStates), withMilliseconds, {QStringLiteral("Sanne \u00B7 Mar 4, 2026 3:15"), QStringLiteral("PM")}},
        {QLocale(QLocale::Hungarian, QLocale::Hungary), withMilliseconds, {QStringLiteral("Sanne \u00B7 2026. m\u00E1rc. 4. 15:15")}},
        {QLocale(QLocale::Dutch, QLocale::Netherlands), withOffset, {QStringLiteral("Sanne \u00B7 4 mrt. 2026 15:15")}},
        {QLocale(QLocale::Dutch, QLocale::Netherlands), afternoon.toString(Qt::ISODate).toStdString(), {}},
        {QLocale(QLocale::Dutch, QLocale::Netherlands), "", {}},
        {QLocale(QLocale::Dutch, QLocale::Netherlands), "gisteren", {}},
    };
    for (const auto& test : cases) {
        // The row is given its locale, so the header does not depend on the settings of the
        // machine.
        const TakenCommentRow row({"c1", "Sanne", false, "Komt goed.", test.createdAt}, test.locale);
        const auto header = row.header()->text();
        const auto context = test.locale.name().toStdString() + " " + test.createdAt + ": " + header.toStdString();
        if (test.parts.isEmpty()) {
            EXPECT_EQ(header, QStringLiteral("Sanne")) << context;
            continue;
        }
        // The American time is compared in two parts, because the character between the minutes
        // and "PM" need not be a plain space.
        EXPECT_TRUE(header.startsWith(test.parts.front())) << context;
        for (const auto& part : test.parts) EXPECT_TRUE(header.contains(part)) << context;
    }
}

} // namespace
} // namespace Korvane
