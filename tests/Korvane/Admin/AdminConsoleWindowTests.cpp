// The signed-in window showing a destination through a screen the program registered, and the
// administration console reached that way, offscreen and without a backend.

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Shell/AdminScreen.h"
#include "Korvane/Admin/Shell/AdminSectionList.h"
#include "Korvane/Admin/Shell/AdminSectionRow.h"
#include "Korvane/Admin/Shell/AdminToolbar.h"
#include "Korvane/Admin/Shell/AdminOverviewView.h"
#include "Korvane/Admin/Shell/AdminRouteView.h"
#include "Korvane/Composer/ComposerPanel.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/LanguagePlatform.h"
#include "Korvane/Localisation/TranslationCatalogs.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Window/MainWindow.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Workspace/DestinationProvider.h"
#include "Korvane/Workspace/WorkspaceModel.h"
#include "support/TemporaryFolder.h"
#include "support/WidgetApplication.h"

#include "DesktopCore/ResourceFolder.h"
#include "DesktopCore/UserDefaults.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <memory>

namespace Korvane {
namespace {

using TestSupport::application;

// Counts the screens it makes, so a test sees when the window makes one again.
class CountingProvider final : public DestinationProvider {
public:
    // The kind is fixed at construction, so one provider answers for one destination for as long
    // as it lives, which lets a test switch to another kind and know that no provider matches it.
    explicit CountingProvider(Destination::Kind kind) : kind_(kind) {}
    Destination::Kind destination() const override { return kind_; }
    // The label is parented to the widget passed in, so Qt's parent-child ownership covers it and
    // the provider keeps no pointer to it. The object name lets a test tell this screen from the
    // window's own placeholder, which is a label as well.
    QWidget* makeScreen(const DestinationScreenInputs& inputs, QWidget* parent) const override
    {
        ++made;
        lastUid = inputs.context.uid;
        auto* screen = new QLabel(QStringLiteral("provided"), parent);
        screen->setObjectName(QStringLiteral("providedScreen"));
        return screen;
    }
    // Both records are mutable because `makeScreen` is const. A test keeps its own shared pointer
    // to the provider and reads them after the window has worked, for example 1 after the first
    // showing and 2 after a second one.
    mutable int made = 0;
    mutable std::string lastUid;

private:
    Destination::Kind kind_;
};

// Gives each test its own settings folder, language and texts, plus helpers to open a window and
// switch its destination. Members are destroyed in reverse order of declaration, so the texts go
// before the language, the language before the defaults and the folder last. Windows are locals of
// the test bodies and are gone before any of these.
class DestinationWindow : public ::testing::Test {
protected:
    // The application is asked for first, since Qt allows no widget without a QApplication. The
    // language is set to English explicitly, so a later switch to "nl" is a real change whatever
    // language the machine uses.
    void SetUp() override
    {
        application();
        // The settings file lies in the fixture's temporary folder, so a language chosen in one
        // test is not carried into the next through the user's real settings.
        defaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
        language = std::make_shared<TranslationLanguage>(defaults, std::make_shared<CoreLanguagePlatform>(),
                                                         TranslationCatalogs::shared());
        language->choose("en");
        l10n = std::make_unique<L10n>(language);
    }

    // An administrator's window with no backend; `destinations` as the program hands them in.
    std::unique_ptr<MainWindow> open(std::shared_ptr<const DestinationRegistry> destinations,
                                     std::vector<std::string> roles = {})
    {
        SignedInContext context;
        context.uid = "beheerder";
        context.tenant.tenant = "default";
        // The admin claim is set in each window this helper opens, while the roles are empty
        // unless the test passes some. That pair is what shows the claim alone does not open the
        // console: without roles the gate appears, with "super" the workspace does.
        context.claims = {{"admin", DesktopCore::AnyValue(true)}};
        // The real roles are copied before the next line moves `roles` into the identity. In the
        // opposite order the real roles would be taken from a vector already moved from.
        context.realRoles = roles;
        context.identity.roles = std::move(roles);
        WorkspaceServices services;
        services.defaults = defaults;
        services.edition = DesktopBrand::school;
        services.destinations = std::move(destinations);
        // The null pointer is the absent backend. `destinations` may be null too, in which case
        // the window runs with no registered screens at all.
        auto window = std::make_unique<MainWindow>(context, nullptr, std::move(services), *l10n);
        // The window is sized and shown because `isVisible` is true only when a widget and all its
        // ancestors are shown. Without this the visibility checks in the tests would fail even for
        // the right screen.
        window->resize(1000, 700);
        window->show();
        QApplication::processEvents();
        return window;
    }

    // Switches the destination through the workspace model rather than by touching the window, so
    // the tests exercise the path from the model to the shown screen. On return the change is
    // drawn and the previous screen is destroyed, which the null checks on guarded pointers rely
    // on.
    static void show(MainWindow& window, Destination::Kind kind)
    {
        window.workspace()->setDestination({kind, std::nullopt});
        // Screens left behind go with the deferred deletes.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }

    // Finds the placeholder by its object name and gives null when there is none, so a test
    // asserts on it once before following the pointer.
    static QLabel* placeholder(MainWindow& window)
    {
        return window.findChild<QLabel*>(QStringLiteral("detailPlaceholder"));
    }

    TestSupport::TemporaryFolder folder;
    std::shared_ptr<DesktopCore::UserDefaults> defaults;
    std::shared_ptr<TranslationLanguage> language;
    std::unique_ptr<L10n> l10n;
};

// Walks one window through four places: news with a provider, administration without one, the
// start screen, and news again. The provider's count goes from 1 to 2 over that walk, and the
// language change in between must not add to it.
TEST_F(DestinationWindow, ARegisteredScreenTakesThePlaceholdersPlaceWhileItsDestinationIsShown)
{
    auto provider = std::make_shared<CountingProvider>(Destination::Kind::news);
    auto registry = std::make_shared<DestinationRegistry>();
    registry->add(provider);
    auto window = open(registry);
    ASSERT_NE(placeholder(*window), nullptr);

    show(*window, Destination::Kind::news);
    // A guarded pointer becomes null when its widget is destroyed. That allows the later check
    // that the window deleted the screen, which a plain pointer could not answer without being
    // read after the deletion.
    QPointer<QWidget> screen = window->workspaceWindow()->providedScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->objectName(), QStringLiteral("providedScreen"));
    EXPECT_TRUE(screen->isVisible());
    EXPECT_FALSE(placeholder(*window)->isVisible());
    EXPECT_EQ(provider->lastUid, "beheerder") << "the screen is made with the window's context";
    // A place that is no chat takes no prompts: the composer is hidden under the screen, as under the placeholder.
    EXPECT_FALSE(window->workspaceWindow()->composer()->isVisible());

