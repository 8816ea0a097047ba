// The connections tab from the running main window: a teacher whose organisation allows tool
// servers adds a remote server with a bearer token through the store and the form, edits it and
// deletes it after the confirmation; the account keeps the entry without the token.

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Settings/ConnectionsSettingsTab.h"
#include "Korvane/Settings/LocalMCPModel.h"
#include "Korvane/Settings/LocalModeSettingsTab.h"
#include "Korvane/Settings/LocalToolServerSheets.h"
#include "Korvane/Settings/MCPServerFormSheet.h"
#include "Korvane/Settings/SettingsIntegrations.h"
#include "Korvane/Settings/SettingsSheets.h"
#include "Korvane/Settings/SettingsTabScreen.h"
#include "Korvane/Settings/ToolExceptionsSection.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Workspace/AppModel.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "Korvane/App/SingleInstanceService.h"
#include "Korvane/Connectors/OAuthReturnInbox.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "support/AuthorizationServer.h"
#include "support/NpmCache.h"
#include "Korvane/Runtime/RemoteToolLoader.h"

#include "CloudBackend/Server/IntegrationFunctions.h"
#include "DesktopCore/HttpClient.h"

#include <QGroupBox>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QMenu>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <set>

namespace Korvane {
namespace {

// Fixture for the tests in this document, directly or through WorkflowOnlyToolScreen. It adds two
// things to the base screen: the integration functions on the local backend, and the organisation
// document that lets staff use tool servers. Tests therefore don't grant access themselves; they
// wait until the model's hasMcpAccess() reports it.
class ConnectionsTabScreen : public SettingsTabScreen {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the lines below use backend() and session,
        // which this class does not create itself.
        SettingsTabScreen::SetUp();
        CloudBackend::registerIntegrationFunctions(*backend().local);
        // The organisation's limits let staff use tool servers.
        FlamelinkStore store(session->context()->uid, "demoschool", [local = backend().local](std::optional<std::string_view> name) {
            // The store asks for a database by an optional name. An absent name is turned into the
            // backend's default database, the same one the tests read the account from later on.
            return local->firestore(name.value_or(CloudBackend::defaultDatabaseName));
        });
        // ASSERT in SetUp matters: a fatal failure here makes GoogleTest skip the test body, so a
        // test does not run against an organisation without the permission and fail somewhere less
        // obvious.
        ASSERT_TRUE(store.createDocument("limieten", "standaard", {{"medewerkerMcpToegang", DesktopCore::AnyValue(true)}}));
    }
    // Gives a QString so that it compares directly with a widget's text. Texts with a placeholder,
    // such as the server's name in the deletion question, call l10n->text with its values instead.
    QString text(std::string_view key) const { return QString::fromStdString(l10n->text(key)); }
};

// The shown top-level window of a kind (sheets and dialogs open over the settings window).
template <typename W>
W* shownWindow(const QString& name = {})
{
    // Returns the first visible match, or null when none is shown, so the same call serves to wait
    // for a window to open and to wait for it to go. The object name separates windows of one
    // class: a QMessageBox may be the deletion question or the launch approval. An empty name
    // accepts any.
    for (auto* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<W*>(widget); found && found->isVisible() && (name.isEmpty() || found->objectName() == name)) return found;
    return nullptr;
}

ConnectionsSettingsTab* connectionsTab(QWidget& content)
{
    // findChild looks at descendants and not at the object itself, so the second step covers the
    // case where the content widget is the tab. The result is null when it is neither.
    auto* tab = content.findChild<ConnectionsSettingsTab*>();
    return tab ? tab : qobject_cast<ConnectionsSettingsTab*>(&content);
}

// Picks the entry whose stored data equals the value, whatever its visible text is in the current
// language. A value that is not in the list gives index -1, which leaves the box with nothing
// selected.
void choosePickerValue(QComboBox& picker, const QString& value)
{
    const int index = picker.findData(value);
    picker.setCurrentIndex(index);
    // QComboBox emits activated for a choice by the user and not for setCurrentIndex. The signal
    // is sent by hand so that code listening for a user's choice runs as well.
    Q_EMIT picker.activated(index);
}

TEST_F(ConnectionsTabScreen, ATeacherAddsEditsAndDeletesAServerWhoseTokenStaysOutOfTheAccount)
{
    openWindow();
    auto& content = tabContent(openTab("connections"));
    // The model is shared per signed-in context, so the test sees the same state that the tab
    // shows. Tests wait for a change in the model first and look at the widgets afterwards.
    auto& model = SettingsModel::shared(*session->context());
    // Backend replies and window changes arrive through the Qt event loop, so a plain check right
    // after opening would come too early. The helper runs the loop until the condition holds and
    // gives false when it does not in time, which ASSERT_TRUE turns into a stop.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.integrationsLoaded(); }));
    ASSERT_TRUE(model.hasMcpAccess());
    TestSupport::settle();
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(content, text("SETTINGS.INTEGRATIONS.PERSONAL_EMPTY")), nullptr);
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(content, text("SETTINGS.INTEGRATIONS.PERSONAL_DESCRIPTION")), nullptr)
        << "the section's footer";

    // Add tools → the store → the custom entry → the form, 0.35 s after the store closed.
    auto* addTools = content.findChild<QPushButton*>(QStringLiteral("connectionsAddTools"));
    // isVisibleTo asks whether the button would show if the content did. It leaves out whether the
    // windows above are on screen, which isVisible would include.
    ASSERT_TRUE(addTools && addTools->isVisibleTo(&content));
    addTools->click();
    MCPStoreSheet* store = nullptr;
    // The assignment inside the condition keeps the window that ended the wait, so the sheet need
    // not be looked up a second time.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return (store = shownWindow<MCPStoreSheet>()) != nullptr; }));
    EXPECT_TRUE(connectionsTab(content)->showsStore());
    // The shipped catalogue's remote servers stand between the local entries and the custom one.
    for (const auto* entry : {"nextcloud", "puppeteer", "memory", "remote-notion", "remote-linear", "remote-atlassian", "remote-github", "custom"})
        EXPECT_NE(store->button(entry), nullptr) << entry;
    TestSupport::settle();
    const auto storePicture = TestSupport::grab(*store, "settings-connections-store.png");
    EXPECT_GT(TestSupport::inkPixels(storePicture, storePicture.rect()), 3000) << "three local entries and the custom one are drawn";
    // The click is followed by two checks without any event processing, so the store has to hide
    // and the tab has to drop its state within the click itself. The form comes later from the
    // event loop and needs a wait.
    store->button("custom")->click();
    EXPECT_FALSE(store->isVisible()) << "the store closes at once";
    EXPECT_FALSE(connectionsTab(content)->showsStore());
    MCPServerFormSheet* form = nullptr;
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return (form = shownWindow<MCPServerFormSheet>()) != nullptr; }));
    EXPECT_EQ(form->windowTitle(), text("MCP.DIALOG.TITLE_NEW"));
    EXPECT_EQ(form->confirmButton()->text(), text("MCP.DIALOG.ADD"));
    EXPECT_FALSE(form->confirmButton()->isEnabled()) << "nothing typed";
    QTest::keyClicks(form->field("name"), QStringLiteral("Schoolwiki"));
    QTest::keyClicks(form->field("url"), QStringLiteral("https://wiki.demoschool.test/mcp"));
    // A name and an address are enough while the sign-in kind is still the initial one. Choosing
    // "bearer" below takes that away again until a token is typed, so the button's state follows
    // the chosen kind and not just the two fields.
    EXPECT_TRUE(form->confirmButton()->isEnabled());
    choosePickerValue(*form->authPicker(), QStringLiteral("bearer"));
    EXPECT_FALSE(form->confirmButton()->isEnabled()) << "a bearer server needs its token";
    EXPECT_EQ(form->hint()->text(), text("MCP.DIALOG.BEARER_TOKEN_HINT"));
    QTest::keyClicks(form->field("token"), QStringLiteral("wiki-token-123"));
    ASSERT_TRUE(form->confirmButton()->isEnabled());
    TestSupport::settle();
    const auto formPicture = TestSupport::grab(*form, "settings-connections-server-form.png");
    // The picture is in the form's coordinates, while the field's own rectangle starts at zero.
    // Mapping its corner to the form makes the count cover the token field alone.
    const QRect tokenArea(form->field("token")->mapTo(form, QPoint(0, 0)), form->field("token")->size());
    EXPECT_GT(TestSupport::inkPixels(formPicture, tokenArea), 20) << "the masked token shows as dots";
    form->confirmButton()->click();
    // Both conditions are needed: the form must have closed and the model must hold the new
    // server. The row is drawn after that, which is why the checkbox gets a wait of its own below.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return shownWindow<MCPServerFormSheet>() == nullptr && !model.personalRemoteServers().empty(); }));
    auto& personal = *content.findChild<QWidget*>(QStringLiteral("connectionsPersonal"));
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return TestSupport::widgetWithText<QCheckBox>(personal, QStringLiteral("Schoolwiki")) != nullptr; }));
    auto* serverMenu = personal.findChild<QToolButton*>(QStringLiteral("personalServerMenu"));
    ASSERT_NE(serverMenu, nullptr);
    EXPECT_EQ(serverMenu->accessibleName(), text("COMMON.MORE_ACTIONS") + QStringLiteral(", Schoolwiki"));
    // Reads the account document from the backend anew at each call, so a later check sees what
    // the edit stored. Turning the whole document into one text lets a single search cover nested
    // fields as well as top-level ones.
    const auto account = [&] {
        const auto stored = backend().local->firestore(CloudBackend::defaultDatabaseName)->document("accounts/" + session->context()->uid).get();
        return stored ? DesktopCore::AnyValue(stored->data()).describe() : std::string();
    };
    EXPECT_EQ(account().find("wiki-token-123"), std::string::npos);
    TestSupport::grab(content, "connections-tab.png");
    // An empty description is stored as the name, and a registered server is described by it.
    auto* subtitle = personal.findChild<QLabel*>(QStringLiteral("personalServerSubtitle"));
    ASSERT_NE(subtitle, nullptr);
    EXPECT_EQ(subtitle->text(), QStringLiteral("Schoolwiki"));
    // The subtitle stands under the server's name, not beside it.
    auto* name = TestSupport::widgetWithText<QCheckBox>(personal, QStringLiteral("Schoolwiki"));
    // geometry() is measured in the parent's coordinates, so the comparisons below mean something
    // only if both widgets have the same parent.
    ASSERT_EQ(name->parentWidget(), subtitle->parentWidget());
    EXPECT_GE(subtitle->geometry().top(), name->geometry().bottom());
    // Together with the line above this fixes "under": the subtitle starts no higher than the
    // name's last pixel row, and it starts left of the name's right edge. A subtitle placed beside
    // the name would fail the first check.
    EXPECT_LT(subtitle->geometry().left(), name->geometry().right());

    // Looks the action up afresh at every use, because saving rebuilds the rows and an old pointer
    // may belong to a row that is hidden and waiting for deletion. The first visible menu is the
    // right one as long as the test has a single personal server.
    const auto menuAction = [&](const char* name) -> QAction* {
        for (auto* button : personal.findChildren<QToolButton*>(QStringLiteral("personalServerMenu")))
            if (button->isVisibleTo(&content) && button->menu()) return button->menu()->findChild<QAction*>(QString::fromLatin1(name));
        return nullptr;
    };
    // Edit: the stored entry keeps no address; the saved token may stay empty.
    ASSERT_NE(menuAction("personalServerEdit"), nullptr);
    // trigger() runs the action without opening the menu, so the test does not have to steer a
    // popup.
    menuAction("personalServerEdit")->trigger();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return (form = shownWindow<MCPServerFormSheet>()) != nullptr; }));
    EXPECT_EQ(form->windowTitle(), text("MCP.DIALOG.TITLE_EDIT"));
    ASSERT_TRUE(connectionsTab(content)->serverForm() && connectionsTab(content)->serverForm()->editing);
    const auto& edited = connectionsTab(content)->serverForm()->editing->data;
    ASSERT_TRUE(edited.contains("name") && edited.at("name").stringValue());
    EXPECT_EQ(*edited.at("name").stringValue(), "Schoolwiki") << "the form edits the stored server";
    EXPECT_EQ(form->confirmButton()->text(), text("MCP.DIALOG.UPDATE"));
    EXPECT_EQ(form->field("name")->text(), QStringLiteral("Schoolwiki"));
    EXPECT_TRUE(form->field("token")->text().isEmpty()) << "a stored secret is never read back";
    EXPECT_EQ(form->hint()->text(), text("MCP.DIALOG.SECRET_SAVED"));
    EXPECT_FALSE(form->confirmButton()->isEnabled()) << "the entry holds no address";
    // The address is typed again because the opened form had none to show. The token field is left
    // empty, and the button still becomes enabled: for an edit the saved secret counts.
    QTest::keyClicks(form->field("url"), QStringLiteral("https://wiki.demoschool.test/mcp"));
    form->field("description")->setText(QStringLiteral("Wiki van de school"));
    ASSERT_TRUE(form->confirmButton()->isEnabled());
    form->confirmButton()->click();
    // A size of exactly one shows that the update replaced the entry and did not add a second. The
    // key is tested before at(), which throws on a missing key, and the value is tested before it
    // is dereferenced.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] {
        const auto servers = model.personalRemoteServers();
        return shownWindow<MCPServerFormSheet>() == nullptr && servers.size() == 1 && servers.front().contains("description") &&
               servers.front().at("description").stringValue() && *servers.front().at("description").stringValue() == "Wiki van de school";
    }));
    EXPECT_EQ(account().find("wiki-token-123"), std::string::npos);

    // Delete asks first: Cancel keeps the server, Delete disconnects and removes it.
    const auto askDeletion = [&]() -> QMessageBox* {
        QMessageBox* asked = nullptr;
        // Waits until the row has its menu and no save is running, then looks the action up once
        // more to trigger it. Null means that the action or, further down, the question did not
        // appear in time; the callers assert on it.
        if (!KorvaneTests::processEventsUntil([&] { return menuAction("personalServerDelete") != nullptr && !model.saving(); })) return nullptr;
        menuAction("personalServerDelete")->trigger();
        (void)KorvaneTests::processEventsUntil([&] { return (asked = shownWindow<QMessageBox>(QStringLiteral("serverDeleteConfirmation"))) != nullptr; });
        return asked;
    };
    auto* asked = askDeletion();
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->windowTitle(), text("SETTINGS.INTEGRATIONS.PERSONAL_DELETE_TITLE"));
    EXPECT_EQ(asked->informativeText().toStdString(), l10n->text("SETTINGS.INTEGRATIONS.PERSONAL_DELETE_MESSAGE", {{"name", "Schoolwiki"}}));
    TestSupport::grab(*asked, "settings-connections-delete-server.png");
    // The buttons are found by their translated label, as a user would. buttons() returns a list
    // of its own, so closing the box during the loop does not disturb the iteration.
    for (auto* button : asked->buttons())
        if (button->text() == text("COMMON.CANCEL")) button->click();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return shownWindow<QMessageBox>(QStringLiteral("serverDeleteConfirmation")) == nullptr; }));
    // The check that follows expects nothing to have happened, and that needs time to be
    // meaningful. Letting pending events run first gives a deletion started by mistake the chance
    // to show up in the model.
    TestSupport::settle();
    EXPECT_EQ(model.personalRemoteServers().size(), 1u) << "cancel deletes nothing";
    asked = askDeletion();
    ASSERT_NE(asked, nullptr);
    asked->findChild<QPushButton*>(QStringLiteral("deletionConfirm"))->click();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.personalRemoteServers().empty(); }));
}

