// The administration console as a person reaches it: signed in to korvane-backend with the demo
// seed, picked in the sidebar, its tiles, counts and badge, a directory search, the tenant picker
// of the super administrator, and the console mirrored in Arabic, each grabbed to a PNG.

#include "Korvane/Admin/AdminWindowFixture.h"
#include "Korvane/Admin/Knowledge/CentralKnowledgeScreen.h"
#include "Korvane/Admin/Shell/AdminOverviewView.h"
#include "Korvane/Widgets/UnavailableView.h"

#include "CloudBackend/Server/CentralKnowledgeFunctions.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using namespace SessionTesting;
using TestSupport::grab;

// Registers only the central knowledge screen. In these tests the documentatie route therefore
// opens a real view, while medewerkers falls back to the AdminUnavailable placeholder; registering
// a screen for that route would break the last checks of the first test.
class AdminConsoleWindow : public AdminTesting::AdminWindowTest {
protected:
    // A static SetUpTestSuite hides the one of the base class, and GoogleTest calls only the one
    // it finds by name, so the base has to be called here. It runs first because backend() is used
    // right after it; if it fails fatally, the macro returns before the functions are registered.
    // SuperAdminConsoleWindow inherits this and runs it again for its own suite.
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(AdminWindowTest::SetUpTestSuite());
        CloudBackend::registerCentralKnowledgeFunctions(backend().local);
    }
    void registerScreens(Admin::AdminConsoleDestination& console) override { Admin::registerCentralKnowledge(console); }

    // Gives null when the route has no tile at the moment, for example because a search filtered
    // it out. The tests look a tile up when they need it instead of keeping pointers across a
    // change of screen.
    static Admin::AdminTile* tile(QWidget& root, Admin::AdminRoute route)
    {
        for (auto* found : root.findChildren<Admin::AdminTile*>())
            if (found->route() == route) return found;
        return nullptr;
    }
    // Accepts a null parent, so the result of tile() can be passed straight in. A missing parent
    // or label reads as an empty string: comparing with a filled text also proves that the label
    // exists, while isEmpty() holds for a missing label as well as for a blank one.
    static QString labelText(QWidget* parent, const char* name)
    {
        auto* label = parent ? parent->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
        return label ? label->text() : QString();
    }
};

