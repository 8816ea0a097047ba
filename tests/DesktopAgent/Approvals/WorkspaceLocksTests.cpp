/*
 * Runs a lock table keyed by path text from several real threads and checks who waits for whom.
 * The threads are lined up by polling isHeld and waiterCount through eventually, so a step starts
 * from a known state and not from a guessed delay. Work inside a lock goes through withLock; bare
 * acquire and release serve where the test thread itself must hold a path while others queue.
 */
#include "DesktopAgent/Approvals/WorkspaceLocks.h"

#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace DesktopAgent;
using TestSupport::eventually;

TEST(WorkspaceLocksTests, SamePathWaitsForTheFirstAlsoWhenItFails)
{
    WorkspaceLocks locks;
    // Keeps the first thread inside its lock until the test fulfils the promise, so the second is
    // sure to arrive while the path is taken.
    std::promise<void> finishFirst;
    std::atomic<bool> secondStarted = false;

    std::thread first([&] {
        const std::expected<void, std::string> result =
            locks.withLock("/w/a.txt", [&]() -> std::expected<void, std::string> {
                finishFirst.get_future().wait();
                EXPECT_FALSE(secondStarted);
                return std::unexpected(std::string("disk full"));
            });
        // withLock hands back its body's result, here the error. The path must be freed all the
        // same, or second.join() below would never return.
        EXPECT_FALSE(result);
    });
    ASSERT_TRUE(eventually([&] { return locks.isHeld("/w/a.txt"); }, "the first holds the lock"));
    std::thread second([&] { locks.withLock("/w/a.txt", [&] { secondStarted = true; }); });
    ASSERT_TRUE(eventually([&] { return locks.waiterCount("/w/a.txt") == 1; }, "the second waits"));
    EXPECT_FALSE(secondStarted);

    finishFirst.set_value();
    first.join();
    second.join();
    EXPECT_TRUE(secondStarted);
    EXPECT_FALSE(locks.isHeld("/w/a.txt"));
}

TEST(WorkspaceLocksTests, WaitersAreServedInArrivalOrderOneAtATime)
{
    WorkspaceLocks locks;
    std::mutex orderLock;
    std::vector<std::string> order;
    std::atomic<int> inside = 0;
    std::atomic<int> mostInside = 0;

    locks.acquire("/w");
    std::vector<std::thread> waiters;
    for (const std::string name : {"A", "B", "C"}) {
        waiters.emplace_back([&, name] {
            locks.withLock("/w", [&] {
                // A thread that is alone gets 1 from ++inside; one that overlapped another would
                // get 2.
                mostInside = std::max(mostInside.load(), ++inside);
                {
                    const std::lock_guard guard(orderLock);
                    order.push_back(name);
                }
                // Stretches the stay inside the lock, so an overlap has time to show.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                --inside;
            });
        });
        // The next one starts only once this one is queued, so arrival order is known.
        ASSERT_TRUE(eventually([&] { return locks.waiterCount("/w") == waiters.size(); }, "waiter " + name + " is queued"));
    }
    locks.release("/w");
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(mostInside, 1);
    EXPECT_FALSE(locks.isHeld("/w"));
}

// Keys are exact texts: a folder does not cover its files, and case and spelling make other keys.
TEST(WorkspaceLocksTests, DifferentPathsRunAtTheSameTime)
{
    const std::vector<std::pair<std::string, std::string>> independent{
        {"/w/a.txt", "/w/b.txt"},
        {"/w", "/w/a.txt"},
        {"/w/a.txt", "/w/A.txt"},
        {"/w/a.txt", "/w//a.txt"},
    };
    WorkspaceLocks locks;
    for (const auto& [held, other] : independent) {
        // The lock is not tried from this thread, which already holds `held`; get() blocks until
        // the other thread is through.
        locks.acquire(held);
        // Would never finish if `other` waited for `held`.
        std::async(std::launch::async, [&, other = other] { locks.withLock(other, [] {}); }).get();
        locks.release(held);
    }
}

TEST(WorkspaceLocksTests, ReleasingAFreePathChangesNothing)
{
    WorkspaceLocks locks;
    locks.release("/nobody");
    EXPECT_FALSE(locks.isHeld("/nobody"));
    locks.acquire("/nobody");
    EXPECT_TRUE(locks.isHeld("/nobody"));
    locks.release("/nobody");
    // A second release must not leave a debt behind: the path simply stays free.
    locks.release("/nobody");
    EXPECT_FALSE(locks.isHeld("/nobody"));
    EXPECT_EQ(&WorkspaceLocks::shared(), &WorkspaceLocks::shared());
}
