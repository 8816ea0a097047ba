// The menu bar, the command palette and the shortcuts overview as they are drawn, grabbed to
// pictures under the offscreen platform.

#include "Korvane/App/AppMenuBar.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Window/CommandPaletteView.h"
#include "Korvane/Window/HelpMenu.h"
#include "Korvane/Window/ShortcutsOverview.h"
#include "Korvane/Workspace/AppModel.h"
#include "Korvane/Workspace/LogbookSheet.h"
#include "Korvane/Workspace/WorkspaceCommandsFixture.h"
#include "support/SymbolInk.h"
#include "support/WidgetApplication.h"

#include "CloudBackend/Local/LocalBackend.h"

#include <QApplication>
#include <QImage>
#include <QFontInfo>
#include <QFormLayout>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <cstdlib>

namespace Korvane {
namespace {

using Command = AppCommands::Command;

using TestSupport::application;

// Renders the widget without needing it on screen, writes the picture under the system's temporary
// directory, where a later grab of the same name replaces it, and hands the image back so that a
// test can read its pixels. Tests use widget coordinates as pixel coordinates, which holds at a
// device pixel ratio of 1.
QImage grab(QWidget& widget, const std::string& name)
{
    auto image = widget.grab().toImage();
    image.save(QString::fromStdString((std::filesystem::temp_directory_path() / name).string()));
    return image;
}

// Builds an offline chat whose age is counted back from the moment of the call: 90 gives a last
// change an hour and a half ago. The folder is optional, and an empty title is passed on as it is.
ChatSummary chat(std::string id, std::string title, std::int64_t minutesAgo, std::optional<std::string> folder = std::nullopt)
{
    ChatSummary summary;
    summary.id = std::move(id);
    summary.titel = std::move(title);
    summary.lastModified = std::chrono::system_clock::now() - std::chrono::minutes(minutesAgo);
    summary.workingDirectory = std::move(folder);
    summary.offline = true;
    return summary;
}

// Gives each test a fresh workspace model with a known chat list. The texts, the language and the
// recording run and voice controllers that the tests reach for come from the base fixture.
class CommandSheetsScreen : public Testing::WorkspaceCommandsFixture {
protected:
    // The application object has to exist before a widget is made, and the base fixture has to be
    // set up before it is asked for a workspace. The three chats run from newest to oldest; one
    // has a folder and one has an empty title, so row positions in the tests below depend on this
    // list.
    void SetUp() override
    {
        application();
        WorkspaceCommandsFixture::SetUp();
        model = workspace();
        model->chats().setOfflineChats({chat("cafe", "Café plans", 5, "/home/me/menu"), chat("report", "Quarterly report", 90),
                                        chat("untitled", "", 3000)});
    }
    // The shared application model outlives a single test and was handed a raw pointer, so the
    // workspace is withdrawn before the fixture destroys it. This also runs after tests that never
    // set a workspace.
    void TearDown() override { AppModel::shared().withdraw(model.get()); }

