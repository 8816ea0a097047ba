// A school's Somtoday and Edu-V screens, without widgets, against korvane-backend over the REST
// client with the demo seed, as the platform's super administrator in Demoschool: the seeded runs
// and their changes, a save refused after another client changed the stored location, the
// connection test, the follow of a running synchronisation on a manual clock, and the first
// Edu-V save sending no expected configuration.

#include "Korvane/Admin/AdminTestFixture.h"
#include "Korvane/Admin/Integrations/SchoolIntegration.h"
#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Backend/BackendCallable.h"

#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>
#include <memory>
#include <string>

namespace Korvane::Admin {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;

// Runs each screen against a real local backend and checks it from two sides: through the screen's
// own accessors and by reading the backend's database directly. A test opens a screen, names an
// action with `ask`, carries it out with `runConfirmedAction`, then waits until the screen is idle
// before it asserts. The database handle also plays the other client, since what it writes reaches
// a screen only at that screen's next load. Screens are built on the workspace's admin model, so
// tests keep them as locals that are gone before `TearDown` drops the workspace.
class SchoolSyncEndToEnd : public AdminTesting::AdminEndToEndTest {
protected:
    // The order matters: the workspace is built from the context of the signed-in session, and the
    // tenant choices must be loaded before the loop can find one to switch to.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::platformStaff));
        workspace = std::make_unique<AdminWorkspace>(*session->context(), services());
        ASSERT_TRUE(finish([&](auto done) { workspace->refresh(done); }));
        ASSERT_TRUE(finish([&](auto done) { workspace->loadTenantChoices(done); }));
        for (const auto& choice : workspace->tenantChoices())
            if (choice.tenant == "demoschool") {
                ASSERT_TRUE(finish([&](auto done) { workspace->switchTenant(choice, done); }));
            }
        // The loop ends quietly when no choice matches, so this check is what stops a test from
        // running in the wrong tenant.
        ASSERT_EQ(workspace->admin().tenant().tenant, "demoschool");
    }
    // The workspace was built on the session's context and the fixture's services, so it is
    // destroyed before the base class tears down.
    void TearDown() override
    {
        workspace.reset();
        AdminEndToEndTest::TearDown();
    }

    // Returns a screen whose first load has ended. Without a clock argument the screen gets a null
    // pointer; tests that follow a run pass a manual clock and keep their own reference, so that
    // they decide when a wait ends.
    std::unique_ptr<SchoolIntegration> open(bool eduV, std::shared_ptr<const DesktopCore::Clock> clock = {})
    {
        auto school = AdminManagedRecord{"hoofdlocatie", {{"naam", AnyValue("Demoschool Hoofdlocatie")}}};
        auto made = std::make_unique<SchoolIntegration>(workspace->admin(), school, eduV, SyncText{}, std::move(clock));
        made->start();
        settle(*made);
        return made;
    }
    // Waits for the console as a whole, because `anyBusy` is also true while another operation
    // holds the shared admin model. A timeout is recorded as a failure but does not end the test,
    // so callers still assert the state they need.
    static void settle(SchoolIntegration& screen)
    {
        EXPECT_TRUE(spinUntil([&] { return !screen.anyBusy(); }));
    }
    // Reaches the tenant's database without passing through a screen, so a write made here leaves
    // the record an open screen holds unchanged.
    std::shared_ptr<CloudBackend::Firestore> database() { return served.local->firestore("demoschool"); }
    AnyValue stored(std::string_view path) { return AnyValue(database()->document(path).get()->data()); }
    // The stored Somtoday setting of the school, or "(none)".
    std::string storedSetting(std::string_view key)
    {
        const auto school = stored("scholen/hoofdlocatie");
        const auto* config = school["somtodayConfig"];
        const auto* value = config ? (*config)[key] : nullptr;
        // A missing configuration, a missing key and a value that is not a string all give the
        // same "(none)".
        return value && value->stringValue() ? *value->stringValue() : std::string("(none)");
    }
    // Moves the running synchronisation one step on in the backend. In these tests the second step
    // ends a run, for either partner. The screen learns of it only at its next load, and a failed
    // assertion here leaves this helper, not the calling test.
    void advance(const char* partner)
    {
        auto reply = BackendCallable(rest->functions("europe-west1"), "advanceSchoolSync")
                         .call(AnyValue::map({{"tenant", AnyValue("demoschool")}, {"schoolId", AnyValue("hoofdlocatie")},
                                              {"partner", AnyValue(partner)}}));
        ASSERT_TRUE(reply) << reply.error().message;
    }

