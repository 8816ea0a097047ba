// The settings window as a person reaches and sees it: signed in against korvane-backend with the
// demo accounts, under the offscreen platform, every tab grabbed to a picture.

#include "Korvane/Account/AccountScreen.h"
#include "Korvane/App/AppMenuBar.h"
#include "Korvane/Workspace/PromptCacheConsent.h"
#include "Korvane/KorvaneTests.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Workspace/ModelCatalog.h"
#include "Korvane/Localisation/LanguagePlatform.h"
#include "Korvane/Settings/AISettingsTab.h"
#include "Korvane/Settings/AccountSettingsTab.h"
#include "Korvane/Settings/SettingsModel.h"
#include "Korvane/Settings/SettingsSheets.h"
#include "Korvane/Settings/SettingsView.h"
#include "Korvane/Session/MinimumAppVersionGate.h"
#include "Korvane/Updates/AppUpdater.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SystemColourScheme.h"
#include "Korvane/Window/CommandPaletteView.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Window/SidebarModel.h"
#include "Korvane/Window/SidebarView.h"
#include "Korvane/Workspace/AppModel.h"
#include "Korvane/Workspace/SidebarMenus.h"
#include "support/EventuallyWithEvents.h"
#include "support/ManualClock.h"
#include "support/SignedInWindow.h"
#include "support/SymbolInk.h"
#include "support/WidgetDirectionPlatform.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "DesktopCore/OpenAIPromptCacheChoice.h"
#include "DesktopCore/UserDefaults.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QFontInfo>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>

namespace Korvane {
namespace {

using TestSupport::grab;

// Shared fixture for the settings tests. SetUp adds a defaults store and installs what the
// settings window works with on top of the signed-in base; TearDown undoes this in reverse. Tests
// seed userDefaults and, where they need one, open a main window before calling
// SettingsView::open(), because the tab chosen at opening is read from the store and the tabs need
// a workspace.
class SettingsViewScreen : public TestSupport::SignedInWindowTest {
protected:
    void SetUp() override
    {
        // The base goes first: session and l10n, whose raw pointers are handed to
        // SettingsView::install below, belong to it.
        SignedInWindowTest::SetUp();
        // A store in a file under the fixture's own folder, so seeding a key such as
        // "native.settingsTab" or "native.appearance" does not touch the defaults of the person
        // running the tests.
        userDefaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "settings-defaults.json");
        // The two callbacks only count their calls, so applying an appearance changes nothing on
        // screen in most tests. A test that needs the real effect, or an update gate, calls
        // install again before it opens the settings window. The callbacks capture this, so the
        // window must not outlive the fixture.
        SettingsView::install({session.get(), l10n.get(), userDefaults, {}, [this] { ++appearanceApplied; },
                                 [this] { ++mainWindowShown; }, {}, {}, {}});
    }
    void TearDown() override
    {
        // Deleted directly instead of closed: a close could leave the object waiting for a
        // deferred delete, while the session and translations it was given by pointer go away with
        // the base.
        if (auto* shown = SettingsView::current()) delete shown;
        // The models outlive the test's session: they stop hearing it.
        SettingsModel::signedOut();
        // Last, mirroring SetUp: the window and the models let go of the session before the base
        // takes it down.
        SignedInWindowTest::TearDown();
    }

    // Needs an open settings window. EXPECT_NE records a failure without stopping, and the
    // reference is formed right after it, which is why tests assert that SettingsView::open() is
    // not null before they call this.
    SettingsView& settingsWindow()
    {
        auto* shown = SettingsView::current();
        EXPECT_NE(shown, nullptr);
        return *shown;
    }
    std::vector<QString> tabTitles()
    {
        // Titles in the order the bar shows them.
        std::vector<QString> titles;
        auto* tabs = settingsWindow().tabs();
        // The tabs pointer is null while the placeholder or the required-update screen stands in
        // for them; the loop then does not run and the result is an empty list.
        for (int i = 0; tabs && i < tabs->count(); ++i) titles.push_back(tabs->tabText(i));
        return titles;
    }

    // Held by the test and the settings window together, so a key set here before opening is what
    // the window reads, and what the window writes can be checked here without reading the file
    // again.
    std::shared_ptr<DesktopCore::UserDefaults> userDefaults;
    int appearanceApplied = 0;
    // Raised by the callback given to install; it shows that the account button asked for the main
    // window exactly once.
    int mainWindowShown = 0;
};

// The File menu creates the window; the palette and the profile menu must then come back with the
// same pointer. The window is hidden before each later way in, so that isVisible() proves this way
// showed it and not the one before.
TEST_F(SettingsViewScreen, EveryWayInReachesTheOneWindow)
{
    auto& window = openWindow();
    AppMenuBar bar(*l10n, &window);
    bar.rebuild();
    // Neither installing the settings nor building the menu bar makes the window, so the instance
    // found after the trigger is the one the menu item created.
    ASSERT_EQ(SettingsView::current(), nullptr);

    // Ctrl+, through the File menu's item.
    auto* fileItem = bar.action(AppCommands::Command::settings);
    ASSERT_NE(fileItem, nullptr);
    // The menu text is the palette's text with an ellipsis added. The palette is searched further
    // down with the bare text, from the same key.
    EXPECT_EQ(fileItem->text(), QString::fromStdString(l10n->text("DESKTOP_COMMAND_PALETTE.ACTION.SETTINGS")) + QStringLiteral("…"));
    EXPECT_EQ(fileItem->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    fileItem->trigger();
    QApplication::processEvents();
    auto* first = SettingsView::current();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    // Not modal, so the main window still takes input; the palette below is typed into while this
    // window exists.
    EXPECT_FALSE(first->isModal());

    // The palette's "Settings".
    first->hide();
    // The palette is opened through the workspace's state; the view is looked up after the events
    // have run, since the window reacts to that state.
    window.workspace().setShowsCommandPalette(true);
    QApplication::processEvents();
    auto* palette = window.findChild<CommandPaletteView*>();
    ASSERT_NE(palette, nullptr);
    QTest::keyClicks(palette->search(), QString::fromStdString(l10n->text("DESKTOP_COMMAND_PALETTE.ACTION.SETTINGS")));
    // The selection may follow the typing only after some events. Return runs whatever is selected
    // at that moment, so pressing it before "action:settings" is selected could start another
    // entry.
    EXPECT_TRUE(KorvaneTests::processEventsUntil(
        [&] { return palette->selection() == std::optional<std::string>("action:settings"); }, std::chrono::seconds(5)));
    QTest::keyClick(palette->search(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(SettingsView::current(), first) << "asked again, the same window is raised";
    EXPECT_TRUE(first->isVisible());

    // The profile menu's "Preferences".
    auto* menu = window.sidebar()->profileButton()->menu();
    // Emitted by hand: the handlers connected to the signal run as for a real opening, but no
    // popup appears that would hold the mouse and keyboard.
    Q_EMIT menu->aboutToShow();
    QAction* preferences = nullptr;
    for (auto* action : menu->actions())
        if (action->text() == QString::fromStdString(l10n->text("SHARED.NAVIGATION.PREFERENCES"))) preferences = action;
    ASSERT_NE(preferences, nullptr);
    EXPECT_TRUE(preferences->isEnabled());
    // Hidden again, or the visibility check below would still be true from the palette's turn.
    first->hide();
    preferences->trigger();
    EXPECT_EQ(SettingsView::current(), first);
    EXPECT_TRUE(first->isVisible());
}

// Opened from a window partly off the screen, the settings open on it; opened from one on it, centred on
// that window as far as the screen allows. It is a window, not a dialog: Escape leaves it open.
TEST_F(SettingsViewScreen, TheWindowOpensOnScreenOverItsWindowAndStaysOnEscape)
{
    // The settings open over the top-level window the workspace sits in.
    auto& main = *openWindow().window();
    // The available geometry leaves out panels and docks, so the limits checked below are stricter
    // than the edges of the screen.
    const QRect free = main.screen()->availableGeometry();
    struct Case {
        QRect window;
        bool centred;
    };
    // With the free area starting at 0,0, the first window spans -500 to 99 across and -400 to 99
    // down: only its top left 100 by 100 pixels of screen are covered, and settings centred on it
    // would start off the screen. The second is as wide as the free area, so centring on it
    // horizontally needs no correction and can be checked.
    for (const Case& c : {Case{QRect(free.topLeft() + QPoint(-500, -400), QSize(600, 500)), false},
                          Case{QRect(free.topLeft(), QSize(free.width(), 500)), true}}) {
        main.setGeometry(c.window);
        // The main window is made the active one, as it is when a person asks for the settings
        // from it.
        QApplication::setActiveWindow(&main);
        QApplication::processEvents();
        auto* opened = SettingsView::open();
        ASSERT_NE(opened, nullptr);
        QApplication::processEvents();
        const QRect frame = opened->frameGeometry();
        EXPECT_GE(frame.left(), free.left()) << c.centred;
        EXPECT_GE(frame.top(), free.top()) << c.centred;
        // A settings frame wider than the free area cannot fit on both sides. The left edge must
        // then still be on the screen, and the right edge is left unchecked.
        if (frame.width() <= free.width()) {
            EXPECT_LE(frame.right(), free.right()) << c.centred;
        }
        if (c.centred) {
            // Two pixels of play, because QRect::center() rounds to whole pixels for both frames.
            // The vertical centre is not checked.
            EXPECT_LE(std::abs(frame.center().x() - main.frameGeometry().center().x()), 2);
        }
        // A guarded pointer turns null when the window is destroyed. With the raw pointer, a
        // window that Escape had deleted would make the next check read freed memory instead of
        // failing.
        const QPointer<SettingsView> guard = opened;
        QTest::keyClick(opened, Qt::Key_Escape);
        // Processing events by hand does not reliably carry out a deleteLater(), so pending
        // deletions are forced here. A window that closed itself on Escape is then really gone
        // when the guard is tested.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(guard) << c.centred;
        EXPECT_TRUE(guard->isVisible()) << c.centred;
        guard->close();
        // Any deletion that closing scheduled is carried out now, so the next case does not meet a
        // window still waiting to go.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A notice still waiting out its time leaves with the window, so reopening the settings does not
// show it again; a notice set after that shows as any other.
// Only the banner's close and its own timer clear a notice; a window closed or hidden before either
// leaves it for the next window, whose timer then clears it.
TEST_F(SettingsViewScreen, ANoticeOutlivesItsWindowUntilTheBannerOrItsTimerClearsIt)
{
    // The settings model for this context is shared: the instance obtained next is the one the
    // window reads, so a notice set on it reaches the banner.
    openWindow();
    auto& model = SettingsModel::shared(*session->context());
    // The timer has no name to search by, so it is recognised as a single-shot timer of 5000
    // milliseconds. It is searched for at each call because a reopened settings window may have a
    // timer of its own.
    const auto noticeTimer = [this] {
        for (auto* timer : settingsWindow().findChildren<QTimer*>())
            if (timer->isSingleShot() && timer->interval() == 5000) return timer;
        // The cast gives both returns the type QTimer*; a bare nullptr would leave the lambda with
        // two different deduced return types, which does not compile.
        return static_cast<QTimer*>(nullptr);
    };
    struct Case {
        const char* how;
        // How the person leaves the window. Both ways must have the same result for the notice, so
        // the checks below are shared.
        std::function<void(SettingsView&)> leave;
    };
    const std::vector<Case> cases{{"closed", [](SettingsView& shown) { shown.close(); }},
                                  {"hidden", [](SettingsView& shown) { shown.hide(); }}};
    for (const auto& c : cases) {
        ASSERT_NE(SettingsView::open(), nullptr) << c.how;
        // The notice is set on the model and not on the window; that is why it can outlast the
        // window that first showed it.
        model.setNotice("Opgeslagen");
        TestSupport::settle();
        ASSERT_TRUE(settingsWindow().noticeBanner()->isVisible()) << c.how;
        // Leaves while the five seconds are still running, without pressing the banner's close.
        c.leave(settingsWindow());
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Checked while no settings window is showing, so the text can only come from the model.
        EXPECT_EQ(model.notice(), std::optional<std::string>("Opgeslagen")) << c.how;
        ASSERT_NE(SettingsView::open(), nullptr) << c.how;
        TestSupport::settle();
        EXPECT_TRUE(settingsWindow().noticeBanner()->isVisible()) << c.how;
        EXPECT_EQ(settingsWindow().notice()->text(), QStringLiteral("Opgeslagen")) << c.how;
        auto* timer = noticeTimer();
        ASSERT_NE(timer, nullptr) << c.how;
        ASSERT_TRUE(timer->isActive()) << c.how << ": the reopened window times the notice";
        // QTimer::timeout carries a private argument and cannot be emitted from outside the class.
        // Invoking it by name runs the connected handlers at once and saves waiting the five
        // seconds.
        ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout")) << c.how;
        EXPECT_EQ(model.notice(), std::nullopt) << c.how;
        // The model is cleared at once, while the banner follows through events; hence the wait
        // here, and none in the check above.
        EXPECT_TRUE(TestSupport::eventuallyWithEvents([this] { return !settingsWindow().noticeBanner()->isVisible(); },
                                                      "the banner leaves"))
            << c.how;
    }
}

// One pass through the whole window for an account with the advanced interface. The order matters:
// the walk ends on the last tab, which fixes the stored tab checked after it, and the mode is
// changed near the end because switching to basic takes tabs away.
TEST_F(SettingsViewScreen, TheTeacherSeesGeneralAIVoiceAndAccountAndEveryTabIsDrawn)
{
    openWindow();
    ASSERT_NE(SettingsView::open(), nullptr);
    auto& shown = settingsWindow();
    ASSERT_NE(shown.tabs(), nullptr);
    // Compared as a whole list, so a missing tab, an extra one or a changed order fails here,
    // before the lists indexed by tab position are used.
    EXPECT_EQ(tabTitles(), (std::vector<QString>{QString::fromStdString(l10n->text("SETTINGS.GENERAL")),
                                                 QString::fromStdString(l10n->text("NATIVE.SETTINGS.TAB_AI")),
                                                 QString::fromStdString(l10n->text("SETTINGS.VOICE_CHATBOTS")),
                                                 QString::fromStdString(l10n->text("DASHBOARD.KOPPELINGEN.TITLE")),
                                                 QString::fromStdString(l10n->text("NATIVE.SETTINGS.TAB_LOCAL")),
                                                 QString::fromStdString(l10n->text("DESKTOP_GITHUB.TITLE")),
                                                 QString::fromStdString(l10n->text("ACCOUNT.TITLE")),
                                                 QString::fromStdString(l10n->text("NATIVE.SETTINGS.TAB_ADVANCED"))}));
    // Each tab sizes the window to its own size, and carries its symbol beside its title.
    const std::vector<std::string> grabs{"settings-general.png", "settings-ai.png",     "settings-voice.png",
                                         "settings-connections.png", "settings-local.png", "settings-github.png",
                                         "settings-account.png",     "settings-advanced.png"};
    // Runs parallel to the eight tabs and to the picture names. A new tab needs an entry at the
    // same position in all three lists, since the loop runs to the tab count and indexes these
    // without a bound check.
    const std::vector<QSize> sizes{{640, 600}, {700, 600}, {640, 380}, {700, 600}, {700, 600}, {640, 340}, {640, 440}, {640, 600}};
    for (int i = 0; i < shown.tabs()->count(); ++i) {
        shown.tabs()->setCurrentIndex(i);
        // The tab's own width whatever its titles need; the bar scrolls to the rest.
        const auto bar = shown.tabs()->tabBar()->sizeHint();
        const auto& size = sizes[static_cast<std::size_t>(i)];
        // The listed height is that of the page alone. With a bar 30 pixels high, the voice tab's
        // 640 by 380 would give a window of 640 by 410.
        EXPECT_EQ(shown.size(), QSize(size.width(), size.height() + bar.height())) << i;
        // Some of the widths are smaller than eight titles may need, so scroll buttons must be on
        // for the last tabs to stay reachable.
        EXPECT_TRUE(shown.tabs()->tabBar()->usesScrollButtons()) << i;
        EXPECT_FALSE(shown.tabs()->tabIcon(i).isNull()) << i;
        const auto image = grab(shown, grabs[static_cast<std::size_t>(i)]);
        // Counts the pixels that stand out as drawn. A page that was created but left blank would
        // pass the size and icon checks and fail this one.
        EXPECT_GT(TestSupport::inkPixels(image, image.rect()), 500) << "the tab draws its texts";
    }
    // The loop stopped at index 7, the advanced tab, so this shows that changing the tab writes
    // its name to the store, ready for the next opening.
    EXPECT_EQ(userDefaults->string("native.settingsTab"), std::optional<std::string>("advanced"));

    // The account page opens in the main window.
    auto* open = shown.findChild<QWidget*>(QStringLiteral("settingsOpenAccount"));
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
    // The click changes the workspace's destination and, apart from that, calls the callback that
    // brings the main window forward; the two are checked one by one.
    EXPECT_EQ(window->workspaceWindow()->workspace().destination().kind, Destination::Kind::account);
    EXPECT_EQ(mainWindowShown, 1);
    // The account page is built in response to the new destination, so events must run before it
    // is looked up.
    QApplication::processEvents();
    ASSERT_NE(window->workspaceWindow()->accountScreen(), nullptr) << "the window shows the account page, no placeholder";
    EXPECT_TRUE(window->workspaceWindow()->accountScreen()->isVisible());

    // The mode is the teacher's stored or default one; a change reaches the account document.
    auto* basic = shown.findChild<QRadioButton*>(QStringLiteral("settingsModeBasic"));
    ASSERT_NE(basic, nullptr);
    // Basic must be off beforehand, or the click below would not be a change and nothing would be
    // saved.
    EXPECT_FALSE(basic->isChecked());
    auto& model = SettingsModel::shared(*session->context());
    // The walk left the advanced tab in front. The mode buttons are on the general tab, at index
    // 0, and must be visible and laid out for a click at a position to land.
    shown.tabs()->setCurrentIndex(0);
    TestSupport::settle();
    // On the button's indicator: a radio button takes clicks on its indicator and label only.
    QTest::mouseClick(basic, Qt::LeftButton, {}, QPoint(8, basic->height() / 2));
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.interfaceMode() == "basic" && !model.saving(); }))
        << model.notice().value_or("-") << " checked " << basic->isChecked();
    // The notice's visibility is waited for by itself: the model having saved does not mean that
    // the window has shown it.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return shown.notice()->isVisible(); }));
    EXPECT_EQ(shown.notice()->text().toStdString(), l10n->text("SETTINGS.SNACKBAR_MESSAGES.INTERFACE_MODE_CHANGED"));
    grab(shown, "settings-notice.png");
    // Puts the stored mode back to advanced. The callback captures this local by reference, so the
    // test has to wait for it before the scope ends.
    bool reset = false;
    model.setInterfaceMode("advanced", [&](bool) { reset = true; });
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return reset; }));
}