    // Owned here and lent out by pointer or reference. The bars, palettes and menus are locals of
    // a test body, so they are gone before the model is.
    std::unique_ptr<WorkspaceModel> model;
};

// Goes through the bar in two states: first with no workspace, where a command that needs one is
// disabled while the update check stays enabled, then with a workspace whose open chat is busy,
// where the items and their keys come to life.
TEST_F(CommandSheetsScreen, MenusFollowTheFocusedWorkspaceWithThisPlatformsKeys)
{
    // Declared before the bar, which is its child but lives on the stack: destruction runs in
    // reverse, so the bar detaches itself first and the window does not try to delete it.
    QWidget window;
    AppMenuBar bar(*l10n, &window);
    bar.rebuild();
    ASSERT_NE(bar.action(Command::newChat), nullptr);
    EXPECT_FALSE(bar.action(Command::newChat)->isEnabled()) << "no workspace yet";
    EXPECT_TRUE(bar.action(Command::checkUpdates)->isEnabled());

    AppModel::shared().setWorkspace(model.get());
    model->setDestination(Destination::chat("cafe"));
    // Set after the destination and without a notification, so the enabled stop item expected
    // below depends on the bar refreshing while events are processed, not at the moment the
    // destination changes.
    runs->busy = {"cafe"};
    QApplication::processEvents();
    // Looked up after the events have run, because a refresh may replace the action objects and a
    // pointer taken earlier could be stale.
    auto* stop = bar.action(Command::stopTask);
    ASSERT_NE(stop, nullptr);
    EXPECT_TRUE(stop->isEnabled());
    // Both sides are written in the platform's native form, so the comparison holds wherever the
    // test runs, whatever the modifier is called there.
    EXPECT_EQ(stop->shortcut().toString(QKeySequence::NativeText), QKeySequence(Qt::CTRL | Qt::Key_Period).toString(QKeySequence::NativeText));
    EXPECT_EQ(bar.action(Command::newChatInFolder)->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    stop->trigger();
    EXPECT_EQ(runs->stopped, std::vector<std::string>{"cafe"}) << "the menu stops the run itself";
    // Stopping goes straight to the run controller; nothing may be left pending on the model for a
    // view to pick up later.
    EXPECT_EQ(model->pendingCommand(), std::nullopt);

    // The palette's key opens the sheet's flag; the overview's only opens.
    bar.action(Command::commandPalette)->trigger();
    EXPECT_TRUE(model->showsCommandPalette());

    // The chat menu is found by position, the third in the bar, so a menu inserted before it would
    // shift this index. It is never popped up, hence the explicit size adjustment before the grab.
    auto* chatMenu = bar.actions().at(2)->menu();
    ASSERT_NE(chatMenu, nullptr);
    chatMenu->adjustSize();
    const auto image = grab(*chatMenu, "korvane-chat-menu.png");
    EXPECT_FALSE(image.isNull());
    // No layout manages the bar inside this plain window, so it gets its width and its hinted
    // height by hand before it is drawn.
    window.resize(700, 40);
    window.show();
    bar.resize(700, bar.sizeHint().height());
    EXPECT_FALSE(grab(bar, "korvane-menu-bar.png").isNull());
}

// Starts from a bar where both items are disabled, then changes the fake controllers and lets them
// notify. Place and workspace stay the same from there on, so a changed item can be traced to a
// notification.
TEST_F(CommandSheetsScreen, TheVoiceAndStopItemsFollowTheirControllersWithoutAMenuOpened)
{
    QWidget window;
    AppMenuBar bar(*l10n, &window);
    AppModel::shared().setWorkspace(model.get());
    model->setDestination(Destination::chat("cafe"));
    QApplication::processEvents();
    ASSERT_NE(bar.action(Command::voice), nullptr);
    // The baseline matters: without it, an item that was enabled from the start would pass the
    // checks that follow the notifications.
    EXPECT_FALSE(bar.action(Command::voice)->isEnabled());
    EXPECT_FALSE(bar.action(Command::stopTask)->isEnabled());

    // Nothing but the controllers change: no new place, no menu opened.
    voice->startable = true;
    // Changing the fake's field tells nobody; the notification is what makes the bar look again,
    // and the events processed afterwards let it do so.
    voice->notify();
    runs->busy = {"cafe"};
    runs->notify();
    QApplication::processEvents();
    auto* start = bar.action(Command::voice);
    EXPECT_TRUE(start->isEnabled()) << "the voice key can start a conversation";
    // One command stands for both halves of the conversation, and the object name tells which half
    // the item currently offers.
    EXPECT_EQ(start->objectName(), "NATIVE.VOICE.START");
    EXPECT_TRUE(bar.action(Command::stopTask)->isEnabled()) << "the stop key follows the chat's busy state";
    start->trigger();
    // The conversation is started for the chat that is open, so the recorded id is that of the
    // destination set above.
    EXPECT_EQ(voice->started, std::vector<std::optional<std::string>>{"cafe"});

    voice->active = true;
    voice->notify();
    QApplication::processEvents();
    auto* end = bar.action(Command::voice);
    EXPECT_EQ(end->objectName(), "NATIVE.VOICE.END");
    auto* chatMenu = bar.actions().at(2)->menu();
    chatMenu->adjustSize();
    EXPECT_FALSE(grab(*chatMenu, "korvane-chat-menu-voice-active.png").isNull());
    // No events are processed between this trigger and the next one. Doing so would let the bar
    // refresh, and the case of an outdated item checked below would be lost.
    end->trigger();
    EXPECT_FALSE(voice->active) << "the same key ends the conversation";

    // A key that arrives before the next rebuild acts on the state of now: the item still titled
    // "end" starts a new conversation once the last one has ended.
    end->trigger();
    EXPECT_EQ(voice->started, (std::vector<std::optional<std::string>>{"cafe", "cafe"}));
}

// Follows one palette through a session: its opening state, a query that matches a chat, a query
// that matches an action, and a return to the empty query from which a chat is run by keyboard.
TEST_F(CommandSheetsScreen, ThePaletteFindsAccentedTitlesAndRunsTheChosenItem)
{
    CommandPaletteView palette(*model, *l10n, {[] {}, {}});
    palette.show();
    QApplication::processEvents();
    EXPECT_EQ(palette.selection(), std::optional<std::string>("chat:cafe")) << "the first chat is selected on opening";
    const auto opened = grab(palette, "korvane-command-palette.png");
    // Every chat and action row leads with its symbol: a 16-point square of ink, then a gap, then the title.
    const auto ink = [&](int row, int from, int to) {
        // Item rectangles are relative to the list's viewport while the picture is of the whole
        // palette, so the corner is mapped before pixels are read.
        const auto rect = palette.list()->visualRect(palette.list()->model()->index(row, 0));
        const auto corner = palette.list()->viewport()->mapTo(&palette, rect.topLeft());
        // Sampled two pixels inside the row's corner, left of where the symbol begins, so it gives
        // the row's own ground. Every pixel that differs from it counts as ink.
        const QColor background = opened.pixelColor(corner + QPoint(2, 2));
        int count = 0;
        for (int y = 0; y < rect.height(); ++y)
            for (int x = from; x < to; ++x)
                if (opened.pixelColor(corner + QPoint(x, y)) != background) ++count;
        return count;
    };
    // Row 2 is a chat and row 5 an action, counting the section headers as rows. Neither is the
    // selected first chat, whose highlight would change the ground. Columns 12 to 27 must hold the
    // symbol and columns 29 to 34 must be blank; column 28 is left out of both ranges.
    for (const int row : {2, 5}) {
        EXPECT_GT(ink(row, 12, 28), 10) << "row " << row << ": the symbol";
        EXPECT_EQ(ink(row, 29, 35), 0) << "row " << row << ": the gap before the title";
    }

    // Capitals without the accent must still find the title written with one, so matching ignores
    // both case and diacritics.
    QTest::keyClicks(palette.search(), "CAFE");
    ASSERT_EQ(palette.sections().chats.size(), 1u);
    EXPECT_EQ(palette.sections().chats.front().chat()->titel, "Café plans");
    grab(palette, "korvane-command-palette-cafe.png");

    // Typed keys are added to what the field holds, so without clearing the query would become the
    // two words run together and match neither.
    palette.search()->clear();
    QTest::keyClicks(palette.search(), "sett");
    EXPECT_TRUE(palette.sections().actionsFirst);
    EXPECT_EQ(palette.selection(), std::optional<std::string>("action:settings"));
    const auto image = grab(palette, "korvane-command-palette-actions.png");
    // The selected row is drawn highlighted under the header of the actions section.
    const auto selected = palette.list()->visualRect(palette.list()->currentIndex());
    // The sample lies at half the row's height and a sixth of its width from the left: in a row
    // 600 wide, 300 minus 200 gives 100. The colour is compared exactly, so the point has to hit
    // the highlighted ground and not a letter.
    const auto centre = palette.list()->viewport()->mapTo(&palette, selected.center() - QPoint(selected.width() / 3, 0));
    EXPECT_EQ(image.pixelColor(centre).rgb(), palette.palette().color(QPalette::Highlight).rgb());

    // Up followed by Down has to end on the item it began with.
    QTest::keyClick(palette.search(), Qt::Key_Up);
    QTest::keyClick(palette.search(), Qt::Key_Down);
    EXPECT_EQ(palette.selection(), std::optional<std::string>("action:settings"));
    palette.search()->clear();
    // Clearing the query puts the selection back on the first chat, so one Down reaches the
    // second, the report, and Return runs that one and closes the palette.
    QTest::keyClick(palette.search(), Qt::Key_Down);
    QTest::keyClick(palette.search(), Qt::Key_Return);
    EXPECT_EQ(model->destination(), Destination::chat("report"));
    EXPECT_FALSE(palette.isVisible());
}

// A double click runs the row it selects.
TEST_F(CommandSheetsScreen, ADoubleClickedRowIsRun)
{
    CommandPaletteView palette(*model, *l10n, {[] {}, {}});
    palette.show();
    QApplication::processEvents();
    const auto* rows = palette.list()->model();
    // Walks the rows, headers included, until the displayed title matches. If there is no match
    // the counter ends equal to the row count, which the assertion below turns into a failure
    // before the index is used.
    int row = 0;
    while (row < rows->rowCount() && rows->index(row, 0).data(Qt::DisplayRole).toString() != QStringLiteral("Quarterly report")) ++row;
    ASSERT_LT(row, rows->rowCount());
    const auto centre = palette.list()->visualRect(rows->index(row, 0)).center();
    // Mouse events of an item view are received by its viewport, and the row's rectangle is
    // already in those coordinates, so no mapping is needed. The single click selects, the double
    // click runs.
    QTest::mouseClick(palette.list()->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(palette.list()->viewport(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(model->destination(), Destination::chat("report"));
    EXPECT_FALSE(palette.isVisible());
}

// Return in the list runs the selected row and nothing else: a selection that left the list under
// the query does not fall back to the first item, as Return in the search field does.
TEST_F(CommandSheetsScreen, ReturnInTheListRunsOnlyTheSelectedRow)
{
    CommandPaletteView palette(*model, *l10n, {[] {}, {}});
    palette.show();
    // A space makes the query non-empty while still matching the whole list. That keeps the
    // selection from jumping back to the top when the chats change further down.
    QTest::keyClicks(palette.search(), " ");
    QTest::keyClick(palette.search(), Qt::Key_Down);
    ASSERT_EQ(palette.selection(), std::optional<std::string>("chat:report"));
    const auto before = model->destination();
    // The new list lacks the selected report, so its row disappears and the selection goes with
    // it. The assertion on the selection model confirms that this situation was really reached
    // before Return is pressed.
    model->chats().setOfflineChats({chat("cafe", "Café plans", 5, "/home/me/menu")});
    QApplication::processEvents();
    ASSERT_FALSE(palette.list()->selectionModel()->hasSelection());

    QTest::keyClick(palette.list(), Qt::Key_Return);
    EXPECT_TRUE(palette.isVisible()) << "no row is selected";
    EXPECT_EQ(model->destination(), before);

    // With nothing selected, Down enters the list at its first chat, after which Return has a row
    // to run again. This shows the earlier Return was ignored for lack of a selection and not
    // because the list takes no keys.
    QTest::keyClick(palette.list(), Qt::Key_Down);
    ASSERT_EQ(palette.selection(), std::optional<std::string>("chat:cafe"));
    QTest::keyClick(palette.list(), Qt::Key_Return);
    EXPECT_EQ(model->destination(), Destination::chat("cafe"));
    EXPECT_FALSE(palette.isVisible());
}

// A chat row ends with its folder in the quiet secondary colour and then its time, fainter still.
TEST_F(CommandSheetsScreen, AChatRowsTimeIsFainterThanItsFolder)
{
    CommandPaletteView palette(*model, *l10n, {[] {}, {}});
    palette.show();
    // Moves the selection off the first chat, the one with a folder, since a highlighted row is
    // painted in other colours than those compared here.
    QTest::keyClick(palette.search(), Qt::Key_Down);
    ASSERT_EQ(palette.selection(), std::optional<std::string>("chat:report")) << "the folder's row is drawn unselected";
    QApplication::processEvents();
    const auto image = grab(palette, "korvane-command-palette-trailing.png");
    const auto chats = model->chats().allChats();
    ASSERT_FALSE(chats.empty());
    const auto cafe = chats.front();
    // The measurements below read the list's row 1, the first under its header, so the newest chat
    // must be the one with the folder.
    ASSERT_EQ(cafe.id, "cafe");
    // The time is formatted again here to learn how wide the painted text is, so it has to use the
    // same language as the palette, with Dutch when none is set.
    const auto language = l10n->language() ? l10n->language()->value() : std::string("nl");
    const auto when = QString::fromStdString(paletteRelativeTime(cafe.lastModified, std::chrono::system_clock::now(), language));
    const QFontMetrics metrics(palette.list()->font());
    const auto rect = palette.list()->visualRect(palette.list()->model()->index(1, 0));
    const auto corner = palette.list()->viewport()->mapTo(&palette, rect.topLeft());
    const QColor background = image.pixelColor(corner + QPoint(2, 2));
    // The strongest ink between two x positions of the row.
    const auto strongest = [&](int from, int to) {
        // Takes the largest difference in a single colour channel, so the result is 0 for a blank
        // stretch and grows with contrast. Antialiased edges do not lower it as an average would.
        int most = 0;
        for (int y = 0; y < rect.height(); ++y)
            for (int x = from; x < to; ++x) {
                const auto colour = image.pixelColor(corner + QPoint(x, y));
                most = std::max({most, std::abs(colour.red() - background.red()), std::abs(colour.green() - background.green()),
                                 std::abs(colour.blue() - background.blue())});
            }
        return most;
    };
    // Works back from the right edge: a margin of 12, the time, a gap of 4, then the folder with 8
    // pixels to spare. With a row 600 wide, a time of 40 and a folder name of 35, the time spans
    // 548 to 588 and the folder 501 to 544.
    const int timeEnd = rect.width() - 12;
    const int timeStart = timeEnd - metrics.horizontalAdvance(when);
    const int folderEnd = timeStart - 4;
    const int folderStart = folderEnd - metrics.horizontalAdvance(QStringLiteral("menu")) - 8;
    const int time = strongest(timeStart, timeEnd);
    const int folder = strongest(folderStart, folderEnd);
    // Guards the comparison below, which a time that was not drawn at all would pass as well.
    EXPECT_GT(time, 0);
    // In whole numbers, the time must have less than four fifths of the folder's contrast: with a
    // folder at 150, a time of 119 passes and one of 120 fails.
    EXPECT_LT(time * 10, folder * 8) << "time " << time << ", folder " << folder;
}

// A chat list that grows brings the selection back to the top only while nothing was typed; a typed
// space is a query, though it finds what an empty one finds.
TEST_F(CommandSheetsScreen, TheSelectionFollowsAGrowingListOnlyUnderAnEmptyQuery)
{
    // Pairs what is typed with the item that must be selected after a newer chat has arrived.
    const struct {
        const char* typed;
        std::string selectedAfter;
    } cases[] = {{"", "chat:new"}, {" ", "chat:report"}};
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string("typed \"") + test.typed + "\"");
        // The previous case left three chats behind, so the shorter list is put back before a new
        // palette opens. Otherwise the list would not grow in the second case.
        model->chats().setOfflineChats({chat("cafe", "Café plans", 5, "/home/me/menu"), chat("report", "Quarterly report", 90)});
        CommandPaletteView palette(*model, *l10n, {[] {}, {}});
        palette.show();
        QTest::keyClicks(palette.search(), test.typed);
        QTest::keyClick(palette.search(), Qt::Key_Down);
        ASSERT_EQ(palette.selection(), std::optional<std::string>("chat:report"));
        // The new chat is the most recent and goes on top, moving the report from second to third
        // place. Under the empty query the selection jumps to the new chat; under the space it
        // stays with the report, by identity and not by row number.
        model->chats().setOfflineChats({chat("new", "New plans", 1), chat("cafe", "Café plans", 5, "/home/me/menu"),
                                        chat("report", "Quarterly report", 90)});
        QApplication::processEvents();
        EXPECT_EQ(palette.selection(), std::optional<std::string>(test.selectedAfter));
    }
}

// Checks a sample of the key column against the platform's own notation and then narrows the table
// by query, down to no rows, where a text takes the table's place.
TEST_F(CommandSheetsScreen, TheOverviewWritesKeysAsThisPlatformDoes)
{
    ShortcutsOverview overview(*l10n);
    overview.show();
    QApplication::processEvents();
    auto* table = overview.table();
    ASSERT_EQ(table->rowCount(), 13);
    // The row numbers follow the order in which the overview lists its shortcuts, so adding or
    // moving one means adjusting them together with the row count above.
    const struct {
        int row;
        QKeySequence keys;
    } keys[] = {
        {0, QKeySequence(Qt::CTRL | Qt::Key_K)},
        {2, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)},
        {3, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_O)},
        {9, QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {12, QKeySequence(Qt::Key_Tab)},
    };
    for (const auto& key : keys)
        EXPECT_EQ(table->item(key.row, 1)->text(), key.keys.toString(QKeySequence::NativeText)) << key.row;
    EXPECT_FALSE(overview.emptyText()->isVisible());
    EXPECT_EQ(overview.query(), "");
    grab(overview, "korvane-shortcuts.png");

    // The query is matched against the texts of the current language; in this one, two rows
    // contain the word.
    QTest::keyClicks(overview.search(), "within");
    EXPECT_EQ(overview.query(), "within");
    EXPECT_EQ(table->rowCount(), 2);
    overview.search()->clear();
    QTest::keyClicks(overview.search(), "nothing like this");
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_TRUE(overview.emptyText()->isVisible());
    grab(overview, "korvane-shortcuts-empty.png");
}

// The header, the search field and the table follow one another with nothing between them but
// their own margins; the search field has margins at its sides only. The keys column keeps its width.
TEST_F(CommandSheetsScreen, TheOverviewStacksItsPartsWithoutSpacing)
{
    ShortcutsOverview overview(*l10n);
    overview.show();
    QApplication::processEvents();
    EXPECT_EQ(overview.size(), QSize(560, 480));
    EXPECT_EQ(overview.table()->columnWidth(1), 90);

    auto* stack = overview.layout();
    ASSERT_EQ(stack->count(), 3) << "header, search field, table";
    EXPECT_EQ(stack->itemAt(0)->geometry().top(), 0);
    // The bottom of a Qt rectangle is its last pixel row, top plus height minus one, so touching
    // items differ by exactly 1: a header from 0 with height 44 ends at 43 and the next part
    // starts at 44. The last part ends at the sheet's height minus one for the same reason.
    for (int n = 1; n < stack->count(); ++n)
        EXPECT_EQ(stack->itemAt(n)->geometry().top(), stack->itemAt(n - 1)->geometry().bottom() + 1) << n;
    EXPECT_EQ(stack->itemAt(2)->geometry().bottom(), overview.height() - 1);

    const auto search = overview.search()->geometry();
    // The field fills its layout item from top to bottom, which shows it has no vertical margins,
    // while its left edge lies inside the sheet. The table shares that left edge but keeps a
    // margin above itself.
    EXPECT_EQ(search.top(), stack->itemAt(1)->geometry().top());
    EXPECT_EQ(search.bottom(), stack->itemAt(1)->geometry().bottom());
    EXPECT_GT(search.left(), 0);
    EXPECT_EQ(overview.table()->geometry().left(), search.left());
    EXPECT_GT(overview.table()->geometry().top(), search.bottom() + 1);

    // A key text wider than the column takes a second line instead of losing its end.
    auto* table = overview.table();
    int broken = 0;
    for (int row = 0; row < table->rowCount(); ++row) {
        const auto* keys = table->item(row, 1);
        const QFontMetrics metrics(keys->font());
        // Of the 90 pixels in the column, 12 are taken as padding, so a text of up to 78 fits on
        // one line and has nothing to prove here.
        if (metrics.horizontalAdvance(keys->text()) <= 90 - 12) continue;
        ++broken;
        EXPECT_GE(table->rowHeight(row), 2 * metrics.height()) << keys->text().toStdString();
    }
    // Without a single wide text the loop would have checked no row height and still passed.
    EXPECT_GT(broken, 0) << "Ctrl+Shift+N is wider than the column at any readable size";
}

// A language chosen while the sheet shows is the whole sheet's language at once, not only its rows'.
TEST_F(CommandSheetsScreen, TheOverviewSpeaksALanguageChosenWhileItShows)
{
    ShortcutsOverview overview(*l10n);
    overview.show();
    // A query without results brings up the empty text, so that its translation is covered too,
    // along with the headings that stay in place.
    QTest::keyClicks(overview.search(), "nothing like this");
    language->choose("nl");
    QApplication::processEvents();
    auto* table = overview.table();
    // The shown texts are read while this array is being built, so it has to come after the
    // language change and the processed events.
    const struct {
        QString shown;
        QString expected;
    } texts[] = {
        {overview.windowTitle(), QStringLiteral("Sneltoetsen")},
        {overview.findChild<QLabel*>(QStringLiteral("shortcutsTitle"))->text(), QStringLiteral("Sneltoetsen")},
        {overview.findChild<QPushButton*>(QStringLiteral("shortcutsClose"))->text(), QStringLiteral("Sluiten")},
        {overview.search()->placeholderText(), QStringLiteral("Zoek een sneltoets")},
        {table->horizontalHeaderItem(0)->text(), QStringLiteral("Actie")},
        {table->horizontalHeaderItem(1)->text(), QStringLiteral("Toetsen")},
        {overview.emptyText()->text(), QStringLiteral("Geen sneltoetsen gevonden")},
    };
    for (const auto& text : texts) EXPECT_EQ(text.shown, text.expected);
    grab(overview, "korvane-shortcuts-nl-empty.png");
    // Rows filled again after the change must be in the new language too, and the full count shows
    // that the old query no longer filters.
    overview.search()->clear();
    ASSERT_EQ(table->rowCount(), 13);
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("Opdrachtenpalet openen"));
    grab(overview, "korvane-shortcuts-nl.png");
}

// Stores three entries in a local backend, lets the model and the sheet load them, and then checks
// the result from list to detail pane, partly through widget properties and partly through the
// pixels of one picture.
TEST_F(CommandSheetsScreen, TheLogbookShowsAnEntryInFull)
{
    auto opened = CloudBackend::LocalBackend::open();
    ASSERT_TRUE(opened);
    auto local = *opened;
    // Resolves a database by name, with the default one when no name is given. The backend handle
    // is captured by value, so copies of this function keep working on their own. The entries go
    // into the database named after the tenant.
    const auto databases = [local](std::optional<std::string_view> name) {
        return local->firestore(name.value_or(CloudBackend::defaultDatabaseName));
    };
    // Taken once, so that the ages of the entries are measured from the same instant.
    const auto now = std::chrono::system_clock::now();
    // Stored in the order a, b, c with ages of 40, 12 and 50 minutes, but listed newest first: b
    // in row 0, a in row 1 and c in row 2. The row numbers below rely on this.
    for (const auto& [id, message, minutes, failed] :
         std::vector<std::tuple<std::string, std::string, int, bool>>{
             {"a", "Samenvatting van verslag.pdf", 40, false},
             {"b", "Antwoord op je vraag", 12, true},
             {"c", "Een lange melding die over veel meer dan twee regels van de lijst zou lopen als niemand haar "
                   "inkortte, want ze vertelt het hele verhaal van het verslag, de bijlagen en het antwoord erop.",
              50, false}}) {
        DesktopCore::AnyValue::Map fields{
            {"bericht", DesktopCore::AnyValue(message)},
            {"functieNaam", DesktopCore::AnyValue(failed ? "generateAIResponse" : "tekstExtractieEnSamenvattingUitDocument")},
            {"_fl_meta_", DesktopCore::AnyValue::map({{"env", DesktopCore::AnyValue("production")}, {"locale", DesktopCore::AnyValue("t1")},
                                                      {"schema", DesktopCore::AnyValue("logboeken")}, {"createdBy", DesktopCore::AnyValue("u1")},
                                                      {"createdDate", DesktopCore::AnyValue(DesktopCore::Timestamp::fromTimePoint(
                                                                          now - std::chrono::minutes(minutes)))}})}};
        // The error field exists on the failed entry alone. Its text contains markup on purpose,
        // to show further down that it is displayed literally.
        if (failed) fields.emplace("error", DesktopCore::AnyValue("quota <b>exceeded</b>"));
        ASSERT_TRUE(databases("t1")->document("logboeken/" + id).set(fields));
    }
    SignedInContext context;
    // The user and the tenant match the creator and the database of the stored entries, which ties
    // the context to the data written above.
    context.uid = "u1";
    context.tenant.tenant = "t1";
    // The sheet works on this model by reference, so the model is declared first and destroyed
    // last.
    LogbookModel logbook(databases, context);
    LogbookSheet sheet(logbook, *l10n);
    sheet.show();
    // The entries arrive through the event loop, so the test waits for the expected count instead
    // of reading the list straight after showing it.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return sheet.list()->count() == 3; }));
    sheet.list()->setCurrentRow(0);
    QApplication::processEvents();
    EXPECT_TRUE(sheet.list()->item(0)->text().contains(QStringLiteral("Antwoord")));
    // The period's hours are counted, so one hour is singular.
    auto* period = sheet.period();
    // Periods are looked up by the number of hours stored with them, not by their position in the
    // box.
    EXPECT_EQ(period->itemText(period->findData(1)), QStringLiteral("1 hour"));
    EXPECT_EQ(period->itemText(period->findData(24)), QStringLiteral("24 hours"));
    auto* title = sheet.findChild<QLabel*>(QStringLiteral("logbookTitle"));
    ASSERT_NE(title, nullptr);
    period->setCurrentIndex(period->findData(1));
    EXPECT_EQ(title->text(), QStringLiteral("Logbook of the last hour"));
    period->setCurrentIndex(period->findData(72));
    EXPECT_EQ(title->text(), QStringLiteral("Logbook of the last 72 hours"));
    // Goes back to the 24 hours and selects the first row again, since changing the period loads
    // the list anew and the detail pane follows the selection.
    period->setCurrentIndex(period->findData(24));
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return sheet.list()->count() == 3; }));
    sheet.list()->setCurrentRow(0);
    QApplication::processEvents();
    // Each row's symbol: red for the failed call, the secondary colour for the other.
    struct Row {
        const char* symbol;
        bool red;
    };
    // Row 0 is the failed answer and row 1 the document summary. The symbol depends on the
    // function that made the entry, its colour on whether the call failed.
    for (const auto& [at, row] : {std::pair{0, Row{"sparkles", true}}, std::pair{1, Row{"photo.on.rectangle", false}}}) {
        SCOPED_TRACE(at);
        const auto* item = sheet.list()->item(at);
        EXPECT_EQ(item->data(Qt::UserRole + 1).toString(), QString::fromLatin1(row.symbol));
        ASSERT_FALSE(item->icon().isNull());
        const auto ink = TestSupport::symbolInk(item->icon().pixmap(16, 16));
        // Tests both directions at once: red 200 with green 40 counts as red, an even grey of 110
        // does not, and either outcome must agree with the expected flag.
        EXPECT_EQ(ink.red() > ink.green() + 60, row.red) << ink.name().toStdString();
        EXPECT_FALSE(item->text().startsWith(QChar(0x25CF))) << "no text glyph in place of the symbol";
    }
    // These label pointers are used again when the red pixels are counted, so the selection and
    // the period must not change before then.
    const auto labels = sheet.detail()->findChildren<QLabel*>();
    QStringList shown;
    for (const auto* label : labels) shown << label->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("quota <b>exceeded</b>")));
    // The creation time: the date abbreviated, the time with its seconds.
    static const QRegularExpression created(QStringLiteral(R"(^\d{1,2} \S+ \d{4}, \d{1,2}:\d{2}:\d{2})"));
    EXPECT_TRUE(std::ranges::any_of(shown, [](const QString& label) { return created.match(label).hasMatch(); })) << shown.join(u'|').toStdString();
    for (const auto* label : labels) {
        if (label->text().contains(QLatin1Char('<'))) {
            // A label left to detect the format itself would take the tags for rich text and show
            // bold letters instead of the stored text.
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
    // The function row holds the function's own name alone, monospaced.
    auto* form = qobject_cast<QFormLayout*>(sheet.detail()->layout());
    ASSERT_NE(form, nullptr);
    QWidget* function = nullptr;
    // Finds the field by the translated heading beside it, so the check does not depend on the
    // row's position in the form. Rows lacking either half are skipped.
    for (int row = 0; row < form->rowCount(); ++row) {
        auto* label = form->itemAt(row, QFormLayout::LabelRole);
        auto* field = form->itemAt(row, QFormLayout::FieldRole);
        if (label && field && qobject_cast<QLabel*>(label->widget())
            && qobject_cast<QLabel*>(label->widget())->text() == QString::fromStdString(l10n->text("NATIVE.LOGBOOK.FUNCTION")))
            function = field->widget();
    }
    // The cast gives null for a container holding several widgets just as for a missing row, so
    // passing means the field is one plain label.
    auto* name = qobject_cast<QLabel*>(function);
    ASSERT_NE(name, nullptr) << "a single label, no action name above it";
    EXPECT_EQ(name->text(), QStringLiteral("generateAIResponse"));
    // Asks for the font that was actually resolved, which can differ from the one requested.
    EXPECT_TRUE(QFontInfo(name->font()).fixedPitch());
    const auto picture = grab(sheet, "korvane-logbook.png");
    // A row's time stands under its message, smaller and in the secondary colour.
    {
        // Row 1 is not selected, so it is painted in the normal colours. Its rectangle is moved
        // from the viewport's coordinates to those of the sheet, which the picture uses.
        auto* list = sheet.list();
        const auto row = list->visualItemRect(list->item(1)).translated(list->viewport()->mapTo(&sheet, QPoint()));
        const auto ground = picture.pixelColor(row.right() - 2, row.top() + 1).lightness();
        // A run of successive pixel rows that contain ink, in effect one line of text, with the
        // lightness of its darkest pixel.
        struct Band {
            int top = 0;
            int height = 0;
            int darkest = 255;
        };
        std::vector<Band> bands;
        bool inBand = false;
        // Scans the row from top to bottom, starting 28 pixels in to skip the symbol. A pixel row
        // counts as ink when something in it is more than 40 darker than the ground, which
        // presumes dark text on a light list. Ink in rows 10 to 18 and 24 to 30 gives two bands,
        // with heights 9 and 7.
        for (int y = row.top(); y <= row.bottom(); ++y) {
            int darkest = 255;
            for (int x = row.left() + 28; x < row.right() - 4; ++x) darkest = std::min(darkest, picture.pixelColor(x, y).lightness());
            const bool ink = darkest < ground - 40;
            if (ink && !inBand) bands.push_back({y, 0, 255});
            if (ink) {
                ++bands.back().height;
                bands.back().darkest = std::min(bands.back().darkest, darkest);
            }
            inBand = ink;
        }
        ASSERT_GE(bands.size(), 2u) << "the message, then its time";
        const auto& message = bands.front();
        const auto& time = bands.back();
        EXPECT_GT(time.top, message.top + message.height);
        EXPECT_LT(time.height, message.height) << "the time in the caption size";
        // A higher lightness is a paler text, so the time must be at least 31 steps lighter than
        // the message at their darkest points.
        EXPECT_GT(time.darkest, message.darkest + 30) << "the time in the secondary colour";
    }
    // The error of the entry in full is red.
    for (auto* label : labels)
        if (label->text() == QStringLiteral("quota <b>exceeded</b>")) {
            // The label sits somewhere inside the detail pane, so its box is mapped to the sheet
            // before the picture is searched.
            const QRect box(label->mapTo(&sheet, QPoint()), label->size());
            int red = 0;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x)
                    if (const auto pixel = picture.pixelColor(x, y); pixel.red() > pixel.green() + 80) ++red;
            EXPECT_GT(red, 10) << "the error in red";
        }
    // A long message is shown in two lines, the second cut short, above its time.
    const auto lines = sheet.list()->item(2)->text().split(QLatin1Char('\n'));
    // The item's text holds two lines of message and one with the time, joined by line breaks; the
    // second message line must end in an ellipsis.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Een lange melding")));
    sheet.period()->setCurrentIndex(0);
    EXPECT_EQ(logbook.hours(), 1);
}