// Servers run on this machine ("stdio") are not the account's remote tool servers: the section neither
// lists them nor counts them, so an account holding only such entries shows the empty text.
TEST_F(ConnectionsTabScreen, ThePersonalSectionListsOnlyTheRemoteServersOfTheAccount)
{
    using DesktopCore::AnyValue;
    openWindow();
    auto& content = tabContent(openTab("connections"));
    auto& model = SettingsModel::shared(*session->context());
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.integrationsLoaded() && model.hasMcpAccess(); }));
    const auto local = AnyValue::map({{"id", "lokaal"}, {"connectorId", "lokaal"}, {"name", "Lokaal"}, {"transport", "stdio"}});
    // This entry has no "transport" at all and still counts as remote. What keeps an entry out of
    // the section is the value "stdio", not the absence of "http".
    const auto remote = AnyValue::map({{"id", "wiki"}, {"connectorId", "wiki"}, {"name", "Wiki"}, {"url", "https://wiki.demoschool.test/mcp"}});
    // "stored" is what the account gets and "rows" is what the section may show. With Lokaal and
    // Wiki stored, the model holds two servers, the section has the one row "Wiki" and the empty
    // text is hidden. With Lokaal alone there is no row and the empty text shows. "STDIO" in
    // capitals is not the excluded value, so Caps gets a row.
    const struct {
        const char* name;
        std::vector<AnyValue> stored;
        std::vector<std::string> rows;
    } cases[] = {
        {"only a local server", {local}, {}},
        {"a local and a remote server", {local, remote}, {"Wiki"}},
        {"a transport other than exactly \"stdio\"", {AnyValue::map({{"id", "caps"}, {"connectorId", "caps"}, {"name", "Caps"}, {"transport", "STDIO"}})},
         {"Caps"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Writes to the backend's account document directly, past the model, so the model has to
        // pick the change up from there. The list is stored as a whole, so entries from the
        // previous case are gone.
        ASSERT_TRUE(backend().local->firestore()->document("accounts/" + session->context()->uid).set({{"mcpServers", AnyValue(AnyValue::Array(c.stored))}}, true));
        // Reduces a list of servers to its names. An entry without a text name becomes an empty
        // string and is not skipped, so two lists of different length cannot compare as equal.
        const auto names = [](const auto& servers) {
            std::vector<std::string> found;
            for (const auto& server : servers) {
                const auto name = server.find("name");
                found.push_back(name != server.end() && name->second.stringValue() ? std::string(*name->second.stringValue()) : std::string());
            }
            return found;
        };
        std::vector<SettingsModel::Fields> expected;
        for (const auto& entry : c.stored) expected.push_back(*entry.mapValue());
        // Waits on personalServers(), which includes the local entries. personalRemoteServers()
        // would be of no use for the first case: it is empty before and after the write, and the
        // wait would end before the change had arrived.
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return names(model.personalServers()) == names(expected); }));
        TestSupport::settle();
        auto* personal = content.findChild<QWidget*>(QStringLiteral("connectionsPersonal"));
        ASSERT_NE(personal, nullptr);
        std::vector<std::string> rows;
        // Hidden checkboxes are passed over, because rows of the previous case can still exist
        // until they are deleted.
        for (auto* box : personal->findChildren<QCheckBox*>())
            if (box->isVisibleTo(&content)) rows.push_back(box->text().toStdString());
        EXPECT_EQ(rows, c.rows);
        const auto labels = personal->findChildren<QLabel*>();
        // The two sides are compared as truth values, so the empty text has to be visible when no
        // row is expected and absent when one is.
        EXPECT_EQ(std::ranges::any_of(labels, [&](const QLabel* label) {
                      return label->isVisibleTo(&content) && label->text() == text("SETTINGS.INTEGRATIONS.PERSONAL_EMPTY");
                  }),
                  c.rows.empty());
    }
}

TEST_F(ConnectionsTabScreen, TheFormRefusesAddressesAndStaysOpenWhenTheSaveFails)
{
    openWindow();
    auto& content = tabContent(openTab("connections"));
    auto& model = SettingsModel::shared(*session->context());
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.hasMcpAccess(); }));
    auto* tab = connectionsTab(content);
    ASSERT_NE(tab, nullptr);
    // Opens the form directly, without the store. The empty optional means a new server and not an
    // edit; the template holds name, description, address and sign-in kind, in that order. With
    // the name already filled in, the address alone decides in the table below.
    auto* form = tab->setServerForm({std::nullopt, {"Wiki", "", "", "none"}});
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return form->isVisible(); }));
    // The error line and the button are separate columns because an empty field is a case of its
    // own: no error yet, but nothing to confirm either. Blanks alone are an error. Capitals in
    // "HTTPS" and blanks around the address are accepted, while http, a user name with password
    // and a "#top" fragment are refused.
    const struct {
        const char* address;
        bool error;
        bool enabled;
    } addresses[] = {
        {"", false, false},
        {"http://wiki.demoschool.test/mcp", true, false},
        {"HTTPS://wiki.demoschool.test/mcp", false, true},
        {"https://user:pw@wiki.demoschool.test/mcp", true, false},
        {"https://wiki.demoschool.test/mcp#top", true, false},
        {"   ", true, false},
        {"  https://wiki.demoschool.test/mcp  ", false, true},
    };
    for (const auto& c : addresses) {
        // setText replaces the whole content, so each address is judged alone, and the error line
        // has to disappear again when an accepted address follows a refused one.
        form->field("url")->setText(QString::fromLatin1(c.address));
        EXPECT_EQ(form->urlError()->isVisibleTo(form), c.error) << c.address;
        EXPECT_EQ(form->confirmButton()->isEnabled(), c.enabled) << c.address;
    }
    form->field("url")->setText(QStringLiteral("http://wiki.demoschool.test/mcp"));
    TestSupport::settle();
    TestSupport::grab(*form, "settings-connections-server-form-error.png");
    const auto error = form->urlError()->grab().toImage();
    // A pixel counts as red when its red part exceeds both green and blue by more than 60. A
    // colour of (200, 40, 40) counts, and a grey of (120, 120, 120) does not, so a line in
    // ordinary text colour gives no count at all.
    EXPECT_GT(TestSupport::countPixels(error, error.rect(),
                                       [](const QColor& colour) { return colour.red() > colour.green() + 60 && colour.red() > colour.blue() + 60; }),
              20)
        << "the error line is red";
    // The name is tested together with a valid address, so that the name is the sole reason for
    // the button to stay off.
    form->field("name")->setText(QStringLiteral(" \t "));
    form->field("url")->setText(QStringLiteral("https://wiki.demoschool.test/mcp"));
    EXPECT_FALSE(form->confirmButton()->isEnabled()) << "a name of blanks";

    // A browser sign-in this backend cannot start: the notice shows and the form keeps what was typed.
    form->field("name")->setText(QStringLiteral("Wiki"));
    choosePickerValue(*form->authPicker(), QStringLiteral("oauth"));
    ASSERT_TRUE(form->confirmButton()->isEnabled());
    // The submitting state is set inside the click, before any reply, and switches the button off.
    // A second click cannot send the same form twice while the first is under way.
    form->confirmButton()->click();
    EXPECT_TRUE(form->submitting());
    EXPECT_FALSE(form->confirmButton()->isEnabled());
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !form->submitting(); }));
    // After a failed save four things have to agree: the form is still open with its text, the
    // model is no longer busy, a notice tells what happened, and the account has gained no server.
    // The tests further down that complete a browser sign-in register the backend functions for it
    // first.
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(model.saving());
    EXPECT_TRUE(model.notice().has_value());
    EXPECT_EQ(form->field("url")->text(), QStringLiteral("https://wiki.demoschool.test/mcp"));
    EXPECT_TRUE(model.personalServers().empty());
    form->reject();
}

