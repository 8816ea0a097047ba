// The history place as a person reaches it in the signed-in window: the demo teacher's chats from the
// sidebar, the search, the usage gauges at the organisation's hard limit, Arabic mirrored; grabbed offscreen.

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/History/HistoryContent.h"
#include "Korvane/History/HistoryScreen.h"
#include "Korvane/History/HistoryStatusBar.h"
#include "Korvane/History/HistoryTableModel.h"
#include "Korvane/History/TitleCell.h"
#include "Korvane/History/UsageGauge.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Window/SidebarModel.h"
#include "Korvane/Window/SidebarView.h"

#include "Korvane/Messages/ExportedFileSaving.h"
#include "Korvane/History/HistoryExportSheet.h"
#include "Korvane/History/HistoryFilterBar.h"
#include "Korvane/History/PlaceCell.h"
#include "Korvane/Workspace/CommandPalette.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "CloudBackend/Exports/ExportFunctions.h"
#include "CloudBackend/Server/AssistantLibraryFunctions.h"

#include "support/MirroredWindowTest.h"

#include <QLocale>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QGraphicsOpacityEffect>
#include <QStyle>
#include <QTableView>
#include <QTest>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using Korvane::SessionTesting::spinUntil;
using TestSupport::grab;

// Adds two things to the mirrored-window fixture: seed data written once for the suite, and
// helpers that open the history place and read its titles. The backend is shared by the tests, so
// a test that adds or archives a chat has to undo it; the count of 28 listed chats depends on
// that.
class HistoryWindow : public TestSupport::MirroredWindowTest {
protected:
    // GoogleTest calls this static function once, before the suite's first test. It hides the base
    // class's function of the same name, which therefore has to be called by hand.
    static void SetUpTestSuite()
    {
        // This comes first because the lines below already use the backend: they register
        // functions on it and write documents to its database.
        SignedInWindowTest::SetUpTestSuite();
        CloudBackend::registerExportFunctions(*backend().local);
        CloudBackend::registerAssistantLibraryFunctions(*backend().local);
        // Four images made now: eight against the seed's hard limit of eight, whatever the month.
        const auto database = backend().local->firestore("demoschool");
        const auto now = DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now());
        // The ids are fixed, history-beeld-0 to history-beeld-3, so each image has a document of
        // its own.
        for (int i = 0; i < 4; ++i) {
            const auto id = "history-beeld-" + std::to_string(i);
            ASSERT_TRUE(database->document("chatberichten/" + id)
                            .set({{"type", AnyValue("beeld")},
                                  {"_fl_meta_", AnyValue::map({{"createdBy", AnyValue("demo-docent")}, {"createdDate", AnyValue(now)},
                                                               {"env", AnyValue("production")}, {"locale", AnyValue("demoschool")},
                                                               {"schema", AnyValue("chatberichten")}, {"status", AnyValue("publish")}})}}));
        }
    }

    // Opens the place through the sidebar's row, as a person does.
    HistoryContent& openHistory(WorkspaceWindow& shown)
    {
        // The click goes to the list's viewport, since an item view takes its mouse events there
        // and visualRect gives its rectangle in viewport coordinates.
        auto* list = shown.sidebar()->list();
        auto* model = shown.sidebar()->model();
        const int row = model->rowOf(Destination{Destination::Kind::history, {}});
        // The checks in this helper are EXPECT: an ASSERT expands to a bare return, which does not
        // compile in a function that returns a reference.
        EXPECT_GE(row, 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model->index(row)).center());
        EXPECT_TRUE(spinUntil([&] { return shown.historyScreen() != nullptr && shown.historyScreen()->content() != nullptr; }));
        auto& screen = *shown.historyScreen()->content();
        // Chats, usage and rows arrive separately, so the wait covers all three. The row count is
        // a floor and not an exact number, so a test that adds a chat of its own can use this
        // helper too; the exact 28 is checked by the test that needs it.
        EXPECT_TRUE(spinUntil([&] {
            return screen.model().store().loaded() && screen.model().usage() && screen.table()->model()->rowCount() >= 27;
        }));
        return screen;
    }

    // Reads column 0 from the top, so a position in the result is also the row in the table's
    // model. The texts are those displayed: in a right-to-left language each carries direction
    // marks around the title, and a comparison with the bare title fails there.
    static std::vector<std::string> titles(const QTableView& table)
    {
        std::vector<std::string> out;
        for (int row = 0; row < table.model()->rowCount(); ++row) out.push_back(table.model()->index(row, 0).data().toString().toStdString());
        return out;
    }
};