// The order of the steps matters: first the checks at the opening size, then the wide window, and
// last the click on a tile. The click leaves the overview, so after it only the console, the
// workspace and the window are read.
TEST_F(AdminConsoleWindow, TheBoardAdministratorSeesSectionsTilesCountsAndTheBudgetBadge)
{
    auto* console = openConsole();
    ASSERT_NE(console, nullptr);
    auto& workspace = *console->workspace();
    // Counts and budget alerts are waited for together, because the picture and the tile texts
    // below need both.
    ASSERT_TRUE(spinUntil([&] { return !workspace.counts().empty() && workspace.budgetAlerts() == 2; }));
    TestSupport::settle();
    const auto picture = grab(*window, "admin-console.png");

    auto* overview = qobject_cast<Admin::AdminOverviewView*>(console->currentScreen());
    ASSERT_NE(overview, nullptr);
    EXPECT_EQ(labelText(tile(*overview, Admin::AdminRoute::medewerkers), "adminTileCount"), QStringLiteral("10"));
    EXPECT_EQ(labelText(tile(*overview, Admin::AdminRoute::chats), "adminTileBadge"), QStringLiteral("2"));
    // The chats tile carries its number as a badge and not as a count, so a count text here would
    // show the same tile twice numbered.
    EXPECT_TRUE(labelText(tile(*overview, Admin::AdminRoute::chats), "adminTileCount").isEmpty());
    ASSERT_NE(tile(*overview, Admin::AdminRoute::factuurverwerking), nullptr) << "the seeded invoice processing";
    EXPECT_EQ(tile(*overview, Admin::AdminRoute::omgeving) != nullptr, true);
    // Each section's heading shows its area's symbol before the title.
    const auto marks = overview->findChildren<QLabel*>(QStringLiteral("adminSectionSymbol"));
    const auto headings = overview->findChildren<QLabel*>(QStringLiteral("adminSectionHeading"));
    // Symbols and headings are paired by index in the loop below, so unequal lists have to stop
    // the test here.
    ASSERT_EQ(marks.size(), headings.size());
    ASSERT_FALSE(marks.isEmpty());
    int seen = 0;
    for (qsizetype at = 0; at < marks.size(); ++at) {
        // Only the headings the overview shows without scrolling are in the picture.
        if (marks[at]->visibleRegion().boundingRect().size() != marks[at]->size()) continue;
        ++seen;
        // The picture covers the whole window, so the symbol's rectangle is mapped from its
        // parent's coordinates to the window's before its pixels are counted.
        const QRect mark(marks[at]->mapTo(window.get(), QPoint()), marks[at]->size());
        EXPECT_GT(TestSupport::inkPixels(picture, mark), 10) << headings[at]->text().toStdString();
        EXPECT_LT(marks[at]->mapTo(window.get(), QPoint()).x(), headings[at]->mapTo(window.get(), QPoint()).x());
    }
    // Guards against a loop that skipped every symbol as scrolled out and so checked nothing.
    EXPECT_GT(seen, 0);
    for (auto* heading : headings) {
        // Qt exposes a plain QLabel as static text, so the Heading role must be given to these
        // labels explicitly for a screen reader to move by section.
        auto* exposed = QAccessible::queryAccessibleInterface(heading);
        ASSERT_NE(exposed, nullptr);
        EXPECT_EQ(exposed->role(), QAccessible::Heading) << heading->text().toStdString();
        EXPECT_EQ(heading->font().weight(), QFont::DemiBold);
    }
    // The tiles share adaptive columns 230 to 340 wide, the whole at most 1100 wide; each
    // description keeps room for two lines and shows no more.
    const auto tiles = overview->findChildren<Admin::AdminTile*>();
    ASSERT_FALSE(tiles.isEmpty());
    for (auto* shown : tiles) {
        EXPECT_GE(shown->width(), 230);
        EXPECT_LE(shown->width(), 340);
        EXPECT_EQ(shown->width(), tiles.front()->width()) << "every column is as wide";
        auto* description = shown->findChild<QLabel*>(QStringLiteral("adminTileDescription"));
        ASSERT_NE(description, nullptr);
        const int line = description->fontMetrics().lineSpacing();
        // With a line spacing of 16 the height may run from 32 to 47: room for two lines, not for
        // a third.
        EXPECT_GE(description->height(), 2 * line);
        EXPECT_LT(description->height(), 3 * line);
    }
    overview->window()->resize(1900, overview->window()->height());
    TestSupport::settle();
    // 1100 is the widest content and 48 the margin of 24 on both sides. Below this width the
    // margins alone would hold the content under 1100, and the cap would go untested. A viewport
    // of 1200 leaves 1152 between the margins, so only the cap can bring a body down to 1100.
    ASSERT_GT(overview->viewport()->width(), 1100 + 48);
    for (auto* body : overview->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!body->isVisible()) continue;
        EXPECT_LE(body->width(), 1100) << "a wide window leaves the content at its width";
        EXPECT_EQ(body->mapTo(overview->widget(), QPoint()).x(), 24) << "at the leading edge";
    }
    // These pointers date from before the resize, so the check relies on the new layout moving the
    // existing tiles and not building others.
    EXPECT_GE(tiles.front()->width(), 230);
    EXPECT_LE(tiles.front()->width(), 340);

    // The section list: headings, rows with their budget badge, beside the detail area.
    auto* sections = console->sectionList();
    ASSERT_GT(sections->count(), 0);
    EXPECT_EQ(sections->item(0)->text().toStdString(), l10n->text("KENNISBANK.VIEWS.OVERZICHT")) << "the overview row comes first";
    // A row without a badge has no value under this role; the empty QVariant turns into 0 and is
    // not counted. Rows are counted here, not alerts: the two alerts leave one badged row.
    int badged = 0;
    for (int row = 0; row < sections->count(); ++row)
        if (sections->item(row)->data(Qt::UserRole + 2).toInt() > 0) ++badged;
    EXPECT_EQ(badged, 1);
    EXPECT_LT(sections->mapTo(window.get(), QPoint()).x(), console->detail()->mapTo(window.get(), QPoint()).x());
    EXPECT_GT(TestSupport::inkPixels(picture, QRect(sections->mapTo(window.get(), QPoint()), sections->size())), 200)
        << "the section list shows its rows";
    // The school picker: two schools, the main branch chosen.
    EXPECT_TRUE(console->schoolPicker()->isVisible());
    EXPECT_EQ(console->schoolPicker()->count(), 2);
    EXPECT_EQ(console->schoolPicker()->currentData().toString(), QStringLiteral("hoofdlocatie"));
    EXPECT_FALSE(console->tenantPicker()->isVisible());

    // A tile opens its route, here one without a screen yet: the placeholder, titled by the panel.
    QTest::mouseClick(tile(*overview, Admin::AdminRoute::medewerkers), Qt::LeftButton);
    TestSupport::settle();
    EXPECT_EQ(workspace.selection(), Admin::AdminRoute::medewerkers);
    EXPECT_NE(qobject_cast<Admin::AdminUnavailable*>(console->currentScreen()), nullptr);
    EXPECT_EQ(labelText(console, "adminTitle").toStdString(), l10n->text("PANELS.MEDEWERKERS"));
    EXPECT_EQ(labelText(console, "adminSubtitle"), QStringLiteral("Demoschool Hoofdlocatie"));
    grab(*window, "admin-console-placeholder.png");
}