    // A language change redraws the destination without making its screen again.
    language->choose("nl");
    QApplication::processEvents();
    // The same pointer and a count still at 1 together show that the screen was kept, not replaced
    // by an equal one.
    EXPECT_EQ(window->workspaceWindow()->providedScreen(), screen.data());
    EXPECT_EQ(provider->made, 1);

    // Another destination without a provider: the screen goes, and nothing takes its place.
    show(*window, Destination::Kind::admin);
    EXPECT_EQ(window->workspaceWindow()->providedScreen(), nullptr);
    EXPECT_TRUE(screen.isNull()) << "the window deletes the screen it no longer shows";
    EXPECT_FALSE(placeholder(*window)->isVisible());

    // A chat and the start screen are the window's own, whatever is registered.
    show(*window, Destination::Kind::start);
    EXPECT_EQ(window->workspaceWindow()->providedScreen(), nullptr);
    EXPECT_NE(window->workspaceWindow()->startView(), nullptr);

    // Returning to news after leaving it builds a second screen, as the first was deleted on
    // leaving. The start view must be gone in the same step, since the two take turns in the same
    // window.
    show(*window, Destination::Kind::news);
    EXPECT_NE(window->workspaceWindow()->providedScreen(), nullptr);
    EXPECT_EQ(window->workspaceWindow()->startView(), nullptr);
    EXPECT_EQ(provider->made, 2) << "each showing makes its screen anew";
}

// The administration destination shows the console the program registered: its gate for a user
// without an administrator role (the effective roles decide), else the section list beside the
// overview, retitled when the language changes.
TEST_F(DestinationWindow, TheAdministrationDestinationShowsTheConsoleRegisteredByTheProgram)
{
    // A null registry behaves like one without a matching provider: no screen, and the placeholder
    // stays hidden for this destination.
    auto bare = open(nullptr);
    show(*bare, Destination::Kind::admin);
    EXPECT_EQ(bare->workspaceWindow()->providedScreen(), nullptr);
    EXPECT_FALSE(placeholder(*bare)->isVisible());
    bare.reset();

    auto registry = std::make_shared<DestinationRegistry>();
    registry->add(std::make_shared<Admin::AdminConsoleDestination>());
    auto window = open(registry);
    show(*window, Destination::Kind::admin);
    // The provided screen is an `AdminScreen` in both outcomes. It holds either the refusal label
    // or the console's frame, so the cast succeeds for a refused user and `workspace()` is what
    // tells the two apart.
    auto* gate = qobject_cast<Admin::AdminScreen*>(window->workspaceWindow()->providedScreen());
    ASSERT_NE(gate, nullptr);
    EXPECT_TRUE(gate->isVisible());
    EXPECT_FALSE(placeholder(*window)->isVisible());
    EXPECT_EQ(gate->workspace(), nullptr) << "no role, no workspace";
    auto* refusal = gate->findChild<QLabel*>(QStringLiteral("adminGate"));
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->text().toStdString(), l10n->text("NATIVE.ADMIN.NO_ACCESS"));
    // The old window is dropped before the next one is opened. A plain assignment would first
    // build the new window while the old one was still alive.
    window.reset();