// The voice tab: a switch per default chatbot, off for every language the account lists (also one
// listed twice); switching one on drops every copy of its code, keeps codes the tab does not show,
// and every switch waits while the save runs.
TEST_F(SettingsViewScreen, TheVoiceTabSwitchesFollowTheAccountsDisabledList)
{
    // Trace of the list: the account holds de, it, de. German shows as off and Italian has no
    // switch. Switching German on removes both copies of de and leaves just it, which stays
    // although no switch stands for it.
    openWindow();
    ASSERT_NE(SettingsView::open(), nullptr);
    auto& shown = settingsWindow();
    ASSERT_NE(shown.tabs(), nullptr);
    auto& model = SettingsModel::shared(*session->context());
    // A changed copy is given straight to the model, without a save, so the switches are checked
    // against a known list, duplicate included.
    auto account = model.account();
    account.insert_or_assign("disabledDefaultSpraakChatbots", DesktopCore::AnyValue::array({"de", "it", "de"}));
    model.setAccount(account);
    // The tabs shown depend on the interface mode, so the position is looked up instead of written
    // as a number. An entry's position in shownTabs() is also its index in the tab widget.
    const auto voice = std::ranges::find(shown.shownTabs(), SettingsTab::voice) - shown.shownTabs().begin();
    shown.tabs()->setCurrentIndex(static_cast<int>(voice));
    TestSupport::settle();
    const std::vector<std::pair<std::string, bool>> expected{{"nl", true}, {"en", true}, {"de", false}, {"fr", true}, {"es", true}};
    for (const auto& [code, on] : expected) {
        auto* row = shown.findChild<QCheckBox*>(QStringLiteral("settingsVoiceChatbot_") + QString::fromStdString(code));
        ASSERT_NE(row, nullptr) << code;
        EXPECT_EQ(row->isChecked(), on) << code;
    }
    // The same check box is kept in this pointer across the save and read again at the end: the
    // tab updates its rows in place.
    auto* german = shown.findChild<QCheckBox*>(QStringLiteral("settingsVoiceChatbot_de"));
    // The accessible name is the plain language name, which is what a screen reader speaks for the
    // switch.
    EXPECT_EQ(german->accessibleName(), QStringLiteral("Deutsch")) << "the flag is not read out";
    auto* footer = shown.findChild<QLabel*>(QStringLiteral("settingsVoiceFooter"));
    ASSERT_NE(footer, nullptr);
    EXPECT_LT(footer->font().pointSizeF(), german->font().pointSizeF()) << "the footer is in the callout size";
    grab(shown, "settings-voice-de-off.png");

    QTest::mouseClick(german, Qt::LeftButton, {}, QPoint(8, german->height() / 2));
    // Checked before any events run: the lock is set during the click itself, so a second switch
    // cannot start another save from the same old list.
    EXPECT_FALSE(shown.findChild<QCheckBox*>(QStringLiteral("settingsVoiceChatbot_nl"))->isEnabled()) << "locked while saving";
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !model.saving(); }));
    // The model's own list after the save, compared whole: nothing but it is left.
    EXPECT_EQ(model.disabledVoiceChatbots(), std::vector<std::string>{"it"});
    EXPECT_TRUE(german->isChecked());
    EXPECT_TRUE(german->isEnabled());
    EXPECT_EQ(shown.notice()->text().toStdString(), l10n->text("SETTINGS.SNACKBAR_MESSAGES.VOICE_CHATBOTS_UPDATED"));
}

// Every footer of the general tab is a secondary, wrapping text in the callout size.
TEST_F(SettingsViewScreen, TheGeneralTabsFootersAreInTheCalloutSize)
{
    openWindow();
    ASSERT_NE(SettingsView::open(), nullptr);
    auto& shown = settingsWindow();
    ASSERT_NE(shown.tabs(), nullptr);
    shown.tabs()->setCurrentIndex(0);
    TestSupport::settle();
    auto* general = shown.tabs()->widget(0);
    ASSERT_NE(general, nullptr);
    // The expected size is derived from the tab's font with the same helper the application has
    // for this style, so the test holds for whatever font size the platform starts with.
    const double callout = calloutFont(general->font()).pointSizeF();
    // Labels are matched by contained text and not by equality, because one label may hold several
    // texts: the explanations of the advanced and basic modes share one.
    for (const auto* key : {"SETTINGS.LANGUAGE_DESCRIPTION", "SETTINGS.INTERFACE_MODE_SUBTITLE", "SETTINGS.INTERFACE_MODE_ADVANCED_MORE_INFO",
                            "SETTINGS.INTERFACE_MODE_BASIC_MORE_INFO", "SETTINGS.CHOOSE_VOICE_SUPPORT",
                            "SETTINGS.FILE_PROCESSING_NOTIFICATIONS_SUBTITLE"}) {
        const auto wanted = QString::fromStdString(l10n->text(key));
        QLabel* footer = nullptr;
        for (auto* label : general->findChildren<QLabel*>())
            if (label->text().contains(wanted)) footer = label;
        ASSERT_NE(footer, nullptr) << key;
        EXPECT_DOUBLE_EQ(footer->font().pointSizeF(), callout) << key;
        // PlaceholderText is the palette role for secondary text. Checking the role instead of a
        // colour keeps this true in light and dark appearance.
        EXPECT_EQ(footer->foregroundRole(), QPalette::PlaceholderText) << key;
        EXPECT_TRUE(footer->wordWrap()) << key;
    }
}

// The account tab's three footers and its role badges are in the callout size too; the footers are
// secondary and wrap.
TEST_F(SettingsViewScreen, TheAccountTabsFootersAndBadgesAreInTheCalloutSize)
{
    // The administrator is used because this account has the role-view section with its own
    // footer, and two role badges to measure.
    ASSERT_TRUE(signIn(TestSupport::demoAdministrator));
    openWindow();
    ASSERT_NE(SettingsView::open(), nullptr);
    auto& shown = settingsWindow();
    ASSERT_NE(shown.tabs(), nullptr);
    const auto index = std::ranges::find(shown.shownTabs(), SettingsTab::account) - shown.shownTabs().begin();
    shown.tabs()->setCurrentIndex(static_cast<int>(index));
    TestSupport::settle();
    auto* account = shown.tabs()->widget(static_cast<int>(index));
    ASSERT_NE(account, nullptr);
    const double callout = calloutFont(account->font()).pointSizeF();
    const auto t = [&](const char* key) { return QString::fromStdString(l10n->text(key)); };
    // The first footer is two translations joined by a space in a single label, so the expected
    // text is put together the same way and compared exactly.
    for (const auto& wanted : {t("SHARED.ACCOUNT.DATA_INCORRECT_DESC") + QStringLiteral(" ") + t("SHARED.ACCOUNT.CONTACT_ADMIN"),
                               t("NATIVE.SETTINGS.OPEN_ACCOUNT_HINT"), t("SHARED.ACCOUNT.ROLE_VIEW_DESC")}) {
        QLabel* footer = nullptr;
        for (auto* label : account->findChildren<QLabel*>())
            if (label->text() == wanted) footer = label;
        ASSERT_NE(footer, nullptr) << wanted.toStdString();
        EXPECT_DOUBLE_EQ(footer->font().pointSizeF(), callout) << wanted.toStdString();
        EXPECT_EQ(footer->foregroundRole(), QPalette::PlaceholderText) << wanted.toStdString();
        EXPECT_TRUE(footer->wordWrap()) << wanted.toStdString();
    }
    const auto badges = account->findChildren<QLabel*>(QStringLiteral("settingsRoleBadge"));
    // Asserted before the loop, which would pass without checking anything if no badge were found.
    ASSERT_EQ(badges.size(), 2) << "admin and bestuur-admin";
    for (const auto* badge : badges) EXPECT_DOUBLE_EQ(badge->font().pointSizeF(), callout) << badge->text().toStdString();
}

