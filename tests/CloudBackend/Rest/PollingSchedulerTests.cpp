#include "CloudBackend/Rest/PollingScheduler.h"

#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace CloudBackend {
namespace {

using namespace std::chrono_literals;

// What the polls of a test did: how often each ran, and on which threads.
class PollLog {
public:
    PollStep step(int listener, bool goOn = true)
    {
        return [this, listener, goOn](ListenerGate& gate, const DesktopCore::CancellationToken&) {
            return gate.deliver([&] {
                std::lock_guard lock(mutex_);
                ++counts_[listener];
                threads_.insert(std::this_thread::get_id());
            }) && goOn;
        };
    }
    int count(int listener) const
    {
        std::lock_guard lock(mutex_);
        const auto found = counts_.find(listener);
        return found == counts_.end() ? 0 : found->second;
    }
    std::set<std::thread::id> threads() const
    {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    mutable std::mutex mutex_;
    std::map<int, int> counts_;
    std::set<std::thread::id> threads_;
};

class PollingSchedulerTest : public ::testing::Test {
protected:
    // Moves time in steps, each once every poll due has run and the thread sleeps again.
    void advance(std::chrono::seconds total)
    {
        for (auto elapsed = 0s; elapsed < total; elapsed += 1s) {
            ASSERT_TRUE(clock->waitForSleepers(1));
            clock->advance(1s);
        }
        ASSERT_TRUE(clock->waitForSleepers(1));
    }

    std::shared_ptr<DesktopCore::ManualClock> clock = std::make_shared<DesktopCore::ManualClock>();
    PollingScheduler scheduler{clock};
    PollLog log;
};

TEST_F(PollingSchedulerTest, ManyListenersShareOneThreadEachAtItsOwnInterval)
{
    const std::vector<std::chrono::seconds> intervals = {1s, 2s, 3s, 5s, 7s};
    constexpr int perInterval = 12;
    std::vector<ListenerRegistration> registrations;
    for (int listener = 0; listener < static_cast<int>(intervals.size()) * perInterval; ++listener)
        registrations.push_back(scheduler.add(intervals[listener % intervals.size()], log.step(listener)));

    advance(14s);

    for (int listener = 0; listener < static_cast<int>(registrations.size()); ++listener) {
        const auto interval = intervals[listener % intervals.size()];
        // Once at once, then every interval.
        EXPECT_EQ(log.count(listener), 14s / interval + 1) << "every " << interval.count() << " s";
    }
    const auto threads = log.threads();
    ASSERT_EQ(threads.size(), 1u) << "one polling thread for all listeners";
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

TEST_F(PollingSchedulerTest, RemovalCancelsAReadInFlightAndStopsOnlyThatListener)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool reading = false;
    int blockedPolls = 0;
    auto blocked = scheduler.add(1s, [&](ListenerGate&, const DesktopCore::CancellationToken& stop) {
        std::unique_lock lock(mutex);
        ++blockedPolls;
        reading = true;
        changed.notify_all();
        // A read that ends only when the listener is removed.
        auto wake = stop.onCancel([&] {
            std::lock_guard inner(mutex);
            changed.notify_all();
        });
        changed.wait(lock, [&] { return stop.isCancelled(); });
        return true;
    });
    auto other = scheduler.add(1s, log.step(1));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return reading; }));
    }
    blocked.remove();
    advance(3s);
    EXPECT_EQ(blockedPolls, 1);
    EXPECT_EQ(log.count(1), 4);
    other.remove();
    advance(2s);
    EXPECT_EQ(log.count(1), 4) << "no poll after removal";
}