    std::unique_ptr<AdminWorkspace> workspace;
};

TEST_F(SchoolSyncEndToEnd, TheSomtodayScreenShowsTheSeededRunsAndPagesAChangeList)
{
    auto screen = open(false);
    ASSERT_EQ(screen->error(), std::nullopt);
    ASSERT_TRUE(screen->original());
    EXPECT_TRUE(screen->isConfigValid());
    EXPECT_FALSE(screen->canSave()) << "nothing edited";
    EXPECT_TRUE(screen->canStart());
    ASSERT_EQ(screen->runs().size(), 2u);
    EXPECT_EQ(screen->runs().front().id, "run-20261208") << "newest first";
    EXPECT_FALSE(screen->moreRuns());

    // 27 more changes of that run: a first page of 25 with a cursor, then the rest appended.
    for (int order = 3; order < 30; ++order)
        ASSERT_TRUE(database()->document("somtodaySyncChanges/extra-" + std::to_string(order)).set({
            {"school", AnyValue("hoofdlocatie")}, {"syncLogId", AnyValue("run-20261208")}, {"order", AnyValue(order)},
            {"displayName", AnyValue("Leerling " + std::to_string(order))}}));
    // False starts the list at its first page; true, used below, continues from the cursor and
    // keeps the rows already shown.
    screen->loadChanges("run-20261208", false);
    settle(*screen);
    EXPECT_EQ(screen->changes().size(), 25u);
    ASSERT_TRUE(screen->cursor());
    EXPECT_EQ(changeFieldLines(screen->changes().front(), false), std::vector<std::string>{"achternaam: Kok \u2192 de Kok"});
    screen->loadChanges("run-20261208", true);
    settle(*screen);
    EXPECT_EQ(screen->changes().size(), 30u);
    EXPECT_FALSE(screen->cursor());
}

TEST_F(SchoolSyncEndToEnd, OlderSomtodayRunsPageInByFifty)
{
    // 99 older runs beside the two seeded ones: pages of 50, 50 and 1, newest first throughout.
    for (int day = 1; day <= 99; ++day)
        ASSERT_TRUE(database()->document("scholen/hoofdlocatie/somtodaySyncLogs/old-" + std::to_string(day)).set({
            {"status", AnyValue("completed")},
            {"startTime", AnyValue(DesktopCore::Timestamp{1'700'000'000 - day * 86'400, 0})}}));
    auto screen = open(false);
    // The first page holds the two seeded runs and old-1 to old-48, which is why old-49 opens the
    // second page.
    ASSERT_EQ(screen->runs().size(), 50u);
    EXPECT_TRUE(screen->moreRuns()) << "a full page";
    EXPECT_EQ(screen->runs()[2].id, "old-1");
    screen->loadMoreRuns();
    settle(*screen);
    ASSERT_EQ(screen->runs().size(), 100u);
    EXPECT_EQ(screen->runs()[50].id, "old-49") << "the page after the last listed run";
    // The second page ends at old-98 and was full, so the screen still expects more; only the
    // third page, with old-99 alone, settles it.
    EXPECT_TRUE(screen->moreRuns());
    screen->loadMoreRuns();
    settle(*screen);
    EXPECT_EQ(screen->runs().size(), 101u);
    EXPECT_EQ(screen->runs().back().id, "old-99");
    EXPECT_FALSE(screen->moreRuns()) << "a short page ends the paging";

    // A reload starts again at the first page.
    screen->refresh();
    settle(*screen);
    EXPECT_EQ(screen->runs().size(), 50u);
    EXPECT_TRUE(screen->moreRuns());
}