// The general tab of a teacher whose account holds neither voice support nor a notification choice,
// on a computer whose keep-awake default holds no Boolean and whose appearance names no option.
TEST_F(SettingsViewScreen, TheGeneralTabReadsItsDefaultsWritesNothingOnOpeningAndLocksTheModeWhileSaving)
{
    // A text where a Boolean belongs, and an appearance no option has. Both are written before the
    // window opens, because what is tested is how the tab reads a store that already holds them.
    ASSERT_TRUE(userDefaults->set("desktop.keepAwake", DesktopCore::JSONValue("yes")));
    ASSERT_TRUE(userDefaults->set("native.appearance", DesktopCore::JSONValue("sepia")));
    openWindow();
    ASSERT_NE(SettingsView::open(), nullptr);
    auto& shown = settingsWindow();
    ASSERT_NE(shown.tabs(), nullptr);
    shown.tabs()->setCurrentIndex(0);
    TestSupport::settle();
    auto& model = SettingsModel::shared(*session->context());

    auto* language = shown.findChild<QComboBox*>(QStringLiteral("settingsLanguage"));
    auto* appearance = shown.findChild<QComboBox*>(QStringLiteral("settingsAppearance"));
    auto* files = shown.findChild<QComboBox*>(QStringLiteral("settingsFileNotifications"));
    auto* notify = shown.findChild<QCheckBox*>(QStringLiteral("settingsDesktopNotifications"));
    auto* keepAwake = shown.findChild<QCheckBox*>(QStringLiteral("settingsKeepAwake"));
    auto* voice = shown.findChild<QCheckBox*>(QStringLiteral("settingsVoiceSupport"));
    auto* advanced = shown.findChild<QRadioButton*>(QStringLiteral("settingsModeAdvanced"));
    auto* basic = shown.findChild<QRadioButton*>(QStringLiteral("settingsModeBasic"));
    // All eight are checked here, since the rest of the test uses them without further null
    // checks.
    for (QWidget* control : std::initializer_list<QWidget*>{language, appearance, files, notify, keepAwake, voice, advanced, basic})
        ASSERT_NE(control, nullptr);

    // Twenty languages by their own names, in the table's order; the current one chosen.
    ASSERT_EQ(language->count(), 20);
    EXPECT_EQ(language->itemText(0), QStringLiteral("Nederlands"));
    EXPECT_EQ(language->itemText(13), QString::fromUtf8("Русский"));
    EXPECT_EQ(language->itemText(19), QString::fromUtf8("日本語"));
    // Each entry carries its language code as data. The choice is compared by that code,
    // independent of how the language spells its name.
    EXPECT_EQ(language->currentData().toString().toStdString(), l10n->language()->value());
    EXPECT_EQ(appearance->currentIndex(), -1) << "an unknown appearance selects no option";
    // The account has no choice stored, so "alleen_fout" is the default. The next line shows that
    // another option comes first in the list, so this default is not simply the first entry.
    EXPECT_EQ(files->currentData().toString(), QStringLiteral("alleen_fout"));
    EXPECT_EQ(files->itemText(0).toStdString(), l10n->text("SETTINGS.FILE_PROCESSING_NOTIFICATIONS_GROOT_OF_FOUT"));
    EXPECT_FALSE(voice->isChecked());
    EXPECT_TRUE(notify->isChecked()) << "never written reads on";
    EXPECT_TRUE(keepAwake->isChecked()) << "not a Boolean reads on";
    EXPECT_FALSE(userDefaults->value("desktop.notifications").has_value()) << "opening writes nothing";
    // The text "yes" is still there: the switch reads as on without the stored value being
    // replaced by a proper Boolean.
    EXPECT_EQ(userDefaults->string("desktop.keepAwake"), std::optional<std::string>("yes"));
    // Both positions are mapped to the window, because y values relative to different parents
    // could not be compared.
    EXPECT_LT(advanced->mapTo(&shown, QPoint()).y(), basic->mapTo(&shown, QPoint()).y()) << "advanced comes first";

    // The explanation opens under "COMMON.INFORMATION" with both texts; the section's footer stays below it.
    const auto labelWith = [&](std::string_view key) -> QLabel* {
        // Returns the first label containing the translated text, or null. The search looks at
        // hidden labels too, so the collapsed explanation can be found before it is opened.
        for (auto* label : shown.findChildren<QLabel*>())
            if (label->text().contains(QString::fromStdString(l10n->text(key)))) return label;
        return nullptr;
    };
    auto* moreInfo = labelWith("SETTINGS.INTERFACE_MODE_ADVANCED_MORE_INFO");
    ASSERT_NE(moreInfo, nullptr);
    EXPECT_TRUE(moreInfo->text().contains(QString::fromStdString(l10n->text("SETTINGS.INTERFACE_MODE_BASIC_MORE_INFO"))));
    // The label exists from the start and is only hidden; the click below shows this same object.
    EXPECT_FALSE(moreInfo->isVisible()) << "collapsed at first";
    QToolButton* information = nullptr;
    for (auto* button : shown.findChildren<QToolButton*>())
        if (button->text().toStdString() == l10n->text("COMMON.INFORMATION")) information = button;
    ASSERT_NE(information, nullptr);
    QTest::mouseClick(information, Qt::LeftButton);
    EXPECT_TRUE(moreInfo->isVisible());
    auto* modeFooter = labelWith("SETTINGS.INTERFACE_MODE_SUBTITLE");
    ASSERT_NE(modeFooter, nullptr);
    EXPECT_GT(modeFooter->mapTo(&shown, QPoint()).y(), moreInfo->mapTo(&shown, QPoint()).y());
    grab(shown, "settings-general-information.png");

    // Voice support shows its new position once saved; any save locks the mode picker until it ends.
    QTest::mouseClick(voice, Qt::LeftButton, {}, QPoint(8, voice->height() / 2));
    // Read right after the click, with no events run in between. The box shows the model's value
    // and not its own toggle, so a failed save would leave it as it was.
    EXPECT_FALSE(voice->isChecked()) << "the old value until the save succeeds";
    EXPECT_TRUE(model.saving());
    EXPECT_FALSE(basic->isEnabled());
    EXPECT_FALSE(advanced->isEnabled());
    // The neighbour control stays usable during the save, which shows the lock is on the mode
    // buttons and not on the tab as a whole.
    EXPECT_TRUE(files->isEnabled()) << "only the mode waits";
    // When the save ends, the switch moves and the lock is lifted together; both are checked
    // without another wait.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !model.saving(); }));
    EXPECT_TRUE(voice->isChecked());
    EXPECT_TRUE(basic->isEnabled());
    EXPECT_EQ(model.notice().value_or(""), l10n->text("SETTINGS.SNACKBAR_MESSAGES.VOICE_SUPPORT_CHANGED"));

    // Keep awake writes its default only when it is switched.
    QTest::mouseClick(keepAwake, Qt::LeftButton, {}, QPoint(8, keepAwake->height() / 2));
    // The fallback passed here is true, so false can only mean that the click stored a real
    // Boolean over the text "yes".
    EXPECT_FALSE(userDefaults->boolean("desktop.keepAwake", true));
    // Returns the account's voice support to off, and waits because the callback writes to this
    // local.
    bool reset = false;
    model.setVoiceSupport(false, [&](bool) { reset = true; });
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return reset; }));
}

// A pupil starts in the basic interface with four tabs. The test changes that one setting and
// watches the settings tabs, the workspace's entries and the drawn sidebar follow it to advanced
// and back.
TEST_F(SettingsViewScreen, ThePupilGetsTheBasicTabsAndAStoredHiddenTabFallsBackToGeneral)
{
    ASSERT_TRUE(signIn(TestSupport::demoPupil));
    // A tab which the basic interface does not show, stored before opening to force the fallback
    // to general.
    ASSERT_TRUE(userDefaults->set("native.settingsTab", DesktopCore::JSONValue("github")));
    openWindow();
    ASSERT_NE(SettingsView::open(), nullptr);
    auto& shown = settingsWindow();
    EXPECT_EQ(SettingsModel::shared(*session->context()).interfaceMode(), "basic");
    ASSERT_NE(shown.tabs(), nullptr);
    EXPECT_EQ(shown.shownTabs(), (std::vector<SettingsTab>{SettingsTab::general, SettingsTab::voice,
                                                                 SettingsTab::account, SettingsTab::advanced}));
    // Index 0 is general here. Falling back changes what is shown and leaves the stored name
    // alone, as the next check confirms, so the tab can come back once the interface offers it
    // again.
    EXPECT_EQ(shown.tabs()->currentIndex(), 0);
    EXPECT_EQ(userDefaults->string("native.settingsTab"), std::optional<std::string>("github")) << "kept for later";
    grab(shown, "settings-pupil.png");
    // The role-view switch is looked for through the whole window and must not exist, hidden or
    // shown.
    EXPECT_EQ(shown.findChild<QCheckBox*>(QStringLiteral("settingsViewAsEmployee")), nullptr);
    // The window loads the integrations once, also when no tab of the basic interface shows them.
    EXPECT_TRUE(KorvaneTests::processEventsUntil([&] { return SettingsModel::shared(*session->context()).integrationsLoaded(); }));
    // Four tabs fit the narrow tabs' width: general 640 x 600, voice 640 x 380.
    const auto bar = shown.tabs()->tabBar()->sizeHint().height();
    // The bar's height was measured once above and applies to both tabs, so going from general to
    // voice must shorten the window by 600 - 380 = 220 pixels.
    EXPECT_EQ(shown.size(), QSize(640, 600 + bar));
    shown.tabs()->setCurrentIndex(1);
    EXPECT_EQ(shown.size(), QSize(640, 380 + bar));
    // Back to general, where the mode button clicked further down is visible.
    shown.tabs()->setCurrentIndex(0);

    // The sidebar and the help menu leave out what only the advanced interface offers, and take it
    // back as soon as the mode changes.
    auto& workspace = window->workspaceWindow()->workspace();
    workspace.closedMode().setRestrictions({false, false, true, false, {}});
    // Asks the workspace anew at each call, so the same lambda can be used before and after a
    // change of mode.
    const auto offersAssistants = [&] {
        return std::ranges::any_of(workspace.navigationEntries(),
                                   [](const NavigationEntry& entry) { return entry.destination.kind == Destination::Kind::assistants; });
    };
    const auto assistants = QString::fromStdString(l10n->text("SHARED.NAVIGATION.ASSISTENTEN"));
    // Looks for the logbook in freshly built help entries; like the lambda above it keeps nothing
    // from an earlier mode.
    const auto logbook = [&] {
        const auto entries = SidebarMenus::helpEntries(workspace);
        return std::ranges::find(entries, SidebarMenus::HelpEntry::logbook) != entries.end();
    };
    EXPECT_EQ(workspace.interfaceMode(), "basic");
    EXPECT_FALSE(offersAssistants());
    EXPECT_FALSE(logbook());
    TestSupport::settle();
    // Reads the rows the sidebar really holds, which may lag behind the workspace's entries until
    // events have run; that is why settle() comes before each use.
    const auto sidebarShows = [&](const QString& text) {
        auto* rows = window->workspaceWindow()->sidebar()->model();
        for (int row = 0; row < rows->rowCount(); ++row)
            if (rows->data(rows->index(row, 0)).toString() == text) return true;
        return false;
    };
    // A row that must be there in both modes. Without it, a reader that finds nothing at all would
    // make the next check pass for the wrong reason.
    EXPECT_TRUE(sidebarShows(QString::fromStdString(l10n->text("SHARED.NAVIGATION.KENNISBANK")))) << "the fixture reads the rows";
    EXPECT_FALSE(sidebarShows(assistants));

    auto& model = SettingsModel::shared(*session->context());
    auto* advanced = shown.findChild<QRadioButton*>(QStringLiteral("settingsModeAdvanced"));
    ASSERT_NE(advanced, nullptr);
    QTest::mouseClick(advanced, Qt::LeftButton, {}, QPoint(8, advanced->height() / 2));
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.interfaceMode() == "advanced" && !model.saving(); }));
    // The workspace reports the new mode without a wait of its own: once the settings model has
    // saved, both agree.
    EXPECT_EQ(workspace.interfaceMode(), "advanced");
    EXPECT_TRUE(offersAssistants());
    EXPECT_TRUE(logbook());
    // The navigation entries are already right at this point; the sidebar's rows need the events
    // to catch up.
    TestSupport::settle();
    EXPECT_TRUE(sidebarShows(assistants)) << "the sidebar follows at once";
    // Asked for again instead of using an earlier pointer, since a change of mode may replace the
    // tab widget.
    ASSERT_NE(shown.tabs(), nullptr);
    EXPECT_EQ(shown.shownTabs().size(), 8u) << "the AI, connections, local and GitHub tabs join";
    grab(*window, "settings-pupil-advanced-window.png");

    bool reset = false;
    // Back to the pupil's own basic mode. This also tests the way down, where the entries and four
    // tabs must disappear again.
    model.setInterfaceMode("basic", [&](bool) { reset = true; });
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return reset; }));
    EXPECT_FALSE(offersAssistants());
    EXPECT_EQ(shown.shownTabs().size(), 4u) << "general, voice, account and advanced";
}