// One long walk through a single window. Each part puts back what it changed (the search is
// cleared, the place filter removed, the dialogs rejected), because later parts count on the full
// list of 28 rows again.
TEST_F(HistoryWindow, TheTeachersChatsSearchAndUsage)
{
    auto& shown = openWindow();
    auto& screen = openHistory(shown);
    auto* table = screen.table();
    EXPECT_EQ(table->model()->rowCount(), 28) << "thirty chats and the voice chat, three of them archived";
    EXPECT_EQ(titles(*table).front(), "Breuken vereenvoudigen") << "newest change first";
    EXPECT_TRUE(screen.model().usage()->imageHardLimit);
    auto* images = screen.findChild<UsageGauge*>(QStringLiteral("historyImageGauge"));
    ASSERT_NE(images, nullptr);
    EXPECT_TRUE(images->isVisible());
    EXPECT_TRUE(images->isRed()) << "at the hard limit the gauge turns red";
    EXPECT_TRUE(images->toolTip().contains(QString::fromStdString(l10n->text("HISTORY.USAGE_CARDS.IMAGES.TOOLTIP"))));
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(screen, QString::fromStdString(l10n->text("SHARED.NAVIGATION.HISTORY"))), nullptr);
    // The status bar is a bar of its own under the table: the listed count, and no load-more button
    // while the list is shorter than its page.
    auto* bar = screen.findChild<HistoryStatusBar*>();
    ASSERT_NE(bar, nullptr);
    // Both points are mapped to the screen's coordinates, as the bar and the table need not share
    // a parent. The bar's top must lie at or below the table's bottom edge.
    EXPECT_GE(bar->mapTo(&screen, QPoint()).y(), table->mapTo(&screen, QPoint(0, table->height())).y());
    EXPECT_EQ(bar->height(), 30);
    const auto listed = QString::fromStdString(l10n->text("DESKTOP_PROJECTS.CHAT_COUNT", {{"count", "28"}}));
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*bar, listed), nullptr);
    auto* loadMore = bar->findChild<QPushButton*>(QStringLiteral("historyLoadMore"));
    ASSERT_NE(loadMore, nullptr);
    EXPECT_FALSE(screen.model().mayHaveMore());
    EXPECT_FALSE(loadMore->isVisible());
    auto* viewMode = screen.findChild<QWidget*>(QStringLiteral("historyViewMode"));
    ASSERT_NE(viewMode, nullptr);
    EXPECT_EQ(viewMode->accessibleName(), QString::fromStdString(l10n->text("HISTORY.VIEW_MODE.ARIA_LABEL")));
    // The assistant's name arrives and replaces the generic text.
    ASSERT_TRUE(spinUntil([&] {
        for (int row = 0; row < table->model()->rowCount(); ++row)
            if (table->model()->index(row, 3).data().toString() == QStringLiteral("Rekenhulp")) return true;
        return false;
    }));
    // This one picture serves the pixel counts below, while their rectangles are read from the
    // live table afterwards. Nothing in between may scroll, sort or resize the table, or the
    // rectangles no longer fit the picture. It is taken after the wait for the assistant's name,
    // so a late name cannot change the rows.
    const auto picture = grab(shown, "korvane-history.png");
    // The kind symbol is drawn in the secondary colour, as the texts of the other columns: no
    // pixel of it is as dark as the title beside it.
    const QRect first = table->visualRect(table->model()->index(0, 0));
    // The strip at the start of the cell that holds the kind symbol: the style's small icon size
    // plus 4 pixels, so 20 pixels with icons of 16.
    const int side = table->style()->pixelMetric(QStyle::PM_SmallIconSize) + 4;
    const QRect symbol(table->viewport()->mapTo(&shown, first.topLeft()), QSize(side, first.height()));
    // Lightness runs from 0 for black to 255 for white. This count and the next belong together:
    // more than four pixels below 220 prove that something is painted, none below 60 that it is
    // lighter than primary text. Without this one, an empty strip would pass the next. Both
    // presume a light background.
    EXPECT_GT(TestSupport::countPixels(picture, symbol, [](const QColor& c) { return c.lightness() < 220; }), 4)
        << "the kind symbol is painted";
    EXPECT_EQ(TestSupport::countPixels(picture, symbol, [](const QColor& c) { return c.lightness() < 60; }), 0)
        << "the kind symbol is not in the primary text colour";
    // A pinned chat's badge follows its title, not the far end of the cell.
    const auto pinned = titles(*table);
    // The titles are in row order, so the distance from the beginning to the match is the row of
    // the pinned chat.
    const auto rubric = std::ranges::find(pinned, std::string("Rubric presentaties"));
    ASSERT_NE(rubric, pinned.end());
    const QRect cell = table->visualRect(table->model()->index(static_cast<int>(rubric - pinned.begin()), 0));
    // Where title and pin must have ended: the symbol strip, the title's width in the table's font
    // and 30 pixels for the pin. With a strip of 20 and a title 130 wide that is 180.
    const int titleEnd = side + table->fontMetrics().horizontalAdvance(QStringLiteral("Rubric presentaties")) + 30;
    // Guards the count below: in a narrow column the rectangle behind the pin would have no width,
    // and zero dark pixels in an empty rectangle would prove nothing.
    ASSERT_LT(titleEnd, cell.width() - 4) << "the cell leaves room behind the title";
    const QRect behind(table->viewport()->mapTo(&shown, cell.topLeft() + QPoint(titleEnd, 0)), QSize(cell.width() - titleEnd, cell.height()));
    EXPECT_EQ(TestSupport::countPixels(picture, behind, [](const QColor& c) { return c.lightness() < 200; }), 0)
        << "nothing is drawn between the pin and the cell's end";
    // Each symbol of the title cell has its own tooltip: the kind's text, the pin's; the title none.
    {
        auto* cellView = qobject_cast<TitleCell*>(table->itemDelegateForColumn(0));
        ASSERT_NE(cellView, nullptr);
        const auto index = table->model()->index(static_cast<int>(rubric - pinned.begin()), 0);
        // The option is filled by hand with what the view would hand its delegate for this cell.
        // The same option goes to badgeRects, kindRect and tooltipAt, so the places the first two
        // return can be fed to the third.
        QStyleOptionViewItem option;
        // initFrom also sets the rectangle, to that of the whole viewport, so the cell's own
        // rectangle has to be assigned after it.
        option.initFrom(table->viewport());
        option.widget = table;
        option.rect = cell;
        option.font = table->font();
        option.fontMetrics = table->fontMetrics();
        const int icon = table->style()->pixelMetric(QStyle::PM_SmallIconSize);
        option.decorationSize = QSize(icon, icon);
        const auto badges = cellView->badgeRects(option, index);
        // Fatal on purpose, since badges[0] is read further down.
        ASSERT_EQ(badges.size(), 1u) << "pinned, not offline";
        const auto kindTip = index.data(Qt::ToolTipRole).toString();
        EXPECT_FALSE(kindTip.isEmpty());
        EXPECT_FALSE(kindTip.contains(QString::fromStdString(l10n->text("DESKTOP_PROJECTS.HISTORY.PINNED")))) << "the kind's text alone";
        EXPECT_EQ(cellView->tooltipAt(option, index, badges[0].center()), QString::fromStdString(l10n->text("DESKTOP_PROJECTS.HISTORY.PINNED")));
        EXPECT_EQ(cellView->tooltipAt(option, index, cellView->kindRect(option, index).center()), kindTip);
        // A point 20 pixels past the kind symbol, halfway down the cell, falls on the title text.
        // No value is expected there, which differs from an empty text.
        const QPoint overTitle(cellView->kindRect(option, index).right() + 20, cell.center().y());
        EXPECT_EQ(cellView->tooltipAt(option, index, overTitle), std::nullopt);
    }

    // A notice fades in in the status bar and fades out once the model lets it go.
    auto* notice = screen.findChild<QLabel*>(QStringLiteral("historyNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isVisible());
    const auto archived = l10n->text("DESKTOP_PROJECTS.HISTORY.ARCHIVED_DONE");
    // The label is checked right after this call, before events run again, so showing it must not
    // depend on a queued update. For the same reason the opacity is still below 1 here: the
    // animation has had no time to advance.
    screen.model().showNotice(archived);
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(notice->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text().toStdString(), archived);
    EXPECT_LT(fade->opacity(), 1.0) << "it comes in with a fade";
    ASSERT_TRUE(spinUntil([&] { return fade->opacity() == 1.0; }));
    // The notice ends in two steps. The model drops it first, and at that moment the label is
    // still visible because it is fading; the next wait sees the label go. Hiding the label
    // directly with the model's change would fail the check in between.
    ASSERT_TRUE(spinUntil([&] { return !screen.model().notice(); }));
    EXPECT_TRUE(notice->isVisible()) << "it goes with a fade";
    ASSERT_TRUE(spinUntil([&] { return !notice->isVisible(); }));

    auto* search = screen.findChild<QLineEdit*>(QStringLiteral("historySearch"));
    ASSERT_NE(search, nullptr);
    // The search takes words in another order, in part and in another case: "vereenvoud" is found
    // in "vereenvoudigen" and "BREUK" in "Breuken". The result is read without a wait, so the rows
    // have to follow the typing at once.
    QTest::keyClicks(search, QStringLiteral("vereenvoud BREUK"));
    EXPECT_EQ(titles(*table), std::vector<std::string>{"Breuken vereenvoudigen"});

    // Text set by code emits textChanged but not textEdited, so the search has to follow a change
    // of this kind as well as typing. The clear() further down works the same way.
    search->setText(QStringLiteral("onvindbaar woord"));
    auto* stack = table->parentWidget();
    ASSERT_NE(stack, nullptr);
    EXPECT_FALSE(table->isVisible()) << "an empty result shows the empty state";
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(screen, QString::fromStdString(l10n->text("HISTORY.NO_RESULTS.TITLE"))), nullptr);
    grab(shown, "korvane-history-empty-search.png");
    search->clear();
    EXPECT_TRUE(table->isVisible());

    // A place filter whose project has gone stays in force: its menu shows no option, not "all
    // places", and the clear link brings every chat back.
    auto* places = screen.findChild<QComboBox*>(QStringLiteral("historyPlaceMenu"));
    auto* clear = screen.findChild<QPushButton*>(QStringLiteral("historyClearFilters"));
    ASSERT_TRUE(places && clear);
    EXPECT_EQ(places->currentText(), QString::fromStdString(l10n->text("NATIVE.HISTORY.ALL_PLACES")));
    EXPECT_FALSE(clear->isVisible());
    // The id belongs to no project, which gives the state a person has after the project they
    // filter on is deleted. The model keeps the filter although no option of the menu stands for
    // it.
    screen.model().setPlace({HistoryModel::PlaceFilter::Kind::project, "verdwenen-project"});
    QApplication::processEvents();
    // In a combo box index -1 means that no option is chosen, and its current text is then empty.
    // Falling back to index 0 would claim "all places" while the filter still hides chats.
    EXPECT_EQ(places->currentIndex(), -1);
    EXPECT_TRUE(places->currentText().isEmpty());
    EXPECT_EQ(screen.model().place().value, "verdwenen-project");
    EXPECT_TRUE(clear->isVisible());
    grab(shown, "korvane-history-gone-place.png");
    clear->click();
    QApplication::processEvents();
    // Index 0 is the "all places" option, so menu and model agree again, and the 28 rows show that
    // the filter itself is gone too.
    EXPECT_EQ(places->currentIndex(), 0);
    EXPECT_EQ(table->model()->rowCount(), 28);
    EXPECT_FALSE(clear->isVisible());

    // A rename starts from the chat's title; the field is the rename's title, which outlives the dialog
    // until the next rename overwrites it. A title of white space of any kind keeps Save off; a real one enables it.
    const auto renamed = screen.model().chatsWithIDs({"demo-chat-01", "demo-chat-02"});
    ASSERT_EQ(renamed.size(), 2u);
    // Opens the rename dialog, which is found by its object name from here on. The screen holds
    // the title being edited and the chat it belongs to; the field shows that title.
    screen.startRename(renamed[0]);
    auto* dialog = screen.findChild<QDialog*>(QStringLiteral("historyRenameDialog"));
    ASSERT_NE(dialog, nullptr);
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("historyRenameField"));
    auto* save = dialog->findChild<QPushButton*>(QStringLiteral("historyRenameSave"));
    ASSERT_TRUE(field && save);
    EXPECT_EQ(screen.newTitle().toStdString(), renamed[0].titel);
    EXPECT_EQ(field->text(), screen.newTitle());
    ASSERT_TRUE(screen.renaming());
    EXPECT_EQ(screen.renaming()->id, renamed[0].id);
    // Each pair is a text for the field and whether Save must then be enabled. From here to the
    // end of the test this array hides the fixture's function of the same name, so titles(*table)
    // can no longer be called below it.
    const std::pair<const char*, bool> titles[] = {
        {" \t ", false},
        {"\u00a0\u2003\u3000", false}, // no-break, em and ideographic spaces
        {"\u2028\n", true}, // line breaks are no white space here
        {"", false},
        {" Breuken ", true},
        {"\u00a0x", true},
    };
    for (const auto& [title, enabled] : titles) {
        // Each step checks two separate things. " Breuken " enables Save, yet newTitle still has
        // both outer spaces: blankness is judged without changing what was typed.
        field->setText(QString::fromUtf8(title));
        EXPECT_EQ(save->isEnabled(), enabled) << title;
        EXPECT_EQ(screen.newTitle(), QString::fromUtf8(title)) << "untrimmed";
    }
    // A rejected dialog may remain a child of the screen until its deletion is processed. Taking
    // its name away makes sure that the next search by name finds the new dialog and not this one.
    dialog->setObjectName(QString());
    dialog->reject();
    EXPECT_FALSE(screen.renaming()) << "closing ends the rename";
    // The text left behind is that of the last pair in the array above, so a pair added at its end
    // changes what is expected here.
    EXPECT_EQ(screen.newTitle(), QStringLiteral("\u00a0x")) << "closing keeps the title";
    screen.startRename(renamed[1]);
    auto* next = screen.findChild<QDialog*>(QStringLiteral("historyRenameDialog"));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(screen.newTitle().toStdString(), renamed[1].titel) << "the next rename overwrites it";
    // Escape rejects a QDialog, so this takes the same way out as the reject() above, but through
    // the keyboard.
    QTest::keyClick(next, Qt::Key_Escape);
    EXPECT_FALSE(screen.renaming()) << "Escape ends the rename";

    // The confirmation names the one chat it deletes, else counts them; with no chat the title is empty.
    const auto named = screen.model().chatsWithIDs({"demo-chat-01"});
    ASSERT_EQ(named.size(), 1u);
    // One case: the ids to delete, and the title and the message the confirmation must show for
    // them.
    struct Deletion {
        std::set<std::string> ids;
        std::string title;
        std::string message;
    };
    // The cases are one known chat, two chats, no chat and one id without a chat. Two ids give the
    // counting texts with "2"; an unknown id reads the same as no id at all, the single-chat texts
    // with an empty title.
    const Deletion deletions[] = {
        {{"demo-chat-01"}, l10n->text("HISTORY.CARD.DIALOGS.DELETE_CONFIRMATION.TITLE"),
         l10n->text("HISTORY.CARD.DIALOGS.DELETE_CONFIRMATION.MESSAGE", {{"title", named.front().titel}})},
        {{"demo-chat-01", "demo-chat-02"}, l10n->text("NATIVE.HISTORY.DELETE_SELECTED_TITLE"),
         l10n->text("NATIVE.HISTORY.DELETE_SELECTED_MESSAGE", {{"count", "2"}})},
        {{}, l10n->text("HISTORY.CARD.DIALOGS.DELETE_CONFIRMATION.TITLE"),
         l10n->text("HISTORY.CARD.DIALOGS.DELETE_CONFIRMATION.MESSAGE", {{"title", ""}})},
        {{"verdwenen-chat"}, l10n->text("HISTORY.CARD.DIALOGS.DELETE_CONFIRMATION.TITLE"),
         l10n->text("HISTORY.CARD.DIALOGS.DELETE_CONFIRMATION.MESSAGE", {{"title", ""}})},
    };
    for (const auto& deletion : deletions) {
        SCOPED_TRACE(deletion.ids.size());
        screen.startDelete(deletion.ids);
        auto* box = screen.findChild<QMessageBox*>(QStringLiteral("historyDeleteConfirmation"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text().toStdString(), deletion.title);
        EXPECT_EQ(box->informativeText().toStdString(), deletion.message);
        // As with the rename dialog, the name is removed before closing, so the next round cannot
        // find this box again.
        box->setObjectName(QString());
        box->reject();
    }
    EXPECT_EQ(table->model()->rowCount(), 28) << "nothing deleted";

    // Leaving the place ends its model and its live list.
    shown.workspace().setDestination({Destination::Kind::start, {}});
    // The window lets go of its history screen, perhaps only after events have run, hence the
    // wait. The references and pointers taken above, such as screen, table and bar, may not be
    // used after this.
    EXPECT_TRUE(spinUntil([&] { return shown.historyScreen() == nullptr; }));
}

