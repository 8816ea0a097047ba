/*
 * Checks how a call to a named backend function is redirected to a group function. BackendCallable
 * consults the router, which looks the name up in a fixed table, takes the flags from a cache and
 * decides for the current tenant; the call then leaves under its own name with its plain payload,
 * or under the group's name in an envelope. The tests climb from the tables and the flag rules
 * through the cache, driven by a manual clock, to real calls against a loopback server. The user
 * reader and the current tenant live outside the fixtures, so they have to be set and cleared
 * around each routing test.
 */
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/FunctionGroupFlagCache.h"
#include "Korvane/Backend/FunctionGroupRouter.h"
#include "Korvane/Backend/FunctionGroupTenant.h"
#include "Korvane/Backend/SignedInUser.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/BackendServer.h"

#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace Korvane {
namespace {

using namespace std::chrono_literals;
using CloudBackend::BackendError;
using CloudBackend::StatusCode;
using DesktopCore::AnyValue;
using DesktopCore::CancellationToken;
using DesktopCore::ManualClock;

// --- The routing tables ---

TEST(FunctionGroupRouterTables, EveryCallableBelongsToOneOfTheSevenGroups)
{
    const auto& groups = FunctionGroupRouter::groupFunctions();
    const auto& callables = FunctionGroupRouter::callableGroups();
    // The exact sizes make an added or removed callable fail here until the numbers below are
    // adjusted too: 15 + 55 + 43 + 31 + 25 + 44 + 11 = 224.
    EXPECT_EQ(groups.size(), 7u);
    EXPECT_EQ(callables.size(), 224u);
    std::map<std::string_view, int> perGroup;
    for (const auto& [name, group] : callables) {
        EXPECT_TRUE(groups.contains(group)) << name;
        ++perGroup[group];
    }
    const std::map<std::string_view, int> expected{{"chat", 15},    {"account", 55}, {"content", 43}, {"files", 31},
                                                   {"billing", 25}, {"admin", 44},   {"sync", 11}};
    // Comparing the whole map also catches a callable that moved from one group to another, which
    // leaves the total at 224.
    EXPECT_EQ(perGroup, expected);
    EXPECT_EQ(groups.at("account"), "backendAccount");
    EXPECT_EQ(callables.at("generateAIResponse"), "chat");
    // The routing tests rely on this name being outside the table.
    EXPECT_FALSE(callables.contains("getAllTenantsCosts"));
}

// --- Deciding from the flags ---

TEST(FunctionGroupFlags, OnlyATrueBooleanOrAListHoldingTheTenantSwitchesAGroupOn)
{
    struct Case {
        const char* what;
        std::optional<AnyValue> entry; // none: no field "account"
        std::optional<std::string> tenant;
        bool enabled;
    };
    const std::vector<Case> cases{
        {"true", AnyValue(true), std::nullopt, true},
        {"false", AnyValue(false), "t1", false},
        {"the number 1", AnyValue(1), "t1", false},
        {"the string \"true\"", AnyValue("true"), "t1", false},
        {"a list holding the tenant", AnyValue::array({"t1", "t2"}), "t2", true},
        {"a list without the tenant", AnyValue::array({"t1", "t2"}), "t3", false},
        {"a list and no tenant", AnyValue::array({"t1", "t2"}), std::nullopt, false},
        {"tenant keys compare with case", AnyValue::array({"T1"}), "t1", false},
        {"other elements are skipped", AnyValue::array({7, "t1"}), "t1", true},
        {"a map", AnyValue::map({{"t1", true}}), "t1", false},
        {"no field", std::nullopt, "t1", false},
    };
    for (const auto& c : cases) {
        // Another group is on in every case, so "no field" means a readable map that lacks the
        // group, and a flag leaking from one group to another would show.
        FunctionGroupFlags flags{AnyValue::Map{{"chat", true}}};
        if (c.entry) flags.values->emplace("account", *c.entry);
        EXPECT_EQ(flags.isEnabled("account", c.tenant), c.enabled) << c.what;
    }
    // A default-constructed value holds no map at all, which is a different state from an empty
    // map.
    EXPECT_FALSE(FunctionGroupFlags{}.isEnabled("chat", "t1")) << "unreadable flags: all off";
}

// --- The cache ---

class FlagCacheTest : public ::testing::Test {
protected:
    // Shared with the cache, so a test can age the flags without sleeping.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Atomic because a load can run on another thread than the one that checks the count.
    std::atomic<int> loads{0};
    std::atomic<bool> failing{false};