// Each role adds at most one badge, in the table's order whatever the roles' order; a role outside
// the table adds none.
TEST(AccountRoleBadges, FollowTheTableOrderAndTheTeacherFlag)
{
    // The keys are string views, compared by content with what roleLabelKeys returns.
    struct Case {
        std::vector<std::string> roles;
        bool isDocent;
        std::vector<std::string_view> keys;
    };
    // The teacher flag only changes which label "medewerker" gets: DOCENT when set, MEDEWERKER
    // when not. With "leerling" alone the flag adds nothing. The pair "badmin", "admin" comes out
    // with ADMIN first, showing that the order of the input is not used, and "super" gives an
    // empty list.
    const Case cases[] = {
        {{"leerling", "medewerker"}, true, {"SHARED.ACCOUNT.ROLES.LEERLING", "SHARED.ACCOUNT.ROLES.DOCENT"}},
        {{"leerling", "medewerker"}, false, {"SHARED.ACCOUNT.ROLES.LEERLING", "SHARED.ACCOUNT.ROLES.MEDEWERKER"}},
        {{"badmin", "admin"}, false, {"SHARED.ACCOUNT.ROLES.ADMIN", "SHARED.ACCOUNT.ROLES.BESTUUR_ADMIN"}},
        {{"leerling"}, true, {"SHARED.ACCOUNT.ROLES.LEERLING"}},
        {{"super"}, true, {}},
        {{}, false, {}},
    };
    for (const auto& test : cases) {
        // Joins the roles into one text so that a failing case can be recognised in the output.
        std::string name;
        for (const auto& role : test.roles) name += role + " ";
        EXPECT_EQ(AccountSettingsTab::roleLabelKeys(test.roles, test.isDocent), test.keys) << name << test.isDocent;
    }
}

// The platform administrator may look through both lesser roles: the session toggles, the switches
// and the badges show what it chose, and signing out asks first.
TEST_F(SettingsViewScreen, TheAdministratorsRoleViewSwitchesFollowTheSessionAndSignOutAsksFirst)
{
    // The role-view section depends on the account, so the other user is signed in before any
    // window is built.
    ASSERT_TRUE(signIn(TestSupport::demoAdministrator));
    openWindow();
    ASSERT_NE(SettingsView::open(), nullptr);
    auto& shown = settingsWindow();
    ASSERT_NE(shown.tabs(), nullptr);
    shown.tabs()->setCurrentIndex(static_cast<int>(std::ranges::find(shown.shownTabs(), SettingsTab::account) -
                                                   shown.shownTabs().begin()));
    TestSupport::settle();
    // Collects the badge texts anew at every call: the labels are replaced when the main window is
    // made again, and kept pointers would then be invalid.
    const auto badges = [&] {
        std::vector<std::string> texts;
        for (auto* badge : shown.findChildren<QLabel*>(QStringLiteral("settingsRoleBadge"))) texts.push_back(badge->text().toStdString());
        return texts;
    };
    EXPECT_EQ(badges(), (std::vector<std::string>{l10n->text("SHARED.ACCOUNT.ROLES.ADMIN"), l10n->text("SHARED.ACCOUNT.ROLES.BESTUUR_ADMIN")}));
    auto* name = shown.findChild<QLabel*>(QStringLiteral("settingsName"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("Bram Beheer"));
    // Found afresh each time: a new main window gives the settings window new tabs.
    const auto toggle = [&](const char* name) { return shown.findChild<QCheckBox*>(QString::fromLatin1(name)); };
    const auto schoolAdmin = [&] { return toggle("settingsViewAsSchoolAdmin"); };
    const auto employee = [&] { return toggle("settingsViewAsEmployee"); };
    ASSERT_NE(schoolAdmin(), nullptr);
    ASSERT_NE(employee(), nullptr);
    EXPECT_EQ(schoolAdmin()->text().toStdString(), l10n->text("SHARED.ACCOUNT.VIEW_AS_SCHOOL_ADMIN"));
    EXPECT_FALSE(schoolAdmin()->isChecked());
    EXPECT_FALSE(employee()->isChecked());
    grab(shown, "settings-account-administrator.png");

    // Read from the session and not from a switch, so each step below checks that the click got
    // through to where the view is kept.
    const auto view = [&] { return session->context()->viewAs; };
    // Clicks on the box at the left and lets the window settle, since the other switch is updated
    // in answer to the session's change.
    const auto flip = [&](QCheckBox* switched) {
        QTest::mouseClick(switched, Qt::LeftButton, {}, QPoint(8, switched->height() / 2));
        TestSupport::settle();
    };
    // The steps go none, employee, school administrator, none. The second click replaces the view
    // directly, with no step through none; the third hits the switch already on and clears the
    // view.
    flip(employee());
    EXPECT_EQ(view(), SignedInContext::RoleView::medewerker);
    EXPECT_TRUE(employee()->isChecked());
    EXPECT_FALSE(schoolAdmin()->isChecked());

    flip(schoolAdmin());
    EXPECT_EQ(view(), SignedInContext::RoleView::schoolAdmin);
    EXPECT_TRUE(schoolAdmin()->isChecked());
    EXPECT_FALSE(employee()->isChecked()) << "one view at a time";

    flip(schoolAdmin());
    EXPECT_EQ(view(), SignedInContext::RoleView::none);
    EXPECT_FALSE(schoolAdmin()->isChecked());
    EXPECT_FALSE(employee()->isChecked());

    // Looking as an employee, the application makes the main window again for the employee's roles,
    // as its root view does: the badges show the effective roles, the section stays with its switch on.
    flip(employee());
    // Makes the main window again while the settings window stays open, so the settings have to
    // move over to a new workspace.
    openWindow();
    // The replaced widgets may still be waiting for their deferred delete. They are removed now,
    // so the searches by name below cannot return a switch or badge of the old tabs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TestSupport::settle();
    // The reference shown is used to the end of the test, so the settings window itself must have
    // survived the change.
    ASSERT_EQ(SettingsView::current(), &shown);
    ASSERT_NE(employee(), nullptr);
    EXPECT_TRUE(employee()->isChecked());
    // Both administrator badges have given way to one, because the badges follow the roles in
    // effect. The switch remains, or the administrator could not find the way back.
    EXPECT_EQ(badges(), (std::vector<std::string>{l10n->text("SHARED.ACCOUNT.ROLES.MEDEWERKER")}));
    grab(shown, "settings-account-as-employee.png");
    // The switch is looked up through employee() again; the one clicked before the window was
    // remade no longer exists.
    flip(employee());
    EXPECT_EQ(view(), SignedInContext::RoleView::none);

    // Cancel leaves the administrator signed in; Log out signs out.
    auto* signOut = shown.findChild<QPushButton*>(QStringLiteral("settingsSignOut"));
    ASSERT_NE(signOut, nullptr);
    // Both buttons carry their symbol; signing out reads as destructive.
    EXPECT_FALSE(signOut->icon().isNull());
    EXPECT_FALSE(shown.findChild<QPushButton*>(QStringLiteral("settingsOpenAccount"))->icon().isNull());
    // Compared with the error tone for the button's own palette, so the check holds in light and
    // dark appearance alike.
    EXPECT_EQ(signOut->palette().color(QPalette::ButtonText), Appearance::tone(Appearance::Tone::error, signOut->palette()));
    const auto answer = [&](std::string_view key, QString* asked) {
        QTimer::singleShot(0, [&, key, asked] {
            // Filled in by the condition as soon as the box exists. If it stays null, the lambda
            // returns without an answer and the text checks after the call report it.
            QMessageBox* box = nullptr;
            (void)KorvaneTests::processEventsUntil([&] { return (box = shown.findChild<QMessageBox*>(QStringLiteral("settingsSignOutConfirmation"))) != nullptr; });
            if (!box) return;
            *asked = box->text();
            // The buttons are found by their translated text, so the test presses what a person
            // would read.
            for (auto* button : box->buttons())
                if (button->text().toStdString() == l10n->text(key)) button->click();
        });
        // The timer above is queued before this click, because the question runs its own event
        // loop and the click does not return until it is answered. The queued lambda copies key
        // and asked, so it does not depend on this call's parameters.
        signOut->click();
    };
    // Already filled when answer() returns, for the reason given in it, so the text is checked
    // without waiting.
    QString asked;
    answer("COMMON.CANCEL", &asked);
    EXPECT_EQ(asked.toStdString(), l10n->text("COMMON.LOGOUT_CONFIRM"));
    EXPECT_TRUE(session->context().has_value()) << "cancel keeps the session";
    // Emptied so that the second round proves a question was asked again, instead of passing on
    // the text left from the first.
    asked.clear();
    answer("SHARED.NAVIGATION.LOGOUT", &asked);
    EXPECT_FALSE(asked.isEmpty());
    // The answer only starts the sign-out; the session drops its context some events later.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !session->context().has_value(); }));
}

// Follows one settings window through four states of the main window: absent, open, minimised and
// hidden. Without a workspace there is a placeholder; minimising must not disturb the tabs, while
// hiding takes them away.
TEST_F(SettingsViewScreen, WithoutAnOpenWorkspaceThePlaceholderShows)
{
    // Opened on purpose without openWindow(): the session is signed in, but there is no workspace
    // to show settings for.
    ASSERT_NE(SettingsView::open(), nullptr);
    auto& shown = settingsWindow();
    EXPECT_EQ(shown.tabs(), nullptr);
    // The placeholder has a fixed size of its own, with no tab bar height added.
    EXPECT_EQ(shown.size(), QSize(480, 280));
    auto* placeholder = shown.findChild<QLabel*>(QStringLiteral("settingsPlaceholder"));
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->text().toStdString(), l10n->text("NATIVE.SETTINGS.SIGN_IN_FIRST"));
    auto* symbol = shown.findChild<QLabel*>(QStringLiteral("settingsPlaceholderSymbol"));
    ASSERT_NE(symbol, nullptr);
    const auto image = grab(shown, "settings-placeholder.png");
    // The picture is of the whole window, so the symbol's place is mapped to window coordinates
    // before its pixels are counted.
    const QRect drawn(symbol->mapTo(&shown, QPoint()), symbol->size());
    // The corner of the symbol's label serves as the background colour. More than 40 pixels that
    // differ from it show that a symbol was drawn there and the label is not empty.
    const auto background = image.pixelColor(drawn.topLeft());
    EXPECT_GT(TestSupport::countPixels(image, drawn, [&](const QColor& colour) { return colour != background; }), 40)
        << "the symbol stands over the title";

    auto& main = openWindow();
    QApplication::processEvents();
    EXPECT_NE(shown.tabs(), nullptr) << "the tabs come without reopening";

    // Minimised, the main window is still the signed-in one: its tabs stay, a tab's input with them.
    const QPointer<QWidget> tabs = shown.tabs();
    main.showMinimized();
    QApplication::processEvents();
    // A minimised window still counts as the current one: the application's workspace is the same
    // object as before.
    EXPECT_EQ(AppModel::shared().workspace(), &main.workspace());
    main.showNormal();
    QApplication::processEvents();
    // Needs both halves: the guard shows that the old widget still exists, the comparison that it
    // is still the one in use.
    EXPECT_TRUE(tabs && shown.tabs() == tabs) << "the tabs were not rebuilt";
    grab(shown, "settings-after-minimising.png");
    main.hide();
    QApplication::processEvents();
    // Hiding is told apart from minimising: the application no longer offers a workspace and the
    // window goes back to having no tabs.
    EXPECT_EQ(shown.tabs(), nullptr) << "a window put away takes its workspace with it";
}

// A required update covers the settings window as it covers the main window: the tabs go while the
// requirement holds (and cannot be opened around it from the menu) and come back when it is lifted.
TEST_F(SettingsViewScreen, ARequiredUpdateStandsInForTheTabs)
{
    // The backend is opened directly to play the part of the platform that sets the minimum
    // version, which the test changes as it goes.
    auto local = CloudBackend::LocalBackend::open();
    ASSERT_TRUE(local);
    auto database = (*local)->firestore();
    // The minimum starts at 1.0.0, below the running 1.2.0, so the gate is open when the window is
    // first shown.
    ASSERT_TRUE(database->document("platformConfig/minimumAppVersion").set({{"linux", CloudBackend::AnyValue("1.0.0")}}));
    // The gate gets the running version as a plain text, so the outcome depends on the stored
    // minimum and not on how the test program was built. The manual clock keeps real time out of
    // it.
    MinimumAppVersionGate gate(database, std::make_shared<DesktopCore::ManualClock>(), "1.2.0");
    AppUpdater::Environment offline;
    offline.clock = std::make_shared<DesktopCore::ManualClock>();
    offline.runningVersion = [] { return std::string("1.2.0"); };
    // A folder on this machine, so the test asks no update server on the network.
    offline.updateFolder = "https://127.0.0.1:1/bucket/desktop/";
    AppUpdater updater(offline);
    // Installed again with the updater and the gate, both of which the fixture leaves out. This
    // has to come before open(), so that the window is built with them.
    SettingsView::install({session.get(), l10n.get(), userDefaults, {}, {}, {}, {}, &updater, &gate});
    ASSERT_TRUE(userDefaults->set("native.settingsTab", DesktopCore::JSONValue("voice")));
    openWindow();
    ASSERT_NE(SettingsView::open(), nullptr);
    auto& shown = settingsWindow();
    // Changes the minimum, has the gate read it and waits for its answer. The events processed
    // last let the window react, so callers can check the result straight away. A failing ASSERT
    // leaves just this lambda, not the test.
    const auto check = [&](const char* minimum) {
        ASSERT_TRUE(database->document("platformConfig/minimumAppVersion").set({{"linux", CloudBackend::AnyValue(minimum)}}));
        bool checked = false;
        gate.check(true, [&] { checked = true; });
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return checked; }));
        QApplication::processEvents();
    };
    ASSERT_NE(shown.tabs(), nullptr) << "an open gate shows the tabs";

    // 2.0.0 is above the running 1.2.0, so the update is now required.
    check("2.0.0");
    EXPECT_EQ(shown.tabs(), nullptr);
    // The search covers hidden children as well, so a tab widget that was merely covered or hidden
    // would be found and fail this.
    EXPECT_EQ(shown.findChild<QTabWidget*>(), nullptr) << "the tabs are gone, not covered";
    const auto* versions = shown.findChild<QLabel*>(QStringLiteral("versions"));
    ASSERT_NE(versions, nullptr);
    EXPECT_TRUE(versions->text().contains(QStringLiteral("2.0.0")));
    ASSERT_NE(shown.findChild<QPushButton*>(QStringLiteral("update")), nullptr);
    grab(shown, "settings-update-required.png");
    // Whatever reaches the window meanwhile builds nothing behind the screen.
    Q_EMIT l10n->changed();
    QApplication::processEvents();
    EXPECT_EQ(shown.tabs(), nullptr);

    check("1.0.0");
    ASSERT_NE(shown.tabs(), nullptr) << "the tabs are made anew";
    EXPECT_EQ(shown.findChild<QLabel*>(QStringLiteral("versions")), nullptr);
    // The stored "voice" is chosen again for the new tabs. The page is recognised by its property,
    // so this does not depend on its position or its translated title.
    EXPECT_EQ(shown.tabs()->currentWidget()->property("settingsTab").toString(), QStringLiteral("voice"));
}

