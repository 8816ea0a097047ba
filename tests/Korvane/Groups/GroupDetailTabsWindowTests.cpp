// The group detail's lessons, reports and chats tabs and a pupil's history as the demo teacher
// reaches them in the signed-in window (Groepen, then Klas 1A), against korvane-backend with the
// demo seed, offscreen; and the tabs' texts built from a report and a typed name.

#include "Korvane/Groups/GroupDetailTabs.h"
#include "Korvane/Groups/GroupDetailView.h"
#include "Korvane/Groups/NewGroupChatSheet.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Insights/ReportPeriod.h"
#include "Korvane/Groups/StudentHistorySheet.h"
#include "Korvane/Records/RecordTimes.h"
#include "Korvane/Widgets/SegmentedPicker.h"
#include "Korvane/Groups/GroupsScreen.h"
#include "Korvane/Localisation/TranslationCatalogs.h"
#include "Korvane/Localisation/WidgetLanguagePlatform.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "CloudBackend/Server/GroupChatFunctions.h"
#include "CloudBackend/Server/GroupFunctions.h"
#include "CloudBackend/Server/TeacherOversightFunctions.h"

#include "Korvane/Groups/GroupDetailWindowTest.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/TextLines.h"
#include "support/SymbolInk.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QBoxLayout>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QAccessible>
#include <QLabel>
#include <QLocale>
#include <QToolButton>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QScrollBar>
#include <QScrollArea>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Korvane {
namespace {

using Korvane::SessionTesting::spinUntil;
using TestSupport::grab;
using DesktopCore::AnyValue;

// A secondary colour apart from the button text, so a symbol's ink tells the two apart.
void secondaryGrey(QWidget& tab)
{
    // palette() gives the tab's palette read-only, so a copy is changed and set back whole.
    // Callers afterwards read the expected colour from the tab's own palette again, so the grey is
    // written down only here.
    auto palette = tab.palette();
    palette.setColor(QPalette::PlaceholderText, QColor(128, 128, 128));
    tab.setPalette(palette);
    // Anything posted in answer to the new palette is handled here, before a caller reads the
    // symbols' pixmaps; otherwise the ink could still be that of the former colour.
    QApplication::processEvents();
}

// The colour each symbol on a list row is drawn in, leading to trailing.
std::vector<QRgb> rowSymbolInks(QListWidget* list, int row)
{
    std::vector<QRgb> inks;
    // A row without a widget gives an empty vector. Callers compare with a vector of one colour,
    // so a missing row widget shows up as a failed expectation rather than a crash.
    auto* widget = list->itemWidget(list->item(row));
    if (!widget) return inks;
    // findChildren returns the labels in the order they became children, not by their place on
    // screen, so leading to trailing holds as long as a row adds its labels in that order. Labels
    // with text have a null pixmap and drop out.
    for (auto* label : widget->findChildren<QLabel*>())
        if (!label->pixmap().isNull()) inks.push_back(TestSupport::symbolInk(label->pixmap()).rgb());
    return inks;
}

// Where the text over an empty table is painted in `image` (a picture of `window`): the box of the
// pixels apart from the table's ground (its base colour) within its rows' area; an empty box when nothing is painted
// there.
QRect overlayInk(const QImage& image, const QWidget& window, const QTableView& table)
{
    const auto ratio = image.devicePixelRatio();
    // Three units are taken off each side so that anything drawn along the viewport's edge is not
    // counted as text. The rectangle is then moved from the viewport's coordinates to the
    // window's, as the image shows the whole window.
    const auto body =
        table.viewport()->rect().adjusted(3, 3, -3, -3).translated(table.viewport()->mapTo(&window, QPoint(0, 0)));
    // Widget geometry is in logical units and the image in device pixels. With a ratio of 2, an
    // area at (10, 20) of 100 by 50 is read at (20, 40) over 200 by 100 pixels; the return divides
    // the result by the same ratio, so callers can compare it with widget rectangles.
    const QRect area(body.topLeft() * ratio, body.size() * ratio);
    const auto ground = table.viewport()->palette().color(QPalette::Base);
    QRect ink;
    // Each pixel whose lightness (0 to 255) is more than 40 away from the ground widens the box.
    // On a white ground of 255 a pixel of 214 counts and one of 215 does not, which keeps faint
    // edge smoothing out. QRect's bottom() and right() are the last pixels inside, hence the <= in
    // both loops.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (std::abs(image.pixelColor(x, y).lightness() - ground.lightness()) > 40) ink |= QRect(x, y, 1, 1);
    return ink.isEmpty() ? ink : QRect(ink.topLeft() / ratio, ink.size() / ratio);
}

TEST(ReportTexts, FiguresLeaveOutOnlyAZeroGuidedCountAndPeriodsJoinWhatIsThere)
{
    // Takes the place of the translations and returns what follows the last dot, so
    // "GROUPS_DASHBOARD.ALERTS" becomes "ALERTS". A key without a dot comes back whole, since npos
    // + 1 wraps round to 0. The expectations below thus depend on no language.
    const auto key = [](std::string_view text) { return std::string(text.substr(text.rfind('.') + 1)); };
    WeeklyReportRow report;
    report.conversations = 12;
    report.activeStudents = 5;
    report.alerts = 1;
    EXPECT_EQ(ReportsTab::summaryText(report, key), "12 CONVERSATIONS \u00B7 5 ACTIVE_STUDENTS \u00B7 1 ALERTS");
    report.guided = 3;
    report.alerts = 0;
    EXPECT_EQ(ReportsTab::summaryText(report, key), "12 CONVERSATIONS \u00B7 3 GUIDED_CONVERSATIONS \u00B7 5 ACTIVE_STUDENTS \u00B7 0 ALERTS")
        << "a zero is shown but for the guided count";
    report.conversations = 1234567;
    // Seven digits and the space after them make the eight characters compared. A grouped number
    // such as 1.234.567 would already differ at the second character.
    EXPECT_EQ(ReportsTab::summaryText(report, key).substr(0, 8), "1234567 ") << "plain digits, no grouping";
    report.conversations = 12;

    // A locale named here, not the system's, so the exact strings below come out the same on a
    // machine set to any language.
    const QLocale dutch(QLocale::Dutch, QLocale::Netherlands);
    EXPECT_EQ(ReportsTab::periodText(report, dutch), QString()) << "no dates, an empty period";
    report.end = RecordTime(std::chrono::seconds(1773575999)); // 15 March 2026, late evening UTC
    EXPECT_TRUE(ReportsTab::periodText(report, dutch).contains(QStringLiteral("2026"))) << "the end alone, with its year";
    report.start = RecordTime(std::chrono::seconds(1773057600)); // 9 March 2026, noon UTC
    const auto both = ReportsTab::periodText(report, dutch);
    EXPECT_TRUE(both.contains(QStringLiteral(" \u2013 "))) << both.toStdString();
    EXPECT_EQ(both.count(QStringLiteral("2026")), 1) << "the start has no year";
    // The locale orders and punctuates the fields.
    EXPECT_EQ(both, QStringLiteral("9 mrt \u2013 15 mrt 2026"));
    EXPECT_EQ(ReportsTab::periodText(report, QLocale(QLocale::English, QLocale::UnitedStates)), QStringLiteral("Mar 9 \u2013 Mar 15, 2026"));
}

TEST(NewChatNames, LoseSpacesAndTabsButNotLineBreaks)
{
    // The no-break space and the em space take two and three bytes in UTF-8, so they are removed
    // only if whole characters are recognised. A line break is kept even at the very ends, and
    // text of nothing but blanks becomes the empty string.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"  Debat  ", "Debat"}, {"\tDebat\t", "Debat"}, {" \t ", ""}, {"\u00A0Debat\u2003", "Debat"}, {"\nDebat\n", "\nDebat\n"}, {"", ""}};
    for (const auto& [typed, trimmed] : cases) EXPECT_EQ(GroupChatsTab::trimmedName(typed), trimmed) << typed;
}

// The backend is set up once for the suite while tests open their own windows on it. What one test
// writes to the demo school can therefore meet the next one, which is why some tests put documents
// or functions back before they end.
class GroupDetailTabsWindow : public GroupsTesting::GroupDetailWindowTest {
protected:
    static void SetUpTestSuite()
    {
        // A static SetUpTestSuite hides the one of the base class, so that one is called by hand.
        // It comes first because the next line needs its backend, and a fatal failure in it
        // returns from here before that backend is used.
        ASSERT_NO_FATAL_FAILURE(GroupDetailWindowTest::SetUpTestSuite());
        CloudBackend::registerGroupChatFunctions(*backend().local);
    }
    // Opens a tab by code and returns its content as the class the caller names. Class and enum
    // value must belong together, as only the cast ties them. The reference is of use while that
    // tab stays open: leaving and coming back can make a new widget, as the pupils' tests below
    // show for theirs.
    template <typename Tab> Tab& show(GroupDetailView& detail, GroupDetailView::Tab which)
    {
        detail.openTab(which);
        TestSupport::settle();
        auto* tab = qobject_cast<Tab*>(detail.currentTabContent());
        EXPECT_NE(tab, nullptr);
        return *tab;
    }
    // Emma's history sheet of Klas 1A once its first chat has loaded, and the id of her second chat;
    // none when it did not open.
    std::pair<StudentHistorySheet*, std::string> openEmmasHistory()
    {
        // Callers get a null sheet when any step fails and assert on it themselves. This function
        // returns a value, and GoogleTest's ASSERT macros work only where the return type is void,
        // so each check here is an EXPECT followed by an early return.
        auto& detail = openKlas1A();
        auto* table = detail.studentsTable();
        QModelIndex emma;
        // Pupils are looked up by first name because their row depends on the order chosen. Column
        // 0 holds the first name and column 3 the history, after the last name and e-mail columns;
        // without Emma in the table the index stays invalid.
        for (int row = 0; row < table->model()->rowCount(); ++row)
            if (table->model()->index(row, 0).data().toString() == QStringLiteral("Emma")) emma = table->model()->index(row, 3);
        EXPECT_TRUE(emma.isValid());
        if (!emma.isValid()) return {nullptr, {}};
        // An item view takes its mouse events on the viewport, and visualRect is in the viewport's
        // coordinates, so no mapping is needed. One click on the history cell is enough to open
        // the sheet.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(emma).center());
        auto* sheet = detail.historySheet();
        EXPECT_NE(sheet, nullptr);
        // The end of loading alone is not enough: the first chat's messages must be there too, so
        // that a test choosing the second chat next does not mix up the two replies.
        if (!sheet || !spinUntil([&] { return !sheet->loading() && !sheet->messages().empty(); })) return {nullptr, {}};
        EXPECT_EQ(sheet->chatList()->count(), 2);
        if (sheet->chatList()->count() != 2) return {nullptr, {}};
        // A list item keeps its chat's id under Qt::UserRole. The second chat is the one handed
        // back because the sheet has the first one open already; documents added to the second are
        // then read when it is chosen.
        return {sheet, sheet->chatList()->item(1)->data(Qt::UserRole).toString().toStdString()};
    }
};

// The texts over an empty table stand in the middle of the whole table, as a person sees them: on a
// tab made again while nothing in its model changes, and after the window around it is resized.
TEST_F(GroupDetailTabsWindow, TheTextsOverEmptyTablesStayCentredOverThemAtEverySize)
{
    auto leesclub = backend().local->firestore("demoschool")->document("lesgroepen/leesclub-inlogcode");
    const auto seeded = leesclub.get();
    ASSERT_TRUE(seeded && seeded->get("accounts"));
    // The stored accounts are copied before the update empties them, and the guard writes them
    // back on every way out, a failed ASSERT included. Another test here waits for exactly three
    // accounts in this group and would time out without them.
    const auto accounts = *seeded->get("accounts");
    ASSERT_TRUE(leesclub.update({{"accounts", AnyValue(AnyValue::Array{})}}));
    const auto restore = qScopeGuard([&] { EXPECT_TRUE(leesclub.update({{"accounts", accounts}})); });
    auto& shown = openWindow({.size = {1200, 820}});
    shown.workspace().setDestination({Destination::Kind::groups, {}});
    QApplication::processEvents();
    auto* screen = shown.groupsScreen()->content();
    // The screen is there before its model need be, hence the null check inside the condition.
    // Choosing a group comes only after the groups have loaded.
    ASSERT_TRUE(spinUntil([&] { return screen->model() && screen->model()->loaded(); }));
    screen->select({"lesgroep:leesclub-inlogcode"});
    auto* detail = screen->detailView();
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !detail->model().loading(); }));
    // Both lists have to be empty, or the texts over the tables would rightly stay hidden and the
    // checks below would have nothing to look at.
    ASSERT_TRUE(detail->model().students().empty());
    ASSERT_TRUE(detail->model().accounts().empty());
    // Away and back: the pupils tab is made anew, and laid out only after it is made, while its
    // model stays as it was.
    ASSERT_GE(detail->visibleTabs().size(), 2u);
    detail->openTab(detail->visibleTabs()[1]);
    TestSupport::settle();
    auto* before = detail->studentsTab();
    detail->openTab(GroupDetailView::Tab::students);
    ASSERT_NE(detail->studentsTab(), before);

    std::optional<QSize> first;
    // `first` holds the pupils table's size from the pass before and is empty in the first pass.
    // Comparing the two proves that resizing the window really resized the table; if it had not,
    // the second pass would only repeat the first.
    for (const QSize size : {QSize(1200, 820), QSize(940, 680)}) {
        SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height());
        window->resize(size);
        // The picture is taken after the resize and before the widgets are measured, so the
        // painted text and the geometry below belong to the same window size.
        const auto image = grab(*window, "group-empty-tables-" + std::to_string(size.width()) + ".png");
        auto* tab = detail->studentsTab();
        const struct {
            const char* what;
            QTableView* table;
            QLabel* overlayText;
            QString expected;
        } overlays[] = {
            {"pupils", tab->table(), tab->emptyText(), text("GROUP_PAGE.TABLE.EMPTY")},
            {"accounts", tab->accountsTable(), tab->accountsEmptyText(), text("GROUP_PAGE.TABLE.ACCOUNTS_EMPTY")},
        };
        for (const auto& overlay : overlays) {
            SCOPED_TRACE(overlay.what);
            ASSERT_NE(overlay.table, nullptr);
            ASSERT_TRUE(overlay.overlayText->isVisible());
            EXPECT_EQ(overlay.overlayText->text(), overlay.expected);
            // Table and text are both mapped to the window, which makes their rectangles
            // comparable with each other and with the ink found in the window's picture, whichever
            // widget is the parent of the text.
            const QRect table(overlay.table->mapTo(window.get(), QPoint(0, 0)), overlay.table->size());
            const QRect label(overlay.overlayText->mapTo(window.get(), QPoint(0, 0)), overlay.overlayText->size());
            // Manhattan length adds the distances across and down. Being one unit off in each
            // direction gives 2 and passes, which leaves room for halving odd sizes to whole
            // units.
            EXPECT_LE((label.center() - table.center()).manhattanLength(), 2) << "the text's place over its table";
            const auto ink = overlayInk(image, *window, *overlay.table);
            ASSERT_FALSE(ink.isEmpty()) << "the text is painted over the rows";
            // The ink's box covers everything painted in the rows' area. Any stray mark, a grid
            // line or a row for instance, would stretch it beyond the label, so this one check
            // also shows that the rest of the area is blank.
            EXPECT_TRUE(label.contains(ink)) << "and nothing else is";
            // The limits are wider than for the label's own place because letters do not fill
            // their label evenly: strokes above and below the small letters move the ink's centre,
            // more down than across.
            EXPECT_LE(std::abs(ink.center().x() - table.center().x()), 3) << "painted in the middle across";
            EXPECT_LE(std::abs(ink.center().y() - table.center().y()), 5) << "and down";
        }
        const auto pupils = tab->table()->size();
        if (first) {
            EXPECT_NE(pupils, *first) << "the two sizes give the table two sizes";
        }
        first = pupils;
    }
}