// An error stored as null or as a map is still an error: a red symbol, and its text in red under the
// error heading; an empty one is none.
TEST_F(CommandSheetsScreen, TheLogbookShowsAnErrorOfAnyKindAsItsText)
{
    // An empty expected text stands for an entry that must not be treated as failed.
    struct Case {
        const char* name;
        DesktopCore::AnyValue stored;
        QString shown;
    };
    const std::vector<Case> cases{
        {"null", DesktopCore::AnyValue(), QStringLiteral("null")},
        {"map", DesktopCore::AnyValue::map({{"code", DesktopCore::AnyValue(429)}}), QStringLiteral("{code: 429}")},
        {"empty", DesktopCore::AnyValue(""), QString()},
    };
    for (const auto& [name, stored, shown] : cases) {
        SCOPED_TRACE(name);
        // Backend, model and sheet are made anew in every pass, so nothing drawn for one case can
        // be taken for the result of the next.
        auto opened = CloudBackend::LocalBackend::open();
        ASSERT_TRUE(opened);
        auto local = *opened;
        const auto databases = [local](std::optional<std::string_view> database) {
            return local->firestore(database.value_or(CloudBackend::defaultDatabaseName));
        };
        // The error key is written in every case, also when its value is null or empty, so the
        // outcome depends on the stored value and not on whether the field is there.
        ASSERT_TRUE(
            databases("t1")
                ->document("logboeken/e1")
                .set({{"bericht", DesktopCore::AnyValue("Antwoord")},
                      {"functieNaam", DesktopCore::AnyValue("generateAIResponse")},
                      {"error", stored},
                      {"_fl_meta_",
                       DesktopCore::AnyValue::map(
                           {{"env", DesktopCore::AnyValue("production")},
                            {"locale", DesktopCore::AnyValue("t1")},
                            {"schema", DesktopCore::AnyValue("logboeken")},
                            {"createdBy", DesktopCore::AnyValue("u1")},
                            {"createdDate", DesktopCore::AnyValue(DesktopCore::Timestamp::fromTimePoint(
                                                std::chrono::system_clock::now() - std::chrono::minutes(3)))}})}}));
        SignedInContext context;
        context.uid = "u1";
        context.tenant.tenant = "t1";
        LogbookModel logbook(databases, context);
        LogbookSheet sheet(logbook, *l10n);
        sheet.show();
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return sheet.list()->count() == 1; }));
        sheet.list()->setCurrentRow(0);
        QApplication::processEvents();
        const auto ink = TestSupport::symbolInk(sheet.list()->item(0)->icon().pixmap(16, 16));
        // The symbol must be red exactly when an error text is expected, so the empty case fails
        // here if its symbol turns red.
        EXPECT_EQ(ink.red() > ink.green() + 60, !shown.isEmpty()) << ink.name().toStdString();
        auto* form = qobject_cast<QFormLayout*>(sheet.detail()->layout());
        ASSERT_NE(form, nullptr);
        // Stays null when no row carries the error heading, which is the expected result for the
        // empty error and a failure for the other two.
        QLabel* error = nullptr;
        for (int row = 0; row < form->rowCount(); ++row) {
            auto* label = form->itemAt(row, QFormLayout::LabelRole);
            auto* field = form->itemAt(row, QFormLayout::FieldRole);
            if (label && field && qobject_cast<QLabel*>(label->widget()) &&
                qobject_cast<QLabel*>(label->widget())->text() ==
                    QString::fromStdString(l10n->text("NATIVE.LOGBOOK.ERROR")))
                error = qobject_cast<QLabel*>(field->widget());
        }
        if (shown.isEmpty()) {
            EXPECT_EQ(error, nullptr) << "an empty error has no row";
            continue;
        }
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->text(), shown);
        // Reads the colour from the label's palette instead of counting painted pixels, so it
        // needs no picture.
        const auto colour = error->palette().color(QPalette::WindowText);
        EXPECT_GT(colour.red(), colour.green() + 60) << colour.name().toStdString();
    }
}

