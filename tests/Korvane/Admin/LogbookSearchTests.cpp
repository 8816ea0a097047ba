// The platform logbook's system form: days sent as the local day's start in UTC, the filters, the
// page decoding, and the search that waits out a pause in typing on the injected clock.

#include "Korvane/Admin/Logbook/LogbookSearch.h"
#include "Korvane/Admin/Model/PolicyTargets.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Session/SessionFixture.h"

#include "support/ManualClock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using namespace std::chrono;
using DesktopCore::AnyValue;
using SessionTesting::spinUntil;

TEST(LogbookFilters, DaysGoAsTheLocalDaysStartInUTC)
{
    struct Case {
        year_month_day day;
        const char* zone;
        // No value means that the day can't be sent at all.
        std::optional<std::string> start;
    };
    // Amsterdam is one hour ahead of UTC in March and two in July, so local midnight falls at
    // 23:00 or 22:00 on the day before; New York is five behind, which gives 05:00 on the same
    // day. A day that doesn't exist and an unknown zone give no value instead of an exception.
    const std::vector<Case> cases{
        {2025y / March / 2, "Europe/Amsterdam", "2025-03-01T23:00:00Z"},
        {2025y / July / 1, "Europe/Amsterdam", "2025-06-30T22:00:00Z"},
        {2025y / March / 2, "UTC", "2025-03-02T00:00:00Z"},
        {2025y / March / 2, "America/New_York", "2025-03-02T05:00:00Z"},
        {2025y / February / 30, "UTC", std::nullopt},
        {2025y / March / 2, "Nowhere/Else", std::nullopt},
    };
    for (const auto& test : cases) EXPECT_EQ(logbookDayStart(test.day, test.zone), test.start) << test.zone;
}

TEST(LogbookFilters, TheFiltersSendAHundredCharactersAndTheDayAfterTheLast)
{
    LogbookFilters filters;
    // The cut keeps 99 letters and one accented letter, which is 100 characters but 101 bytes.
    // Cutting at 100 bytes would split the accented letter and send broken text.
    filters.search = std::string(99, 'a') + "\u00e9\u00e9"; // 101 characters, the last two of two bytes
    filters.type = "failure";
    filters.from = 2025y / March / 2;
    // The last day counts in full, so the start of the following day is sent: 2 March in Amsterdam
    // goes as 23:00 UTC on 2 March, 24 hours after the value for the first day.
    filters.until = 2025y / March / 2;
    EXPECT_TRUE(logbookDatesValid(filters)) << "the same day on both sides";
    const auto sent = logbookSystemFilters(filters, "Europe/Amsterdam");
    EXPECT_EQ(sent.at("search"), AnyValue(std::string(99, 'a') + "\u00e9"));
    EXPECT_EQ(sent.at("type"), AnyValue("failure"));
    EXPECT_EQ(sent.at("from"), AnyValue("2025-03-01T23:00:00Z"));
    EXPECT_EQ(sent.at("until"), AnyValue("2025-03-02T23:00:00Z"));
    filters.until = 2025y / March / 1;
    EXPECT_FALSE(logbookDatesValid(filters));
    // A filter without a day leaves its key out of the map altogether.
    EXPECT_FALSE(logbookSystemFilters(LogbookFilters{}, "UTC").contains("from"));
}