// The console's knowledge route shows the central knowledge list of the organisation, whose first
// document opens in the editor with its Markdown fetched.
TEST_F(AdminConsoleWindow, DocumentationShowsTheCentralKnowledgeListAndItsEditor)
{
    // The screen sweeps its export folder when first made: this process's own.
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(folder.path().string()));
    auto* console = openConsole();
    ASSERT_NE(console, nullptr);
    console->workspace()->setSelection(Admin::AdminRoute::documentatie);
    TestSupport::settle();
    // A console without a current screen ends in the assertion below and not in a null
    // dereference.
    auto* list = console->currentScreen() ? console->currentScreen()->findChild<Admin::NativeKnowledgeAdminView*>() : nullptr;
    ASSERT_NE(list, nullptr) << "the route shows the central knowledge screen, not the placeholder";
    // The wait also ends on an error, so a failed load is reported by the next line with its error
    // and not as a mere timeout.
    ASSERT_TRUE(spinUntil([&] { return list->rows()->count() > 0 || list->model().adminError(); }));
    EXPECT_EQ(list->model().adminError(), std::nullopt);
    EXPECT_GE(list->rows()->count(), 2) << "Demoschool's documents";
    EXPECT_EQ(labelText(console, "adminTitle").toStdString(), l10n->text("PANELS.KENNISBANK"));
    TestSupport::settle();
    const auto picture = grab(*window, "admin-console-documentation.png");
    EXPECT_GT(TestSupport::inkPixels(picture, QRect(list->rows()->mapTo(window.get(), QPoint()), list->rows()->size())), 2000);

    // The row's content is a widget set on the list item, so the button is reached through
    // itemWidget().
    auto* open = list->rows()->itemWidget(list->rows()->item(0))->findChild<QPushButton*>(QStringLiteral("openKnowledge"));
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
    auto* editor = list->editor();
    ASSERT_NE(editor, nullptr);
    // The sheet exists as soon as the button is clicked, but its document is still being fetched;
    // the fields are read only once loading has ended.
    ASSERT_TRUE(spinUntil([&] { return !editor->loading(); }));
    TestSupport::settle();
    EXPECT_FALSE(editor->markdownField()->toPlainText().isEmpty());
    EXPECT_FALSE(editor->titleField()->text().isEmpty());
    grab(*editor, "admin-console-documentation-editor.png");
    // Only Cancel closes the sheet.
    editor->cancelButton()->click();
    // Asks the list and not the local editor pointer, which may already dangle once the sheet has
    // closed.
    EXPECT_TRUE(spinUntil([&] { return list->editor() == nullptr; }));
}

