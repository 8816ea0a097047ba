// A real drag on a real X display (Xvfb): the pointer driven by xdotool picks up a card of the
// shared board and lets it go over another column, which then holds it, saved through
// korvane-backend.

#include "Korvane/Knowledge/KnowledgeContent.h"
#include "Korvane/Tasks/NativeTakenBoardView.h"
#include "Korvane/Tasks/KnowledgeTasksPane.h"
#include "Korvane/Tasks/TasksOverview.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "support/SignedInWindow.h"

#include <QApplication>
#include <QListWidget>
#include <QProcess>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using SessionTesting::spinUntil;

// Adds nothing to its base; a suite name of its own lets this test be filtered and run apart from
// the offscreen ones, which need no pointer.
class TaskBoardDrag : public TestSupport::SignedInWindowTest {};

TEST_F(TaskBoardDrag, XdotoolDragsACardIntoAnotherColumn)
{
    auto& shown = openWindow(TestSupport::WindowOptions{QSize(1100, 800)});
    const auto& entries = shown.workspace().navigationEntries();
    const auto entry = std::ranges::find(entries, std::string("SHARED.NAVIGATION.KENNISBANK"), &NavigationEntry::titleKey);
    ASSERT_NE(entry, entries.end());
    shown.workspace().setDestination(entry->destination);
    // The screen takes its model once it is shown.
    SessionTesting::spinUntil([&] { return shown.knowledgeContent() != nullptr; });
    auto* hub = shown.knowledgeContent();
    ASSERT_NE(hub, nullptr);
    ASSERT_TRUE(spinUntil([&] { return hub->model().state().loaded && !hub->model().loading(); }));
    const auto items = hub->sidebar()->findItems(QString::fromStdString(l10n->text("KENNISBANK.VIEWS.TAKEN")), Qt::MatchStartsWith);
    ASSERT_EQ(items.size(), 1);
    hub->sidebar()->setCurrentItem(items.value(0));
    ASSERT_TRUE(spinUntil([&] { return hub->tasksPane() && hub->model().tasks().overview().has_value(); }));
    auto* pane = hub->tasksPane();
    pane->openBoard("sectie-nederlands");
    // The order of the checks matters: board() is null until the pane has made the view, and
    // content() stays empty until the first load is in.
    ASSERT_TRUE(spinUntil([&] { return pane->board() && pane->board()->content() && !pane->board()->loading(); }));
    auto& board = *pane->board();
    window->activateWindow();
    TestSupport::settle();

    auto* card = board.findChild<TakenCard*>(QStringLiteral("takenCard:sectie-informatieavond"));
    auto* target = board.findChild<TakenColumnView*>(QStringLiteral("takenColumn:bezig"));
    ASSERT_TRUE(card && target);
    // Global coordinates, because xdotool moves the pointer of the whole X screen and knows
    // nothing of the widget.
    const auto from = card->mapToGlobal(card->rect().center());
    const auto to = target->mapToGlobal(QPoint(target->width() / 2, target->height() - 120));
    // The first move of 12 by 12 pixels, with the button held, exceeds Qt's default start distance
    // of 10, so the press becomes a drag. The last move of 3 pixels gives the target one more move
    // event before the release. The pauses let the application handle each step.
    const auto script = QStringLiteral("sleep 0.3; xdotool mousemove %1 %2 sleep 0.2 mousedown 1 sleep 0.2 mousemove %3 %4 sleep 0.2 "
                                       "mousemove %5 %6 sleep 0.3 mousemove %7 %8 sleep 0.3 mouseup 1")
                            .arg(from.x()).arg(from.y()).arg(from.x() + 12).arg(from.y() + 12).arg(to.x()).arg(to.y())
                            .arg(to.x() + 3).arg(to.y() + 3);
    // Detached, as the test must keep running its event loop for the drag to be seen. True only
    // means that sh started; if xdotool fails, the next wait times out.
    ASSERT_TRUE(QProcess::startDetached(QStringLiteral("sh"), {QStringLiteral("-c"), script}));
    const auto column = [&] {
        for (const auto& task : board.content()->tasks)
            if (task.id == "sectie-informatieavond") return task.columnId;
        return std::string();
    };
    ASSERT_TRUE(spinUntil([&] { return column() == "bezig"; })) << "the drop moved the card";
    // The card moves locally first. A time stamp other than the seeded one shows that the stored
    // task has come back, so the column is read again after it.
    ASSERT_TRUE(spinUntil([&] {
        for (const auto& task : board.content()->tasks)
            if (task.id == "sectie-informatieavond") return task.updatedAt != "2026-12-03T09:00:00.000000Z";
        return false;
    }));
    EXPECT_EQ(column(), "bezig") << "the backend kept it";
    EXPECT_FALSE(board.error());
    TestSupport::grab(*window, "task-board-dragged.png");
}

} // namespace
} // namespace Korvane