TEST(LogbookFilters, TheSearchIsCutAtAHundredCharacters)
{
    // The three samples tell the ways of counting apart: bytes, UTF-16 units, code points and
    // characters as a reader sees them. Only the last way satisfies the whole table.
    const std::string emoji = "\U0001F600"; // one code point, two UTF-16 units
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467"; // one character of five code points
    const std::string accented = "e\u0301";                                  // one character of two code points
    const auto times = [](const std::string& piece, int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += piece;
        return text;
    };
    // With 120 families typed, 100 are sent, which is 500 code points; a limit on code points
    // would stop after 20. With 99 letters before it, one family is still the hundredth character
    // and stays whole, while the letter after it is dropped.
    const struct {
        const char* name;
        std::string typed;
        std::string sent;
    } cases[] = {
        {"ascii", std::string(150, 'a'), std::string(100, 'a')},
        {"emoji only", times(emoji, 150), times(emoji, 100)},
        {"emoji at the hundredth", std::string(99, 'a') + emoji + "b", std::string(99, 'a') + emoji},
        {"emoji after the hundredth", std::string(100, 'a') + emoji, std::string(100, 'a')},
        {"joined emoji count once", times(family, 120), times(family, 100)},
        {"a letter and its accent count once", times(accented, 101), times(accented, 100)},
        {"a joined emoji at the hundredth stays whole", std::string(99, 'a') + family + "b",
         std::string(99, 'a') + family},
    };
    for (const auto& c : cases) {
        LogbookFilters filters;
        filters.search = c.typed;
        EXPECT_EQ(logbookSystemFilters(filters, "UTC").at("search"), AnyValue(c.sent)) << c.name;
    }
}

TEST(LogbookEntry, TitleAndTimeFollowTheirFallbacks)
{
    // Gives noon UTC on 1 March plus some milliseconds. The expected times are held in
    // microseconds, to which this converts without loss.
    const auto moment = [](int milliseconds) {
        return sys_days{2025y / March / 1} + 12h + std::chrono::milliseconds(milliseconds);
    };
    struct Case {
        const char* name;
        LogbookMap data;
        std::string title;
        std::optional<sys_time<microseconds>> time;
    };
    // The period start stands in only for a date that is absent. A date that is present but can't
    // be read gives no time, even with a good period start beside it, so an entry is never shown
    // under a moment its own date doesn't bear out.
    const std::vector<Case> cases{
        {"theme first", {{"themeName", AnyValue("Thema")}, {"functieNaam", AnyValue("saveInvoice")}, {"datum", AnyValue("2025-03-01T12:00:00Z")}},
         "Thema", moment(0)},
        {"then the function", {{"functieNaam", AnyValue("saveInvoice")}, {"datum", AnyValue("2025-03-01T12:00:00.250Z")}}, "saveInvoice", moment(250)},
        {"then the id; no date falls back to the period start", {{"periodStart", AnyValue("2025-03-01T12:00:00Z")}}, "entry-1", moment(0)},
        {"a function that is no text counts as absent", {{"functieNaam", AnyValue(std::int64_t{3})}}, "entry-1", std::nullopt},
        {"a date that is not ISO 8601 gives no time", {{"datum", AnyValue("gisteren")}, {"periodStart", AnyValue("2025-03-01T12:00:00Z")}},
         "entry-1", std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        auto map = entry.data;
        // Added to each case because an entry without an id doesn't decode, and because the id is
        // the last fallback for the title.
        map["id"] = AnyValue("entry-1");
        const auto decoded = decodeLogbookEntry(map);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->id, "entry-1");
        const auto view = logbookEntryView(*decoded);
        EXPECT_EQ(view.title, entry.title);
        EXPECT_EQ(view.time, entry.time);
    }
    // Built directly instead of decoded, since the view needs just the id and the map.
    const auto full = logbookEntryView({"e", {{"bericht", AnyValue("Opgeslagen")}, {"error", AnyValue("kapot")}, {"email", AnyValue("a@b.test")},
                                              {"tenant", AnyValue("demoschool")}}});
    EXPECT_EQ(full.message, "Opgeslagen");
    EXPECT_EQ(full.error, "kapot");
    EXPECT_EQ(full.email, "a@b.test");
    EXPECT_EQ(full.tenant, "demoschool");
}