    // Each successful load returns its own number as the flag "load", so a test can tell which
    // load the values came from: 1 for the first, 2 for the second. The loader uses the fixture's
    // fields, so the cache must not outlive the fixture.
    std::unique_ptr<FunctionGroupFlagCache> makeCache()
    {
        return std::make_unique<FunctionGroupFlagCache>(
            [this]() -> std::expected<std::optional<AnyValue::Map>, BackendError> {
                const int load = ++loads;
                // Looked up at each load, after counting it: a failed load counts too, and
                // changing the field affects the next load only.
                if (failing)
                    return std::unexpected(
                        BackendError(CloudBackend::Service::firestore, StatusCode::unavailable, "offline"));
                return AnyValue::Map{{"load", load}};
            },
            clock);
    }

    // A cache whose load announces itself through `loading` and then waits until `gate` is free.
    std::unique_ptr<FunctionGroupFlagCache> makeBlockedCache(std::mutex& gate, std::atomic<bool>& loading)
    {
        // The loader keeps references to both arguments, so they must outlive the cache; the tests
        // declare them before it.
        return std::make_unique<FunctionGroupFlagCache>(
            [this, &gate, &loading]() -> std::expected<std::optional<AnyValue::Map>, BackendError> {
                ++loads;
                // The value is set before the notification, and wait(false) returns at once if it
                // is already true, so the test cannot miss the signal.
                loading = true;
                loading.notify_all();
                std::lock_guard wait(gate);
                return AnyValue::Map{{"chat", true}};
            },
            clock);
    }
};

TEST_F(FlagCacheTest, FlagsAreKeptForThreeHundredSecondsFromTheStartOfTheLoad)
{
    auto cache = makeCache();
    ASSERT_TRUE(cache->flags());
    // The reads happen at ages 299, 300 and 301 seconds. If a read renewed the flags, the last one
    // would find them 1 second old and load 1 would still be served.
    clock->advance(299s);
    EXPECT_EQ(cache->flags()->values->at("load"), AnyValue(1));
    clock->advance(1s);
    EXPECT_EQ(cache->flags()->values->at("load"), AnyValue(1)) << "exactly 300 seconds is still fresh";
    clock->advance(1s);
    EXPECT_EQ(cache->flags()->values->at("load"), AnyValue(2));
    EXPECT_EQ(loads, 2);
}

TEST_F(FlagCacheTest, AClockSetBackKeepsTheFlagsUntilItPassesTheLoadAgain)
{
    auto cache = makeCache();
    ASSERT_TRUE(cache->flags());
    const auto loadedAt = clock->wallNow();
    // The load now lies 3600 seconds in the future, and a negative age counts as fresh. The load
    // time must stay as it was: stamped anew here, the flags would be 3900 seconds old at the next
    // read and load again.
    clock->setWall(loadedAt - 3600s);
    cache->flags();
    clock->setWall(loadedAt + 300s);
    cache->flags();
    EXPECT_EQ(loads, 1);
    // One second past the limit, measured from the original load.
    clock->setWall(loadedAt + 301s);
    cache->flags();
    EXPECT_EQ(loads, 2);
}

TEST_F(FlagCacheTest, AFailedReadCountsAsAllOffForThreeHundredSeconds)
{
    failing = true;
    auto cache = makeCache();
    const auto flags = cache->flags();
    // Two levels of absence: an empty outer optional means the caller gave up waiting, while flags
    // without values mean the read was answered but gave nothing usable.
    ASSERT_TRUE(flags);
    EXPECT_FALSE(flags->values);
    failing = false;
    clock->advance(300s);
    EXPECT_FALSE(cache->flags()->values) << "the failure is cached, not retried";
    clock->advance(1s);
    EXPECT_TRUE(cache->flags()->values);
    EXPECT_EQ(loads, 2);
}

TEST_F(FlagCacheTest, CallersArrivingDuringALoadShareIt)
{
    std::mutex gate;
    // Taken before the cache exists, so the load cannot finish until the test lets it.
    std::unique_lock held(gate);
    std::atomic<bool> loading{false};
    auto cache = makeBlockedCache(gate, loading);

    std::optional<FunctionGroupFlags> first;
    std::thread caller([&] { first = cache->flags(); });
    // From here on the load is known to be running, so the next call really arrives in the middle
    // of it.
    loading.wait(false);
    // A cancelled caller still decides first (reuse or load) and only then stops waiting.
    CancellationToken cancelled;
    cancelled.cancel();
    // This thread holds the gate itself, so the call has to come back empty without waiting for
    // the load; otherwise the test would hang.
    EXPECT_FALSE(cache->flags(cancelled));
    // Must come before the join, since the other caller waits for the load that this lock holds
    // up.
    held.unlock();
    caller.join();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isEnabled("chat", std::nullopt));
    cache.reset(); // waits for any queued load
    EXPECT_EQ(loads, 1);
}