    window = open(registry, {"super"});
    show(*window, Destination::Kind::admin);
    auto* adminScreen = qobject_cast<Admin::AdminScreen*>(window->workspaceWindow()->providedScreen());
    // `root()` is the console's frame inside the outer screen. The conditional turns a failed cast
    // into a null `console`, so the assertion below reports it instead of the test crashing.
    auto* console = adminScreen ? adminScreen->root() : nullptr;
    ASSERT_NE(console, nullptr);
    ASSERT_NE(console->workspace(), nullptr);
    EXPECT_TRUE(console->sectionList()->isVisible());
    EXPECT_NE(qobject_cast<Admin::AdminOverviewView*>(console->currentScreen()), nullptr) << "no selection shows the overview";
    auto* title = console->findChild<QLabel*>(QStringLiteral("adminTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text().toStdString(), l10n->text("ADMIN.TITLE"));
    EXPECT_EQ(console->windowTitle(), title->text()) << "the screen is titled as it shows";
    const auto before = title->text();
    language->choose("nl");
    QApplication::processEvents();
    // This guards the comparison on the next line. If the Dutch text were missing and fell back to
    // the English one, the title would equal the lookup without having changed.
    EXPECT_NE(title->text(), before) << "the console follows the language";
    EXPECT_EQ(title->text().toStdString(), l10n->text("ADMIN.TITLE"));
    EXPECT_EQ(console->windowTitle(), title->text());
}

// The console's frame belongs to one user and tenant: another context of the same pair keeps the
// frame and its workspace, another user or another tenant replaces both, and a staff view of the
// same administrator (the effective roles decide) refuses.
TEST_F(DestinationWindow, AnotherUserOrTenantGetsANewFrameAndWorkspace)
{
    // Builds an administrator whose real and effective claims and roles agree. The staff case
    // below starts from the same context and differs from it by `withViewAs` alone, so the refusal
    // comes from the changed view.
    const auto admin = [](const char* uid, const char* tenant) {
        SignedInContext context;
        context.uid = uid;
        context.tenant.tenant = tenant;
        context.realClaims = context.claims = {{"admin", DesktopCore::AnyValue(true)}};
        context.realRoles = context.identity.roles = {"admin"};
        return context;
    };
    WorkspaceServices services;
    services.defaults = defaults;
    services.edition = DesktopBrand::school;
    const auto first = admin("beheerder", "demoschool");
    // The screen is made directly, without a window or registry, and is never shown. The checks
    // therefore look at which objects exist and not at their visibility.
    Admin::AdminScreen screen({.context = first, .services = services, .l10n = *l10n}, nullptr);
    QPointer<Admin::AdminRoot> shown = screen.root();
    ASSERT_NE(shown, nullptr);
    // The identity is the user id followed directly by the tenant key, here "beheerder" and
    // "demoschool". The loop below compares against the same concatenation.
    EXPECT_EQ(shown->identity(), "beheerderdemoschool");

    // Only the display name differs, which is no part of the identity, so this context has to keep
    // the frame.
    auto renamed = first;
    renamed.displayName = "Beheerder";
    // The cases run in order on one screen, and each is judged against the frame the case before
    // it left. "Another tenant" therefore changes the tenant alone, because the user is already
    // "collega" by then.
    const struct {
        const char* change;
        SignedInContext context;
        bool refused;
        bool sameFrame;
    } cases[] = {
        {"the same user and tenant", renamed, false, true},
        {"another user", admin("collega", "demoschool"), false, false},
        {"another tenant", admin("collega", "default"), false, false},
        {"the administrator viewing as staff",
         admin("collega", "default").withViewAs(SignedInContext::RoleView::medewerker), true, false},
        {"the administrator again", admin("collega", "default"), false, false},
    };
    for (const auto& test : cases) {
        // Only `processEvents` runs here, with no explicit sending of deferred deletes, so a
        // replaced frame has to be gone by the time it returns.
        screen.setContext(test.context);
        QApplication::processEvents();
        if (test.refused) {
            EXPECT_EQ(screen.root(), nullptr) << test.change;
            EXPECT_EQ(screen.workspace(), nullptr) << test.change << ": no workspace";
            EXPECT_TRUE(shown.isNull()) << test.change << ": the frame is gone";
            EXPECT_NE(screen.findChild<QLabel*>(QStringLiteral("adminGate")), nullptr) << test.change;
            // A refused case leaves `shown` null. The case after it, the same administrator
            // without the staff view, then shows that a new frame appears once the refusal is
            // lifted.
            continue;
        }
        ASSERT_NE(screen.root(), nullptr) << test.change;
        // Checks the frame and its workspace separately: the frame by its identity, the workspace
        // by the user in its context. A new frame around the old workspace would fail on the
        // second check when the user changed.
        EXPECT_EQ(screen.root()->identity(), test.context.uid + test.context.tenant.tenant) << test.change;
        EXPECT_EQ(screen.workspace()->context().uid, test.context.uid) << test.change;
        EXPECT_EQ(screen.findChild<QLabel*>(QStringLiteral("adminGate")), nullptr) << test.change;
        if (test.sameFrame) {
            EXPECT_EQ(screen.root(), shown.data()) << test.change;
        } else {
            EXPECT_TRUE(shown.isNull()) << test.change << ": the earlier frame and its workspace go";
        }
        // Taken again after each accepted case, so the next one compares with the current frame
        // instead of the first.
        shown = screen.root();
    }
}

// A section row shows its panel's title and symbol with the description as tooltip; its badge is
// drawn for a number above 0 and not at all for 0.
TEST_F(DestinationWindow, ASectionRowDrawsItsBadgeOnlyAbove0)
{
    // The panel is filled in by hand, so the row is tested apart from what any role is offered.
    // Its keys are ones the catalogs are used for elsewhere in these tests, which lets the tooltip
    // be compared with a looked-up text.
    Admin::AdminPanel panel;
    panel.route = Admin::AdminRoute::chats;
    panel.titleKey = "ADMIN.TITLE";
    panel.descriptionKey = "NATIVE.ADMIN.NO_ACCESS";
    panel.systemImage = "lock";
    // The values lie on both sides of the boundary: 0 draws nothing, 1 is the smallest number
    // drawn, and 12 shows that a number of two digits is written out in full.
    const struct {
        std::int64_t badge;
        bool drawn;
    } cases[] = {{0, false}, {1, true}, {12, true}};
    for (const auto& test : cases) {
        Admin::AdminSectionRow row(panel, test.badge, *l10n);
        EXPECT_EQ(row.badge(), test.badge);
        EXPECT_EQ(row.toolTip().toStdString(), l10n->text("NATIVE.ADMIN.NO_ACCESS"));
        // `isVisibleTo` asks whether the badge would show if the row did. The row is never shown
        // here, so `isVisible` would be false for all three numbers.
        EXPECT_EQ(row.badgeLabel()->isVisibleTo(&row), test.drawn) << test.badge;
        if (test.drawn) {
            EXPECT_EQ(row.badgeLabel()->text(), QString::number(test.badge));
        }
    }
}

// The section list's chosen row and the workspace's selection follow each other both ways; a route
// the audience does not offer leaves no row chosen; every panel offered has its row.
TEST_F(DestinationWindow, TheSectionListAndTheSelectionFollowEachOther)
{
    SignedInContext context;
    context.uid = "beheerder";
    context.tenant.tenant = "demoschool";
    context.claims = {{"admin", DesktopCore::AnyValue(true)}};
    context.identity.roles = {"admin"};
    Admin::AdminWorkspace workspace(context, {});
    Admin::AdminSectionList list(workspace, *l10n);
    EXPECT_EQ(list.accessibleName().toStdString(), l10n->text("ADMIN.TITLE"));
    ASSERT_FALSE(workspace.panels().empty());
    // The last panel offered is taken rather than a named route, so the test does not depend on
    // which panels this role gets. The assertion after it makes sure that `klanten` is not among
    // them, as the step with a route not offered needs that.
    const auto offered = workspace.panels().back().route;
    ASSERT_FALSE(workspace.panel(Admin::AdminRoute::klanten));
    // Reads the chosen route back from the list, or nothing. Both conditions are needed, since a
    // list widget can keep a current item that is not selected; the current item alone would then
    // look like a choice.
    const auto chosen = [&list]() -> std::optional<Admin::AdminRoute> {
        const auto* item = list.currentItem();
        if (!item || !item->isSelected()) return std::nullopt;
        return static_cast<Admin::AdminRoute>(item->data(Admin::AdminSectionList::routeRole).toInt());
    };
    EXPECT_EQ(chosen(), Admin::AdminRoute::overview) << "no selection chooses the overview's row";

    workspace.setSelection(offered);
    EXPECT_EQ(chosen(), offered);
    workspace.setSelection(Admin::AdminRoute::klanten);
    EXPECT_EQ(chosen(), std::nullopt) << "a route not offered";
    // Row 0 is the overview's. No row was chosen just before, so this step also shows that the
    // list can pick up again after a route it does not hold.
    list.setCurrentRow(0);
    EXPECT_EQ(workspace.selection(), Admin::AdminRoute::overview) << "choosing a row selects its route";
    // Tries each row in the direction from list to workspace. Rows that carry no route under
    // `routeRole` are passed over, because they stand for nothing that could be selected.
    for (int row = 0; row < list.count(); ++row)
        if (const auto route = list.item(row)->data(Admin::AdminSectionList::routeRole); route.isValid()) {
            list.setCurrentRow(row);
            EXPECT_EQ(workspace.selection(), static_cast<Admin::AdminRoute>(route.toInt()));
        }
    // The other direction: starting from the panels, a missing row fails with the route's slug,
    // and a row found must carry the very panel the workspace offers.
    for (const auto& panel : workspace.panels()) {
        auto* row = list.row(panel.route);
        ASSERT_NE(row, nullptr) << Admin::slug(panel.route);
        EXPECT_EQ(row->panel(), panel);
    }
}

// The school picker shows the admin model's selected school and nothing else: no school selected, or
// one outside the list, shows no choice (the all-schools choice where it is offered stands for none),
// and choosing writes the selected school.
TEST_F(DestinationWindow, TheSchoolPickerShowsTheSelectedSchoolOrNone)
{
    // The role and the tenant change together: a super administrator stands in "default", a board
    // administrator in "demoschool". The table relies on this for which of them gets the
    // additional all-schools entry.
    const auto context = [](bool super) {
        SignedInContext made;
        made.uid = "beheerder";
        made.tenant.tenant = made.tenant.tenantId = super ? "default" : "demoschool";
        made.identity.roles = {super ? "super" : "badmin"};
        return made;
    };
    const std::vector<Admin::AdminSchool> two{{"hoofd", "Hoofdlocatie"}, {"bij", "Bijlocatie"}};
    // With the all-schools choice offered it takes entry 0 and the schools follow. For the super
    // administrator "bij" is therefore entry 2, and choosing entry 0 writes an empty id; for the
    // board administrator "bij" is entry 1 and "hoofd" entry 0.
    const struct {
        const char* name;
        bool super;
        std::vector<Admin::AdminSchool> schools;
        const char* schoolID;
        int shown; // the chosen entry, -1 for none
        int chooses;
        const char* written;
    } cases[] = {
        {"a board administrator without a main school", false, two, "", -1, 1, "bij"},
        {"a school outside the list", false, two, "elders", -1, 0, "hoofd"},
        {"a school of the list", false, two, "bij", 1, 0, "hoofd"},
        {"the super administrator's all schools", true, {two[0]}, "", 0, 1, "hoofd"},
        {"the super administrator choosing all schools", true, two, "bij", 2, 0, ""},
    };
    for (const auto& test : cases) {
        Admin::AdminWorkspace workspace(context(test.super), {});
        Admin::AdminToolbar toolbar(workspace, DesktopBrand::school, *l10n);
        // Shown so that the picker's `isVisible` can be true. The schools and the selected one are
        // set only after this, so the picker has to follow changes of the model and not just its
        // state at construction.
        toolbar.show();
        auto& admin = workspace.admin();
        admin.setSchools(test.schools);
        admin.setSchoolID(test.schoolID);
        auto* picker = toolbar.schoolPicker();
        EXPECT_TRUE(picker->isVisible()) << test.name;
        // One entry for each school and one more for the super administrator: two schools give 2
        // entries or 3.
        EXPECT_EQ(picker->count(), static_cast<int>(test.schools.size()) + (test.super ? 1 : 0)) << test.name;
        EXPECT_EQ(picker->currentIndex(), test.shown) << test.name;
        if (test.shown < 0) {
            EXPECT_TRUE(picker->currentText().isEmpty()) << test.name << ": " << picker->currentText().toStdString();
        }
        // `setCurrentIndex` does not emit `activated`, which Qt keeps for a choice made by the
        // user. The signal is emitted by hand to stand for that choice, and only then is the
        // school expected to be written.
        picker->setCurrentIndex(test.chooses);
        Q_EMIT picker->activated(test.chooses);
        EXPECT_EQ(admin.schoolID(), test.written) << test.name;
        EXPECT_EQ(picker->currentIndex(), test.chooses) << test.name << ": the picker shows the choice";
    }
}

// A route without a screen of its own shows the placeholder; a screen registered for a route by
// the program takes its place, and `scholen` needs its form besides.
TEST_F(DestinationWindow, RoutesShowTheirRegisteredScreenOrThePlaceholder)
{
    auto destination = std::make_shared<Admin::AdminConsoleDestination>();
    // Declared before the window and captured by reference, so the count is still there whenever
    // the console builds the screen.
    int made = 0;
    // The label's text is taken from the workspace in the inputs, so the builder also uses what
    // the console hands it and not only the parent.
    destination->registerScreen(Admin::AdminRoute::documentatie, [&made](const Admin::AdminScreenInputs& inputs, QWidget* parent) {
        ++made;
        auto* screen = new QLabel(QString::fromStdString(inputs.workspace.admin().tenant().tenant), parent);
        screen->setObjectName(QStringLiteral("knowledgeScreen"));
        return screen;
    });
    destination->registerScreen(Admin::AdminRoute::scholen, [](const Admin::AdminScreenInputs&, QWidget* parent) {
        return new QLabel(QStringLiteral("scholen"), parent);
    });
    auto registry = std::make_shared<DestinationRegistry>();
    registry->add(destination);
    auto window = open(registry, {"super"});
    show(*window, Destination::Kind::admin);
    auto* adminScreen = qobject_cast<Admin::AdminScreen*>(window->workspaceWindow()->providedScreen());
    auto* console = adminScreen ? adminScreen->root() : nullptr;
    ASSERT_NE(console, nullptr);

    console->workspace()->setSelection(Admin::AdminRoute::documentatie);
    QApplication::processEvents();
    ASSERT_NE(console->currentScreen(), nullptr);
    EXPECT_EQ(console->currentScreen()->objectName(), QStringLiteral("knowledgeScreen"));
    // Registering builds nothing. The count becomes 1 when the route is selected, and selecting it
    // a second time below must leave it there.
    EXPECT_EQ(made, 1);
    console->workspace()->setSelection(Admin::AdminRoute::documentatie);
    QApplication::processEvents();
    EXPECT_EQ(made, 1) << "selecting the shown route again keeps its screen";

    // Neither route has a screen registered in this test, so both fall back to `AdminUnavailable`.
    for (const auto route : {Admin::AdminRoute::nieuwsbrieven, Admin::AdminRoute::klanten}) {
        console->workspace()->setSelection(route);
        QApplication::processEvents();
        EXPECT_NE(qobject_cast<Admin::AdminUnavailable*>(console->currentScreen()), nullptr) << Admin::slug(route);
    }
    // The resources hold the schools form, so its registered screen shows.
    console->workspace()->setSelection(Admin::AdminRoute::scholen);
    QApplication::processEvents();
    // The text is checked as well as the type, so another label shown in this place would not pass
    // for the registered screen.
    auto* scholen = qobject_cast<QLabel*>(console->currentScreen());
    ASSERT_NE(scholen, nullptr);
    EXPECT_EQ(scholen->text(), QStringLiteral("scholen"));
}

// The detail area is a navigation stack: a pushed detail stands over the route's screen, which
// stays alive below it with its input, and going back shows that same screen again; only the
// levels above the one gone back to are dropped.
TEST_F(DestinationWindow, GoingBackFindsTheScreenBelowAsItWasLeft)
{
    auto destination = std::make_shared<Admin::AdminConsoleDestination>();
    // Counted per route, so the test can say which screen was built again. It is declared before
    // the window because the registered builders write to it by reference.
    std::map<Admin::AdminRoute, int> made;
    for (const auto route : {Admin::AdminRoute::documentatie, Admin::AdminRoute::scholen, Admin::AdminRoute::vakken,
                             Admin::AdminRoute::schoolBranding})
        destination->registerScreen(route, [&made, route](const Admin::AdminScreenInputs&, QWidget* parent) {
            ++made[route];
            auto* screen = new QLineEdit(parent);
            screen->setObjectName(QString::fromStdString(std::string(Admin::slug(route))));
            return screen;
        });
    auto registry = std::make_shared<DestinationRegistry>();
    registry->add(destination);
    auto window = open(registry, {"super"});
    show(*window, Destination::Kind::admin);
    auto* adminScreen = qobject_cast<Admin::AdminScreen*>(window->workspaceWindow()->providedScreen());
    auto* console = adminScreen ? adminScreen->root() : nullptr;
    ASSERT_NE(console, nullptr);
    auto& workspace = *console->workspace();
    // Lets the console finish a change and destroys what it gave up. The null checks below depend
    // on the deferred deletes having run, since a dropped screen would otherwise still look alive.
    const auto settle = [] {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    };

    workspace.setSelection(Admin::AdminRoute::documentatie);
    settle();
    QPointer<QLineEdit> root = qobject_cast<QLineEdit*>(console->currentScreen());
    ASSERT_NE(root, nullptr);
    root->setText(QStringLiteral("zoekterm"));
    // The selection is the bottom of the stack and the path lists the levels above it. After this
    // the stack is `documentatie` with `scholen` on top.
    workspace.setPath({Admin::AdminDetail::of(Admin::AdminRoute::scholen)});
    settle();
    QPointer<QLineEdit> first = qobject_cast<QLineEdit*>(console->currentScreen());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->objectName(), QStringLiteral("scholen"));
    first->setText(QStringLiteral("Het Lyceum"));
    // Setting a path that begins with the one shown must keep the shared level. `scholen` stays
    // with its text and only `vakken` is built, which the first step back then confirms.
    workspace.setPath({Admin::AdminDetail::of(Admin::AdminRoute::scholen), Admin::AdminDetail::of(Admin::AdminRoute::vakken)});
    settle();
    EXPECT_EQ(console->currentScreen()->objectName(), QStringLiteral("vakken"));

    // Asked relative to the console, so the answer concerns the button itself. It must show while
    // a detail stands on the stack and be hidden once only the route's own screen is left.
    ASSERT_TRUE(console->backButton()->isVisibleTo(console));
    console->backButton()->click();
    settle();
    ASSERT_FALSE(first.isNull()) << "the detail below the popped one stays";
    EXPECT_EQ(console->currentScreen(), first.data());
    EXPECT_EQ(first->text(), QStringLiteral("Het Lyceum"));
    console->backButton()->click();
    settle();
    ASSERT_FALSE(root.isNull()) << "the route's own screen stays under its details";
    EXPECT_EQ(console->currentScreen(), root.data());
    EXPECT_EQ(root->text(), QStringLiteral("zoekterm"));
    EXPECT_FALSE(console->backButton()->isVisibleTo(console));
    EXPECT_EQ(made[Admin::AdminRoute::documentatie], 1) << "going back builds nothing afresh";
    EXPECT_EQ(made[Admin::AdminRoute::scholen], 1);

    // Open changes of the screen below a detail are asked about before another route drops them.
    root->setProperty("unsavedEdits", true);
    workspace.setPath({Admin::AdminDetail::of(Admin::AdminRoute::vakken)});
    settle();
    // Row 0 would lead to the overview. With open changes the console asks first, and until an
    // answer is given the selection stays on `documentatie`.
    console->sectionList()->setCurrentRow(0);
    settle();
    EXPECT_TRUE(console->leaveQuestion()->isVisible());
    EXPECT_EQ(workspace.selection(), Admin::AdminRoute::documentatie);
    // Rejecting the question means staying, so the stack is still `documentatie` under `vakken`
    // when the next step goes back.
    console->leaveQuestion()->reject();
    settle();
    // Cleared before moving on. Otherwise the change to `schoolBranding` below would raise the
    // same question and the new route would not be shown.
    root->setProperty("unsavedEdits", false);
    console->backButton()->click();
    settle();

    // Another school builds a screen keyed by it afresh, also below a detail, and leaves the rest.
    workspace.setSelection(Admin::AdminRoute::schoolBranding);
    settle();
    QPointer<QLineEdit> keyed = qobject_cast<QLineEdit*>(console->currentScreen());
    ASSERT_NE(keyed, nullptr);
    keyed->setText(QStringLiteral("oude school"));
    workspace.setPath({Admin::AdminDetail::of(Admin::AdminRoute::documentatie)});
    settle();
    QPointer<QWidget> detail = console->currentScreen();
    // Changes the school while the screen that depends on it lies under a detail. The detail must
    // stay the same widget, and the screen below must be a new one by the time it is uncovered.
    workspace.admin().setSchoolID("andere-school");
    settle();
    EXPECT_EQ(console->currentScreen(), detail.data()) << "the detail on top is not keyed by the school";
    console->backButton()->click();
    settle();
    EXPECT_TRUE(keyed.isNull()) << "the screen for the old school is gone";
    auto* fresh = qobject_cast<QLineEdit*>(console->currentScreen());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->objectName().toStdString(), Admin::slug(Admin::AdminRoute::schoolBranding));
    // The empty field shows that what was typed for the old school is not carried over to the new
    // one.
    EXPECT_TRUE(fresh->text().isEmpty());
    // Two builds in all: one for the school at the start and one for "andere-school".
    EXPECT_EQ(made[Admin::AdminRoute::schoolBranding], 2);
}

// A page a screen pushes for one of its things (an entry, a tenant, an import) stands on the console's
// navigation above the path, which holds routes only: the path stays as it was, back leaves the page
// for the screen that pushed it, a page's own Close does the same, and another path drops the pages.
TEST_F(DestinationWindow, PushedPagesStandAboveThePathAndLeaveItAsItWas)
{
    auto destination = std::make_shared<Admin::AdminConsoleDestination>();
    for (const auto route : {Admin::AdminRoute::documentatie, Admin::AdminRoute::vakken})
        destination->registerScreen(route, [route](const Admin::AdminScreenInputs&, QWidget* parent) {
            auto* screen = new QLineEdit(parent);
            screen->setObjectName(QString::fromStdString(std::string(Admin::slug(route))));
            return screen;
        });
    auto registry = std::make_shared<DestinationRegistry>();
    registry->add(destination);
    auto window = open(registry, {"super"});
    show(*window, Destination::Kind::admin);
    auto* adminScreen = qobject_cast<Admin::AdminScreen*>(window->workspaceWindow()->providedScreen());
    auto* console = adminScreen ? adminScreen->root() : nullptr;
    ASSERT_NE(console, nullptr);
    auto& workspace = *console->workspace();
    auto* title = console->findChild<QLabel*>(QStringLiteral("adminTitle"));
    ASSERT_NE(title, nullptr);
    const auto settle = [] {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    };
    int pathChanges = 0;
    // The console is the receiver in this connection, so Qt drops it when the console is
    // destroyed.
    QObject::connect(&workspace, &Admin::AdminWorkspace::pathChanged, console, [&pathChanges] { ++pathChanges; });
    // Returns a builder and not a widget, because `pushPage` takes a function that makes the page
    // under the parent it is given. The captured name is a plain pointer, which holds here since
    // the names passed are string literals.
    const auto page = [](const char* name) {
        return [name](QWidget* parent) -> QWidget* {
            auto* screen = new QLabel(QString::fromLatin1(name), parent);
            screen->setObjectName(QString::fromLatin1(name));
            return screen;
        };
    };

    workspace.setSelection(Admin::AdminRoute::documentatie);
    settle();
    QPointer<QWidget> root = console->currentScreen();
    ASSERT_NE(root, nullptr);
    const std::vector<Admin::AdminDetail> path{Admin::AdminDetail::of(Admin::AdminRoute::vakken)};
    workspace.setPath(path);
    settle();
    QPointer<QWidget> detail = console->currentScreen();
    // Setting the path above is a change of it and may have been counted, so the count starts
    // again here. From this point it measures the pages alone.
    pathChanges = 0;

    // Neither title is a translation key. The console has to show them exactly as given, where a
    // route's title is looked up by its key.
    const struct {
        const char* name;
        std::string title;
    } pages[]{{"entry", "updateInvoice"}, {"agreement", "Verwerkersovereenkomst Demoschool"}};
    // Both pages are pushed without going back in between, so "agreement" ends on top of "entry"
    // and the steps back below meet them in the opposite order.
    for (const auto& pushed : pages) {
        workspace.pushPage(pushed.title, page(pushed.name));
        settle();
        ASSERT_NE(console->currentScreen(), nullptr) << pushed.name;
        EXPECT_EQ(console->currentScreen()->objectName(), QLatin1String(pushed.name));
        EXPECT_EQ(title->text().toStdString(), pushed.title) << "titled as written";
        EXPECT_EQ(workspace.path(), path) << pushed.name << ": the path holds routes only";
        EXPECT_TRUE(console->backButton()->isVisibleTo(console)) << pushed.name;
    }
    EXPECT_EQ(pathChanges, 0) << "pushing a page is no change of the path";

    // Three steps back from here: the first leaves "agreement" for "entry", the second leaves
    // "entry" for the path's detail, and the third removes that detail. Only the third touches the
    // path, so the count is compared with 0 before it.
    console->backButton()->click();
    settle();
    EXPECT_EQ(console->currentScreen()->objectName(), QStringLiteral("entry")) << "back leaves the top page only";
    EXPECT_EQ(title->text().toStdString(), "updateInvoice");
    console->backButton()->click();
    settle();
    EXPECT_EQ(console->currentScreen(), detail.data()) << "the path's detail stands below its pages";
    EXPECT_EQ(workspace.path(), path);
    EXPECT_EQ(pathChanges, 0);
    console->backButton()->click();
    settle();
    EXPECT_EQ(console->currentScreen(), root.data());
    EXPECT_TRUE(workspace.path().empty());

    // A page that is a dialog leaves the stack when it closes itself, as back does.
    QPointer<QDialog> dialog;
    // The builder stores the dialog in a guarded pointer, which gives the test a handle to close
    // it and shows afterwards that it was destroyed.
    workspace.pushPage("Edu-V", [&dialog](QWidget* parent) -> QWidget* {
        dialog = new QDialog(parent);
        // A dialog is a window of its own by default, even with a parent. The plain widget flag
        // makes it lie inside the console as a page.
        dialog->setWindowFlags(Qt::Widget);
        return dialog;
    });
    settle();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(console->currentScreen(), dialog.data());
    // Accepting stands for the page's own Close. Nobody presses back here, so the console has to
    // notice the end of the dialog and take it off the stack itself.
    dialog->accept();
    settle();
    EXPECT_TRUE(dialog.isNull()) << "the closed page is dropped";
    EXPECT_EQ(console->currentScreen(), root.data());
    EXPECT_FALSE(console->backButton()->isVisibleTo(console));

    // Another path, and another route, drop the pages standing on the old one.
    workspace.pushPage("updateInvoice", page("entry"));
    settle();
    workspace.setPath(path);
    settle();
    EXPECT_EQ(console->currentScreen()->objectName(), QStringLiteral("vakken"));
    // Searches the whole console, so a page that was merely hidden under the new screen would
    // still be found.
    EXPECT_TRUE(console->findChildren<QLabel*>(QStringLiteral("entry")).isEmpty());
    workspace.pushPage("updateInvoice", page("entry"));
    settle();
    // The route selected now is the one that was shown as a detail, so both screens have the same
    // object name. The empty path and the hidden back button are what show that this is the
    // route's own screen and no longer the detail.
    workspace.setSelection(Admin::AdminRoute::vakken);
    settle();
    EXPECT_EQ(console->currentScreen()->objectName(), QStringLiteral("vakken"));
    EXPECT_TRUE(workspace.path().empty());
    EXPECT_TRUE(console->findChildren<QLabel*>(QStringLiteral("entry")).isEmpty());
    EXPECT_FALSE(console->backButton()->isVisibleTo(console));
}

// Thirteen routes, those whose screens take the workspace itself, keep the default button style;
// every other route's screen draws its buttons without a frame, also those it makes later.
TEST_F(DestinationWindow, OnlyTheWorkspaceScreensKeepTheDefaultButtonStyle)
{
    // The list is written out here on its own instead of being taken from the console, so a route
    // that changes sides there fails the comparison.
    const std::set<Admin::AdminRoute> framed{
        Admin::AdminRoute::overview, Admin::AdminRoute::medewerkers,    Admin::AdminRoute::leerlingen,
        Admin::AdminRoute::groepen,  Admin::AdminRoute::accounts,       Admin::AdminRoute::pii,
        Admin::AdminRoute::features, Admin::AdminRoute::toegangstijden, Admin::AdminRoute::chatberichten,
        Admin::AdminRoute::lessen,   Admin::AdminRoute::permissies,     Admin::AdminRoute::coderen,
        Admin::AdminRoute::factuurverwerking};
    // Goes over all routes and not just the thirteen, so a route that gets the default style
    // without being in the set is caught too.
    for (const auto route : Admin::allRoutes())
        EXPECT_EQ(Admin::usesDefaultButtonStyle(route), framed.contains(route)) << Admin::slug(route);

    auto destination = std::make_shared<Admin::AdminConsoleDestination>();
    // One route from each side: `accounts` is in the set and `documentatie` is not. Both screens
    // are bare widgets, so any difference in the button comes from the console.
    for (const auto route : {Admin::AdminRoute::accounts, Admin::AdminRoute::documentatie})
        destination->registerScreen(route, [](const Admin::AdminScreenInputs&, QWidget* parent) { return new QWidget(parent); });
    auto registry = std::make_shared<DestinationRegistry>();
    registry->add(destination);
    auto window = open(registry, {"super"});
    show(*window, Destination::Kind::admin);
    auto* adminScreen = qobject_cast<Admin::AdminScreen*>(window->workspaceWindow()->providedScreen());
    auto* console = adminScreen ? adminScreen->root() : nullptr;
    ASSERT_NE(console, nullptr);
    // The same button, made after its screen, drawn on each route's screen.
    const auto drawn = [&](Admin::AdminRoute route) {
        console->workspace()->setSelection(route);
        QApplication::processEvents();
        auto* button = new QPushButton(QStringLiteral("Vernieuwen"), console->currentScreen());
        button->setAutoDefault(false);
        button->resize(120, 32);
        button->ensurePolished();
        // `grab` renders a widget that was never shown, so the button needs no place in a layout.
        return button->grab().toImage();
    };
    const auto framedLook = drawn(Admin::AdminRoute::accounts);
    const auto borderlessLook = drawn(Admin::AdminRoute::documentatie);
    EXPECT_NE(framedLook, borderlessLook);
    // The third picture returns to the first route after the other one was shown. It would differ
    // from the first if the style were set once for the whole console and left behind.
    EXPECT_EQ(drawn(Admin::AdminRoute::accounts), framedLook) << "the look follows the route, not the last one shown";
}

// A language change retitles the console but keeps a screen holding open changes, its input
// included, rather than building it again.
TEST_F(DestinationWindow, ALanguageChangeKeepsAScreenWithOpenChanges)
{
    auto destination = std::make_shared<Admin::AdminConsoleDestination>();
    destination->registerScreen(Admin::AdminRoute::documentatie, [](const Admin::AdminScreenInputs&, QWidget* parent) {
        auto* screen = new QLineEdit(parent);
        // The screen reports open changes from the moment it is made, so the property is already
        // there when the language changes.
        screen->setProperty("unsavedEdits", true);
        return screen;
    });
    auto registry = std::make_shared<DestinationRegistry>();
    registry->add(destination);
    auto window = open(registry, {"super"});
    show(*window, Destination::Kind::admin);
    auto* adminScreen = qobject_cast<Admin::AdminScreen*>(window->workspaceWindow()->providedScreen());
    auto* console = adminScreen ? adminScreen->root() : nullptr;
    ASSERT_NE(console, nullptr);
    console->workspace()->setSelection(Admin::AdminRoute::documentatie);
    QApplication::processEvents();
    QPointer<QLineEdit> edit = qobject_cast<QLineEdit*>(console->currentScreen());
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("nog niet bewaard"));

