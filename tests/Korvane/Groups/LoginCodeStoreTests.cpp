// The login-code store with a fetch a test answers and a clock it moves: batches, what counts as
// known, and when the refresh comes.

#include "Korvane/Groups/LoginCodeStore.h"
#include "Korvane/Session/SessionFixture.h"

#include "support/ManualClock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace Korvane {
namespace {

using namespace std::chrono_literals;
using DesktopCore::AnyValue;
using SessionTesting::spinUntil;

// Answers every identifier with "C-<id>" and the refresh moment it is told; notes each request.
struct FakeBackend {
    // Held by the fetch and by sizes(), so a test can poll the request count while a refresh is
    // being answered.
    std::mutex mutex;
    std::vector<std::vector<std::string>> requests;
    std::optional<double> refreshAt;
    std::optional<std::size_t> failingRequest;

    LoginCodeStore::Fetch fetch()
    {
        // The function keeps a pointer to this backend and no copy, so later changes to refreshAt
        // or failingRequest take effect on the next request.
        return [this](const std::vector<std::string>& ids) -> std::expected<AnyValue::Map, CloudBackend::BackendError> {
            std::lock_guard lock(mutex);
            requests.push_back(ids);
            // The request is already noted, so the count starts at one: with failingRequest 2 the
            // second batch fails.
            if (failingRequest && *failingRequest == requests.size())
                return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions,
                                                                  CloudBackend::StatusCode::unavailable, "weg"));
            AnyValue::Map codes;
            // This one identifier is left out of the reply, which is how a group without a code
            // looks to the store.
            for (const auto& id : ids)
                if (id != "zonder-code") codes.emplace(id, "C-" + id);
            AnyValue::Map reply{{"codes", AnyValue(std::move(codes))}};
            if (refreshAt) reply.emplace("vernieuwOp", *refreshAt);
            return reply;
        };
    }
    std::vector<std::size_t> sizes()
    {
        std::lock_guard lock(mutex);
        std::vector<std::size_t> out;
        for (const auto& request : requests) out.push_back(request.size());
        return out;
    }
};

// The reply carries its renewal moment as milliseconds since the epoch, so times of the manual
// clock are turned into that unit.
double millisecondsOf(DesktopCore::Clock::WallTime time)
{
    return std::chrono::duration<double, std::milli>(time.time_since_epoch()).count();
}

bool load(LoginCodeStore& store, const std::vector<std::string>& ids, LoginCodeStore::Fetch fetch)
{
    bool done = false;
    store.load(ids, std::move(fetch), [&done] { done = true; });
    return spinUntil([&] { return done; });
}

TEST(LoginCodeStore, AsksTwoHundredAtATimeAndOnlyForUnknownGroups)
{
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    LoginCodeStore store(clock);
    FakeBackend backend;
    std::vector<std::string> ids;
    for (int i = 0; i < 450; ++i) ids.push_back("g" + std::to_string(i));
    ids.push_back("zonder-code");
    ids.pop_back();
    ASSERT_TRUE(load(store, ids, backend.fetch()));
    // 450 identifiers make two full batches of 200 and a rest of 50, in the order they were given.
    EXPECT_EQ(backend.sizes(), (std::vector<std::size_t>{200, 200, 50}));
    EXPECT_EQ(backend.requests.front().front(), "g0");
    EXPECT_EQ(backend.requests.back().back(), "g449");
    EXPECT_EQ(store.code("g321"), "C-g321");

    // Known groups, also those that got no code, are not asked again by a load.
    ASSERT_TRUE(load(store, {"g1", "zonder-code"}, backend.fetch()));
    EXPECT_EQ(backend.sizes(), (std::vector<std::size_t>{200, 200, 50, 1}));
    EXPECT_EQ(store.code("zonder-code"), "");
    // All three are known by now. The load still has to call its completion, or the helper would
    // give up waiting and return false.
    ASSERT_TRUE(load(store, {"g1", "zonder-code", "g449"}, backend.fetch()));
    EXPECT_EQ(backend.sizes().size(), 4u);
}

