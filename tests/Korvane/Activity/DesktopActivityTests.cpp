/*
 * Checks when DesktopActivity posts notifications, how it answers clicks on them and how long it
 * keeps the computer awake. The activity talks to a recording platform, whose lists and counters
 * the tests read back after each call. Time comes from a manual clock that the tests move by hand,
 * so throttling and timed holds need no real waiting. Settings are read from defaults in a
 * temporary folder, and the texts come from the Dutch catalogue. One test goes through RunWatchers
 * and a RunTracker, to tie approval requests to both notifications and run states.
 */
#include "Korvane/Activity/DesktopActivity.h"

#include "Korvane/Runs/RunWatchers.h"
#include "Korvane/Workspace/RunTracker.h"

#include "Korvane/Localisation/L10n.h"

#include "Korvane/KorvaneTests.h"
#include "support/ManualClock.h"
#include "support/TemporaryFolder.h"

#include "DesktopCore/ResourceFolder.h"
#include "DesktopCore/TextMeasures.h"

#include <gtest/gtest.h>

using Korvane::DesktopActivity;
using Korvane::DesktopNotification;
using Korvane::RunTracker;
using Kind = DesktopActivity::Kind;
using namespace std::chrono_literals;

namespace {

class RecordingPlatform final : public Korvane::ActivityPlatform {
public:
    // Counts itself in on construction and out on destruction, so liveHolds is the number of holds
    // that exist at this moment. It refers to the platform's counter, so the platform must outlive
    // its holds.
    struct Hold final : Korvane::KeepAwakeHold {
        explicit Hold(int& live) : live_(live) { ++live_; }
        ~Hold() override { --live_; }
        int& live_;
    };

    std::vector<DesktopNotification> posted;
    // Grows with each request for a hold and never shrinks, so it also reveals a hold that was
    // taken and dropped again.
    std::vector<std::string> reasons;
    int liveHolds = 0;
    int broughtToFront = 0;
    // The handler handed over through setClickHandler(). A test calls it directly to act as a
    // click on a notification.
    ClickHandler click;

    void post(const DesktopNotification& notification) override { posted.push_back(notification); }
    std::unique_ptr<Korvane::KeepAwakeHold> keepAwake(const std::string& reason) override
    {
        reasons.push_back(reason);
        return std::make_unique<Hold>(liveHolds);
    }
    void bringToFront() override { ++broughtToFront; }
    void setClickHandler(ClickHandler handler) override { click = std::move(handler); }
};

// Reports Dutch as the preferred language, on which the literal texts expected below depend.
// Applying a language and prompting for a restart do nothing.
class NoPlatform final : public Korvane::LanguagePlatform {
public:
    std::vector<std::string> preferredLanguages() const override { return {"nl-NL"}; }
    void apply(std::string_view, bool) override {}
    void promptRestart(const Korvane::RestartPromptTexts&) override {}
};

class DesktopActivityTest : public ::testing::Test {
protected:
    DesktopActivityTest() { KorvaneTests::coreApplication(); }

    // The order of the members matters: each is built from those above it, and destruction runs
    // the other way. The activity comes last, so it goes first and can still release holds into a
    // living platform.
    TestSupport::TemporaryFolder folder;
    std::shared_ptr<DesktopCore::UserDefaults> defaults =
        std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
    Korvane::L10n l10n{std::make_shared<Korvane::TranslationLanguage>(
        defaults, std::make_shared<NoPlatform>(),
        std::make_shared<Korvane::TranslationCatalogs>(DesktopCore::ResourceFolder::find().value(), "Quillby"))};
    std::shared_ptr<DesktopCore::ManualClock> clock = std::make_shared<DesktopCore::ManualClock>();
    std::shared_ptr<RecordingPlatform> platform = std::make_shared<RecordingPlatform>();
    DesktopActivity activity{platform, defaults, l10n, clock, "Quillby"};
};

} // namespace

