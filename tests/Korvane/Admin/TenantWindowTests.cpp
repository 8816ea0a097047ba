// The tenant list as the platform's super administrator and a board administrator reach it: the
// console's section, the rows with status and counts, the search, the activation switch writing the
// stored status, and the list mirrored in Arabic.

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Shell/AdminConsoleScreen.h"
#include "Korvane/Admin/Tenants/Agreement/AgreementView.h"
#include "Korvane/Admin/Tenants/Agreement/BillingView.h"
#include "Korvane/Admin/Tenants/AdminTenantsList.h"
#include "Korvane/Localisation/WidgetLanguagePlatform.h"
#include "Korvane/Workspace/MainWindow.h"
#include "Korvane/Workspace/SidebarModel.h"
#include "Korvane/Workspace/SidebarView.h"
#include "CloudBackend/Server/BillingFunctions.h"

#include "support/SignedInWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>


namespace Korvane {
namespace {

using namespace SessionTesting;
using TestSupport::grab;
using DesktopCore::AnyValue;

constexpr TestSupport::DemoAccount demoBoard{"bestuur@demoschool.test", "demo-bestuur-2024", "demoschool"};

class DirectionPlatform final : public CoreLanguagePlatform {
public:
    void apply(std::string_view code, bool rightToLeft) override { WidgetLanguagePlatform().apply(code, rightToLeft); }
};

class TenantWindow : public TestSupport::SignedInWindowTest {
protected:
    TenantWindow()
    {
        settings.account = TestSupport::demoAdministrator;
        settings.languagePlatform = std::make_shared<DirectionPlatform>();
    }
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(SignedInWindowTest::SetUpTestSuite());
        CloudBackend::registerBillingFunctions(backend().local);
    }
    void TearDown() override
    {
        window.reset();
        SignedInWindowTest::TearDown();
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }

    Admin::AdminTenantsList* openList(Admin::AdminRoute route)
    {
        auto services = workspaceServices();
        auto destinations = std::make_shared<DestinationRegistry>();
        auto console = std::make_shared<Admin::AdminConsoleDestination>();
        Admin::registerTenantScreens(*console);
        destinations->add(console);
        services.destinations = destinations;
        auto& shown = openWindow(services);
        auto* list = shown.sidebar()->list();
        const int row = shown.sidebar()->model()->rowOf({Destination::Kind::admin, {}});
        if (row < 0) return nullptr;
        const auto index = shown.sidebar()->model()->index(row);
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
        TestSupport::settle();
        auto* screen = qobject_cast<Admin::AdminConsoleScreen*>(shown.providedScreen());
        if (!screen) return nullptr;
        // The route's row of the section list, as a person picks it.
        auto* sections = screen->sectionList();
        QListWidgetItem* entry = nullptr;
        EXPECT_TRUE(spinUntil([&] {
            for (int at = 0; at < sections->count(); ++at)
                if (sections->item(at)->data(Qt::UserRole + 1) == QVariant(static_cast<int>(route))) entry = sections->item(at);
            return entry != nullptr;
        })) << "the console offers the section";
        if (!entry) return nullptr;
        sections->scrollToItem(entry);
        QTest::mouseClick(sections->viewport(), Qt::LeftButton, {}, sections->visualItemRect(entry).center());
        TestSupport::settle();
        auto* page = qobject_cast<Admin::AdminTenantsList*>(screen->currentScreen());
        if (page) spinUntil([&] { return !page->loading() && !page->countsPending(); });
        TestSupport::settle();
        return page;
    }
    static QListWidget* rows(QWidget& page) { return page.findChild<QListWidget*>(QStringLiteral("tenantsList")); }
    int rowOf(QListWidget& list, std::string_view title)
    {
        for (int row = 0; row < list.count(); ++row)
            if (list.item(row)->text().startsWith(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())) + QLatin1Char('\n')))
                return row;
        return -1;
    }
    std::string storedStatus(std::string_view path) const
    {
        const auto data = backend().local->firestore()->document(path).get()->data();
        return *data.at("_fl_meta_")["status"]->stringValue();
    }
};

TEST_F(TenantWindow, TheSuperAdministratorListsTenantsWithCountsAndPublishesOne)
{
    auto* page = openList(Admin::AdminRoute::omgevingen);
    ASSERT_NE(page, nullptr) << "the route shows the tenant list, not the placeholder";
    auto* list = rows(*page);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("tenantsTitle"))->text().toStdString(), l10n->text("PANELS.OMGEVINGEN"));
    const int noord = rowOf(*list, "Noordschool");
    ASSERT_GE(noord, 0);
    EXPECT_TRUE(list->item(noord)->text().contains(QString::fromStdString(l10n->text("GROUPS.INACTIVE"))));
    const int demo = rowOf(*list, "Demoschool");
    ASSERT_GE(demo, 0);
    ASSERT_TRUE(page->counts().contains("demoschool"));
    EXPECT_GT(page->counts().at("demoschool").schools, 0);
    EXPECT_TRUE(list->item(demo)->text().contains(QString::fromStdString(l10n->text("PANELS.SCHOLEN")) + QStringLiteral(": ") +
                                                  QString::number(page->counts().at("demoschool").schools)));
    const auto picture = grab(*window, "admin-tenants.png");
    EXPECT_GT(TestSupport::inkPixels(picture, QRect(list->mapTo(window.get(), QPoint()), list->size())), 600);

    QTest::keyClicks(page->findChild<QLineEdit*>(QStringLiteral("tenantsSearch")), QStringLiteral("NOORD"));
    ASSERT_EQ(list->count(), 1) << "the tenant key or name, letter case ignored";
    page->setQuery(QStringLiteral("  "));
    EXPECT_EQ(list->count(), 3);

    auto* active = page->findChild<QCheckBox*>(QStringLiteral("tenantActive"));
    ASSERT_NE(active, nullptr);
    EXPECT_FALSE(active->isEnabled()) << "nothing chosen yet";
    list->setCurrentRow(rowOf(*list, "Noordschool"));
    ASSERT_TRUE(active->isEnabled());
    ASSERT_TRUE(active->isVisible());
    EXPECT_FALSE(active->isChecked());
    bool written = false;
    QObject::connect(page, &Admin::AdminTenantsList::activeChanged, page, [&](bool done) { written = done; });
    active->click();
    spinUntil([&] { return written; });
    EXPECT_EQ(storedStatus("tenants/noordschool"), "publish");
    spinUntil([&] { return !page->loading(); });
    TestSupport::settle();
    EXPECT_FALSE(list->item(rowOf(*list, "Noordschool"))->text().contains(QString::fromStdString(l10n->text("GROUPS.INACTIVE"))));
}

