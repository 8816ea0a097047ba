// The console's workspace against korvane-backend over the REST client with the demo seed: the
// board administrator's schools and counts, the super administrator's switch into Demoschool, and
// the refusals of the directory search.

#include "Korvane/Admin/AdminTestFixture.h"
#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/ChatData/FlamelinkStore.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using namespace SessionTesting;
using CloudBackend::FilterOperator;
using CloudBackend::Source;
using DesktopCore::AnyValue;

// Drives the console's workspace and the directory function against a served backend with seeded
// data, then reads the outcome back through the model. SetUp starts the session first, and each
// test signs in before it uses the session's context. Asynchronous calls are waited for with
// finish or spinUntil before anything they fill is read. Results are compared with literal seed
// values or with counts taken straight from the server's own database, so the expected numbers do
// not pass through the code under test.
class AdminEndToEnd : public AdminTesting::AdminEndToEndTest {
protected:
    // A fatal assertion inside a helper leaves only that helper. The wrapper makes SetUp stop too,
    // and GoogleTest then skips the test body, which would otherwise run without a session.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startSession()); }

    // What the server holds: the published production records of the collection in demoschool.
    std::int64_t seededCount(std::string_view collection) const
    {
        // All four metadata conditions must hold together: a draft, a record of another
        // environment or one of another locale in the same collection is not counted.
        auto query = served.local->firestore("demoschool")
                         ->collection(collection)
                         .where("_fl_meta_.env", FilterOperator::equal, AnyValue("production"))
                         .where("_fl_meta_.locale", FilterOperator::equal, AnyValue("demoschool"))
                         .where("_fl_meta_.schema", FilterOperator::equal, AnyValue(collection))
                         .where("_fl_meta_.status", FilterOperator::equal, AnyValue("publish"));
        // A failed query gives -1, a number no collection can have, so it shows up as a mismatch
        // instead of passing for an empty collection.
        return query.count().value_or(-1);
    }
};

TEST_F(AdminEndToEnd, TheBoardAdministratorsSchoolsAndCountsAreTheSeededPublishedRecords)
{
    // The sign-in must have succeeded before the next line, because the session's context is
    // dereferenced there without a check.
    ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::demoBoard));
    AdminWorkspace workspace(*session->context(), services());
    ASSERT_TRUE(workspace.admin().canOpen());
    ASSERT_TRUE(finish([&](auto done) { workspace.refresh(done); }));
    EXPECT_EQ(workspace.admin().error(), std::nullopt);

    // The order is part of the expectation. The selected school below is the second entry, so the
    // selection is not simply the head of this list.
    EXPECT_EQ(workspace.admin().schools(),
              (std::vector<AdminSchool>{{"bijlocatie", "Demoschool Bijlocatie"}, {"hoofdlocatie", "Demoschool Hoofdlocatie"}}));
    EXPECT_EQ(workspace.admin().schoolID(), "hoofdlocatie") << "the main branch is selected first";
    std::vector<std::string> roles;
    for (const auto& role : workspace.admin().roles()) roles.push_back(role.id);
    EXPECT_EQ(roles, (std::vector<std::string>{"gast", "leerling", "medewerker", "admin"})) << "a board administrator grants up to admin";

    // The expected map starts from the panels this administrator is offered, not from the whole
    // table. As the maps are compared entire, a count for a panel that is not offered, or for an
    // uncounted route, fails the test as well.
    std::map<AdminRoute, std::int64_t> expected;
    const auto& table = AdminWorkspace::countedCollections();
    for (const auto& panel : workspace.panels())
        if (const auto row = std::ranges::find(table, panel.route, &AdminWorkspace::CountedCollection::route);
            row != table.end() && !isUncountedRoute(panel.route))
            expected[panel.route] = seededCount(row->collection);
    // Without this floor, a workspace that offered no panels would compare an empty map with an
    // empty map and pass.
    ASSERT_GE(expected.size(), 8u) << "the record panels are offered";
    EXPECT_EQ(workspace.counts(), expected);
    // Two literal numbers anchor the comparison above, which would also hold if both sides had
    // counted the same wrong thing.
    EXPECT_EQ(workspace.counts().at(AdminRoute::medewerkers), 10);
    EXPECT_EQ(workspace.counts().at(AdminRoute::scholen), 2);

    EXPECT_TRUE(workspace.audience().coderenAllowed);
    EXPECT_TRUE(workspace.audience().invoiceAvailable) << "the seeded invoice processing";
    EXPECT_EQ(workspace.budgetAlerts(), 2);
    EXPECT_TRUE(workspace.panel(AdminRoute::factuurverwerking).has_value());
    EXPECT_FALSE(workspace.canSwitchTenant());

    // The directory of the own tenant: the staff member found by a part of her name.
    std::optional<AdminResult<std::vector<AdminSearchHit>>> found;
    // Three outcomes stay apart here: an empty outer optional means no answer yet, an error inside
    // it means a refusal, and an empty list means nothing was found. The callback writes to a
    // local by reference, so the test waits for it before going on.
    workspace.search("bea", [&](auto result) { found = std::move(result); });
    ASSERT_TRUE(spinUntil([&] { return found.has_value(); }));
    ASSERT_TRUE(*found) << found->error().description;
    ASSERT_FALSE((*found)->empty());
    EXPECT_EQ((*found)->front().type, "employee");
    EXPECT_EQ((*found)->front().targetTenant, "demoschool");
}