// The filter bar is a view of its own at the top of the place; each menu offers its options in a
// fixed order, a divider between the groups, the projects, folders and assistants from the model.
TEST_F(HistoryWindow, TheFilterMenusOfferTheirOptionsInOrder)
{
    auto& shown = openWindow();
    auto& screen = openHistory(shown);
    auto* bar = screen.findChild<HistoryFilterBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_LT(bar->mapTo(&screen, QPoint()).y(), screen.table()->mapTo(&screen, QPoint()).y());
    // A sideways scroll view without an indicator, its row padded 12 at the sides and 7 above and below.
    EXPECT_EQ(bar->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    ASSERT_NE(bar->widget(), nullptr);
    EXPECT_EQ(bar->widget()->layout()->contentsMargins(), QMargins(12, 7, 12, 7));
    const QString divider = QStringLiteral("—");
    const auto text = [&](const char* key) { return QString::fromStdString(l10n->text(key)); };
    // Turns a menu into a list of texts that can be compared as a whole. QComboBox marks a
    // separator with the accessible description "separator", and such an item becomes the dash. A
    // missing menu gives an empty list, so the comparison fails instead of a null pointer being
    // used.
    const auto options = [&](const char* name) {
        QStringList out;
        auto* menu = bar->findChild<QComboBox*>(QString::fromLatin1(name));
        if (!menu) return out;
        for (int i = 0; i < menu->count(); ++i)
            out << (menu->itemData(i, Qt::AccessibleDescriptionRole).toString() == QStringLiteral("separator") ? divider : menu->itemText(i));
        return out;
    };

    // The expected order is rebuilt from the same workspace and model that feed the menu. A
    // divider comes before the projects and before the folders only if that group has entries, but
    // always before "no folder". With neither group the list is: all places, divider, no folder.
    QStringList places{text("NATIVE.HISTORY.ALL_PLACES")};
    if (!shown.workspace().projects().empty()) places << divider;
    for (const auto& project : shown.workspace().projects()) places << QString::fromStdString(project.name);
    if (!screen.model().folderOptions().empty()) places << divider;
    for (const auto& key : screen.model().folderOptions()) places << QString::fromStdString(folderDisplayName(key));
    places << divider << text("DESKTOP_SIDEBAR.NO_FOLDER");
    QStringList models{text("NATIVE.HISTORY.ALL_MODELS"), divider};
    for (const auto& option : screen.model().modelOptions()) models << QString::fromStdString(option.second);
    QStringList kinds{text("NATIVE.HISTORY.ALL_KINDS"), divider, text("HISTORY.CARD.TOOLTIPS.CHAT"),
                      text("HISTORY.CARD.TOOLTIPS.ROLE_CHAT"), text("HISTORY.CARD.TOOLTIPS.LESSON_CHAT")};
    // The divider below is expected without a condition, unlike those of the projects and folders,
    // so this makes certain first that a group of assistants follows it.
    ASSERT_FALSE(screen.model().assistantOptions().empty()) << "the demo teacher's chats name an assistant";
    kinds << divider;
    for (const auto& option : screen.model().assistantOptions()) kinds << QString::fromStdString(option.second);

    const std::vector<std::pair<const char*, QStringList>> menus{
        {"historyDateMenu",
         {text("NATIVE.HISTORY.ALL_DATES"), text("HISTORY.TODAY"), text("HISTORY.THIS_WEEK"), text("HISTORY.THIS_MONTH"), text("HISTORY.OLDER")}},
        {"historyPlaceMenu", places},
        {"historyModelMenu", models},
        {"historyKindMenu", kinds},
    };
    for (const auto& [name, expected] : menus) EXPECT_EQ(options(name), expected) << name;

    // The date options are tagged with their case's raw value, and choosing one sets that range.
    auto* dates = bar->findChild<QComboBox*>(QStringLiteral("historyDateMenu"));
    ASSERT_NE(dates, nullptr);
    // Fatal, because the loop uses one index for both the menu and the array of ranges; with the
    // same count no index falls outside either.
    ASSERT_EQ(dates->count(), static_cast<int>(HistoryModel::allDateRanges.size()));
    // Going backwards ends on index 0, the option for all dates, so no date filter is left when
    // the rows are read at the end of this test. Each step also picks another range than the step
    // before, so a value left over cannot pass for a new one.
    for (int i = dates->count() - 1; i >= 0; --i) {
        const auto range = HistoryModel::allDateRanges[static_cast<std::size_t>(i)];
        EXPECT_EQ(dates->itemData(i).toString().toStdString(), HistoryModel::rawValue(range)) << i;
        // QComboBox emits activated for a choice by a person and not for setCurrentIndex. Emitting
        // it here takes the path of such a choice without opening the menu.
        Q_EMIT dates->activated(i);
        EXPECT_EQ(screen.model().dateRange(), range) << i;
    }

    // Each kind of chat has its own symbol in the title column.
    const std::vector<std::pair<HistoryRow::Kind, const char*>> symbols{{HistoryRow::Kind::plain, "bubble.left.and.bubble.right"},
                                                                        {HistoryRow::Kind::assistant, "sparkles"},
                                                                        {HistoryRow::Kind::role, "theatermasks"},
                                                                        {HistoryRow::Kind::lesson, "graduationcap"}};
    for (const auto& [kind, symbol] : symbols) EXPECT_EQ(TitleCell::kindSymbol(kind), std::string(symbol));

    // The place column is its own cell: a project's symbol or a folder's before the place's name.
    auto* table = screen.table();
    EXPECT_NE(qobject_cast<PlaceCell*>(table->itemDelegateForColumn(1)), nullptr);
    EXPECT_EQ(PlaceCell::placeSymbol(true), std::string("shippingbox"));
    EXPECT_EQ(PlaceCell::placeSymbol(false), std::string("folder"));
    // The two sides must agree on each row: a chat with a place has both a name and the value that
    // picks the symbol, and a chat without one has neither. A symbol in front of an empty name
    // would fail here.
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        const auto place = table->model()->index(row, 1);
        EXPECT_EQ(place.data(HistoryTableModel::placeIsProjectRole).isValid(), !place.data().toString().isEmpty()) << row;
    }
}

