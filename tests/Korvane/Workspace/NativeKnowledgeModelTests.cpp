// The knowledge model's tenant-function transport against the embedded engine: the session it is
// bound to, the admin-only rule, the payloads it sends and the replies it refuses.

#include "Korvane/Backend/FunctionGroupFlagCache.h"
#include "Korvane/Backend/FunctionGroupRouter.h"
#include "Korvane/KorvaneTests.h"
#include "Korvane/Session/NativeKnowledgeModel.h"
#include "support/ManualClock.h"

#include "CloudBackend/Local/LocalBackend.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;
using Kind = KnowledgeCallFailure::Kind;
using User = std::optional<std::pair<std::string, std::string>>;

// The engine's handlers, the model's user lookup and the test body share `user` and `sent`, so
// each access takes `lock`. A test signs someone in, makes a model, calls through central() or
// tenantCall(), and reads calls() to learn what really went out.
class KnowledgeTransport : public ::testing::Test {
protected:
    void SetUp() override
    {
        KorvaneTests::coreApplication();
        auto opened = CloudBackend::LocalBackend::open();
        ASSERT_TRUE(opened);
        local = *opened;
        // Every function answers with what the payload's "answer" holds, and may sign the user out meanwhile.
        for (const char* name : {"projecten", "listCentralKnowledge", "updateCentralKnowledge", "listPersonalKnowledgeItems"})
            local->functionRegistry().registerFunction(
                name,
                [this, name = std::string(name)](const AnyValue& payload, const CloudBackend::CallContext&,
                                                 const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
                    // Held for the whole handler, so a recorded call and the sign-out it may cause
                    // are seen together.
                    const std::scoped_lock held(lock);
                    // A payload that is not a map is recorded as an empty one, so the call still
                    // counts.
                    sent.emplace_back(name, payload.mapValue() ? *payload.mapValue() : Map{});
                    if (payload["signOut"]) user.reset();
                    return payload["answer"] ? *payload["answer"] : AnyValue(Map{});
                },
                true);
    }

    // With no argument the model belongs to an ordinary employee of the fixture's own tenant; with
    // an explicit tenant the identity gets the "super" role. The two tenant values differ on
    // purpose: "demoschool" is the key that ends up in payloads, "demoschool-tenant" is what the
    // signed-in user's tenant is compared with.
    std::unique_ptr<NativeKnowledgeModel> model(std::optional<std::string> explicitTenant = std::nullopt)
    {
        LoginTenant tenant;
        tenant.tenant = "demoschool";
        tenant.tenantId = "demoschool-tenant";
        LoginIdentity identity;
        identity.roles = explicitTenant ? std::vector<std::string>{"super"} : std::vector<std::string>{"medewerker"};
        return std::make_unique<NativeKnowledgeModel>(tenant, identity, std::move(explicitTenant),
                                                      NativeKnowledgeModel::Backend{local->functions(), [this] {
                                                                                        // Reads the user at the moment of asking, so a later
                                                                                        // signIn() or a handler's sign-out is seen by a
                                                                                        // model that already exists.
                                                                                        const std::scoped_lock held(lock);
                                                                                        return user;
                                                                                    },
                                                                                    &router});
    }
    // Nothing is announced to existing models; they notice the change the next time they ask for
    // the user.
    void signIn(User now)
    {
        const std::scoped_lock held(lock);
        user = std::move(now);
    }
    // Returns a copy made under the lock, so the caller can look through it without holding the
    // mutex.
    std::vector<std::pair<std::string, Map>> calls()
    {
        const std::scoped_lock held(lock);
        return sent;
    }
    // Turns a callback call into a plain return value by running the event loop until the answer
    // is in. If none comes, the expectation fails and the result is a backend failure, a kind that
    // no test here expects, so the caller's own check fails too.
    static NativeKnowledgeModel::Reply wait(const std::function<void(std::function<void(NativeKnowledgeModel::Reply)>)>& start)
    {
        std::optional<NativeKnowledgeModel::Reply> reply;
        start([&](NativeKnowledgeModel::Reply answer) { reply = std::move(answer); });
        EXPECT_TRUE(KorvaneTests::processEventsUntil([&] { return reply.has_value(); }));
        return reply.value_or(std::unexpected(KnowledgeCallFailure{Kind::backend, std::nullopt}));
    }
    static NativeKnowledgeModel::Reply central(NativeKnowledgeModel& knowledge, const std::string& name, Map payload = {})
    {
        return wait([&](auto done) { knowledge.callCentralFunction(name, std::move(payload), std::move(done)); });
    }
    // The model gets a builder instead of a finished payload and calls it with the tenant key,
    // which lands under "tenantId" over anything `extra` held there. `extra` is captured by copy,
    // so the builder does not depend on this function's arguments.
    static NativeKnowledgeModel::Reply tenantCall(NativeKnowledgeModel& knowledge, const std::string& name, Map extra = {})
    {
        return wait([&](auto done) {
            knowledge.callTenantFunction(
                name, [extra](const std::string& key) {
                    auto payload = extra;
                    payload["tenantId"] = AnyValue(key);
                    return payload;
                },
                120, std::move(done));
        });
    }
    // Success gives an empty optional, so comparing with a kind fails both for a reply that
    // succeeded and for the wrong kind of failure.
    static std::optional<Kind> failed(const NativeKnowledgeModel::Reply& reply)
    {
        return reply ? std::nullopt : std::optional(reply.error().kind);
    }