TEST_F(ConnectionsTabScreen, AStorePickOpensTheFormOrTheSetUpSheetOrSignsInOrInstalls)
{
    using Preset = NativeSettingsCatalog::Preset;
    using Kind = MCPStoreSheet::Choice::Kind;
    // The four outcomes exclude each other. The loop compares the presence of each window with the
    // expected outcome, so a pick that opens the right sheet and something else besides fails too.
    enum class Next { form, signIn, setUp, install };
    // The expected form values show how a template and its preset combine: the template's field
    // wins and the preset fills the gaps. For p2 the name is the template's "Schoolwiki" and the
    // description falls back to the preset's "Wiki". For p3 the name falls back to "Docs", the
    // description is the template's "Documents", the address is empty and the missing kind becomes
    // "none". Rows that open no form leave these values empty.
    const struct {
        const char* name;
        MCPStoreSheet::Choice choice;
        Next next;
        MCPServerFormSheet::Template form;
    } cases[] = {
        {"no template: the preset's own name and description", {Kind::remote, {}, {"p1", "Notes", "Shared notes", std::nullopt}}, Next::form,
         {"Notes", "Shared notes", "", "none"}},
        {"an api-key template",
         {Kind::remote, {}, {"p2", "Wiki", "Wiki", Preset::Template{"Schoolwiki", std::nullopt, "https://wiki.example.org/mcp", "api-key"}}},
         Next::form, {"Schoolwiki", "Wiki", "https://wiki.example.org/mcp", "api-key"}},
        {"a template without a type", {Kind::remote, {}, {"p3", "Docs", "D", Preset::Template{std::nullopt, "Documents", std::nullopt, std::nullopt}}},
         Next::form, {"Docs", "Documents", "", "none"}},
        {"an oauth template signs in instead",
         {Kind::remote, {}, {"p4", "Drive", "", Preset::Template{std::nullopt, std::nullopt, std::nullopt, "oauth"}}}, Next::signIn, {}},
        {"the custom entry: an empty form", {Kind::custom, {}, {}}, Next::form, {"", "", "", "none"}},
        {"nextcloud asks for its values first", {Kind::local, "nextcloud", {}}, Next::setUp, {}},
        {"another local preset starts at once", {Kind::local, "memory", {}}, Next::install, {}},
    };
    openWindow();
    auto& content = tabContent(openTab("connections"));
    auto& model = SettingsModel::shared(*session->context());
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.hasMcpAccess(); }));
    auto* tab = connectionsTab(content);
    ASSERT_NE(tab, nullptr);
    // A start this test asked for is refused at its approval, so nothing keeps running.
    QTimer refuse;
    // Polling is used because the alert appears at a moment the test does not control. The timer
    // fires in whatever event loop is running at the time, so the alert is answered while the test
    // is waiting for something else.
    refuse.setInterval(50);
    QObject::connect(&refuse, &QTimer::timeout, [] {
        if (auto* alert = shownWindow<QMessageBox>(QStringLiteral("mcpApprovalAlert"))) alert->reject();
    });
    refuse.start();
    // Asks the tab's model again at each call, as the set of busy entries changes while the test
    // runs. Choices that are not local have an empty id, and the check below skips those before
    // asking.
    const auto busy = [&](const std::string& id) { return tab->localModel().busy().contains(id); };
    // Collects the id of each opened form. insert(...).second is false for an id seen before, so a
    // form state that was reused for a later choice would be noticed.
    std::set<QUuid> openings;
    for (const auto& c : cases) {
        const auto id = c.choice.local;
        // What follows is read without running events in between. "memory" must already be busy at
        // this point, while "nextcloud", which also has a local id, must not be, since it first
        // asks for its values.
        tab->choose(c.choice);
        // The install is asked for at once, before any sheet could collect values.
        EXPECT_EQ(!id.empty() && busy(id), c.next == Next::install) << c.name;
        TestSupport::settle();
        EXPECT_EQ(shownWindow<LocalPresetSheet>() != nullptr, c.next == Next::setUp) << c.name;
        EXPECT_EQ(tab->localPreset() == ConnectionsSettingsTab::LocalPresetChoice{"nextcloud"}, c.next == Next::setUp) << c.name;
        auto* form = shownWindow<MCPServerFormSheet>();
        // This one is an ASSERT because the form branch below dereferences the pointer.
        ASSERT_EQ(form != nullptr, c.next == Next::form) << c.name;
        EXPECT_EQ(tab->serverForm().has_value(), c.next == Next::form) << c.name;
        switch (c.next) {
        case Next::signIn:
            // The wait ends on a notice with the model idle again. The backend of this test has no
            // browser sign-in to offer, so the attempt ends with a message and stores nothing.
            EXPECT_TRUE(KorvaneTests::processEventsUntil([&] { return !model.saving() && model.notice().has_value(); })) << c.name;
            break;
        case Next::setUp: {
            // The sheet has to be gone before the next case starts, otherwise shownWindow would
            // find it there. Rejecting it also has to clear the tab's choice and must not start
            // the install.
            shownWindow<LocalPresetSheet>()->reject();
            ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return shownWindow<LocalPresetSheet>() == nullptr; }));
            EXPECT_FALSE(tab->localPreset().has_value()) << "closing the sheet clears the choice";
            EXPECT_FALSE(busy(id)) << "a cancelled set-up installs nothing";
            break;
        }
        case Next::install:
            EXPECT_TRUE(KorvaneTests::processEventsUntil([&] { return !busy(id); })) << c.name;
            break;
        case Next::form: {
            // The tab's state and the visible form are checked separately: "held" is what the tab
            // remembers about the opening, and values() is what the form would submit.
            const auto& held = *tab->serverForm();
            EXPECT_FALSE(held.editing.has_value()) << c.name;
            EXPECT_TRUE(openings.insert(held.id).second) << "every opening is a new form";
            EXPECT_EQ(held.template_.auth, c.form.auth) << c.name;
            EXPECT_EQ(form->values().name, c.form.name) << c.name;
            EXPECT_EQ(form->values().description, c.form.description) << c.name;
            EXPECT_EQ(form->values().url, c.form.url) << c.name;
            EXPECT_EQ(form->values().auth, c.form.auth) << c.name;
            EXPECT_EQ(form->field("description")->text().toStdString(), c.form.description) << c.name;
            EXPECT_EQ(form->windowTitle(), text("MCP.DIALOG.TITLE_NEW")) << c.name;
            form->reject();
            ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return shownWindow<MCPServerFormSheet>() == nullptr; }));
            EXPECT_FALSE(tab->serverForm().has_value()) << "closing the form clears it";
            break;
        }
        }
    }
    refuse.stop();
    EXPECT_TRUE(model.personalServers().empty()) << "no form was confirmed, no sign-in completed";

    // The store lists the catalogue's presets after the local ones, then the custom entry.
    MCPStoreSheet store(*l10n, {cases[0].choice.remote, cases[1].choice.remote}, [](const MCPStoreSheet::Choice&) {}, nullptr);
    // This store is built directly with two presets from the table, so its content does not depend
    // on the shipped catalogue. Presets get a button named "remote-" plus their id.
    store.show();
    TestSupport::settle();
    ASSERT_TRUE(store.button("remote-p1") && store.button("remote-p2") && store.button("custom"));
    // The buttons are mapped to the store before their heights are compared, as their own
    // positions are relative to whatever widget contains them. Two comparisons are enough for the
    // order: memory above p1, and p2 above the custom entry.
    EXPECT_LT(store.button("memory")->mapTo(&store, QPoint(0, 0)).y(), store.button("remote-p1")->mapTo(&store, QPoint(0, 0)).y());
    EXPECT_LT(store.button("remote-p2")->mapTo(&store, QPoint(0, 0)).y(), store.button("custom")->mapTo(&store, QPoint(0, 0)).y());
    EXPECT_EQ(store.button("remote-p2")->accessibleName(), text("MCP.STORE.CONFIGURE") + QStringLiteral(", Wiki"));
    // Every entry's symbol is drawn in the accent colour.
    const auto symbols = store.findChildren<QLabel*>(QStringLiteral("mcpStoreSymbol"));
    // Six symbols: nextcloud, puppeteer and memory, the two presets p1 and p2, and the custom
    // entry.
    ASSERT_EQ(symbols.size(), 6);
    const auto accent = store.palette().color(QPalette::Highlight);
    for (auto* symbol : symbols) {
        const auto image = symbol->pixmap().toImage();
        // Counts pixels that are nearly opaque, clearly coloured and within 12 degrees of the
        // accent's hue. The limit on alpha leaves out the soft edges of the drawing, and the limit
        // on saturation leaves out greys, for which a hue says nothing.
        EXPECT_GT(TestSupport::countPixels(image, image.rect(),
                                           [&](const QColor& colour) {
                                               return colour.alpha() > 200 && std::abs(colour.hue() - accent.hue()) < 12 &&
                                                      colour.saturation() > 80;
                                           }),
                  10);
    }
    TestSupport::grab(store, "settings-connections-store-presets.png");
}

// A confirmed set-up starts its install after the sheet has gone, also when the settings window,
// and the tab with it, closed in the meantime.
TEST_F(ConnectionsTabScreen, AConfirmedSetUpInstallsAfterTheTabHasClosed)
{
    // The same set-up sheet can be reached from two tabs. Each case supplies its own way of
    // opening it and returns the sheet, or null when the tab is not found.
    const struct {
        const char* tab;
        std::function<LocalPresetSheet*(QWidget& content)> open;
    } cases[] = {
        {"connections", [](QWidget& content) { return connectionsTab(content)->setLocalPreset({"nextcloud"}); }},
        {"local",
         [](QWidget& content) {
             auto* tab = content.findChild<LocalModeSettingsTab*>();
             if (!tab) tab = qobject_cast<LocalModeSettingsTab*>(&content);
             // The cast gives this return the same type as the one below. A plain nullptr would
             // have its own type, and the lambda's return type could not be deduced.
             if (!tab) return static_cast<LocalPresetSheet*>(nullptr);
             // Goes through the tab's own reaction to a store pick, while the connections case
             // sets the choice directly. The sheet is then looked up among the tab's children.
             tab->chooseFromStore("nextcloud");
             return tab->findChild<LocalPresetSheet*>();
         }},
    };
    openWindow();
    // The reference is used after both windows have been closed and also for the case that starts
    // from the other tab, so this model has to live longer than the tab it is taken from.
    auto& local = connectionsTab(tabContent(openTab("connections")))->localModel();
    // Remembers that the install was busy at some moment. A quick refusal can end the busy state
    // before the wait below looks at it, so asking for the current state could miss the start. It
    // is set back for each case.
    bool started = false;
    // Serves as the receiver of the connection, which ends when this object is destroyed. It is
    // declared after "started" and so destroyed before it, which means that the lambda cannot
    // write to a variable that is gone.
    QObject listening;
    QObject::connect(&local, &LocalMCPModel::busyChanged, &listening, [&] { started = started || local.busy().contains("nextcloud"); });
    // Should the program be there, its launch is refused at the approval.
    QTimer refuse;
    refuse.setInterval(50);
    QObject::connect(&refuse, &QTimer::timeout, [] {
        if (auto* alert = shownWindow<QMessageBox>(QStringLiteral("mcpApprovalAlert"))) alert->reject();
    });
    refuse.start();
    for (const auto& c : cases) {
        started = false;
        auto& shown = openTab(c.tab);
        auto* sheet = c.open(tabContent(shown));
        ASSERT_NE(sheet, nullptr) << c.tab;
        QTest::keyClicks(sheet->field("NEXTCLOUD_HOST"), QStringLiteral("https://cloud.example"));
        QTest::keyClicks(sheet->field("NEXTCLOUD_USERNAME"), QStringLiteral("ada"));
        QTest::keyClicks(sheet->field("NEXTCLOUD_PASSWORD"), QStringLiteral("secret"));
        // The button is checked after all three values are typed; a click on a disabled button
        // would do nothing and the failure would show up much later as a missing start.
        ASSERT_TRUE(sheet->installButton()->isEnabled()) << c.tab;
        sheet->installButton()->click();
        shown.close();
        // Closing may leave the deletion of the window to the event loop. Delivering the deferred
        // deletions now makes sure that the tab is gone before the wait; otherwise the install
        // could still be started by a tab that had not been deleted yet.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(SettingsView::current(), nullptr) << c.tab;
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return started; })) << c.tab << ": the install starts without the tab";
        // The model must be idle before the next case begins, or the busy state of the first
        // install would count as the start of the second.
        EXPECT_TRUE(KorvaneTests::processEventsUntil([&] { return local.busy().empty(); })) << c.tab;
    }
}

// The approval of a launch asks the person also when the tab that installed it has closed.
TEST_F(ConnectionsTabScreen, TheLaunchApprovalAsksWithoutItsTab)
{
    // The owner is destroyed before the question is asked. The function made from it has to notice
    // that and show the alert without an owner.
    auto owner = std::make_unique<QWidget>();
    const auto ask = warningAlertOver(owner.get());
    owner.reset();
    bool asked = false;
    QTimer refuse;
    refuse.setInterval(20);
    // ask() returns the answer itself, so it waits until the alert is closed. The timer has to be
    // running beforehand: it fires during that wait and is the one thing here that answers.
    QObject::connect(&refuse, &QTimer::timeout, [&asked] {
        if (auto* alert = shownWindow<QMessageBox>(QStringLiteral("mcpApprovalAlert"))) {
            asked = true;
            alert->reject();
        }
    });
    refuse.start();
    EXPECT_FALSE(ask({"Start?", "npx", "Cancel", "Approve"})) << "refused";
    // The false above could also come from a function that gave up without showing anything. This
    // flag is set when the named alert was really seen.
    EXPECT_TRUE(asked);
}

