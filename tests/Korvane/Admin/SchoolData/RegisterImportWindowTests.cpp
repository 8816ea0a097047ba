// The register import as the platform's super administrator reaches it: the console picked in the
// sidebar, Demoschool picked as the organisation, the schools page's register button. The board's
// missing locations show as a checklist bounded by the schools the subscription has left; the
// confirmed import makes them schools and they leave the list; mirrored in Arabic.

#include "Korvane/Admin/AdminWindowFixture.h"
#include "Korvane/Admin/Organisation/AdminOrganizationView.h"
#include "Korvane/Admin/SchoolData/NativeDuoImportView.h"
#include "Korvane/Admin/SchoolData/NativeLessonGroupsView.h"

#include "CloudBackend/Server/RegisterFunctions.h"
#include "support/QuestionBoxes.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QToolButton>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

namespace Korvane {
namespace {

using namespace SessionTesting;
using TestSupport::grab;

// Drives the import with real clicks in the console window, against a backend that is prepared
// once for the suite. openRegisterImport brings a test to the loaded import view or gives nullptr,
// so a test asserts on it before using it. Loads and writes finish later: a test starts something,
// waits in spinUntil for the state it needs, settles, and only then reads labels and rows. Changes
// a test makes to the backend's documents outlive the window it opened, so such a test puts them
// back.
class RegisterImportWindow : public AdminTesting::AdminWindowTest {
protected:
    RegisterImportWindow() { signInAs(AdminTesting::platformStaff); }
    static void SetUpTestSuite()
    {
        // A static SetUpTestSuite hides the base's, and googletest calls only this one, so the
        // base has to be run by hand. If it fails fatally the macro returns here, before
        // backend().local is used.
        ASSERT_NO_FATAL_FAILURE(AdminWindowTest::SetUpTestSuite());
        CloudBackend::registerRegisterFunctions(backend().local);
    }
    void registerScreens(Admin::AdminConsoleDestination& console) override
    {
        // openRegisterImport crosses both sets: it starts on the organisation's schools page and
        // ends on a school data screen.
        Admin::registerOrganisationScreens(console);
        Admin::registerSchoolDataScreens(console);
    }