// The AI tab against Demoschool's seed: two providers, Anthropic's page fetcher hidden by the
// organisation, the teacher's own exception for OpenAI's code interpreter.
TEST_F(SettingsViewScreen, TheAITabShowsTheOrganisationsProvidersAndTheModelKeepsTheToolLayers)
{
    // Stored before opening, so the AI tab is the one shown first and no click on the bar is
    // needed.
    ASSERT_TRUE(userDefaults->set("native.settingsTab", DesktopCore::JSONValue("ai")));
    openWindow();
    ASSERT_NE(SettingsView::open(), nullptr);
    auto& shown = settingsWindow();
    auto& model = SettingsModel::shared(*session->context());
    // The exception is in the account document, which arrives through the listener some time after
    // the window opens. Everything below that reads tool settings depends on it.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.accountToolSettings().contains("OpenAI"); }))
        << "the teacher's seeded exception arrives";
    ASSERT_EQ(model.providerCards().size(), 2u) << model.catalog().has_value();
    auto* tab = shown.findChild<AISettingsTab*>();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(shown.tabs()->currentIndex(), 1) << "the stored tab";
    EXPECT_NE(shown.findChild<QWidget*>(QStringLiteral("aiProvider_openai")), nullptr);
    EXPECT_NE(shown.findChild<QWidget*>(QStringLiteral("aiProvider_anthropic")), nullptr);
    EXPECT_EQ(shown.findChild<QWidget*>(QStringLiteral("aiProvider_google")), nullptr) << "the organisation offers two";
    // Three sections, in order: the default provider, prompt caching, answers; tool exceptions are the
    // connections tab's.
    std::vector<std::string> sections;
    // Direct children only: a group box nested inside a section would otherwise be listed as a
    // section of its own.
    for (auto* box : tab->findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly)) sections.push_back(box->title().toStdString());
    EXPECT_EQ(sections, (std::vector<std::string>{l10n->text("SETTINGS.DEFAULT_AI_PROVIDER"), l10n->text("OPENAI_PROMPT_CACHE.TITLE"),
                                                  l10n->text("SETTINGS.GENERAL_INSTRUCTIONS_TITLE")}));
    // Two layers are checked: the account's own exception here, and on the next line the
    // organisation's setting as the model merges it for a provider. The organisation's "hidden" is
    // visible although the account says nothing about that tool.
    EXPECT_EQ(model.accountToolSettings()["OpenAI"]["openai_code_interpreter"], "disabled");
    EXPECT_EQ(model.providerToolSettings("Anthropic").at("anthropic_web_fetch"), "hidden") << "hidden by the organisation";
    // Coming back to the tab shows it from its top.
    auto* scroll = qobject_cast<QScrollArea*>(shown.tabs()->currentWidget());
    ASSERT_NE(scroll, nullptr);
    // The scroll bar's maximum is known only after layout. Read too early it could be 0, and there
    // would be nothing to scroll.
    TestSupport::settle(std::chrono::milliseconds(200));
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    // Makes sure the page really was scrolled; otherwise finding it at the top later would prove
    // nothing.
    ASSERT_GT(scroll->verticalScrollBar()->value(), 0);
    // Leaves the tab and returns within the same widget, so the position goes to 0 because the tab
    // is shown again and not because it was rebuilt.
    shown.tabs()->setCurrentIndex(0);
    shown.tabs()->setCurrentIndex(1);
    TestSupport::settle(std::chrono::milliseconds(200));
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
    const auto image = grab(shown, "settings-ai-tab.png");
    EXPECT_NE(TestSupport::widgetWithText(shown, QString::fromStdString(l10n->text("ADMIN.MODELLEN.AI_PROVIDER.PROVIDERS.anthropic.TITLE"))),
              nullptr);
    EXPECT_GT(TestSupport::inkPixels(image, image.rect()), 2000);

    // Choosing Anthropic makes its first model the one a new chat starts with.
    auto* anthropic = shown.findChild<QWidget*>(QStringLiteral("aiProvider_anthropic"));
    // Aimed 8 pixels below the top of the card, to hit the card itself. A press on one of its
    // model links shows that model and chooses nothing.
    QTest::mouseClick(anthropic, Qt::LeftButton, {}, QPoint(anthropic->width() / 2, 8));
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.favoriteTextProvider() == std::optional<std::string>("anthropic"); }))
        << model.notice().value_or("-");
    EXPECT_EQ(model.favoriteTextModel(), std::optional<std::string>("claude-sonnet-4"));
    // No model is passed, so the workspace answers with the one it would start from by default; it
    // must follow the saved choice.
    const auto started = window->workspaceWindow()->workspace().model(std::nullopt);
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(started->identifier, "claude-sonnet-4");
    EXPECT_EQ(shown.notice()->text().toStdString(), l10n->text("SETTINGS.SNACKBAR_MESSAGES.LANGUAGE_MODEL_CHANGED"));
    // The chosen card's mark is in the accent colour, the other's in the secondary one.
    const auto markInk = [&](const char* card) {
        // Looks up the mark inside the named card and reads the colour it is drawn in. Without a
        // mark the result is 0, which has no opacity and so cannot equal the palette colours
        // compared with below.
        auto* mark = shown.findChild<QWidget*>(QString::fromLatin1(card))->findChild<QLabel*>(QStringLiteral("aiProviderMark"));
        return mark ? TestSupport::symbolInk(mark->pixmap()).rgb() : QRgb(0);
    };
    // The active colour group is named explicitly, so the comparison does not depend on whether
    // the test window has the focus.
    EXPECT_EQ(markInk("aiProvider_anthropic"), tab->palette().color(QPalette::Active, QPalette::Highlight).rgb());
    EXPECT_EQ(markInk("aiProvider_openai"), tab->palette().color(QPalette::Active, QPalette::PlaceholderText).rgb());
    // A click on the chosen card saves nothing; choosing it from the keyboard saves it again.
    model.setNotice(std::nullopt);
    // The notice was cleared just before, so any save this click started would show up either as
    // saving or as a new notice.
    QTest::mouseClick(anthropic, Qt::LeftButton, {}, QPoint(anthropic->width() / 2, 8));
    TestSupport::settle();
    EXPECT_FALSE(model.saving());
    EXPECT_EQ(model.notice(), std::nullopt);
    // Unlike the mouse, the space bar saves even though the card is already chosen. The value does
    // not change, so the new notice is the evidence.
    QTest::keyClick(anthropic, Qt::Key_Space);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.notice().has_value() && !model.saving(); }));

    // Switching a tool of the other list off adds a second exception; resetting the first one
    // leaves only the second on the server.
    const auto stored = [&] {
        // Reads the document from the backend itself, past the model, so the checks cover what was
        // stored and not what the settings window believes. A missing document counts as an empty
        // one.
        const auto snapshot = backend().local->firestore()->document("accounts/" + session->context()->uid).get();
        const auto data = snapshot ? snapshot->data() : DesktopCore::AnyValue::Map{};
        const auto found = data.find("providerToolSettings");
        return found == data.end() ? DesktopCore::AnyValue() : found->second;
    };
    // Read under "Azure OpenAI" while the switch below is made under "OpenAI": the exception made
    // for one is seen by both, as the check after the save shows.
    EXPECT_NE(model.providerToolSettings("Azure OpenAI").at("openai_web_search"), "disabled");
    model.toggleTool("openai_web_search", "OpenAI");
    // The rows wait while a save runs (their buttons are off): the next press comes once it has ended.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.toolRows("OpenAI").size() == 2 && !model.saving(); }));
    TestSupport::settle();
    EXPECT_EQ(model.providerToolSettings("Azure OpenAI").at("openai_web_search"), "disabled");
    // The row's trash button writes the account's map without the tool.
    const auto removeButton = [&](const char* tool) {
        // Searched for at each use, because the rows change with every save. Null when there is no
        // such row, so callers assert first and a missing row fails cleanly.
        auto* row = shown.findChild<QWidget*>(QStringLiteral("toolException_") + QLatin1String(tool));
        return row ? row->findChild<QToolButton*>(QStringLiteral("toolRemove")) : nullptr;
    };
    ASSERT_NE(removeButton("openai_code_interpreter"), nullptr);
    removeButton("openai_code_interpreter")->click();
    // As above: the next press waits for this save to end, while its buttons are off.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.toolRows("OpenAI").size() == 1 && !model.saving(); }));
    TestSupport::settle();
    const auto onServer = stored();
    ASSERT_NE(onServer.mapValue(), nullptr);
    const auto* openAI = onServer.mapValue()->at("OpenAI").mapValue();
    ASSERT_NE(openAI, nullptr);
    // The whole map is compared: the removed tool must be gone from it, not stored with some
    // neutral value, and the other exception must be untouched.
    EXPECT_EQ(*openAI, (DesktopCore::AnyValue::Map{{"openai_web_search", DesktopCore::AnyValue("disabled")}}));

    // The last exception gone, the field holds null.
    ASSERT_NE(removeButton("openai_web_search"), nullptr);
    removeButton("openai_web_search")->click();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.toolRows("OpenAI").empty() && !model.saving(); }));
    // Removing the last exception stores null in the field and does not leave an empty map behind.
    EXPECT_EQ(stored().kind(), DesktopCore::AnyValue::Kind::Null);
    // Reset to defaults clears every family at once.
    model.toggleTool("openai_web_search", "OpenAI");
    // One exception is made first, so that the reset has something to clear and its effect can be
    // seen.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.toolRows("OpenAI").size() == 1 && !model.saving(); }));
    auto* reset = shown.findChild<QPushButton*>(QStringLiteral("toolsReset"));
    ASSERT_NE(reset, nullptr);
    reset->click();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.toolRows("OpenAI").empty() && !model.saving(); }));
    EXPECT_EQ(stored().kind(), DesktopCore::AnyValue::Kind::Null);

}

// To a screen reader a card is one button holding its texts and links, selected only while it is
// the stored default; its press action chooses it, the default one too. Its description and model
// links are in the smaller callout size, and a model link only shows that model.
TEST_F(SettingsViewScreen, AProviderCardIsOneButtonSelectedWhileItIsTheDefault)
{
    ASSERT_TRUE(userDefaults->set("native.settingsTab", DesktopCore::JSONValue("ai")));
    openWindow();
    ASSERT_NE(SettingsView::open(), nullptr);
    auto& shown = settingsWindow();
    auto& model = SettingsModel::shared(*session->context());
    // Waits for the account document. Before it arrives, a missing default would say nothing about
    // what is stored.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.accountToolSettings().contains("OpenAI"); }));
    ASSERT_EQ(model.favoriteTextProvider(), std::nullopt) << "the seed stores no default";
    auto* tab = shown.findChild<AISettingsTab*>();
    ASSERT_NE(tab, nullptr);
    // Both lambdas look their object up at each call, so a card that was redrawn after a save is
    // still found.
    const auto card = [&](const char* id) { return shown.findChild<QWidget*>(QStringLiteral("aiProvider_") + QLatin1String(id)); };
    const auto element = [&](const char* id) { return QAccessible::queryAccessibleInterface(card(id)); };
    for (const auto* id : {"openai", "anthropic"}) {
        SCOPED_TRACE(id);
        ASSERT_NE(card(id), nullptr);
        auto* row = element(id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->role(), QAccessible::Button);
        EXPECT_EQ(row->text(QAccessible::Name).toStdString(), l10n->text(std::string("ADMIN.MODELLEN.AI_PROVIDER.PROVIDERS.") + id + ".TITLE"));
        // The card must not hide its contents: a button without children would leave its model
        // links out of a screen reader's reach.
        EXPECT_GT(row->childCount(), 0) << "its texts and links stay inside it";
        EXPECT_FALSE(row->state().selected) << "no default, no selected card";
        ASSERT_NE(row->actionInterface(), nullptr);
        EXPECT_TRUE(row->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        // The expected size is taken from this card's own font, so each card is measured against
        // itself.
        const auto callout = calloutFont(card(id)->font()).pointSizeF();
        auto* description = card(id)->findChild<QLabel*>(QStringLiteral("aiProviderDescription"));
        ASSERT_NE(description, nullptr);
        EXPECT_DOUBLE_EQ(description->font().pointSizeF(), callout);
        auto* models = card(id)->findChild<QWidget*>(QStringLiteral("aiProviderModels"));
        ASSERT_NE(models, nullptr);
        const auto links = models->findChildren<QToolButton*>();
        // Asserted first, as the loop over the links would pass silently on an empty list.
        ASSERT_FALSE(links.empty());
        for (auto* link : links) EXPECT_DOUBLE_EQ(link->font().pointSizeF(), callout) << link->text().toStdString();
    }

    // A model link shows that model's sheet and leaves the default alone.
    auto* link = card("anthropic")->findChild<QWidget*>(QStringLiteral("aiProviderModels"))->findChild<QToolButton*>();
    QString sheetOf;
    // Queued before the click, because the sheet is modal and the click does not return until it
    // is closed. The lambda runs in the sheet's event loop, notes its title and closes it.
    QTimer::singleShot(0, [&] {
        if (auto* sheet = qobject_cast<ModelInfoSheet*>(QApplication::activeModalWidget())) {
            sheetOf = sheet->windowTitle();
            sheet->reject();
        }
    });
    link->click();
    // The title was noted only if the active modal window was a model sheet, so a text here proves
    // the right sheet opened.
    EXPECT_FALSE(sheetOf.isEmpty());
    TestSupport::settle();
    // Opening a model's sheet must not count as choosing its provider: no save is running and no
    // default is stored.
    EXPECT_FALSE(model.saving());
    EXPECT_EQ(model.favoriteTextProvider(), std::nullopt);

    // Goes through the accessibility interface, as a screen reader does, and not through a mouse
    // event.
    element("anthropic")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.favoriteTextProvider() == std::optional<std::string>("anthropic"); }));
    EXPECT_TRUE(element("anthropic")->state().selected);
    EXPECT_FALSE(element("openai")->state().selected);
    // Pressed again while it is the default, it saves again and says so.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !model.saving(); }));
    // Cleared so that the second press has to produce a notice of its own; the stored value stays
    // the same and could not show that a save took place.
    model.setNotice(std::nullopt);
    element("anthropic")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.notice().has_value() && !model.saving(); }));
    EXPECT_EQ(*model.notice(), l10n->text("SETTINGS.SNACKBAR_MESSAGES.LANGUAGE_MODEL_CHANGED"));
    grab(shown, "settings-ai-cards.png");
}

