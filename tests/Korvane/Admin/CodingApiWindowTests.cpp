// The coding API screen as a person reaches it: signed in to korvane-backend with the demo seed as the
// board administrator, the console's coding API row picked; the people with their keys, the budget
// sheet holding back a budget of nothing and an empty window, a budget change stored in cents, a
// failing change that keeps the table, the report tab, and the screen mirrored in Arabic.

#include "Korvane/Admin/AdminWindowFixture.h"
#include "Korvane/Admin/CodingApi/CodingApiScreen.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;
using TestSupport::grab;

class CodingApiWindow : public AdminTesting::AdminWindowTest {
protected:
    void registerScreens(Admin::AdminConsoleDestination& console) override { Admin::registerCodingApi(console); }
    // The console as the program registers it, picked in the sidebar, then its coding API row.
    Admin::CodingApiScreen* openScreen()
    {
        auto* coding = routeScreen<Admin::CodingApiScreen>(Admin::AdminRoute::coderen);
        if (coding) {
            EXPECT_TRUE(spinUntil([&] { return !coding->loading() && !coding->users().empty(); }));
        }
        return coding;
    }
    static int rowOf(Admin::CodingApiScreen& screen, const QString& id) { return screen.usersModel()->rowOf(id.toStdString()); }
    static QString cell(Admin::CodingApiScreen& screen, int row, int column, int role = Qt::DisplayRole)
    {
        return screen.usersModel()->index(row, column).data(role).toString();
    }
    AnyValue::Map storedKey(const std::string& id) const
    {
        auto snapshot = backend().local->firestore("demoschool")->document("coderenSleutels/" + id).get();
        return snapshot && snapshot->exists() ? snapshot->data() : AnyValue::Map{};
    }
    Admin::CodingBudgetSheet* openSheetFor(Admin::CodingApiScreen& screen, const QString& id)
    {
        EXPECT_TRUE(spinUntil([&] { return !screen.loading(); }));
        const int row = rowOf(screen, id);
        EXPECT_GE(row, 0);
        if (row < 0) return nullptr;
        // A click on the row's name, as a person selects it.
        const auto index = screen.usersModel()->index(row, 0);
        screen.table()->scrollTo(index);
        QTest::mouseClick(screen.table()->viewport(), Qt::LeftButton, {}, screen.table()->visualRect(index).center());
        TestSupport::settle();
        EXPECT_TRUE(screen.keyButton()->isEnabled()) << screen.selectedUsers().size();
        QTest::mouseClick(screen.keyButton(), Qt::LeftButton);
        TestSupport::settle();
        return screen.findChild<Admin::CodingBudgetSheet*>();
    }
};

TEST_F(CodingApiWindow, TheBoardAdministratorSeesThePeopleWithTheirKeysAndChangesABudget)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    grab(*window, "admin-coding.png");
    EXPECT_TRUE(screen->tabs()->isVisible());
    EXPECT_TRUE(screen->endpointLabel()->isVisible());
    const int docent = rowOf(*screen, QStringLiteral("docent"));
    ASSERT_GE(docent, 0);
    EXPECT_TRUE(cell(*screen, docent, 2).contains(QStringLiteral("kvc-3f9a1c2e")));
    EXPECT_EQ(cell(*screen, docent, 2, Qt::ToolTipRole).toStdString(), l10n->text("ADMIN.CODEREN.BUDGET_ALERT_80"));
    // A revoked key shows no prefix that would still open anything.
    const int mira = rowOf(*screen, QStringLiteral("medewerker"));
    ASSERT_GE(mira, 0);
    EXPECT_FALSE(cell(*screen, mira, 2).contains(QStringLiteral("…")));
    EXPECT_EQ(cell(*screen, docent, 0), QStringLiteral("Dirk Docent"));
    EXPECT_EQ(cell(*screen, docent, 3).toStdString(), Admin::formatCents(2000, *l10n).toStdString());
    // Pupils of the school are listed after the staff.
    EXPECT_GE(rowOf(*screen, QStringLiteral("leerling")), 0);

    auto* sheet = openSheetFor(*screen, QStringLiteral("docent"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle().toStdString(), l10n->text("ADMIN.CODEREN.EDIT_BUDGET"));
    EXPECT_DOUBLE_EQ(sheet->budgetField()->value(), 20.0);
    EXPECT_TRUE(sheet->renewSwitch()->isChecked());
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    sheet->budgetField()->setValue(0.0);
    EXPECT_FALSE(sheet->saveButton()->isEnabled()) << "a budget of nothing";
    sheet->budgetField()->setValue(25.0);
    sheet->windowSwitch()->setChecked(true);
    sheet->untilField()->setDateTime(sheet->fromField()->dateTime());
    TestSupport::settle();
    EXPECT_FALSE(sheet->saveButton()->isEnabled()) << "a window that ends when it starts";
    EXPECT_TRUE(sheet->windowError()->isVisible());
    grab(*sheet, "admin-coding-budget.png");
    sheet->windowSwitch()->setChecked(false);
    TestSupport::settle();
    ASSERT_TRUE(sheet->saveButton()->isEnabled());
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !screen->busy() && !screen->loading(); }));
    EXPECT_EQ(screen->notice(), l10n->text("ADMIN.CODEREN.SAVED"));
    EXPECT_TRUE(screen->messageBar()->isVisible());
    const auto key = storedKey("sleutel-docent");
    EXPECT_EQ(key.at("budgetCents"), AnyValue(std::int64_t{2500}));
    EXPECT_EQ(key.at("autoRenew"), AnyValue(true));
    EXPECT_EQ(key.at("autoRenewAmountCents"), AnyValue(std::int64_t{1000}));

    // Access: the school edition's words, a switch per school.
    screen->tabs()->setCurrentIndex(1);
    TestSupport::settle();
    auto* noSchools = screen->findChild<QLabel*>(QStringLiteral("codingNoSchools"));
    ASSERT_NE(noSchools, nullptr);
    EXPECT_FALSE(noSchools->isVisible()) << "the organisation has schools";
    EXPECT_NE(screen->tabs()->currentWidget()->findChildren<QLabel*>().size(), 0);
    grab(*window, "admin-coding-access.png");
}