// A chat's assistant is named by the assistant library's read, which also knows the workflows a
// chat may be started with; the assistants' own documents do not hold those.
TEST_F(HistoryWindow, AChatsAssistantIsNamedThroughTheAssistantLibrary)
{
    const auto database = backend().local->firestore("demoschool");
    const auto now = DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now());
    // The backend outlives this test, so the chat is removed at its end; if it stayed, the list
    // would have 29 rows instead of 28 and could begin with another title. The waits below are
    // EXPECT and not ASSERT, so that a failed one still reaches that removal.
    auto chat = database->document("chats/history-workflow-chat");
    ASSERT_TRUE(chat.set({{"titel", AnyValue("Verslag nakijken")},
                          {"assistentId", AnyValue("wf-verslag-feedback")},
                          {"_fl_meta_", AnyValue::map({{"createdBy", AnyValue("demo-docent")}, {"createdDate", AnyValue(now)},
                                                       {"lastModifiedDate", AnyValue(now)}, {"env", AnyValue("production")},
                                                       {"locale", AnyValue("demoschool")}, {"schema", AnyValue("chats")},
                                                       {"status", AnyValue("publish")}})}}));
    auto& shown = openWindow();
    auto& screen = openHistory(shown);
    auto* table = screen.table();
    // Looks the row up by title on each call instead of keeping its number, since rows can move
    // while data arrives. A title that is not listed gives an empty string, which lets a wait
    // simply go on.
    const auto assistantOf = [&](const QString& title) {
        for (int row = 0; row < table->model()->rowCount(); ++row)
            if (table->model()->index(row, 0).data().toString() == title) return table->model()->index(row, 3).data().toString();
        return QString();
    };
    EXPECT_TRUE(spinUntil([&] { return assistantOf(QStringLiteral("Verslag nakijken")) == QStringLiteral("Feedback op practicumverslag"); }))
        << assistantOf(QStringLiteral("Verslag nakijken")).toStdString();
    // The second chat guards the usual case: an ordinary assistant must still get its name next to
    // the workflow's.
    EXPECT_TRUE(spinUntil([&] { return assistantOf(QStringLiteral("Toets hoofdstuk 4 Frans")) == QStringLiteral("Rekenhulp"); }));
    (void)chat.remove();
}

