// The settings window as a person reaches and sees it: signed in against korvane-backend with the
// demo accounts, under the offscreen platform, every tab grabbed to a picture.

#include "Korvane/Settings/SettingsModel.h"
#include "Korvane/Settings/SettingsWindow.h"
#include "Korvane/Shell/AppMenuBar.h"
#include "Korvane/Shell/AppModel.h"
#include "Korvane/Shell/CommandPaletteView.h"
#include "Korvane/Workspace/SidebarView.h"
#include "Korvane/KorvaneTests.h"
#include "support/SignedInWindow.h"

#include "DesktopCore/UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using TestSupport::grab;

// Drives the settings window as part of a signed-in session, through the menu bar, the command
// palette, the profile menu and direct calls to SettingsWindow::open(). SetUp installs one
// environment for SettingsModel and one for SettingsWindow, and the tests then reach the single
// window through SettingsWindow::current(). The main window has to be opened with openWindow()
// before the settings window has tabs; until then it holds a placeholder. Tab choices go through
// userDefaults, which tests both seed and read back. TearDown removes the window and signs the
// models out before the base fixture takes the session down.
class SettingsWindowScreen : public TestSupport::SignedInWindowTest {
protected:
    void SetUp() override
    {
        // The base runs first because the lines below use its folder, session, l10n and language.
        SignedInWindowTest::SetUp();
        userDefaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "settings-defaults.json");
        SettingsModel::Environment models;
        // The closure holds its own copy of the databases callable. The name arrives as a view and
        // is copied into an owned string; no name stays nullopt and is not turned into an empty
        // string.
        models.databases = [databases = session->services().databases](std::optional<std::string_view> name) {
            return databases(name ? std::optional<std::string>(*name) : std::nullopt);
        };
        models.translate = [this](std::string_view key, const TranslationParameters& parameters) {
            return l10n->text(key, parameters);
        };
        models.language = language;
        SettingsModel::installEnvironment(std::move(models));
        // The session and l10n go in as raw pointers and the callbacks capture this, so the window
        // must not outlive the fixture.
        SettingsWindow::install({session.get(), l10n.get(), userDefaults, {}, [this] { ++appearanceApplied; },
                                 [this] { ++mainWindowShown; }, {}, {}});
    }
    void TearDown() override
    {
        // Deleted outright, not just closed, so that nothing of the window is left when the
        // session and l10n it points to go away. A test that opened no window finds null here.
        if (auto* shown = SettingsWindow::current()) delete shown;
        // The models outlive the test's session: they stop hearing it.
        SettingsModel::signedOut();
        SignedInWindowTest::TearDown();
    }

    SettingsWindow& settingsWindow()
    {
        // Precondition: the window is already open, by SettingsWindow::open() or one of the
        // commands.
        auto* shown = SettingsWindow::current();
        EXPECT_NE(shown, nullptr);
        return *shown;
    }
    std::vector<QString> tabTitles()
    {
        std::vector<QString> titles;
        auto* tabs = settingsWindow().tabs();
        // While the placeholder shows, tabs() is null and the result is an empty list.
        for (int i = 0; tabs && i < tabs->count(); ++i) titles.push_back(tabs->tabText(i));
        return titles;
    }

    std::shared_ptr<DesktopCore::UserDefaults> userDefaults;
    int appearanceApplied = 0;
    // Starts at zero for each test, as GoogleTest builds a new fixture object every time, so a
    // test can expect an exact count.
    int mainWindowShown = 0;
};