    language->choose("nl");
    // The deferred deletes are sent before looking, so a screen that had been given up would be
    // gone and could not pass as kept.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    ASSERT_FALSE(edit.isNull()) << "the screen with open changes stays";
    EXPECT_EQ(console->currentScreen(), edit.data());
    EXPECT_EQ(edit->text(), QStringLiteral("nog niet bewaard"));
    // The list is read beside the kept screen: its first row has to show the new language although
    // the detail area was not built again.
    EXPECT_EQ(console->sectionList()->item(0)->text().toStdString(), l10n->text("KENNISBANK.VIEWS.OVERZICHT"))
        << "the sections follow the language";
}

// The forms are read at each build of their routes, so a resource put right while the console is
// open is taken at the next build.
TEST_F(DestinationWindow, TheFormsResourceIsReadAgainAtEachBuild)
{
    // The real folder and the form file are read before the environment variable is redirected, as
    // both lookups would lead to the temporary folder afterwards. The path is also needed to put
    // the variable back.
    const auto shipped = DesktopCore::ResourceFolder::find();
    ASSERT_TRUE(shipped);
    const auto forms = DesktopCore::ResourceFolder::readText("AdminForms.json");
    ASSERT_TRUE(forms);
    auto destination = std::make_shared<Admin::AdminConsoleDestination>();
    destination->registerScreen(Admin::AdminRoute::scholen, [](const Admin::AdminScreenInputs&, QWidget* parent) {
        return new QLabel(QStringLiteral("scholen"), parent);
    });
    auto registry = std::make_shared<DestinationRegistry>();
    registry->add(destination);
    auto window = open(registry, {"super"});
    show(*window, Destination::Kind::admin);
    auto* adminScreen = qobject_cast<Admin::AdminScreen*>(window->workspaceWindow()->providedScreen());
    auto* console = adminScreen ? adminScreen->root() : nullptr;
    ASSERT_NE(console, nullptr);

    // Starts out empty, so the first build of `scholen` finds no form file and falls back to the
    // placeholder although a screen is registered for the route.
    TestSupport::TemporaryFolder resources;
    ::setenv("KORVANE_RESOURCES", resources.path().c_str(), 1);
    console->workspace()->setSelection(Admin::AdminRoute::scholen);
    QApplication::processEvents();
    // The outcome is kept in a variable and checked only after the variable is restored. An
    // assertion that ended the test earlier would leave later tests in the same process with the
    // temporary folder.
    const bool withoutFile = qobject_cast<Admin::AdminUnavailable*>(console->currentScreen()) != nullptr;

    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before the next build reads it.
    std::ofstream(resources.path() / "AdminForms.json") << *forms;
    // Leaves the route and comes back, because selecting the route already shown keeps its screen
    // and would not read the file again.
    console->workspace()->setSelection(Admin::AdminRoute::overview);
    QApplication::processEvents();
    console->workspace()->setSelection(Admin::AdminRoute::scholen);
    QApplication::processEvents();
    ::setenv("KORVANE_RESOURCES", shipped->c_str(), 1);
    EXPECT_TRUE(withoutFile) << "no resource, no editor";
    auto* scholen = qobject_cast<QLabel*>(console->currentScreen());
    ASSERT_NE(scholen, nullptr) << "the mended resource is read at the next build";
    EXPECT_EQ(scholen->text(), QStringLiteral("scholen"));
}