TEST_F(FlagCacheTest, CancellingAWaitingCallerReturnsAtOnceAndTheLoadStaysCached)
{
    std::mutex gate;
    std::unique_lock held(gate);
    std::atomic<bool> loading{false};
    auto cache = makeBlockedCache(gate, loading);
    CancellationToken token;
    // Starts out filled, so finding it empty later proves that the call returned nothing.
    std::optional<FunctionGroupFlags> result{FunctionGroupFlags{}};
    std::thread caller([&] { result = cache->flags(token); });
    loading.wait(false);
    token.cancel();
    // The gate is still held, so this join only ends because cancelling releases the caller from
    // the wait.
    caller.join();
    EXPECT_FALSE(result);
    held.unlock();
    // Joins the load still running or takes its stored result. In both cases the count stays at 1,
    // because cancelling a caller does not abandon the load.
    EXPECT_TRUE(cache->flags()->isEnabled("chat", std::nullopt));
    EXPECT_EQ(loads, 1);
}

// --- Routing against korvane-backend ---

struct ReceivedCall {
    // The name under which the server ran the call, which is the group's name if it was
    // redirected.
    std::string function;
    AnyValue payload;
};

// korvane-backend's server in this process on a random loopback port over a fresh engine, reached
// through the REST client as "alice" of no tenant. Every registered function records what it
// received and answers {"servedBy": its name}.
class RoutingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = CloudBackend::LocalBackend::open();
        ASSERT_TRUE(opened) << opened.error().description();
        local = *opened;
        auto started = CloudBackend::BackendServer::start(local);
        ASSERT_TRUE(started) << started.error().description();
        server = std::move(*started);
        // The port is known only once the server runs, so the client's settings are built from the
        // live address.
        rest = CloudBackend::RestBackend::create(CloudBackend::RestSettings::forLocalServer(
            server->address(), local->options().projectID, local->options().storageBucket));

        // "bob" is there for the test that changes user in the middle of a call.
        for (const auto* uid : {"alice", "bob"}) {
            CloudBackend::NewUser user;
            user.uid = uid;
            user.email = std::string(uid) + "@example.org";
            user.password = "correct horse";
            ASSERT_TRUE(local->identity().createUser(user));
        }
        ASSERT_TRUE(rest->auth()->signInWithPassword("alice@example.org", "correct horse"));
        // Asks for the user anew each time, so a change between two reads is noticed. It captures
        // the auth object instead of the fixture.
        SignedInUser::setReader([auth = rest->auth()]() -> std::optional<std::string> {
            auto user = auth->currentUser();
            return user ? std::optional(user->uid) : std::nullopt;
        });
        FunctionGroupTenant::setCurrent(std::nullopt);

        // Both the own names and the group names are registered, so a wrongly routed call still
        // succeeds and shows up under the wrong name instead of failing as unknown.
        for (const auto* name :
             {"checkAccount", "backendAccount", "getAllTenantsCosts", "generateAIResponse", "backendChat"}) {
            local->functionRegistry().registerFunction(
                name,
                [this, name](const AnyValue& payload, const CloudBackend::CallContext&,
                             const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
                    std::lock_guard lock(mutex);
                    // Recorded before the answer goes out, so the entry is there by the time the
                    // caller has its result.
                    received.push_back({name, payload});
                    return AnyValue::map({{"servedBy", name}});
                });
        }
        resetCache();
    }

    void TearDown() override
    {
        cache.reset();
        // The reader holds on to the client's auth object and would carry over into later tests,
        // so it is cleared before the client is released.
        SignedInUser::setReader({});
        FunctionGroupTenant::setCurrent(std::nullopt);
        rest.reset();
        server.reset();
    }

    // A fresh cache over the flags document, read through the REST client; `beforeRead` runs
    // inside each load, before the document is read.
    void resetCache(std::function<void()> beforeRead = {})
    {
        // The router is tied to the cache it was built with. Replacing the cache alone would leave
        // calls deciding by the old flags.
        router.reset();
        cache = std::make_shared<FunctionGroupFlagCache>(
            [this, beforeRead = std::move(beforeRead),
             read = FunctionGroupFlagCache::documentLoader(rest->firestore())] {
                // Counts across all caches of one test, since resetCache does not set it back to
                // zero.
                ++flagReads;
                if (beforeRead) beforeRead();
                return read();
            },
            clock);
        router = std::make_unique<FunctionGroupRouter>(cache);
    }

    // Writes straight into the engine and leaves the cache alone: flags already loaded stay in
    // force until they expire or resetCache is called. A failed write ends only this helper, not
    // the calling test.
    void setFlags(const AnyValue::Map& flags)
    {
        ASSERT_TRUE(local->firestore()->document(std::string(FunctionGroupFlagCache::documentPath)).set(flags));
    }

    std::expected<AnyValue, BackendError> call(std::string name, std::optional<AnyValue> payload,
                                               const CancellationToken& token = {})
    {
        // A new callable for each call, so the flags carried from one call to the next are those
        // in the router's cache.
        return BackendCallable(rest->functions(), std::move(name), std::nullopt, router.get())
            .call(std::move(payload), token);
    }

    std::vector<ReceivedCall> takeReceived()
    {
        // Empties the list as well, so each check sees only the calls made since the last one.
        std::lock_guard lock(mutex);
        return std::exchange(received, {});
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<CloudBackend::LocalBackend> local;
    std::unique_ptr<CloudBackend::BackendServer> server;
    std::shared_ptr<CloudBackend::RestBackend> rest;
    std::shared_ptr<FunctionGroupFlagCache> cache;
    std::unique_ptr<FunctionGroupRouter> router;
    std::atomic<int> flagReads{0};
    // Guards received, which the registered functions fill while the test takes from it.
    std::mutex mutex;
    std::vector<ReceivedCall> received;
};