TEST_F(SettingsWindowScreen, EveryWayInReachesTheOneWindow)
{
    auto& window = openWindow();
    AppMenuBar bar(*l10n, &window);
    bar.rebuild();
    // Opening the main window and building the menus must not create the settings window, or the
    // trigger below would prove nothing.
    ASSERT_EQ(SettingsWindow::current(), nullptr);

    // Ctrl+, through the File menu's item.
    auto* fileItem = bar.action(AppCommands::Command::settings);
    ASSERT_NE(fileItem, nullptr);
    // The menu item adds an ellipsis to the translated name; the palette search further down types
    // the name without it.
    EXPECT_EQ(fileItem->text(), QString::fromStdString(l10n->text("DESKTOP_COMMAND_PALETTE.ACTION.SETTINGS")) + QStringLiteral("…"));
    EXPECT_EQ(fileItem->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    fileItem->trigger();
    QApplication::processEvents();
    auto* first = SettingsWindow::current();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(first->isModal());

    // The palette's "Settings".
    first->hide();
    // The window was hidden just before, so its being visible afterwards can only come from the
    // palette's command.
    window.workspace().setShowsCommandPalette(true);
    QApplication::processEvents();
    auto* palette = window.findChild<CommandPaletteView*>();
    ASSERT_NE(palette, nullptr);
    QTest::keyClicks(palette->search(), QString::fromStdString(l10n->text("DESKTOP_COMMAND_PALETTE.ACTION.SETTINGS")));
    // Return runs whatever is selected, so the test waits until the settings action is the
    // selection before pressing it.
    EXPECT_TRUE(KorvaneTests::processEventsUntil(
        [&] { return palette->selection() == std::optional<std::string>("action:settings"); }, std::chrono::seconds(5)));
    QTest::keyClick(palette->search(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(SettingsWindow::current(), first) << "asked again, the same window is raised";
    EXPECT_TRUE(first->isVisible());

    // The profile menu's "Preferences".
    auto* menu = window.sidebar()->profileButton()->menu();
    // The menu is never popped up here, so the signal is sent by hand to let anything that
    // prepares the entries on opening run first.
    Q_EMIT menu->aboutToShow();
    QAction* preferences = nullptr;
    for (auto* action : menu->actions())
        if (action->text() == QString::fromStdString(l10n->text("SHARED.NAVIGATION.PREFERENCES"))) preferences = action;
    ASSERT_NE(preferences, nullptr);
    EXPECT_TRUE(preferences->isEnabled());
    first->hide();
    preferences->trigger();
    EXPECT_EQ(SettingsWindow::current(), first);
    EXPECT_TRUE(first->isVisible());
}

TEST_F(SettingsWindowScreen, TheTeacherSeesGeneralVoiceAndAccountAndEveryTabIsDrawn)
{
    openWindow();
    ASSERT_NE(SettingsWindow::open(), nullptr);
    auto& shown = settingsWindow();
    ASSERT_NE(shown.tabs(), nullptr);
    EXPECT_EQ(tabTitles(), (std::vector<QString>{QString::fromStdString(l10n->text("SETTINGS.GENERAL")),
                                                 QString::fromStdString(l10n->text("SETTINGS.VOICE_CHATBOTS")),
                                                 QString::fromStdString(l10n->text("NATIVE.SETTINGS.TAB_LOCAL")),
                                                 QString::fromStdString(l10n->text("DESKTOP_GITHUB.TITLE")),
                                                 QString::fromStdString(l10n->text("ACCOUNT.TITLE")),
                                                 QString::fromStdString(l10n->text("NATIVE.SETTINGS.TAB_ADVANCED"))}));
    // Indexed by tab position, so the entries must keep the order of the titles above. Sizes are
    // those of the page alone: with a tab bar 30 high, the 640 by 380 voice page would make a
    // window of 640 by 410.
    const std::vector<std::pair<std::string, QSize>> expected{{"settings-general.png", {640, 600}},
                                                              {"settings-voice.png", {640, 380}},
                                                              {"settings-local.png", {700, 600}},
                                                              {"settings-github.png", {640, 340}},
                                                              {"settings-account.png", {640, 440}},
                                                              {"settings-advanced.png", {640, 600}}};
    for (int i = 0; i < shown.tabs()->count(); ++i) {
        shown.tabs()->setCurrentIndex(i);
        // The bar's height depends on style and font, so it is asked for and not written down as a
        // number.
        const auto bar = shown.tabs()->tabBar()->sizeHint().height();
        EXPECT_EQ(shown.size(), expected[static_cast<std::size_t>(i)].second + QSize(0, bar)) << i;
        const auto image = grab(shown, expected[static_cast<std::size_t>(i)].first);
        // A threshold on drawn pixels catches an empty page without needing a reference picture
        // that would change with fonts.
        EXPECT_GT(TestSupport::inkPixels(image, image.rect()), 500) << "the tab draws its texts";
    }
    // Selecting a tab stores its name, and the loop above ended on the last one.
    EXPECT_EQ(userDefaults->string("native.settingsTab"), std::optional<std::string>("advanced"));

    // The account page opens in the main window.
    auto* open = shown.findChild<QWidget*>(QStringLiteral("settingsOpenAccount"));
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_EQ(window->workspace().destination().kind, Destination::Kind::account);
    EXPECT_EQ(mainWindowShown, 1);

    // The mode is the teacher's stored or default one; a change reaches the account document.
    auto* basic = shown.findChild<QRadioButton*>(QStringLiteral("settingsModeBasic"));
    ASSERT_NE(basic, nullptr);
    // Basic must start unchecked, otherwise the click below would change nothing and no save would
    // follow.
    EXPECT_FALSE(basic->isChecked());
    auto& model = SettingsModel::shared(*session->context());
    // The page is made current and left to settle first, because the click position is worked out
    // from the button's laid-out height.
    shown.tabs()->setCurrentIndex(0);
    TestSupport::settle();
    // On the button's indicator: a radio button takes clicks on its indicator and label only.
    QTest::mouseClick(basic, Qt::LeftButton, {}, QPoint(8, basic->height() / 2));
    // Both halves are needed: the mode alone could already read basic while the save is still
    // running.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.interfaceMode() == "basic" && !model.saving(); },
                                                 std::chrono::seconds(10)))
        << model.notice().value_or("-") << " checked " << basic->isChecked();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return shown.notice()->isVisible(); }));
    EXPECT_EQ(shown.notice()->text().toStdString(), l10n->text("SETTINGS.SNACKBAR_MESSAGES.INTERFACE_MODE_CHANGED"));
    grab(shown, "settings-notice.png");
    bool reset = false;
    // Puts the account back to advanced, since the change was saved. The callback writes to a
    // local by reference, so the test has to wait for it before returning.
    model.setInterfaceMode("advanced", [&](bool) { reset = true; });
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return reset; }));
}