// Which groups show the anonymous accounts below their pupils: only a lesson group with a login code.
TEST_F(GroupDetailTabsWindow, OnlyALessonGroupWithALoginCodeShowsItsAnonymousAccounts)
{
    auto& shown = openWindow({.size = {1200, 820}});
    shown.workspace().setDestination({Destination::Kind::groups, {}});
    QApplication::processEvents();
    auto* screen = shown.groupsScreen()->content();
    ASSERT_TRUE(spinUntil([&] { return screen->model() && screen->model()->loaded(); }));
    const struct {
        const char* group;
        bool accounts;
    } cases[] = {
        {"groep:klas-1a", false},
        {"lesgroep:1a-nederlands", false},
        {"lesgroep:leesclub-inlogcode", true},
    };
    // One window goes through all three groups. The group with accounts comes last, so the first
    // two show that the table is absent from the start, not that it was taken away again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        screen->select({c.group});
        auto* detail = screen->detailView();
        ASSERT_NE(detail, nullptr);
        ASSERT_TRUE(spinUntil([&] { return !detail->model().loading(); }));
        TestSupport::settle();
        // Where a group has no anonymous accounts the table and its heading do not exist at all; a
        // hidden widget would fail these lines.
        EXPECT_EQ(detail->accountsTable() != nullptr, c.accounts);
        EXPECT_EQ(detail->studentsTab()->findChild<QLabel*>("accountsHeading") != nullptr, c.accounts);
        // Labels and tables derive from QFrame as well, so the divider is told apart by its
        // horizontal line shape. Only direct children are searched, which leaves out frames inside
        // the tables.
        const auto frames = detail->studentsTab()->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly);
        EXPECT_EQ(std::ranges::count(frames, QFrame::HLine, &QFrame::frameShape), c.accounts ? 1 : 0)
            << "the divider above the accounts";
        if (c.accounts) {
            EXPECT_EQ(detail->accountsTable()->height(), 180);
        }
    }
}