TEST_F(RoutingTest, ASwitchedOnGroupSendsTheActionAndTheDataToItsGroupFunction)
{
    // The cache from SetUp has not loaded anything yet, so the first call below already sees this
    // document.
    setFlags({{"account", true}});
    const auto payload = AnyValue::map({{"locale", "t1"}, {"n", 3}});
    const auto result = call("checkAccount", payload);
    ASSERT_TRUE(result) << result.error().description();
    EXPECT_EQ(*result, AnyValue::map({{"servedBy", "backendAccount"}}));
    auto calls = takeReceived();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].function, "backendAccount");
    EXPECT_EQ(calls[0].payload, AnyValue::map({{"action", "checkAccount"}, {"data", payload}}));

    // Without a payload the envelope carries null; other groups stay off.
    ASSERT_TRUE(call("checkAccount", std::nullopt));
    // The "chat" group has no field in the flags, so this call keeps its own name and its payload
    // is not wrapped.
    ASSERT_TRUE(call("generateAIResponse", AnyValue::map({{"q", "hi"}})));
    calls = takeReceived();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].payload, AnyValue::map({{"action", "checkAccount"}, {"data", nullptr}}));
    EXPECT_EQ(calls[1].function, "generateAIResponse");
    EXPECT_EQ(calls[1].payload, AnyValue::map({{"q", "hi"}}));
    EXPECT_EQ(flagReads, 1) << "one document read serves every call for 300 seconds";
}

