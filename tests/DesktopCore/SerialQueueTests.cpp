/*
 * Exercises a queue that runs submitted work one item at a time on a thread of its own. Work goes
 * in through async, and what it wrote is read only after a sync call or the queue's destructor has
 * let it finish. That wait is what lets plain vectors and counters be shared with the work without
 * a lock. Where a test relies on destruction, the captured results are declared outside the
 * queue's block, so they outlive the work.
 */
#include "DesktopCore/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using namespace DesktopCore;

TEST(SerialQueue, RunsWorkInSubmissionOrderOnOneThread)
{
    std::vector<int> order;
    std::set<std::thread::id> threads;
    {
        SerialQueue queue("order");
        for (int i = 0; i < 1000; ++i)
            queue.async([&, i] {
                order.push_back(i);
                threads.insert(std::this_thread::get_id());
            });
    }
    // Leaving the block destroyed the queue, which first ran everything pending, so nothing writes
    // to the vector any more.
    ASSERT_EQ(order.size(), 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

TEST(SerialQueue, KeepsEachSubmittersOrderAndNeverRunsTwoAtOnce)
{
    constexpr int submitters = 4;
    constexpr int perSubmitter = 500;
    std::vector<std::vector<int>> seen(submitters);
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;
    {
        SerialQueue queue;
        std::vector<std::thread> threads;
        for (int s = 0; s < submitters; ++s)
            threads.emplace_back([&, s] {
                for (int i = 0; i < perSubmitter; ++i)
                    queue.async([&, s, i] {
                        // The increment yields 1 only while no other item is inside; a second one
                        // running at the same time would get 2.
                        if (++running != 1) overlapped = true;
                        seen[static_cast<std::size_t>(s)].push_back(i);
                        --running;
                    });
            });
        // The submitters use the queue, so they must end before the block destroys it.
        for (auto& thread : threads) thread.join();
    }
    EXPECT_FALSE(overlapped);
    for (const auto& values : seen) {
        ASSERT_EQ(values.size(), static_cast<std::size_t>(perSubmitter));
        for (int i = 0; i < perSubmitter; ++i) ASSERT_EQ(values[static_cast<std::size_t>(i)], i);
    }
}

TEST(SerialQueue, SyncReturnsTheResultAndRunsInlineFromTheQueueItself)
{
    SerialQueue queue;
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_TRUE(queue.sync([&] { return queue.isCurrent(); }));

    // Move-only results come back whole.
    auto boxed = queue.sync([] { return std::make_unique<int>(42); });
    ASSERT_TRUE(boxed);
    EXPECT_EQ(*boxed, 42);

    // Waiting for itself would deadlock.
    const int nested = queue.sync([&] { return queue.sync([] { return 7; }) + 1; });
    EXPECT_EQ(nested, 8);

    // sync waits for earlier asynchronous work.
    int counter = 0;
    for (int i = 0; i < 100; ++i) queue.async([&] { ++counter; });
    queue.sync([] {});
    EXPECT_EQ(counter, 100);
}

TEST(SerialQueue, DestructionRunsPendingWorkIncludingWorkItQueues)
{
    std::vector<int> ran;
    std::latch release(1);
    {
        SerialQueue queue;
        // Holds the worker until the release, so the ten items pile up behind it; item 9 then
        // submits one more, possibly while the destructor is already draining.
        queue.async([&] { release.wait(); });
        for (int i = 0; i < 10; ++i)
            queue.async([&, i] {
                ran.push_back(i);
                if (i == 9) queue.async([&] { ran.push_back(10); });
            });
        release.count_down();
    }
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(SerialQueue, WorkIsReleasedAfterItRuns)
{
    auto payload = std::make_shared<int>(1);
    SerialQueue queue;
    // The closure holds a second reference, so a count of 1 after the sync shows that it was
    // destroyed while the queue still lives.
    queue.async([payload] {});
    queue.sync([] {});
    EXPECT_EQ(payload.use_count(), 1);
}