// The help button says what it is, and its items act on the workspace it is given; the manual opens
// at its introduction through the opener it is given.
TEST_F(CommandSheetsScreen, TheHelpMenuActsOnItsWorkspaceAndOpensTheManualThroughItsOpener)
{
    const auto edition = NativeBrand::current();
    // The deployment is static state that outlives this test, so the old value is kept and put
    // back once the manual has been opened.
    const auto saved = edition.deployment();
    auto deployment = saved;
    deployment.manualURL = "https://handleiding.example";
    NativeBrand::setDeployment(edition, deployment);
    std::vector<std::string> opened;
    // The opener records addresses instead of starting a browser. It refers to the list above,
    // which must therefore be declared before the menu and outlive it.
    HelpMenu help(*model, *l10n, [&opened](const std::string& address) { opened.push_back(address); });
    EXPECT_EQ(help.toolTip(), QString::fromStdString(l10n->text("SHARED.NAVIGATION.HELP")));
    EXPECT_EQ(help.accessibleName(), help.toolTip());
    EXPECT_FALSE(help.icon().isNull());

    // Allowed before the menu is announced, because the items are compared after that signal and
    // the support entry, with its separator, is expected among them.
    model->setSupportAllowed(true);
    // Sent by hand so that the menu prepares its items without being opened on screen.
    Q_EMIT help.menu()->aboutToShow();
    QStringList items;
    for (auto* action : help.menu()->actions()) items << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
    EXPECT_EQ(items, (QStringList{"SHARED.NAVIGATION.NIEUWS", "SHARED.NAVIGATION.HANDLEIDING", "SHARED.NAVIGATION.LOGBOEK",
                                  "DESKTOP_COMMAND_PALETTE.ACTION.SHORTCUTS", "-", "SHARED.NAVIGATION.SUPPORT"}));
    // Finds an item by its text key, which serves as its object name. A failed assertion leaves
    // this function only; the test itself goes on, but the missing item is not triggered.
    const auto choose = [&help](const char* key) {
        auto* action = help.menu()->findChild<QAction*>(QString::fromLatin1(key));
        ASSERT_NE(action, nullptr) << key;
        action->trigger();
    };
    // Has to run while the changed deployment is in force. The address recorded afterwards is the
    // configured base followed by the path of the introduction.
    choose("SHARED.NAVIGATION.HANDLEIDING");
    NativeBrand::setDeployment(edition, saved);
    EXPECT_EQ(opened, std::vector<std::string>{"https://handleiding.example/docs/intro"});
    choose("SHARED.NAVIGATION.LOGBOEK");
    EXPECT_TRUE(model->showsLogbook());
    choose("DESKTOP_COMMAND_PALETTE.ACTION.SHORTCUTS");
    EXPECT_TRUE(model->showsShortcuts());
    choose("SHARED.NAVIGATION.SUPPORT");
    // Support and news are places of their own without a chat, so the second part of the
    // destination is empty.
    EXPECT_EQ(model->destination(), (Destination{Destination::Kind::support, {}}));
    choose("SHARED.NAVIGATION.NIEUWS");
    EXPECT_EQ(model->destination(), (Destination{Destination::Kind::news, {}}));
}

} // namespace
} // namespace Korvane
