// The connections tab's rows of the organisation's tool servers, drawn from records the
// organisation's document holds as they are, incomplete ones included.

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Settings/SettingsTabScreen.h"

#include "CloudBackend/Server/IntegrationFunctions.h"

#include <QCheckBox>
#include <QLabel>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;

// Shows how stored tool servers become rows in the connections tab, using a local backend that the
// test can edit. SetUp registers the integration functions and stores the access setting; the test
// then adds a record without a name, signs in as a teacher and opens the tab. The order matters,
// since the rows are read from what is stored by then.
class OrganisationServerRows : public SettingsTabScreen {
protected:
    void SetUp() override
    {
        SettingsTabScreen::SetUp();
        CloudBackend::registerIntegrationFunctions(*backend().local);
        FlamelinkStore store(session->context()->uid, "demoschool", [local = backend().local](std::optional<std::string_view> name) {
            return local->firestore(name.value_or(CloudBackend::defaultDatabaseName));
        });
        ASSERT_TRUE(store.createDocument("limieten", "standaard", {{"medewerkerMcpToegang", AnyValue(true)}}));
    }
};

// Puts the school's document back as it was, for the suite's later tests.
struct RestoredDocument {
    CloudBackend::DocumentReference document;
    CloudBackend::DocumentData stored;
    ~RestoredDocument() { (void)document.set(stored); }
};

// The title must stay empty for such a record, with neither its id nor its description put in its
// place.
TEST_F(OrganisationServerRows, AServerWithoutANameHasAnEmptyTitleAndItsDescriptionBelow)
{
    auto database = backend().local->firestore(CloudBackend::defaultDatabaseName);
    const auto tenants = database->collection("tenants").where("tenant", CloudBackend::FilterOperator::equal, AnyValue("demoschool")).get();
    ASSERT_TRUE(tenants.has_value() && !tenants->empty());
    const auto& tenant = tenants->documents.front();
    // Copies the data before anything is changed, and puts it back even when a later ASSERT leaves
    // the test early.
    RestoredDocument restore{database->document(tenant.path), tenant.data()};
    const auto* listed = tenant.data().at("mcpServers").arrayValue();
    ASSERT_NE(listed, nullptr);
    // A copy, because the stored array is read-only here. The update below replaces the whole
    // field, so the servers already listed have to be sent along with the new one.
    auto servers = *listed;
    servers.push_back(AnyValue(AnyValue::Map{{"id", AnyValue("naamloos")},
                                             {"connectorId", AnyValue("naamloos")},
                                             {"description", AnyValue("Zonder naam opgeslagen.")},
                                             {"transport", AnyValue("http")},
                                             {"enabled", AnyValue(true)}}));
    ASSERT_TRUE(database->document(tenant.path).update(CloudBackend::DocumentData{{"mcpServers", AnyValue(std::move(servers))}}));
    // Signing in comes after the update, so the teacher's session starts with the nameless record
    // in place.
    ASSERT_TRUE(signIn(TestSupport::demoTeacher));

    openWindow();
    auto& content = tabContent(openTab("connections"));
    auto& model = SettingsModel::shared(*session->context());
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.integrationsLoaded() && model.hasMcpAccess(); }));
    TestSupport::settle();
    auto* box = content.findChild<QWidget*>(QStringLiteral("connectionsOrganisation"));
    ASSERT_NE(box, nullptr);
    // The connectors' rows come first, then the servers' in the document's order.
    std::vector<std::string> titles;
    // isVisibleTo asks whether a row would show within the content, so rows hidden for themselves
    // are left out.
    for (auto* row : box->findChildren<QCheckBox*>())
        if (row->isVisibleTo(&content)) titles.push_back(row->text().toStdString());
    // Also keeps end() - 2 below within the list.
    ASSERT_GE(titles.size(), 2U);
    EXPECT_EQ(std::vector(titles.end() - 2, titles.end()), (std::vector<std::string>{"Schoolwiki", ""}))
        << "the record's name, empty when it has none";
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*box, QStringLiteral("Zonder naam opgeslagen.")), nullptr);
    TestSupport::grab(content, "settings-connections-nameless-server.png");
}

} // namespace
} // namespace Korvane