// The form list feeds the organisation editor: one malformed form refuses the whole list, so both
// of its routes show the placeholder rather than a half-read form.
TEST(AdminForms, OneMalformedFormFailsTheListAndTheFirstMatchingFormWins)
{
    // Writes one complete form as JSON. Passing false leaves out "superOnly" and nothing else,
    // which makes a form that is wrong in exactly one place.
    const auto form = [](const char* id, const char* title, bool withSuperOnly = true) {
        return std::string(R"({"id":")") + id + R"(","title":")" + title + R"(","schema":"s","database":"d",)" +
               (withSuperOnly ? R"("superOnly":false,)" : "") +
               R"("fields":[{"key":"naam","label":"Naam","kind":"text","required":true,"immutable":false,
                 "options":[{"value":"a","label":"A"}]}]})";
    };
    // Two forms share the id "scholen". The list is still accepted, and the lookup below returns
    // the first, titled "eerste".
    const auto forms = Admin::decodeAdminForms("[" + form("scholen", "eerste") + "," + form("scholen", "tweede") + "]");
    ASSERT_TRUE(forms);
    const auto scholen = Admin::adminForm(*forms, Admin::AdminRoute::scholen);
    ASSERT_TRUE(scholen);
    EXPECT_EQ(*(*scholen)["title"]->stringValue(), "eerste");
    // A valid list without a form for the route gives nothing, which is a different outcome from a
    // list that could not be read.
    EXPECT_FALSE(Admin::adminForm(*forms, Admin::AdminRoute::vakken));

    // The first entry pairs a good form with one lacking "superOnly", so keeping just the good one
    // would fail. Others are an object in place of the list, a number in place of a form, a list
    // that is never closed, and a form whose "required" is a string instead of a boolean.
    for (const auto& damaged : {"[" + form("scholen", "a") + "," + form("vakken", "b", false) + "]", std::string("{}"),
                                std::string("[1]"), std::string("[") + form("scholen", "a"), std::string(""),
                                std::string(R"([{"id":"scholen","title":"t","schema":"s","database":"d","superOnly":false,)"
                                            R"("fields":[{"key":"k","label":"l","kind":"text","required":"ja","immutable":false}]}])")})
        EXPECT_FALSE(Admin::decodeAdminForms(damaged)) << damaged;
}