TEST(LoginCodeStore, AFailedBatchLeavesEmptyCodesAndTheNextBatchesRun)
{
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    LoginCodeStore store(clock);
    FakeBackend backend;
    // The second batch holds g200 up to g399, so the checks below take the last code before it,
    // its first, and the first one after it.
    backend.failingRequest = 2;
    std::vector<std::string> ids;
    for (int i = 0; i < 450; ++i) ids.push_back("g" + std::to_string(i));
    ASSERT_TRUE(load(store, ids, backend.fetch()));
    EXPECT_EQ(backend.sizes(), (std::vector<std::size_t>{200, 200, 50}));
    EXPECT_EQ(store.code("g199"), "C-g199");
    EXPECT_EQ(store.code("g200"), "");
    EXPECT_EQ(store.code("g400"), "C-g400");
}

TEST(LoginCodeStore, TheRefreshWaitFollowsTheRenewalMoment)
{
    const auto now = DesktopCore::ManualClock().wallNow();
    struct Case {
        std::optional<double> refreshAt;
        double seconds;
    };
    // Half a second is added each time. 600,000 ms ahead gives 600 + 0.5; 200 ms ahead gives 1.5
    // and not 0.7, as the wait before the half second is at least one second; a moment already
    // past or missing gives 60 + 0.5.
    const std::vector<Case> cases{
        {millisecondsOf(now) + 600'000, 600.5},
        {millisecondsOf(now) + 200, 1.5},
        {millisecondsOf(now) - 1, 60.5},
        {std::nullopt, 60.5},
    };
    for (const auto& c : cases) {
        AnyValue::Map reply;
        if (c.refreshAt) reply.emplace("vernieuwOp", *c.refreshAt);
        EXPECT_DOUBLE_EQ(LoginCodeStore::refreshDelay(reply, now).count(), c.seconds) << c.seconds;
    }
    // A renewal moment that is text counts as missing.
    EXPECT_DOUBLE_EQ(LoginCodeStore::refreshDelay({{"vernieuwOp", AnyValue("later")}}, now).count(), 60.5);
}

TEST(LoginCodeStore, RefreshesEveryKnownCodeSixHundredAndAHalfSecondsAfterARenewalTenMinutesAhead)
{
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    LoginCodeStore store(clock);
    FakeBackend backend;
    backend.refreshAt = millisecondsOf(clock->wallNow()) + 600'000;
    ASSERT_TRUE(load(store, {"a", "b", "zonder-code"}, backend.fetch()));
    // The wait must be registered before the clock moves, or it would be measured from the later
    // time and the sums below would be off.
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(600'400ms);
    // Not yet: the refresh waits half a second past the renewal.
    QCoreApplication::processEvents();
    EXPECT_EQ(clock->sleeperCount(), 1u);
    EXPECT_EQ(backend.sizes().size(), 1u);
    clock->advance(100ms);
    ASSERT_TRUE(spinUntil([&] { return backend.sizes().size() == 2; }));
    // A refresh asks for all known groups in one request, the one without a code included.
    EXPECT_EQ(backend.requests.back(), (std::vector<std::string>{"a", "b", "zonder-code"}));
    // The refreshed reply's renewal is past: the next comes 60.5 s later. The wait starts on the
    // main thread once the reply is in.
    ASSERT_TRUE(spinUntil([&] { return clock->sleeperCount() == 1; }));
    {
        // The fetch reads refreshAt under this lock. Without a renewal moment, the next reply
        // falls back to the 60.5 second wait.
        std::lock_guard lock(backend.mutex);
        backend.refreshAt.reset();
    }
    clock->advance(60'400ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(clock->sleeperCount(), 1u);
    EXPECT_EQ(backend.sizes().size(), 2u);
    clock->advance(100ms);
    EXPECT_TRUE(spinUntil([&] { return backend.sizes().size() == 3; }));
}

} // namespace
} // namespace Korvane

// The tests turn Qt's event loop, which needs an application object that lives for the whole run.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