    // The console as the program registers it, Demoschool chosen, the schools page's register
    // button pressed.
    Admin::NativeDuoImportView* openRegisterImport()
    {
        // Each step that does not come about ends in nullptr rather than an assertion, as a
        // function that returns a value cannot hold a fatal googletest assertion. The caller's
        // ASSERT_NE stops the test.
        if (!openConsole() || !chooseTenant("demoschool")) return nullptr;
        auto* page = qobject_cast<Admin::AdminOrganizationView*>(pickTitledRoute(Admin::AdminRoute::scholen));
        if (!page) return nullptr;
        auto* button = page->findChild<QPushButton*>(QStringLiteral("organisationDuo"));
        if (!button || !button->isVisible()) return nullptr;
        // Visibility is checked at once, but enabling is waited for, since a click on a disabled
        // button is dropped and the import would never open.
        if (!spinUntil([&] { return button->isEnabled(); })) return nullptr;
        QTest::mouseClick(button, Qt::LeftButton);
        TestSupport::settle();
        auto* view = qobject_cast<Admin::NativeDuoImportView*>(consoleScreen->currentScreen());
        // An empty list counts as not ready, so this succeeds only for a board with at least one
        // location to import. A test of a failed load must therefore open the view first and break
        // the register afterwards.
        if (!view || !spinUntil([&] { return !view->loading() && !view->records().empty(); })) return nullptr;
        TestSupport::settle();
        return view;
    }
    // The name must be that of a label view already holds. Where presence is itself in question,
    // the tests use findChild and assert on the pointer.
    static QString label(QWidget& view, const char* name) { return view.findChild<QLabel*>(QLatin1String(name))->text(); }
    static void answer(const QString& buttonText)
    {
        // Has to be armed before the click that raises the question, because a modal box runs its
        // own event loop and the click does not return until it is answered. The text is captured
        // by value since the timer fires after this function has returned. If no such question is
        // up after 50 ms, nothing is pressed.
        QTimer::singleShot(50, [buttonText] {
            if (auto* button = TestSupport::visibleQuestion(buttonText).second) button->click();
        });
    }
};

TEST_F(RegisterImportWindow, TheTickedLocationsWithinTheSubscriptionBecomeSchoolsAndLeaveTheList)
{
    auto* view = openRegisterImport();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(consoleScreen->findChild<QLabel*>(QStringLiteral("adminTitle"))->text().toStdString(), l10n->text("ADMIN.DUO_IMPORT.TITLE"));
    EXPECT_EQ(label(*view, "duoDescription").toStdString(),
              l10n->text("ADMIN.DUO_IMPORT.DESCRIPTION", {{"bestuur", "Stichting Demoschool Onderwijs"}}));
    // The numbers hang together: three places are left now, two locations get imported, and at the
    // end one place is left and the console holds four schools, so it began with two.
    EXPECT_EQ(label(*view, "duoCapacity").toStdString(), l10n->text("ADMIN.DUO_IMPORT.CAPACITY", {{"count", "3"}}));
    ASSERT_EQ(view->records().size(), 5u);
    EXPECT_FALSE(view->addButton()->isEnabled()) << "nothing ticked yet";
    grab(*window, "admin-duo-import.png");

    // Three schools left: once three are ticked the others are off, a ticked one still clears.
    auto* list = view->findChild<QListWidget*>(QStringLiteral("duoList"));
    std::vector<QListWidgetItem*> rows;
    // Rows are looked up by record id, so an index into rows means the same position in records()
    // whatever order the list shows. The null check that follows covers the later dereferences.
    for (const auto& record : view->records()) rows.push_back(view->row(record.id));
    ASSERT_EQ(std::ranges::count(rows, nullptr), 0);
    // A click on a row's check box ticks it, as a person does.
    const auto click = [&](QListWidgetItem* row) {
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.rect = list->visualItemRect(row);
        // The style only reserves room for a check box when HasCheckIndicator is set. Without it
        // there would be no indicator rectangle to aim at.
        option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        option.direction = list->layoutDirection();
        const auto indicator = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
        // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to
        // the list widget around it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, indicator.center());
    };
    // The last row is ticked along with the first two, leaving rows 2 and 3 between them, so the
    // check below shows that ticks and not positions decide which rows stay on.
    for (int index : {0, 1, 4}) click(rows.at(static_cast<std::size_t>(index)));
    EXPECT_EQ(view->selected().size(), 3u);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const bool ticked = index == 0 || index == 1 || index == 4;
        EXPECT_EQ(rows[index]->checkState() == Qt::Checked, ticked) << index;
        EXPECT_EQ(rows[index]->flags().testFlag(Qt::ItemIsEnabled), ticked) << index;
    }
    click(rows.at(2));
    EXPECT_EQ(view->selected().size(), 3u) << "a row that is off stays unticked";
    grab(*window, "admin-duo-import-full.png");
    // Clearing row 1 brings the count from three to two, which frees a place and turns row 2 on
    // again. Rows 0 and 4 are what gets imported.
    click(rows.at(1));
    EXPECT_EQ(view->selected().size(), 2u);
    EXPECT_TRUE(rows.at(2)->flags().testFlag(Qt::ItemIsEnabled));

    answer(QString::fromStdString(l10n->text("UPLOADS.UPLOAD")));
    bool imported = false;
    QObject::connect(view, &Admin::NativeDuoImportView::imported, [&] { imported = true; });
    QTest::mouseClick(view->addButton(), Qt::LeftButton);
    // The signal alone is not enough, because the list is read again around it. Five records less
    // the two imported make three.
    ASSERT_TRUE(spinUntil([&] { return imported && !view->loading() && view->records().size() == 3; }));
    TestSupport::settle();
    EXPECT_EQ(label(*view, "adminMessagesNotice").toStdString(),
              l10n->text("ADMIN.DUO_IMPORT.IMPORTED", {{"aantal", "2"}}));
    const auto* symbol = view->findChild<QLabel*>(QStringLiteral("adminMessagesNoticeSymbol"));
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->accessibleName(), QStringLiteral("checkmark.circle")) << "a success is drawn with the check";
    EXPECT_EQ(label(*view, "duoCapacity").toStdString(), l10n->text("ADMIN.DUO_IMPORT.CAPACITY", {{"count", "1"}}));
    EXPECT_TRUE(view->selected().empty());
    EXPECT_EQ(consoleScreen->workspace()->admin().schools().size(), 4u) << "the console's schools gain the imported ones";
    grab(*window, "admin-duo-imported.png");
    // The count is the console model's.
    auto& admin = consoleScreen->workspace()->admin();
    EXPECT_EQ(admin.importTotal(), 2);
    EXPECT_EQ(admin.importCompleted(), 2);
    // Sets the count on the model with no import running. The label turning to 1 / 2 shows that it
    // follows the model and keeps no count of its own.
    admin.setImportCompleted(1);
    EXPECT_EQ(label(*view, "duoCount"), QStringLiteral("1 / 2"));
}