// The history columns stand only while the groups model grants the right to see histories, also
// when a reload of the groups grants or withdraws it under a group that stays shown; without the
// right no menu item or double-click opens a history.
TEST_F(GroupDetailTabsWindow, TheHistoryColumnsFollowTheRightToSeeHistories)
{
    // The groups backend's answer to whether histories may be seen, for the groups' next load.
    std::atomic<bool> granted = false;
    // The function answers with the value `granted` has at the moment of the call. Changing the
    // flag alone therefore does nothing to the window; the groups have to be loaded again for the
    // new answer to arrive.
    backend().local->functionRegistry().replaceFunction(
        "manageAccountInspection",
        [&granted](const AnyValue&, const CloudBackend::CallContext&,
                   const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
            return AnyValue::map({{"leerlingen", granted.load()}});
        });
    // Declared after `granted`, so it runs before that flag is destroyed: the function holding a
    // reference to the flag is gone from the registry by then. The window itself belongs to the
    // fixture and lives on past the end of the test body.
    const auto restore = qScopeGuard([] { CloudBackend::registerTeacherOversightFunctions(*backend().local); });
    auto& shown = openWindow({.size = {1200, 820}});
    shown.workspace().setDestination({Destination::Kind::groups, {}});
    QApplication::processEvents();
    auto* screen = shown.groupsScreen()->content();
    ASSERT_TRUE(spinUntil([&] { return screen->model() && screen->model()->loaded(); }));
    ASSERT_FALSE(screen->model()->canViewHistory());
    const auto headers = [](const QTableView* table) {
        QStringList titles;
        for (int column = 0; column < table->model()->columnCount(); ++column)
            titles << table->model()->headerData(column, Qt::Horizontal).toString();
        return titles;
    };
    // The flag is set before load(), since the load is what asks for it. The wait wants both an
    // ended load and the expected right, so an earlier answer is not taken for the new one. It
    // gives false on a timeout, which callers assert on.
    const auto reloadGroups = [&](bool grant) {
        granted = grant;
        screen->model()->load();
        return spinUntil([&] { return !screen->model()->loading() && screen->model()->canViewHistory() == grant; });
    };
    const QStringList pupilColumns{text("GROUP_PAGE.TABLE.FIRST_NAME"), text("GROUP_PAGE.TABLE.LAST_NAME"),
                                   text("GROUP_PAGE.TABLE.EMAIL")};
    const QStringList accountColumns{text("GROUP_PAGE.TABLE.NAME"), text("GROUP_PAGE.TABLE.EMAIL")};
    const auto history = text("GROUP_PAGE.TABLE.HISTORY");
    const auto viewEmma = text("GROUP_PAGE.TABLE.VIEW_HISTORY", {{"name", "Emma"}});
    const auto copy = text("NATIVE.GROUPS.COPY_EMAIL");

    screen->select({"groep:klas-1a"});
    auto* detail = screen->detailView();
    ASSERT_TRUE(spinUntil([&] { return !detail->model().loading() && detail->model().students().size() == 13; }));
    auto* tab = detail->studentsTab();
    // rowMenu only fills the menu it is given, so the items can be read without showing a popup.
    // Emma is named by her id, which does not depend on the order of the rows.
    const auto emmasMenu = [&tab] {
        QMenu menu;
        tab->rowMenu(menu, {"klas1a-05"});
        QStringList titles;
        for (auto* action : menu.actions())
            titles << action->text();
        return titles;
    };
    EXPECT_EQ(headers(tab->table()), pupilColumns) << "no history column without the right";
    EXPECT_EQ(emmasMenu(), QStringList{copy}) << "Emma has an account, but the right is not granted";
    // Calls the handler of a double-click directly. Unlike the menu, which leaves its item out,
    // this path has to refuse by itself when the right is missing.
    tab->primaryAction({"klas1a-05"});
    EXPECT_EQ(detail->historySheet(), nullptr) << "a double-click opens nothing";

    const struct {
        const char* why;
        bool grant;
        QStringList pupils;
        QStringList menu;
    } reloads[] = {
        {"granted", true, pupilColumns + QStringList{history}, {viewEmma, copy}},
        {"withdrawn", false, pupilColumns, {copy}},
    };
    // Each pass starts where the one before ended, from no right to granted and then to withdrawn,
    // so the order of the two entries matters.
    for (const auto& reload : reloads) {
        SCOPED_TRACE(reload.why);
        ASSERT_TRUE(reloadGroups(reload.grant));
        TestSupport::settle();
        ASSERT_EQ(screen->detailView(), detail);
        // The same pointer means that the column was added or removed in the table already on
        // screen. A tab built anew would show the right columns too and hide a missing update.
        ASSERT_EQ(detail->studentsTab(), tab) << "the same tab, its group still shown";
        EXPECT_EQ(headers(tab->table()), reload.pupils);
        EXPECT_EQ(emmasMenu(), reload.menu);
        if (!reload.grant) continue;
        // Emma's history cell, once there, says whose history it opens.
        const auto* rows = tab->table()->model();
        for (int row = 0; row < rows->rowCount(); ++row)
            if (rows->index(row, 0).data().toString() == QStringLiteral("Emma")) {
                EXPECT_EQ(rows->index(row, 3).data(Qt::ToolTipRole).toString(), viewEmma);
            }
        // A column that joins a table already laid out must also get a width; a model with four
        // columns does not yet prove that anyone can see the fourth.
        EXPECT_GT(tab->table()->horizontalHeader()->sectionSize(3), 0);
    }

    // The accounts table likewise.
    screen->select({"lesgroep:leesclub-inlogcode"});
    // View and tab are fetched again, as another group is now shown. The loop above ended with the
    // right withdrawn, so this table is expected to begin without its history column.
    detail = screen->detailView();
    ASSERT_TRUE(spinUntil([&] { return !detail->model().loading() && detail->model().accounts().size() == 3; }));
    tab = detail->studentsTab();
    EXPECT_EQ(headers(tab->accountsTable()), accountColumns);
    ASSERT_TRUE(reloadGroups(true));
    TestSupport::settle();
    ASSERT_EQ(detail->studentsTab(), tab);
    EXPECT_EQ(headers(tab->accountsTable()), accountColumns + QStringList{history});
    // The accounts table has only name and e-mail before its history, so the cell is in column 2
    // here and not in column 3 as for the pupils.
    EXPECT_EQ(tab->accountsTable()->model()->index(0, 2).data(Qt::ToolTipRole).toString(),
              text("GROUP_PAGE.TABLE.VIEW_HISTORY", {{"name", "Leesclub 1"}}));
    ASSERT_TRUE(reloadGroups(false));
    EXPECT_EQ(headers(tab->accountsTable()), accountColumns);
}

