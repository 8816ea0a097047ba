#include "Korvane/Runs/AgentEventStream.h"

#include "Korvane/KorvaneTests.h"
#include "Korvane/Runs/RunHooks.h"

#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Korvane {
namespace {

using DesktopAgent::AgentEvent;

// What reached the main thread, in the order it came: each notice's text, and whether it came there.
struct Received {
    std::vector<std::string> texts;
    bool offMainThread = false;
};

AgentEventContinuation recording(QObject* owner, Received& received)
{
    return {owner, [&received](const AgentEvent& event) {
                if (QThread::currentThread() != QCoreApplication::instance()->thread()) received.offMainThread = true;
                const auto* notice = event.as<AgentEvent::PolicyNotice>();
                received.texts.push_back(notice ? notice->text : "?");
            }};
}

// A run's tools yield while the main thread is busy elsewhere: nothing waits for it, and once it
// is free every event arrives there, in the order yielded, between the reports posted around it.
TEST(AgentEventStream, EventsYieldedFromAToolReachTheMainThreadInOrderWithoutWaiting)
{
    KorvaneTests::coreApplication();
    QObject owner;
    Received received;
    const auto continuation = recording(&owner, received);
    std::vector<std::string> expected;
    for (int index = 0; index < 500; ++index)
        expected.push_back(std::to_string(index));
    expected.insert(expected.begin() + 250, "report");
    std::thread tool([&] {
        for (int index = 0; index < 500; ++index) {
            if (index == 250) RunHooks::post(&owner, [&received] { received.texts.push_back("report"); });
            yieldAgentEvent(AgentEvent::policyNotice(std::to_string(index)), continuation);
        }
    });
    // The main thread takes no event until the tool is done: the stream holds them all meanwhile.
    tool.join();
    EXPECT_TRUE(received.texts.empty()) << "nothing is taken while the main thread is busy";
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return received.texts.size() == expected.size(); }));
    EXPECT_EQ(received.texts, expected);
    EXPECT_FALSE(received.offMainThread);
}

TEST(AgentEventStream, AYieldOnTheMainThreadReturnsBeforeItsEventIsTaken)
{
    KorvaneTests::coreApplication();
    QObject owner;
    Received received;
    const auto continuation = recording(&owner, received);
    yieldAgentEvent(AgentEvent::policyNotice("a"), continuation);
    yieldAgentEvent(AgentEvent::policyNotice("b"), continuation);
    EXPECT_TRUE(received.texts.empty());
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return received.texts.size() == 2; }));
    EXPECT_EQ(received.texts, (std::vector<std::string>{"a", "b"}));
}

// Once the run's coordinator is gone, what is still queued and what comes later is dropped.
TEST(AgentEventStream, EventsForAGoneOwnerOrWithoutAConsumerAreDropped)
{
    KorvaneTests::coreApplication();
    Received received;
    auto owner = std::make_unique<QObject>();
    const auto continuation = recording(owner.get(), received);
    yieldAgentEvent(AgentEvent::policyNotice("queued"), continuation);
    owner.reset();
    yieldAgentEvent(AgentEvent::policyNotice("late"), continuation);
    yieldAgentEvent(AgentEvent::policyNotice("nobody"), AgentEventContinuation{});
    // A marker posted last: once it is run, everything yielded before it has had its turn.
    bool drained = false;
    QObject marker;
    RunHooks::post(&marker, [&drained] { drained = true; });
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return drained; }));
    EXPECT_TRUE(received.texts.empty());
}

} // namespace
} // namespace Korvane
