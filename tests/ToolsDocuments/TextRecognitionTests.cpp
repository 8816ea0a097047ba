// Tests of the recognition limiter under racing stops.

#include "ToolsDocuments/TextRecognition.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ToolsDocuments;

// Stops that land around the moment a waiter is queued or handed the slot, swept over many
// offsets: a waiter handed the slot keeps it, one stopped before that leaves empty-handed, and no
// caller is ever left waiting.
TEST(TextRecognition, TheLimiterKeepsItsCountWhenStopsRaceTheHandOver)
{
    std::atomic<int> turned = 0;
    auto spin = [&](int turns) {
        for (int i = 0; i < turns; ++i) turned.fetch_add(1, std::memory_order_relaxed);
    };
    for (int round = 0; round < 1000; ++round) {
        AsyncLimiter limiter(1);
        ASSERT_TRUE(limiter.acquire({}));
        DesktopCore::CancellationToken token;
        // Registered first, so it runs before the waiter's own handler: the slot is handed over,
        // then the stop reaches a waiter that already holds it.
        auto handOver = token.onCancel([&] {
            limiter.release();
            spin(round % 300 * 10);
        });
        std::atomic<bool> got = false;
        std::thread waiter([&] { got = limiter.acquire(token); });
        while (limiter.waiting() != 1) std::this_thread::yield();
        token.cancel();
        waiter.join();
        EXPECT_TRUE(got) << "round " << round;
        EXPECT_EQ(limiter.active(), 1);
        EXPECT_EQ(limiter.waiting(), 0u);
    }
    for (int round = 0; round < 1000; ++round) {
        AsyncLimiter limiter(1);
        ASSERT_TRUE(limiter.acquire({}));
        DesktopCore::CancellationToken token;
        std::atomic<bool> go = false;
        std::thread stopper([&] {
            while (!go) std::this_thread::yield();
            spin(round % 100 * 5);
            token.cancel();
        });
        go = true;
        EXPECT_FALSE(limiter.acquire(token)) << "round " << round;
        stopper.join();
        EXPECT_EQ(limiter.waiting(), 0u);
        limiter.release();
        EXPECT_EQ(limiter.active(), 0);
    }
}
