// The GitHub tab over the window host's own device flow against the fake GitHub server (HTTPS with
// the test authority): connecting goes pending → connected, Copy puts the code on the X clipboard,
// Disconnect removes the credential from gnome-keyring. Runs inside a private D-Bus session with an
// unlocked keyring and an Xvfb display (see the test's command).

#include "Korvane/Browser/DesktopAgentHost.h"
#include "Korvane/GitHub/GitHubConnectionModel.h"
#include "Korvane/GitHub/GitHubConnectionPanel.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Settings/GitHubSettingsTab.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/KorvaneTests.h"

#include "DesktopCore/HttpClient.h"
#include "DesktopCore/KeychainSecrets.h"
#include "DesktopCore/SecretServiceStore.h"
#include "DesktopCore/UserDefaults.h"
#include "ToolsGit/GitHubCredentialStore.h"

#include "support/FakeGitHubServer.h"
#include "support/ManualClock.h"
#include "support/SignedInWindow.h"
#include "support/SymbolInk.h"
#include "support/TemporaryFolder.h"
#include "support/WidgetApplication.h"
#include "support/WidgetDirectionPlatform.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using ToolsGit::GitHubAuthState;

using TestSupport::application;

// Takes the addresses the program would open in the browser.
class OpenedPages : public QObject {
    Q_OBJECT

public:
    // Qt calls the handler by its slot's name, which is why the class needs Q_OBJECT, a slot
    // called "open" and the moc include at the end. The handler holds for https in the whole
    // process.
    OpenedPages() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    // Taken away again, so that no later https address is sent to an object that is gone.
    ~OpenedPages() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    std::vector<std::string> pages;

public Q_SLOTS:
    void open(const QUrl& address) { pages.push_back(address.toString().toStdString()); }
};

// Each test gets a host whose requests go to the fake server, whose clock stands still until
// moved, and whose secrets lie in the session's real keyring.
class GitHubTab : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip returns before the host is made. TearDown still runs after it and so has to
        // cope with a null host.
        if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "needs the X display and the session bus its command starts";
        application();
        // The replies for code, token and account are laid down before any request is made. The
        // interval of 5 seconds is what the connecting test later moves the clock by.
        github.setDeviceCodeReply({200, R"({"device_code":"dc-1","user_code":"WDJB-MJHT","verification_uri":"https://github.com/login/device",)"
                                        R"("interval":5,"expires_in":900})", {}});
        github.queueTokenReply({200, R"({"access_token":"gho_fake_token","token_type":"bearer","scope":"repo"})", {}});
        github.setUserReply({200, R"({"login":"ada-lovelace","id":42})", {}});
        DesktopAgentHost::GitHubSettings settings;
        // The same store object serves the host and stored(), so the test looks where the host
        // writes.
        settings.secrets = secrets;
        settings.keychainService = "test.korvane.settings";
        settings.account = scope;
        // The client and the authority's path are captured by value, so the function stays usable
        // for as long as the host keeps it. The request is a copy, to which the fake server's
        // authority is added; without that its HTTPS certificate would not be accepted.
        settings.transport = [http = std::make_shared<DesktopCore::HttpClient>(), authority = github.authorityFile()](
                                 DesktopCore::HttpRequest request, const DesktopCore::CancellationToken& token) {
            request.certificateAuthorities = authority;
            return http->send(request, token);
        };
        settings.clock = clock;
        settings.endpoints = {github.base(), github.base(), "github.com"};
        // Records the address instead of starting a browser. This is the host's own way out; pages
        // opened through QDesktopServices are caught by OpenedPages.
        settings.openURL = [this](const std::string& address) { opened.push_back(address); };
        host = std::make_unique<DesktopAgentHost>(std::move(settings));

        language = std::make_shared<TranslationLanguage>(std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json"),
                                                         std::make_shared<TestSupport::WidgetDirectionPlatform>(), TranslationCatalogs::shared());
        l10n = std::make_unique<L10n>(language);
    }
    void TearDown() override
    {
        // The tab uses the host's connection and the translations by reference or pointer, so it
        // goes first.
        tab.reset();
        // Removes the credential even when a test stopped halfway; the keyring is shared by the
        // tests and would carry it into the next one.
        if (host && host->github()) host->github()->disconnect();
        // The layout direction belongs to the whole application, and the Arabic test turns it
        // round.
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    }

    GitHubSettingsTab& open()
    {
        tab = std::make_unique<GitHubSettingsTab>(host->github(), *l10n);
        tab->resize(640, 340);
        tab->show();
        return *tab;
    }
    // Reads the keyring directly and not through the model, so it shows what was really kept. The
    // service is the configured name with ".github" added.
    std::optional<DesktopCore::Bytes> stored() const
    {
        return DesktopCore::KeychainSecrets::read(*secrets, "test.korvane.settings.github",
                                                  ToolsGit::KeychainGitHubCredentialStore::accountName(scope));
    }

    // Declared before the fake server, which is given a path inside it while the members are being
    // made.
    TestSupport::TemporaryFolder folder;
    TestSupport::FakeGitHubServer github{(folder.path() / "authority.pem").string()};
    std::shared_ptr<DesktopCore::SecretServiceStore> secrets = std::make_shared<DesktopCore::SecretServiceStore>();
    std::shared_ptr<DesktopCore::ManualClock> clock = std::make_shared<DesktopCore::ManualClock>();
    DesktopAgent::AccountScope scope{"u1", "demoschool", "production"};
    std::vector<std::string> opened;
    std::unique_ptr<DesktopAgentHost> host;
    std::shared_ptr<TranslationLanguage> language;
    std::unique_ptr<L10n> l10n;
    // Declared last and so destroyed first, before the host and the translations it was built
    // with.
    std::unique_ptr<GitHubSettingsTab> tab;
};

