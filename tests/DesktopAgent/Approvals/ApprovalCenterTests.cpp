/*
 * Exercises the meeting point between a task that waits for an approval and the decision that
 * answers it, in either order of arrival. A decision that finds its waiter is handed over and
 * decide returns true; one that comes first is kept under its identifier for less than a minute,
 * and the next wait takes it. A manual clock drives the ageing without real delays, while the
 * waiters run on real threads. Tests that answer a waiter must first see it registered, or the
 * decision would be stored as an early one.
 */
#include "DesktopAgent/Approvals/ApprovalCenter.h"

#include "DesktopCore/Clock.h"

#include "support/Eventually.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace DesktopAgent;
using DesktopCore::CancellationToken;
using DesktopCore::ManualClock;
using namespace std::chrono_literals;

namespace {

class ApprovalCenterTests : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ApprovalCenter center{clock};
    // No test cancels this token, so a wait given it ends by a decision or by an immediate
    // refusal.
    CancellationToken running;

    // Starts a waiter and returns once it is registered.
    std::future<ApprovalCenter::Decision> waitInBackground(const std::string& identifier, CancellationToken token = {})
    {
        // The async policy forces a thread of its own; a deferred call would not start until get,
        // and the check below would never see the waiter. The future's destructor blocks until
        // wait returns, so each test must decide or cancel what it started.
        auto future =
            std::async(std::launch::async, [this, identifier, token] { return center.wait(identifier, token); });
        EXPECT_TRUE(TestSupport::eventually([&] { return center.isWaiting(identifier); }, identifier + " is waiting"));
        return future;
    }
};

// Carries a remember choice as well, so comparing whole decisions shows that it reaches the waiter
// along with the approval.
const ApprovalCenter::Decision approvedPrefix{true, CommandRemember::prefix};
const ApprovalCenter::Decision refusal{false, std::nullopt};

} // namespace

TEST_F(ApprovalCenterTests, EarlyDecisionsCountForAMinute)
{
    struct Case {
        DesktopCore::Clock::Duration age;
        bool counts;
    };
    // The limit is exclusive: a decision aged 59999 ms still counts, and one aged exactly 60 s
    // does not. The passes share one center and one identifier, so each must leave nothing behind
    // for the next.
    const std::vector<Case> cases{{0s, true}, {10s, true}, {59999ms, true}, {60s, false}, {61s, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(c.age).count());
        EXPECT_FALSE(center.decide("card", approvedPrefix));
        clock->advance(c.age);
        if (c.counts) {
            EXPECT_EQ(center.wait("card", running), approvedPrefix);
            EXPECT_EQ(center.earlyDecisionCount(), 0u);
        }
        // Consumed or dropped: the next wait suspends until a decision comes.
        auto waiter = waitInBackground("card");
        EXPECT_EQ(center.earlyDecisionCount(), 0u);
        EXPECT_TRUE(center.decide("card", refusal));
        EXPECT_EQ(waiter.get(), refusal);
    }
}

TEST_F(ApprovalCenterTests, ALaterEarlyDecisionReplacesTheFirstAndItsTime)
{
    EXPECT_FALSE(center.decide("card", refusal));
    clock->advance(50s);
    EXPECT_FALSE(center.decide("card", approvedPrefix));
    clock->advance(20s); // the first would now be 70 seconds old
    // Both decisions used the same identifier, so one entry remains, and its age runs from the
    // second call: 20 seconds.
    EXPECT_EQ(center.earlyDecisionCount(), 1u);
    EXPECT_EQ(center.wait("card", running), approvedPrefix);
}

TEST_F(ApprovalCenterTests, StoringAnEarlyDecisionPrunesOldOnes)
{
    center.decide("old", refusal);
    clock->advance(30s);
    center.decide("middle", refusal);
    clock->advance(30s);
    EXPECT_EQ(center.earlyDecisionCount(), 2u); // no timer: nothing goes by itself
    // The clock now stands at 60 s, so \"old\" has reached the limit and goes, while \"middle\" is
    // 30 s old and stays. The count is 2 before and after, but for different pairs.
    center.decide("new", refusal);
    EXPECT_EQ(center.earlyDecisionCount(), 2u);
    EXPECT_EQ(center.wait("middle", running), refusal);
    EXPECT_EQ(center.wait("new", running), refusal);
}