// Checks the two information sheets without going through the settings window: first the values
// derived from a model's raw data, then what is drawn, then both sheets again in English and Dutch
// while they stay open.
TEST_F(SettingsViewScreen, TheModelAndInstructionsSheetsShowTheirTexts)
{
    openWindow();
    DesktopModel model;
    model.identifier = "claude-sonnet-4";
    model.label = "Claude Sonnet 4";
    model.provider = "Anthropic";
    // Made to cover the odd inputs at once: a score in range, one above it and one below it, a
    // list with a number among its texts, an empty list, and a translation for English but not for
    // Dutch.
    auto parsed = DesktopCore::JSONValue::parse(
        R"({"titel":"Claude Sonnet 4","omschrijving":"Snel en zorgvuldig.","externeLink":"https://www.anthropic.com/claude",)"
        R"("translations":{"en":{"titel":"Claude Sonnet 4 in English","omschrijving":"Fast and careful."}},)"
        R"("profile":{"uiScores":{"snelheid":3,"intelligentie":7,"kosten":-1},"aspectRatios":["1:1",2,"16:9"],"aliases":[]}})");
    ASSERT_TRUE(parsed);
    model.raw = *parsed;
    // Scores are turned into percentages of 5 and kept between 0 and 100: 3 gives 60, 7 would give
    // 140 and is held at 100, and -1 is raised to 0.
    EXPECT_EQ(ModelInfoSheet::scorePercent(model, "snelheid"), 60);
    EXPECT_EQ(ModelInfoSheet::scorePercent(model, "intelligentie"), 100);
    EXPECT_EQ(ModelInfoSheet::scorePercent(model, "kosten"), 0);
    // The number 2 in the list is skipped and not turned into text; the order of the others is
    // kept, as the joined row "1:1, 16:9" shows below.
    EXPECT_EQ(ModelInfoSheet::profileTexts(model, "aspectRatios"), (std::vector<std::string>{"1:1", "16:9"}));
    ModelInfoSheet sheet(model, *l10n);
    sheet.show();
    grab(sheet, "settings-model-sheet.png");
    EXPECT_NE(TestSupport::widgetWithText(sheet, QStringLiteral("Snel en zorgvuldig.")), nullptr);
    EXPECT_NE(TestSupport::widgetWithText(sheet, QStringLiteral("1:1, 16:9")), nullptr);
    // The source button is expected because the raw data has an external link.
    EXPECT_NE(sheet.findChild<QWidget*>(QStringLiteral("modelInfoSource")), nullptr);
    EXPECT_EQ(TestSupport::widgetWithText(sheet, QString::fromStdString(l10n->text("ADMIN.MODELLEN.AI_PROVIDER.MODEL_INFO.ALIASES"))),
              nullptr) << "an empty list shows no row";
    // The identifier in the smaller callout size, in a fixed-pitch face.
    auto* identifier = TestSupport::widgetWithText(sheet, QStringLiteral("claude-sonnet-4"));
    ASSERT_NE(identifier, nullptr);
    EXPECT_DOUBLE_EQ(identifier->font().pointSizeF(), calloutFont(sheet.font()).pointSizeF());
    // The family is compared with the helper's answer and not with a fixed name, since the
    // fixed-pitch face differs from one system to another.
    EXPECT_EQ(identifier->font().family(), monospacedFamily());

    // Redrawn in a language chosen while it is open: its title and description from that language's
    // entry when there is one, every label and a score's spoken value in that language.
    const auto spoken = [&](const char* score) {
        // Joins an indicator's spoken value and name, as in "value | name", so one comparison
        // covers both. The result is "none" when there is no indicator or no accessible element.
        auto* bar = sheet.findChild<QWidget*>(QStringLiteral("modelInfoScore_") + QLatin1String(score));
        auto* element = bar ? QAccessible::queryAccessibleInterface(bar) : nullptr;
        return element ? element->text(QAccessible::Value).toStdString() + " | " + element->text(QAccessible::Name).toStdString()
                       : std::string("none");
    };
    struct Shown {
        const char* code;
        QString title, description;
    };
    for (const auto& [code, title, description] : {Shown{"en", QStringLiteral("Claude Sonnet 4 in English"), QStringLiteral("Fast and careful.")},
                                                    Shown{"nl", QStringLiteral("Claude Sonnet 4"), QStringLiteral("Snel en zorgvuldig.")}}) {
        SCOPED_TRACE(code);
        // English has an entry in the translations, so its title and description are used. Dutch
        // has none there and falls back to the members at the top level. Ending on Dutch also
        // shows that the English texts do not stick.
        language->choose(code);
        QApplication::processEvents();
        EXPECT_EQ(sheet.windowTitle(), title);
        EXPECT_NE(TestSupport::widgetWithText(sheet, title), nullptr);
        EXPECT_NE(TestSupport::widgetWithText(sheet, description), nullptr);
        for (const auto* key : {"ADMIN.MODELLEN.AI_PROVIDER.MODEL_INFO.SPEED", "ADMIN.MODELLEN.AI_PROVIDER.MODEL_INFO.ASPECT_RATIOS",
                                "ADMIN.MODELLEN.AI_PROVIDER.MODEL_INFO.SOURCE", "COMMON.CLOSE"})
            EXPECT_NE(TestSupport::widgetWithText(sheet, QString::fromStdString(l10n->text(key))), nullptr) << key;
        // A translation with a value filled in: the percentage is put into the sentence of the
        // current language, so the spoken value changes with the language as well.
        EXPECT_EQ(spoken("snelheid"), l10n->text("ADMIN.MODELLEN.AI_PROVIDER.MODEL_INFO.SCORE_PERCENT", {{"value", "60"}}) + " | " +
                                          l10n->text("ADMIN.MODELLEN.AI_PROVIDER.MODEL_INFO.SPEED"));
        EXPECT_EQ(spoken("kosten"), l10n->text("ADMIN.MODELLEN.AI_PROVIDER.MODEL_INFO.SCORE_PERCENT", {{"value", "0"}}) + " | " +
                                        l10n->text("ADMIN.MODELLEN.AI_PROVIDER.MODEL_INFO.COST"));
        grab(sheet, std::string("settings-model-sheet-") + code + ".png");
    }

    InstructionsInfoSheet instructions(*l10n);
    instructions.show();
    const auto image = grab(instructions, "settings-instructions-sheet.png");
    // The size is fixed. It is checked again after each change of language, so longer texts must
    // not make the sheet grow.
    EXPECT_EQ(instructions.size(), QSize(520, 460));
    EXPECT_NE(TestSupport::widgetWithText(instructions, QString::fromStdString(
                                                            "• " + l10n->text("SETTINGS.SYSTEM_PROMPT_DIALOG.ETHICS_EXAMPLE_3"))),
              nullptr);
    EXPECT_GT(TestSupport::inkPixels(image, image.rect()), 2000);

    // A language chosen while it is open redraws all its texts in that language.
    for (const auto* code : {"en", "nl"}) {
        SCOPED_TRACE(code);
        language->choose(code);
        QApplication::processEvents();
        EXPECT_EQ(instructions.windowTitle().toStdString(), l10n->text("SETTINGS.SYSTEM_PROMPT_DIALOG.TITLE"));
        // The bullet is not part of the translation; it is put before the example when drawn, so
        // the expected text adds it too.
        for (const auto& shown : {l10n->text("SETTINGS.SYSTEM_PROMPT_DIALOG.TITLE"), l10n->text("SETTINGS.SYSTEM_PROMPT_DIALOG.OPTIONAL_TEXT"),
                                  "• " + l10n->text("SETTINGS.SYSTEM_PROMPT_DIALOG.ETHICS_EXAMPLE_1"), l10n->text("COMMON.CLOSE")})
            EXPECT_NE(TestSupport::widgetWithText(instructions, QString::fromStdString(shown)), nullptr) << shown;
        EXPECT_EQ(instructions.size(), QSize(520, 460));
        grab(instructions, std::string("settings-instructions-sheet-") + code + ".png");
    }
}

// The title and description come from the first member present as a text, the language's entry
// first; an empty text found early hides the description though a later member has one.
TEST(ModelInfoSheetTexts, TitleAndDescriptionTakeTheFirstTextMember)
{
    // Each case is the raw data of a model, with the title and description expected for English
    // and the key "school".
    struct Case {
        const char* raw;
        const char* title;
        const char* description;
    };
    // The title goes from the language's entry to the top-level "titel" and then to the label. The
    // description goes from the language's entry to "omschrijvingen" under the given key, then to
    // "omschrijving". Data with only German gives "T" and "D-school". A description under "public"
    // is passed over when "school" is asked for. A number, a list or null is no text and is
    // skipped, but an empty text is one and ends the search.
    const Case cases[] = {
        {R"({"translations":{"en":{"titel":"T-en","omschrijving":"D-en"}},"titel":"T","omschrijvingen":{"school":"D-school"},"omschrijving":"D"})",
         "T-en", "D-en"},
        {R"({"translations":{"de":{"titel":"T-de","omschrijving":"D-de"}},"titel":"T","omschrijvingen":{"school":"D-school"},"omschrijving":"D"})",
         "T", "D-school"},
        {R"({"omschrijvingen":{"public":"D-public"},"omschrijving":"D"})", "Label", "D"},
        {R"({"translations":{"en":{"omschrijving":""}},"omschrijvingen":{"school":"D-school"},"omschrijving":"D"})", "Label", ""},
        {R"({"omschrijvingen":{"school":""},"omschrijving":"D"})", "Label", ""},
        {R"({"translations":{"en":{"titel":7,"omschrijving":["D"]}},"titel":null,"omschrijving":"D"})", "Label", "D"},
        {R"({"translations":"en","titel":"T"})", "T", ""},
        {R"([1,2])", "Label", ""},
        {R"({})", "Label", ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.raw);
        auto parsed = DesktopCore::JSONValue::parse(test.raw);
        ASSERT_TRUE(parsed);
        DesktopModel model;
        model.identifier = "m";
        // The last resort for the title, used when the data is a list, is empty or has no usable
        // title.
        model.label = "Label";
        model.raw = *parsed;
        EXPECT_EQ(ModelInfoSheet::title(model, "en"), test.title);
        EXPECT_EQ(ModelInfoSheet::description(model, "en", "school"), test.description);
    }
}