// The window's title is the offered panel's, "ADMIN.TITLE" for the overview and any route not
// offered; the subtitle is the selected school's name in the administrator's own tenant, the
// tenant's title in the platform's own.
TEST(AdminRouteTitles, TheOfferedPanelTitlesARouteAndTheTenantDecidesTheSubtitle)
{
    application();
    // The key and the title are the only things that vary. With the key "default" the workspace
    // counts as the platform's own, and otherwise as a school's, while user, claim and role stay
    // equal.
    const auto context = [](const char* key, const char* title) {
        SignedInContext made;
        made.uid = "beheerder";
        made.tenant.tenant = key;
        made.tenant.titel = title;
        made.claims = {{"admin", DesktopCore::AnyValue(true)}};
        made.identity.roles = {"admin"};
        return made;
    };
    Admin::AdminWorkspace own(context("demoschool", "Demoschool"), {});
    Admin::AdminWorkspace central(context("default", "Admin Omgeving"), {});
    ASSERT_FALSE(own.panels().empty());
    const auto offered = own.panels().front();
    // These assertions secure the table below: the first panel must not be the overview, and
    // neither `duo` nor `klanten` may be offered, or the rows expecting "ADMIN.TITLE" would test
    // something else.
    ASSERT_NE(offered.route, Admin::AdminRoute::overview);
    ASSERT_FALSE(own.panel(Admin::AdminRoute::duo));
    ASSERT_FALSE(own.panel(Admin::AdminRoute::klanten));
    const struct {
        const Admin::AdminWorkspace& workspace;
        Admin::AdminRoute route;
        std::string titleKey;
    } titles[] = {
        {own, Admin::AdminRoute::overview, "ADMIN.TITLE"},
        {own, offered.route, offered.titleKey},
        {own, Admin::AdminRoute::duo, "ADMIN.TITLE"},
        {own, Admin::AdminRoute::klanten, "ADMIN.TITLE"},
    };
    for (const auto& test : titles)
        EXPECT_EQ((Admin::AdminRouteView{test.workspace, test.route}.titleKey()), test.titleKey) << Admin::slug(test.route);
    // The register import pushed by the schools page keeps its own title.
    EXPECT_EQ(Admin::detailTitleKey(own, Admin::AdminDetail::of(Admin::AdminRoute::duo)), "ADMIN.DUO_IMPORT.TITLE");

    const std::vector<Admin::AdminSchool> schools{{"hoofd", "Hoofdlocatie"}, {"bij", "Bijlocatie"}};
    // The workspaces are held by plain reference here, as each case changes the school in them. In
    // the school's own tenant an id outside the list, such as "weg", gives no subtitle; in the
    // central tenant the choice of school makes no difference.
    const struct {
        Admin::AdminWorkspace& workspace;
        std::string school;
        std::string subtitle;
    } subtitles[] = {
        {own, "bij", "Bijlocatie"},
        {own, "", ""},
        {own, "weg", ""},
        {central, "hoofd", "Admin Omgeving"},
        {central, "", "Admin Omgeving"},
    };
    for (const auto& test : subtitles) {
        // Schools and selection are both set again for each case, so no row depends on the
        // selection the one before it left.
        test.workspace.admin().setSchools(schools);
        test.workspace.admin().setSchoolID(test.school);
        EXPECT_EQ((Admin::AdminRouteView{test.workspace, Admin::AdminRoute::overview}.subtitle()), test.subtitle)
            << test.workspace.audience().tenant << " " << test.school;
    }
}