TEST_F(ApprovalCenterTests, AWaiterReceivesExactlyTheDecision)
{
    EXPECT_FALSE(center.isWaiting("cmd-1"));
    auto waiter = waitInBackground("cmd-1");
    EXPECT_FALSE(center.isWaiting("cmd-2"));
    EXPECT_TRUE(center.decide("cmd-1", approvedPrefix));
    EXPECT_EQ(waiter.get(), approvedPrefix);
    EXPECT_FALSE(center.isWaiting("cmd-1"));
    EXPECT_EQ(center.earlyDecisionCount(), 0u);
}

TEST_F(ApprovalCenterTests, CancellingTheWaiterRefuses)
{
    CancellationToken token;
    auto waiter = waitInBackground("card", token);
    // The waiter holds a copy of the token, and cancelling this one still reaches it.
    token.cancel();
    EXPECT_EQ(waiter.get(), refusal);
    EXPECT_FALSE(center.isWaiting("card"));
    // The refusal went to the waiter, not into the early decisions.
    EXPECT_EQ(center.earlyDecisionCount(), 0u);

    CancellationToken stopped;
    stopped.cancel();
    // With the token already cancelled, wait returns on this thread without suspending and leaves
    // no registration behind.
    EXPECT_EQ(center.wait("other", stopped), refusal);
    EXPECT_FALSE(center.isWaiting("other"));
    // A fresh early decision still wins over a stopped task: it was the user's answer.
    center.decide("third", approvedPrefix);
    EXPECT_EQ(center.wait("third", stopped), approvedPrefix);
}

TEST_F(ApprovalCenterTests, ASecondWaiterOnOneIdentifierIsRefusedAtOnce)
{
    auto first = waitInBackground("card");
    // The second call runs on the test's own thread, so it would hang here if it queued behind the
    // first. The refusal must not touch the first waiter, which still gets its own answer below.
    EXPECT_EQ(center.wait("card", running), refusal);
    EXPECT_TRUE(center.isWaiting("card"));
    EXPECT_TRUE(center.decide("card", approvedPrefix));
    EXPECT_EQ(first.get(), approvedPrefix);
}

TEST_F(ApprovalCenterTests, ManyApprovalsWaitAtOnce)
{
    std::vector<std::future<ApprovalCenter::Decision>> waiters;
    for (int index = 0; index < 8; ++index)
        waiters.push_back(waitInBackground("id-" + std::to_string(index)));
    // Deciding in reverse order, with approval alternating by index, shows that answers follow the
    // identifier and not the order of arrival.
    for (int index = 7; index >= 0; --index)
        EXPECT_TRUE(center.decide("id-" + std::to_string(index), {index % 2 == 0, std::nullopt}));
    for (int index = 0; index < 8; ++index)
        EXPECT_EQ(waiters[index].get().approved, index % 2 == 0);
}

// A tool shows its card only once its waiter is in place, so even an instant answer is received.
TEST_F(ApprovalCenterTests, TheCardIsShownOnlyOnceTheWaiterIsInPlace)
{
    std::thread card;
    bool shown = false;
    const auto decision = center.wait("write-1", running, [&] {
        shown = true;
        // The callback calls back into the center, so wait must run it in a state where isWaiting
        // does not block.
        EXPECT_TRUE(center.isWaiting("write-1"));
        card = std::thread([&] { EXPECT_TRUE(center.decide("write-1", approvedPrefix)); });
    });
    // The thread must be joined before it goes out of scope, because destroying a joinable
    // std::thread terminates the process.
    card.join();
    EXPECT_TRUE(shown);
    EXPECT_EQ(decision, approvedPrefix);

    // An early decision answers without a card.
    center.decide("write-2", refusal);
    EXPECT_EQ(center.wait("write-2", running, [] { ADD_FAILURE() << "no card expected"; }), refusal);
}