TEST(LogbookEntry, DecodingSetsTheScopeAndTheMomentOverWhatTheMapHeld)
{
    using M = LogbookMap;
    struct Case {
        const char* name;
        M map;
        // The expected scope name and creation moment; no value means that decoding has to fail.
        std::optional<std::pair<std::string, std::string>> scopeAndMoment;
    };
    // The old values are there to be overwritten: the scope comes from the function name, or else
    // from the id, and the moment from the date, or else it is empty. Nothing already in those two
    // fields may survive.
    const std::vector<Case> cases{
        {"function and date", M{{"id", AnyValue("e1")}, {"functieNaam", AnyValue("saveInvoice")}, {"datum", AnyValue("2025-03-01T12:00:00Z")},
                                {"scopeName", AnyValue("oud")}, {"createdAt", AnyValue("oud")}},
         std::pair<std::string, std::string>{"saveInvoice", "2025-03-01T12:00:00Z"}},
        {"neither: the id and an empty moment", M{{"id", AnyValue("e1")}, {"scopeName", AnyValue("oud")}, {"createdAt", AnyValue("oud")}},
         std::pair<std::string, std::string>{"e1", ""}},
        {"an empty id", M{{"id", AnyValue("")}}, std::nullopt},
        {"an id that is no text", M{{"id", AnyValue(std::int64_t{7})}}, std::nullopt},
        {"no id", M{{"functieNaam", AnyValue("saveInvoice")}}, std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto entry = decodeLogbookEntry(test.map);
        // Fatal on purpose: with a mismatch here, the lines below would read an entry or an error
        // that isn't there.
        ASSERT_EQ(entry.has_value(), test.scopeAndMoment.has_value());
        if (!entry) {
            // The failure is compared by the text a person would see, which has to be the general
            // one for something unavailable.
            EXPECT_EQ(userMessage(entry.error()), userMessage(unavailableFailure()));
            continue;
        }
        EXPECT_EQ(entry->data.at("scopeName"), AnyValue(test.scopeAndMoment->first));
        EXPECT_EQ(entry->data.at("createdAt"), AnyValue(test.scopeAndMoment->second));
        EXPECT_EQ(entry->data.at("id"), test.map.at("id")) << "the rest of the map is kept";
    }
}

TEST(LogbookEntry, PickerOptionsAreTaggedWithTheirValuesAndLabelledUnderThePrefix)
{
    const auto options = optionPickerContent({"all", "success", "failure"},
                                             [](const std::string& value) { return optionPickerLabel(value, "SYSTEM_LOGBOOK."); });
    ASSERT_EQ(options.size(), 3U);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"all", "SYSTEM_LOGBOOK.ALL"}, {"success", "SYSTEM_LOGBOOK.SUCCESS"}, {"failure", "SYSTEM_LOGBOOK.FAILURE"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(options[i].tag, expected[i].first);
        EXPECT_EQ(options[i].label, adminLocalized(expected[i].second));
        // A missing translation could come back as the key itself and still satisfy the comparison
        // above, so the label must also differ from its key.
        EXPECT_NE(options[i].label, expected[i].second) << "the key's text, not the key";
    }
    // Another screen's prefix and values: the maker labels, the value tags.
    const auto other = optionPickerContent({"week", "maand"}, [](const std::string& value) { return AdminPickerOption{"ignored", "<" + value + ">"}; });
    EXPECT_EQ(other, (std::vector<AdminPickerOption>{{"week", "<week>"}, {"maand", "<maand>"}}));
}

TEST(LogbookFilters, APageWithOneBadEntryFailsWhole)
{
    using M = LogbookMap;
    const auto good = AnyValue(M{{"id", AnyValue("e1")}, {"titel", AnyValue("saveSchoolBudget")}});
    struct Case {
        const char* name;
        M reply;
        bool decodes;
    };
    // One entry without a usable id fails the page even beside a good one, so a list is never
    // silently shortened. A reply without entries, or with entries that are no list, fails too
    // instead of counting as an empty page.
    const std::vector<Case> cases{
        {"entries with ids", M{{"entries", AnyValue::array({good})}, {"hasMore", AnyValue(true)}}, true},
        {"no entries", M{}, false},
        {"entries not a list", M{{"entries", AnyValue(M{})}}, false},
        {"an entry without id", M{{"entries", AnyValue::array({good, AnyValue(M{{"id", AnyValue("")}})})}}, false},
        {"an entry that is no map", M{{"entries", AnyValue::array({good, AnyValue("e2")})}}, false},
    };
    for (const auto& test : cases) EXPECT_EQ(decodeLogbookPage(test.reply).has_value(), test.decodes) << test.name;
    const auto page = decodeLogbookPage(M{{"entries", AnyValue::array({good})}, {"hasMore", AnyValue("yes")}});
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->hasMore) << "a more-flag that is no Boolean is false";
}