// After an import the console's schools are read again as an operation of their own: when that read
// fails, its error stands in the banner instead of passing unseen.
TEST_F(RegisterImportWindow, AFailedReadOfTheSchoolsAfterAnImportIsShown)
{
    ASSERT_NE(openRegisterImport(), nullptr);
    auto& admin = consoleScreen->workspace()->admin();
    auto services = admin.services();
    // Shared because the lambda below is copied along with the services, and every copy must see
    // the same switch. Atomic so that it may be read from another thread than the one that sets
    // it.
    auto failing = std::make_shared<std::atomic<bool>>(false);
    // The init capture copies the original function before the assignment replaces it, so
    // real(name) reaches the old one and does not call itself.
    services.databases = [real = services.databases, failing](std::optional<std::string_view> name) {
        return failing->load() ? nullptr : real(name);
    };
    // A second model on the altered services leaves the console's own model with its working
    // databases. It is declared before the view that refers to it, so it is also destroyed after
    // it.
    Admin::NativeAdminModel model(admin.context(), services, admin.authenticatedTenantID());
    Admin::NativeDuoImportView view(model, *l10n);
    view.resize(800, 600);
    view.show();
    ASSERT_TRUE(spinUntil([&] { return !view.loading() && !view.records().empty(); }));
    view.setTicked(view.records().front().id, true);
    // The schools are written; every read after that fails.
    bool imported = false;
    // The handler runs within the signal's emission, so the databases are gone before the code
    // after the emission can start reading the schools. It must be connected before
    // importSelected.
    QObject::connect(&view, &Admin::NativeDuoImportView::imported, [&] {
        imported = true;
        failing->store(true);
    });
    view.importSelected();
    // Waits for the model as well as the view, because the read that fails is the model's
    // operation and can end after the view has finished.
    ASSERT_TRUE(spinUntil([&] { return imported && !model.busy() && !view.loading(); }));
    TestSupport::settle();
    ASSERT_TRUE(model.error()) << "the failed read of the schools is the console's error";
    EXPECT_EQ(label(view, "adminMessagesError").toStdString(), *model.error());
    grab(view, "admin-duo-import-reload-failed.png");
    // The console's banner: an error and a notice that stand at once are both shown, the error first.
    model.setNotice(std::string("Twee scholen toegevoegd"));
    TestSupport::settle();
    auto* error = view.findChild<QLabel*>(QStringLiteral("adminMessagesError"));
    auto* notice = view.findChild<QLabel*>(QStringLiteral("adminMessagesNotice"));
    ASSERT_TRUE(error && notice);
    EXPECT_TRUE(error->isVisible());
    ASSERT_TRUE(notice->isVisible()) << "the notice beside the error";
    EXPECT_EQ(notice->text(), QStringLiteral("Twee scholen toegevoegd"));
    // Both positions are mapped to the view, as y values from different parent widgets could not
    // be compared.
    EXPECT_LT(error->mapTo(&view, QPoint()).y(), notice->mapTo(&view, QPoint()).y()) << "the error first";
}

TEST_F(RegisterImportWindow, WithoutSchoolsLeftEveryRowIsOffAndAFailedLoadSaysWhy)
{
    auto register_ = backend().local->firestore();
    // Two seats for the two schools already there leave a capacity of 0. This is written before
    // the console opens, so the first load already sees it.
    ASSERT_TRUE(register_->document("abonnementsgegevens/demoschool").set({{"seats", DesktopCore::AnyValue(2)}}, true));
    auto* view = openRegisterImport();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(label(*view, "duoCapacity").toStdString(), l10n->text("ADMIN.DUO_IMPORT.CAPACITY", {{"count", "0"}}));
    // openRegisterImport only returns a view with records, so this loop checks at least one row.
    for (const auto& record : view->records())
        EXPECT_FALSE(view->row(record.id)->flags().testFlag(Qt::ItemIsEnabled)) << record.id;
    EXPECT_FALSE(view->addButton()->isEnabled());
    grab(*window, "admin-duo-import-no-capacity.png");

    // The board gone from the register: the reason in red, no rows, the refresh still there.
    const auto board = register_->document("duoBesturen/demoschool").get()->data();
    ASSERT_TRUE(register_->document("duoBesturen/demoschool").remove());
    QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !view->loading() && view->error().has_value(); }));
    TestSupport::settle();
    EXPECT_TRUE(view->records().empty());
    EXPECT_TRUE(view->findChild<QLabel*>(QStringLiteral("duoError"))->isVisible());
    EXPECT_TRUE(view->findChild<QLabel*>(QStringLiteral("duoEmpty"))->isVisible());
    EXPECT_TRUE(view->refreshButton()->isEnabled());
    grab(*window, "admin-duo-import-failed.png");
    // Gives back what the other tests count on: five seats less two schools are the three places
    // the first test starts from, and without the board no location would load.
    ASSERT_TRUE(register_->document("abonnementsgegevens/demoschool").set({{"seats", DesktopCore::AnyValue(5)}}, true));
    ASSERT_TRUE(register_->document("duoBesturen/demoschool").set(board));
}

