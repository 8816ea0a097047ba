#pragma once

// The console's screens as a person reaches them: the board administrator signed in to
// korvane-backend with the demo seed, the window opened with the console, the console picked in the
// sidebar and a route's row in its section list.

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/AdminTestFixture.h"
#include "Korvane/Admin/Shell/AdminScreen.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Window/SidebarModel.h"
#include "Korvane/Window/SidebarView.h"
#include "support/MirroredWindowTest.h"

#include "CloudBackend/Server/AdminFunctions.h"

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

namespace Korvane::AdminTesting {

// A suite registers the console's screens it shows; its SetUpTestSuite calls this one first, then
// adds its functions to backend().
class AdminWindowTest : public TestSupport::MirroredWindowTest {
protected:
    AdminWindowTest() { signInAs(demoBoard); }
    // The account the window signs in with; a suite's constructor picks another one.
    void signInAs(const DemoLogin& login) { settings.account = {login.email, login.password, login.tenant}; }
    // Signs `login` in on the test's session in place of the account of SetUp.
    using SignedInWindowTest::signIn;
    ::testing::AssertionResult signIn(const DemoLogin& login) { return signIn(TestSupport::DemoAccount{login.email, login.password, login.tenant}); }
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(SignedInWindowTest::SetUpTestSuite());
        CloudBackend::registerAdminFunctions(backend().local);
    }

    // A staff member of Demoschool Hoofdlocatie whose claims are exactly `claims`, with the account and
    // staff records a sign-in reads; a suite's SetUpTestSuite adds it once.
    static ::testing::AssertionResult addStaffMember(const DemoLogin& login, const std::string& uid, DesktopCore::AnyValue::Map claims)
    {
        using DesktopCore::AnyValue;
        const auto meta = [](const char* schema) {
            return AnyValue::map({{"env", AnyValue("production")}, {"schema", AnyValue(schema)}, {"status", AnyValue("publish")},
                                  {"locale", AnyValue("demoschool")}});
        };
        CloudBackend::NewUser user;
        user.uid = uid;
        user.tenantID = "demoschool-tenant";
        user.email = login.email;
        user.password = login.password;
        user.customClaims = std::move(claims);
        if (!backend().local->identity().createUser(user)) return ::testing::AssertionFailure() << "the user " << uid << " is not made";
        const AnyValue school(DesktopCore::DocumentReference{"demoschool", "scholen/hoofdlocatie"});
        if (!backend().local->firestore()->document("accounts/" + uid).set(
                {{"email", AnyValue(login.email)},
                 {"permissions", AnyValue(DesktopCore::DocumentReference{"(default)", "permissies/admin"})},
                 {"_fl_meta_", meta("accounts")}}) ||
            !backend().local->firestore("demoschool")->document("medewerkers/" + uid).set(
                {{"email", AnyValue(login.email)}, {"hoofdvestiging", school}, {"alleVestigingen", AnyValue(AnyValue::Array{school})},
                 {"_fl_meta_", meta("medewerkers")}}))
            return ::testing::AssertionFailure() << "the records of " << uid << " are not written";
        return ::testing::AssertionSuccess();
    }

    // The console's screens, as the program registers them.
    virtual void registerScreens(Admin::AdminConsoleDestination& console) = 0;