TEST_F(SettingsWindowScreen, ThePupilGetsTheBasicTabsAndAStoredHiddenTabFallsBackToGeneral)
{
    ASSERT_TRUE(signIn(TestSupport::demoPupil));
    // Stored before the window opens, so that opening it is what meets a tab this pupil does not
    // get.
    ASSERT_TRUE(userDefaults->set("native.settingsTab", DesktopCore::JSONValue("github")));
    openWindow();
    ASSERT_NE(SettingsWindow::open(), nullptr);
    auto& shown = settingsWindow();
    EXPECT_EQ(SettingsModel::shared(*session->context()).interfaceMode(), "basic");
    ASSERT_NE(shown.tabs(), nullptr);
    // The local and GitHub tabs of the teacher's six are left out.
    EXPECT_EQ(shown.shownTabs(), (std::vector<SettingsTabs::Tab>{SettingsTabs::Tab::general, SettingsTabs::Tab::voice,
                                                                 SettingsTabs::Tab::account, SettingsTabs::Tab::advanced}));
    EXPECT_EQ(shown.tabs()->currentIndex(), 0);
    // Falling back must not overwrite the stored choice, unlike selecting a tab, which does store
    // it.
    EXPECT_EQ(userDefaults->string("native.settingsTab"), std::optional<std::string>("github")) << "kept for later";
    grab(shown, "settings-pupil.png");
    // A hidden checkbox would still be found, so null means it was not created at all.
    EXPECT_EQ(shown.findChild<QCheckBox*>(QStringLiteral("settingsViewAsEmployee")), nullptr);
}

TEST_F(SettingsWindowScreen, WithoutAnOpenWorkspaceThePlaceholderShows)
{
    // Opened before openWindow() on purpose: the session is signed in, but no workspace is open
    // yet.
    ASSERT_NE(SettingsWindow::open(), nullptr);
    auto& shown = settingsWindow();
    EXPECT_EQ(shown.tabs(), nullptr);
    EXPECT_EQ(shown.size(), QSize(480, 280));
    auto* placeholder = shown.findChild<QLabel*>(QStringLiteral("settingsPlaceholder"));
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->text().toStdString(), l10n->text("NATIVE.SETTINGS.SIGN_IN_FIRST"));
    grab(shown, "settings-placeholder.png");

    openWindow();
    QApplication::processEvents();
    // The reference taken before the workspace opened is still used, so the same window has to
    // swap its placeholder for the tabs in place.
    EXPECT_NE(shown.tabs(), nullptr) << "the tabs come without reopening";
}

} // namespace
} // namespace Korvane
