// What a person does in the browser while the application waits, against korvane-backend with the demo
// seed as `make run` serves it: the browser sign-in from the first screen, and the connector, tool-server
// and drive sign-ins through the backend's own consent page.

#include "Korvane/App/RootView.h"
#include "Korvane/Connectors/BrowserOpener.h"
#include "Korvane/Connectors/OAuthReturnInbox.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Files/DriveUploadSheet.h"
#include "Korvane/Files/FilesContent.h"
#include "Korvane/Files/FileTableModel.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Session/SessionFixture.h"
#include "Korvane/Settings/ConnectionsSettingsTab.h"
#include "Korvane/Settings/SettingsTabScreen.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Window/SidebarModel.h"
#include "Korvane/Window/SidebarView.h"

#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/DriveUploadFunctions.h"
#include "CloudBackend/Server/IntegrationFunctions.h"
#include "DesktopCore/HttpClient.h"

#include "support/AuthorizationServer.h"
#include "support/SignedInWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Korvane;
using SessionTesting::browserRequest;
using SessionTesting::finish;
using SessionTesting::spinUntil;

// What the browser is sent on to: the Location header of a reply.
std::string location(const std::string& reply)
{
    // Returns an empty string when the reply has no such header. The 12 is the length of the
    // searched text: two characters of line end and ten of the header's name, colon and space.
    const auto at = reply.find("\r\nLocation: ");
    if (at == std::string::npos) return {};
    const auto start = at + 12;
    return reply.substr(start, reply.find("\r\n", start) - start);
}

// The part of the address that goes into an HTTP request line. Path and query stay
// percent-encoded, so values such as the state reach the server exactly as the application wrote
// them.
std::string target(const QUrl& url)
{
    return url.path(QUrl::FullyEncoded).toStdString() + "?" + url.query(QUrl::FullyEncoded).toStdString();
}

// The address has to name its port; QUrl does not fill in a scheme's default one.
quint16 portOf(const std::string& address)
{
    return static_cast<quint16>(QUrl(QString::fromStdString(address)).port());
}

class BrowserStepsWindow : public TestSupport::SignedInWindowTest {
protected:
    // Set in the constructor because GoogleTest runs it before SetUp(), so the base fixture
    // already finds the choice when it prepares the test.
    BrowserStepsWindow() { settings.signedIn = false; }

    // The widgets go first, since RootView was built on the session and the texts by reference.
    // Deleting the frame deletes its child, the root view, and the QPointer becomes null by
    // itself.
    void TearDown() override
    {
        frame.reset();
        QApplication::processEvents();
        SignedInWindowTest::TearDown();
    }

    // The session of the first screen, its browser pages served by the backend as under `make run`;
    // what it opens in the browser lands in `opened`.
    void makeSession()
    {
        auto services = backend().sessionServices(rest, defaults.defaults());
        // The address and the opener have to be replaced before the services are moved into the
        // session. The opener reports success without starting a browser, so the test can play the
        // browser's part with the recorded page.
        services.webOrigin = backend().server->address();
        services.openBrowser = [this](const QUrl& url) {
            opened.push_back(url);
            return true;
        };
        session = std::make_unique<DesktopSession>(std::move(services));
        // The session's start has to complete before the settings are bound to it.
        ASSERT_TRUE(finish([this](auto done) { session->start(done); }));
        bindSettingsToSession();
    }

    // Needs makeSession() first, as it dereferences the session. It returns once the login screen
    // is the content, so a test can look for its buttons straight away.
    RootView& showRoot()
    {
        frame = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(frame.get());
        layout->setContentsMargins(0, 0, 0, 0);
        root = new RootView(*session, nullptr, *l10n, defaults.defaults(), NativeBrand::school, {}, frame.get());
        layout->addWidget(root);
        frame->resize(1300, 820);
        frame->show();
        // EXPECT instead of ASSERT, because a GoogleTest ASSERT can only be used in a function
        // that returns void.
        EXPECT_TRUE(spinUntil([&] { return root->content() == RootView::Content::login; }));
        return *root;
    }

    // Pages in the order in which the application asked for them.
    std::vector<QUrl> opened;
    std::unique_ptr<QWidget> frame;
    // Owned by the frame through Qt's parent relation, so it is only watched here.
    QPointer<RootView> root;
};

