// The connections tab from the running main window: a teacher whose organisation allows tool
// servers adds a remote server with a bearer token through the form; the account keeps the entry
// without the token, and removing it disconnects first.

#include "Korvane/Chat/FlamelinkStore.h"
#include "Korvane/Settings/ConnectionsSettingsTab.h"
#include "Korvane/Settings/SettingsIntegrations.h"
#include "Korvane/Settings/SettingsTabScreen.h"

#include "CloudBackend/Server/IntegrationFunctions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

class ConnectionsTabScreen : public SettingsTabScreen {
protected:
    void SetUp() override
    {
        SettingsTabScreen::SetUp();
        CloudBackend::registerIntegrationFunctions(*backend().local);
        // The organisation's limits let staff use tool servers.
        FlamelinkStore store(session->context()->uid, "demoschool", [local = backend().local](std::optional<std::string_view> name) {
            return local->firestore(name.value_or(CloudBackend::defaultDatabaseName));
        });
        ASSERT_TRUE(store.createDocument("limieten", "standaard", {{"medewerkerMcpToegang", DesktopCore::AnyValue(true)}}));
    }
    QString text(std::string_view key) const { return QString::fromStdString(l10n->text(key)); }
};

TEST_F(ConnectionsTabScreen, ATeacherAddsAServerWhoseTokenStaysOutOfTheAccount)
{
    openWindow();
    auto& shown = openTab("connections");
    auto& content = tabContent(shown);
    auto* tab = content.findChild<ConnectionsSettingsTab*>() ? content.findChild<ConnectionsSettingsTab*>()
                                                              : qobject_cast<ConnectionsSettingsTab*>(&content);
    ASSERT_NE(tab, nullptr);
    auto& model = SettingsModel::shared(*session->context());
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.integrationsLoaded(); }));
    ASSERT_TRUE(model.hasMcpAccess());
    TestSupport::settle();
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(content, text("SETTINGS.INTEGRATIONS.PERSONAL_EMPTY")), nullptr);

    auto edits = content.findChildren<QLineEdit*>();
    ASSERT_EQ(edits.size(), 3);
    edits[0]->setText(QStringLiteral("Schoolwiki"));
    edits[1]->setText(QStringLiteral("https://wiki.demoschool.test/mcp"));
    auto* type = content.findChild<QComboBox*>();
    type->setCurrentIndex(type->findData(QStringLiteral("bearer")));
    edits[2]->setText(QStringLiteral("wiki-token-123"));
    content.findChild<QPushButton*>(QStringLiteral("connectionsAdd"))->click();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !model.personalRemoteServers().empty(); }));
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return TestSupport::widgetWithText<QLabel>(content, QStringLiteral("Schoolwiki")) != nullptr; }));
    EXPECT_TRUE(edits[2]->text().isEmpty()) << "the typed token leaves the form";
    const auto stored = backend().local->firestore(CloudBackend::defaultDatabaseName)->document("accounts/" + session->context()->uid).get();
    ASSERT_TRUE(stored);
    EXPECT_EQ(DesktopCore::AnyValue(stored->data()).describe().find("wiki-token-123"), std::string::npos);
    TestSupport::grab(content, "connections-tab.png");
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(content, text("SETTINGS.INTEGRATIONS.AUTH_BEARER")), nullptr);

    tab->removeServer(model.personalRemoteServers().front(), true);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.personalRemoteServers().empty(); }));
}

TEST_F(ConnectionsTabScreen, AnAddressWithoutHttpsShowsTheFormsErrorAndStoresNothing)
{
    openWindow();
    auto& content = tabContent(openTab("connections"));
    auto& model = SettingsModel::shared(*session->context());
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.hasMcpAccess(); }));
    auto edits = content.findChildren<QLineEdit*>();
    ASSERT_EQ(edits.size(), 3);
    edits[0]->setText(QStringLiteral("Wiki"));
    edits[1]->setText(QStringLiteral("http://wiki.demoschool.test/mcp"));
    content.findChild<QPushButton*>(QStringLiteral("connectionsAdd"))->click();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return content.findChild<QLabel*>(QStringLiteral("connectionsError"))->isVisibleTo(&content); }));
    EXPECT_EQ(content.findChild<QLabel*>(QStringLiteral("connectionsError"))->text(), text("MCP.STORE.ERROR"));
    EXPECT_TRUE(model.personalServers().empty());
}

TEST_F(ConnectionsTabScreen, ArabicMirrorsTheTabAndASwitchedOnSchoolServerReachesTheNextRun)
{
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
    auto* wiki = TestSupport::widgetWithText<QCheckBox>(content, QStringLiteral("Schoolwiki"));
    ASSERT_NE(wiki, nullptr) << "the school's server from the organisation's document";
    EXPECT_FALSE(wiki->isChecked());

    SettingsIntegrations runs(model);
    EXPECT_TRUE(runs.enabledRemoteServerRecords().empty());
    wiki->click();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !runs.enabledRemoteServerRecords().empty(); }));
    EXPECT_EQ(model.enabledEnvironmentServerIds(), std::vector<std::string>{"demoschool-wiki"});
    const auto record = runs.enabledRemoteServerRecords().front();
    ASSERT_NE(record["connectorId"], nullptr);
    EXPECT_EQ(*record["connectorId"]->stringValue(), "demoschool-wiki");

    TestSupport::settle();
    const auto picture = TestSupport::grab(content, "settings-connections-ar.png");
    const auto* box = content.findChild<QWidget*>(QStringLiteral("connectionsOrganisation"));
    ASSERT_NE(box, nullptr);
    const QRect header(box->mapTo(&content, QPoint(0, 0)), QSize(box->width(), 16));
    EXPECT_GT(TestSupport::inkCentre(picture, header), header.center().x()) << "the header sits on the right";
}

} // namespace
} // namespace Korvane