TEST_F(RoutingTest, TheFlagsDecidePerTenantAndOnlyTrueBooleansCount)
{
    struct Case {
        const char* what;
        std::optional<AnyValue> account;
        std::optional<std::string> tenant;
        bool routed;
    };
    const std::vector<Case> cases{
        {"a list holding the current tenant", AnyValue::array({"t1", "t2"}), "t2", true},
        {"a list without the current tenant", AnyValue::array({"t1", "t2"}), "t3", false},
        {"a list and nobody's tenant", AnyValue::array({"t1", "t2"}), std::nullopt, false},
        {"a list with a number and the tenant", AnyValue::array({7, "t1"}), "t1", true},
        {"the number 1", AnyValue(1), "t1", false},
        {"the string \"true\"", AnyValue("true"), "t1", false},
        {"no field for the group", std::nullopt, "t1", false},
    };
    for (const auto& c : cases) {
        AnyValue::Map flags{{"chat", true}};
        if (c.account) flags.emplace("account", *c.account);
        setFlags(flags);
        FunctionGroupTenant::setCurrent(c.tenant);
        // The clock stands still in this test, so without a new cache the first case's flags would
        // decide all the others.
        resetCache();
        // The label makes each payload distinct, which ties the recorded call to its own case.
        const auto payload = AnyValue::map({{"case", c.what}});
        ASSERT_TRUE(call("checkAccount", payload)) << c.what;
        const auto calls = takeReceived();
        ASSERT_EQ(calls.size(), 1u) << c.what;
        // A routed call must arrive wrapped as action and data; an unrouted one must arrive with
        // exactly the payload given.
        if (c.routed) {
            EXPECT_EQ(calls[0].function, "backendAccount") << c.what;
            EXPECT_EQ(calls[0].payload, AnyValue::map({{"action", "checkAccount"}, {"data", payload}})) << c.what;
        } else {
            EXPECT_EQ(calls[0].function, "checkAccount") << c.what;
            EXPECT_EQ(calls[0].payload, payload) << c.what;
        }
    }
}

TEST_F(RoutingTest, UnreadableFlagsSendEveryCallToItsOwnNameUntilTheyExpire)
{
    // No flags document at all first; then one appears, but the missing one is cached.
    ASSERT_TRUE(call("checkAccount", AnyValue::map({})));
    setFlags({{"account", true}});
    clock->advance(300s);
    ASSERT_TRUE(call("checkAccount", AnyValue::map({})));
    // The calls come at ages 0, 300 and 301 seconds. The first two use the cached absence and keep
    // their own name; the third reads the new document and goes to the group function.
    clock->advance(1s);
    ASSERT_TRUE(call("checkAccount", AnyValue::map({})));
    const auto calls = takeReceived();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].function, "checkAccount");
    EXPECT_EQ(calls[1].function, "checkAccount");
    EXPECT_EQ(calls[2].function, "backendAccount");
    EXPECT_EQ(flagReads, 2);
}

TEST_F(RoutingTest, ANameOutsideTheTableNeverReadsTheFlags)
{
    setFlags({{"account", true}, {"admin", true}});
    // Were the flags read, the user change would cancel the call.
    resetCache([this] { rest->auth()->signOut(); });
    const auto payload = AnyValue::map({{"month", "2025-01"}});
    const auto result = call("getAllTenantsCosts", payload);
    ASSERT_TRUE(result) << result.error().description();
    const auto calls = takeReceived();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].function, "getAllTenantsCosts");
    EXPECT_EQ(calls[0].payload, payload);
    // Shows that the table is consulted before the cache: an unknown name is sent on without a
    // load, so the sign-out above never ran.
    EXPECT_EQ(flagReads, 0);
}