// Pressed before a school is chosen, the browser's page asks for one, and the teacher's password
// then signs the teacher in to that school.
TEST_F(BrowserStepsWindow, TheBrowserSignInFromTheFirstScreenChoosesTheSchoolOnItsPage)
{
    makeSession();
    auto& shown = showRoot();
    auto* button = shown.findChild<QPushButton*>(QStringLiteral("loginWithBrowser"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !opened.empty(); }));
    const QUrl page = opened.front();
    // The query of the opened page carries the port, state and challenge of this sign-in attempt;
    // the form below has to send the same values back.
    const QUrlQuery asked(page);
    EXPECT_FALSE(asked.hasQueryItem(QStringLiteral("tenant"))) << "no school was chosen";

    const auto backendPort = portOf(backend().server->address());
    // Fetched directly from the backend's port, as a raw reply whose first line holds the status.
    const auto form = browserRequest(backendPort, target(page));
    ASSERT_TRUE(form.starts_with("HTTP/1.1 200")) << form;
    EXPECT_NE(form.find("<select name=\"tenant\""), std::string::npos) << "the page asks for the school";
    EXPECT_NE(form.find("<option value=\"demoschool\">Demoschool</option>"), std::string::npos) << form;

    // Fills in the page's form as the teacher would and returns the raw reply. Only the school and
    // the password vary, so the two posts below belong to the same attempt and differ in the
    // school alone.
    const auto posted = [&](const char* tenant, const char* password) {
        QUrlQuery fields;
        for (const auto* name : {"port", "state", "challenge"})
            fields.addQueryItem(QString::fromLatin1(name), asked.queryItemValue(QString::fromLatin1(name)));
        fields.addQueryItem(QStringLiteral("chosen"), QStringLiteral("1"));
        fields.addQueryItem(QStringLiteral("tenant"), QString::fromLatin1(tenant));
        fields.addQueryItem(QStringLiteral("email"), QString::fromLatin1(TestSupport::demoTeacher.email));
        fields.addQueryItem(QStringLiteral("password"), QString::fromLatin1(password));
        return browserRequest(backendPort, "/desktop-koppelen", fields.query(QUrl::FullyEncoded).toStdString());
    };
    // Sent without a school the page asks again, the choice still offered.
    const auto unchosen = posted("", TestSupport::demoTeacher.password);
    // The password is right in this post, so the refusal comes from the missing school.
    EXPECT_TRUE(unchosen.starts_with("HTTP/1.1 401")) << unchosen;
    EXPECT_NE(unchosen.find("Kies je school."), std::string::npos) << unchosen;
    EXPECT_NE(unchosen.find("<select name=\"tenant\""), std::string::npos);

    const auto accepted = posted("demoschool", TestSupport::demoTeacher.password);
    ASSERT_TRUE(accepted.starts_with("HTTP/1.1 303")) << accepted;
    const QUrl callback(QString::fromStdString(location(accepted)));
    // The redirect has to lead to the port the application named when it opened the page, as that
    // is where it waits for the answer.
    ASSERT_EQ(callback.port(), asked.queryItemValue(QStringLiteral("port")).toInt());
    // Following the redirect is what brings the result to the application; until then only the
    // backend knows that the password was accepted.
    const auto returned = browserRequest(static_cast<quint16>(callback.port()), target(callback));
    EXPECT_TRUE(returned.starts_with("HTTP/1.1 302")) << returned;

    // The session finishes signing in after the browser has its reply, so the phase is waited for.
    // On failure the session's own error message is shown.
    ASSERT_TRUE(spinUntil([&] { return session->phase() == DesktopSession::Phase::signedIn; }))
        << session->errorMessage().value_or("");
    EXPECT_EQ(session->context()->tenant.tenant, "demoschool");
    EXPECT_EQ(session->context()->uid, "demo-docent");
}

// While a test runs, the edition's functions are korvane-backend's, as the edition settings of
// `make run` say, so the application opens the backend's own sign-in pages.
class LocalDeployment {
public:
    // Keeps the deployment in force before replacing it, and the destructor puts that one back.
    // The object therefore has to live as long as anything in the test reads the functions'
    // address.
    explicit LocalDeployment(const Korvane::SessionTesting::ServedBackend& served) : saved_(NativeBrand::current().deployment())
    {
        // Starts from a copy so that only the functions' address changes and the edition's other
        // settings stay.
        auto local = saved_;
        local.functionsBaseURL = served.server->functionsBase() + "/" + served.local->options().projectID + "/europe-west1";
        NativeBrand::setDeployment(NativeBrand::current(), local);
    }
    ~LocalDeployment() { NativeBrand::setDeployment(NativeBrand::current(), saved_); }
    // Not copyable, since a copy's destructor would restore the saved deployment while the first
    // object still needs the local one.
    LocalDeployment(const LocalDeployment&) = delete;
    LocalDeployment& operator=(const LocalDeployment&) = delete;

private:
    NativeBrand::Deployment saved_;
};

