/*
 * Checks the promises of the cancellation token, first on one thread and then with threads that
 * overlap. Cancelling runs the registered callbacks, and the registration object decides how long
 * a callback stays attached. Parent tokens pass a cancel down to their children. The threaded
 * tests line up their threads with latches or atomics and repeat the races many times, because a
 * bad interleaving appears only by chance.
 */
#include "DesktopCore/CancellationToken.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

using namespace DesktopCore;

TEST(CancellationToken, CallbacksRunOnceInRegistrationOrderAndCopiesShareTheState)
{
    CancellationToken token;
    const CancellationToken copy = token;
    std::vector<int> ran;
    auto first = token.onCancel([&] { ran.push_back(1); });
    auto second = copy.onCancel([&] { ran.push_back(2); });
    EXPECT_FALSE(copy.isCancelled());

    // Cancelling through the copy reaches callbacks registered on either object. The second cancel
    // must find nothing left to run.
    copy.cancel();
    token.cancel();

    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(CancellationToken, RegisteringOnACancelledTokenRunsAtOnce)
{
    CancellationToken token;
    token.cancel();
    int runs = 0;
    auto registration = token.onCancel([&] { ++runs; });
    EXPECT_EQ(runs, 1);
    token.cancel();
    EXPECT_EQ(runs, 1) << "a callback run at once is not kept";
}

TEST(CancellationToken, DroppedOrMovedRegistrations)
{
    CancellationToken token;
    int dropped = 0;
    int moved = 0;
    {
        // The registration dies at the end of this block and takes its callback with it, so
        // dropped stays 0.
        auto registration = token.onCancel([&] { ++dropped; });
    }
    CancellationRegistration kept;
    {
        auto registration = token.onCancel([&] { ++moved; });
        kept = std::move(registration);
        // The moved-from registration must not unregister the callback when it dies here.
    }
    auto reset = token.onCancel([&] { ++dropped; });
    reset.reset();
    // A second reset finds an empty registration and must do nothing.
    reset.reset();

    token.cancel();
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(moved, 1);
}

// Each of these calls takes the token's lock; a callback run while holding it would deadlock.
TEST(CancellationToken, CallbacksMayUseTheTokenAndUnregisterThemselves)
{
    CancellationToken token;
    int inner = 0;
    CancellationRegistration innerRegistration;
    CancellationRegistration self;
    // The variable exists before the assignment so that the callback can reach its own
    // registration through the reference.
    self = token.onCancel([&] {
        EXPECT_TRUE(token.isCancelled());
        // The token already counts as cancelled here, so this callback runs during the call and
        // inner becomes 1.
        innerRegistration = token.onCancel([&] { ++inner; });
        // reset() normally waits for a running callback. Called from inside that callback it must
        // not wait, or it would wait for itself forever.
        self.reset();
        token.cancel();
    });
    token.cancel();
    EXPECT_EQ(inner, 1);
}

TEST(CancellationToken, ChildrenFollowTheirParentButNotTheOtherWay)
{
    CancellationToken parent;
    const auto child = parent.child();
    const auto grandchild = child.child();
    const auto sibling = parent.child();
    int grandchildRuns = 0;
    auto registration = grandchild.onCancel([&] { ++grandchildRuns; });

    // Cancelling one child must reach neither its parent nor the other children.
    sibling.cancel();
    EXPECT_FALSE(parent.isCancelled());
    EXPECT_FALSE(child.isCancelled());

    parent.cancel();
    EXPECT_TRUE(child.isCancelled());
    EXPECT_TRUE(grandchild.isCancelled());
    EXPECT_EQ(grandchildRuns, 1);

    // A child made after the cancel starts out cancelled, so late work cannot slip past it.
    EXPECT_TRUE(parent.child().isCancelled());
}

TEST(CancellationToken, DroppedChildrenLeaveNothingBehindInTheParent)
{
    CancellationToken parent;
    for (int i = 0; i < 100; ++i) {
        const auto child = parent.child();
        // The registration and then the child die at the end of each pass, so the later cancel has
        // no callback left to run.
        auto registration = child.onCancel([] { FAIL() << "a dropped child's callback ran"; });
    }
    parent.cancel();
}

TEST(CancellationToken, ConcurrentRegisterAndCancelRunEachCallbackExactlyOnce)
{
    for (int iteration = 0; iteration < 2000; ++iteration) {
        CancellationToken token;
        std::atomic<int> runs = 0;
        // All three start together, so registering and both cancels overlap.
        std::latch go(3);
        std::thread canceller([&] {
            go.arrive_and_wait();
            token.cancel();
        });
        std::thread otherCanceller([&] {
            go.arrive_and_wait();
            token.cancel();
        });
        go.arrive_and_wait();
        // The callback may be registered before, during or after the cancels. Either a cancelling
        // thread runs it or onCancel does so at once, and never both.
        auto registration = token.onCancel([&] { ++runs; });
        const auto child = token.child();
        canceller.join();
        otherCanceller.join();
        // Checked only after both joins, because until then a canceller could still be about to
        // run the callback.
        ASSERT_EQ(runs, 1) << "iteration " << iteration;
        ASSERT_TRUE(child.isCancelled());
    }
}

// After reset() returns the callback must be finished or never start: here its state dies right
// after, which AddressSanitizer reports if a callback still touches it.
TEST(CancellationToken, UnregisteringWhileCancellingNeverLeavesTheCallbackRunning)
{
    for (int iteration = 0; iteration < 2000; ++iteration) {
        CancellationToken token;
        auto counter = std::make_unique<std::atomic<int>>(0);
        // The callback gets a raw pointer, so it does not keep the counter alive and a late run
        // would touch freed memory.
        auto registration = token.onCancel([raw = counter.get()] { ++*raw; });
        std::latch go(2);
        std::thread canceller([&] {
            go.arrive_and_wait();
            token.cancel();
        });
        go.arrive_and_wait();
        registration.reset();
        const int runs = *counter;
        counter.reset();
        // The join comes after the counter is freed on purpose: the other thread may still be
        // inside cancel() at that moment.
        canceller.join();
        ASSERT_LE(runs, 1);
    }
}

TEST(CancellationToken, UnregisteringWaitsForTheRunningCallback)
{
    CancellationToken token;
    std::atomic<bool> started = false;
    std::atomic<bool> resetCalled = false;
    std::atomic<bool> finished = false;
    auto registration = token.onCancel([&] {
        started = true;
        started.notify_one();
        // Holds the callback open until the main thread is about to unregister, so that reset()
        // meets it while it runs.
        resetCalled.wait(false);
        // Give an unregistration that does not wait every chance to return first.
        for (int i = 0; i < 1000; ++i) std::this_thread::yield();
        finished = true;
    });
    std::thread canceller([&] { token.cancel(); });
    // Without this wait, reset() could remove the callback before it started, and the wait under
    // test would not be exercised.
    started.wait(false);
    resetCalled = true;
    resetCalled.notify_one();
    registration.reset();
    // The flag is set last in the callback, so finding it true right after reset() proves that
    // reset() waited.
    EXPECT_TRUE(finished);
    canceller.join();
}