TEST_F(AdminConsoleWindow, ASearchFiltersTheTilesAndFindsPeopleInTheDirectory)
{
    auto* console = openConsole();
    ASSERT_NE(console, nullptr);
    auto* overview = qobject_cast<Admin::AdminOverviewView*>(console->currentScreen());
    ASSERT_NE(overview, nullptr);
    // The search field stands in the console's toolbar row, above the scrolling page.
    auto* field = overview->searchField();
    ASSERT_NE(field, nullptr);
    // QPointer turns null when the field is destroyed. The check after the hit is clicked can then
    // accept both a deleted and a hidden field, where the raw pointer could dangle.
    const QPointer<QLineEdit> shownField(field);
    EXPECT_TRUE(field->isVisible());
    // The overview hands out the field but is not its ancestor, so findChild() on the overview
    // would not find it.
    EXPECT_FALSE(overview->isAncestorOf(field));
    // Dividing by 8 compares bands of eight pixels and allows controls of different height in one
    // row: tops at 17 and 22 both give 2.
    EXPECT_EQ(field->mapTo(console, QPoint()).y() / 8, console->schoolPicker()->mapTo(console, QPoint()).y() / 8) << "in the row of the pickers";
    EXPECT_LT(field->mapTo(console, QPoint()).y() + field->height(), console->detail()->mapTo(console, QPoint()).y());
    QTest::keyClicks(overview->searchField(), QStringLiteral("bea"));
    // Either condition alone could hold too early: no search running before the query starts, or
    // hits present for a shorter prefix while the next search is still under way.
    ASSERT_TRUE(spinUntil([&] { return !overview->search().searching() && !overview->search().hits().empty(); }));
    TestSupport::settle();
    grab(*window, "admin-search.png");
    // The hit is chosen by its key, because the query also finds her account and the two buttons
    // must not be confused.
    QPushButton* hit = nullptr;
    for (auto* button : overview->findChildren<QPushButton*>(QStringLiteral("adminSearchHit")))
        if (button->property("hitKey").toString() == QStringLiteral("employee:bestuur")) hit = button;
    ASSERT_NE(hit, nullptr);
    // The name, and under it the kind of record in the smaller, secondary caption, after the tinted symbol.
    auto* name = hit->findChild<QLabel*>(QStringLiteral("adminSearchHitLabel"));
    auto* caption = hit->findChild<QLabel*>(QStringLiteral("adminSearchHitCaption"));
    auto* symbol = hit->findChild<QLabel*>(QStringLiteral("adminSearchHitSymbol"));
    ASSERT_TRUE(name && caption && symbol);
    EXPECT_EQ(name->text(), QStringLiteral("Bea Bestuur"));
    EXPECT_TRUE(caption->text().startsWith(QString::fromStdString(l10n->text("ADMIN.GLOBAL_SEARCH.TYPES.EMPLOYEE"))));
    EXPECT_LT(caption->font().pointSizeF(), name->font().pointSizeF());
    // Compares the palette role and not a colour, so the check does not depend on the theme.
    EXPECT_EQ(caption->foregroundRole(), QPalette::PlaceholderText);
    // y() and x() are relative to the parent, so these comparisons mean something only while the
    // three labels share one parent widget.
    EXPECT_GT(caption->y(), name->y());
    EXPECT_EQ(symbol->width(), 20);
    EXPECT_LT(symbol->x(), name->x());
    EXPECT_EQ(overview->findChildren<QPushButton*>(QStringLiteral("adminSearchHit")).size(), 2)
        << "her staff record and her account";
    EXPECT_EQ(overview->findChildren<Admin::AdminTile*>().size(), 0) << "no tile is called bea";

    // A hit opens the staff list with the address waiting for it.
    hit->click();
    TestSupport::settle();
    EXPECT_TRUE(!shownField || !shownField->isVisible()) << "the field goes with the overview";
    EXPECT_EQ(console->workspace()->selection(), Admin::AdminRoute::medewerkers);
    // The waiting term is the address of the person found, not the letters that were typed.
    EXPECT_EQ(console->workspace()->pendingSearch().at(Admin::AdminRoute::medewerkers), "bestuur@demoschool.test");
}