// The language is chosen before the window opens, so the place is built in Arabic from the start;
// switching while it is open is not covered here.
TEST_F(HistoryWindow, ArabicMirrorsThePlace)
{
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto& shown = openWindow();
    auto& screen = openHistory(shown);
    const auto image = grab(shown, "korvane-history-ar.png");
    ASSERT_FALSE(image.isNull());
    auto* search = screen.findChild<QLineEdit*>(QStringLiteral("historySearch"));
    auto* title = TestSupport::widgetWithText<QLabel>(screen, QString::fromStdString(l10n->text("SHARED.NAVIGATION.HISTORY")));
    ASSERT_TRUE(search && title);
    // Compares the left edges of both widgets in the window's coordinates, where a larger x is
    // further to the right even in a mirrored layout.
    EXPECT_GT(title->mapTo(&shown, QPoint()).x(), search->mapTo(&shown, QPoint()).x()) << "the title leads on the right";
    auto* table = screen.table();
    EXPECT_EQ(table->layoutDirection(), Qt::RightToLeft);
    const auto header = table->model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(header, QString::fromStdString(l10n->text("ADMIN.MODELLEN.COLUMNS.TITLE")));
    EXPECT_NE(header, QStringLiteral("Titel"));
    // The position is the x of the column within the viewport. Mirrored, the first column gets the
    // larger one, although the column numbers in the model stay the same.
    EXPECT_GT(table->columnViewportPosition(0), table->columnViewportPosition(1)) << "the title column is on the right";
    // A Dutch title is isolated in the mirrored table: its own order, a full stop at its end.
    EXPECT_EQ(table->model()->index(0, 0).data().toString(), QString::fromUtf8("\u200F\u2068Breuken vereenvoudigen\u2069"));
    // Column 5 shows the date of the last change. U+200F sets the direction to right-to-left;
    // U+2068 and U+2069 enclose the date, so its parts keep their own order inside the mirrored
    // cell.
    const auto changed = table->model()->index(0, 5).data().toString();
    EXPECT_TRUE(changed.startsWith(QString::fromUtf8("\u200F\u2068")) && changed.endsWith(QChar(0x2069))) << "a date keeps its day first";
    // Month names in the interface's language, not in the Dutch of the process's first locale.
    const QLocale arabic(QStringLiteral("ar"));
    // The month depends on the day the test runs, so the twelve short Arabic names are tried and
    // one of them must occur in the text.
    bool arabicMonth = false;
    for (int month = 1; month <= 12; ++month) arabicMonth = arabicMonth || changed.contains(arabic.monthName(month, QLocale::ShortFormat));
    EXPECT_TRUE(arabicMonth) << changed.toStdString();
    for (const auto* dutch : {"jan.", "feb.", "mrt.", "apr.", "jun.", "jul.", "aug.", "sep.", "okt.", "nov.", "dec."})
        EXPECT_FALSE(changed.contains(QString::fromUtf8(dutch))) << changed.toStdString();
}