// One notification per chat and throttle group every 5 seconds; groups and chats are independent.
TEST_F(DesktopActivityTest, ThrottlesPerChatAndGroup)
{
    struct Step {
        std::chrono::milliseconds after;
        Kind kind;
        const char* chat;
        bool posted;
    };
    // Counted from the start, the steps for chat a fall at 0, 1, 4.999 and 5 seconds. The
    // completions refused at 1 and 4.999 seconds do not restart the interval, or the one at 5
    // seconds would be refused too. In the last step attention was posted at 1 second, so 4
    // seconds have passed.
    const Step steps[] = {
        {0ms, Kind::completed, "a", true},
        {1000ms, Kind::completed, "a", false}, // same chat and group within 5 s
        {0ms, Kind::goalReached, "a", false},  // goal reached shares "complete"
        {0ms, Kind::failed, "a", true},        // another group
        {0ms, Kind::commandApproval, "a", true},
        {0ms, Kind::recursionApproval, "a", false}, // shares "attention"
        {0ms, Kind::completed, "b", true},          // another chat
        {3999ms, Kind::completed, "a", false},      // 4.999 s after the first
        {1ms, Kind::completed, "a", true},          // 5 s after it
        {0ms, Kind::resumeUncertain, "a", false},   // attention was posted 4 s ago
    };
    std::size_t expected = 0;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const auto& step = steps[i];
        SCOPED_TRACE(i);
        clock->advance(step.after);
        activity.notify(step.kind, std::string("Chat"), step.chat);
        if (step.posted) ++expected;
        EXPECT_EQ(platform->posted.size(), expected);
    }
}

TEST_F(DesktopActivityTest, NotificationContent)
{
    const std::string longTitle(120, 't');
    // 85 family emoji, each one grapheme of several code points: cut by what the user sees.
    std::string emojiTitle;
    for (int i = 0; i < 85; ++i)
        emojiTitle += "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";

    // Each call uses its own chat, so the throttle does not swallow any while the clock stands
    // still.
    activity.notify(Kind::completed, std::nullopt, "c1");
    activity.notify(Kind::completed, std::string(), "c2");
    activity.notify(Kind::failed, longTitle, "c3");
    activity.notify(Kind::failed, emojiTitle, "c4");
    activity.notify(Kind::goalReached, std::string("Plan"), "c5");

    ASSERT_EQ(platform->posted.size(), 5u);
    EXPECT_EQ(platform->posted[0], (DesktopNotification{"chat-c1", "c1", "Naamloze chat", "Het antwoord is klaar."}));
    EXPECT_EQ(platform->posted[1].title, "Naamloze chat");
    EXPECT_EQ(platform->posted[2].title, std::string(80, 't'));
    EXPECT_EQ(DesktopCore::graphemeCount(platform->posted[3].title), 80u);
    // A prefix of exactly 80 graphemes: the cut falls between whole emoji, and no ellipsis is
    // added.
    EXPECT_TRUE(emojiTitle.starts_with(platform->posted[3].title));
    EXPECT_EQ(platform->posted[4].body, "Het doel van deze chat is bereikt.");
}

TEST_F(DesktopActivityTest, NotificationsSwitchedOff)
{
    defaults->set("desktop.notifications", DesktopCore::JSONValue(false));
    activity.notify(Kind::completed, std::string("Chat"), "a");
    EXPECT_TRUE(platform->posted.empty());
    // A value that is not a Boolean counts as on.
    defaults->set("desktop.notifications", DesktopCore::JSONValue("no"));
    // Same chat and kind with the clock unmoved: that this one is posted also shows that the
    // notification suppressed by the switch did not start the throttle.
    activity.notify(Kind::completed, std::string("Chat"), "a");
    EXPECT_EQ(platform->posted.size(), 1u);
}

// Each state event of a command that asks for approval is told, also while the run already waits;
// events of other commands only move the run between waiting and running.
TEST_F(DesktopActivityTest, EveryApprovalRequestOfACommandIsTold)
{
    RunTracker tracker(clock);
    Korvane::ChatRunCoordinator::Environment environment;
    environment.tracker = &tracker;
    environment.activity = &activity;
    const Korvane::RunWatchers watchers(environment);
    // The run has to be started first, since entries().at("c1") below throws when the chat has no
    // entry.
    watchers.start("c1", "m1", std::nullopt);
    struct Event {
        bool waiting;
        bool asksApproval;
        std::size_t posted;
        RunTracker::State state;
    };
    // The posted column is a running total, so 2 in the last two rows means that nothing was
    // added.
    const Event events[] = {
        {true, true, 1, RunTracker::State::waiting},   // the first command asks
        {true, true, 2, RunTracker::State::waiting},   // it asks again, the run waits already
        {true, false, 2, RunTracker::State::waiting},  // another command runs meanwhile
        {false, false, 2, RunTracker::State::running}, // approved
    };
    for (const Event& event : events) {
        clock->advance(6s); // beyond the throttle: only the rule decides
        watchers.commandsWaiting("c1", event.waiting, event.asksApproval);
        EXPECT_EQ(platform->posted.size(), event.posted);
        EXPECT_EQ(tracker.entries().at("c1").state, event.state);
    }
}