TEST_F(ConnectionsTabScreen, TheStoreHandsOverIdentifiedChoicesBetweenAPaddedHeaderAndBar)
{
    using Kind = MCPStoreSheet::Choice::Kind;
    const NativeSettingsCatalog::Preset notes{"p1", "Notes", "", std::nullopt};
    // The name of a button and the id of a choice are different things: the button "nextcloud"
    // hands over "local-nextcloud", whereas a preset uses "remote-p1" for both. The last row
    // relies on a default-constructed choice being the custom entry.
    const struct {
        const char* button;
        MCPStoreSheet::Choice choice;
        const char* id;
    } cases[] = {
        {"nextcloud", {Kind::local, "nextcloud", {}}, "local-nextcloud"},
        {"memory", {Kind::local, "memory", {}}, "local-memory"},
        {"remote-p1", {Kind::remote, {}, notes}, "remote-p1"},
        {"custom", {}, "custom"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.choice.id(), c.id);
        // Declared before the store and therefore destroyed after it, so the callback has a valid
        // list to write to for as long as the store lives. Keeping a list and not a single value
        // lets the comparison below notice a pick that was handed over twice by then.
        std::vector<std::string> received;
        MCPStoreSheet store(*l10n, {notes}, [&](const MCPStoreSheet::Choice& choice) { received.push_back(choice.id()); }, nullptr);
        store.show();
        TestSupport::settle();
        ASSERT_NE(store.button(c.button), nullptr) << c.button;
        store.button(c.button)->click();
        EXPECT_FALSE(store.isVisible()) << "a pick closes the store at once";
        // The store hides inside the click but may hand over its choice later. The wait also keeps
        // the local store alive until its callback has run.
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !received.empty(); })) << c.button;
        EXPECT_EQ(received, std::vector<std::string>{c.id});
    }

    // Without presets the store holds its fixed entries alone, which gives exact counts and
    // positions to check, independent of the catalogue.
    MCPStoreSheet store(*l10n, {}, [](const MCPStoreSheet::Choice&) {}, nullptr);
    store.show();
    TestSupport::settle();
    const auto descriptions = store.findChildren<QLabel*>(QStringLiteral("mcpStoreDescription"));
    ASSERT_EQ(descriptions.size(), 4) << "three local entries and the custom one";
    EXPECT_EQ(descriptions[0]->text(), text("LOCAL.MCP.SUITES.NEXTCLOUD.DESCRIPTION"));
    EXPECT_EQ(descriptions[1]->text(), QStringLiteral("Automate browser interactions"));
    EXPECT_EQ(descriptions[2]->text(), QStringLiteral("Onthoud lokaal voorkeuren, projecten en relaties tussen gesprekken"));
    auto* title = store.findChild<QLabel*>(QStringLiteral("mcpStoreTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->mapTo(&store, QPoint(0, 0)), QPoint(20, 20)) << "the header is padded by 20 points";
    auto* cancel = store.findChild<QPushButton*>(QStringLiteral("mcpStoreCancel"));
    ASSERT_NE(cancel, nullptr);
    // QRect::right() is the last pixel inside, which is left + width - 1, and the same goes for
    // bottom(). In a store 400 wide with a gap of 16 the button's right() is 383, and 400 - 1 -
    // 383 gives 16.
    const QRect bar(cancel->mapTo(&store, QPoint(0, 0)), cancel->size());
    EXPECT_EQ(store.width() - 1 - bar.right(), 16) << "the bar is padded by 16 points";
    EXPECT_EQ(store.height() - 1 - bar.bottom(), 16);
}

TEST_F(ConnectionsTabScreen, ArabicMirrorsTheTabAndASwitchedOnSchoolServerReachesTheNextRun)
{
    // The language is chosen before the window is opened, so the tab is built in it from the
    // start.
    language->choose("ar");
    openWindow();
    auto& content = tabContent(openTab("connections"));
    auto& model = SettingsModel::shared(*session->context());
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.hasMcpAccess(); }));
    TestSupport::settle();
    auto* tab = content.findChild<ConnectionsSettingsTab*>() ? content.findChild<ConnectionsSettingsTab*>()
                                                              : qobject_cast<ConnectionsSettingsTab*>(&content);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->layoutDirection(), Qt::RightToLeft);
    // This is the organisation's own server, listed in this tab without anything having been
    // added. The first test uses the same name for a personal one.
    auto* wiki = TestSupport::widgetWithText<QCheckBox>(content, QStringLiteral("Schoolwiki"));
    ASSERT_NE(wiki, nullptr) << "the school's server from the organisation's document";
    EXPECT_FALSE(wiki->isChecked());

    // The view a chat run has of the same model. It is asked before and after the click, so the
    // test covers the way from the switch to the servers that the next run would load.
    SettingsIntegrations runs(model);
    EXPECT_TRUE(runs.enabledRemoteServerRecords().empty());
    wiki->click();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !runs.enabledRemoteServerRecords().empty(); }));
    EXPECT_EQ(model.enabledEnvironmentServerIds(), std::vector<std::string>{"demoschool-wiki"});
    const auto record = runs.enabledRemoteServerRecords().front();
    // Looking up a key gives a pointer that is null when the key is absent, so it is checked
    // before the value is read.
    ASSERT_NE(record["connectorId"], nullptr);
    EXPECT_EQ(*record["connectorId"]->stringValue(), "demoschool-wiki");

    TestSupport::settle();
    const auto picture = TestSupport::grab(content, "settings-connections-ar.png");
    const auto* box = content.findChild<QWidget*>(QStringLiteral("connectionsOrganisation"));
    ASSERT_NE(box, nullptr);
    // A strip 16 pixels high at the top of the box, where its title is drawn. If the title sat on
    // the left, the centre of its ink would lie left of the strip's middle.
    const QRect header(box->mapTo(&content, QPoint(0, 0)), QSize(box->width(), 16));
    EXPECT_GT(TestSupport::inkCentre(picture, header), header.center().x()) << "the header sits on the right";
    // A Dutch description under its row's title stays on the interface's side, not its text's.
    QLabel* description = nullptr;
    // Several labels can carry this text while older rows wait for deletion, so the search takes
    // one that is visible.
    for (auto* label : content.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Zoekt in de wiki van de Demoschool.") && label->isVisibleTo(&content)) description = label;
    ASSERT_NE(description, nullptr);
    const QRect line(description->mapTo(&content, QPoint(0, 0)), description->size());
    // Secondary text is grey: anything well darker than the box's background counts.
    double sum = 0;
    int count = 0;
    // Averages the x positions of the dark pixels. On a line from 100 to 500 the middle is 300:
    // text drawn from 350 to 500 averages around 425 and passes, while text drawn from 100 to 250
    // averages around 175 and fails. The label's own rectangle would not show this, as it can be
    // wider than its text.
    for (int y = line.top(); y <= line.bottom(); ++y)
        for (int x = line.left(); x <= line.right(); ++x)
            if (qGray(picture.pixel(x, y)) < 180) sum += x, ++count;
    // Makes sure that something was drawn and keeps the division below from dividing by zero.
    ASSERT_GT(count, 0);
    EXPECT_GT(sum / count, line.center().x()) << "the description sits on the right";

    // The form mirrors too, but an address reads left to right.
    auto* form = tab->setServerForm({std::nullopt, {"ويكي", "", "https://wiki.demoschool.test/mcp", "bearer"}});
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return form->isVisible(); }));
    TestSupport::settle();
    EXPECT_EQ(form->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(form->field("url")->layoutDirection(), Qt::LeftToRight);
    // Compares the middle of the name field with the middle of the form, both in the form's
    // coordinates.
    EXPECT_LT(form->field("name")->mapTo(form, QPoint(0, 0)).x() + form->field("name")->width() / 2, form->width() / 2)
        << "the labels' column is on the right, the fields left of it";
    TestSupport::grab(*form, "settings-connections-server-form-ar.png");
    form->reject();
}

using TestSupport::AuthorizationServer;
using TestSupport::redirectOf;
using TestSupport::registerOAuthFunctionsAt;