// Guards the shipped catalogue against gaps: a model added without a description in a supported
// language, a score, aliases or a web link fails here under its own identifier.
TEST_F(SettingsViewScreen, EveryShippedModelHasWhatItsInformationSheetShows)
{
    openWindow();
    auto& catalog = ModelCatalog::shared();
    // An empty object: no claims of a signed-in user take part in which models the catalogue
    // returns.
    const auto claims = DesktopCore::JSONValue::object({});
    std::vector<DesktopModel> models = catalog.models(std::nullopt, claims);
    // Text, image and speech models come from separate calls and are put into one list, so the
    // same demands apply to all three kinds.
    for (auto& more : {catalog.imageModels(std::nullopt, claims), catalog.speechModels(std::nullopt, claims)})
        models.insert(models.end(), more.begin(), more.end());
    // The exact number is asserted, so an empty or shortened catalogue cannot pass the loop
    // unnoticed. It has to be changed along with the shipped list.
    ASSERT_EQ(models.size(), 14u);
    for (const auto& model : models) {
        // A set keeps one copy of equal texts. If two languages share a description, for instance
        // because one was copied or fell back to the general text, the set ends up smaller than
        // the number of languages.
        std::set<std::string> descriptions;
        for (const auto& language : TranslationLanguage::supported) {
            const auto text = ModelInfoSheet::description(model, language.code, "school");
            EXPECT_FALSE(text.empty()) << model.identifier << " in " << language.code;
            descriptions.insert(text);
        }
        EXPECT_EQ(descriptions.size(), TranslationLanguage::supported.size()) << model.identifier << ": each language its own text";
        for (const auto* score : {"snelheid", "intelligentie", "kosten"})
            EXPECT_GT(ModelInfoSheet::scorePercent(model, score), 0) << model.identifier << " " << score;
        EXPECT_FALSE(ModelInfoSheet::profileTexts(model, "aliases").empty()) << model.identifier;
        const auto* link = model.raw["externeLink"];
        // Asserted, because the text is read through this pointer on the next line.
        ASSERT_TRUE(link && link->stringValue()) << model.identifier;
        // Strict parsing makes a malformed link invalid instead of repairing it, and an invalid
        // URL has an empty scheme, so this catches broken links as well as other schemes.
        EXPECT_TRUE(QUrl(QString::fromStdString(*link->stringValue()), QUrl::StrictMode).scheme() == QStringLiteral("https"))
            << model.identifier;
    }
    // Aspect ratios are demanded of image models only, which is why this is a loop of its own.
    for (const auto& image : catalog.imageModels(std::nullopt, claims))
        EXPECT_FALSE(ModelInfoSheet::profileTexts(image, "aspectRatios").empty()) << image.identifier << " says which shapes it draws";

    // The sheet of a shipped model as a person sees it.
    const auto imagen = ModelCatalog::model("imagen-4", catalog.imageModels(std::nullopt, claims));
    // Asserted before use: the sheet is built from the model found by this identifier.
    ASSERT_TRUE(imagen);
    ModelInfoSheet sheet(*imagen, *l10n);
    sheet.show();
    grab(sheet, "settings-model-sheet-shipped.png");
    EXPECT_NE(TestSupport::widgetWithText(sheet, QStringLiteral("1:1, 3:4, 4:3, 9:16, 16:9")), nullptr);
    EXPECT_NE(TestSupport::widgetWithText(
                  sheet, QString::fromStdString(ModelInfoSheet::description(*imagen, l10n->language()->value(), "school"))),
              nullptr);
    EXPECT_NE(sheet.findChild<QWidget*>(QStringLiteral("modelInfoSource")), nullptr);
}

// Checks the whole way from the picker to the screen: the choice is stored, the callback reads the
// store, and both open windows change colour without being opened again.
TEST_F(SettingsViewScreen, DarkAppearanceDarkensTheWindowsAtOnce)
{
    // The fixture's callback only counts, so it is replaced by one that applies the stored
    // appearance. With nothing stored it follows the system.
    SettingsView::install({session.get(), l10n.get(), userDefaults, {}, [this] {
                                 SystemColourScheme::shared().follow(userDefaults->string(Appearance::storedKey).value_or("system"));
                             },
                             {}, {}, {}, {}});
    auto& main = openWindow();
    ASSERT_NE(SettingsView::open(), nullptr);
    auto& shown = settingsWindow();
    auto* appearance = shown.findChild<QComboBox*>(QStringLiteral("settingsAppearance"));
    ASSERT_NE(appearance, nullptr);
    // The mean lightness of the whole picture: the page, not a notice or a control, decides it.
    const auto background = [](const QImage& image) {
        // Every second pixel in both directions is sampled and the sum divided by the number of
        // samples. Rounding up covers odd sizes: a height of 5 samples rows 0, 2 and 4, which is
        // (5 + 1) / 2 = 3 rows.
        long long sum = 0;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2) sum += image.pixelColor(x, y).lightness();
        return static_cast<int>(sum / ((image.height() + 1) / 2) / ((image.width() + 1) / 2));
    };
    // The starting point must be clearly light, or the dark check below could pass without any
    // change.
    EXPECT_GT(background(grab(shown, "settings-light.png")), 150);
    const auto index = appearance->findData(QStringLiteral("dark"));
    // Setting the index in code does not emit activated(), which Qt sends for a person's choice.
    // It is emitted separately on the next line, so the handler runs as after a real selection.
    appearance->setCurrentIndex(index);
    Q_EMIT appearance->activated(index);
    EXPECT_EQ(userDefaults->string(Appearance::storedKey), std::optional<std::string>("dark"));
    EXPECT_LT(background(grab(shown, "settings-dark.png")), 90) << "the settings window";
    EXPECT_LT(background(grab(main, "settings-dark-main.png")), 90) << "the main window";
    // The colour scheme is shared by the whole process, so it is put back to light for the tests
    // that run after this one.
    SystemColourScheme::shared().follow("light");
}

// The system prompt is composed from the answer pickers and the free text. The test changes one
// and then the other, and checks each time that the part not touched is still in the stored
// prompt.
TEST_F(SettingsViewScreen, AnswerPreferencesAndExtraInstructionsComposeTheSystemPrompt)
{
    ASSERT_TRUE(userDefaults->set("native.settingsTab", DesktopCore::JSONValue("ai")));
    openWindow();
    ASSERT_NE(SettingsView::open(), nullptr);
    auto& shown = settingsWindow();
    auto& model = SettingsModel::shared(*session->context());
    auto* tab = shown.findChild<AISettingsTab*>();
    ASSERT_NE(tab, nullptr);
    // The button is on only while the editor differs from what is stored; the checks below follow
    // it on, off and through the save.
    EXPECT_FALSE(tab->saveButton()->isEnabled()) << "nothing typed yet";

    // Each picker carries its field's label and shows "standaard" for a field never stored.
    EXPECT_EQ(AISettingsTab::answerPreferenceLabels(), (std::map<std::string_view, std::string_view, std::less<>>{
                                                           {"antwoordBasisstijl", "DASHBOARD.ONBOARDING.STYLE_LABEL"},
                                                           {"antwoordToon", "DASHBOARD.ONBOARDING.TONE_LABEL"},
                                                           {"antwoordOpmaak", "DASHBOARD.ONBOARDING.FORMAT_LABEL"},
                                                           {"antwoordEmojis", "DASHBOARD.ONBOARDING.EMOJI_LABEL"},
                                                       }));
    // The section may consist of several form layouts, so the label belonging to a picker is
    // looked for in each of them.
    const auto forms = tab->findChildren<QFormLayout*>();
    for (const auto& group : AISettingsTab::answerPreferenceGroups()) {
        // The field is a string view, which need not end in a zero character, so its length is
        // passed along.
        const auto field = QString::fromLatin1(group.field.data(), static_cast<qsizetype>(group.field.size()));
        auto* picker = shown.findChild<QComboBox*>(QStringLiteral("aiAnswer_") + field);
        ASSERT_NE(picker, nullptr) << field.toStdString();
        EXPECT_EQ(picker->currentData().toString(), QStringLiteral("standaard")) << field.toStdString();
        QLabel* label = nullptr;
        for (auto* form : forms)
            if (!label) label = qobject_cast<QLabel*>(form->labelForField(picker));
        ASSERT_NE(label, nullptr) << field.toStdString();
        EXPECT_EQ(label->text().toStdString(), l10n->text(AISettingsTab::answerPreferenceLabels().at(group.field)));
    }

    // The typed text goes along with a picker's change, unsaved or not.
    tab->extraEditor()->setPlainText(QStringLiteral("  Wees kort.\n"));
    // The typed text now differs from the stored one. It is left unsaved on purpose, so the
    // picker's change has to carry it.
    EXPECT_TRUE(tab->saveButton()->isEnabled());
    auto* tone = shown.findChild<QComboBox*>(QStringLiteral("aiAnswer_antwoordToon"));
    ASSERT_NE(tone, nullptr);
    const auto formal = tone->findData(QStringLiteral("zakelijk"));
    // Only the signal is sent and the index is left alone. That makes it visible that the picker
    // moves through the stored value and not by itself: it still shows the old choice on the next
    // line and the new one after the save.
    Q_EMIT tone->activated(formal);
    EXPECT_NE(tone->currentIndex(), formal) << "shown once stored";
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.answerSetting("antwoordToon") == "zakelijk" && !model.saving(); }));
    EXPECT_EQ(tone->currentIndex(), formal);
    // The tone contributes its own sentence, followed by the typed text on a new line. The spaces
    // and the line break around the typed text are trimmed here, while the field holding the text
    // alone keeps them.
    EXPECT_EQ(*model.account().at("systeemPrompt").stringValue(), "Gebruik een formele toon.\nWees kort.");
    EXPECT_EQ(model.additionalSystemPrompt(), "  Wees kort.\n") << "kept as typed";
    // Saving the picker stored the typed text too, so there is nothing left to save.
    EXPECT_FALSE(tab->saveButton()->isEnabled());
    EXPECT_EQ(shown.notice()->text().toStdString(),
              l10n->text("SETTINGS.SNACKBAR_MESSAGES.PROFILE_PREFERENCE_UPDATED", {{"preference", l10n->text("DASHBOARD.ONBOARDING.TONE_LABEL")}}));

    // Ctrl+S saves the text alone.
    tab->extraEditor()->setFocus();
    tab->extraEditor()->setPlainText(QStringLiteral("Antwoord in het Engels."));
    // Sent to the editor, which has the focus, so the shortcut must work while a person is typing.
    QTest::keyClick(tab->extraEditor(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.additionalSystemPrompt() == "Antwoord in het Engels." && !model.saving(); }));
    // The sentence for the tone is still in front although only the text was saved: the prompt is
    // composed anew from both parts.
    EXPECT_EQ(*model.account().at("systeemPrompt").stringValue(), "Gebruik een formele toon.\nAntwoord in het Engels.");
    grab(shown, "settings-ai-answers.png");
}

// The editor takes the stored text when the tab is first seen, so an account read after the window
// was built still fills it; an edit then survives a later change of the account.
TEST_F(SettingsViewScreen, TheExtraInstructionsAreReadWhenTheTabIsFirstSeen)
{
    openWindow();
    ASSERT_NE(SettingsView::open(), nullptr);
    auto& shown = settingsWindow();
    ASSERT_NE(shown.tabs(), nullptr);
    auto* tab = shown.findChild<AISettingsTab*>();
    ASSERT_NE(tab, nullptr);
    // A precondition: if the AI tab had been in front already, the editor would have taken its
    // text before the account is changed below.
    ASSERT_FALSE(tab->isVisible()) << "the window opens on another tab";
    auto& model = SettingsModel::shared(*session->context());
    // A copy of the account, changed and handed to the model without a save. The same copy is used
    // again at the end of the test for the second change.
    auto account = model.account();
    account.insert_or_assign("aanvullendeSysteemPrompt", DesktopCore::AnyValue(std::string("Noem me Sam.")));
    model.setAccount(account);

    // The position comes from the list of shown tabs, as this depends on the interface mode.
    const auto ai = std::ranges::find(shown.shownTabs(), SettingsTab::ai) - shown.shownTabs().begin();
    shown.tabs()->setCurrentIndex(static_cast<int>(ai));
    TestSupport::settle();
    EXPECT_EQ(tab->extraEditor()->toPlainText(), QStringLiteral("Noem me Sam."));
    EXPECT_FALSE(tab->saveButton()->isEnabled()) << "the stored text, unchanged";

    // The editor stands on the text background in a rectangle with rounded corners, outlined in the
    // separator colour, its text 4 points in from the edge.
    auto* frame = tab->findChild<QWidget*>(QStringLiteral("aiExtraInstructionsFrame"));
    ASSERT_NE(frame, nullptr);
    // The editor fills the frame less 4 pixels on each side; this strip is where the outline and
    // the background around the text are drawn.
    EXPECT_EQ(tab->extraEditor()->geometry(), frame->rect().adjusted(4, 4, -4, -4));
    // Walks up through the parents and scrolls each scroll area on the way, so that the frame is
    // in view in the picture of the whole window.
    for (auto* scroll = frame->parentWidget(); scroll; scroll = scroll->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(scroll)) area->ensureWidgetVisible(frame);
    TestSupport::grab(shown, "settings-ai-extra-instructions.png");
    const auto drawn = frame->grab().toImage();
    // Two colours count as equal when the differences of red, green and blue add up to less than
    // 24. This leaves room for smoothed edges. Base and Mid have to be further apart than that for
    // the checks to tell them from each other.
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 24;
    };
    const auto colours = frame->palette();
    // Measured in the middle of an edge, well away from the rounded corners.
    const int middle = drawn.width() / 2;
    EXPECT_TRUE(near(drawn.pixelColor(middle, 0), colours.color(QPalette::Mid))) << "the outline, one pixel";
    EXPECT_TRUE(near(drawn.pixelColor(middle, 1), colours.color(QPalette::Base))) << "the text background inside it";
    EXPECT_TRUE(near(drawn.pixelColor(0, drawn.height() / 2), colours.color(QPalette::Mid)));
    // The outermost corner pixel must be neither background nor outline. With square corners it
    // would be the outline colour.
    EXPECT_FALSE(near(drawn.pixelColor(0, 0), colours.color(QPalette::Base))) << "the corner is rounded off";
    EXPECT_FALSE(near(drawn.pixelColor(0, 0), colours.color(QPalette::Mid)));
    // Two pixels in from the left is past the one-pixel outline and before the editor, which
    // begins at 4, so the colour seen here is painted by the frame itself.
    EXPECT_TRUE(near(drawn.pixelColor(2, drawn.height() / 2), colours.color(QPalette::Base))) << "the inset shows the background";
    // Under it the note in the callout size, smaller than the editor's title.
    auto* note = tab->findChild<QLabel*>(QStringLiteral("aiExtraInstructionsInfo"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text().toStdString(), l10n->text("SETTINGS.ADDITIONAL_SYSTEM_PROMPT_INFO_TEXT"));
    // QFontInfo gives the size of the font really used, so the two can be compared even if one was
    // set in points and the other in pixels.
    EXPECT_LT(QFontInfo(note->font()).pixelSize(), QFontInfo(tab->extraEditor()->font()).pixelSize());
    // The note's top is compared with the bottom edge of the frame, both mapped to the tab.
    EXPECT_GT(note->mapTo(tab, QPoint()).y(), frame->mapTo(tab, QPoint(0, frame->height())).y());
    // The sections' footers: secondary lines in the callout size.
    const std::string footers[] = {l10n->text("SETTINGS.CHOOSE_DEFAULT_AI_PROVIDER"),
                                   l10n->text("OPENAI_PROMPT_CACHE.INTRO") + " " + l10n->text("OPENAI_PROMPT_CACHE.WHAT"),
                                   l10n->text("DASHBOARD.ONBOARDING.SYSTEM_PROMPT_HINT")};
    for (const auto& expected : footers) {
        const auto labels = tab->findChildren<QLabel*>();
        // Exact comparison, so the second footer must be its two texts joined by one space in a
        // single label.
        const auto found = std::ranges::find_if(labels, [&](QLabel* label) { return label->text().toStdString() == expected; });
        ASSERT_NE(found, labels.end()) << expected;
        // Each footer is measured against the font of its own parent, in case the sections do not
        // share one font.
        EXPECT_DOUBLE_EQ((*found)->font().pointSizeF(), calloutFont((*found)->parentWidget()->font()).pointSizeF()) << expected;
        EXPECT_EQ((*found)->foregroundRole(), QPalette::PlaceholderText) << expected;
    }

    // An edit that is not saved, followed by a different stored text. Leaving the tab and coming
    // back gives it the occasion to read the account again, which it must not do over the person's
    // own words.
    tab->extraEditor()->setPlainText(QStringLiteral("Noem me Sam, kort."));
    account.insert_or_assign("aanvullendeSysteemPrompt", DesktopCore::AnyValue(std::string("Iets anders.")));
    model.setAccount(account);
    shown.tabs()->setCurrentIndex(0);
    shown.tabs()->setCurrentIndex(static_cast<int>(ai));
    TestSupport::settle();
    EXPECT_EQ(tab->extraEditor()->toPlainText(), QStringLiteral("Noem me Sam, kort.")) << "an unsaved edit survives";
    // The editor now differs from the changed account, so the edit can still be saved.
    EXPECT_TRUE(tab->saveButton()->isEnabled());
}