TEST_F(DesktopActivityTest, ClickOpensOnlyWellFormedChats)
{
    std::vector<std::string> opened;
    activity.setOpenChat([&](const std::string& chatId) { opened.push_back(chatId); });
    // The limit is 128 characters: that length opens and 129 does not. A slash, a missing id and
    // an empty one are refused too.
    const std::optional<std::string> clicks[] = {
        std::string("chat_1-A"), std::string("a/b"),    std::nullopt,
        std::string(129, 'x'),   std::string(128, 'x'), std::string(),
    };
    for (const auto& chatId : clicks)
        platform->click(chatId);
    EXPECT_EQ(platform->broughtToFront, 6); // every click brings the application forward
    EXPECT_EQ(opened, (std::vector<std::string>{"chat_1-A", std::string(128, 'x')}));
}

TEST_F(DesktopActivityTest, KeepsAwakeWhileRunsAreActive)
{
    activity.setActiveRuns(2);
    EXPECT_EQ(platform->liveHolds, 1);
    activity.setActiveRuns(3);
    EXPECT_EQ(platform->liveHolds, 1);
    // One reason after two calls: going from 2 to 3 runs keeps the first hold and does not ask for
    // another.
    EXPECT_EQ(platform->reasons, std::vector<std::string>{"Quillby: taak loopt"});
    activity.setActiveRuns(0);
    EXPECT_EQ(platform->liveHolds, 0);

    activity.setActiveRuns(1);
    defaults->set("desktop.keepAwake", DesktopCore::JSONValue(false));
    // The changed switch takes effect with this call: the hold taken for one run is let go,
    // although the number of runs grows to 3.
    activity.setActiveRuns(3);
    EXPECT_EQ(platform->liveHolds, 0);
    EXPECT_FALSE(activity.isKeepingAwake());
}

// A hold of its own (a recording's) carries its own reason and lasts while it is kept, with the
// runs' keep-awake switch off too.
TEST_F(DesktopActivityTest, AnOwnHoldIgnoresTheRunsSwitch)
{
    defaults->set("desktop.keepAwake", DesktopCore::JSONValue(false));
    // The caller owns this hold, and it ends when the pointer is reset. Neither the passing of ten
    // minutes nor a report of zero runs touches it.
    auto hold = activity.keepAwake("Transcription recording");
    EXPECT_EQ(platform->liveHolds, 1);
    EXPECT_EQ(platform->reasons, std::vector<std::string>{"Transcription recording"});
    clock->advance(10min);
    activity.setActiveRuns(0);
    EXPECT_EQ(platform->liveHolds, 1) << "the runs' hold is another one";
    hold.reset();
    EXPECT_EQ(platform->liveHolds, 0);
}

TEST_F(DesktopActivityTest, ShortHoldEndsOnTime)
{
    activity.holdFor(25s);
    // Reporting no runs must not cut the short hold off, as it would the runs' own hold.
    activity.setActiveRuns(0);
    EXPECT_TRUE(activity.isKeepingAwake());

    // The timer must be sleeping on the clock before time is moved. Advancing earlier could leave
    // it counting its 25 seconds from a later start, and it would not wake when expected.
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(24s);
    // Lets a release that came too early take effect, so the check at 24 seconds can really fail.
    QCoreApplication::processEvents();
    EXPECT_TRUE(activity.isKeepingAwake());
    clock->advance(1s);
    // The release arrives through the event loop, so events are processed until it shows.
    EXPECT_TRUE(KorvaneTests::processEventsUntil([&] { return !activity.isKeepingAwake(); }));
    EXPECT_EQ(platform->liveHolds, 0);
}

TEST_F(DesktopActivityTest, HoldLastsAtMostSixtySeconds)
{
    activity.holdFor(300s);
    EXPECT_TRUE(activity.isKeepingAwake());
    ASSERT_TRUE(clock->waitForSleepers(1));
    // Of the 300 seconds asked for, 60 are enough to end the hold.
    clock->advance(60s);
    EXPECT_TRUE(KorvaneTests::processEventsUntil([&] { return !activity.isKeepingAwake(); }));
}
