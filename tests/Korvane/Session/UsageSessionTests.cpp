/*
 * Drives the usage session on a hand-moved clock: first the bare lifecycle arithmetic, then the
 * service writing session records to an in-process backend, then window and sleep signals feeding
 * that service. Session time moves when a test advances the clock, while writes come through when
 * the Qt event loop turns, so a test advances, signals and then spins before it reads a record.
 * Ids come from a counter as S1, S2 and so on, which lets a test name the record it expects.
 */
#include "Korvane/Session/FirebaseSessionService.h"
#include "Korvane/Session/UsageVisibility.h"

#include "CloudBackend/Local/LocalBackend.h"

#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using namespace std::chrono_literals;
using DesktopCore::AnyValue;
using Time = SessionLifecycle::Time;

// A fixed start, so that expected times can be written as t0 plus a number of seconds.
const Time t0 = std::chrono::sys_days{std::chrono::year{2025} / 3 / 1};

TEST(SessionLifecycleTest, DurationsRoundHalvesUpAndNeverGoNegative)
{
    struct Case {
        std::chrono::milliseconds elapsed;
        std::int64_t expected;
    };
    // Elapsed milliseconds become whole seconds: 499 over a second still gives 1, while 299500
    // gives 300. Minus 5000 stands for a clock that was set back and is held at 0.
    for (const Case& c : {Case{400ms, 0}, Case{500ms, 1}, Case{299'500ms, 300}, Case{-5'000ms, 0}, Case{1'499ms, 1}}) {
        SessionLifecycle lifecycle;
        lifecycle.begin("A", t0);
        EXPECT_EQ(lifecycle.duration(t0 + c.elapsed), c.expected) << c.elapsed.count();
    }
    // With no session begun there is no start to measure from, and the result is 0.
    EXPECT_EQ(SessionLifecycle().duration(t0), 0);
}

TEST(SessionLifecycleTest, AnAbsenceOfFiveMinutesStartsANewSession)
{
    int made = 0;
    auto newID = [&] { return "S" + std::to_string(++made); };
    SessionLifecycle lifecycle;
    EXPECT_FALSE(lifecycle.markHidden(t0).has_value()) << "idle: nothing happens";
    lifecycle.begin("S0", t0);

    // markHidden returns the hide time when it takes effect and nothing when it changes nothing,
    // so a caller can tell whether there is an end to write.
    EXPECT_EQ(lifecycle.markHidden(t0 + 10s), t0 + 10s);
    EXPECT_FALSE(lifecycle.markHidden(t0 + 20s).has_value()) << "already hidden";
    // The absence is 309 - 10 = 299 s, one second below the limit.
    EXPECT_FALSE(lifecycle.resume(t0 + 10s + 299s, newID).has_value()) << "4:59 keeps the session";
    EXPECT_EQ(lifecycle.entry->id, "S0");
    EXPECT_FALSE(lifecycle.resume(t0 + 400s, newID).has_value()) << "in use: nothing to resume";

    lifecycle.markHidden(t0 + 500s);
    const auto next = lifecycle.resume(t0 + 800s, newID);
    ASSERT_TRUE(next.has_value()) << "exactly 300 s starts a new session";
    // Hidden at 500 s and back at 800 s is an absence of exactly 300 s. The id S1 also shows that
    // the earlier resumes never called newID.
    EXPECT_EQ(*next, (SessionLifecycle::Entry{"S1", t0 + 800s}));
    // The checkpoint mark moves to the new start, so the next interval is not counted from the old
    // session.
    EXPECT_EQ(lifecycle.lastCheckpoint, t0 + 800s);
    EXPECT_FALSE(lifecycle.hiddenAt.has_value());
}

class UsageSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = CloudBackend::LocalBackend::open();
        // A fatal failure in SetUp keeps the test body from running, so no test meets an empty
        // backend pointer.
        ASSERT_TRUE(opened.has_value());
        backend = *opened;
        database = backend->firestore();
        ASSERT_TRUE(database->document("accounts/u1").set({{"email", AnyValue("a@b")}}).has_value());
        clock = std::make_shared<DesktopCore::ManualClock>(t0, std::chrono::steady_clock::time_point{});
        // The counter belongs to the fixture, which is built anew for each test, so the ids start
        // at S1 every time.
        service = std::make_unique<FirebaseSessionService>(database, clock, [this] { return "S" + std::to_string(++made); });
    }

    // Turns the event loop for the whole limit without an early exit, which a test needs when it
    // expects that nothing is written. The timer measures real time and has nothing to do with the
    // manual clock of the same name.
    static void spin(std::chrono::milliseconds limit = 300ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < limit.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // A missing document and a failed read both come back as an empty record.
    CloudBackend::DocumentData session(const std::string& id)
    {
        const auto snapshot = database->document("accounts/u1/sessies/" + id).get();
        return snapshot && snapshot->exists() ? snapshot->data() : CloudBackend::DocumentData{};
    }
    // Waits at most 5 s of real time for the callback. The assertion returns from this helper
    // alone, so the caller's remaining lines still run after a failure.
    void stopAndWait()
    {
        bool done = false;
        service->stop([&] { done = true; });
        QElapsedTimer clock;
        clock.start();
        while (!done && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_TRUE(done);
    }

    int made = 0;
    std::shared_ptr<CloudBackend::LocalBackend> backend;
    std::shared_ptr<CloudBackend::Firestore> database;
    std::shared_ptr<DesktopCore::ManualClock> clock;
    // Declared last and so destroyed first, before the clock and database it was given and the
    // counter its id maker increments.
    std::unique_ptr<FirebaseSessionService> service;
};

TEST_F(UsageSessionTest, ASessionIsRecordedFromStartToStop)
{
    service->start("u1", std::string("lyceum"), std::nullopt);
    spin();
    auto record = session("S1");
    EXPECT_EQ(record["userId"], AnyValue("u1"));
    EXPECT_EQ(record["tenantId"], AnyValue("lyceum"));
    EXPECT_FALSE(record.contains("schoolId")) << "no school, no key";
    EXPECT_EQ(record["start"], AnyValue(DesktopCore::Timestamp::fromTimePoint(t0)));
    EXPECT_FALSE(record.contains("_fl_meta_"));
    const auto account = database->document("accounts/u1").get();
    ASSERT_TRUE(account.has_value());
    EXPECT_NE(account->get("laatsteInlog"), nullptr);

    // A tick before 300 s writes nothing; one after does.
    clock->advance(200s);
    service->checkpoint();
    spin();
    EXPECT_FALSE(session("S1").contains("einde"));
    // 200 + 100 reaches 300 s exactly, and that already counts as due.
    clock->advance(100s);
    service->checkpoint();
    spin();
    EXPECT_EQ(session("S1")["duur"], AnyValue(300));

    // Hidden for 4:59 keeps the session; stopping while hidden ends it at the hide time.
    clock->advance(60s);
    service->applicationHidden();
    clock->advance(299s);
    service->applicationVisible();
    clock->advance(40s);
    service->applicationHidden();
    clock->advance(100s);
    stopAndWait();
    spin();
    // 300 s up to the checkpoint, 60 to the first hide, 299 hidden but counted because the session
    // was kept, and 40 to the second hide make 699. The last 100 s, spent hidden before the stop,
    // are left out.
    EXPECT_EQ(session("S1")["duur"], AnyValue(300 + 60 + 299 + 40));
    EXPECT_FALSE(service->lifecycle().entry.has_value());
}

// Five minutes on the clock write a checkpoint even when hardly any time passed for the event
// loop, as after a suspend; the stop's long wait does not hold up a confirmed write.
TEST_F(UsageSessionTest, WaitsAreMeasuredOnTheClockThatCountsSleep)
{
    // With the stop's wait set to an hour, a callback within the 300 ms spin at the end cannot
    // come from that wait running out.
    service->setTimings(FirebaseSessionService::checkpointInterval, std::chrono::hours(1), 5ms);
    service->start("u1", std::string("lyceum"), std::nullopt);
    spin(50ms);
    // Nothing here calls checkpoint(): the service has to notice by itself that the clock moved.
    // 299 s is not enough, and one more second is.
    clock->advance(299s);
    spin(50ms);
    EXPECT_FALSE(session("S1").contains("einde"));
    clock->advance(1s);
    spin();
    EXPECT_EQ(session("S1")["duur"], AnyValue(300));

    bool done = false;
    service->stop([&] { done = true; });
    // The callback must not run inside stop() itself; it comes from a later turn of the event
    // loop.
    ASSERT_FALSE(done);
    spin();
    EXPECT_TRUE(done) << "the backend confirmed the end";
}

TEST_F(UsageSessionTest, ReturningAfterFiveMinutesWritesANewSession)
{
    service->start("u1", std::string("lyceum"), std::string("s2"));
    clock->advance(30s);
    service->applicationHidden();
    clock->advance(300s);
    service->applicationVisible();
    // The loop turns for the first time here, so the start, the end and the second start were all
    // requested back to back and must still all be written.
    spin();
    // S1 ends at 30 s and S2 starts at 330 s, so the time away belongs to neither session.
    EXPECT_EQ(session("S1")["einde"], AnyValue(DesktopCore::Timestamp::fromTimePoint(t0 + 30s)));
    EXPECT_EQ(session("S1")["duur"], AnyValue(30));
    const auto second = session("S2");
    EXPECT_EQ(second.at("schoolId"), AnyValue("s2"));
    EXPECT_EQ(second.at("start"), AnyValue(DesktopCore::Timestamp::fromTimePoint(t0 + 330s)));
}

// The desktop's signals: a long sleep ends the session when the computer wakes, even while every
// window stays hidden, and showing a window afterwards starts nothing more.
TEST_F(UsageSessionTest, AWakeAfterFiveMinutesStartsANewSessionWhileTheWindowsStayHidden)
{
    UsageVisibility visibility([this] { return service.get(); });
    service->start("u1", std::string("lyceum"), std::nullopt);
    clock->advance(30s);
    visibility.windowsShown(false);
    clock->advance(10s);
    visibility.systemWillSleep(); // already hidden: the end stays at the hide time
    clock->advance(300s);
    // The absence runs from the hide at 30 s, not from the sleep at 40 s, and is 310 s at this
    // wake.
    visibility.systemWoke();
    spin();
    EXPECT_EQ(session("S1")["einde"], AnyValue(DesktopCore::Timestamp::fromTimePoint(t0 + 30s)));
    ASSERT_EQ(session("S2")["start"], AnyValue(DesktopCore::Timestamp::fromTimePoint(t0 + 340s)));

    clock->advance(20s);
    visibility.windowsShown(true);
    // The signal is repeated on purpose: a second report of the same state must not start a
    // session either.
    visibility.windowsShown(true);
    spin();
    EXPECT_TRUE(session("S3").empty()) << "showing the window after the wake starts no session";
    EXPECT_FALSE(session("S2").contains("einde"));
    EXPECT_EQ(service->lifecycle().entry->id, "S2");

    // A short sleep keeps the session going.
    visibility.systemWillSleep();
    // The windows are shown this time, so the sleep alone hides the session, and the wake has to
    // clear that mark again.
    clock->advance(299s);
    visibility.systemWoke();
    spin();
    EXPECT_EQ(service->lifecycle().entry->id, "S2");
    EXPECT_FALSE(service->lifecycle().hiddenAt.has_value());
}

TEST_F(UsageSessionTest, AStopDoesNotClearASessionThatBeganWhileItWaited)
{
    service->start("u1", std::string("lyceum"), std::nullopt);
    bool done = false;
    // The event loop does not turn before the next start, so the completion of this stop finds S2
    // as the current session.
    service->stop([&] { done = true; });
    service->start("u1", std::string("lyceum"), std::nullopt); // a new session begins during the wait
    QElapsedTimer wall;
    wall.start();
    while (!done && wall.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(done);
    // Clearing whatever entry is current on completion would lose S2 here; the stop may clear only
    // the session it ended.
    ASSERT_TRUE(service->lifecycle().entry.has_value()) << "the newer session is not cleared";
    EXPECT_EQ(service->lifecycle().entry->id, "S2");
}

} // namespace
} // namespace Korvane

int main(int argc, char** argv)
{
    // Stands in main, so it exists before the first test turns the event loop and until the last
    // one is done.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