// With the window's chat runs, whose prompt-cache answer the AI tab hands over.
class SettingsWithChats : public SettingsViewScreen {
protected:
    // Set in the constructor, since googletest constructs the fixture before it calls SetUp and
    // the base can then read the setting when it prepares the session and the window.
    SettingsWithChats() { settings.runtime = Runtime::unreachableOllama; }
};

// Follows one answer to two places: the account, which the settings show and which other clients
// can change, and the window's chats, which take only an answer given in this window.
TEST_F(SettingsWithChats, ThePromptCacheSwitchTurnsOnceStoredAndTheWindowsChatsTakeTheAnswer)
{
    ASSERT_TRUE(userDefaults->set("native.settingsTab", DesktopCore::JSONValue("ai")));
    openWindow();
    ASSERT_NE(SettingsView::open(), nullptr);
    auto& shown = settingsWindow();
    auto& model = SettingsModel::shared(*session->context());
    auto* cache = shown.findChild<QCheckBox*>(QStringLiteral("aiPromptCache"));
    ASSERT_NE(cache, nullptr);
    EXPECT_FALSE(cache->isChecked());
    QTest::mouseClick(cache, Qt::LeftButton, {}, QPoint(8, cache->height() / 2));
    // The box is waited for and not the model: it turns only after the answer has been stored.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return cache->isChecked(); }));
    EXPECT_TRUE(model.promptCacheApproved());
    auto* consent = window->workspaceWindow()->promptCache();
    ASSERT_NE(consent, nullptr);
    // The same answer must have reached the window's consent object, which is checked field by
    // field on the next lines.
    ASSERT_TRUE(consent->choice().has_value()) << "handed to the window's chats";
    EXPECT_EQ(*(*consent->choice())["status"]->stringValue(), "approved");
    EXPECT_EQ(*(*consent->choice())["app"]->stringValue(), "macos");
    EXPECT_EQ((*consent->choice())["version"]->intValue(), std::optional<std::int64_t>(1));
    // The window and its coordinator must share one object. With two, an answer given in the
    // settings would not reach the chats.
    EXPECT_EQ(consent, window->workspaceWindow()->coordinator()->promptCache()) << "the coordinator keeps the chats' answer";

    // Another client of the same user declines: the settings follow, the chats keep the answer given here.
    auto other = backend().restClient();
    // The tenant is set before signing in, because the account belongs to this tenant.
    other->auth()->setTenantID("demoschool-tenant");
    ASSERT_TRUE(other->auth()->signInWithPassword(TestSupport::demoTeacher.email, TestSupport::demoTeacher.password));
    const auto declined = DesktopCore::OpenAIPromptCacheChoice::record(false, std::chrono::system_clock::now(), "macos");
    ASSERT_TRUE(other->firestore()->document("accounts/" + session->context()->uid).set({{"openAiPromptCache", declined}}, true));
    // Once the model shows the refusal, the change has arrived in this process. The check that the
    // chats still have their old answer therefore does not pass merely because it came too early.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !model.promptCacheApproved(); }));
    ASSERT_TRUE(consent->choice().has_value());
    EXPECT_EQ(*(*consent->choice())["status"]->stringValue(), "approved") << "only the window's own answers change it";
}

// For languages written from right to left. The platform given here applies the direction to the
// widgets, so choosing a language really mirrors the application.
class RightToLeftSettings : public SettingsViewScreen {
protected:
    // In the constructor for the same reason as in the fixture above: it must be in place before
    // SetUp runs.
    RightToLeftSettings() { settings.languagePlatform = std::make_shared<TestSupport::WidgetDirectionPlatform>(); }
    void TearDown() override
    {
        // The windows go first, so they are not laid out again when the direction changes on the
        // next line.
        SettingsViewScreen::TearDown();
        // The layout direction belongs to the whole application, so leaving it would mirror the
        // windows of later tests.
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }
};

TEST_F(RightToLeftSettings, ArabicMirrorsTheTabs)
{
    // Chosen before any window is built, so the windows are made mirrored from the start.
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    openWindow();
    ASSERT_NE(SettingsView::open(), nullptr);
    auto& shown = settingsWindow();
    ASSERT_NE(shown.tabs(), nullptr);
    auto* bar = shown.tabs()->tabBar();
    ASSERT_GE(bar->count(), 2);
    // In a mirrored bar the first tab has the largest x, so its centre must be to the right of the
    // last one's.
    EXPECT_GT(bar->tabRect(0).center().x(), bar->tabRect(bar->count() - 1).center().x()) << "the first tab leads on the right";
    EXPECT_EQ(bar->tabText(0).toStdString(), l10n->text("SETTINGS.GENERAL"));
    shown.tabs()->setCurrentIndex(1);
    const auto image = grab(shown, "settings-ai-ar.png");
    auto* cache = shown.findChild<QCheckBox*>(QStringLiteral("aiPromptCache"));
    ASSERT_NE(cache, nullptr);
    // A point 4 pixels from the right end of the check box, where the mirrored indicator sits,
    // must be in the right half of the window.
    EXPECT_GT(cache->mapTo(&shown, QPoint(cache->width() - 4, 0)).x(), shown.width() / 2) << "the switch's box on the right";
    // A provider's Latin name stands by its mark on the right, not across the card.
    auto* title = shown.findChild<QWidget*>(QStringLiteral("aiProvider_openai"))->findChild<QLabel*>(QStringLiteral("aiProviderTitle"));
    ASSERT_NE(title, nullptr);
    const auto titleArea = QRect(title->mapTo(&shown, QPoint()), title->size());
    // Latin text could stay on the left in a mirrored label. For a title 200 pixels wide, the last
    // 50 must contain ink and the first 100 none.
    EXPECT_GT(TestSupport::inkPixels(image, titleArea.adjusted(titleArea.width() * 3 / 4, 0, 0, 0)), 0);
    EXPECT_EQ(TestSupport::inkPixels(image, titleArea.adjusted(0, 0, -titleArea.width() / 2, 0)), 0);
    EXPECT_GT(TestSupport::inkCentre(image, image.rect()), 0);

    // The voice tab mirrors: each switch's box on the right of its name.
    const auto voice = std::ranges::find(shown.shownTabs(), SettingsTab::voice) - shown.shownTabs().begin();
    // The voice position was looked up by its name, as the advanced interface puts the AI tab
    // before it.
    shown.tabs()->setCurrentIndex(static_cast<int>(voice));
    const auto voicePicture = grab(shown, "settings-voice-ar.png");
    auto* dutch = shown.findChild<QCheckBox*>(QStringLiteral("settingsVoiceChatbot_nl"));
    ASSERT_NE(dutch, nullptr);
    const QRect row(dutch->mapTo(&shown, QPoint()), dutch->size());
    // The ink centre is measured within the row but compared with the middle of the window, so the
    // box and its name together must be on the right.
    EXPECT_GT(TestSupport::inkCentre(voicePicture, row), shown.width() / 2) << "the switch and its name stand on the right";
}

// --- End to end: the settings model over the REST client against korvane-backend ---

TEST_F(SettingsViewScreen, QuickChangesInTwoGroupsAndAnotherClientsWriteAllArrive)
{
    // No window is opened here: the model works from the signed-in session alone.
    auto& model = SettingsModel::shared(*session->context());
    const auto uid = session->context()->uid;
    // The email field can come only from the account document, so its presence means the first
    // snapshot has arrived.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.account().contains("email"); }))
        << model.listening() << " " << model.account().size();
    // Counts the finished saves. Both callbacks hold it by reference, so the test waits for the
    // second before going on.
    int finished = 0;
    const std::string updated = "SETTINGS.SNACKBAR_MESSAGES.PROFILE_PREFERENCE_UPDATED";
    // The two saves are started one right after the other, the second before the first can have
    // finished. Each changes its own field, and both affect the composed prompt.
    model.saveAnswerStyle("antwoordToon", "zakelijk", std::nullopt, updated, {}, [&](bool) { ++finished; });
    model.saveAnswerStyle("antwoordEmojis", "graag", std::nullopt, updated, {}, [&](bool) { ++finished; });
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return finished == 2; }));
    // Read from the backend and not from the model, to see what the two saves left there together.
    const auto snapshot = backend().local->firestore()->document("accounts/" + uid).get();
    ASSERT_TRUE(snapshot);
    const auto data = snapshot->data();
    EXPECT_EQ(*data.at("antwoordToon").stringValue(), "zakelijk");
    EXPECT_EQ(*data.at("antwoordEmojis").stringValue(), "graag");
    // The composed prompt is the field both saves write. Stored and local text must agree, or the
    // last write would have been composed without the other group's change.
    EXPECT_EQ(*data.at("systeemPrompt").stringValue(), *model.account().at("systeemPrompt").stringValue());

    // Another client of the same user writes; the listener brings it.
    auto other = backend().restClient();
    other->auth()->setTenantID("demoschool-tenant");
    ASSERT_TRUE(other->auth()->signInWithPassword(TestSupport::demoTeacher.email, TestSupport::demoTeacher.password));
    ASSERT_TRUE(other->firestore()->document("accounts/" + uid).set({{"antwoordOpmaak", DesktopCore::AnyValue("stappen")}}, true));
    // The model is never told of this write; the value can only come in through its listener.
    EXPECT_TRUE(KorvaneTests::processEventsUntil([&] { return model.answerSetting("antwoordOpmaak") == "stappen"; }));

    // Another user's document is not theirs to write.
    EXPECT_FALSE(other->firestore()->document("accounts/demo-leerling").set({{"antwoordToon", DesktopCore::AnyValue("kort")}}, true));
}

// Each signed-in context has its own model, and the earlier one stays alive after another user
// signs in. The reference to the teacher's model is therefore still usable below, to show that it
// has stopped listening.
TEST_F(SettingsViewScreen, ANewUsersSignInStopsTheFirstListener)
{
    auto& teacher = SettingsModel::shared(*session->context());
    // Copied out now, because after the next sign-in the session's context is the pupil's.
    const auto teacherUid = session->context()->uid;
    EXPECT_TRUE(teacher.listening());
    ASSERT_TRUE(signIn(TestSupport::demoPupil));
    auto& pupil = SettingsModel::shared(*session->context());
    EXPECT_NE(&pupil, &teacher);
    EXPECT_TRUE(pupil.listening());
    EXPECT_FALSE(teacher.listening()) << "no listener under the pupil's credentials";
    // Written before the pupil's document, through the backend and not a client, so neither model
    // knows of it beforehand.
    ASSERT_TRUE(backend().local->firestore()->document("accounts/" + teacherUid).set({{"antwoordToon", DesktopCore::AnyValue("coachend")}}, true));
    ASSERT_TRUE(backend().local->firestore()->document("accounts/" + session->context()->uid).set({{"antwoordToon", DesktopCore::AnyValue("kort")}}, true));
    // The pupil's later write serves as a marker: once it has arrived, listeners have had their
    // turn, and the teacher's earlier write would have been due as well. Without such a marker the
    // last check could pass simply by looking too soon.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return pupil.answerSetting("antwoordToon") == "kort"; }));
    EXPECT_NE(teacher.answerSetting("antwoordToon"), "coachend");
}

} // namespace
} // namespace Korvane