// The import is the schools page's detail: pushed onto the console's path with a back button,
// while the register's own panel route, selected, is only the placeholder.
TEST_F(RegisterImportWindow, TheImportIsADetailOfTheSchoolsPageAndBackReturnsThere)
{
    auto* view = openRegisterImport();
    ASSERT_NE(view, nullptr);
    auto& workspace = *consoleScreen->workspace();
    EXPECT_EQ(workspace.selection(), std::optional(Admin::AdminRoute::scholen)) << "the section list stays on the schools";
    EXPECT_EQ(workspace.path(), std::vector{Admin::AdminDetail::of(Admin::AdminRoute::duo)});
    ASSERT_TRUE(consoleScreen->backButton()->isVisible());
    // While the console's model is busy (an import writing) the way back is hidden.
    std::function<void(Admin::AdminResult<void>)> finish;
    // The operation stores its completion handler instead of calling it, which holds the model
    // busy for as long as the test needs.
    ASSERT_TRUE(workspace.admin().performOnMainThread([&](auto handler) { finish = std::move(handler); }));
    TestSupport::settle();
    ASSERT_TRUE(workspace.admin().busy());
    EXPECT_FALSE(consoleScreen->backButton()->isVisible()) << "no way back while busy";
    // Calling an empty std::function would throw, so the test first makes sure the handler was
    // handed over.
    ASSERT_TRUE(finish);
    finish({});
    ASSERT_TRUE(spinUntil([&] { return !workspace.admin().busy(); }));
    TestSupport::settle();
    ASSERT_TRUE(consoleScreen->backButton()->isVisible()) << "back again once the work is done";
    QTest::mouseClick(consoleScreen->backButton(), Qt::LeftButton);
    TestSupport::settle();
    EXPECT_TRUE(workspace.path().empty());
    EXPECT_NE(qobject_cast<Admin::AdminOrganizationView*>(consoleScreen->currentScreen()), nullptr) << "back on the schools page";
    EXPECT_FALSE(consoleScreen->backButton()->isVisible());

    // The same route as above, but chosen as a section and not pushed as a detail, which gives a
    // different screen.
    workspace.setSelection(Admin::AdminRoute::duo);
    TestSupport::settle();
    ASSERT_NE(consoleScreen->currentScreen(), nullptr);
    EXPECT_EQ(consoleScreen->currentScreen()->objectName(), QStringLiteral("adminUnavailable"));
}

TEST_F(RegisterImportWindow, ArabicIsMirrored)
{
    // The language is chosen before the console is opened, so the window is built in the mirrored
    // direction.
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto* view = openRegisterImport();
    ASSERT_NE(view, nullptr);
    const auto picture = grab(*window, "admin-duo-import-ar.png");
    auto* list = view->findChild<QListWidget*>(QStringLiteral("duoList"));
    EXPECT_EQ(list->layoutDirection(), Qt::RightToLeft);
    auto* add = view->addButton();
    EXPECT_LT(add->mapTo(view, QPoint()).x(), view->width() / 2) << "the add button trails on the left";
    // The Latin names of the rows and the board in the description start on the right.
    const auto inkFromRight = [&](const QRect& area) {
        // Starts at the left edge, so an area without dark pixels fails. Areas are in window
        // coordinates, like the picture's pixels, and a pixel counts as ink when its grey is below
        // 110.
        int rightmostInk = area.left();
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(picture.pixel(x, y)) < 110) rightmostInk = std::max(rightmostInk, x);
        // Ink has to reach the last tenth: for an area from x 0 with width 300, right() is 299 and
        // the ink must lie beyond 269.
        return rightmostInk > area.right() - area.width() / 10;
    };
    auto* description = view->findChild<QLabel*>(QStringLiteral("duoDescription"));
    EXPECT_TRUE(inkFromRight(QRect(description->mapTo(window.get(), QPoint()), description->size())));
    const auto firstRow = list->visualItemRect(view->row(view->records().front().id));
    EXPECT_TRUE(inkFromRight(QRect(list->viewport()->mapTo(window.get(), firstRow.topLeft()), firstRow.size())))
        << "the check box and name lead on the right";
}

} // namespace
} // namespace Korvane