// Answers searches from memory and records what was asked. A test steers the pause through a
// manual clock and then reads the recorded texts to see which requests really went out.
class LogbookSearchTest : public ::testing::Test {
protected:
    // The returned function holds the fixture by pointer, so a search using it must not outlive
    // the test. It can run on another thread than the test, hence the lock around the recorded
    // list.
    LogbookSearch::Request recording()
    {
        return [this](const LogbookMap& filters, const std::optional<LogbookMap>& cursor) -> AdminResult<LogbookMap> {
            std::lock_guard lock(mutex);
            sent.push_back(filters.at("search").stringValue() ? *filters.at("search").stringValue() : "");
            // The presence of a cursor decides the page: the first holds e1 and shared and says
            // there is more, the second holds e2 and shared and says there isn't. The repeated
            // entry shows whether pages are merged without doubles.
            const auto page = cursor ? "2" : "1";
            return LogbookMap{{"entries", AnyValue::array({AnyValue(LogbookMap{{"id", AnyValue(std::string("e") + page)}}),
                                                           AnyValue(LogbookMap{{"id", AnyValue("shared")}})})},
                              {"cursor", AnyValue(LogbookMap{{"after", AnyValue(page)}})},
                              {"hasMore", AnyValue(!cursor)}};
        };
    }
    // Returns a copy made under the lock, so a test can compare it while a request may still be
    // adding to the list.
    std::vector<std::string> requests()
    {
        std::lock_guard lock(mutex);
        return sent;
    }
    std::mutex mutex;
    std::vector<std::string> sent;
};

TEST_F(LogbookSearchTest, FiveKeystrokesWithinThePauseGiveOneRequest)
{
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    LogbookSearch search(recording(), "Europe/Amsterdam", clock);
    std::string typed;
    for (const char key : std::string("budge")) {
        typed += key;
        search.setFilters({typed, "all", {}, {}});
        // The clock may move only once the wait is registered with it; advancing earlier would
        // leave the new wait with its full length still to go. One sleeper is asked for after each
        // key.
        ASSERT_TRUE(clock->waitForSleepers(1));
        clock->advance(milliseconds(60));
    }
    // Lets anything already queued for this thread run first, so an empty list means that no
    // request was started rather than that it hadn't arrived yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(requests().empty()) << "nothing while typing goes on";
    // The clock stood at 300 ms after the first key and 60 ms after the last. This brings it to
    // 350 ms after the last, so each key must have restarted the pause and the pause can't be
    // longer than that.
    clock->advance(milliseconds(290));
    ASSERT_TRUE(spinUntil([&] { return !search.loading() && !search.entries().empty(); }));
    EXPECT_EQ(requests(), std::vector<std::string>{"budge"});
    ASSERT_EQ(search.entries().size(), 2U);

    // The next page comes at once and adds only the entries not listed yet.
    ASSERT_TRUE(search.hasMore());
    // The clock isn't moved here, so the request for the next page must not wait for the pause.
    search.loadMore();
    ASSERT_TRUE(spinUntil([&] { return !search.loading(); }));
    EXPECT_EQ(requests().size(), 2U);
    // The first page gave e1 and shared, the second e2 and shared; the repeated one is dropped,
    // which leaves three with e2 at the end.
    ASSERT_EQ(search.entries().size(), 3U);
    EXPECT_EQ(search.entries().back().id, "e2");
    EXPECT_FALSE(search.hasMore());
}