// Runs a command line; true when it exits with 0.
bool succeeds(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The export sheet names the format, follows its switch, hands the choice on before it closes and
// hands nothing on when cancelled; every sheet starts with headers on.
TEST_F(HistoryWindow, TheExportSheetHandsTheHeadersChoiceOnOnceBeforeClosing)
{
    // The chat has just an id: the texts checked here come from the format and the headers choice.
    ChatSummary chat;
    chat.id = "chat-1";
    const struct {
        HistoryExportFormat format;
        const char* label;
    } formats[] = {{HistoryExportFormat::pdf, "PDF"}, {HistoryExportFormat::powerpoint, "PowerPoint"}, {HistoryExportFormat::word, "Word"}};
    for (const auto& c : formats) {
        // The sheets in this loop are never shown or confirmed, so their callback can be empty.
        HistoryExportSheet sheet({chat, c.format}, [](bool) {});
        EXPECT_EQ(sheet.findChild<QLabel*>("exportTitle")->text(), text("MESSAGE.EXPORT_CONFIRM_TITLE_FORMAT", {{"format", c.label}}));
        EXPECT_EQ(sheet.findChild<QLabel*>("exportMessage")->text(),
                  text("HISTORY.CARD.DIALOGS.EXPORT_CONFIRMATION.MESSAGE", {{"format", c.label}}));
        // Two grouped sections: the message without header, then the options.
        const auto sections = sheet.findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly);
        ASSERT_EQ(sections.size(), 2);
        // findChildren returns the children in the order they were added to the parent, which need
        // not be the order on screen. The positions in the layout decide which section is the
        // message and which the options.
        auto* column = sheet.layout();
        const auto [message, options] = column->indexOf(sections[0]) < column->indexOf(sections[1]) ? std::pair(sections[0], sections[1])
                                                                                                    : std::pair(sections[1], sections[0]);
        EXPECT_TRUE(message->title().isEmpty());
        EXPECT_TRUE(message->isAncestorOf(sheet.findChild<QLabel*>("exportMessage")));
        EXPECT_EQ(options->title(), text("DOCUMENT_EXPORT.OPTIONS"));
    }

    // What one call of the callback saw: the choice passed to it, and whether the sheet was still
    // on screen at that moment.
    struct Call {
        bool includeHeaders;
        bool sheetStillOpen;
    };
    std::vector<Call> calls;
    // Declared before it is filled, because the callback refers to this variable to ask whether
    // the sheet is visible. The callback runs on confirming, and by then the pointer is set.
    std::unique_ptr<HistoryExportSheet> sheet;
    sheet = std::make_unique<HistoryExportSheet>(HistoryExportRequest{chat, HistoryExportFormat::pdf},
                                                 [&](bool headers) { calls.push_back({headers, sheet->isVisible()}); });
    sheet->show();
    EXPECT_EQ(sheet->explanation()->text(), text("DOCUMENT_EXPORT.WITH_HEADERS"));
    // The switch starts on, so one click turns it off; the explanation changes with it and the
    // callback below must receive false.
    sheet->headersToggle()->click();
    EXPECT_EQ(sheet->explanation()->text(), text("DOCUMENT_EXPORT.WITHOUT_HEADERS"));
    // Return has to work as confirming without a click on a button first. One call is expected:
    // two would start the export twice.
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls.front().includeHeaders);
    EXPECT_TRUE(calls.front().sheetStillOpen) << "the choice is handed on before the sheet closes";
    EXPECT_FALSE(sheet->isVisible());

    calls.clear();
    // The assignment destroys the first sheet once the new one is built. The second field is a
    // fixed true here, as this part only looks at whether there was a call at all.
    sheet = std::make_unique<HistoryExportSheet>(HistoryExportRequest{chat, HistoryExportFormat::pdf},
                                                 [&](bool headers) { calls.push_back({headers, true}); });
    EXPECT_TRUE(sheet->headersToggle()->isChecked()) << "a new sheet starts with headers on";
    sheet->show();
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(calls.empty()) << "Escape exports nothing";
}

