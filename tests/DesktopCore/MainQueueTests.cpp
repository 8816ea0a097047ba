#include "DesktopCore/MainQueue.h"

#include <gtest/gtest.h>

#include <deque>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

using namespace DesktopCore;

namespace {

// Stands in for the application's event loop: posted work waits until the test runs it.
class ManualMainQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        setMainQueue([this](std::function<void()> work) {
            std::lock_guard lock(mutex_);
            pending_.push_back(std::move(work));
        });
    }
    void TearDown() override { setMainQueue(nullptr); }

    std::size_t runPending()
    {
        std::size_t count = 0;
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard lock(mutex_);
                if (pending_.empty()) return count;
                work = std::move(pending_.front());
                pending_.pop_front();
            }
            work();
            ++count;
        }
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> pending_;
};

struct Owner {
    std::vector<int> received;
};

} // namespace

TEST_F(ManualMainQueue, InstalledPosterReceivesTheWorkInOrder)
{
    std::vector<int> ran;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) postToMain([&ran, i] { ran.push_back(i); });
    });
    worker.join();
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(runPending(), 3u);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

TEST_F(ManualMainQueue, GuardedWorkIsDroppedWhenItsOwnerIsGone)
{
    auto alive = std::make_shared<Owner>();
    auto doomed = std::make_shared<Owner>();
    int withoutArgument = 0;
    postToMain(std::weak_ptr(alive), [](Owner& owner) { owner.received.push_back(1); });
    postToMain(std::weak_ptr(doomed), [](Owner& owner) { owner.received.push_back(2); });
    postToMain(std::weak_ptr(doomed), [&] { ++withoutArgument; });
    postToMain(std::weak_ptr(alive), [&] { ++withoutArgument; });
    std::weak_ptr<Owner> watch = doomed;
    doomed.reset();

    EXPECT_EQ(runPending(), 4u);
    EXPECT_EQ(alive->received, std::vector<int>{1});
    EXPECT_EQ(withoutArgument, 1);
    EXPECT_TRUE(watch.expired());
}

// The owner's last other reference may go away while its work runs; the guard keeps it alive.
TEST_F(ManualMainQueue, OwnerStaysAliveWhileItsWorkRuns)
{
    auto owner = std::make_shared<Owner>();
    postToMain(std::weak_ptr(owner), [&owner](Owner& self) {
        owner.reset();
        self.received.push_back(3);
        EXPECT_EQ(self.received.size(), 1u);
    });
    EXPECT_EQ(runPending(), 1u);
    EXPECT_FALSE(owner);
}

TEST(MainQueueFallback, RunsInOrderOnOneOtherThreadUntilAPosterIsInstalled)
{
    setMainQueue(nullptr);
    std::vector<int> ran;
    std::vector<std::thread::id> threads;
    std::latch done(1);
    for (int i = 0; i < 5; ++i)
        postToMain([&, i] {
            ran.push_back(i);
            threads.push_back(std::this_thread::get_id());
            if (i == 4) done.count_down();
        });
    done.wait();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
    for (const auto& id : threads) {
        EXPECT_EQ(id, threads.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
}