TEST_F(AdminEndToEnd, TheOrganisationsRetentionPeriodsAreReadWithItsSchools)
{
    ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::demoBoard));
    // Where the record store looks for the tenant's retention settings.
    auto db = FlamelinkStore::tenantCollections().contains("dataRetentie") ? served.local->firestore("demoschool")
                                                                           : served.local->firestore();
    // The retention goes in as a variant value, so a rule can hold text or a number. Below, the
    // number 6 is expected back as the text "6".
    const auto rule = [](const char* collection, AnyValue retention) {
        return AnyValue::map({{"collectie", collection}, {"retentie", std::move(retention)}});
    };
    // The settings are stored before the model is opened and loaded, since loading is when they
    // are read.
    ASSERT_TRUE(db->document("dataRetentie/demoschool-retentie")
                    .set({{"bewaartermijn", AnyValue(AnyValue::Array{rule("bestanden", AnyValue("12")), rule("chats", AnyValue("summer")),
                                                                     rule("lesgroepen", AnyValue(std::int64_t{6}))})},
                          {"_fl_meta_", AnyValue::map({{"env", "production"}, {"status", "publish"}, {"locale", "demoschool"},
                                                       {"schema", "dataRetentie"}})}}));
    openModel();
    ASSERT_TRUE(loadModel());
    // The last collection has no rule and must give no value at all, which differs from a rule
    // with empty text.
    const struct {
        const char* collection;
        std::optional<std::string> retention;
    } cases[] = {{"bestanden", "12"}, {"chats", "summer"}, {"lesgroepen", "6"}, {"chatberichten", std::nullopt}};
    for (const auto& test : cases) EXPECT_EQ(model->retention(test.collection), test.retention) << test.collection;
}

