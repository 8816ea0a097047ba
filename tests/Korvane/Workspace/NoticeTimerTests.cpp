#include "Korvane/Workspace/NoticeTimer.h"
#include "Korvane/Workspace/WorkspaceCommandsFixture.h"

#include <QSignalSpy>

namespace Korvane {
namespace {

using namespace std::chrono_literals;

class NoticeTimerTest : public Testing::WorkspaceCommandsFixture {
protected:
    // Lets the wait that is due finish and its result reach the main thread.
    void advance(DesktopCore::Clock::Duration by)
    {
        clock->advance(by);
        QCoreApplication::processEvents();
    }
    bool settled() { return KorvaneTests::processEventsUntil([this] { return clock->sleeperCount() == 0; }); }
};

TEST_F(NoticeTimerTest, ANoticeLeavesFiveSecondsAfterItsOwnArrival)
{
    auto model = workspace();
    NoticeTimer timer(*model, clock);
    // Only a timed end is announced, so that the banner slides that notice away.
    QSignalSpy expiring(&timer, &NoticeTimer::expiring);

    model->setNotice("first");
    ASSERT_TRUE(clock->waitForSleepers(1));
    advance(3s);
    // A second notice 3 seconds in: the first one's wait ends without touching it.
    model->setNotice("second");
    ASSERT_TRUE(clock->waitForSleepers(1));
    advance(2s);
    // Setting the same text again does not restart its five seconds.
    model->setNotice("second");
    advance(2900ms);
    EXPECT_EQ(model->notice(), std::optional<std::string>("second"));
    advance(100ms);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !model->notice(); }));
    EXPECT_EQ(expiring.count(), 1) << "one timed end, the second notice's: the replaced first one had none";

    // Closed by hand: the cancelled wait finds nothing to take away.
    model->setNotice("closed");
    ASSERT_TRUE(clock->waitForSleepers(1));
    model->setNotice(std::nullopt);
    ASSERT_TRUE(settled());
    model->setNotice("");
    ASSERT_TRUE(clock->waitForSleepers(1));
    advance(5s);
    EXPECT_TRUE(KorvaneTests::processEventsUntil([&] { return !model->notice(); })) << "an empty notice is a notice too";
    EXPECT_EQ(expiring.count(), 2) << "a notice closed by hand is not timed out";
}

} // namespace
} // namespace Korvane
