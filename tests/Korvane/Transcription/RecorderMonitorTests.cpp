// The recorder panel's figures: level, recorded time without pauses, the silence warning and
// the disk state, on a clock the test moves.

#include "Korvane/Transcription/RecorderMonitor.h"

#include <gtest/gtest.h>

#include <vector>

namespace Korvane {
namespace {

using namespace std::chrono_literals;
using Clock = RecorderMonitor::Clock;

// The limits are 200 × 1024 × 1024 = 209'715'200 and 2^30 = 1'073'741'824 bytes, and a value
// exactly on a limit gets the better state. An unknown amount counts as ok, so a failed
// measurement raises no alarm.
TEST(RecorderMonitor, DiskStatesAtTheirEdges)
{
    struct Case {
        std::optional<std::int64_t> free;
        DiskState state;
    };
    for (const auto& c : std::vector<Case>{{std::nullopt, DiskState::ok},
                                           {0, DiskState::critical},
                                           {209'715'199, DiskState::critical},
                                           {209'715'200, DiskState::low},
                                           {1'073'741'823, DiskState::low},
                                           {1'073'741'824, DiskState::ok}})
        EXPECT_EQ(RecorderMonitor::diskState(c.free), c.state) << (c.free ? std::to_string(*c.free) : "none");
}

// Samples are scaled by 32768: 4096 / 32768 = 0.125, times four is 0.5. The loudest input has a
// root mean square of 1 and would give 4, so it shows the cap. No samples give 0.
TEST(RecorderMonitor, LevelIsFourTimesTheRootMeanSquareAtMostOne)
{
    EXPECT_EQ(RecorderMonitor::level({}), 0);
    const std::vector<std::int16_t> quiet(1600, 82); // 0.0025 RMS → 0.01
    EXPECT_NEAR(RecorderMonitor::level(quiet), 0.01, 1e-3);
    const std::vector<std::int16_t> half(1600, 4096); // 0.125 → 0.5
    EXPECT_NEAR(RecorderMonitor::level(half), 0.5, 1e-9);
    const std::vector<std::int16_t> loud(1600, -32768);
    EXPECT_EQ(RecorderMonitor::level(loud), 1);
}

TEST(RecorderMonitor, SilenceAfterThirtySecondsAndPausesAreNotCounted)
{
    RecorderMonitor monitor;
    const auto t0 = Clock::time_point{} + 1000s;
    monitor.start(t0);
    const std::vector<std::int16_t> silence(1600, 0);
    const std::vector<std::int16_t> speech(1600, 3000); // level ≈ 0.37
    const std::vector<std::int16_t> hum(1600, 300);     // level ≈ 0.037: not yet sound
    monitor.heard(speech, t0 + 5s);
    // The hum does not restart the silence. Counted from the speech at 5 s the warning is due at
    // 35 s; had the hum counted, it would come only at 50 s.
    monitor.heard(hum, t0 + 20s);
    EXPECT_FALSE(monitor.silenceWarning(t0 + 34s));
    EXPECT_TRUE(monitor.silenceWarning(t0 + 35s)) << "30 s after the last sound";
    monitor.heard(speech, t0 + 36s);
    EXPECT_FALSE(monitor.silenceWarning(t0 + 36s));

    // Paused: no warning, the time stands still, the level is 0 and samples are ignored.
    monitor.pause(t0 + 40s);
    monitor.heard(speech, t0 + 50s);
    EXPECT_EQ(monitor.currentLevel(), 0);
    EXPECT_FALSE(monitor.silenceWarning(t0 + 200s));
    EXPECT_DOUBLE_EQ(monitor.elapsed(t0 + 200s), 40);
    // Resumed, the silence counts from the resume.
    monitor.resume(t0 + 200s);
    // A silent buffer does not restart the count either: from the resume at 200 s, 229 s is 29 s
    // of silence and 230 s is 30.
    monitor.heard(silence, t0 + 210s);
    EXPECT_FALSE(monitor.silenceWarning(t0 + 229s));
    EXPECT_TRUE(monitor.silenceWarning(t0 + 230s));
    // 40 s before the pause plus 30 s after the resume; the 160 s in between are left out.
    EXPECT_DOUBLE_EQ(monitor.elapsed(t0 + 230s), 70);
    monitor.stop(t0 + 240s);
    EXPECT_FALSE(monitor.silenceWarning(t0 + 300s));
    // The stop at 240 s fixes the time at 40 + 40 = 80 s, however much later it is asked for.
    EXPECT_DOUBLE_EQ(monitor.elapsed(t0 + 300s), 80);
}

TEST(RecorderMonitor, FreeSpaceIsMeasuredAtTheStartAndEveryTenSeconds)
{
    RecorderMonitor monitor;
    const auto t0 = Clock::time_point{} + 1000s;
    EXPECT_FALSE(monitor.wantsDiskProbe(t0)) << "nothing records";
    monitor.start(t0);
    // A start makes a measurement due at once. The time handed to setFreeBytes then begins the ten
    // seconds, so 9 s later none is wanted and at exactly 10 s one is.
    EXPECT_TRUE(monitor.wantsDiskProbe(t0));
    monitor.setFreeBytes(500'000'000, t0);
    EXPECT_EQ(monitor.disk(), DiskState::low);
    EXPECT_FALSE(monitor.wantsDiskProbe(t0 + 9s));
    EXPECT_TRUE(monitor.wantsDiskProbe(t0 + 10s));
}

} // namespace
} // namespace Korvane