// The browser's way back as a desktop delivers it: xdg-open finds the application's .desktop handler
// in a private XDG_DATA_HOME and starts the built program with the address; that second copy hands it
// over the single-instance socket to this process, the running copy, which passes it to the inbox.
class DesktopReturn {
public:
    // Prepares the private desktop step by step and returns early when a step is not possible.
    // "ready" is set at the very end, so it is true only after all steps succeeded, and a test has
    // to check it before calling open(). The lambda below keeps the address of this object, so the
    // object must stay where it was constructed.
    explicit DesktopReturn(const std::filesystem::path& folder)
    {
        const char* program = std::getenv("KORVANE_PROGRAM");
        const char* desktopFile = std::getenv("KORVANE_DESKTOP_FILE");
        xdgOpen_ = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        // getenv gives null for a variable that is not set, so both pointers are tested before the
        // program's path is looked at.
        if (!program || !desktopFile || xdgOpen_.isEmpty() || !std::filesystem::exists(program)) return;
        const auto data = folder / "xdg-data";
        const auto runtime = folder / "xdg-run";
        std::filesystem::create_directories(data / "applications");
        std::filesystem::create_directories(folder / "xdg-config");
        std::filesystem::create_directories(runtime);
        // The runtime folder holds the single-instance socket. The XDG base directory rules
        // require it to be accessible to its owner alone, and this call replaces the permissions
        // it was created with.
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        std::filesystem::copy_file(desktopFile, data / "applications" / "korvane.desktop", std::filesystem::copy_options::overwrite_existing);
        // The changes go into a copy that is handed to the child processes. The environment of
        // this process stays as it is, which is why the runtime folder is passed explicitly to
        // endpoint() further down.
        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(data.string()));
        environment_.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((folder / "xdg-config").string()));
        environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.string()));
        // The Exec line names the program, found on the path as an installed one is.
        environment_.insert(QStringLiteral("PATH"), QString::fromStdString(std::filesystem::path(program).parent_path().string()) +
                                                        QLatin1Char(':') + environment_.value(QStringLiteral("PATH")));
        // xdg-open's own handler lookup, as on a desktop without a known environment; it wants a session.
        for (const auto* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
            environment_.remove(QString::fromLatin1(name));
        if (!environment_.contains(QStringLiteral("DISPLAY")) && !environment_.contains(QStringLiteral("WAYLAND_DISPLAY")))
            environment_.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
        QProcess mime;
        mime.setProcessEnvironment(environment_);
        // Makes the copied .desktop file the default handler for the address scheme. Since the
        // environment points to private folders, the user's own defaults are not touched. If the
        // tool takes longer than ten seconds or fails, the object stays not ready.
        mime.start(QStringLiteral("xdg-mime"), {QStringLiteral("default"), QStringLiteral("korvane.desktop"),
                                                QStringLiteral("x-scheme-handler/") + QString::fromStdString(scheme())});
        if (!mime.waitForFinished(10'000) || mime.exitCode() != 0) return;
        // Must lead to the same socket that the second copy works out for itself. That copy gets
        // this runtime folder through XDG_RUNTIME_DIR, and both sides add the data folder name of
        // the edition.
        auto endpoint = SingleInstanceService::endpoint(runtime, DesktopBrand::current().dataFolderName());
        if (!endpoint) return;
        instance_ = std::make_unique<SingleInstanceService>(*endpoint);
        const auto role = instance_->start({});
        // This process has to be the running copy. In any other role the forwarded address would
        // not arrive here.
        if (!role || *role != SingleInstanceService::Role::primary) return;
        // Every message is recorded, so a test can compare exactly what was forwarded. Those that
        // carry an opened address also go to the inbox, which passes them on to the sign-in that
        // is waiting.
        QObject::connect(instance_.get(), &SingleInstanceService::messageReceived, [this](const QString& message) {
            received.push_back(message);
            if (const auto address = SingleInstanceService::openedAddress(message)) OAuthReturnInbox::shared().handle(*address);
        });
        ready = true;
    }
    // The edition's own address scheme, as its .desktop file registers it.
    static std::string scheme() { return std::string(DesktopBrand::current().rawValue()) + "-desktop"; }
    // True once xdg-open ended well; the running copy gets the message while this waits.
    bool open(const std::string& address)
    {
        QProcess opener;
        opener.setProcessEnvironment(environment_);
        opener.setProcessChannelMode(QProcess::MergedChannels);
        opener.start(xdgOpen_, {QString::fromStdString(address)});
        // Waits by running the event loop and not with waitForFinished. This process is also the
        // receiver, and its socket is served by the same loop, so a blocking wait could keep both
        // sides waiting for each other.
        const bool ended = KorvaneTests::processEventsUntil([&] { return opener.state() == QProcess::NotRunning; }, std::chrono::seconds(60));
        // Output and error text were merged above, so a failed assertion can print all that
        // xdg-open and the started program said.
        output = opener.readAll().toStdString();
        return ended && opener.exitStatus() == QProcess::NormalExit && opener.exitCode() == 0;
    }

    bool ready = false;
    std::vector<QString> received;
    std::string output;

private:
    QString xdgOpen_;
    QProcessEnvironment environment_;
    // Declared after "received" and therefore destroyed first, so no message can arrive when the
    // list is already gone.
    std::unique_ptr<SingleInstanceService> instance_;
};
// The tools information sheet while it is open, else none.
ToolsInfoSheet* openToolsSheet()
{
    // A closed sheet can go on existing as a hidden widget until it is deleted, so the class alone
    // is not enough. The null result is also what the tests wait for after closing it.
    for (auto* top : QApplication::topLevelWidgets())
        if (auto* sheet = qobject_cast<ToolsInfoSheet*>(top); sheet && sheet->isVisible()) return sheet;
    return nullptr;
}

TEST_F(ConnectionsTabScreen, ATeacherRecordsToolExceptionsReadsAboutThemAndResetsThem)
{
    openWindow();
    auto& content = tabContent(openTab("connections"));
    auto& model = SettingsModel::shared(*session->context());
    auto* section = content.findChild<ToolExceptionsSection*>(QStringLiteral("connectionsToolSettings"));
    ASSERT_NE(section, nullptr);
    TestSupport::settle();
    // Finds the visible widget of a given name and class. A lambda's template argument cannot be
    // written at an ordinary call, so callers pass a typed null pointer whose type is used and
    // whose value is not. Names can occur more than once while replaced rows wait for deletion.
    const auto shown = [&]<typename W>(W*, const char* name) -> W* {
        for (auto* widget : section->findChildren<W*>(QString::fromLatin1(name)))
            if (widget->isVisibleTo(&content)) return widget;
        return nullptr;
    };
    // Held as a copy, because the test switches to another family in between. It comes back to
    // families.front(), so this value is right again for the remaining steps.
    const auto family = section->selectedFamily();
    const auto families = model.toolFamilies();
    ASSERT_FALSE(families.empty()) << "the demo school offers models";
    EXPECT_EQ(family, families.front()) << "nothing chosen yet: the first family";
    // The switch between families is there when it offers a choice, so with a single family its
    // absence is expected.
    EXPECT_EQ(shown(static_cast<QWidget*>(nullptr), "toolFamilies") != nullptr, families.size() >= 2);
    const auto empty = QString::fromStdString(l10n->text("SETTINGS.TOOL_EXCEPTIONS_EMPTY"));
    // Rows drawn before a change linger hidden until deleted: only what is visible counts.
    const auto shownLabel = [&](const QString& text) {
        for (auto* label : section->findChildren<QLabel*>())
            if (label->text() == text && label->isVisibleTo(&content)) return true;
        return false;
    };
    const auto stored = model.toolRows(family);
    EXPECT_EQ(shownLabel(empty), stored.empty());
    for (const auto& row : stored)
        EXPECT_NE(section->findChild<QWidget*>(QString::fromStdString("toolException_" + row.tool)), nullptr) << row.tool;
    // Rows are named after their tool and are rebuilt after a save. The steps below therefore call
    // this again and do not keep a row pointer across a change.
    const auto visibleRow = [&](const std::string& tool) -> QWidget* {
        for (auto* row : section->findChildren<QWidget*>(QString::fromStdString("toolException_" + tool)))
            if (row->isVisibleTo(&content)) return row;
        return nullptr;
    };

    // Add an exception through the picker: a tool the organisation leaves on goes off.
    auto* picker = shown(static_cast<QComboBox*>(nullptr), "toolsAddPicker");
    auto* add = shown(static_cast<QPushButton*>(nullptr), "toolsAdd");
    ASSERT_TRUE(picker && add);
    // Position 0 is the dash and stands for no tool. The search for a tool further down starts at
    // 1 for that reason.
    EXPECT_EQ(picker->itemText(0), QStringLiteral("—"));
    EXPECT_FALSE(add->isEnabled()) << "nothing chosen";
    if (families.size() >= 2) {
        // A tool chosen for one family is not carried over to another.
        picker->setCurrentIndex(1);
        // setCurrentIndex does not emit activated, the signal of a user's choice, so it is sent by
        // hand here and in the later steps, as in choosePickerValue.
        Q_EMIT picker->activated(1);
        ASSERT_TRUE(add->isEnabled());
        // The mode buttons in the tool rows have names that start with "segment_" too. Searching
        // inside the family switch keeps the two apart.
        const auto segment = [&](const std::string& name) {
            return shown(static_cast<QWidget*>(nullptr), "toolFamilies")->findChild<QToolButton*>(QString::fromStdString("segment_" + name));
        };
        segment(families[1])->click();
        TestSupport::settle();
        EXPECT_EQ(section->selectedFamily(), families[1]);
        // The other family's add row starts at the dash, or says every tool is listed.
        if (auto* other = shown(static_cast<QComboBox*>(nullptr), "toolsAddPicker")) {
            EXPECT_EQ(other->currentIndex(), 0);
            EXPECT_FALSE(shown(static_cast<QPushButton*>(nullptr), "toolsAdd")->isEnabled());
        } else {
            EXPECT_NE(shown(static_cast<QLabel*>(nullptr), "toolsAllAdded"), nullptr);
        }
        // Going back to the first family redraws the add row, so the picker and the button are
        // looked up again. The dash at position 0 shows that the earlier choice was dropped and
        // not restored.
        segment(families[0])->click();
        TestSupport::settle();
        picker = shown(static_cast<QComboBox*>(nullptr), "toolsAddPicker");
        add = shown(static_cast<QPushButton*>(nullptr), "toolsAdd");
        ASSERT_TRUE(picker && add);
        EXPECT_EQ(picker->currentIndex(), 0);
    }
    const auto defaults = model.familyToolDefaults(family);
    int choice = -1;
    // Takes the first offered tool that the organisation does not already switch off, since
    // switching it off must be a real change. With "a" disabled by default and a picker of dash,
    // a, b, position 1 is passed over and b at position 2 is chosen. A tool without a default
    // counts as switched on.
    for (int i = 1; i < picker->count() && choice < 0; ++i) {
        const auto found = defaults.find(picker->itemData(i).toString().toStdString());
        if (found == defaults.end() || found->second != "disabled") choice = i;
    }
    ASSERT_GT(choice, 0);
    const auto tool = picker->itemData(choice).toString().toStdString();
    picker->setCurrentIndex(choice);
    Q_EMIT picker->activated(choice);
    ASSERT_TRUE(add->isEnabled());
    add->click();
    // The row and the end of the save are awaited together, so the stored mode, the notice and the
    // row can be checked in any order below.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return visibleRow(tool) != nullptr && !model.saving(); }));
    EXPECT_EQ(model.accountToolSettings()[family][tool], "disabled");
    EXPECT_EQ(model.notice(), std::optional(l10n->text("SETTINGS.SNACKBAR_MESSAGES.TOOL_SETTINGS_CHANGED")));
    EXPECT_FALSE(shownLabel(empty));
    auto* row = visibleRow(tool);
    auto* off = row->findChild<QToolButton*>(QStringLiteral("segment_disabled"));
    ASSERT_NE(off, nullptr);
    EXPECT_TRUE(off->isChecked()) << "the row shows the stored mode";
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*row, QString::fromStdString(model.toolName(tool))), nullptr);
    QComboBox* newPicker = nullptr;
    // The picker is rebuilt with the rows and can appear a little later than they do. Its new list
    // has to leave out the tool that has just received a row.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return (newPicker = shown(static_cast<QComboBox*>(nullptr), "toolsAddPicker")) != nullptr; }));
    EXPECT_EQ(newPicker->findData(QString::fromStdString(tool)), -1) << "a tool with a row is not offered again";
    EXPECT_EQ(newPicker->currentIndex(), 0) << "the picker is back at the dash";

    // Automatic instead of off.
    row->findChild<QToolButton*>(QStringLiteral("segment_auto"))->click();
    // A tool that the defaults do not mention is treated as "auto". This decides which of the two
    // results below is the right one.
    const auto organisationMode = defaults.contains(tool) ? defaults.at(tool) : std::string("auto");
    // An entry that was removed reads as an empty string here, so the condition covers both
    // outcomes: the exception is gone, or it now holds another mode.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !model.saving() && model.accountToolSettings()[family][tool] != "disabled"; }));
    if (organisationMode == "auto") {
        EXPECT_FALSE(model.accountToolSettings()[family].contains(tool)) << "the organisation's own mode is no exception";
    } else {
        // Here the organisation's mode differs from "auto", so choosing it is an exception of its
        // own and the row must remain. The row is looked up in each round because the save
        // replaces it.
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] {
            auto* current = visibleRow(tool);
            auto* segment = current ? current->findChild<QToolButton*>(QStringLiteral("segment_auto")) : nullptr;
            return segment && segment->isChecked();
        }));
    }
    // Off once more for the picture, with a second exception beside it.
    if (!visibleRow(tool)) {
        // A rebuilt row shows once the queued show of its widgets ran.
        QComboBox* again = nullptr;
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return (again = shown(static_cast<QComboBox*>(nullptr), "toolsAddPicker")) != nullptr; }));
        // The tool has to be on offer again: its exception was removed by the step above, and with
        // it the reason to leave it out of the list.
        const int index = again->findData(QString::fromStdString(tool));
        again->setCurrentIndex(index);
        Q_EMIT again->activated(index);
        shown(static_cast<QPushButton*>(nullptr), "toolsAdd")->click();
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return visibleRow(tool) != nullptr && !model.saving(); }));
    }
    TestSupport::settle();
    const auto picture = TestSupport::grab(content, "settings-connections-tools.png");
    // The row may have been replaced since it was last looked up, so it is fetched again before
    // its position in the picture is worked out.
    row = visibleRow(tool);
    ASSERT_NE(row, nullptr);
    const QRect rowArea(row->mapTo(&content, QPoint(0, 0)), row->size());
    EXPECT_GT(TestSupport::inkPixels(picture, rowArea), 100) << "the row's name, organisation mode and segments are drawn";
    auto* sectionTitleArea = section;
    EXPECT_GT(TestSupport::inkPixels(picture, QRect(sectionTitleArea->mapTo(&content, QPoint(0, 0)), QSize(section->width(), 20))), 20);

    // The information button opens the sheet; Return closes it like Close.
    shown(static_cast<QPushButton*>(nullptr), "toolsInformation")->click();
    ToolsInfoSheet* sheet = nullptr;
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return (sheet = openToolsSheet()) != nullptr; }));
    EXPECT_EQ(sheet->size(), QSize(520, 460));
    EXPECT_TRUE(sheet->isModal());
    std::vector<int> tops;
    // The topics are text views that need not end in a zero byte, so the name is built from the
    // pointer and the length together. The headings' heights are collected to check the order from
    // top to bottom, wherever the headings sit in the layout.
    for (const auto stem : ToolsInfoSheet::topics()) {
        auto* headline = sheet->findChild<QLabel*>(QStringLiteral("toolsInfoTitle_") + QString::fromLatin1(stem.data(), static_cast<qsizetype>(stem.size())));
        ASSERT_NE(headline, nullptr) << stem;
        EXPECT_EQ(headline->text().toStdString(), l10n->text("SETTINGS.TOOLS_DIALOG." + std::string(stem) + "_TITLE"));
        tops.push_back(headline->mapTo(sheet, QPoint(0, 0)).y());
    }
    EXPECT_EQ(tops.size(), 6u);
    EXPECT_TRUE(std::ranges::is_sorted(tops)) << "environment, personal, working, auto, on, off from the top";
    const auto sheetPicture = TestSupport::grab(*sheet, "settings-tools-sheet.png");
    EXPECT_GT(TestSupport::inkPixels(sheetPicture, sheetPicture.rect()), 2000);
    QTest::keyClick(sheet, Qt::Key_Return);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return openToolsSheet() == nullptr; }));

    // Reset drops the exceptions of every family at once.
    ASSERT_FALSE(model.accountToolSettings().empty());
    shown(static_cast<QPushButton*>(nullptr), "toolsReset")->click();
    // A reset leaves the field in the account with the value null and does not remove it. Both are
    // tested, since a missing field would have a different meaning here than an empty one.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] {
        return !model.saving() && model.account().contains("providerToolSettings") && model.account().at("providerToolSettings").isNull();
    }));
    // Reads the backend's document as well, because the model could show the reset before it was
    // stored.
    const auto account = backend().local->firestore(CloudBackend::defaultDatabaseName)->document("accounts/" + session->context()->uid).get();
    ASSERT_TRUE(account && account->exists());
    ASSERT_NE(account->get("providerToolSettings"), nullptr);
    EXPECT_TRUE(account->get("providerToolSettings")->isNull());
    EXPECT_EQ(model.notice(), std::optional(l10n->text("SETTINGS.SNACKBAR_MESSAGES.TOOL_SETTINGS_CHANGED")));
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return visibleRow(tool) == nullptr; }));
    // The row goes with the reply and the empty text with the next layout pass; under load they can be a tick apart.
    EXPECT_TRUE(KorvaneTests::processEventsUntil([&] { return shownLabel(empty); }));
}

