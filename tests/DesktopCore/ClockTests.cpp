/*
 * Tests the hand-driven clock that other tests can use in place of real time, and briefly the
 * system clock. Sleeps run on their own threads, and the test waits until they are counted as
 * sleeping before it moves time, so no result depends on thread timing. A sleep returns true when
 * its time is up and false when it was cancelled.
 */
#include "DesktopCore/Clock.h"

#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

using namespace DesktopCore;
using namespace std::chrono_literals;

namespace {

// A sleep on its own thread, with its outcome once it returns.
struct Sleep {
    std::future<bool> result;

    // The clock is captured by reference and must outlive the sleep. The future from std::async
    // also waits for its thread when destroyed, so a sleep that nobody wakes would hang the test.
    Sleep(const Clock& clock, Clock::Duration duration, CancellationToken token = {})
        : result(std::async(std::launch::async, [&clock, duration, token] { return clock.sleepFor(duration, token); }))
    {
    }
    bool finished() const { return result.wait_for(0s) == std::future_status::ready; }
};

} // namespace

TEST(ManualClock, TimeMovesOnlyWhenAdvanced)
{
    ManualClock clock;
    const auto wall = clock.wallNow();
    const auto monotonic = clock.monotonicNow();
    EXPECT_EQ(clock.wallNow(), wall);

    clock.advance(2100s);
    // Both clocks must move by the same amount when time is advanced.
    EXPECT_EQ(clock.wallNow() - wall, 2100s);
    EXPECT_EQ(clock.monotonicNow() - monotonic, 2100s);

    // A user setting the date moves the wall clock alone.
    clock.setWall(wall - 24h);
    EXPECT_EQ(clock.wallNow(), wall - 24h);
    EXPECT_EQ(clock.monotonicNow() - monotonic, 2100s);
}

TEST(ManualClock, SleepersWakeExactlyWhenTheirDeadlinePasses)
{
    ManualClock clock;
    Sleep short_(clock, 10ms);
    Sleep medium(clock, 1500ms);
    Sleep long_(clock, 2100s);
    // A sleep that started after an advance would count from the later time, so all three must be
    // asleep first.
    ASSERT_TRUE(clock.waitForSleepers(3));

    struct Step {
        Clock::Duration advance;
        std::size_t sleepersLeft;
    };
    // The steps stop 1 ms before each deadline and then on it: 9, 10, 1499, 1500, 2099999 and
    // 2100000 ms in total. A sleeper must stay in the count at the first of each pair and leave at
    // the second.
    const std::vector<Step> steps = {{9ms, 3}, {1ms, 2}, {1489ms, 2}, {1ms, 1}, {2098500ms - 1ms, 1}, {1ms, 0}};
    for (const auto& step : steps) {
        clock.advance(step.advance);
        // Released sleepers leave the count inside advance(), so this needs no waiting.
        EXPECT_EQ(clock.sleeperCount(), step.sleepersLeft) << "after advancing " << step.advance.count() << " ns";
    }
    EXPECT_TRUE(short_.result.get());
    EXPECT_TRUE(medium.result.get());
    EXPECT_TRUE(long_.result.get());
}

TEST(ManualClock, CancelWakesASleeperWithFalse)
{
    ManualClock clock;
    CancellationToken token;
    Sleep sleep(clock, 2100s, token);
    ASSERT_TRUE(clock.waitForSleepers(1));
    token.cancel();
    EXPECT_FALSE(sleep.result.get());
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST(ManualClock, SleepsThatNeedNoWaiting)
{
    ManualClock clock;
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_FALSE(clock.sleepFor(1h, cancelled));
    // A cancelled token wins even over a sleep of zero length, which otherwise succeeds.
    EXPECT_FALSE(clock.sleepFor(0s, cancelled));
    EXPECT_TRUE(clock.sleepFor(0s, {}));
    EXPECT_TRUE(clock.sleepUntil(clock.monotonicNow() - 1s, {}));
    // Nobody is asleep, so the wait gives up after 1 ms and reports false.
    EXPECT_FALSE(clock.waitForSleepers(1, 1ms));
}

// A loop that sleeps again after every wake-up: after each advance the count must already show
// the next sleep only once it has started, never the previous one.
TEST(ManualClock, PeriodicSleeperIsFollowedStepByStep)
{
    ManualClock clock;
    std::atomic<int> ticks = 0;
    CancellationToken stop;
    std::thread loop([&] {
        while (clock.sleepFor(10ms, stop)) ++ticks;
    });
    for (int i = 1; i <= 50; ++i) {
        ASSERT_TRUE(clock.waitForSleepers(1));
        clock.advance(10ms);
        // The loop adds its tick before it sleeps again, so once the next sleep is counted the
        // tick is certain to be visible.
        ASSERT_TRUE(clock.waitForSleepers(1));
        EXPECT_EQ(ticks, i);
    }
    stop.cancel();
    loop.join();
    // The cancelled sleep returns false and ends the loop without another tick.
    EXPECT_EQ(ticks, 50);
}

TEST(SystemClock, ShortSleepCompletesAndCancelWakesALongOnePromptly)
{
    const auto clock = SystemClock::shared();
    EXPECT_EQ(clock, SystemClock::shared());
    const auto before = clock->monotonicNow();
    EXPECT_TRUE(clock->sleepFor(1ms, {}));
    EXPECT_GE(clock->monotonicNow() - before, 1ms);

    CancellationToken token;
    Sleep sleep(*clock, 1h, token);
    // The sleep may not have started yet; the result is false either way, because a cancelled
    // token also stops a sleep that begins later.
    token.cancel();
    EXPECT_FALSE(sleep.result.get());
}

TEST(SystemClock, WallTimeIsTheSystemTime)
{
    const auto now = std::chrono::system_clock::now();
    const auto wall = SystemClock::shared()->wallNow();
    // The wide margin leaves room for a slow machine while still catching a wrong epoch or unit.
    EXPECT_LT(std::chrono::abs(wall - now), 10s);
}