TEST_F(GitHubTab, ConnectsThroughTheCodeCopiesItAndDisconnectRemovesTheKeyringItem)
{
    auto& shown = open();
    auto& model = shown.model();
    auto& panel = shown.panel();
    // The first state arrives through the event loop, so nothing is clicked until it is there.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.state().as<GitHubAuthState::Disconnected>() != nullptr; }));
    EXPECT_FALSE(panel.connectButton()->isHidden());
    EXPECT_EQ(panel.statusLabel()->text().toStdString(), l10n->text("DESKTOP_GITHUB.DESCRIPTION"));

    panel.connectButton()->click();
    // Checked before any event is processed, so the click itself must disable the button; a quick
    // second click then finds it closed.
    EXPECT_FALSE(panel.connectButton()->isEnabled()) << "busy while the request runs";
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.state().as<GitHubAuthState::Pending>() != nullptr; }));
    EXPECT_EQ(opened, std::vector<std::string>{"https://github.com/login/device"});
    EXPECT_EQ(panel.codeLabel()->text(), QStringLiteral("WDJB-MJHT"));
    // The characters are set apart so that a screen reader spells the code instead of trying to
    // read it as words.
    EXPECT_EQ(panel.codeLabel()->accessibleName(), QStringLiteral("W D J B - M J H T"));
    EXPECT_FALSE(panel.copyButton()->isHidden());
    TestSupport::grab(shown, "settings-github-pending.png");

    // Copy: the code on the X clipboard, as another program reads it.
    panel.copyButton()->click();
    EXPECT_EQ(panel.copyButton()->text().toStdString(), l10n->text("DESKTOP_GITHUB.CODE_COPIED"));
    // On X11 the program that copied hands the text over only when another asks for it. This
    // process must therefore keep handling events while xclip runs; a blocking wait would leave
    // xclip without an answer.
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return xclip.state() == QProcess::NotRunning; }, std::chrono::seconds(10)))
        << "xclip answers while this program serves the clipboard";
    EXPECT_EQ(xclip.readAllStandardOutput(), QByteArray("WDJB-MJHT"));

    // GitHub's interval passes: the token, the account, the keyring item.
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(std::chrono::seconds(5));
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.state().as<GitHubAuthState::Connected>() != nullptr; }))
        << model.errorKey().toStdString();
    EXPECT_EQ(panel.connectedLabel()->text().toStdString(), l10n->text("DESKTOP_GITHUB.CONNECTED_AS", {{"login", "ada-lovelace"}}));
    EXPECT_FALSE(panel.footerLabel()->isHidden());
    // The revoke hint is the section's footer, in the callout size under the normal rows.
    EXPECT_EQ(panel.footerLabel()->font().pointSizeF(), calloutFont(panel.connectedLabel()->font()).pointSizeF());
    EXPECT_TRUE(stored().has_value()) << "the token is kept in the Secret Service";
    TestSupport::grab(shown, "settings-github-connected.png");

    panel.disconnectButton()->click();
    // Waits for both the state and the end of the work, so the keyring is read after the removal
    // and not during it.
    ASSERT_TRUE(KorvaneTests::processEventsUntil(
        [&] { return !model.busy() && model.state().as<GitHubAuthState::Disconnected>() != nullptr; }));
    EXPECT_FALSE(stored().has_value()) << "Disconnect removes the item from the keyring";
    EXPECT_FALSE(model.copied() && panel.copyButton()->isVisible());
}