TEST_F(AdminConsoleWindow, ASearchWithoutTilesShowsTheSearchPlaceholderNamingTheQueryAsTyped)
{
    auto* console = openConsole();
    ASSERT_NE(console, nullptr);
    auto* overview = qobject_cast<Admin::AdminOverviewView*>(console->currentScreen());
    ASSERT_NE(overview, nullptr);
    // The placeholder's widget carries no meta-object of its own, so it is told apart by its C++ type.
    const auto placeholder = [&] {
        // dynamic_cast passes null through, so this can be polled until the placeholder is built,
        // and each call looks it up afresh.
        return dynamic_cast<UnavailableView*>(overview->findChild<QWidget*>(QStringLiteral("adminNoResults")));
    };
    // One character matches no tile and is too short for the directory box.
    QTest::keyClicks(overview->searchField(), QStringLiteral(" \u00a7 "));
    ASSERT_TRUE(spinUntil([&] { return placeholder() != nullptr; }));
    TestSupport::settle();
    grab(*window, "admin-search-no-results.png");
    auto* empty = placeholder();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    // The spaces around the sign belong to the expected title: the query is shown untrimmed.
    EXPECT_EQ(empty->title()->text(), QString::fromStdString(l10n->text("ADMIN.NO_RESULTS", {{"query", " \u00a7 "}})));
    EXPECT_TRUE(empty->title()->font().bold());
    EXPECT_FALSE(empty->symbol()->pixmap().isNull()) << "the magnifier";
    EXPECT_EQ(empty->description()->text(), QString::fromStdString(l10n->text("NATIVE.SEARCH.TRY_ANOTHER")));
    EXPECT_TRUE(empty->description()->isVisible());
    EXPECT_LT(empty->symbol()->y(), empty->title()->y());
    EXPECT_LT(empty->title()->y(), empty->description()->y());
    EXPECT_EQ(overview->findChildren<Admin::AdminTile*>().size(), 0);
}

TEST_F(AdminConsoleWindow, InArabicTheListAndTheTilesAreMirrored)
{
    // The language is chosen before the console opens, so the window is built right to left from
    // the start.
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto* console = openConsole();
    ASSERT_NE(console, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !console->workspace()->counts().empty(); }));
    TestSupport::settle();
    grab(*window, "admin-console-ar.png");
    auto* sections = console->sectionList();
    EXPECT_GT(sections->mapTo(window.get(), QPoint()).x(), console->detail()->mapTo(window.get(), QPoint()).x())
        << "the section list leads on the right";
    auto* overview = qobject_cast<Admin::AdminOverviewView*>(console->currentScreen());
    ASSERT_NE(overview, nullptr);
    // value(0) gives null for an empty list, which the assertion then reports; indexing would be
    // out of bounds.
    auto* first = overview->findChildren<Admin::AdminTile*>().value(0);
    ASSERT_NE(first, nullptr);
    auto* grid = first->parentWidget();
    // geometry() is relative to the grid, and the 24 is the slack allowed. In a grid 800 wide the
    // tile's right edge must lie beyond 776; a tile flush with the edge has 799, since
    // QRect::right() is one less than left plus width.
    EXPECT_GT(first->geometry().right(), grid->width() - 24) << "the first tile starts at the right";
    EXPECT_EQ(labelText(console, "adminTitle").toStdString(), l10n->text("ADMIN.TITLE"));
}

// Signs in from the constructor, which GoogleTest runs for each test before SetUp() and the test
// body, so openConsole() already finds the platform account. The helpers and the registered screen
// are inherited.
class SuperAdminConsoleWindow : public AdminConsoleWindow {
protected:
    SuperAdminConsoleWindow() { signInAs(AdminTesting::platformStaff); }
};

