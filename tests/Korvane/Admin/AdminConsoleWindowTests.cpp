// The signed-in window showing a destination through a screen the program registered, and the
// administration console reached that way, offscreen and without a backend.

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/AdminConsoleScreen.h"
#include "Korvane/Composer/ComposerPanel.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/LanguagePlatform.h"
#include "Korvane/Localisation/TranslationCatalogs.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Workspace/DestinationProvider.h"
#include "Korvane/Workspace/MainWindow.h"
#include "Korvane/Workspace/WorkspaceModel.h"
#include "support/TemporaryFolder.h"

#include "DesktopCore/UserDefaults.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

namespace Korvane {
namespace {

QApplication& application()
{
    static int argc = 1;
    static char name[] = "korvane-tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv);
    return *app;
}

// Counts the screens it makes, so a test sees when the window makes one again.
class CountingProvider final : public DestinationProvider {
public:
    explicit CountingProvider(Destination::Kind kind) : kind_(kind) {}
    Destination::Kind destination() const override { return kind_; }
    QWidget* makeScreen(const DestinationScreenInputs& inputs, QWidget* parent) const override
    {
        ++made;
        lastUid = inputs.context.uid;
        auto* screen = new QLabel(QStringLiteral("provided"), parent);
        screen->setObjectName(QStringLiteral("providedScreen"));
        return screen;
    }
    mutable int made = 0;
    mutable std::string lastUid;

private:
    Destination::Kind kind_;
};

class DestinationWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        defaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
        language = std::make_shared<TranslationLanguage>(defaults, std::make_shared<CoreLanguagePlatform>(),
                                                         TranslationCatalogs::shared());
        language->choose("en");
        l10n = std::make_unique<L10n>(language);
    }

    // An administrator's window with no backend; `destinations` as the program hands them in.
    std::unique_ptr<MainWindow> open(std::shared_ptr<const DestinationRegistry> destinations)
    {
        SignedInContext context;
        context.uid = "beheerder";
        context.tenant.tenant = "default";
        context.claims = {{"admin", DesktopCore::AnyValue(true)}};
        WorkspaceServices services;
        services.defaults = defaults;
        services.edition = DesktopBrand::school;
        services.destinations = std::move(destinations);
        auto window = std::make_unique<MainWindow>(context, nullptr, std::move(services), *l10n);
        window->resize(1000, 700);
        window->show();
        QApplication::processEvents();
        return window;
    }

    static void show(MainWindow& window, Destination::Kind kind)
    {
        window.workspace().setDestination({kind, std::nullopt});
        // Screens left behind go with the deferred deletes.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }

    static QLabel* placeholder(MainWindow& window)
    {
        return window.findChild<QLabel*>(QStringLiteral("detailPlaceholder"));
    }

    TestSupport::TemporaryFolder folder;
    std::shared_ptr<DesktopCore::UserDefaults> defaults;
    std::shared_ptr<TranslationLanguage> language;
    std::unique_ptr<L10n> l10n;
};

TEST_F(DestinationWindow, ARegisteredScreenTakesThePlaceholdersPlaceWhileItsDestinationIsShown)
{
    auto provider = std::make_shared<CountingProvider>(Destination::Kind::news);
    auto registry = std::make_shared<DestinationRegistry>();
    registry->add(provider);
    auto window = open(registry);
    ASSERT_NE(placeholder(*window), nullptr);

    show(*window, Destination::Kind::news);
    QPointer<QWidget> screen = window->providedScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->objectName(), QStringLiteral("providedScreen"));
    EXPECT_TRUE(screen->isVisible());
    EXPECT_FALSE(placeholder(*window)->isVisible());
    EXPECT_EQ(provider->lastUid, "beheerder") << "the screen is made with the window's context";
    // A place that is no chat takes no prompts: the composer is hidden under the screen, as under the placeholder.
    EXPECT_FALSE(window->composer()->isVisible());

    // A language change redraws the destination without making its screen again.
    language->choose("nl");
    QApplication::processEvents();
    EXPECT_EQ(window->providedScreen(), screen.data());
    EXPECT_EQ(provider->made, 1);

    // Another destination without a provider: the screen goes, the placeholder returns.
    show(*window, Destination::Kind::support);
    EXPECT_EQ(window->providedScreen(), nullptr);
    EXPECT_TRUE(screen.isNull()) << "the window deletes the screen it no longer shows";
    EXPECT_TRUE(placeholder(*window)->isVisible());

    // A chat and the start screen are the window's own, whatever is registered.
    show(*window, Destination::Kind::start);
    EXPECT_EQ(window->providedScreen(), nullptr);
    EXPECT_NE(window->startView(), nullptr);

    show(*window, Destination::Kind::news);
    EXPECT_NE(window->providedScreen(), nullptr);
    EXPECT_EQ(window->startView(), nullptr);
    EXPECT_EQ(provider->made, 2) << "each showing makes its screen anew";
}

// The administration destination looks as the window's other unfinished places do: its title and that it
// is not available yet, in the chosen language; without the console registered, the window's placeholder.
TEST_F(DestinationWindow, TheAdministrationDestinationShowsTheConsoleRegisteredByTheProgram)
{
    auto bare = open(nullptr);
    show(*bare, Destination::Kind::admin);
    EXPECT_EQ(bare->providedScreen(), nullptr);
    ASSERT_TRUE(placeholder(*bare)->isVisible());
    const auto before = placeholder(*bare)->text();
    EXPECT_FALSE(before.isEmpty());
    bare.reset();

    auto registry = std::make_shared<DestinationRegistry>();
    registry->add(std::make_shared<Admin::AdminConsoleDestination>());
    auto window = open(registry);
    show(*window, Destination::Kind::admin);
    auto* console = qobject_cast<Admin::AdminConsoleScreen*>(window->providedScreen());
    ASSERT_NE(console, nullptr);
    EXPECT_TRUE(console->isVisible());
    EXPECT_FALSE(placeholder(*window)->isVisible());
    EXPECT_EQ(console->text(), before);
    EXPECT_EQ(console->alignment(), placeholder(*window)->alignment());

    language->choose("nl");
    QApplication::processEvents();
    EXPECT_TRUE(console->text().contains(QString::fromStdString(l10n->text("DESKTOP_WORKSPACE.PAGE_NOT_AVAILABLE")).toHtmlEscaped()))
        << console->text().toStdString();
    EXPECT_NE(console->text(), before) << "the console follows the language";
}

} // namespace
} // namespace Korvane