TEST_F(CodingApiWindow, AFailingChangeKeepsTheTableAndSaysSo)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    const int rows = screen->usersModel()->rowCount();
    // The key goes away behind the screen's back: the budget change is refused.
    ASSERT_TRUE(backend().local->firestore("demoschool")->document("coderenSleutels/sleutel-leerling").remove());
    auto* sheet = openSheetFor(*screen, QStringLiteral("leerling"));
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return screen->failure().has_value() && !screen->busy(); }));
    ASSERT_TRUE(spinUntil([&] { return !screen->loading(); }));
    EXPECT_TRUE(screen->failure().has_value()) << "the reload that follows keeps the action's failure";
    EXPECT_TRUE(screen->messageBar()->isVisible());
    EXPECT_FALSE(screen->messageBar()->text().isEmpty());
    EXPECT_EQ(screen->usersModel()->rowCount(), rows);
    grab(*window, "admin-coding-failure.png");
}

TEST_F(CodingApiWindow, TheReportTabShowsTheTotalAndANewKeyIsCopiedAsASecret)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    screen->tabs()->setCurrentIndex(2);
    ASSERT_TRUE(spinUntil([&] { return screen->report().has_value() && !screen->busy(); }));
    TestSupport::settle();
    grab(*window, "admin-coding-report.png");
    EXPECT_NE(screen->findChild<QLabel*>(QStringLiteral("codingReportTotal"))->text().toStdString().find(l10n->text("ADMIN.CODEREN.REPORT_TOTAL")),
              std::string::npos);

    Admin::copySecret("kvc-geheim");
    const auto* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), QStringLiteral("kvc-geheim"));
    EXPECT_EQ(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArrayLiteral("secret"));
}

TEST_F(CodingApiWindow, AnOvertakenLoadWritesNothing)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    int applied = 0;
    QObject::connect(screen, &Admin::CodingApiScreen::loaded, screen, [&] { ++applied; });
    screen->reload();
    screen->reload();
    ASSERT_TRUE(spinUntil([&] { return !screen->loading(); }));
    TestSupport::settle(std::chrono::milliseconds(300));
    EXPECT_EQ(applied, 1) << "only the newest of two loads applies its rows";
    EXPECT_FALSE(screen->users().empty());
}

TEST_F(CodingApiWindow, InArabicTheScreenIsMirrored)
{
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    TestSupport::settle();
    grab(*window, "admin-coding-ar.png");
    EXPECT_EQ(screen->layoutDirection(), Qt::RightToLeft);
    // The search field starts at the right, the key buttons follow to its left.
    EXPECT_GT(screen->search()->mapTo(screen, QPoint()).x(), screen->keyButton()->mapTo(screen, QPoint()).x());
    EXPECT_EQ(screen->tabs()->tabText(0).toStdString(), l10n->text("ADMIN.CODEREN.USERS_TITLE"));
    auto* sheet = openSheetFor(*screen, QStringLiteral("docent"));
    ASSERT_NE(sheet, nullptr);
    TestSupport::settle();
    grab(*sheet, "admin-coding-budget-ar.png");
    EXPECT_EQ(sheet->layoutDirection(), Qt::RightToLeft);
}

} // namespace
} // namespace Korvane
