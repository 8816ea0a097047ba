// The console's assistant list: the page rules as tables, and the management list against
// korvane-backend with the demo seed (who may ask, pages by cursor, nothing shown twice).

#include "Korvane/Admin/Assistants/AssistantAdmin.h"
#include "Korvane/Session/SessionFixture.h"

#include "CloudBackend/Server/AssistantLibraryFunctions.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <set>

namespace Korvane::Admin {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;
using M = AnyValue::Map;
using A = AnyValue::Array;

TEST(AssistantAdminRules, APageKeepsOnlyPlainIdsInReplyOrder)
{
    const auto item = [](AnyValue id) { return AnyValue(M{{"id", std::move(id)}, {"naam", AnyValue("x")}}); };
    const std::string longest(128, 'a');
    const auto page = decodeAssistantPage(AnyValue(M{
        {"records", AnyValue(A{item(AnyValue("b-2")), item(AnyValue("a/b")), item(AnyValue("a.b")), item(AnyValue(std::string(129, 'a'))),
                               item(AnyValue("")), item(AnyValue(7)), AnyValue(M{{"naam", AnyValue("no id")}}), AnyValue("text"),
                               item(AnyValue(longest)), item(AnyValue("A_1"))})},
        {"cursor", AnyValue("A_1")}}));
    std::vector<std::string> ids;
    for (const auto& record : page.records) ids.push_back(record.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"b-2", longest, "A_1"}));
    EXPECT_EQ(page.cursor, "A_1");
    EXPECT_FALSE(decodeAssistantPage(AnyValue(M{{"records", AnyValue("x")}, {"cursor", AnyValue(3)}})).cursor);
    EXPECT_TRUE(decodeAssistantPage(AnyValue(M{{"records", AnyValue("x")}})).records.empty());
    EXPECT_TRUE(decodeAssistantPage(AnyValue()).records.empty());
}

TEST(AssistantAdminRules, ANextPageAddsOnlyNewIdsAndTheSearchIgnoresCase)
{
    const auto record = [](std::string id, std::optional<std::string> name) {
        M data{{"id", AnyValue(id)}};
        if (name) data.insert_or_assign("naam", AnyValue(*name));
        return AdminManagedRecord{std::move(id), std::move(data)};
    };
    std::vector<AdminManagedRecord> shown{record("a", "Schrijfhulp"), record("b", "Rekencoach")};
    const auto merged = mergeAssistantPage(shown, {record("b", "Changed"), record("zz-9", std::nullopt)}, false);
    ASSERT_EQ(merged.size(), 3U);
    EXPECT_EQ(assistantName(merged[1]), "Rekencoach") << "a repeated id keeps its place and content";
    EXPECT_EQ(assistantName(merged[2]), "zz-9") << "without a name the id";
    EXPECT_EQ(mergeAssistantPage(shown, {record("c", "Nieuw")}, true).size(), 1U);

    struct Case { const char* search; std::vector<std::size_t> shown; };
    const std::vector<Case> cases{{"  ", {0, 1, 2}}, {"SCHRIJF", {0}}, {"coach", {1}}, {"ZZ", {2}}, {" hulp ", {0}}, {"xyz", {}}};
    for (const auto& test : cases) EXPECT_EQ(visibleAssistants(merged, QString::fromUtf8(test.search)), test.shown) << test.search;
}

class AssistantAdminEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(served.start());
        CloudBackend::registerAssistantLibraryFunctions(*served.local);
        rest = served.restClient();
    }
    void TearDown() override
    {
        model.reset();
        if (session) finish([this](auto done) { session->signOut(done); });
    }
    void signIn(const std::string& email, const std::string& password)
    {
        session = std::make_unique<DesktopSession>(served.sessionServices(rest, defaults.defaults()));
        ASSERT_TRUE(finish([this](auto done) { session->start(done); }));
        std::optional<LoginTenant> tenant;
        for (const auto& entry : session->tenants())
            if (entry.tenant == "demoschool") tenant = entry;
        ASSERT_TRUE(tenant);
        ASSERT_TRUE(finish([&](auto done) { session->signInWithPassword(email, password, *tenant, done); }));
        AdminServices services;
        services.databases = [client = rest](std::optional<std::string_view> name) {
            return name ? client->firestore(*name) : client->firestore();
        };
        services.functions = rest->functions("europe-west1");
        services.auth = rest->auth();
        model = std::make_unique<NativeAdminModel>(*session->context(), services);
    }
    AdminResult<AssistantPage> page(std::optional<std::string> cursor)
    {
        std::optional<AdminResult<AssistantPage>> result;
        loadAssistantPage(*model, std::move(cursor), [&](auto loaded) { result = std::move(loaded); });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
        return result ? std::move(*result) : AdminResult<AssistantPage>(std::unexpected(unavailableFailure()));
    }

    ServedBackend served;
    std::shared_ptr<CloudBackend::RestBackend> rest;
    DefaultsFile defaults;
    std::unique_ptr<DesktopSession> session;
    std::unique_ptr<NativeAdminModel> model;
};

TEST_F(AssistantAdminEndToEnd, TheBoardAdministratorPagesThroughEveryAssistantOnce)
{
    // Enough board assistants for two pages beside the seeded ones.
    for (int index = 0; index < 60; ++index) {
        const auto id = "extra-" + std::to_string(index);
        ASSERT_TRUE(served.local->firestore("demoschool")->document("assistenten/" + id).set(
            {{"naam", AnyValue("Extra " + std::to_string(100 + index))}, {"ownership", AnyValue("board")},
             {"_fl_meta_", AnyValue(M{{"locale", AnyValue("demoschool")}, {"status", AnyValue("publish")}})}}));
    }
    ASSERT_NO_FATAL_FAILURE(signIn("bestuur@demoschool.test", "demo-bestuur-2024"));
    auto first = page(std::nullopt);
    ASSERT_TRUE(first) << first.error().description;
    EXPECT_EQ(first->records.size(), 50U);
    ASSERT_TRUE(first->cursor);
    auto second = page(first->cursor);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->cursor) << "the last page";
    std::set<std::string> ids;
    for (const auto* part : {&*first, &*second})
        for (const auto& record : part->records) EXPECT_TRUE(ids.insert(record.id).second) << record.id << " twice";
    EXPECT_TRUE(ids.contains("extra-59"));
    EXPECT_TRUE(ids.contains("bestuur-beleidsassistent"));
    EXPECT_FALSE(ids.contains("systeem-standaard")) << "the built-in assistant is never managed here";
}

TEST_F(AssistantAdminEndToEnd, OnlyAdministratorsGetTheList)
{
    ASSERT_NO_FATAL_FAILURE(signIn("leerling@demoschool.test", "demo-leerling-2024"));
    const auto refused = page(std::nullopt);
    ASSERT_FALSE(refused);
}

} // namespace
} // namespace Korvane::Admin