TEST_F(GroupDetailTabsWindow, LessonsReportsAndChatsOfKlas1AFromTheGroupsPlace)
{
    auto& detail = openKlas1A();
    ASSERT_EQ(detail.tabs()->count(), 6);
    const char* titles[] = {"GROUP_PAGE.AI_POLICY.STUDENTS", "ADMIN.TOEGANGSTIJDEN.AI_ACCESS", "GROUP_PAGE.AI_POLICY.TITLE",
                            "LESSONS.TITLE", "GROUPS_DASHBOARD.REPORTS", "GROUP_CHAT.PANEL_TITLE"};
    for (int index = 0; index < 6; ++index) EXPECT_EQ(detail.tabs()->itemText(index), text(titles[index])) << index;
    EXPECT_EQ(detail.tabs()->accessibleName(), text("GROUP_PAGE.ACTIONS_LABEL"));
    // The picker stands in the header, above the divider, and the tab's content below it.
    {
        const auto* picker = detail.tabs();
        const auto* content = detail.currentTabContent();
        ASSERT_NE(content, nullptr);
        // Both heights are mapped to the detail view: the picker's lower edge may touch the top of
        // the content but not reach below it.
        EXPECT_LE(picker->mapTo(&detail, QPoint(0, picker->height())).y(), content->mapTo(&detail, QPoint()).y());
        EXPECT_LE(picker->width(), 760);
        grab(detail, "group-detail-picker.png");
    }

    // The lessons arrive after the group has opened. Waiting for all three first means the list,
    // its count text and its buttons can be checked right after the tab is shown.
    ASSERT_TRUE(spinUntil([&] { return detail.model().lessons().size() == 3; }));
    // A click on the picker's segment, as a person chooses the tab.
    detail.tabs()->segment(3)->click();
    TestSupport::settle();
    EXPECT_EQ(detail.tabs()->currentIndex(), 3);
    EXPECT_TRUE(detail.tabs()->segment(3)->isChecked());
    ASSERT_NE(qobject_cast<LessonsTab*>(detail.currentTabContent()), nullptr) << (detail.currentTabContent() ? detail.currentTabContent()->metaObject()->className() : "none");
    auto& lessons = *qobject_cast<LessonsTab*>(detail.currentTabContent());
    EXPECT_EQ(lessons.list()->count(), 3);
    EXPECT_EQ(lessons.countText()->text(), QString::fromStdString(l10n->countText("LESSONS.GROUP_PANEL.COUNT", 3)));
    EXPECT_EQ(lessons.list()->findChildren<QToolButton*>("hideLesson").size(), 3);
    // A QLabel left at its default guesses whether its text is rich text, and a lesson named with
    // something like <b> would then lose those characters on screen.
    for (auto* name : lessons.list()->findChildren<QLabel*>("lessonName"))
        EXPECT_EQ(name->textFormat(), Qt::PlainText) << "a lesson's name is shown as written";
    {
        // The row's symbol says nothing the name does not: assistive technology leaves it out.
        auto* row = lessons.list()->itemWidget(lessons.list()->item(0));
        ASSERT_NE(row, nullptr);
        for (auto* label : row->findChildren<QLabel*>()) {
            if (label->objectName() == "lessonName") continue;
            // The label does publish an accessible interface, one whose state says invisible. The
            // null check keeps the next line from using an interface that was not given.
            auto* published = QAccessible::queryAccessibleInterface(label);
            ASSERT_NE(published, nullptr);
            EXPECT_TRUE(published->state().invisible);
        }
    }
    secondaryGrey(lessons);
    // The vector has exactly one entry, so besides the colour this also checks that the row
    // carries one symbol and no more.
    EXPECT_EQ(rowSymbolInks(lessons.list(), 0), std::vector<QRgb>{lessons.palette().color(QPalette::PlaceholderText).rgb()})
        << "the lesson's cap in the secondary colour";
    grab(*window, "group-lessons.png");
    // Hiding asks first; cancelling keeps the lesson and clears the choice.
    lessons.list()->findChildren<QToolButton*>("hideLesson").front()->click();
    // The button only opens the dialog and notes the lesson in hiding(). Nothing reaches the model
    // until the dialog is confirmed, which is why the count after reject() is still three.
    ASSERT_NE(lessons.confirmation(), nullptr);
    EXPECT_EQ(lessons.hiding()->name, "Betoog opbouwen");
    grab(*lessons.confirmation(), "group-lessons-hide-confirmation.png");
    lessons.confirmation()->reject();
    TestSupport::settle();
    EXPECT_FALSE(lessons.hiding());
    EXPECT_EQ(detail.model().lessons().size(), 3u);
    // Confirming withdraws the lesson: the choice clears at once, the live list then loses it.
    lessons.list()->findChildren<QToolButton*>("hideLesson").back()->click();
    // The last row is the lesson stored as les-docent-gedicht, the document that republish() below
    // checks and restores. A change in the seed's order would make that lambda look at the wrong
    // lesson.
    ASSERT_NE(lessons.confirmation(), nullptr);
    lessons.confirmation()->findChild<QPushButton*>("confirmHide")->click();
    TestSupport::settle();
    EXPECT_FALSE(lessons.hiding());
    // hiding() is cleared by the dialog itself, but the row goes only when the changed document
    // has come back through the live list, so this needs a wait where the line above does not.
    ASSERT_TRUE(spinUntil([&] { return detail.model().lessons().size() == 2; }));
    EXPECT_EQ(lessons.list()->count(), 2);
    EXPECT_EQ(lessons.countText()->text(), QString::fromStdString(l10n->countText("LESSONS.GROUP_PANEL.COUNT", 2)));
    auto gedicht = backend().local->firestore("demoschool")->document("lessen/les-docent-gedicht");
    // Checks first that withdrawing keeps the document and merely sets its status to "review",
    // then publishes it again and waits until three lessons are listed, so the next step starts
    // from a full list. A failing ASSERT in here leaves the lambda, not the test.
    const auto republish = [&] {
        const auto stored = gedicht.get();
        EXPECT_EQ(*(*stored->get("_fl_meta_"))["status"]->stringValue(), "review");
        // Published again for the other tests of this backend.
        auto meta = *stored->get("_fl_meta_")->mapValue();
        // The whole _fl_meta_ map is read, changed in this one entry and written back, so its
        // other entries are kept.
        meta["status"] = "publish";
        ASSERT_TRUE(gedicht.update({{"_fl_meta_", AnyValue(meta)}}));
        ASSERT_TRUE(spinUntil([&] { return detail.model().lessons().size() == 3; }));
    };
    republish();
    // Withdrawing without the dialog goes to the model just the same.
    const auto found =
        std::ranges::find(detail.model().lessons(), std::string("les-docent-gedicht"), &SharedLesson::id);
    ASSERT_NE(found, detail.model().lessons().end());
    // A copy, because hiding the lesson shrinks the model's list and `found` points into that
    // list.
    const SharedLesson withdrawn = *found;
    lessons.hideLesson(withdrawn);
    ASSERT_TRUE(spinUntil([&] { return detail.model().lessons().size() == 2; }));
    republish();
    {
        // The create button is the footer's prominent one: filled with the accent colour, the library button not.
        const auto fill = [](QPushButton* button) {
            // One pixel is read, halfway across and three down from the top edge, where it lies
            // above the button's text and shows its fill.
            const auto image = button->grab().toImage();
            return image.pixelColor(image.width() / 2, 3);
        };
        const QColor accent = lessons.createButton()->palette().color(QPalette::Highlight);
        const QColor filled = fill(lessons.createButton());
        // Hue and saturation are compared and lightness is left out, so a style may shade the
        // accent lighter or darker. The differences are added: 10 in hue and 15 in saturation make
        // 25 and pass, 20 and 10 make 30 and fail.
        EXPECT_LT(std::abs(filled.hue() - accent.hue()) + std::abs(filled.saturation() - accent.saturation()), 30)
            << filled.name().toStdString() << " against " << accent.name().toStdString();
        EXPECT_LT(fill(lessons.libraryButton()).saturation(), 40) << "the library button stays plain";
    }
    // Both footer buttons lead to the library.
    auto& workspace = window->workspaceWindow()->workspace();
    // The destination goes back to the groups before each click. Otherwise the second button would
    // find the window already at the library and pass without having done anything.
    for (auto* button : {lessons.libraryButton(), lessons.createButton()}) {
        workspace.setDestination({Destination::Kind::groups, {}});
        button->click();
        EXPECT_EQ(workspace.destination().kind, Destination::Kind::assistants) << button->objectName().toStdString();
    }
    workspace.setDestination({Destination::Kind::groups, {}});
    QApplication::processEvents();
}