TEST_F(TenantWindow, APublishChangedElsewhereIsRefusedWithTheReason)
{
    auto* page = openList(Admin::AdminRoute::omgevingen);
    ASSERT_NE(page, nullptr);
    auto* list = rows(*page);
    list->setCurrentRow(rowOf(*list, "Noordschool"));
    ASSERT_TRUE(backend().local->firestore()->document("tenants/noordschool").update({{"tenantId", AnyValue("elders")}}));
    bool answered = false;
    bool written = true;
    QObject::connect(page, &Admin::AdminTenantsList::activeChanged, page, [&](bool done) {
        answered = true;
        written = done;
    });
    page->findChild<QCheckBox*>(QStringLiteral("tenantActive"))->click();
    spinUntil([&] { return answered; });
    EXPECT_FALSE(written);
    EXPECT_EQ(storedStatus("tenants/noordschool"), "review");
    auto* error = page->findChild<QLabel*>(QStringLiteral("tenantsError"));
    EXPECT_EQ(error->text().toStdString(), l10n->text("BEWERK_OMGEVING.ERRORS.CHANGED_ELSEWHERE"));
}

TEST_F(TenantWindow, InArabicTheListIsMirrored)
{
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto* page = openList(Admin::AdminRoute::omgevingen);
    ASSERT_NE(page, nullptr);
    auto* list = rows(*page);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(page->layoutDirection(), Qt::RightToLeft);
    const auto picture = grab(*list, "admin-tenants-ar.png");
    EXPECT_GT(TestSupport::inkPixels(picture, QRect(picture.width() / 2, 0, picture.width() / 2, picture.height())),
              TestSupport::inkPixels(picture, QRect(0, 0, picture.width() / 2, picture.height())))
        << "the rows start at the right edge";
    grab(*window, "admin-tenants-window-ar.png");
}

class BoardTenantWindow : public TenantWindow {
protected:
    BoardTenantWindow() { settings.account = demoBoard; }
};

TEST_F(BoardTenantWindow, ABoardAdministratorSeesOnlyItsOwnEnvironment)
{
    auto* page = openList(Admin::AdminRoute::omgeving);
    ASSERT_NE(page, nullptr);
    auto* list = rows(*page);
    ASSERT_EQ(list->count(), 1);
    EXPECT_TRUE(list->item(0)->text().startsWith(QStringLiteral("Demoschool\n")));
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("tenantsTitle"))->text().toStdString(),
              l10n->text("ADMIN.POLICY_COMMON.ENVIRONMENT"));
    EXPECT_FALSE(page->findChild<QCheckBox*>(QStringLiteral("tenantActive"))->isVisible()) << "publishing is the super administrator's";
    grab(*window, "admin-tenant-board.png");
}

// From the chosen environment the board reaches its processing agreement and its billing, each in a
// sheet over the list.
TEST_F(BoardTenantWindow, TheBoardOpensItsAgreementAndBillingFromItsEnvironment)
{
    auto* page = openList(Admin::AdminRoute::omgeving);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->agreementButton()->isEnabled()) << "nothing chosen yet";
    rows(*page)->setCurrentRow(0);
    ASSERT_TRUE(page->agreementButton()->isEnabled());
    page->agreementButton()->click();
    auto* sheet = page->sheet();
    ASSERT_NE(sheet, nullptr);
    auto* agreement = sheet->findChild<Admin::AgreementView*>();
    ASSERT_NE(agreement, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !agreement->busy() && !agreement->documents().empty(); }))
        << agreement->error().value_or(QString()).toStdString();
    TestSupport::settle();
    grab(*sheet, "admin-tenant-agreement.png");
    sheet->close();
    ASSERT_TRUE(spinUntil([&] { return page->sheet() == nullptr; }));

    page->billingButton()->click();
    ASSERT_NE(page->sheet(), nullptr);
    ASSERT_NE(page->sheet()->findChild<Admin::BillingView*>(), nullptr);
    TestSupport::settle();
    grab(*page->sheet(), "admin-tenant-billing.png");
    page->sheet()->close();
}

} // namespace
} // namespace Korvane
