// Shift+Ctrl+N in the knowledge hub: the page's own key answers before the File menu's, as a
// view's key does, and the menu's item has the key wherever the page does not take it.

#include "Korvane/App/AppMenuBar.h"
#include "Korvane/Knowledge/KnowledgeNoteEditor.h"
#include "Korvane/Localisation/L10n.h"

#include "KnowledgeWindowTest.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

TEST_F(KnowledgeWindow, ShiftControlNMakesANoteInTheNotesViewAndIsTheMenusElsewhere)
{
    auto& hub = openHub();
    auto* window = hub.window();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    // The application's menu bar, as the program gives the window one.
    auto* bar = new AppMenuBar(*l10n, window);
    bar->rebuild();
    // Shown, as the window's layout shows it: only then are its keys live.
    bar->show();
    // The menus rebuild themselves after changes: the item is looked up each time.
    const auto menuKeys = [bar] {
        auto* newChatInFolder = bar->action(AppCommands::Command::newChatInFolder);
        return newChatInFolder ? newChatInFolder->shortcut() : QKeySequence(QStringLiteral("none"));
    };
    const QKeySequence keys(Qt::CTRL | Qt::SHIFT | Qt::Key_N);
    ASSERT_EQ(menuKeys(), keys);

    hub.showView(KnowledgeView::notes);
    TestSupport::settle();
    ASSERT_TRUE(hub.newNoteButton()->isVisible());
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    // A button's key clicks it as a short animated press.
    ASSERT_TRUE(SessionTesting::spinUntil([&] { return hub.sheetDialog() != nullptr; })) << "the notes view's key makes a new note";
    auto* editor = qobject_cast<NoteEditorSheet*>(hub.sheetDialog());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), text("DOCUMENTATIE.PERSONAL.NEW_TITLE"));
    EXPECT_TRUE(menuKeys().isEmpty()) << "the File menu's item gives the key up meanwhile";
    editor->reject();
    TestSupport::settle();

    // Without the new-note button the menu's item takes the key back as it is pressed.
    hub.showView(KnowledgeView::overview);
    TestSupport::settle();
    ASSERT_FALSE(hub.newNoteButton()->isVisible());
    QKeyEvent pressed(QEvent::ShortcutOverride, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::sendEvent(window, &pressed);
    EXPECT_EQ(menuKeys(), keys);
    delete bar;
}

} // namespace
} // namespace Korvane