    std::shared_ptr<CloudBackend::LocalBackend> local;
    // Must stay above `router`, whose initializer copies it: members are initialized in the order
    // they are declared.
    std::shared_ptr<DesktopCore::ManualClock> clock = std::make_shared<DesktopCore::ManualClock>();
    // No function group is switched on here.
    FunctionGroupRouter router{std::make_shared<FunctionGroupFlagCache>(
        []() -> std::expected<std::optional<Map>, CloudBackend::BackendError> { return std::nullopt; }, clock)};
    std::mutex lock;
    // Matches the tenant id in model(), so a test that never calls signIn() starts with a session
    // that holds.
    User user = std::pair<std::string, std::string>{"u1", "demoschool-tenant"};
    std::vector<std::pair<std::string, Map>> sent;
};

// A model keeps the user and tenant it found when it was made and compares them with the current
// ones around each call.
TEST_F(KnowledgeTransport, ItServesOnlyTheUserAndTenantSignedInWhenItWasMade)
{
    signIn(std::nullopt);
    auto nobody = model();
    // Signing in the matching user afterwards does not bring the earlier model to life: it was
    // bound to nobody.
    signIn(std::pair<std::string, std::string>{"u1", "demoschool-tenant"});
    EXPECT_EQ(failed(tenantCall(*nobody, "projecten")), Kind::accountMissing) << "made while nobody was signed in";
    EXPECT_EQ(failed(central(*nobody, "listCentralKnowledge")), Kind::accountMissing);

    auto knowledge = model();
    EXPECT_EQ(knowledge->owner(), "u1");
    EXPECT_TRUE(knowledge->verifySession());
    const struct {
        const char* name;
        User now;
        bool holds;
    } sessions[] = {
        {"the same user and tenant", std::pair<std::string, std::string>{"u1", "demoschool-tenant"}, true},
        {"another user", std::pair<std::string, std::string>{"u2", "demoschool-tenant"}, false},
        {"another tenant", std::pair<std::string, std::string>{"u1", "other-tenant"}, false},
        {"signed out", std::nullopt, false},
    };
    // One model goes through all the rows, so only the current user decides the outcome.
    for (const auto& c : sessions) {
        signIn(c.now);
        EXPECT_EQ(knowledge->verifySession().has_value(), c.holds) << c.name;
    }
    EXPECT_TRUE(calls().empty()) << "nothing was sent for a session that does not hold";

    // A user without an authentication tenant matches a model bound to "default".
    signIn(std::pair<std::string, std::string>{"u1", "default"});
    auto platform = model("default");
    EXPECT_TRUE(platform->verifySession());
    EXPECT_TRUE(platform->adminOnly());

    // Signed out while the call waits: the reply that came is dropped.
    signIn(std::pair<std::string, std::string>{"u1", "demoschool-tenant"});
    // The same model works again now that its own user is back. The handler records the call and
    // clears the user before answering, so the failure can only come from a second check made
    // after the reply.
    EXPECT_EQ(failed(tenantCall(*knowledge, "projecten", {{"signOut", AnyValue(true)}})), Kind::accountMissing);
    EXPECT_EQ(calls().size(), 1u) << "the request itself went out";
}

// The user's tenant equals the explicit one here, so the session holds and what is refused below
// is refused for the function's sake.
TEST_F(KnowledgeTransport, AnotherTenantsAdministratorReachesItsCentralKnowledgeAndNothingElse)
{
    signIn(std::pair<std::string, std::string>{"u1", "other-tenant"});
    auto console = model("other-tenant");
    EXPECT_TRUE(central(*console, "listCentralKnowledge", {{"answer", AnyValue::map({{"items", AnyValue::array({})}})}}));
    // SetUp registers this function as well, so the refusal is the model's own and not the engine
    // missing a name.
    EXPECT_EQ(failed(central(*console, "listPersonalKnowledgeItems")), Kind::unavailable) << "not one of the eight";
    EXPECT_EQ(failed(tenantCall(*console, "projecten")), Kind::unavailable) << "no tenant functions at all";
    // Three calls were tried and one was recorded: the other two were turned down before anything
    // was sent.
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls().front().first, "listCentralKnowledge");
}

TEST_F(KnowledgeTransport, PayloadsAndRepliesAreWhatTheOperationsSay)
{
    auto knowledge = model();
    // The "answer" entry travels inside the payload and comes back as the reply, which lets a test
    // choose the reply per call.
    const auto reply = central(*knowledge, "updateCentralKnowledge",
                               {{"tenant", AnyValue("elsewhere")}, {"id", AnyValue("k1")}, {"answer", AnyValue::map({{"ok", true}})}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (Map{{"ok", AnyValue(true)}}));
    EXPECT_EQ(calls().back().second.at("tenant"), AnyValue("demoschool")) << "the model's tenant key replaces the payload's";

    // Without an "answer" the handler returns an empty map, which is a valid reply.
    ASSERT_TRUE(tenantCall(*knowledge, "projecten", {{"action", AnyValue("overview")}}));
    EXPECT_EQ(calls().back().second, (Map{{"action", AnyValue("overview")}, {"tenantId", AnyValue("demoschool")}}))
        << "exactly what the builder made, nothing added";

    // A reply has to be a map. Each row sends back another shape, and the call then fails as
    // unavailable although the function itself ran.
    const struct {
        const char* name;
        AnyValue answer;
    } shapes[] = {{"a list", AnyValue::array({1, 2})}, {"a text", AnyValue("done")}, {"nothing", AnyValue()}};
    for (const auto& c : shapes)
        EXPECT_EQ(failed(tenantCall(*knowledge, "projecten", {{"answer", c.answer}})), Kind::unavailable) << c.name;
}

} // namespace
} // namespace Korvane