TEST_F(SchoolSyncEndToEnd, ASaveAfterAnotherClientChangedTheLocationWritesNothing)
{
    auto screen = open(false);
    screen->configTextBinding("environment").set("test");
    ASSERT_TRUE(screen->canSave());
    // Written past the screen, and to another field than the one edited: the save must be refused
    // even though the two changes do not touch the same setting.
    ASSERT_TRUE(database()->document("scholen/hoofdlocatie").update({{"somtodayConfig.vestigingUuid", AnyValue("9b8e7d6c-5a4f-4e3d-8c2b-1a0f9e8d7c6b")}}));
    // A refresh keeps the edit and the record it started from, so the save still sees the change.
    screen->refresh();
    settle(*screen);
    EXPECT_EQ(screen->configTextBinding("environment").get(), "test");
    screen->ask("SOMTODAY.CONFIG.SAVE");
    screen->runConfirmedAction();
    settle(*screen);
    // The refusal shows up on the model, and the edit stays in the form as unsaved.
    EXPECT_TRUE(screen->model().error().has_value());
    EXPECT_TRUE(screen->dirty());
    // Both sides are checked: the edit did not reach the database, and the other client's value
    // was not overwritten.
    EXPECT_EQ(storedSetting("environment"), "acceptatie");
    EXPECT_EQ(storedSetting("vestigingUuid"), "9b8e7d6c-5a4f-4e3d-8c2b-1a0f9e8d7c6b");

    // Opened again, the same edit saves.
    screen = open(false);
    screen->configTextBinding("environment").set("test");
    screen->ask("SOMTODAY.CONFIG.SAVE");
    screen->runConfirmedAction();
    settle(*screen);
    EXPECT_EQ(screen->model().error(), std::nullopt);
    EXPECT_FALSE(screen->dirty());
    EXPECT_EQ(storedSetting("environment"), "test");
}

TEST_F(SchoolSyncEndToEnd, TheConnectionTestReportsEachEndpoint)
{
    auto screen = open(false);
    ASSERT_TRUE(screen->canTest());
    screen->testConnection();
    settle(*screen);
    ASSERT_TRUE(screen->connectionTest());
    const auto rows = connectionTestResults(*screen->connectionTest(), {});
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].state, ConnectionTestRow::State::ok);
    EXPECT_EQ(rows[3].title, "SOMTODAY.ENTITIES.GROEPEN") << "the register group endpoint";
    EXPECT_EQ(rows[4].state, ConnectionTestRow::State::empty) << "no lesson groups";

    // A location the organisation does not have: the token fails and every endpoint is skipped.
    screen->configTextBinding("vestigingUuid").set("00000000-0000-4000-8000-000000000000");
    screen->testConnection();
    settle(*screen);
    const auto refused = connectionTestResults(*screen->connectionTest(), {});
    EXPECT_EQ(refused[0].state, ConnectionTestRow::State::failed);
    EXPECT_EQ(refused[0].status, "SOMTODAY.ISSUES.KIND.FAILED.TITLE (HTTP 401)");
    EXPECT_EQ(refused[1].state, ConnectionTestRow::State::skipped);
}

TEST_F(SchoolSyncEndToEnd, TheFollowReloadsEveryFiveSecondsUntilTheRunEnds)
{
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    auto screen = open(false, clock);
    screen->ask("SOMTODAY.SYNC_NOW");
    screen->runConfirmedAction();
    // Both conditions are needed: the screen must be idle again and its reload must have found the
    // run going.
    ASSERT_TRUE(spinUntil([&] { return !screen->anyBusy() && screen->isSyncRunning(); }));
    EXPECT_EQ(screen->runs().size(), 3u);
    EXPECT_FALSE(screen->canStart());

    // The load count is the measure for the rest of the test: each tick of the follow should add
    // exactly one.
    const int before = screen->loads();
    // The wait must be registered before the clock moves. A wait that began after the advance
    // would count its five seconds from the later time, and the expected load would not come.
    ASSERT_TRUE(spinUntil([&] { return clock->sleeperCount() == 1; }));
    clock->advance(std::chrono::seconds(5));
    ASSERT_TRUE(spinUntil([&] { return screen->loads() == before + 1 && !screen->anyBusy(); }));

    // Both steps happen between two ticks, so the screen still shows the run as going until the
    // next reload.
    advance("somtoday");
    advance("somtoday");
    ASSERT_TRUE(spinUntil([&] { return clock->sleeperCount() == 1; }));
    clock->advance(std::chrono::seconds(5));
    ASSERT_TRUE(spinUntil([&] { return screen->loads() == before + 2 && !screen->anyBusy(); }));
    EXPECT_FALSE(screen->isSyncRunning()) << "the marker went";
    EXPECT_EQ(*screen->runs().front().data.at("status").stringValue(), "completed");
    // No further wait: the follow stopped.
    QCoreApplication::processEvents();
    EXPECT_EQ(clock->sleeperCount(), 0u);
    // Thirty seconds would be room for six more ticks, yet the count must stay at two.
    clock->advance(std::chrono::seconds(30));
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->loads(), before + 2);
}