TEST_F(SuperAdminConsoleWindow, TheTenantPickerSwitchesTheConsoleIntoDemoschool)
{
    auto* console = openConsole();
    ASSERT_NE(console, nullptr);
    auto* picker = console->tenantPicker();
    ASSERT_TRUE(spinUntil([&] { return picker->isVisible() && picker->count() == 2; }));
    EXPECT_EQ(picker->currentData().toString(), QStringLiteral("default"));
    TestSupport::settle();
    grab(*window, "admin-tenant-picker.png");
    // The open list is a top-level window of its own and is missing from a grab of the main
    // window, hence the separate picture. It is skipped when no popup is visible, and no
    // expectation depends on it.
    picker->showPopup();
    TestSupport::settle();
    if (auto* popup = picker->view()->window(); popup && popup->isVisible()) grab(*popup, "admin-tenant-picker-open.png");
    picker->hidePopup();

    const int demoschool = picker->findData(QStringLiteral("demoschool"));
    ASSERT_GE(demoschool, 0);
    // setCurrentIndex() does not emit activated(), which Qt reserves for a choice by the user. The
    // signal is therefore emitted by hand, as if the row had been picked.
    picker->setCurrentIndex(demoschool);
    Q_EMIT picker->activated(demoschool);
    auto& workspace = *console->workspace();
    // The tenant's name alone is not enough: the checks below also need the switch to have ended.
    ASSERT_TRUE(spinUntil([&] { return workspace.admin().tenant().tenant == "demoschool" && !workspace.switchingTenant(); }));
    TestSupport::settle();
    grab(*window, "admin-tenant-switched.png");
    EXPECT_EQ(labelText(console, "adminSubtitle"), QStringLiteral("Demoschool"));
    EXPECT_TRUE(console->tenantPicker()->isVisible()) << "the picker answers for the administrator's own model";
    EXPECT_EQ(console->tenantPicker()->currentData().toString(), QStringLiteral("demoschool"));
    EXPECT_EQ(console->schoolPicker()->itemData(0).toString(), QString()) << "all schools first";
    EXPECT_GT(console->sectionList()->count(), 10) << "the organisation catalogue of Demoschool";

    // The tiles built while the switch blocked the console carry the tint, not the disabled grey.
    auto* overview = qobject_cast<Admin::AdminOverviewView*>(console->currentScreen());
    ASSERT_NE(overview, nullptr);
    auto* scholen = tile(*overview, Admin::AdminRoute::scholen);
    ASSERT_NE(scholen, nullptr);
    auto* icon = scholen->findChild<QLabel*>(QStringLiteral("adminTileIcon"));
    ASSERT_NE(icon, nullptr);
    // The active group is named explicitly, so the expected tint does not change when the window
    // is inactive or disabled.
    const auto tint = overview->palette().color(QPalette::Active, QPalette::Highlight);
    const auto image = icon->pixmap().toImage();
    int tinted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Nearly opaque pixels only, which leaves out the soft edges of the symbol. Each
            // channel may differ by at most 15: a tint with red 40 accepts 25 to 55.
            if (pixel.alpha() > 200 && std::abs(pixel.red() - tint.red()) < 16 && std::abs(pixel.green() - tint.green()) < 16 &&
                std::abs(pixel.blue() - tint.blue()) < 16)
                ++tinted;
        }
    EXPECT_GT(tinted, 20);

    // Demoschool leaves the list while it is administered: the picker shows no choice, not the
    // first tenant still listed as if that one were chosen.
    ASSERT_TRUE(backend().local->firestore()->document("tenants/demoschool").update({{"_fl_meta_.status", DesktopCore::AnyValue("draft")}}));
    ASSERT_NE(workspace.rootAdmin(), nullptr);
    // The reload goes to rootAdmin(), whose tenants the picker lists, and not to admin(), which
    // stays on Demoschool. The callback is empty because the wait on the picker's count shows the
    // outcome.
    workspace.rootAdmin()->loadAdminTenants([](Admin::AdminResult<void>) {});
    ASSERT_TRUE(spinUntil([&] { return picker->count() == 1; }));
    EXPECT_EQ(workspace.admin().tenant().tenant, "demoschool");
    // A QComboBox without placeholder text selects the first item added to an empty box by itself,
    // so having no choice is a state the console must set each time it refills the picker.
    EXPECT_EQ(picker->currentIndex(), -1);
    EXPECT_EQ(picker->currentText(), QString());
}

} // namespace
} // namespace Korvane