TEST_F(GroupDetailTabsWindow, ReportsAndChatsTabsShowTheSeedAndOpenTheirPlaces)
{
    auto& detail = openKlas1A();
    // Two reports and an ended load are both needed: while a fetch runs the list may show a row
    // for its state, and the count below would include it.
    ASSERT_TRUE(spinUntil([&] { return !detail.model().reportsLoading() && detail.model().reports().size() == 2; }));
    auto& reports = show<ReportsTab>(detail, GroupDetailView::Tab::reports);
    EXPECT_EQ(reports.list()->count(), 2) << "no status row above the two weeks";
    EXPECT_FALSE(reports.retryButton()->isVisible());
    EXPECT_TRUE(reports.allReportsButton()->isVisible());
    grab(*window, "group-reports.png");
    // Each figure is its number, a space and the label, the same label for 1 and for many.
    const auto shown = [&](const char* name) {
        // Texts are gathered by object name and sorted, so the expectations speak of the rows'
        // contents and not of their order. Sorted, the week beginning with "35" comes before the
        // one with "41".
        QStringList texts;
        for (const auto* label : reports.list()->findChildren<QLabel*>(name)) texts << label->text();
        texts.sort();
        return texts;
    };
    const auto figures = [&](int conversations, int guided, int active, int alerts) {
        // Builds the expected line from the same translations the tab uses. The guided count is
        // always written, so this fits only weeks where it is above zero; the tab leaves a zero
        // out.
        return QStringLiteral("%1 %2 \u00B7 %3 %4 \u00B7 %5 %6 \u00B7 %7 %8")
            .arg(conversations).arg(text("GROUPS_DASHBOARD.CONVERSATIONS"))
            .arg(guided).arg(text("GROUPS_DASHBOARD.GUIDED_CONVERSATIONS"))
            .arg(active).arg(text("GROUPS_DASHBOARD.ACTIVE_STUDENTS"))
            .arg(alerts).arg(text("GROUPS_DASHBOARD.ALERTS"));
    };
    EXPECT_EQ(shown("reportFigures"), (QStringList{figures(35, 15, 11, 3), figures(41, 12, 10, 2)}));
    // The same line once more as plain Dutch text. The check above would still pass if a label
    // were missing from the catalogue on both sides; this one would not.
    EXPECT_EQ(shown("reportFigures").front(), QStringLiteral("35 gesprekken \u00B7 15 begeleid \u00B7 11 actieve leerlingen \u00B7 3 meldingen"));
    for (const auto& topics : shown("reportTopics")) EXPECT_TRUE(topics.startsWith(text("GROUPS_DASHBOARD.TOPICS") + QStringLiteral(": "))) << topics.toStdString();
    // The weeks' dates as the system's locale writes them, whatever the interface's language is.
    ASSERT_EQ(QLocale().language(), QLocale::Dutch) << "the interface speaks Dutch";
    for (const auto& report : detail.model().reports()) {
        // The interface's locale is asserted to be Dutch just before, so a tab that formatted with
        // it instead of the system's locale is noticed wherever the system speaks another
        // language.
        const auto period = ReportsTab::periodText(report, QLocale::system());
        ASSERT_FALSE(period.isEmpty());
        const auto labels = reports.list()->findChildren<QLabel*>();
        // The period's label has no object name, as the rows below show, so all labels are
        // searched for its text.
        EXPECT_TRUE(std::ranges::any_of(labels, [&](const QLabel* label) { return label->text() == period; }))
            << period.toStdString();
    }
    // A report row: the period, the figures, and the topics only when there are any.
    const struct {
        // The two reports differ only in their topics. The empty name first in both lists is the
        // period's label: it is there even though neither date is given and its text is empty.
        WeeklyReportRow report;
        QStringList names;
    } reportRows[] = {
        {{"r1", std::nullopt, std::nullopt, 2, 0, 1, 3, {"Breuken", "Procenten"}}, {"", "reportFigures", "reportTopics"}},
        {{"r2", std::nullopt, std::nullopt, 2, 0, 1, 3, {}}, {"", "reportFigures"}},
    };
    for (const auto& item : reportRows) {
        // Built without a parent, so the unique_ptr owns the row and deletes it at the end of each
        // pass.
        std::unique_ptr<QWidget> row(reports.reportRow(item.report, nullptr));
        QStringList names;
        for (const auto* label : row->findChildren<QLabel*>()) names << label->objectName();
        EXPECT_EQ(names, item.names) << item.report.id;
        auto* column = qobject_cast<QVBoxLayout*>(row->layout());
        ASSERT_NE(column, nullptr);
        EXPECT_EQ(column->spacing(), 3);
        EXPECT_EQ(column->contentsMargins().top(), 3);
        EXPECT_EQ(column->contentsMargins().bottom(), 3);
    }
    reports.retry();
    // Read straight after retry(), before any event is handled: the model has to mark itself as
    // loading within the call, not only when the request gets under way.
    EXPECT_TRUE(detail.model().reportsLoading()) << "a retry fetches the reports again";
    ASSERT_TRUE(spinUntil([&] { return !detail.model().reportsLoading(); }));
    EXPECT_EQ(reports.list()->count(), 2);

    ASSERT_TRUE(spinUntil([&] { return detail.model().chats().size() == 2; }));
    auto& chats = show<GroupChatsTab>(detail, GroupDetailView::Tab::chats);
    // The model holds two chats and the list shows one, as the archived chat waits behind the
    // other segment of the picker.
    EXPECT_EQ(chats.list()->count(), 1) << "the active chat";
    // A chat's row: its name, then its activity in words when it has one.
    const struct {
        // The third value completes the translation key: "debate" gives
        // GROUP_CHAT.ACTIVITY_debate. When it is empty the row has no second label with text,
        // rather than showing a bare key.
        GroupChatRow chat;
        QStringList labels;
    } rows[] = {
        {{"c1", "Breuken", "debate", false}, {QStringLiteral("Breuken"), text("GROUP_CHAT.ACTIVITY_debate")}},
        {{"c2", "Zonder soort", "", false}, {QStringLiteral("Zonder soort")}},
    };
    for (const auto& item : rows) {
        std::unique_ptr<QWidget> row(chats.chatRow(item.chat));
        QStringList labels;
        // The chevron is a label with a pixmap and no text; skipping empty texts leaves the words
        // alone to be compared.
        for (const auto* label : row->findChildren<QLabel*>())
            if (!label->text().isEmpty()) labels << label->text();
        EXPECT_EQ(labels, item.labels) << item.chat.name;
    }
    chats.retry();
    ASSERT_TRUE(spinUntil([&] { return !detail.model().chatsFailed() && detail.model().chats().size() == 2; }));
    EXPECT_EQ(chats.list()->count(), 1) << "the active chat, read again";
    EXPECT_TRUE(chats.createButton()->isVisible());
    EXPECT_FALSE(chats.retryButton()->isVisible());
    EXPECT_FALSE(symbolThemeName("chevron.forward").empty()) << "the row's chevron is a chevron";
    secondaryGrey(chats);
    EXPECT_EQ(rowSymbolInks(chats.list(), 0), std::vector<QRgb>{chats.palette().color(QPalette::PlaceholderText).rgb()})
        << "the chevron in the secondary colour";
    grab(*window, "group-chats.png");
    // Active and archived are the two segments of one picker, sized to them, the active one chosen.
    auto* picker = chats.archivedPicker();
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemText(0), text("GROUP_CHAT.ACTIVE"));
    EXPECT_EQ(picker->itemText(1), text("GROUP_CHAT.ARCHIVED"));
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_EQ(picker->width(), picker->sizeHint().width()) << "sized to its segments";
    EXPECT_EQ(picker->accessibleName(), text("GROUP_CHAT.PANEL_TITLE"));
    picker->segment(1)->click();
    // No wait is needed after the click, since both chats are already in the model and the picker
    // only changes which of them the list shows.
    EXPECT_EQ(chats.list()->count(), 1) << "the archived chat";
    // A list without chats holds one row as well, the one that says so, and a count of 1 cannot
    // tell the two apart. Only a chat's row has an id under Qt::UserRole.
    EXPECT_NE(chats.list()->item(0)->data(Qt::UserRole).toString(), QString()) << "a chat row, not the empty row";
    grab(*window, "group-chats-archived.png");
    picker->segment(0)->click();
    EXPECT_EQ(picker->currentIndex(), 0);

    chats.openSheet();
    ASSERT_NE(chats.sheet(), nullptr);
    auto* sheet = chats.sheet();
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    // The button follows the trimmed name, so a space and a tab count as no name although the
    // field is not empty.
    sheet->nameField()->setText(QStringLiteral(" \t "));
    EXPECT_FALSE(sheet->createButton()->isEnabled()) << "only blanks";
    sheet->nameField()->setText(QStringLiteral("  Herfstdebat  "));
    // Index 3 is the debate, as the explanation checked next shows. The test relies on the order
    // of the picker's entries.
    sheet->activityPicker()->setCurrentIndex(3);
    EXPECT_EQ(sheet->explanation()->text(), text("GROUP_CHAT.STEPS_debate"));
    EXPECT_DOUBLE_EQ(sheet->explanation()->font().pointSizeF(), calloutFont(sheet->nameField()->font()).pointSizeF())
        << "the explanation in the callout size";
    EXPECT_EQ(sheet->explanation()->foregroundRole(), QPalette::PlaceholderText);
    grab(*sheet, "group-chats-new.png");
    sheet->createButton()->click();
    // Creating goes through the backend, and only a chat that was made moves the window to the
    // chats place. On a timeout the model's error is printed, which says why it stayed.
    ASSERT_TRUE(spinUntil([&] { return window->workspaceWindow()->workspace().destination().kind == Destination::Kind::groupChats; }))
        << detail.model().error().value_or("");
    // The destination's value is the new chat's id. Looking it up in the model shows that the chat
    // is listed and not just opened, and that its stored name lost the blanks typed around it.
    const auto created = window->workspaceWindow()->workspace().destination().value;
    ASSERT_TRUE(created);
    const auto row = std::ranges::find(detail.model().chats(), *created, &GroupChatRow::id);
    ASSERT_NE(row, detail.model().chats().end());
    EXPECT_EQ(row->name, "Herfstdebat") << "sent trimmed";
    // All reports leads to the weekly reports place of this group.
    const auto groupID = detail.model().entry().group.id;
    reports.openAllReports();
    EXPECT_EQ(window->workspaceWindow()->workspace().destination(), (Destination{Destination::Kind::weeklyReports, groupID}));
}

