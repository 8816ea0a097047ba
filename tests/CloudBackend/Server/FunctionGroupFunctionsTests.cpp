// The group functions of the local server: each answers an action of its group exactly as the
// function of that name does, and refuses every other action.

#include "CloudBackend/FunctionGroups.h"
#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Server/FunctionGroupFunctions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace CloudBackend {
namespace {

using DesktopCore::AnyValue;
using Reply = std::expected<AnyValue, BackendError>;

class FunctionGroupFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LocalBackendOptions options;
        options.passwordIterations = 1000;
        local = *LocalBackend::open(options);
        auto& registry = local->functionRegistry();
        // Echoes what it was given and who called.
        registry.registerFunction("checkAccount", [](const AnyValue& payload, const CallContext& context,
                                                     const StreamMessageHandler&) -> Reply {
            return AnyValue::map({{"received", payload}, {"uid", context.uid.value_or("")}});
        });
        // The closing true lets this function be called without signing in; the others leave it
        // out and need a signed-in caller. The sign-in test depends on that difference.
        registry.registerFunction(
            "sendSignInLink",
            [](const AnyValue&, const CallContext&, const StreamMessageHandler&) -> Reply { return AnyValue("sent"); },
            true);
        // Two messages are emitted before the result is returned, so a router that dropped the
        // handler, changed the order or mixed the result in with the messages would be noticed.
        registry.registerFunction("generateAIResponse", [](const AnyValue&, const CallContext&,
                                                           const StreamMessageHandler& emit) -> Reply {
            emit(AnyValue("first"));
            emit(AnyValue("second"));
            return AnyValue("done");
        });
        registry.registerFunction("taken", [](const AnyValue&, const CallContext&, const StreamMessageHandler&) -> Reply {
            return std::unexpected(functionsError(StatusCode::permissionDenied, "not your board"));
        });
        registerFunctionGroupFunctions(registry);

        // The calls go through the client side, which supplies the uid of whoever is signed in.
        // That is why the echo answers ann without any test passing a uid.
        NewUser user;
        user.uid = "ann";
        user.email = "ann@school.test";
        user.password = "secret-1";
        ASSERT_TRUE(local->identity().createUser(user));
        ASSERT_TRUE(local->auth()->signInWithPassword("ann@school.test", "secret-1"));
    }

    Reply call(const std::string& name, const AnyValue& payload)
    {
        return local->functions()->call(name, payload, std::chrono::seconds(30), {});
    }

    std::shared_ptr<LocalBackend> local;
};

TEST_F(FunctionGroupFunctionsTest, AnActionOfTheGroupIsAnsweredAsItsOwnFunctionAnswers)
{
    const auto data = AnyValue::map({{"locale", "school"}});
    const auto direct = call("checkAccount", data);
    ASSERT_TRUE(direct) << direct.error().description();
    const auto routed = call("backendAccount", AnyValue::map({{"action", "checkAccount"}, {"data", data}}));
    ASSERT_TRUE(routed) << routed.error().description();
    // Equality with the direct answer shows that routing adds nothing. The next check pins the
    // value itself: the function receives the inner data, not the envelope with action and data,
    // and sees the original caller.
    EXPECT_EQ(*routed, *direct);
    EXPECT_EQ(*routed, AnyValue::map({{"received", data}, {"uid", "ann"}}));

    // No data, or null data: the function receives null.
    for (const auto& payload : {AnyValue::map({{"action", "checkAccount"}}),
                                AnyValue::map({{"action", "checkAccount"}, {"data", AnyValue()}})}) {
        const auto empty = call("backendAccount", payload);
        ASSERT_TRUE(empty) << empty.error().description();
        EXPECT_EQ(*empty, AnyValue::map({{"received", AnyValue()}, {"uid", "ann"}}));
    }

    // The function's own error comes back unchanged.
    const auto refused = call("backendContent", AnyValue::map({{"action", "taken"}, {"data", AnyValue::map({})}}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, StatusCode::permissionDenied);
    EXPECT_EQ(refused.error().message, "not your board");

    // Streamed messages reach the caller in order, then the result.
    std::vector<AnyValue> messages;
    // The handler collects messages while the call runs and the return value is kept apart from
    // them, so done must not turn up in the collected list.
    const auto streamed = local->functions()->stream(
        "backendChat", AnyValue::map({{"action", "generateAIResponse"}, {"data", AnyValue::map({})}}),
        std::chrono::seconds(30), [&](const AnyValue& message) { messages.push_back(message); }, {});
    ASSERT_TRUE(streamed) << streamed.error().description();
    EXPECT_EQ(*streamed, AnyValue("done"));
    EXPECT_EQ(messages, (std::vector<AnyValue>{AnyValue("first"), AnyValue("second")}));
}

TEST_F(FunctionGroupFunctionsTest, EveryOtherActionIsRefused)
{
    struct Case {
        const char* label;
        const char* groupFunction;
        AnyValue payload;
    };
    // All of these get invalidArgument, whether the action is unknown, missing, of the wrong type
    // or simply in another group. The first uses checkAccount, which is registered and works
    // through backendAccount, so the refusal comes from the group and not from a missing function.
    // The last keeps a group function from being routed to itself.
    const std::vector<Case> cases{
        {"an action of another group", "backendChat", AnyValue::map({{"action", "checkAccount"}})},
        {"a name outside the table", "backendAccount", AnyValue::map({{"action", "getAllTenantsCosts"}})},
        {"no action", "backendAccount", AnyValue::map({{"data", AnyValue::map({})}})},
        {"an action that is not text", "backendAccount", AnyValue::map({{"action", 5}})},
        {"a payload that is not a map", "backendAccount", AnyValue("checkAccount")},
        {"a group function as its own action", "backendAccount", AnyValue::map({{"action", "backendAccount"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto reply = call(c.groupFunction, c.payload);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().code, StatusCode::invalidArgument);
    }
}

TEST_F(FunctionGroupFunctionsTest, TheNamedFunctionKeepsItsOwnSignInRule)
{
    // SetUp signed in, so the session has to be ended first. The same group function then refuses
    // one action and answers the other, which shows that the rule applied is that of the named
    // function and not one of the group.
    local->auth()->signOut();
    const auto closed = call("backendAccount", AnyValue::map({{"action", "checkAccount"}}));
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().code, StatusCode::unauthenticated);

    const auto open = call("backendAccount", AnyValue::map({{"action", "sendSignInLink"}}));
    ASSERT_TRUE(open) << open.error().description();
    EXPECT_EQ(*open, AnyValue("sent"));
}

TEST(FunctionGroupTables, EveryGroupOfTheTableHasItsGroupFunction)
{
    EXPECT_EQ(groupFunctionOf("checkAccount"), "backendAccount");
    EXPECT_EQ(groupFunctionOf("generateAIResponse"), "backendChat");
    EXPECT_EQ(groupFunctionOf("testSomtodayConnection"), "backendSync");
    EXPECT_EQ(groupFunctionOf("getAllTenantsCosts"), std::nullopt);
    // Walks the whole table, so an action added under a group that has no group function fails
    // here under its own name, even if no other test mentions it.
    for (const auto& [name, group] : callableGroups()) {
        SCOPED_TRACE(std::string(name));
        EXPECT_TRUE(groupFunctionOf(name).has_value());
    }
}

} // namespace
} // namespace CloudBackend