    // The window with the console, the console picked in the sidebar; its frame (kept in
    // consoleScreen) once the console has loaded the organisation.
    Admin::AdminRoot* openConsole(DesktopBrand edition = DesktopBrand::school)
    {
        auto services = workspaceServices();
        services.edition = edition;
        auto destinations = std::make_shared<DestinationRegistry>();
        auto console = std::make_shared<Admin::AdminConsoleDestination>();
        registerScreens(*console);
        destinations->add(console);
        services.destinations = destinations;
        auto& shown = openWindow(services);
        auto* sidebar = shown.sidebar()->list();
        const int row = shown.sidebar()->model()->rowOf({Destination::Kind::admin, {}});
        EXPECT_GE(row, 0) << "the sidebar offers the console";
        if (row < 0) return nullptr;
        const auto index = shown.sidebar()->model()->index(row);
        sidebar->scrollTo(index);
        QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, sidebar->visualRect(index).center());
        TestSupport::settle();
        adminScreen = qobject_cast<Admin::AdminScreen*>(shown.providedScreen());
        consoleScreen = adminScreen ? adminScreen->root() : nullptr;
        EXPECT_NE(consoleScreen, nullptr);
        if (!consoleScreen) return nullptr;
        EXPECT_TRUE(SessionTesting::spinUntil([this] { return consoleScreen->workspace()->admin().loaded(); }));
        return consoleScreen;
    }
    // The super administrator chooses `tenant` in the open console's tenant picker; whether the
    // console switched to it (at once when it shows that tenant already).
    bool chooseTenant(const char* tenant)
    {
        auto& workspace = *consoleScreen->workspace();
        if (workspace.admin().tenant().tenant == tenant) return true;
        auto* picker = consoleScreen->tenantPicker();
        EXPECT_TRUE(SessionTesting::spinUntil([&] { return picker->isVisible() && picker->findData(QString::fromLatin1(tenant)) >= 0; }))
            << "the super administrator picks the tenant";
        const int at = picker->findData(QString::fromLatin1(tenant));
        if (at < 0) return false;
        picker->setCurrentIndex(at);
        Q_EMIT picker->activated(at);
        const bool switched =
            SessionTesting::spinUntil([&] { return workspace.admin().tenant().tenant == tenant && !workspace.switchingTenant(); });
        EXPECT_TRUE(switched) << "the console switches to " << tenant;
        TestSupport::settle();
        return switched;
    }

    // The console opened and the route's row picked in its section list; the screen the route shows.
    QWidget* openRoute(Admin::AdminRoute route) { return openConsole() ? pickRoute(route) : nullptr; }
    // In the open console, the route's row picked; the screen it shows.
    QWidget* pickRoute(Admin::AdminRoute route)
    {
        return pickRow([route](const QListWidgetItem& row) { return row.data(Qt::UserRole + 1).toInt() == static_cast<int>(route); },
                       "route " + std::to_string(static_cast<int>(route)));
    }
    // In the open console, the row that reads `label` picked, as a person finds it by its text.
    QWidget* pickSection(const QString& label)
    {
        return pickRow([&label](const QListWidgetItem& row) { return row.text() == label; }, "the row " + label.toStdString());
    }
    // In the open console, the row that reads the title of the route's panel picked.
    QWidget* pickTitledRoute(Admin::AdminRoute route)
    {
        const auto panel = consoleScreen->workspace()->panel(route);
        EXPECT_TRUE(panel) << "the console has a panel for route " << static_cast<int>(route);
        return panel ? pickSection(QString::fromStdString(l10n->text(panel->titleKey))) : nullptr;
    }
    // In the open console, the last row of its section list that `wanted` accepts picked; the
    // screen it shows.
    template <typename Wanted> QWidget* pickRow(Wanted wanted, const std::string& description)
    {
        auto* sections = consoleScreen->sectionList();
        QListWidgetItem* picked = nullptr;
        // Some rows appear only once the console's refresh has read what the organisation offers.
        SessionTesting::spinUntil([&] {
            picked = nullptr;
            for (int index = 0; index < sections->count(); ++index)
                if (wanted(*sections->item(index))) picked = sections->item(index);
            return picked != nullptr;
        });
        EXPECT_NE(picked, nullptr) << "the console offers " << description;
        if (!picked) return nullptr;
        sections->scrollToItem(picked);
        QTest::mouseClick(sections->viewport(), Qt::LeftButton, {}, sections->visualItemRect(picked).center());
        TestSupport::settle();
        return consoleScreen->currentScreen();
    }
    // openRoute's screen as a `Screen`, failing when the route shows another (the placeholder).
    template <typename Screen> Screen* routeScreen(Admin::AdminRoute route)
    {
        auto* screen = qobject_cast<Screen*>(openRoute(route));
        EXPECT_NE(screen, nullptr) << "route " << static_cast<int>(route) << " shows its screen, not the placeholder";
        return screen;
    }

    // The administration destination's screen, and in it the console's frame, whose workspace the
    // screens are made with.
    Admin::AdminScreen* adminScreen = nullptr;
    Admin::AdminRoot* consoleScreen = nullptr;
};

} // namespace Korvane::AdminTesting