TEST_F(GroupDetailTabsWindow, AHistoryChatTitleStandsOnAtMostTwoLinesTheSecondCutWithAnEllipsis)
{
    const QFont font = QApplication::font();
    constexpr int width = 212;
    const QString longest = QStringLiteral("Een gesprek over breuken, procenten, verhoudingen en de vraag hoe je die het handigst "
                                           "met elkaar vergelijkt als de noemers niet gelijk zijn en de tellers ook niet");
    const struct {
        const char* name;
        QString title;
        bool cut;
    } cases[] = {
        {"a short title", QStringLiteral("Breuken"), false},
        {"an empty title", QString(), false},
        {"a title of many lines", longest, true},
    };
    for (const auto& item : cases) {
        // titleText works from title, font and width alone, so no sheet is opened here; the lines
        // are counted with the same font and width it was given.
        const auto shown = StudentHistorySheet::titleText(item.title, font, width);
        EXPECT_LE(wrappedLineStarts(shown, font, width, 0).size(), 2) << item.name;
        EXPECT_EQ(shown != item.title, item.cut) << item.name;
        if (item.cut) {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << item.name;
            // Without the ellipsis, and without a blank that may stand before it, the text must be
            // an unchanged beginning of the title: words are cut off at the end, not dropped or
            // altered in between.
            EXPECT_TRUE(item.title.startsWith(shown.left(shown.size() - 1).trimmed())) << item.name;
        }
    }
}

// A long conversation arrives whole, but its items are built a page at a time as its end scrolls
// into view.
TEST_F(GroupDetailTabsWindow, ALongHistoryChatBuildsItsItemsAsTheyScrollIntoView)
{
    const auto [sheet, chatId] = openEmmasHistory();
    ASSERT_NE(sheet, nullptr);
    auto store = backend().local->firestore("demoschool");
    constexpr std::size_t added = 60;
    // Counting from 100 gives the ids lang-100 to lang-159, all of one length, so their order as
    // text is also their order as numbers. Each message refers to the second chat by its document,
    // which is how the chat's conversation finds it.
    for (std::size_t index = 0; index < added; ++index)
        ASSERT_TRUE(store->document("chatberichten/lang-" + std::to_string(100 + index))
                        .set({{"chat", AnyValue(store->document("chats/" + chatId).value())},
                              {"prompt", AnyValue("Vraag " + std::to_string(index))},
                              {"response", AnyValue("Antwoord " + std::to_string(index) + " met **nadruk**.")}}));
    sheet->chatList()->setCurrentRow(1);
    // At least 60 and not exactly 60, because the chat may have messages of its own; `all` takes
    // the real total after that.
    ASSERT_TRUE(spinUntil([&] { return sheet->messages().size() >= added; }));
    TestSupport::settle();
    const auto all = sheet->messages().size();
    // Counts the response widgets that exist in the sheet. Comparing them with builtMessageCount()
    // makes sure that the sheet's own figure tells the truth.
    const auto built = [&] { return static_cast<std::size_t>(sheet->findChildren<QWidget*>(QStringLiteral("historyResponse")).size()); };
    EXPECT_GT(sheet->builtMessageCount(), 0u);
    EXPECT_LT(sheet->builtMessageCount(), all) << "not every item is built at once";
    EXPECT_EQ(built(), sheet->builtMessageCount());

    auto* bar = sheet->conversation()->verticalScrollBar();
    // The bound gives one pass more than there are full pages: 60 messages at 25 a page would
    // allow 60 / 25 + 1 = 3 passes. The loop ends earlier once everything is built, and a sheet
    // that stops building fails the test instead of running forever.
    for (std::size_t page = 0; page <= all / StudentHistorySheet::messagePage && sheet->builtMessageCount() < all; ++page) {
        const auto before = sheet->builtMessageCount();
        // New items make the content longer and raise the maximum, so the value is read again in
        // every pass; the end of one page lies in the middle of the next.
        bar->setValue(bar->maximum());
        TestSupport::settle();
        EXPECT_GT(sheet->builtMessageCount(), before) << "scrolling to the end builds the next page";
    }
    EXPECT_EQ(sheet->builtMessageCount(), all);
    EXPECT_EQ(built(), all);
}

TEST_F(GroupDetailTabsWindow, AHistoryPromptBubbleStandsAtTheTrailingEdgeAndWrapsOnlyAtTheColumnsWidth)
{
    const auto [sheet, chatId] = openEmmasHistory();
    ASSERT_NE(sheet, nullptr);
    auto store = backend().local->firestore("demoschool");
    // A run of 60 letters offers no place to break, so the long prompt can wrap only at its two
    // spaces. Three such words do not fit on one line of the column.
    const std::string longPrompt(60, 'w');
    const std::string lengthy = longPrompt + " " + longPrompt + " " + longPrompt;
    for (const auto& [id, prompt] : {std::pair{"bubble-1", std::string("Kort")}, std::pair{"bubble-2", lengthy}})
        ASSERT_TRUE(store->document(std::string("chatberichten/") + id)
                        .set({{"chat", AnyValue(store->document("chats/" + chatId).value())},
                              {"prompt", AnyValue(prompt)},
                              {"response", AnyValue(std::string("Antwoord"))}}));
    sheet->chatList()->setCurrentRow(1);
    // Waits for the long prompt itself and not for a number of messages, as the chat may hold
    // others.
    ASSERT_TRUE(spinUntil([&] {
        return std::ranges::any_of(sheet->messages(), [&](const auto& message) { return message.prompt == lengthy; });
    }));
    TestSupport::settle();
    QLabel* shortBubble = nullptr;
    QLabel* longBubble = nullptr;
    for (auto* bubble : sheet->findChildren<QLabel*>(QStringLiteral("historyPrompt"))) {
        if (bubble->text() == QStringLiteral("Kort")) shortBubble = bubble;
        if (bubble->text() == QString::fromStdString(lengthy)) longBubble = bubble;
    }
    ASSERT_NE(shortBubble, nullptr);
    ASSERT_NE(longBubble, nullptr);
    auto* content = sheet->conversation()->widget();
    const auto margins = content->layout()->contentsMargins();
    // The room a bubble can take is the content's width less its side margins: a content of 600
    // with 20 on each side leaves 560.
    const int column = content->width() - margins.left() - margins.right();
    // The point one past the bubble's last pixel is mapped, so a bubble flush with the margin
    // gives exactly the content's width less the right margin, with no correction by one. The
    // interface is Dutch here, which makes the trailing edge the right one.
    const auto right = [&](QLabel* bubble) { return bubble->mapTo(content, QPoint(bubble->width(), 0)).x(); };
    EXPECT_EQ(longBubble->width(), column) << "a long prompt wraps at the column's width";
    EXPECT_GT(longBubble->height(), 2 * longBubble->fontMetrics().height()) << "and wraps";
    EXPECT_LT(shortBubble->width(), column / 2) << "a short prompt's bubble keeps its own width";
    // The text's own advance and at least 20 units more: the padding has to fit beside the words,
    // or a one-word prompt would wrap or be cut.
    EXPECT_GE(shortBubble->width(), shortBubble->fontMetrics().horizontalAdvance(shortBubble->text()) + 20);
    for (auto* bubble : {shortBubble, longBubble})
        EXPECT_EQ(right(bubble), content->width() - margins.right()) << "at the trailing edge";
}