// With the first wait starting at second 0, following again at second 3 moves the tick from second
// 5 to second 8. The test looks at second 6, where nothing may have loaded, and then at second 8.
TEST_F(SchoolSyncEndToEnd, FollowingAgainWaitsAnewAndWithoutARunWaitsNot)
{
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    auto screen = open(false, clock);
    // No run: following waits for nothing.
    screen->followSync();
    QCoreApplication::processEvents();
    EXPECT_EQ(clock->sleeperCount(), 0u);

    screen->ask("SOMTODAY.SYNC_NOW");
    screen->runConfirmedAction();
    ASSERT_TRUE(spinUntil([&] { return !screen->anyBusy() && screen->isSyncRunning(); }));
    const int before = screen->loads();
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(std::chrono::seconds(3));
    // Followed again three seconds into the wait: that wait is dropped and a full one begins.
    screen->followSync();
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(std::chrono::seconds(3));
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->loads(), before) << "the first wait would have ended here";
    // The one wait left is the new one; the dropped wait must not linger beside it.
    EXPECT_EQ(clock->sleeperCount(), 1u);
    clock->advance(std::chrono::seconds(2));
    ASSERT_TRUE(spinUntil([&] { return screen->loads() == before + 1 && !screen->anyBusy(); }));
    EXPECT_TRUE(screen->isSyncRunning());
    ASSERT_TRUE(clock->waitForSleepers(1)) << "the follow goes on while the run does";
    screen->stopFollowing();
}

TEST_F(SchoolSyncEndToEnd, AnyOtherConfirmedKeyStopsTheRunningSomtodaySync)
{
    auto screen = open(false);
    screen->ask("SOMTODAY.SYNC_NOW");
    screen->runConfirmedAction();
    ASSERT_TRUE(spinUntil([&] { return !screen->anyBusy() && screen->isSyncRunning(); }));
    // The key matches no action, and confirming it falls through to stopping Somtoday. A mistyped
    // key in `ask` therefore cancels a run instead of doing nothing.
    screen->ask("SOMETHING.ELSE");
    screen->runConfirmedAction();
    settle(*screen);
    ASSERT_EQ(screen->error(), std::nullopt);
    EXPECT_FALSE(screen->isSyncRunning());
    // The marker of the running synchronisation is gone from the stored configuration, while the
    // run itself stays in the list as cancelled.
    EXPECT_EQ(storedSetting("syncInProgressBy"), "(none)");
    EXPECT_EQ(*screen->runs().front().data.at("status").stringValue(), "cancelled");
}

TEST_F(SchoolSyncEndToEnd, TheFollowSkipsATickWhileTheConsoleIsBusyAndEndsWithTheScreen)
{
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    // A screen closed before the run started.
    auto closed = open(false, clock);
    closed->stopFollowing();
    auto screen = open(false, clock);
    screen->ask("SOMTODAY.SYNC_NOW");
    screen->runConfirmedAction();
    ASSERT_TRUE(spinUntil([&] { return !screen->anyBusy() && screen->isSyncRunning(); }));
    const int before = screen->loads();

    // Another console operation holds the model: the tick reloads nothing but the follow goes on.
    std::function<void(AdminResult<void>)> release;
    // The operation counts as unfinished until its callback is called, so keeping the callback in
    // `release` holds the model busy for as long as the test wants.
    ASSERT_TRUE(workspace->admin().performOnMainThread([&](auto finished) { release = std::move(finished); }));
    // The screen started nothing itself; it is busy because it shares the admin model.
    ASSERT_TRUE(screen->anyBusy());
    ASSERT_TRUE(spinUntil([&] { return clock->sleeperCount() == 1; }));
    clock->advance(std::chrono::seconds(5));
    ASSERT_TRUE(spinUntil([&] { return clock->sleeperCount() == 1; })) << "the next wait started";
    EXPECT_EQ(screen->loads(), before);
    // Ends the held operation with success, and the model is free at once, without events having
    // to be processed.
    release({});
    ASSERT_FALSE(screen->anyBusy());
    clock->advance(std::chrono::seconds(5));
    ASSERT_TRUE(spinUntil([&] { return screen->loads() == before + 1 && !screen->anyBusy(); }));
    ASSERT_TRUE(screen->isSyncRunning());

    // Stopped (as a closing screen does) while the run goes: the wait ends and nothing more loads.
    ASSERT_TRUE(spinUntil([&] { return clock->sleeperCount() == 1; }));
    screen->stopFollowing();
    // Read without processing events: stopping must end the wait immediately.
    EXPECT_EQ(clock->sleeperCount(), 0u);
    // A load still under way when a screen closed, finding the run going, starts no wait.
    for (auto* stopped : {screen.get(), closed.get()}) {
        // This refresh is a load too, so it counts for `screen` in the total checked below.
        stopped->refresh();
        settle(*stopped);
        ASSERT_TRUE(stopped->isSyncRunning());
    }
    EXPECT_EQ(clock->sleeperCount(), 0u);
    clock->advance(std::chrono::seconds(30));
    QCoreApplication::processEvents();
    // One load came from the tick after the release and one from the refresh above; the thirty
    // seconds added none.
    EXPECT_EQ(screen->loads(), before + 2);

    // A screen destroyed while it follows leaves no wait behind either.
    auto again = open(false, clock);
    ASSERT_TRUE(again->isSyncRunning());
    ASSERT_TRUE(spinUntil([&] { return clock->sleeperCount() == 1; }));
    again.reset();
    EXPECT_EQ(clock->sleeperCount(), 0u);
    // Passes the moment the dropped wait would have ended and runs queued events, so a callback
    // still aimed at the destroyed screen would show itself here.
    clock->advance(std::chrono::seconds(5));
    QCoreApplication::processEvents();
}