// The browser's steps on the backend's consent page: it names what is asked, Allow sends the browser
// to the backend's callback, and that on to the application's own address, which the desktop hands over.
::testing::AssertionResult allowInTheBrowser(const QUrl& page, const std::string& callbackBase, const char* scope)
{
    // The same client makes each request, from the consent page to the callback, as one browser
    // would.
    DesktopCore::HttpClient browser;
    DesktopCore::HttpRequest request;
    request.url = page.toString(QUrl::FullyEncoded).toStdString();
    const auto shown = browser.send(request);
    if (!shown || shown->status != 200) return ::testing::AssertionFailure() << "no consent page at " << request.url;
    // A null scope skips this check. The whole list item is compared, so "Mail.Read" is not
    // satisfied by a longer scope that merely begins with it.
    if (scope && shown->body.find(std::string("<li>") + scope + "</li>") == std::string::npos)
        return ::testing::AssertionFailure() << "the page does not name " << scope << ": " << shown->body;
    const auto callback = TestSupport::decideDemoConsent(browser, request.url);
    // Only the beginning is compared, because the address goes on with values that belong to this
    // attempt.
    if (!callback.starts_with(callbackBase)) return ::testing::AssertionFailure() << "Allow led to " << callback;
    const auto back = TestSupport::redirectOf(browser, callback, {});
    if (!back.starts_with("school-desktop://oauth-return?attempt=")) return ::testing::AssertionFailure() << "the callback led to " << back;
    // Takes the place of the desktop, which would open the application with this address. Each
    // failure above names the step it happened in, so a broken round trip shows where it stopped.
    if (!OAuthReturnInbox::shared().handle(QString::fromStdString(back))) return ::testing::AssertionFailure() << "the inbox refused " << back;
    return ::testing::AssertionSuccess();
}

// Uses the backend's own function for the address, so the tests follow it if its form changes.
std::string callbackBase(const Korvane::SessionTesting::ServedBackend& served)
{
    return CloudBackend::oauthCallbackAddress(served.server->functionsBase(), served.local->options().projectID);
}

// The connections tab of the signed-in teacher, the backend's OAuth functions as korvane-backend
// registers them without a named authorization server.
class ConnectionsSignIn : public SettingsTabScreen {
protected:
    void SetUp() override
    {
        // The base comes first, because the lines after it need the running backend.
        SettingsTabScreen::SetUp();
        CloudBackend::registerIntegrationFunctions(*backend().local);
        TestSupport::registerDemoOAuthFunctions(*backend().local, *backend().server, *backend().authorization);
        // The organisation's limits let staff use tool servers.
        ASSERT_TRUE(backend().local->firestore("demoschool")->document("limieten/standaard").set({{"medewerkerMcpToegang", true}}, true));
        deployment = std::make_unique<LocalDeployment>(backend());
        // Records the page instead of opening a browser. The function captures this fixture, so
        // TearDown() has to remove it.
        SettingsModel::setBrowserOpener([this](const QUrl& address) { opened.push_back(address); });
    }
    // Undoes SetUp() in reverse: the opener first, then the edition's deployment, and the base
    // fixture last.
    void TearDown() override
    {
        SettingsModel::setBrowserOpener({});
        deployment.reset();
        SettingsTabScreen::TearDown();
    }

    // A pointer, so that the replacement starts in SetUp(), when the backend has an address, and
    // ends before the base's teardown.
    std::unique_ptr<LocalDeployment> deployment;
    // The connector's page comes first and the tool server's second; the test waits for sizes 1
    // and 2 to tell them apart.
    std::vector<QUrl> opened;
};