// The shipped catalogue with the quiz tool reserved to assistant workflows.
class WorkflowOnlyToolScreen : public ConnectionsTabScreen {
protected:
    // The catalogue is replaced in the constructor because GoogleTest constructs the fixture
    // before it calls SetUp, so the replacement is in place when the set-up runs. A catalogue that
    // failed to load is passed on unchanged, and the assertion at the start of the test stops
    // there.
    WorkflowOnlyToolScreen()
    {
        settingsCatalogue = [] {
            auto catalog = NativeSettingsCatalog::load();
            if (catalog) catalog->assistantWorkflowOnlyTools = std::vector<std::string>{"generate_quiz"};
            return catalog;
        };
    }
};

TEST_F(WorkflowOnlyToolScreen, AToolTheAccountChangedHasARowAndIsNotOfferedWhenReservedToWorkflows)
{
    openWindow();
    auto& content = tabContent(openTab("connections"));
    auto& model = SettingsModel::shared(*session->context());
    ASSERT_TRUE(model.catalog() && model.catalog()->assistantWorkflowOnlyTools);
    auto* section = content.findChild<ToolExceptionsSection*>(QStringLiteral("connectionsToolSettings"));
    ASSERT_NE(section, nullptr);
    const auto family = section->selectedFamily();
    const auto defaults = model.familyToolDefaults(family);
    // Both tools must be on "auto" for the organisation. Were one of them already disabled there,
    // storing "disabled" would be no exception and the rows expected below would have no reason to
    // exist.
    for (const auto* tool : {"generate_quiz", "wikipedia_search"})
        ASSERT_EQ(defaults.contains(tool) ? defaults.at(tool) : std::string("auto"), "auto") << tool;
    // Both off in one write, as another device of the account could have stored them.
    model.saveToolSettings({{family, {{"generate_quiz", "disabled"}, {"wikipedia_search", "disabled"}}}});
    const auto visible = [&](const QString& name) {
        for (auto* widget : section->findChildren<QWidget*>(name))
            if (widget->isVisibleTo(&content)) return widget;
        return static_cast<QWidget*>(nullptr);
    };
    // The row of the ordinary tool shows that the section has been redrawn with the stored change.
    // After that the row of the reserved tool can be expected without a further wait of its own.
    ASSERT_TRUE(KorvaneTests::processEventsUntil(
        [&] { return !model.saving() && visible(QStringLiteral("toolException_wikipedia_search")); }));
    TestSupport::settle();
    EXPECT_NE(visible(QStringLiteral("toolException_generate_quiz")), nullptr)
        << "its exception can be changed or removed here";
    auto* picker = qobject_cast<QComboBox*>(visible(QStringLiteral("toolsAddPicker")));
    ASSERT_NE(picker, nullptr) << "other tools are still offered";
    EXPECT_EQ(picker->findData(QStringLiteral("generate_quiz")), -1)
        << "its change stands, so it is not offered as unchanged";
    EXPECT_EQ(picker->findData(QStringLiteral("wikipedia_search")), -1);
    // The counter-check to the two lines above: it shows that the picker is filled, so that their
    // -1 does not simply come from an empty list.
    EXPECT_NE(picker->findData(QStringLiteral("wolfram_alpha")), -1) << "an unchanged tool is offered";
    EXPECT_EQ(model.accountToolSettings()[family].at("generate_quiz"), "disabled") << "the change itself is kept";
}

TEST_F(ConnectionsTabScreen, ArabicMirrorsTheToolSettingsAndTheirSheet)
{
    language->choose("ar");
    openWindow();
    auto& content = tabContent(openTab("connections"));
    auto* section = content.findChild<ToolExceptionsSection*>(QStringLiteral("connectionsToolSettings"));
    ASSERT_NE(section, nullptr);
    TestSupport::settle();
    EXPECT_EQ(section->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(section->title().toStdString(), l10n->text("SETTINGS.TOOL_EXCEPTIONS_PANEL_TITLE"));
    auto* information = section->findChild<QPushButton*>(QStringLiteral("toolsInformation"));
    auto* reset = section->findChild<QPushButton*>(QStringLiteral("toolsReset"));
    ASSERT_TRUE(information && reset);
    // Left edges are compared in the content's coordinates. In a left-to-right language the
    // information button would come first from the left, so the larger x shows the mirrored order.
    EXPECT_GT(information->mapTo(&content, QPoint(0, 0)).x(), reset->mapTo(&content, QPoint(0, 0)).x())
        << "the information button leads, on the right";
    const auto picture = TestSupport::grab(content, "settings-connections-tools-ar.png");
    const QRect header(section->mapTo(&content, QPoint(0, 0)), QSize(section->width(), 18));
    EXPECT_GT(TestSupport::inkCentre(picture, header), header.center().x()) << "the section's title sits on the right";

    information->click();
    ToolsInfoSheet* sheet = nullptr;
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return (sheet = openToolsSheet()) != nullptr; }));
    EXPECT_EQ(sheet->size(), QSize(520, 460)) << "the same size in every language";
    EXPECT_EQ(sheet->layoutDirection(), Qt::RightToLeft);
    TestSupport::grab(*sheet, "settings-tools-sheet-ar.png");
    // Takes the sheet's push button without a name or label, so it works in any language. The
    // other test of this sheet closes it with Return.
    sheet->findChild<QPushButton*>()->click();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return openToolsSheet() == nullptr; }));
}

// The reference tool server of the protocol over streamable HTTP on a loopback port, as
// scripts/bootstrap installs it; not running when Node.js or the package is missing.
class EverythingServer {
public:
    EverythingServer()
    {
        const auto script =
            TestSupport::npmCacheFolder("tool-servers") / "node_modules/@modelcontextprotocol/server-everything/dist/index.js";
        if (!std::filesystem::exists(script)) return;
        // Listening on port 0 lets the system pick a free port. The probe is closed before Node.js
        // starts, because the server has to bind that same port itself.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) return;
        port = probe.serverPort();
        probe.close();
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PORT"), QString::number(port));
        node.setProcessEnvironment(environment);
        node.setProcessChannelMode(QProcess::MergedChannels);
        node.start(QStringLiteral("node"), {QString::fromStdString(script.string()), QStringLiteral("streamableHttp")});
        if (!node.waitForStarted(10'000)) return;
        QByteArray said;
        // Waits in rounds of up to 200 ms, at most 300 of them, which is about 60 seconds. It ends
        // earlier when the process stops or when its output mentions the chosen port, the sign
        // that the server accepts connections.
        for (int i = 0; i < 300 && node.state() == QProcess::Running && !said.contains(QByteArray::number(port)); ++i)
            if (node.waitForReadyRead(200)) said += node.readAll();
        listening = said.contains(QByteArray::number(port));
    }
    ~EverythingServer()
    {
        // The server runs until it is stopped, so it is ended here. Waiting afterwards lets the
        // process finish before the QProcess member is destroyed.
        node.kill();
        node.waitForFinished(5'000);
    }
    // Useful only when "listening" is true. Before a port has been chosen it would contain 0.
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port) + "/mcp"; }

    QProcess node;
    quint16 port = 0;
    bool listening = false;
};

TEST_F(ConnectionsTabScreen, APersonalServerSwitchedOnGivesTheNextRunItsTools)
{
    EverythingServer everything;
    if (!everything.listening) GTEST_SKIP() << "needs Node.js and @modelcontextprotocol/server-everything (scripts/bootstrap)";
    openWindow();
    auto& content = tabContent(openTab("connections"));
    auto& model = SettingsModel::shared(*session->context());
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.integrationsLoaded() && model.hasMcpAccess(); }));

    // The backend registers the loopback server for the teacher (the form itself takes only https
    // addresses); the account lists it, switched on as a new entry is.
    std::optional<SettingsModel::CallResult> registered;
    model.callSettingsFunction("registerPersonalMcpHttpConnector",
                               {{"name", "Alles"}, {"baseUrl", everything.address()}, {"authType", "none"},
                                {"allowedTools", DesktopCore::AnyValue::array({"*"})}},
                               [&](SettingsModel::CallResult reply) { registered = std::move(reply); });
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return registered.has_value(); }));
    ASSERT_TRUE(*registered) << registered->error().description();
    // The first star opens the optional and the second the successful result. The lookup gives
    // null for a missing key.
    const auto* connector = (**registered)["connectorId"];
    ASSERT_TRUE(connector && connector->stringValue());
    // Uses the id that the backend returned for both fields, so the account's entry points to the
    // registered connector. The address is not part of the entry; the backend keeps it.
    const SettingsModel::Fields entry{{"id", *connector->stringValue()}, {"connectorId", *connector->stringValue()}, {"name", "Alles"},
                                      {"transport", "http"}, {"authType", "none"}};
    ASSERT_FALSE(model.upsertPersonalServer(entry, std::nullopt).has_value());
    auto& personal = *content.findChild<QWidget*>(QStringLiteral("connectionsPersonal"));
    const auto alles = [&]() -> QCheckBox* {
        for (auto* box : personal.findChildren<QCheckBox*>())
            if (box->text() == QStringLiteral("Alles") && box->isVisibleTo(&content)) return box;
        return nullptr;
    };
    // Waits for a settled state: the row exists, can be clicked, shows the wanted position, and no
    // save is running. Without the last two a following click could hit a row that is disabled or
    // about to be replaced.
    const auto switchShown = [&](bool on) {
        return KorvaneTests::processEventsUntil([&] { return alles() && alles()->isEnabled() && alles()->isChecked() == on && !model.saving(); });
    };
    ASSERT_TRUE(switchShown(true));

    // What a run gets, loaded as the window's runs load it: off gives nothing, on again gives the tools.
    const auto functions = session->services().functions;
    // Creates the integrations and the loader anew for each call, as for a new run, so the result
    // reflects the switch at that moment. It returns the names of the loaded tools.
    const auto runTools = [&] {
        auto integrations = std::make_shared<SettingsIntegrations>(model);
        const RemoteToolLoader loader([functions] { return functions; }, integrations);
        // Loading blocks until the servers have answered, so it runs on a thread of its own while
        // this one goes on processing events. The explicit launch policy is needed for the wait
        // below: a deferred task would not start by itself and would not become ready.
        auto loading = std::async(std::launch::async, [&] {
            return loader.loadRemoteServers({session->context()->uid, session->context()->tenant.tenant, "chat-alles", {}, false, false});
        });
        // A wait of zero milliseconds just asks whether the result is there, so the event loop is
        // not held up. The limit is raised to 90 seconds because a tool server is really
        // contacted.
        EXPECT_TRUE(KorvaneTests::processEventsUntil([&] { return loading.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
                                                     std::chrono::seconds(90)));
        std::vector<std::string> names;
        for (const auto& tool : loading.get().tools) names.push_back(tool->definition().name);
        return names;
    };
    alles()->click();
    ASSERT_TRUE(switchShown(false));
    EXPECT_TRUE(runTools().empty()) << "a switched-off server gives no tools";

    alles()->click();
    ASSERT_TRUE(switchShown(true));
    const auto names = runTools();
    // Searches for a part of the name, so the check also holds when the loaded tool's name carries
    // more than the server's own name for it.
    EXPECT_TRUE(std::ranges::any_of(names, [](const std::string& name) { return name.find("get-sum") != std::string::npos; }))
        << ::testing::PrintToString(names);
    EXPECT_TRUE(std::ranges::any_of(names, [](const std::string& name) { return name.find("echo") != std::string::npos; }))
        << ::testing::PrintToString(names);
}