TEST_F(GitHubTab, ReturnConnectsOnceAndThenOpensTheCodePage)
{
    auto& shown = open();
    auto& model = shown.model();
    // Qt matches window shortcuts against the active window, so the tab is made active before keys
    // are sent.
    QApplication::setActiveWindow(&shown);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.state().as<GitHubAuthState::Disconnected>() != nullptr; }));
    OpenedPages pages;

    QTest::keyClick(&shown, Qt::Key_Return);
    // Read straight after the key, with no events processed between, so the next key is certain to
    // fall in the busy time.
    ASSERT_TRUE(model.busy()) << "Return connects";
    QTest::keyClick(&shown, Qt::Key_Return);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.state().as<GitHubAuthState::Pending>() != nullptr; }));
    EXPECT_EQ(github.requests("/login/device/code").size(), 1u) << "a second Return while busy starts nothing";

    // Pending: Enter (as Return) opens GitHub's code page.
    QTest::keyClick(&shown, Qt::Key_Enter);
    // Holds exactly one page, the one Enter opened. The page opened when the code arrived went
    // through the host's openURL and is in "opened" instead.
    EXPECT_EQ(pages.pages, std::vector<std::string>{"https://github.com/login/device"});
    EXPECT_EQ(github.requests("/login/device/code").size(), 1u);
    // The clock was never moved, so the flow is still waiting for its first interval and has to be
    // ended here.
    model.cancelFlow();
}

TEST_F(GitHubTab, AFailedRequestShowsItsCodeAndArabicKeepsTheCodeLeftToRight)
{
    // Replaces the reply from SetUp before the first request goes out.
    github.setDeviceCodeReply({500, "{}", {}});
    // Chosen before the tab is built, so its widgets start out right to left. The check after it
    // is fatal because the rest of the test rests on that direction.
    language->choose("ar");
    ASSERT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    auto& shown = open();
    auto& panel = shown.panel();
    // Lets the tab finish its first load, since a click during that time would find the model
    // busy.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !shown.model().busy(); }));
    panel.connectButton()->click();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return panel.errorLabel()->isVisibleTo(&panel); }));
    EXPECT_EQ(panel.errorLabel()->text().toStdString(), l10n->text("DESKTOP_GITHUB.ERROR.failed"));
    // The warning symbol is red as its text.
    auto* symbol = panel.findChild<QLabel*>(QStringLiteral("githubErrorSymbol"));
    ASSERT_NE(symbol, nullptr);
    // The expected colour is worked out from the symbol's own palette, so the check does not
    // depend on a light or dark theme.
    EXPECT_EQ(TestSupport::symbolInk(symbol->pixmap()).rgb(), Appearance::tone(Appearance::Tone::error, symbol->palette()).rgb());

    // This reply leaves out "interval" and "expires_in", and the flow must still reach the pending
    // state without them.
    github.setDeviceCodeReply({200, R"({"device_code":"dc-2","user_code":"ABCD-2345","verification_uri":"https://github.com/login/device"})", {}});
    panel.connectButton()->click();
    // Checked before any event is processed, so the click clears the message and not the server's
    // answer.
    EXPECT_FALSE(panel.errorLabel()->isVisibleTo(&panel)) << "a new attempt clears the old failure at once";
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return shown.model().state().as<GitHubAuthState::Pending>() != nullptr; }));
    // Only the label is set apart from the language; the tab around it stays right to left.
    EXPECT_EQ(panel.codeLabel()->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(shown.layoutDirection(), Qt::RightToLeft);
    const auto picture = TestSupport::grab(shown, "settings-github-ar.png");
    // The code's first character sits left of its last, as written.
    const auto code = panel.codeLabel()->geometry().translated(panel.mapTo(&shown, QPoint()));
    // Cuts the label's area into two halves of equal width. Ink in both shows that the code is
    // really painted across the label and not cut off at one side.
    const QRect left(code.left(), code.top(), code.width() / 2, code.height());
    const QRect right(code.center().x(), code.top(), code.width() / 2, code.height());
    EXPECT_GT(TestSupport::inkPixels(picture, left), 0);
    EXPECT_GT(TestSupport::inkPixels(picture, right), 0);
    // The flow is still pending at this point, so it is ended before the tab and the host are
    // taken down.
    shown.model().cancelFlow();
}

} // namespace
} // namespace Korvane

#include "GitHubTabTests.moc"