// Goes through two sign-ins in one window: a connector switched on by its checkbox, then a tool
// server chosen from the catalogue. Each must open exactly one more page and takes effect only
// after the browser's answer has come back.
TEST_F(ConnectionsSignIn, OutlookAndACataloguePresetSignInThroughTheBackendsConsentPage)
{
    openWindow();
    auto& content = tabContent(openTab("connections"));
    auto& model = SettingsModel::shared(*session->context());
    // Access to tool servers comes from the limits document written in SetUp(), so this wait also
    // shows that the model has read it.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.integrationsLoaded() && model.hasMcpAccess(); }));
    TestSupport::settle();

    // The connector: its switch, the consent's Continue, the browser's Allow, and the switch stays on.
    QCheckBox* outlook = nullptr;
    // The switch is looked up again in each round, and counts only once it is enabled, as a click
    // on a disabled one does nothing.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] {
        outlook = TestSupport::widgetWithText<QCheckBox>(content, QStringLiteral("Outlook"));
        return outlook && outlook->isEnabled();
    }));
    outlook->click();
    QMessageBox* consent = nullptr;
    // Searches all widgets of the application, so it does not matter which window the dialog
    // belongs to. The object name and visibility keep other message boxes out.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] {
        for (auto* top : QApplication::allWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->objectName() == QStringLiteral("connectorConsent") && box->isVisible())
                consent = box;
        return consent != nullptr;
    }));
    // The button is recognised by its translated text with the provider filled in. If none
    // matches, nothing is clicked and the wait for the browser page below fails.
    const auto proceed = QString::fromStdString(l10n->text("MCP.CONSENT.CONTINUE", {{"provider", "Microsoft"}}));
    for (auto* button : consent->buttons())
        if (button->text() == proceed) button->click();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return opened.size() == 1; }))
        << "the browser opens; notice: " << model.notice().value_or("");
    // Position 0 means that the address begins with the backend's own authorization page, so the
    // local deployment is in use.
    EXPECT_EQ(opened.front().toString().toStdString().find(backend().server->address() + "/oauth/authorize?"), 0u)
        << opened.front().toString().toStdString();
    ASSERT_TRUE(allowInTheBrowser(opened.front(), callbackBase(backend()), "Mail.Read"));
    // The whole list is compared, so the sign-in must have switched on this connector and no
    // other.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.enabledConnectorTypes() == std::vector<std::string>{"outlook_email"}; }))
        << model.notice().value_or("");
    EXPECT_TRUE(model.connectedProviders().contains("Microsoft"));
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] {
        return TestSupport::widgetWithText<QLabel>(content, QString::fromStdString(l10n->text("SETTINGS.INTEGRATIONS.CONNECTED"))) != nullptr;
    }));

    // The tool server: a demo catalogue preset that signs in through the browser becomes the teacher's own.
    const NativeSettingsCatalog::Preset preset{"notion", "Notion", "", NativeSettingsCatalog::Preset::Template{{}, {}, {}, "oauth"}};
    // findChild() looks only below the widget, so the content itself is tried as well in case it
    // is the tab.
    auto* tab = content.findChild<ConnectionsSettingsTab*>();
    if (!tab) tab = qobject_cast<ConnectionsSettingsTab*>(&content);
    ASSERT_NE(tab, nullptr);
    // Hands over the choice directly, as if it had been made in the store's sheet, which is not
    // opened here.
    tab->choose({MCPStoreSheet::Choice::Kind::remote, {}, preset});
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return opened.size() == 2; })) << model.notice().value_or("");
    ASSERT_TRUE(allowInTheBrowser(opened.back(), callbackBase(backend()), nullptr));
    // Waits for the server to be listed and for saving to end, so the name and the notice below
    // are read from a finished save.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !model.saving() && !model.personalRemoteServers().empty(); }))
        << model.notice().value_or("");
    EXPECT_EQ(*model.personalRemoteServers().front().at("name").stringValue(), "Notion");
    EXPECT_EQ(model.notice(), std::optional(l10n->text("SETTINGS.INTEGRATIONS.SAVED")));
    // Looking within the personal section shows that the server became the teacher's own; the same
    // name elsewhere on the tab would not count.
    auto& personal = *content.findChild<QWidget*>(QStringLiteral("connectionsPersonal"));
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] {
        auto* row = TestSupport::widgetWithText<QCheckBox>(personal, QStringLiteral("Notion"));
        return row && row->isChecked();
    }));
    TestSupport::grab(content, "browser-steps-connections.png");
}

// The file manager of the signed-in teacher, the drive upload's functions and the OAuth functions as
// korvane-backend registers them.
class DriveSignIn : public TestSupport::SignedInWindowTest {
protected:
    // Runs once for the suite, so the functions are registered once for all its tests. It hides
    // the base's function of the same name, which therefore has to be called here, before the
    // backend is used.
    static void SetUpTestSuite()
    {
        SignedInWindowTest::SetUpTestSuite();
        serveChatRuns();
        TestSupport::registerDemoOAuthFunctions(*backend().local, *backend().server, *backend().authorization);
        CloudBackend::registerDriveUploadFunctions(*backend().local);
    }
    void SetUp() override
    {
        SignedInWindowTest::SetUp();
        // Made anew for each test, unlike the functions above, because the edition's settings must
        // be back in place after each one.
        deployment = std::make_unique<LocalDeployment>(backend());
        setBrowserOpener([this](const QUrl& address) { opened.push_back(address); });
    }
    void TearDown() override
    {
        // The opener captures this fixture, so it is removed before the fixture goes away.
        setBrowserOpener({});
        deployment.reset();
        SignedInWindowTest::TearDown();
    }