// Builds a history screen of its own instead of using the window's, so that the save dialog and
// the opening of files can be replaced by callbacks. An export runs from confirm() through the
// exporter to chooseDestination, then saves the document and hands its path to openFile. Of the
// three exports two succeed and one fails, so the opened paths go from 1 to 2 and stay at 2.
TEST_F(HistoryWindow, AChatIsExportedSavedUnderItsFormatAndOpened)
{
    auto& shown = openWindow();
    const auto& context = *session->context();
    HistoryScreen::Services services;
    services.workspace = &shown.workspace();
    services.context = context;
    // Picks the named database, or the default one when no name is given. The init-capture copies
    // rest into the function; a plain capture of a fixture member would hold this instead.
    const FlamelinkStore::DatabaseProvider databases = [rest = rest](std::optional<std::string_view> name) {
        return name ? rest->firestore(*name) : rest->firestore();
    };
    // The wait does nothing, so the pauses the exporter asks for cost no time here. The translate
    // function holds this, so the fixture has to outlive the exporter.
    services.exporter = {.functions = rest->functions("europe-west1"),
                         .databases = databases,
                         .storage = rest->storage(),
                         .uid = context.uid,
                         .tenant = context.tenant.tenant,
                         .schoolID = context.session.schoolID.value_or(""),
                         .temporaryFolder = folder.path() / "copies",
                         .waitOneSecond = [] {},
                         .translate = [this](std::string_view key) { return l10n->text(key); }};
    std::vector<QString> proposed;
    // The save callback reads this when it is called, not when it is made. Each export therefore
    // sets its target before it is confirmed.
    std::filesystem::path target;
    // The services have to exist before the screen that takes them, so the callback reaches the
    // screen through this pointer, which is set once the content is there. Until then it counts as
    // not exporting.
    HistoryContent* exportingScreen = nullptr;
    std::vector<bool> exportingWhileSaving;
    services.chooseDestination = [&](const QString& name, HistoryExportFormat) -> std::optional<QString> {
        proposed.push_back(name);
        exportingWhileSaving.push_back(exportingScreen && exportingScreen->exporting());
        return QString::fromStdString(target.string());
    };
    std::vector<QString> opened;
    services.openFile = [&](const QString& path) { opened.push_back(path); };
    // The services are moved into the screen and may not be used afterwards. The screen is
    // declared after the variables its callbacks refer to, so it is destroyed before them.
    HistoryScreen frame(std::move(services), *l10n);
    frame.resize(1000, 700);
    frame.show();
    ASSERT_NE(frame.content(), nullptr);
    auto& screen = *frame.content();
    exportingScreen = &screen;
    ASSERT_TRUE(spinUntil([&] { return screen.model().store().loaded() && !screen.model().allChats().empty(); }));
    const auto chats = screen.model().chatsWithIDs({"demo-chat-01"});
    ASSERT_EQ(chats.size(), 1u);

    // Word, with a name whose extension is not the format's.
    const auto saves = folder.path() / "saves";
    std::filesystem::create_directories(saves);
    target = saves / "x.desktop";
    // The static_cast does not check the type: the test relies on startExport returning a
    // HistoryExportSheet.
    auto* sheet = static_cast<HistoryExportSheet*>(screen.startExport({chats.front(), HistoryExportFormat::word}));
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->headersToggle()->isChecked()) << "a sheet starts with headers on";
    EXPECT_EQ(sheet->width(), HistoryExportSheet::sheetWidth);
    grab(*sheet, "korvane-history-export-sheet.png");
    sheet->confirm();
    // The flag must already be set when confirm() returns. Otherwise the wait after it could end
    // before the export had begun.
    EXPECT_TRUE(screen.exporting());
    ASSERT_TRUE(spinUntil([&] { return !screen.exporting(); }));
    EXPECT_FALSE(screen.model().error()) << screen.model().error().value_or("");
    ASSERT_EQ(opened.size(), 1u);
    // The format's extension is added behind the chosen name and does not replace the one it had:
    // "x.desktop" becomes "x.desktop.docx". The path handed to openFile has to be the final one.
    EXPECT_EQ(opened.front().toStdString(), (saves / "x.desktop.docx").string()) << "only the format's type is saved";
    EXPECT_EQ(exportingWhileSaving, std::vector<bool>{true}) << "the export runs until its document is saved";
    EXPECT_FALSE(std::filesystem::exists(saves / "x.desktop"));
    // Has another program read the file, so a file with the right name but broken content fails.
    // The machine needs Python with the docx module for this, and pdfinfo for the check of the PDF
    // below.
    EXPECT_TRUE(succeeds("/usr/bin/python3 -c \"import docx; docx.Document('" + (saves / "x.desktop.docx").string() + "')\""));

    // PDF over an existing file; a folder at the place is never replaced.
    target = saves / "x.pdf";
    // The existing file under the PDF's name holds a Word document. When pdfinfo can read it
    // afterwards, the content has really been replaced and not left as it was.
    std::filesystem::copy_file(saves / "x.desktop.docx", saves / "x.pdf");
    screen.startExport({chats.front(), HistoryExportFormat::pdf});
    auto* pdfSheet = screen.findChild<HistoryExportSheet*>(QStringLiteral("historyExportSheet"));
    ASSERT_NE(pdfSheet, nullptr);
    pdfSheet->confirm();
    ASSERT_TRUE(spinUntil([&] { return !screen.exporting() && opened.size() == 2; }));
    EXPECT_EQ(opened.back().toStdString(), (saves / "x.pdf").string());
    EXPECT_TRUE(succeeds("pdfinfo '" + (saves / "x.pdf").string() + "'"));
    std::filesystem::create_directories(saves / "map.pdf");
    // The PDF saved just before serves as the source here. The copy function is called directly,
    // without an export around it, and has to report failure by its return value.
    const auto downloaded = std::filesystem::path(opened.back().toStdString());
    EXPECT_FALSE(saveExportCopy(downloaded, QString::fromStdString((saves / "map.pdf").string())));
    EXPECT_TRUE(std::filesystem::is_directory(saves / "map.pdf")) << "a folder at the target is refused";

    // A chat without messages fails with its error shown, and nothing is saved.
    const auto empty = screen.model().chatsWithIDs({"demo-chat-30"});
    ASSERT_EQ(empty.size(), 1u);
    target = saves / "leeg.docx";
    auto* emptySheet = static_cast<HistoryExportSheet*>(screen.startExport({empty.front(), HistoryExportFormat::word}));
    emptySheet->confirm();
    ASSERT_TRUE(spinUntil([&] { return !screen.exporting(); }));
    ASSERT_TRUE(screen.model().error());
    // Searches within the error, so the message may have other text around it.
    EXPECT_NE(screen.model().error()->find(l10n->text("HISTORY.CARD.LABELS.NO_MESSAGES")), std::string::npos);
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(saves / "leeg.docx"));
    auto* alert = screen.findChild<QMessageBox*>(QStringLiteral("historyError"));
    ASSERT_NE(alert, nullptr);
    grab(*alert, "korvane-history-export-error.png");
    // A second error while the alert is open takes its place in that alert; closing it ends the error.
    screen.model().setError("Tweede fout");
    // Lets the change of the model's error reach the alert before the alert is read.
    TestSupport::settle();
    EXPECT_EQ(screen.findChildren<QMessageBox*>(QStringLiteral("historyError")).size(), 1) << "one alert";
    EXPECT_EQ(alert->informativeText(), QStringLiteral("Tweede fout"));
    // The link works in both directions: an error opens or changes the alert, and closing the
    // alert clears the error in the model.
    alert->reject();
    EXPECT_FALSE(screen.model().error());
    screen.model().setError("Derde fout");
    TestSupport::settle();
    // The alert closed above may still be a child of the screen under the same name, so a search
    // by name alone could return that one. Being visible tells the new alert apart.
    QMessageBox* next = nullptr;
    for (auto* box : screen.findChildren<QMessageBox*>(QStringLiteral("historyError")))
        if (box->isVisible()) next = box;
    ASSERT_NE(next, nullptr) << "a later error opens a fresh alert";
    EXPECT_EQ(next->informativeText(), QStringLiteral("Derde fout"));
    // Closing may delete the box. A QPointer becomes null in that case, so the check below accepts
    // both a deleted alert and a hidden one.
    const QPointer<QMessageBox> closing(next);
    screen.model().setError(std::nullopt);
    TestSupport::settle();
    EXPECT_TRUE(!closing || !closing->isVisible()) << "an absent error closes the alert";
}