TEST_F(ConnectionsTabScreen, ATeacherConnectsOutlookThroughConsentAndTheBrowserSignIn)
{
    AuthorizationServer authorization(folder.path());
    if (!authorization.running()) GTEST_SKIP() << "needs Node.js and oauth2-mock-server (scripts/bootstrap)";
    // Comes before the window is opened, so the functions for the browser sign-in are there when
    // the tab makes its first calls. They point to the local authorization server started above.
    registerOAuthFunctionsAt(authorization, *backend().local, *backend().server);
    std::vector<QUrl> opened;
    // Addresses meant for the browser are recorded and not opened. The number of entries then
    // tells how many sign-ins were started, and the test plays the browser's part with them.
    SettingsModel::setBrowserOpener([&](const QUrl& address) { opened.push_back(address); });

    openWindow();
    auto& content = tabContent(openTab("connections"));
    auto& model = SettingsModel::shared(*session->context());
    std::vector<std::string> notices;
    // Keeps all notices in order, since the model holds just the current one. A cleared notice is
    // recorded as an empty string. The failure messages below print the list.
    QObject::connect(&model, &SettingsModel::noticeChanged, &content, [&] { notices.push_back(model.notice().value_or("")); });
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.integrationsLoaded() && model.hasMcpAccess(); }));
    TestSupport::settle();
    // The demo school offers three Microsoft connectors; Google Drive needs a Workspace domain it lacks.
    EXPECT_EQ(TestSupport::widgetWithText<QCheckBox>(content, QStringLiteral("Google Drive")), nullptr);
    auto* waiting = content.findChild<QWidget*>(QStringLiteral("connectionsWaiting"));
    ASSERT_NE(waiting, nullptr);
    EXPECT_FALSE(waiting->isVisibleTo(&content));

    // Waits for the visible row and for it to be enabled, because a switch cannot be used while
    // the model is busy. The pointer is reset in each round, so a row that has been deleted in the
    // meantime is not kept.
    const auto clickSwitch = [&](const QString& name) {
        QCheckBox* row = nullptr;
        if (KorvaneTests::processEventsUntil([&] {
                row = nullptr;
                for (auto* box : content.findChildren<QCheckBox*>())
                    if (box->text() == name && box->isVisibleTo(&content)) row = box;
                return row && row->isEnabled();
            }))
            row->click();
    };
    const auto findConsent = [&]() -> QMessageBox* {
        for (auto* top : QApplication::allWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->objectName() == QStringLiteral("connectorConsent") && box->isVisible())
                return box;
        return nullptr;
    };
    // Presses a button by its visible text. The comma expression clicks and then returns true;
    // false means that no button has this label.
    const auto press = [&](QMessageBox& dialog, const QString& label) {
        for (auto* button : dialog.buttons())
            if (button->text() == label) return button->click(), true;
        return false;
    };
    const auto textWith = [&](std::string_view key) { return QString::fromStdString(l10n->text(key, {{"provider", "Microsoft"}})); };

    // Teams: consent, the browser opens, and Cancel in the waiting notice ends it without a notice.
    clickSwitch(QStringLiteral("Microsoft Teams"));
    QMessageBox* consent = nullptr;
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return (consent = findConsent()) != nullptr; }));
    EXPECT_EQ(consent->windowTitle(), textWith("MCP.CONSENT.TITLE"));
    EXPECT_NE(consent->text().indexOf(QStringLiteral("Velmora")), -1) << consent->text().toStdString();
    ASSERT_TRUE(press(*consent, textWith("MCP.CONSENT.CONTINUE")));
    // The browser address and the waiting notice are awaited together, since cancelling in the
    // next step needs the notice to be on screen.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return opened.size() == 1 && waiting->isVisibleTo(&content); }))
        << ::testing::PrintToString(notices) << " saving " << model.saving() << " opened " << opened.size() << " pending " << model.pendingAuthorization().has_value();
    EXPECT_EQ(opened.front().scheme(), QStringLiteral("https"));
    EXPECT_NE(opened.front().query().indexOf(QStringLiteral("Chat.Read")), -1) << "the connector's scopes";
    TestSupport::grab(content, "settings-connections-waiting.png");
    content.findChild<QPushButton*>(QStringLiteral("connectionsCancelSignIn"))->click();
    // Checked without running events, so the notice has to go within the click. That the model is
    // no longer saving can take longer and is awaited below.
    EXPECT_FALSE(waiting->isVisibleTo(&content)) << "cancel clears the notice at once";
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !model.saving(); }));
    EXPECT_TRUE(model.enabledConnectorTypes().empty());
    EXPECT_FALSE(model.notice().has_value()) << "a cancelled sign-in says nothing";

    // Outlook: consent, then the browser goes through the authorization server and back to the application.
    model.setNotice(std::nullopt);
    clickSwitch(QStringLiteral("Outlook"));
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return (consent = findConsent()) != nullptr; }));
    ASSERT_TRUE(press(*consent, textWith("MCP.CONSENT.CONTINUE")));
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return opened.size() == 2; }));
    DesktopCore::HttpClient browser;
    // The way through the browser has two redirects. The first leads from the recorded sign-in
    // address to the callback on the backend, the second from there to an address with the
    // application's own scheme. The certificate file lets the client accept the local
    // authorization server.
    const auto callback = redirectOf(browser, opened.back().toString(QUrl::FullyEncoded).toStdString(), authorization.certificates.authorityFile());
    ASSERT_TRUE(callback.starts_with(backend().server->address())) << callback;
    const auto back = redirectOf(browser, callback, authorization.certificates.authorityFile());
    ASSERT_TRUE(back.starts_with("school-desktop://oauth-return?attempt=")) << back;
    DesktopReturn desktop(folder.path() / "desktop");
    // From here on this process acts as the running copy of the application. The scheme it
    // registers is the one that the address above begins with, so xdg-open can find the handler.
    ASSERT_TRUE(desktop.ready) << "needs xdg-utils (scripts/bootstrap) and the built program";
    ASSERT_TRUE(desktop.open(back)) << desktop.output;
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !desktop.received.empty(); }));
    EXPECT_EQ(desktop.received.front().toStdString(), "open " + back) << "the second copy forwarded the address whole";
    // The whole way back ends here: the address reached the inbox, the model finished the waiting
    // sign-in, and the connector is switched on.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.enabledConnectorTypes() == std::vector<std::string>{"outlook_email"}; }));
    EXPECT_TRUE(model.connectedProviders().contains("Microsoft"));
    // The same callback is requested a second time. It must no longer lead to the application, so
    // one sign-in can be completed once.
    EXPECT_EQ(redirectOf(browser, callback, authorization.certificates.authorityFile()).find("school-desktop:"), std::string::npos)
        << "a replayed return address finds nothing";
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] {
        return TestSupport::widgetWithText<QLabel>(content, QString::fromStdString(l10n->text("SETTINGS.INTEGRATIONS.CONNECTED"))) != nullptr;
    }));
    EXPECT_FALSE(waiting->isVisibleTo(&content));
    TestSupport::grab(content, "settings-connections-connected.png");

    // The token is the backend's: the account holds none of it.
    const auto tokens = backend().local->firestore(CloudBackend::defaultDatabaseName)->document("connectorOAuthTokens/" + session->context()->uid).get();
    ASSERT_TRUE(tokens && tokens->exists());
    // The tokens are stored per provider under "accessTokens". Each lookup may give null, so the
    // second is made only if the first found something.
    const auto* stored = tokens->get("accessTokens") ? (*tokens->get("accessTokens"))["Microsoft"] : nullptr;
    ASSERT_TRUE(stored && stored->stringValue() && !stored->stringValue()->empty());
    const auto account = backend().local->firestore(CloudBackend::defaultDatabaseName)->document("accounts/" + session->context()->uid).get();
    ASSERT_TRUE(account);
    // Searches for the real token value. The assertion that it is not empty matters here, because
    // an empty search text is found in any string.
    EXPECT_EQ(DesktopCore::AnyValue(account->data()).describe().find(*stored->stringValue()), std::string::npos);

    // Off again: the last Microsoft connector disconnects the provider.
    clickSwitch(QStringLiteral("Outlook"));
    // Two things have to end: the connector's switch and the connection to the provider. Outlook
    // was the only Microsoft connector switched on, so switching it off leaves none that needs the
    // connection.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.enabledConnectorTypes().empty() && !model.connectedProviders().contains("Microsoft"); }))
        << ::testing::PrintToString(notices);

    // Teams again, and the browser signs in but its way back never reaches the application: the
    // once-a-second status pass sees the backend's completed attempt and the switch is saved.
    clickSwitch(QStringLiteral("Microsoft Teams"));
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return (consent = findConsent()) != nullptr; }));
    ASSERT_TRUE(press(*consent, textWith("MCP.CONSENT.CONTINUE")));
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return opened.size() == 3; }));
    // Follows both redirects up to the application's address and then drops it, so neither the
    // inbox nor a second copy hears of it. The backend has completed the attempt at that point,
    // and the model has to find out by asking.
    const auto lost = redirectOf(browser, opened.back().toString(QUrl::FullyEncoded).toStdString(), authorization.certificates.authorityFile());
    ASSERT_TRUE(redirectOf(browser, lost, authorization.certificates.authorityFile()).starts_with("school-desktop://oauth-return?"));
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.enabledConnectorTypes() == std::vector<std::string>{"microsoft_teams"}; }))
        << ::testing::PrintToString(notices);
    EXPECT_TRUE(model.connectedProviders().contains("Microsoft"));
    EXPECT_FALSE(waiting->isVisibleTo(&content));
    EXPECT_EQ(model.notice(), std::optional(l10n->text("SETTINGS.INTEGRATIONS.SAVED")));
    // The opener is set for the whole class and its lambda refers to the local list "opened", so
    // it is taken out before that list goes out of scope.
    SettingsModel::setBrowserOpener({});
}