    std::unique_ptr<LocalDeployment> deployment;
    std::vector<QUrl> opened;
};

// Follows one file from the sidebar to the drive: open the file manager, select the row, upload,
// agree to the consent and allow it in the browser. Each step waits for what the next one touches,
// since the lists and dialogs appear while events run.
TEST_F(DriveSignIn, AFileGoesToTheDriveAfterConsentAndTheBackendsConsentPage)
{
    const std::string id = "demo-bestand-01";
    // Puts content in storage under
    // tenantDocs/demoschool/userDocs/demo-docent/files/demo-bestand-01/demo-bestand-01.pdf. The
    // row with this id has to be in the file list already; only its bytes are added here.
    ASSERT_TRUE(backend().local->storage()->upload("tenantDocs/demoschool/userDocs/demo-docent/files/" + id + "/" + id + ".pdf",
                                                   DesktopCore::Bytes{'%', 'P', 'D', 'F'}, "application/pdf", {}, {}));
    auto& shown = openWindow();
    auto* list = shown.sidebar()->list();
    auto* sidebar = shown.sidebar()->model();
    const Destination files{Destination::Kind::files, std::nullopt};
    // The row is negative until the sidebar lists the destination.
    ASSERT_TRUE(spinUntil([&] { return sidebar->rowOf(files) >= 0; }));
    // The click goes to a point on the viewport, so the row has to be scrolled into view first or
    // its rectangle could lie outside.
    list->scrollTo(sidebar->index(sidebar->rowOf(files)));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(sidebar->index(sidebar->rowOf(files))).center());
    FilesContent* screen = nullptr;
    // The pointer is assigned inside the condition, so it is valid for the lines below only
    // because the wait has to succeed.
    ASSERT_TRUE(spinUntil([&] { return (screen = shown.findChild<FilesContent*>()) != nullptr && !screen->model().items().empty(); }));
    auto& model = screen->model();
    // The links are waited for separately from the files, as having the one does not mean that the
    // other has arrived.
    ASSERT_TRUE(spinUntil([&] { return !model.driveLinks().empty(); }));
    auto* table = screen->table();
    // Finds the row by the file's id, so the test does not depend on the table's sorting.
    for (int row = 0; row < table->model()->rowCount(); ++row)
        if (const auto index = table->model()->index(row, 0); index.data(FileTableModel::idRole).toString().toStdString() == id)
            table->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    auto* send = screen->findChild<QPushButton*>(QStringLiteral("filesDriveUpload"));
    // The button depends on the selection made above; clicking it before it is enabled would do
    // nothing.
    ASSERT_TRUE(spinUntil([&] { return send->isVisible() && send->isEnabled(); }));
    send->click();
    DriveUploadSheet* sheet = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (sheet = screen->findChild<DriveUploadSheet*>()) && sheet->isVisible(); }));
    sheet->uploadButton()->click();

    QMessageBox* consent = nullptr;
    // The consent is asked after the sheet's upload button, and before any page is opened.
    ASSERT_TRUE(spinUntil([&] { return (consent = screen->findChild<QMessageBox*>(QStringLiteral("driveConsent"))) && consent->isVisible(); }));
    const auto proceed = QString::fromStdString(l10n->text("MCP.CONSENT.CONTINUE", {{"provider", "Google"}}));
    for (auto* button : consent->buttons())
        if (button->text() == proceed) button->click();
    ASSERT_TRUE(spinUntil([&] { return opened.size() == 1; })) << "the browser opens; alert: " << model.alert().value_or("");
    ASSERT_TRUE(allowInTheBrowser(opened.front(), callbackBase(backend()), nullptr));

    std::optional<std::string> notice;
    // The notice is copied in the round in which it appears, so the check below does not depend on
    // it still being there.
    ASSERT_TRUE(spinUntil([&] { return (notice = model.notice()).has_value(); })) << model.alert().value_or("");
    // One file selects the text for a single upload, filled with the count 1 and the name of the
    // target folder.
    EXPECT_EQ(*notice, l10n->text("BESTANDSBEHEER.DRIVE_UPLOAD_SUCCESS_SINGLE", {{"count", "1"}, {"target", "Lesmateriaal"}}));
    EXPECT_FALSE(model.alert());
    TestSupport::grab(shown, "browser-steps-drive.png");
}

} // namespace