TEST_F(GroupDetailTabsWindow, APupilsHistoryOpensFromHerRowAndShowsHerChats)
{
    auto& detail = openKlas1A();
    auto* table = detail.studentsTable();
    ASSERT_EQ(table->model()->columnCount(), 4) << "the history column for a teacher who may see histories";
    QModelIndex emma;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        if (table->model()->index(row, 0).data().toString() == QStringLiteral("Emma")) emma = table->model()->index(row, 3);
    ASSERT_TRUE(emma.isValid());
    const auto cell = table->visualRect(emma).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell);
    ASSERT_NE(detail.historySheet(), nullptr);
    auto* sheet = detail.historySheet();
    // No wait stands between the click and this line: the indicator and the hidden state text are
    // checked as they are before the chats arrive.
    ASSERT_TRUE(sheet->loading());
    EXPECT_TRUE(sheet->busyIndicator()->isVisible()) << "an indeterminate indicator while the chats load";
    // A QProgressBar with both minimum and maximum at 0 runs without showing progress.
    EXPECT_EQ(sheet->busyIndicator()->maximum(), 0);
    EXPECT_FALSE(sheet->listState()->isVisible());
    ASSERT_TRUE(spinUntil([&] { return !sheet->loading() && !sheet->messages().empty(); }));
    EXPECT_EQ(sheet->chatList()->count(), 2);
    EXPECT_FALSE(sheet->listState()->isVisible());
    EXPECT_FALSE(sheet->busyIndicator()->isVisible());
    // A row's creation moment is a caption under the title, in the secondary colour.
    auto* firstRow = sheet->chatList()->itemWidget(sheet->chatList()->item(0));
    ASSERT_NE(firstRow, nullptr);
    auto* title = firstRow->findChild<QLabel*>("historyChatTitle");
    auto* created = firstRow->findChild<QLabel*>("historyChatDate");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->foregroundRole(), QPalette::PlaceholderText);
    // The moment as the system's locale writes an abbreviated date and a short time, not the interface's numeric date.
    std::optional<std::expected<std::vector<GroupDetailModel::ChatSummary>, CloudBackend::BackendError>> listed;
    // Asks the model for the same chats to get the exact moment, which the sheet shows only as
    // text. The outer optional tells whether a reply has come, the inner expected whether it is an
    // error. The callback writes to a local variable, so the wait must follow at once.
    detail.model().pupilChats("klas1a-05-account", [&](auto reply) { listed = std::move(reply); });
    ASSERT_TRUE(spinUntil([&] { return listed.has_value(); }));
    ASSERT_TRUE(*listed);
    ASSERT_TRUE((*listed)->front().created);
    const auto moment = *(*listed)->front().created;
    const auto system = QLocale::system().bcp47Name().toStdString();
    // Day with month, and year, are looked for separately, which leaves their order and the
    // punctuation between them to the locale.
    for (const auto* field : {"MMMd", "y"})
        EXPECT_TRUE(created->text().contains(QString::fromStdString(localDateFields(moment, field, system))))
            << field << " in " << created->text().toStdString();
    const auto local = QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count());
    EXPECT_NE(created->text(), QLocale().toString(local, QLocale::ShortFormat));
    EXPECT_LT(created->font().pointSizeF(), title->font().pointSizeF());
    EXPECT_GE(sheet->chatList()->visualItemRect(sheet->chatList()->item(0)).height(), title->sizeHint().height() + created->sizeHint().height());
    EXPECT_EQ(sheet->target().name, "Emma Visser");
    grab(*sheet, "group-pupil-history.png");
    // The other chat, chosen: its turns replace the first one's.
    const auto first = sheet->messages();
    sheet->chatList()->setCurrentRow(1);
    // The sheet may be empty between two chats, and an empty list differs from the first chat too.
    // Requiring messages as well makes sure that the second chat has really arrived.
    ASSERT_TRUE(spinUntil([&] { return sheet->messages() != first && !sheet->messages().empty(); }));
    sheet->close();

    // A target with neither an account nor a pupil: what the server says of the empty account, in red.
    detail.showHistory({"niemand", "Niemand", std::nullopt, std::nullopt});
    // The sheet from before was closed and this is a new one, so the pointer is taken again before
    // it is used.
    sheet = detail.historySheet();
    ASSERT_TRUE(spinUntil([&] { return !sheet->loading(); }));
    EXPECT_FALSE(sheet->listState()->text().isEmpty());
    EXPECT_NE(sheet->listState()->text(), text("APP_MESSAGES.M_3A875F0A7F5F"));
    EXPECT_EQ(sheet->chatList()->count(), 0);
    grab(*sheet, "group-pupil-history-no-account.png");
}

TEST_F(GroupDetailTabsWindow, TheHistoryHeaderLeavesThePupilsInTheOrderChosenBefore)
{
    auto& detail = openKlas1A();
    auto* table = detail.studentsTable();
    ASSERT_EQ(table->model()->columnCount(), 4);
    auto* header = table->horizontalHeader();
    const auto firstNames = [table] {
        QStringList names;
        for (int row = 0; row < table->model()->rowCount(); ++row) names << table->model()->index(row, 0).data().toString();
        return names;
    };
    // Descending by e-mail, then a click on the history header.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(2) + 5, header->height() / 2));
    // Header sections are placed in the viewport's coordinates, and five units in from the left
    // edge lands inside the section. The second click on the same section turns its order round.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(2) + 5, header->height() / 2));
    ASSERT_EQ(header->sortIndicatorSection(), 2);
    const auto chosen = firstNames();
    const auto order = header->sortIndicatorOrder();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(3) + 5, header->height() / 2));
    // A header moves its indicator to the section clicked. The history has no order to sort by, so
    // the indicator has to be back at the e-mail with its direction unchanged, or the header would
    // claim an order that the rows do not have.
    EXPECT_EQ(header->sortIndicatorSection(), 2);
    EXPECT_EQ(header->sortIndicatorOrder(), order);
    EXPECT_EQ(firstNames(), chosen);
}

// The pupils open in plain text order by first name; a header chosen sorts as names. A change of
// the model elsewhere leaves the pupils chosen as they were.
TEST_F(GroupDetailTabsWindow, PupilsOpenInPlainOrderAndStayChosenThroughOtherChanges)
{
    // A first name in small letters: last in plain text order, first as a name.
    ASSERT_TRUE(backend().local->firestore("demoschool")->document("leerlingen/klas1a-01").update({{"voornaam", AnyValue("amira")}}));
    // The window opens after the name was changed, so the pupils are loaded with "amira" from the
    // start.
    auto& detail = openKlas1A();
    auto* table = detail.studentsTable();
    const auto firstNames = [table] {
        QStringList names;
        for (int row = 0; row < table->model()->rowCount(); ++row) names << table->model()->index(row, 0).data().toString();
        return names;
    };
    auto plain = firstNames();
    // QString compares by character codes here, where capitals come before small letters: "Z" is
    // 90 and "a" is 97, so "amira" follows every name with a capital.
    std::ranges::sort(plain);
    EXPECT_EQ(firstNames(), plain);
    EXPECT_EQ(firstNames().back(), QStringLiteral("amira"));

    table->selectRow(1);
    // selectRow replaces what was selected, while Select without Clear adds to it; the two calls
    // together leave rows 1 and 2 chosen.
    table->selectionModel()->select(table->model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const auto chosen = [table] {
        QStringList ids;
        // Pupils are compared by id and not by row, and sorted, so only who is selected counts and
        // not where or in what order.
        for (const auto& row : table->selectionModel()->selectedRows(0)) ids << row.data(Qt::UserRole).toString();
        ids.sort();
        return ids;
    };
    const auto before = chosen();
    ASSERT_EQ(before.size(), 2);
    // The signal is sent by hand with nothing changed behind it, which is what the tab sees when
    // another part of the model, such as the chats, is updated. Filling the table anew on each
    // signal would lose the selection.
    Q_EMIT detail.model().changed();
    QApplication::processEvents();
    EXPECT_EQ(chosen(), before) << "a change of the model is no change of the pupils chosen";

    auto* header = table->horizontalHeader();
    const QPoint firstNameHeader(header->sectionViewportPosition(0) + 5, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, firstNameHeader);
    // Whether the first click sorts ascending depends on what the indicator showed before, so a
    // second one follows only if it is needed.
    if (header->sortIndicatorOrder() != Qt::AscendingOrder) QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, firstNameHeader);
    ASSERT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(firstNames().front(), QStringLiteral("amira")) << "chosen from the header, the names sort as names";
    grab(detail, "group-pupils-by-name.png");
}