TEST_F(RoutingTest, AUserChangeDuringTheFlagReadCancelsTheCallAndSendsNothing)
{
    setFlags({{"account", true}});
    struct Case {
        const char* what;
        // Runs inside the load, after the call has begun under "alice" and before the flags are
        // available.
        std::function<void()> change;
    };
    const std::vector<Case> cases{
        {"signed out", [this] { rest->auth()->signOut(); }},
        {"another user", [this] { ASSERT_TRUE(rest->auth()->signInWithPassword("bob@example.org", "correct horse")); }},
    };
    for (const auto& c : cases) {
        // The previous case left nobody or "bob" signed in, so each case has to start from "alice"
        // again.
        ASSERT_TRUE(rest->auth()->signInWithPassword("alice@example.org", "correct horse"));
        // A cache that already held flags would skip the load and with it the user change.
        resetCache(c.change);
        const auto result = call("checkAccount", AnyValue::map({}));
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error().code, StatusCode::cancelled) << c.what;
        // Neither the function's own name nor the group's may have been reached.
        EXPECT_TRUE(takeReceived().empty()) << c.what;
    }
}

TEST_F(RoutingTest, ACancelledTaskFailsBeforeSendingAlsoWithCachedFlags)
{
    setFlags({{"account", true}});
    // Fills the cache, so the cancelled call below has no load to wait for and must notice the
    // token by itself.
    ASSERT_TRUE(call("checkAccount", AnyValue::map({})));
    // Discards the record of the first call, so that the final check concerns the cancelled one
    // alone.
    takeReceived();
    CancellationToken cancelled;
    cancelled.cancel();
    const auto result = call("checkAccount", AnyValue::map({}), cancelled);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, StatusCode::cancelled);
    EXPECT_TRUE(takeReceived().empty());
}

// --- The time-out, seen by a recording stand-in of the client ---

class RecordingFunctions final : public CloudBackend::Functions {
public:
    std::string region() const override { return "europe-west1"; }
    std::expected<AnyValue, BackendError> call(std::string_view name, const AnyValue& payload,
                                               std::chrono::milliseconds timeout, const CancellationToken&) override
    {
        // Keeps the time-out as passed to the client, which the functions registered on the server
        // do not get to see.
        calls.push_back({std::string(name), payload, timeout});
        return AnyValue();
    }
    std::expected<AnyValue, BackendError> stream(std::string_view, const AnyValue&, std::chrono::milliseconds,
                                                 const CloudBackend::StreamMessageHandler&,
                                                 const CancellationToken&) override
    {
        return std::unexpected(BackendError(CloudBackend::Service::functions, StatusCode::unimplemented, ""));
    }

    struct Call {
        std::string name;
        AnyValue payload;
        std::chrono::milliseconds timeout;
    };
    std::vector<Call> calls;
};

TEST(BackendCallable, TheTimeOutIsAppliedWhenGivenAndTheClientDefaultOtherwise)
{
    auto functions = std::make_shared<RecordingFunctions>();
    // This loader reports a missing document, so no group is on and both calls keep their own
    // names and plain payloads.
    const FunctionGroupRouter router(std::make_shared<FunctionGroupFlagCache>(
        []() -> std::expected<std::optional<AnyValue::Map>, BackendError> { return std::nullopt; },
        std::make_shared<ManualClock>()));
    // One name outside the table and one inside it, so the time-out is checked both without and
    // with a look at the flags. The 120.0 is in seconds and reaches the client as 120000
    // milliseconds.
    ASSERT_TRUE(BackendCallable(functions, "getAllTenantsCosts", 120.0, &router).call());
    ASSERT_TRUE(BackendCallable(functions, "checkAccount", std::nullopt, &router).call(AnyValue("x")));
    ASSERT_EQ(functions->calls.size(), 2u);
    EXPECT_EQ(functions->calls[0].timeout, 120s);
    EXPECT_EQ(functions->calls[0].payload, AnyValue()) << "no payload is sent as null";
    EXPECT_EQ(functions->calls[1].timeout, CloudBackend::defaultCallableTimeout);
    EXPECT_EQ(functions->calls[1].payload, AnyValue("x"));
}

} // namespace
} // namespace Korvane