TEST_F(PollingSchedulerTest, ListenersEndFromInsideTheirPolls)
{
    struct Case {
        const char* name;
        bool removesItself;
        bool removesTheOther;
        bool goesOn;
        int expectedOwnPolls;
        int expectedOtherPolls;
    };
    const std::vector<Case> cases = {
        {"removes itself", true, false, true, 1, 4},
        {"removes the other listener", false, true, true, 4, 1},
        {"returns false", false, false, false, 1, 4},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        PollLog polls;
        ListenerRegistration other = scheduler.add(1s, polls.step(2));
        ASSERT_TRUE(clock->waitForSleepers(1));
        ListenerRegistration own;
        // The first poll runs at once: it waits until its registration is stored.
        std::mutex storing;
        auto ownStep = polls.step(1, testCase.goesOn);
        {
            std::lock_guard lock(storing);
            own = scheduler.add(1s, [&, ownStep](ListenerGate& gate, const DesktopCore::CancellationToken& stop) {
                std::lock_guard stored(storing);
                const bool goOn = ownStep(gate, stop);
                if (testCase.removesItself) own.remove();
                if (testCase.removesTheOther) other.remove();
                return goOn;
            });
        }
        advance(3s);
        EXPECT_EQ(polls.count(1), testCase.expectedOwnPolls);
        EXPECT_EQ(polls.count(2), testCase.expectedOtherPolls);
        own.remove();
        other.remove();
    }
}

// Whether `condition` holds within a few seconds of real time (the scheduler's thread runs freely).
template <typename Condition>
bool soon(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST_F(PollingSchedulerTest, ARefreshReadsAtOnceOrRightAfterTheReadInProgress)
{
    // A read that the test holds until it lets it end.
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool reading = false;
    int polls = 0;
    auto held = scheduler.add(60s, [&](ListenerGate&, const DesktopCore::CancellationToken&) {
        std::unique_lock lock(mutex);
        ++polls;
        reading = true;
        changed.notify_all();
        changed.wait(lock, [&] { return !holding; });
        reading = false;
        return true;
    });
    auto other = scheduler.add(60s, log.step(2));
    ASSERT_TRUE(clock->waitForSleepers(1));
    ASSERT_EQ(polls, 1);

    // Between reads: the next one comes at once, long before its interval.
    held.refresh();
    ASSERT_TRUE(soon([&] {
        std::lock_guard lock(mutex);
        return polls == 2;
    }));

    // During a read, which may have begun before the change: one more read follows it.
    {
        std::lock_guard lock(mutex);
        holding = true;
    }
    held.refresh();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return reading; }));
        EXPECT_EQ(polls, 3);
    }
    held.refresh();
    {
        std::lock_guard lock(mutex);
        holding = false;
    }
    changed.notify_all();
    ASSERT_TRUE(soon([&] {
        std::lock_guard lock(mutex);
        return polls == 4 && !reading;
    }));
    ASSERT_TRUE(clock->waitForSleepers(1));
    EXPECT_EQ(polls, 4) << "one read after the one in progress, then the interval again";
    EXPECT_EQ(log.count(2), 1) << "the other listener keeps its interval";

    // A removed listener is not brought back.
    held.remove();
    held.refresh();
    advance(2s);
    EXPECT_EQ(polls, 4);
}

TEST(PollingSchedulerLifetime, RegistrationsOutliveTheScheduler)
{
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    PollLog log;
    ListenerRegistration registration;
    {
        PollingScheduler scheduler(clock);
        registration = scheduler.add(1s, log.step(1));
        ASSERT_TRUE(clock->waitForSleepers(1));
    }
    registration.remove();
    EXPECT_EQ(log.count(1), 1);
}

// A scheduler a process-wide object holds is never destroyed; at exit its thread must stop before the
// objects made before it go, or a poll reads them half destroyed.
TEST(PollingSchedulerLifetime, AtExitPollingStopsBeforeTheObjectsMadeBeforeTheScheduler)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            struct Earlier {
                std::atomic<bool> alive = true;
                ~Earlier()
                {
                    alive = false;
                    // Long enough for a poll due every millisecond to run if its thread still does.
                    std::this_thread::sleep_for(200ms);
                }
            };
            static Earlier earlier;
            static std::atomic<int> polls = 0;
            // Both kept to the end, as a process-wide object keeps its backend and its listener; held
            // where the leak check finds them, since the compiler drops a pointer nothing reads.
            static PollingScheduler* volatile scheduler = nullptr;
            [[maybe_unused]] static ListenerRegistration* volatile registration = nullptr;
            scheduler = new PollingScheduler(DesktopCore::SystemClock::shared());
            registration = new ListenerRegistration(scheduler->add(1ms, [](ListenerGate&, const DesktopCore::CancellationToken&) {
                if (!earlier.alive) std::_Exit(3);
                ++polls;
                return true;
            }));
            while (polls < 3) std::this_thread::sleep_for(1ms);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace CloudBackend
