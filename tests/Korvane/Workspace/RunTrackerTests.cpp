// The run tracker's value types and its map of entries, as observers and stores see them.

#include "Korvane/Workspace/RunTracker.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

using namespace Korvane;

// Each state reads back from its raw text; any other text, another case included, names none.
TEST(RunTrackerTest, StatesReadBackFromTheirRawValues)
{
    using State = RunTracker::State;
    const std::vector<std::pair<std::string, std::optional<State>>> cases{
        {"running", State::running}, {"waiting", State::waiting}, {"done", State::done}, {"error", State::error},
        {"Done", std::nullopt},      {"failed", std::nullopt},    {"", std::nullopt},    {"running ", std::nullopt}};
    for (const auto& [text, state] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(RunTracker::stateFromRawValue(text), state);
        if (state) {
            EXPECT_EQ(RunTracker::rawValue(*state), text);
        }
    }
}

// Entries are equal and hash alike only when all six fields agree, an absent end apart from a present one.
TEST(RunTrackerTest, EntriesHashOverEveryField)
{
    using State = RunTracker::State;
    const auto at = [](int seconds) { return std::chrono::system_clock::time_point(std::chrono::seconds(seconds)); };
    const RunTracker::Entry base{"m1", "c1", "/w", at(100), std::nullopt, State::running};
    const std::hash<RunTracker::Entry> hash;
    EXPECT_EQ(hash(base), hash(RunTracker::Entry(base)));
    std::vector<RunTracker::Entry> changed(6, base);
    changed[0].chatberichtId = "m2";
    changed[1].chatId = "c2";
    changed[2].workingDirectory.reset();
    changed[3].startedAt = at(101);
    changed[4].finishedAt = at(0);
    changed[5].state = State::waiting;
    std::unordered_set<std::size_t> hashes{hash(base)};
    for (std::size_t k = 0; k < changed.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_NE(changed[k], base);
        EXPECT_TRUE(hashes.insert(hash(changed[k])).second);
    }
}

// The map is replaced whole, and observers hear of it only when it differs.
TEST(RunTrackerTest, SettingTheEntriesNotifiesOnlyAChange)
{
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    RunTracker tracker(clock);
    tracker.start("c1", "m1", "/w");
    int notices = 0;
    QObject::connect(&tracker, &RunTracker::entriesChanged, [&] { ++notices; });
    tracker.setEntries(tracker.entries());
    EXPECT_EQ(notices, 0);
    auto other = tracker.entries();
    other.at("c1").state = RunTracker::State::waiting;
    tracker.setEntries(other);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(tracker.entries(), other);
    tracker.setEntries({});
    EXPECT_EQ(notices, 2);
    EXPECT_TRUE(tracker.entries().empty());
}