TEST_F(ConnectionsTabScreen, ACataloguePresetWithABrowserSignInIsAddedAsAPersonalServer)
{
    AuthorizationServer authorization(folder.path());
    if (!authorization.running()) GTEST_SKIP() << "needs Node.js and oauth2-mock-server (scripts/bootstrap)";
    registerOAuthFunctionsAt(authorization, *backend().local, *backend().server);
    auto database = backend().local->firestore(CloudBackend::defaultDatabaseName);
    // Registers the preset on the backend under the id used further down. The preset in the test
    // has no address, so this document is where the server's address comes from.
    ASSERT_TRUE(database->document("mcpPresets/schoolwiki")
                    .set({{"name", "Schoolwiki"}, {"description", "Zoekt in de wiki"}, {"baseUrl", "https://wiki.demoschool.test/mcp"}}));
    std::vector<QUrl> opened;
    SettingsModel::setBrowserOpener([&](const QUrl& address) { opened.push_back(address); });

    openWindow();
    auto& content = tabContent(openTab("connections"));
    auto& model = SettingsModel::shared(*session->context());
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.integrationsLoaded() && model.hasMcpAccess(); }));
    // Every shipped preset that signs in through the browser is one the demo backend can register.
    ASSERT_TRUE(model.catalog());
    // Counts the presets that were actually compared. Without it the loop would also pass if the
    // catalogue contained none with a browser sign-in.
    std::size_t browserPresets = 0;
    for (const auto& shipped : model.catalog()->presets) {
        // Presets without a template or with another sign-in kind are passed over. A missing kind
        // is an empty optional and so differs from "oauth" as well.
        if (!shipped.serverTemplate || shipped.serverTemplate->authType != std::optional<std::string>("oauth")) continue;
        ++browserPresets;
        const auto registered = database->document("mcpPresets/" + shipped.id).get();
        ASSERT_TRUE(registered && registered->exists()) << shipped.id;
        const auto* address = registered->get("baseUrl");
        ASSERT_TRUE(address && address->stringValue()) << shipped.id;
        EXPECT_EQ(std::optional<std::string>(*address->stringValue()), shipped.serverTemplate->url) << shipped.id;
    }
    EXPECT_GE(browserPresets, 1u);
    const NativeSettingsCatalog::Preset preset{"schoolwiki", "Schoolwiki", "", NativeSettingsCatalog::Preset::Template{{}, {}, {}, "oauth"}};
    connectionsTab(content)->choose({MCPStoreSheet::Choice::Kind::remote, {}, preset});
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return opened.size() == 1; })) << model.notice().value_or("");
    // Unlike a form that is merely open, a waiting sign-in keeps the model busy until it is
    // completed or cancelled.
    EXPECT_TRUE(model.saving()) << "busy while the sign-in waits";
    EXPECT_EQ(shownWindow<MCPServerFormSheet>(), nullptr) << "a browser sign-in needs no form";
    DesktopCore::HttpClient browser;
    const auto callback = redirectOf(browser, opened.front().toString(QUrl::FullyEncoded).toStdString(), authorization.certificates.authorityFile());
    const auto back = redirectOf(browser, callback, authorization.certificates.authorityFile());
    ASSERT_TRUE(back.find("://oauth-return?attempt=") != std::string::npos) << back;
    // The address goes straight into the inbox here; the way through xdg-open and a second copy is
    // covered by the Outlook test. The result tells that a waiting sign-in took the address.
    EXPECT_TRUE(OAuthReturnInbox::shared().handle(QString::fromStdString(back)));
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !model.saving() && !model.personalRemoteServers().empty(); }))
        << model.notice().value_or("");
    const auto entry = model.personalRemoteServers().front();
    EXPECT_EQ(*entry.at("name").stringValue(), "Schoolwiki");
    EXPECT_EQ(*entry.at("authType").stringValue(), "oauth");
    EXPECT_EQ(model.notice(), std::optional(l10n->text("SETTINGS.INTEGRATIONS.SAVED")));
    auto& personal = *content.findChild<QWidget*>(QStringLiteral("connectionsPersonal"));
    // The model has the entry before the row is drawn, so the row is awaited separately. A newly
    // added server is switched on.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] {
        auto* row = TestSupport::widgetWithText<QCheckBox>(personal, QStringLiteral("Schoolwiki"));
        return row && row->isChecked();
    }));

    // A second sign-in cancelled from the waiting notice stores nothing more and says nothing.
    connectionsTab(content)->choose({MCPStoreSheet::Choice::Kind::remote, {}, preset});
    // The second entry in the list marks the start of the new attempt. The first server stays in
    // the account, so a size of one at the end means that the cancelled attempt added nothing.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return opened.size() == 2; }));
    content.findChild<QPushButton*>(QStringLiteral("connectionsCancelSignIn"))->click();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !model.saving(); }));
    EXPECT_EQ(model.personalRemoteServers().size(), 1u);
    SettingsModel::setBrowserOpener({});
}

TEST_F(ConnectionsTabScreen, ATeacherSwitchesAndRemovesDriveLinksAndAPupilSeesNone)
{
    openWindow();
    auto& content = tabContent(openTab("connections"));
    auto& model = SettingsModel::shared(*session->context());
    // Waits for the number of links as well as for the loaded flag, so the checks below start from
    // the demo school's three links.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.drivesLoaded() && model.drives().size() == 3; }));
    TestSupport::settle();
    auto* drivesBox = content.findChild<QWidget*>(QStringLiteral("connectionsDrives"));
    ASSERT_NE(drivesBox, nullptr);
    auto& drives = *drivesBox;
    EXPECT_TRUE(drives.isVisibleTo(&content));
    {
        // Each row's subtitle (its folder, else its kind) is in the callout size.
        const auto subtitles = drives.findChildren<QLabel*>(QStringLiteral("connectionsDriveSubtitle"));
        // Makes sure that there is at least one subtitle, since the loop below would pass without
        // checking anything on an empty list.
        ASSERT_FALSE(subtitles.isEmpty());
        for (auto* subtitle : subtitles)
            EXPECT_DOUBLE_EQ(subtitle->font().pointSizeF(), calloutFont(content.font()).pointSizeF())
                << subtitle->text().toStdString();
    }
    // Gives the visible row of that name or null. It is called again after each change because the
    // rows may have been redrawn by then.
    const auto row = [&](const QString& name) -> QCheckBox* {
        for (auto* box : drives.findChildren<QCheckBox*>())
            if (box->text() == name && box->isVisibleTo(&content)) return box;
        return nullptr;
    };
    ASSERT_NE(row(QStringLiteral("Lesmateriaal")), nullptr);
    EXPECT_TRUE(row(QStringLiteral("Lesmateriaal"))->isChecked());
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(drives, QStringLiteral("/Lesmateriaal/2026")), nullptr) << "the target folder";
    ASSERT_NE(row(QStringLiteral("Sectie Nederlands")), nullptr);
    EXPECT_FALSE(row(QStringLiteral("Sectie Nederlands"))->isChecked());
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(drives, QString::fromStdString(l10n->text("SETTINGS.EXTERNAL_DRIVE.TYPES.SHAREPOINT"))), nullptr)
        << "without a folder the kind stands below";
    TestSupport::grab(content, "settings-connections-drives.png");

    row(QStringLiteral("Sectie Nederlands"))->click();
    // The row can be missing for a moment while it is redrawn, so the pointer is tested in each
    // round before its state is read.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] {
        auto* box = row(QStringLiteral("Sectie Nederlands"));
        return box && box->isChecked();
    }));
    EXPECT_EQ(model.notice(), std::optional(l10n->text("SETTINGS.EXTERNAL_DRIVE.MESSAGES.UPDATED")));

    // Removing asks first; Cancel keeps the link.
    const auto removeButton = [&](const QString& id) { return drives.findChild<QWidget*>(id)->findChild<QToolButton*>(); };
    const auto confirmation = [&]() -> QMessageBox* {
        for (auto* widget : QApplication::allWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->objectName() == QStringLiteral("driveDeleteConfirmation") && box->isVisible())
                return box;
        return nullptr;
    };
    QMessageBox* asked = nullptr;
    // A row is named "drive-" plus the id of its link, and the id here is itself
    // "drive-lesmateriaal", hence the doubled word. The other link checked below has the id
    // "drive-sectie".
    removeButton(QStringLiteral("drive-drive-lesmateriaal"))->click();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return (asked = confirmation()) != nullptr; }));
    EXPECT_EQ(asked->windowTitle(), QString::fromStdString(l10n->text("SETTINGS.EXTERNAL_DRIVE.DELETE.TITLE")));
    EXPECT_NE(asked->informativeText().indexOf(QStringLiteral("Lesmateriaal")), -1);
    for (auto* button : asked->buttons())
        if (button->text() == QString::fromStdString(l10n->text("COMMON.DELETE"))) button->click();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.drives().size() == 2; }));
    // With the first link removed the next one has moved to the front, which shows that the right
    // one was deleted and the order was kept.
    EXPECT_EQ(model.drives().front().id, "drive-sectie");
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return row(QStringLiteral("Lesmateriaal")) == nullptr; }));

    // Without a web application (korvane-backend) the add button opens nothing.
    std::vector<QUrl> opened;
    SettingsModel::setBrowserOpener([&](const QUrl& address) { opened.push_back(address); });
    content.findChild<QPushButton*>(QStringLiteral("connectionsAddDrive"))->click();
    EXPECT_TRUE(opened.empty());
    SettingsModel::setBrowserOpener({});

    // A pupil who chose the advanced interface has the tab, without drives.
    ASSERT_TRUE(signIn(TestSupport::demoPupil));
    bool advanced = false;
    // The session belongs to the pupil after the sign-in, so the model is fetched again from the
    // current context. The reference "model" from above is still the teacher's.
    SettingsModel::shared(*session->context()).setInterfaceMode("advanced", [&](bool) { advanced = true; });
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return advanced; }));
    openWindow();
    auto& pupils = tabContent(openTab("connections"));
    TestSupport::settle();
    auto* pupilDrives = pupils.findChild<QWidget*>(QStringLiteral("connectionsDrives"));
    ASSERT_NE(pupilDrives, nullptr);
    // The box exists in the tab for a pupil too and is hidden there, so the test checks its
    // visibility and not its absence.
    EXPECT_FALSE(pupilDrives->isVisibleTo(&pupils));
    EXPECT_FALSE(SettingsModel::shared(*session->context()).drivesLoaded()) << "a pupil's links are not read";
}

TEST_F(ConnectionsTabScreen, TheDrivesFollowTheRolesAsViewedNowAndTheFootersAreInTheCalloutSize)
{
    openWindow();
    auto& content = tabContent(openTab("connections"));
    TestSupport::settle();
    auto* drives = content.findChild<QWidget*>(QStringLiteral("connectionsDrives"));
    ASSERT_NE(drives, nullptr);
    EXPECT_TRUE(drives->isVisibleTo(&content));

    // The same account seen through another role view: a workspace whose roles hold "leerling".
    auto* shown = AppModel::shared().workspace();
    ASSERT_NE(shown, nullptr);
    // The second view holds both roles and still expects no drives: "leerling" among the roles
    // hides them even next to "medewerker". The third shows that "medewerker" alone brings them
    // back.
    const struct {
        std::vector<std::string> roles;
        bool drivesShown;
    } views[] = {{{"leerling"}, false}, {{"medewerker", "leerling"}, false}, {{"medewerker"}, true}};
    for (const auto& view : views) {
        WorkspaceModel::Environment environment;
        // Starts from the teacher's real context and changes the roles alone, so account and
        // school stay the same. With no role view set, the roles count as listed.
        environment.context = *session->context();
        environment.context.realRoles = view.roles;
        environment.context.viewAs = SignedInContext::RoleView::none;
        environment.chats = {environment.context.uid, environment.context.tenant.tenant, {}, {}, {}, {}};
        environment.defaults = userDefaults;
        WorkspaceModel viewed(std::move(environment));
        // The box is checked right after the workspace is set, without running events, so the tab
        // has to react within this call.
        AppModel::shared().setWorkspace(&viewed);
        EXPECT_EQ(drives->isVisibleTo(&content), view.drivesShown) << view.roles.size();
        // The workspace is a local object, so it is withdrawn before it is destroyed at the end of
        // the round. The teacher's own is then put back, and the next view starts from the same
        // state.
        AppModel::shared().withdraw(&viewed);
        AppModel::shared().setWorkspace(shown);
        EXPECT_TRUE(drives->isVisibleTo(&content)) << "back in the teacher's own view";
    }

    const QFont body = content.font();
    for (const auto key : {"SETTINGS.INTEGRATIONS.PERSONAL_DESCRIPTION", "SETTINGS.TOOLS_SETTINGS_SUBTITLE",
                           "SETTINGS.EXTERNAL_DRIVE.SUBTITLE", "NATIVE.SETTINGS.DRIVE_ADD_IN_BROWSER"}) {
        // The footers are found by their translated text. Size, colour role and wrapping are
        // compared with what the style should give, relative to the content's own font, so the
        // check does not depend on the machine's default font size.
        auto* footer = TestSupport::widgetWithText<QLabel>(content, text(key));
        ASSERT_NE(footer, nullptr) << key;
        EXPECT_DOUBLE_EQ(footer->font().pointSizeF(), calloutFont(body).pointSizeF()) << key;
        EXPECT_EQ(footer->foregroundRole(), QPalette::PlaceholderText) << key;
        EXPECT_TRUE(footer->wordWrap()) << key;
    }
}

} // namespace
} // namespace Korvane