TEST_F(SchoolSyncEndToEnd, TheFirstEduVSaveSendsNoExpectedConfigurationAndThenLocks)
{
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    auto screen = open(true, clock);
    ASSERT_EQ(screen->error(), std::nullopt);
    EXPECT_EQ(screen->configTextBinding("partner").get(), "magister");
    EXPECT_EQ(screen->configTextBinding("environment").get(), "production");
    EXPECT_FALSE(screen->isConfigValid()) << "no organisation yet";
    // Must come before the organisation is chosen, because the type of the identifier is taken
    // from the discovered schools.
    screen->discoverSchools();
    settle(*screen);
    ASSERT_EQ(screen->choices().size(), 2u);
    screen->configTextBinding("orgId").set("99DS00");
    EXPECT_EQ(screen->configTextBinding("orgIdType").get(), "V_ID") << "the discovered type";
    screen->configBoolBinding("enabled").set(true);
    ASSERT_TRUE(screen->canSave());
    screen->ask("EDUV.SAVE");
    screen->runConfirmedAction();
    settle(*screen);
    ASSERT_EQ(screen->error(), std::nullopt);
    // From the first save on the connection counts as locked, and with a saved configuration a run
    // can be started.
    EXPECT_TRUE(screen->eduVConnectionLocked());
    ASSERT_TRUE(screen->savedEduV());
    EXPECT_TRUE(screen->canStart());

    // An unknown key confirmed stops Somtoday, which runs nothing here.
    screen->ask("SOMETHING.ELSE");
    screen->runConfirmedAction();
    settle(*screen);
    EXPECT_FALSE(screen->isSyncRunning());

    // A started run is followed through its phases until the partner clears the current run.
    screen->ask("EDUV.SYNC");
    screen->runConfirmedAction();
    ASSERT_TRUE(spinUntil([&] { return !screen->anyBusy() && screen->isSyncRunning(); }));
    EXPECT_FALSE(screen->canStart());
    const int before = screen->loads();
    for (int step = 1; step <= 2; ++step) {
        // The first step leaves the run going, so the reload starts another wait; the second ends
        // it, and that reload is the last. The backend may step before the wait is registered,
        // since only the clock decides when the screen looks.
        advance("eduv");
        ASSERT_TRUE(clock->waitForSleepers(1)) << step;
        clock->advance(std::chrono::seconds(5));
        ASSERT_TRUE(spinUntil([&] { return screen->loads() == before + step && !screen->anyBusy(); })) << step;
    }
    EXPECT_FALSE(screen->isSyncRunning());
    ASSERT_FALSE(screen->runs().empty());
    EXPECT_EQ(*screen->runs().front().data.at("status").stringValue(), "completed");
    QCoreApplication::processEvents();
    EXPECT_EQ(clock->sleeperCount(), 0u) << "the follow ended with the run";
}

} // namespace
} // namespace Korvane::Admin

// The tests process Qt events, so the application object is created before they run and lives
// until they have ended.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