// Until the place first comes into view it shows only a progress indicator; then it makes its model, loads it
// and shows the content for it. Showing it again keeps that model.
TEST_F(HistoryWindow, TheModelIsMadeAndLoadedOnTheFirstAppearanceWithAProgressIndicatorUntilThen)
{
    // The window is opened for its workspace; the screen under test is a separate one, built by
    // hand so that it can be looked at before it is first shown.
    auto& shown = openWindow();
    HistoryScreen::Services services;
    services.workspace = &shown.workspace();
    services.context = *session->context();
    HistoryScreen screen(std::move(services), *l10n);
    EXPECT_EQ(screen.model(), nullptr);
    EXPECT_EQ(screen.content(), nullptr);
    const auto* progress = screen.findChild<QProgressBar*>(QStringLiteral("historyProgress"));
    ASSERT_NE(progress, nullptr);
    // With minimum and maximum both 0, QProgressBar shows a busy indicator without a percentage.
    EXPECT_EQ(progress->maximum(), 0) << "an indeterminate indicator";

    screen.resize(1000, 700);
    screen.show();
    // Checked directly after show() without running events, so model and content have to be made
    // during the first showing itself. The chats may come later, which is why they get a wait.
    ASSERT_NE(screen.model(), nullptr);
    ASSERT_NE(screen.content(), nullptr);
    EXPECT_EQ(&screen.content()->model(), screen.model());
    // The search covers hidden children too, so the indicator has to be gone from the screen and
    // not merely out of sight.
    EXPECT_EQ(screen.findChild<QProgressBar*>(QStringLiteral("historyProgress")), nullptr);
    EXPECT_TRUE(spinUntil([&] { return screen.model()->store().loaded() && !screen.model()->allChats().empty(); }));
    // The address is compared after hiding and showing again. A second model would load the chats
    // anew and lose its filters and selection.
    const auto* model = screen.model();
    screen.hide();
    screen.show();
    EXPECT_EQ(screen.model(), model) << "one model a visit";
}

// Leaving the place does not stop what it started: a several-chat archive writes every chat and an export
// still offers its save dialog and opens the copy.
TEST_F(HistoryWindow, WorkStartedInThePlaceRunsToItsEndAfterThePersonLeaves)
{
    auto& shown = openWindow();
    const auto& context = *session->context();
    HistoryScreen::Services services;
    services.workspace = &shown.workspace();
    services.context = context;
    const FlamelinkStore::DatabaseProvider databases = [rest = rest](std::optional<std::string_view> name) {
        return name ? rest->firestore(*name) : rest->firestore();
    };
    services.exporter = {.functions = rest->functions("europe-west1"), .databases = databases, .storage = rest->storage(),
                         .uid = context.uid, .tenant = context.tenant.tenant, .schoolID = context.session.schoolID.value_or(""),
                         .temporaryFolder = folder.path() / "left-copies", .waitOneSecond = [] {},
                         .translate = [this](std::string_view key) { return l10n->text(key); }};
    const auto target = folder.path() / "left.docx";
    services.chooseDestination = [&](const QString&, HistoryExportFormat) -> std::optional<QString> {
        return QString::fromStdString(target.string());
    };
    std::vector<QString> opened;
    services.openFile = [&](const QString& path) { opened.push_back(path); };
    // Made with new, so that the test can delete it while its work is still running. The target
    // and the opened paths are declared earlier in the test, because the export uses them after
    // the screen is gone.
    auto* left = new HistoryScreen(std::move(services), *l10n);
    left->show();
    ASSERT_NE(left->content(), nullptr);
    auto& content = *left->content();
    ASSERT_TRUE(spinUntil([&] { return content.model().store().loaded() && !content.model().allChats().empty(); }));
    const auto chats = content.model().chatsWithIDs({"demo-chat-01"});
    ASSERT_EQ(chats.size(), 1u);
    const std::set<std::string> ids{"demo-chat-02", "demo-chat-03", "demo-chat-04"};
    // Starts the archiving of three chats, and the next line an export. Neither is awaited before
    // the screen is deleted, so both are begun in the place and have to finish without it.
    content.model().setArchived(ids, true);
    static_cast<HistoryExportSheet*>(content.startExport({chats.front(), HistoryExportFormat::word}))->confirm();
    // The place goes away at once, as when the person picks another place in the sidebar.
    delete left;

    // The list belongs to the window's workspace and outlives the deleted screen. The reference to
    // the screen's content, on the other hand, may not be used from here on.
    auto& list = shown.workspace().chats();
    const auto archivedCount = [&] {
        return std::ranges::count_if(list.allChats(), [&](const ChatSummary& chat) { return ids.contains(chat.id) && chat.archived; });
    };
    EXPECT_TRUE(spinUntil([&] { return archivedCount() == 3; })) << archivedCount() << " of three archived";
    ASSERT_TRUE(spinUntil([&] { return !opened.empty(); })) << "the export's copy is saved and opened after the place is gone";
    EXPECT_EQ(opened.front().toStdString(), target.string());
    EXPECT_TRUE(std::filesystem::exists(target));
    // Takes the chats out of the archive again for the tests that share the backend. Left
    // archived, they would bring the 28 listed chats down to 25, below the 27 that openHistory
    // waits for.
    for (const auto& chat : list.allChats())
        if (ids.contains(chat.id)) list.setFlags(chat, false);
    ASSERT_TRUE(spinUntil([&] { return archivedCount() == 0; }));
}

// A double-click opens the chat only when it leaves one row selected; with several selected it opens nothing.
TEST_F(HistoryWindow, ADoubleClickOpensAChatOnlyWhenOneIsSelected)
{
    auto& shown = openWindow();
    auto& screen = openHistory(shown);
    auto* table = screen.table();
    // Gives the centre of a row's cell in column 1, in the viewport coordinates that the mouse
    // functions take.
    const auto at = [&](int row) { return table->visualRect(table->model()->index(row, 1)).center(); };
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at(0));
    // A click on row 0 and a click with Shift on row 2 select rows 0, 1 and 2. The double-click
    // keeps Shift pressed, as a plain one would bring the selection back to one row.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ShiftModifier, at(2));
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::ShiftModifier, at(2));
    ASSERT_EQ(screen.model().selection().size(), 3u);
    EXPECT_EQ(shown.workspace().destination().kind, Destination::Kind::history) << "three rows selected open nothing";
    // The id is read before the double-click, because opening the chat leaves the place and the
    // table may then no longer exist.
    const auto id = table->model()->index(3, 0).data(HistoryTableModel::idRole).toString().toStdString();
    // A plain click replaces the three selected rows by row 3, so the double-click that follows
    // finds one row selected and opens that chat.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at(3));
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at(3));
    EXPECT_EQ(shown.workspace().destination(), Destination::chat(id));
}

} // namespace
} // namespace Korvane