// An organisation page is titled by its form's title key as the edition names it, not by the panel
// that leads to it: in Arabic the two keys of the subjects page read differently.
TEST(AdminRouteTitles, AnOrganisationPageIsTitledByItsFormInTheEditionsWords)
{
    application();
    TestSupport::TemporaryFolder folder;
    const auto defaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
    // Stored before the language object is made, which then starts in Arabic from the saved
    // setting. The test stops here if the setting cannot be saved, as the titles below would come
    // out in another language.
    ASSERT_TRUE(defaults->set("native.language", DesktopCore::JSONValue("ar")));
    L10n arabic(std::make_shared<TranslationLanguage>(defaults, std::make_shared<CoreLanguagePlatform>(),
                                                      TranslationCatalogs::shared()));
    SignedInContext context;
    context.uid = "beheerder";
    context.tenant.tenant = "demoschool";
    // A super administrator is offered every panel without a permission document.
    context.claims = {{"super", DesktopCore::AnyValue(true)}};
    context.identity.roles = {"super"};
    // The first and last rows share the route `vakken` and differ in the edition alone: the school
    // edition names it by "ADMIN.VAKKEN.TITLE", the corporate one by "PANELS.ONDERWERPEN".
    const struct {
        DesktopBrand edition;
        Admin::AdminRoute route;
        const char* titleKey;
        const char* title;
    } cases[] = {
        {DesktopBrand::school, Admin::AdminRoute::vakken, "ADMIN.VAKKEN.TITLE", "المواد الدراسية"},
        {DesktopBrand::school, Admin::AdminRoute::scholen, "PANELS.SCHOLEN", "المدارس"},
        {DesktopBrand::corporate, Admin::AdminRoute::vakken, "PANELS.ONDERWERPEN", "المواضيع"},
    };
    for (const auto& test : cases) {
        Admin::AdminServices services;
        services.edition = test.edition;
        Admin::AdminWorkspace workspace(context, services);
        // The panel must be offered first, since a route that is not offered is titled
        // "ADMIN.TITLE" and the form's title would not come into play.
        ASSERT_TRUE(workspace.panel(test.route)) << Admin::slug(test.route);
        const Admin::AdminRouteView view{workspace, test.route};
        // The key and the text are checked apart, so a failure tells whether the wrong key was
        // chosen or the right key was translated differently.
        EXPECT_EQ(view.titleKey(), test.titleKey) << Admin::slug(test.route);
        EXPECT_EQ(view.title(arabic), test.title) << Admin::slug(test.route);
    }
}

} // namespace
} // namespace Korvane