TEST_F(LogbookSearchTest, OnlyTheAutomaticReloadWaitsForThePause)
{
    struct Case {
        const char* start;
        // A pointer to the method under test, so both ways of loading go through the same steps.
        void (LogbookSearch::*load)();
        bool waits;
    };
    for (const auto& [start, load, waits] : {Case{"shown or a filter changed", &LogbookSearch::reload, true},
                                             Case{"the load button or the refresh key", &LogbookSearch::loadFirstPage, false}}) {
        // Both rounds share the fixture, so the requests of the first one are removed before the
        // second is counted.
        sent.clear();
        auto clock = std::make_shared<DesktopCore::ManualClock>();
        LogbookSearch search(recording(), "UTC", clock);
        (search.*load)();
        // In the other round the clock stands still throughout, so a load that waited for the
        // pause would never finish and the check below would fail.
        if (waits) {
            ASSERT_TRUE(clock->waitForSleepers(1)) << start;
            QCoreApplication::processEvents();
            EXPECT_TRUE(requests().empty()) << start;
            clock->advance(LogbookSearch::pause);
        }
        ASSERT_TRUE(spinUntil([&] { return !search.loading() && !search.entries().empty(); })) << start;
        EXPECT_EQ(requests().size(), 1U) << start;
    }
}

// Until the pause ends nothing changes: the list and the loading stay, and a load already under way
// still fills the list, since a wait cut short by another keystroke must leave everything as it was.
TEST_F(LogbookSearchTest, ThePauseLeavesTheListAndTheRunningLoadAlone)
{
    std::promise<void> gate;
    auto held = gate.get_future().share();
    // Exchanging the flag yields true for the first request alone, so that one waits at the gate
    // and later ones are answered at once.
    auto first = std::make_shared<std::atomic<bool>>(true);
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    const auto answer = recording();
    LogbookSearch search([answer, held, first](const LogbookMap& filters, const std::optional<LogbookMap>& cursor) {
        if (first->exchange(false)) held.wait();
        return answer(filters, cursor);
    }, "UTC", clock);
    // Goes out at once and then hangs at the gate, which gives a load that is under way for as
    // long as the test wants.
    search.loadFirstPage();
    ASSERT_TRUE(search.loading());
    search.setFilters({"b", "all", {}, {}});
    ASSERT_TRUE(clock->waitForSleepers(1));
    // Cuts the wait for the first letter short and starts another; neither may cancel or hide the
    // running load.
    search.setFilters({"bu", "all", {}, {}});
    ASSERT_TRUE(clock->waitForSleepers(1));
    EXPECT_TRUE(search.loading()) << "the load under way still counts";
    gate.set_value();
    ASSERT_TRUE(spinUntil([&] { return !search.loading(); }));
    EXPECT_EQ(search.entries().size(), 2U) << "the load under way fills the list during the pause";
    // One request with an empty text: the load began before any filter was set, and the clock
    // hasn't moved, so neither keystroke has been sent.
    EXPECT_EQ(requests(), std::vector<std::string>{""});

    // A keystroke keeps the list and shows no progress until its pause ends.
    search.setFilters({"bud", "all", {}, {}});
    ASSERT_TRUE(clock->waitForSleepers(1));
    QCoreApplication::processEvents();
    EXPECT_FALSE(search.loading());
    EXPECT_EQ(search.entries().size(), 2U);
    clock->advance(LogbookSearch::pause);
    // Two requests in all: the held one and this one. The texts typed in between were overtaken
    // before their pauses ended and must not appear.
    ASSERT_TRUE(spinUntil([&] { return requests().size() == 2 && !search.loading(); }));
    EXPECT_EQ(requests().back(), "bud") << "one request, for the last text";
}

TEST_F(LogbookSearchTest, AnInvalidDayRangeSendsNothing)
{
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    LogbookSearch search(recording(), "UTC", clock);
    // The first day lies after the last, so the filters are refused before any pause or load
    // starts.
    search.setFilters({"", "all", 2025y / March / 2, 2025y / March / 1});
    EXPECT_FALSE(search.loading());
    // A second outlasts the pause, since the keystroke test gets its request within 350 ms, so a
    // request that was merely waiting would show up here.
    clock->advance(seconds(1));
    QCoreApplication::processEvents();
    EXPECT_TRUE(requests().empty());
}

} // namespace
} // namespace Korvane::Admin

// The program has its own entry point because the searches need a running Qt application object
// for their events to be delivered to this thread.
int main(int argc, char** argv)
{
    // Created before the tests run and alive until they have finished. It keeps a reference to the
    // argument count, which therefore has to outlive it.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