// The order the teacher chose lives in the group's model: a pupils tab made again, after another
// tab, shows the pupils in it and its header says so.
TEST_F(GroupDetailTabsWindow, ThePupilsOrderChosenLastHoldsWhenTheirTabIsShownAgain)
{
    auto& detail = openKlas1A();
    // The values after the field are ascending and sorted as names. {firstName, true, false} is
    // thus ascending in plain text order, and {lastName, false, true} further down is descending
    // as names.
    const StudentSort opening{{StudentComparator::Field::firstName, true, false}};
    EXPECT_EQ(detail.model().studentSort(), opening) << "by first name, in plain text order";
    auto* header = detail.studentsTable()->horizontalHeader();
    const auto clickHeader = [&header](int section) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
    };
    clickHeader(2);
    EXPECT_EQ(detail.model().studentSort().front().field, StudentComparator::Field::email);
    clickHeader(1);
    if (header->sortIndicatorOrder() != Qt::DescendingOrder) clickHeader(1);
    const StudentSort chosen{{StudentComparator::Field::lastName, false, true}};
    // The sort has a single entry although the e-mail header was clicked earlier: a new choice
    // replaces the one before and does not add to it.
    ASSERT_EQ(detail.model().studentSort(), chosen) << "only the last choice, as names, descending";

    const auto lastNames = [&detail] {
        QStringList names;
        auto* rows = detail.studentsTable()->model();
        for (int row = 0; row < rows->rowCount(); ++row)
            names << rows->index(row, 1).data().toString();
        return names;
    };
    const auto shown = lastNames();
    ASSERT_EQ(shown.size(), 13);
    // This row tells the two orders apart. By character codes the small "v" of "van Dijk" (118)
    // comes after the capital "V" (86), so a plain descending order would start with "van Dijk"
    // and not with "Visser".
    EXPECT_EQ(shown.front(), QStringLiteral("Visser"))
        << "as names, \"van Dijk\" comes before \"Visser\"; descending, after it";
    EXPECT_EQ(shown.back(), QStringLiteral("Bakker")) << shown.join(", ").toStdString();

    auto* before = detail.studentsTab();
    detail.openTab(GroupDetailView::Tab::access);
    detail.openTab(GroupDetailView::Tab::students);
    TestSupport::settle();
    ASSERT_NE(detail.studentsTab(), before) << "the tab is made afresh";
    // The choice outlives the tab because the model keeps it. The new table has to take both its
    // rows and its header's indicator from there; the selection belongs to the tab and starts
    // empty.
    EXPECT_EQ(detail.model().studentSort(), chosen);
    EXPECT_EQ(lastNames(), shown);
    EXPECT_EQ(detail.studentsTable()->horizontalHeader()->sortIndicatorSection(), 1);
    EXPECT_EQ(detail.studentsTable()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_TRUE(detail.studentsTab()->selection().empty());
}

// The pupils' menu and primary action for the pupils they were opened on: only exactly one
// listed pupil gets a menu, and only a pupil with an account opens a history.
TEST_F(GroupDetailTabsWindow, ThePupilsMenuAndDoubleClickActOnOneListedPupilOnly)
{
    // Finn without an e-mail address; Emma is the one pupil with an account.
    ASSERT_TRUE(
        backend().local->firestore("demoschool")->document("leerlingen/klas1a-06").update({{"email", AnyValue("")}}));
    auto& detail = openKlas1A();
    std::vector<HistoryTarget> opened;
    // A tab made on its own over the loaded model, outside the detail view. Its callback records
    // each history target instead of opening a sheet, so the checks can see exactly what would
    // have been opened.
    StudentsTab tab(detail.model(), *l10n, [&opened](const HistoryTarget& target) { opened.push_back(target); });
    const auto viewEmma = text("GROUP_PAGE.TABLE.VIEW_HISTORY", {{"name", "Emma"}});
    const auto copy = text("NATIVE.GROUPS.COPY_EMAIL");
    const struct {
        const char* why;
        std::set<std::string> ids;
        QStringList menu;
        std::optional<std::string> history;
    } cases[] = {
        {"nobody", {}, {}, std::nullopt},
        {"a pupil with an account", {"klas1a-05"}, {viewEmma, copy}, "klas1a-05"},
        {"a pupil without an account", {"klas1a-01"}, {copy}, std::nullopt},
        {"no account and no e-mail", {"klas1a-06"}, {}, std::nullopt},
        {"a pupil no longer listed", {"klas1a-99"}, {}, std::nullopt},
        {"two pupils, the first with an account", {"klas1a-05", "klas1a-08"}, {}, "klas1a-05"},
        {"two pupils, the first without one", {"klas1a-01", "klas1a-05"}, {}, std::nullopt},
    };
    // The ids form a std::set and so come in text order: in the last case klas1a-01 is first, has
    // no account and nothing opens, although klas1a-05 is there too. The primary action goes by
    // that first pupil, while the menu stays empty for any number but one.
    for (const auto& c : cases) {
        QMenu menu;
        tab.rowMenu(menu, c.ids);
        QStringList titles;
        for (auto* action : menu.actions())
            titles << action->text();
        EXPECT_EQ(titles, c.menu) << c.why;
        // Emptied before each action, so a target left by an earlier case cannot pass for this
        // one's; an empty vector is compared as nullopt.
        opened.clear();
        tab.primaryAction(c.ids);
        EXPECT_EQ(opened.empty() ? std::nullopt : std::optional(opened.front().id), c.history) << c.why;
    }

    // Emma's history carries her full name and her row; the menu item opens the same.
    QMenu menu;
    tab.rowMenu(menu, {"klas1a-05"});
    opened.clear();
    // The history item stands first and the copy item last, the order checked in the cases above.
    menu.actions().front()->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front().name, "Emma Visser");
    ASSERT_TRUE(opened.front().student);
    EXPECT_EQ(opened.front().student->id, "klas1a-05");
    // A pupil's target carries the row and no account id. The account opened at the end is the
    // reverse: no row, and its own id as the account id.
    EXPECT_FALSE(opened.front().accountID);

    // Copying replaces what the clipboard held.
    QApplication::clipboard()->setText(QStringLiteral("iets anders"));
    menu.actions().back()->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("emma.visser@demoschool.test"));
    tab.openAccountHistory({"anon-1", "Leesclub 1", ""});
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened.back(), (HistoryTarget{"anon-1", "Leesclub 1", std::nullopt, "anon-1"}));
}

TEST_F(GroupDetailTabsWindow, InArabicTheLessonsTabIsMirrored)
{
    // The language is chosen before the window opens, so the widgets are laid out from right to
    // left from the start.
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto& detail = openKlas1A();
    ASSERT_TRUE(spinUntil([&] { return detail.model().lessons().size() == 3; }));
    auto& lessons = show<LessonsTab>(detail, GroupDetailView::Tab::lessons);
    // Both left edges are mapped to the window, whose coordinates run from left to right in every
    // language, so the larger x is the one further right.
    const auto count = lessons.countText()->mapTo(window.get(), QPoint(0, 0)).x();
    const auto library = lessons.libraryButton()->mapTo(window.get(), QPoint(0, 0)).x();
    EXPECT_GT(count, library) << "the count stands on the right, the buttons on the left";
    grab(*window, "group-lessons-ar.png");
}

} // namespace
} // namespace Korvane