TEST_F(AdminEndToEnd, TheSuperAdministratorSwitchesIntoDemoschool)
{
    ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::platformStaff));
    AdminWorkspace workspace(*session->context(), services());
    // The role names are gathered only for the failure message of the next assertion.
    std::string roles;
    for (const auto& role : workspace.admin().identity().roles) roles += role + " ";
    ASSERT_TRUE(workspace.admin().isSuperAdmin()) << "roles: " << roles << "tenant id: " << workspace.admin().authenticatedTenantID()
                                                  << " uid: " << workspace.admin().uid();
    ASSERT_TRUE(finish([&](auto done) { workspace.refresh(done); }));
    ASSERT_TRUE(finish([&](auto done) { workspace.loadTenantChoices(done); }));
    std::vector<std::string> titles;
    for (const auto& tenant : workspace.tenantChoices()) titles.push_back(tenant.titel);
    // The order matters further down, where the choices are taken by position: 0 is the platform's
    // own tenant and 1 is Demoschool.
    EXPECT_EQ(titles, (std::vector<std::string>{"Admin Omgeving", "Demoschool"}));

    // The console's one knowledge model: of the signed-in tenant, with no override; a switch replaces it.
    struct Knowledge { std::string tenant; bool adminOnly; std::string authenticated; };
    // The workspace is asked for its model again on each call and the values are copied out,
    // because a tenant switch puts another model in its place.
    const auto knowledgeNow = [&] {
        const auto& model = *workspace.knowledge();
        return Knowledge{model.tenant().tenant, model.adminOnly(), model.authenticatedTenantID()};
    };
    // A context with an empty tenant ID belongs to the default tenant, which the model reports by
    // name.
    const auto ownTenantID = session->context()->tenant.tenantId.empty() ? std::string("default") : session->context()->tenant.tenantId;
    const auto* first = workspace.knowledge().get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(knowledgeNow().tenant, session->context()->tenant.tenant);
    EXPECT_FALSE(knowledgeNow().adminOnly);
    EXPECT_EQ(knowledgeNow().authenticated, ownTenantID);
    int replaced = 0;
    // Connected after the first refresh and before the switch, so the counter sees the replacement
    // made by the switch and not the first model.
    QObject::connect(&workspace, &AdminWorkspace::knowledgeChanged, &workspace, [&] { ++replaced; });

    // The choice is copied, so it does not depend on the workspace's list while the switch is
    // running.
    const auto demoschool = workspace.tenantChoices().at(1);
    ASSERT_TRUE(finish([&](auto done) { workspace.switchTenant(demoschool, done); }));
    EXPECT_EQ(workspace.tenantError(), std::nullopt);
    EXPECT_EQ(workspace.admin().tenant().tenant, "demoschool");
    EXPECT_EQ(replaced, 1);
    EXPECT_NE(workspace.knowledge().get(), first);
    EXPECT_EQ(knowledgeNow().tenant, "demoschool");
    EXPECT_TRUE(knowledgeNow().adminOnly) << "calls still carry the administrator's own tenant";
    EXPECT_EQ(knowledgeNow().authenticated, ownTenantID);
    EXPECT_EQ(workspace.admin().schools().size(), 2u) << "a super administrator sees every school";
    EXPECT_EQ(workspace.admin().error(), std::nullopt);
    EXPECT_EQ(workspace.selection(), AdminRoute::overview);
    EXPECT_EQ(workspace.budgetAlerts(), 2);
    EXPECT_EQ(workspace.counts().at(AdminRoute::medewerkers), 10) << "the demo administrator is also a board administrator";

    // A hit found from the platform's tenant opens in its own tenant.
    ASSERT_TRUE(finish([&](auto done) { workspace.switchTenant(workspace.tenantChoices().at(0), done); }));
    // The search below is only meaningful from the platform's tenant, so a failed return stops the
    // test here.
    ASSERT_EQ(workspace.admin().tenant().tenant, "default");
    std::optional<AdminResult<std::vector<AdminSearchHit>>> found;
    workspace.search("hoofdlocatie", [&](auto result) { found = std::move(result); });
    ASSERT_TRUE(spinUntil([&] { return found.has_value(); }));
    ASSERT_TRUE(*found) << found->error().description;
    ASSERT_FALSE((*found)->empty());
    const auto hit = (*found)->front();
    EXPECT_EQ(hit.type, "school");
    // Opening a hit does two things in one call: it switches to the hit's tenant and selects the
    // panel for its type, here a school and the schools panel.
    ASSERT_TRUE(finish([&](auto done) { workspace.open(hit, done); }));
    EXPECT_EQ(workspace.admin().tenant().tenant, "demoschool");
    EXPECT_EQ(workspace.selection(), AdminRoute::scholen);
}

TEST_F(AdminEndToEnd, TheDirectoryRefusesAnAdminOfTheDefaultTenantAndShortQueries)
{
    // The account gets the admin claim but no tenant ID, which makes it an administrator of the
    // default tenant.
    CloudBackend::NewUser admin;
    admin.email = "alleen-admin@korvane.test";
    admin.password = "alleen-admin-2024";
    admin.customClaims = {{"admin", AnyValue(true)}};
    ASSERT_TRUE(served.local->identity().createUser(admin));
    auto client = served.restClient();
    ASSERT_TRUE(client->auth()->signInWithPassword("alleen-admin@korvane.test", "alleen-admin-2024"));
    // The function is called directly, past the console's own access check, so the refusals come
    // from the server.
    const auto call = [&](AnyValue::Map payload) {
        return client->functions("europe-west1")->call("searchAdminDirectoryFn", AnyValue(std::move(payload)), std::chrono::seconds(30), {});
    };
    const auto refused = call({{"query", AnyValue("demo")}, {"tenant", AnyValue("default")}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, CloudBackend::StatusCode::permissionDenied);
    const auto elsewhere = call({{"query", AnyValue("demo")}, {"tenant", AnyValue("demoschool")}});
    ASSERT_FALSE(elsewhere);
    EXPECT_EQ(elsewhere.error().code, CloudBackend::StatusCode::permissionDenied) << "nor another tenant";

    // The same rule on the client's side, with a context made by hand: admin on the default tenant
    // may not open the console.
    SignedInContext context;
    context.tenant.tenant = "default";
    context.tenant.tenantId = "default";
    context.identity.roles = {"admin"};
    EXPECT_FALSE(NativeAdminModel(context, services()).canOpen());

    ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::platformStaff));
    // Three characters, but only one once trimmed. This account was able to search in the test
    // above, so the error code speaks of the query and not of the caller's rights.
    auto shortQuery = rest->functions("europe-west1")->call(
        "searchAdminDirectoryFn", AnyValue(AnyValue::Map{{"query", AnyValue(" a ")}, {"tenant", AnyValue("default")}}),
        std::chrono::seconds(30), {});
    ASSERT_FALSE(shortQuery);
    EXPECT_EQ(shortQuery.error().code, CloudBackend::StatusCode::invalidArgument);
}

} // namespace
} // namespace Korvane::Admin
