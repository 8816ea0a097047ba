/*
 * Checks the chat history in two layers. The first tests feed tables of input and expected output
 * to functions that need no model: periods, filter values, hashes, search terms, limits, the gauge
 * and the export. The fixture's tests run a HistoryModel on a real WorkspaceModel, with cloud
 * chats in a local database, offline chats and projects in a runtime store, and a wall clock set
 * by the test. Such a test writes its data, builds the workspace and then the model that points to
 * it, calls refresh, and turns the event loop until the result is in, because cloud reads arrive
 * later.
 */
#include "Korvane/History/HistoryExporter.h"
#include "Korvane/History/HistoryModel.h"
#include "Korvane/KorvaneTests.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/LanguagePlatform.h"
#include "Korvane/Records/AssistantTabs.h"
#include "Korvane/Workspace/CommandPalette.h"
#include "Korvane/Workspace/WorkspaceModel.h"
#include "support/ManualClock.h"
#include "support/TemporaryFolder.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "DesktopAgent/Store/ApprovedFolders.h"
#include "DesktopAgent/Store/LocalProjects.h"
#include "DesktopAgent/Store/OfflineChats.h"
#include "DesktopAgent/Store/RuntimeStore.h"
#include "DesktopCore/DataProtection.h"

#include <QCoreApplication>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <unordered_set>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using TimePoint = ChatSummary::TimePoint;
using namespace std::chrono_literals;

// A wall time given as UTC text, "2026-03-01T00:30:00".
TimePoint utc(const char* text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // sscanf returns the number of fields it filled, so a text with a missing part fails here and
    // does not pass as a time with zeros.
    EXPECT_EQ(std::sscanf(text, "%d-%d-%dT%d:%d:%d", &year, &month, &day, &hour, &minute, &second), 6) << text;
    // sys_days counts in UTC, so the result does not depend on the time zone of the machine that
    // runs the tests.
    const std::chrono::sys_days date = std::chrono::year(year) / month / day;
    return TimePoint(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) + std::chrono::seconds(second);
}

// --- Periods, in the user's zone and with the user's first weekday ---

TEST(HistoryDateRange, PeriodsFollowTheUsersCalendarAndZone)
{
    // Amsterdam is two hours ahead of UTC in summer, so its 1 June starts at 22:00 UTC on 31 May.
    // The month cases sit on both sides of that second.
    const UserCalendar amsterdam{"gregorian", "Europe/Amsterdam"};
    const UserCalendar utcCalendar{"gregorian", "UTC"};
    // Weekdays are numbered from Sunday as 1.
    constexpr int monday = 2, sunday = 1;
    struct Case {
        const char* name;
        HistoryModel::DateRange range;
        const char* date;
        const char* now;
        UserCalendar calendar;
        int firstWeekday;
        bool expected;
    };
    // 2026-06-01 is a Monday; 2026-05-31 a Sunday.
    const std::vector<Case> cases{
        {"all takes anything", HistoryModel::DateRange::all, "1990-01-01T00:00:00", "2026-06-03T12:00:00", amsterdam, monday, true},
        // 23:30 UTC on 31 May is already 1 June in Amsterdam.
        {"today in the zone", HistoryModel::DateRange::today, "2026-05-31T23:30:00", "2026-06-01T08:00:00", amsterdam, monday, true},
        {"today in UTC", HistoryModel::DateRange::today, "2026-05-31T23:30:00", "2026-06-01T08:00:00", utcCalendar, monday, false},
        {"yesterday", HistoryModel::DateRange::today, "2026-05-31T08:00:00", "2026-06-01T08:00:00", amsterdam, monday, false},
        {"month: the local first instant counts", HistoryModel::DateRange::month, "2026-05-31T22:00:00", "2026-06-10T08:00:00", amsterdam, monday, true},
        {"month: a moment earlier does not", HistoryModel::DateRange::month, "2026-05-31T21:59:59", "2026-06-10T08:00:00", amsterdam, monday, false},
        {"older excludes this month", HistoryModel::DateRange::older, "2026-06-01T08:00:00", "2026-06-30T08:00:00", amsterdam, monday, false},
        {"older takes last month", HistoryModel::DateRange::older, "2026-05-31T08:00:00", "2026-06-30T08:00:00", amsterdam, monday, true},
        {"older takes the same month a year ago", HistoryModel::DateRange::older, "2025-06-10T08:00:00", "2026-06-10T08:00:00", amsterdam, monday, true},
        // Week of Monday 29 June 2026: 30 June (June) and 2 July (July, now).
        {"week across a month start", HistoryModel::DateRange::week, "2026-06-30T08:00:00", "2026-07-02T08:00:00", amsterdam, monday, true},
        {"older across the same week start", HistoryModel::DateRange::older, "2026-06-30T08:00:00", "2026-07-02T08:00:00", amsterdam, monday, true},
        {"Sunday before a Monday week start", HistoryModel::DateRange::week, "2026-05-31T08:00:00", "2026-06-01T08:00:00", amsterdam, monday, false},
        {"Sunday starts the week", HistoryModel::DateRange::week, "2026-05-31T08:00:00", "2026-06-01T08:00:00", amsterdam, sunday, true},
        {"week across a year end", HistoryModel::DateRange::week, "2025-12-30T08:00:00", "2026-01-01T08:00:00", amsterdam, monday, true},
    };
    // The ranges may overlap, since "older" means outside the current calendar month and not
    // outside the week. With 2 July as now, 30 June is in the same Monday week and is older too.
    // The year counts as well: June 2025 is older than June 2026.
    for (const auto& item : cases)
        EXPECT_EQ(historyDateRangeContains(item.range, utc(item.date), utc(item.now), item.calendar, item.firstWeekday), item.expected)
            << item.name;
}

// --- The filters' values ---

// The two menus list their cases in order and name each by its raw value, the case's name; only
// that exact text gives a case back.
TEST(HistoryFilterValues, ScopesAndDateRangesByRawValueInOrder)
{
    using Scope = HistoryModel::Scope;
    using Range = HistoryModel::DateRange;
    const std::vector<std::pair<Scope, std::string_view>> scopes{{Scope::active, "active"},
                                                                 {Scope::archived, "archived"}};
    // The loop indexes the model's list by this table's positions, so a difference in length has
    // to stop the test before it can read past the end.
    ASSERT_EQ(HistoryModel::allScopes.size(), scopes.size());
    for (std::size_t i = 0; i < scopes.size(); ++i) {
        EXPECT_EQ(HistoryModel::allScopes[i], scopes[i].first) << i;
        EXPECT_EQ(HistoryModel::rawValue(scopes[i].first), scopes[i].second);
        EXPECT_EQ(HistoryModel::scopeFrom(scopes[i].second), scopes[i].first) << scopes[i].second;
    }
    const std::vector<std::pair<Range, std::string_view>> ranges{{Range::all, "all"},
                                                                 {Range::today, "today"},
                                                                 {Range::week, "week"},
                                                                 {Range::month, "month"},
                                                                 {Range::older, "older"}};
    // A period added to the model without a line in the table stops the test here.
    ASSERT_EQ(HistoryModel::allDateRanges.size(), ranges.size());
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        EXPECT_EQ(HistoryModel::allDateRanges[i], ranges[i].first) << i;
        EXPECT_EQ(HistoryModel::rawValue(ranges[i].first), ranges[i].second);
        EXPECT_EQ(HistoryModel::dateRangeFrom(ranges[i].second), ranges[i].first) << ranges[i].second;
    }
    // Near misses give no value at all and no fallback case: another capital, a text that is only
    // the beginning of "archived", a leading space, a position in place of a name, and the empty
    // text.
    for (const std::string_view raw : {"Active", "archive", " all", "Today", "0", ""}) {
        EXPECT_EQ(HistoryModel::scopeFrom(raw), std::nullopt) << raw;
        EXPECT_EQ(HistoryModel::dateRangeFrom(raw), std::nullopt) << raw;
    }
}

// Rows and both filters go into hashed sets: equal values hash alike, and a change of any field
// (a filter's kind or its text, any column of a row) gives another value and another hash.
TEST(HistoryFilterValues, RowsAndFiltersHashOverEveryField)
{
    using Place = HistoryModel::PlaceFilter;
    // The entries differ in one part at a time where it matters: p1 and p2 as projects differ only
    // in their text, p1 as project and p1 as folder only in their kind.
    const std::vector<Place> places{{Place::Kind::all, ""},
                                    {Place::Kind::project, "p1"},
                                    {Place::Kind::project, "p2"},
                                    {Place::Kind::folder, "p1"},
                                    {Place::Kind::none, ""}};
    // The set holds the hashes themselves and not the filters, so two filters with the same hash
    // fail the insert. That asks more than a hashed set needs, which can live with collisions.
    std::unordered_set<std::size_t> placeHashes;
    for (const auto& place : places) {
        // A copy must hash like its source, so the hash may rest on the contents only and not on
        // where the value lies.
        EXPECT_EQ(std::hash<Place>{}(place), std::hash<Place>{}(Place(place)));
        EXPECT_TRUE(placeHashes.insert(std::hash<Place>{}(place)).second)
            << static_cast<int>(place.kind) << place.value;
    }
    using Assistant = HistoryModel::AssistantFilter;
    const std::vector<Assistant> assistants{{Assistant::Kind::all, ""},         {Assistant::Kind::plain, ""},
                                            {Assistant::Kind::assistant, "a1"}, {Assistant::Kind::assistant, "a2"},
                                            {Assistant::Kind::role, ""},        {Assistant::Kind::lesson, ""}};
    // Here the filters themselves are the keys, so hash and equality are tried together: the set
    // keeps its full size only if no two entries compare equal.
    std::unordered_set<Assistant> assistantSet(assistants.begin(), assistants.end());
    EXPECT_EQ(assistantSet.size(), assistants.size());
    EXPECT_TRUE(assistantSet.contains(Assistant{Assistant::Kind::assistant, "a2"}));
    EXPECT_FALSE(assistantSet.contains(Assistant{Assistant::Kind::role, "r1"}));

    HistoryRow row;
    row.chat.id = "c1";
    row.chat.titel = "Breuken";
    row.title = "Breuken";
    row.place = "Lessen";
    row.model = "GPT-4.1";
    row.assistant = "Rekenhulp";
    row.created = utc("2026-03-01T08:00:00");
    row.modified = utc("2026-03-02T08:00:00");
    row.expires = TimePoint::max();
    const std::hash<HistoryRow> hash;
    EXPECT_EQ(hash(row), hash(HistoryRow(row)));
    // A field added to HistoryRow needs a line here, otherwise nothing checks that equality and
    // hash take it in. The model line changes only the capitals, so a comparison that ignores case
    // would fail.
    const std::vector<std::pair<const char*, std::function<void(HistoryRow&)>>> changes{
        {"chat", [](HistoryRow& r) { r.chat.pinned = true; }},
        {"title", [](HistoryRow& r) { r.title = "Naamloos"; }},
        {"place", [](HistoryRow& r) { r.place = "Toetsen"; }},
        {"placeIsProject", [](HistoryRow& r) { r.placeIsProject = true; }},
        {"model", [](HistoryRow& r) { r.model = "gpt-4.1"; }},
        {"assistant", [](HistoryRow& r) { r.assistant = ""; }},
        {"created", [](HistoryRow& r) { r.created += 1s; }},
        {"modified", [](HistoryRow& r) { r.modified += 1s; }},
        {"expires", [](HistoryRow& r) { r.expires = utc("2026-04-01T00:00:00"); }},
    };
    for (const auto& [field, change] : changes) {
        // Each change starts from a fresh copy, so a difference found can only come from the field
        // named.
        auto other = row;
        change(other);
        EXPECT_NE(other, row) << field;
        EXPECT_NE(hash(other), hash(row)) << field;
    }
}

// --- Search terms ---

TEST(HistorySearchTerms, TextIsNormalisedAndSplit)
{
    struct Case {
        const char* text;
        std::vector<std::string> expected;
    };
    // Terms come out in lower case and without accents, so "Écoles" gives "ecoles". Emphasis marks
    // go, and text with punctuation only gives no terms. Of a web address the scheme is dropped
    // and the rest is split at dots and slashes.
    const std::vector<Case> cases{
        {"", {}},
        {"  ?! -- ** ", {}},
        {"vereenvoud BREUK", {"vereenvoud", "breuk"}},
        {"Écoles  **vette** tekst", {"ecoles", "vette", "tekst"}},
        {"https://voorbeeld.nl/pad", {"voorbeeld", "nl", "pad"}},
    };
    for (const auto& item : cases) EXPECT_EQ(searchTerms(item.text), item.expected) << item.text;
}

TEST(HistoryFolderName, LastComponentOrThePathAsWritten)
{
    // Both kinds of slash separate components on any platform, and one at the end is ignored. A
    // path of slashes only has no last component, so it comes back as written and the name is not
    // empty.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/home/a/Lessen", "Lessen"}, {"C:\\werk\\Lessen\\", "Lessen"}, {"/", "/"}, {"//", "//"}, {"map", "map"}};
    for (const auto& [path, expected] : cases) EXPECT_EQ(folderDisplayName(path), expected) << path;
}

// --- Limits and gauges ---

TEST(HistoryUsageLimits, RecordFieldsBecomeLimits)
{
    struct Case {
        const char* name;
        std::optional<AnyValue::Map> record;
        int chatLimit;
        int imageLimit;
        std::optional<int> chatHard;
        std::optional<int> imageHard;
    };
    // Without a usable number the limits are 200 chats and 20 images. A number is cut to a whole
    // one and raised to at least 1: 150.9 gives 150, and both 0 and -4 give 1. The text "30" is
    // not a number, so the default stays. A hard limit counts only when the switch is the Boolean
    // true and the number is above zero, so a hard limit of 0 gives none.
    const std::vector<Case> cases{
        {"no record", std::nullopt, 200, 20, std::nullopt, std::nullopt},
        {"zero and negative", AnyValue::Map{{"aantalChatberichten", AnyValue(0)}, {"aantalBeelden", AnyValue(-4)}}, 1, 1, std::nullopt, std::nullopt},
        {"fraction and text", AnyValue::Map{{"aantalChatberichten", AnyValue(150.9)}, {"aantalBeelden", AnyValue("30")}}, 150, 20, std::nullopt, std::nullopt},
        {"hard limits", AnyValue::Map{{"heeftHardeLimiet", AnyValue(true)}, {"aantalChatberichtenHard", AnyValue(0)}, {"aantalBeeldenHard", AnyValue(40)}},
         200, 20, std::nullopt, 40},
        {"hard limits switched off", AnyValue::Map{{"heeftHardeLimiet", AnyValue(false)}, {"aantalChatberichtenHard", AnyValue(300)}}, 200, 20,
         std::nullopt, std::nullopt},
        {"switch not a Boolean", AnyValue::Map{{"heeftHardeLimiet", AnyValue("true")}, {"aantalBeeldenHard", AnyValue(40)}}, 200, 20,
         std::nullopt, std::nullopt},
    };
    for (const auto& item : cases) {
        // A null pointer is how a missing record is passed. The pointer leads into the table's own
        // entry, which outlives the call.
        const auto usage = HistoryModel::Usage::fromLimits(item.record ? &*item.record : nullptr);
        EXPECT_EQ(usage.chatLimit, item.chatLimit) << item.name;
        EXPECT_EQ(usage.imageLimit, item.imageLimit) << item.name;
        EXPECT_EQ(usage.chatHardLimit, item.chatHard) << item.name;
        EXPECT_EQ(usage.imageHardLimit, item.imageHard) << item.name;
    }
}

TEST(UsageGauge, ScaleTintAndLimitText)
{
    struct Case {
        int value, limit;
        std::optional<int> hard;
        double maximum, shown;
        bool red;
        const char* key;
    };
    // The scale runs to the hard limit if there is one and otherwise to the soft one, but never
    // ends below 1, so a limit of 0 still gives a scale. The value shown stops at the end of the
    // scale: 101 of 100 shows 100. Reaching the soft limit exactly is not yet exceeding it, while
    // reaching the hard limit exactly turns the gauge red.
    const std::vector<Case> cases{
        {0, 100, std::nullopt, 100, 0, false, "GEBRUIKSLIMIETEN.SOFT"},
        {100, 100, std::nullopt, 100, 100, false, "GEBRUIKSLIMIETEN.SOFT"},
        {101, 100, std::nullopt, 100, 100, false, "GEBRUIKSLIMIETEN.SOFT_EXCEEDED"},
        {150, 100, 200, 200, 150, false, "GEBRUIKSLIMIETEN.SOFT_AND_HARD"},
        {200, 100, 200, 200, 200, true, "GEBRUIKSLIMIETEN.HARD_REACHED"},
        {0, 100, 0, 1, 0, true, "GEBRUIKSLIMIETEN.HARD_REACHED"},
        {0, 0, std::nullopt, 1, 0, false, "GEBRUIKSLIMIETEN.SOFT"},
        {1, 0, std::nullopt, 1, 1, false, "GEBRUIKSLIMIETEN.SOFT_EXCEEDED"},
    };
    for (const auto& item : cases) {
        const auto state = UsageGaugeState::of(item.value, item.limit, item.hard);
        // Only value and limit are in this name; two cases with the same pair would need the hard
        // limit in it to be told apart.
        const auto name = std::to_string(item.value) + "/" + std::to_string(item.limit);
        EXPECT_EQ(state.maximum, item.maximum) << name;
        EXPECT_EQ(state.value, item.shown) << name;
        EXPECT_EQ(state.red, item.red) << name;
        EXPECT_EQ(state.limitKey, item.key) << name;
    }
}

// --- What an export sends ---

TEST(HistoryExportEntries, ValuesImagesAndOrder)
{
    // A field the message does not have is passed as null and sent as the empty text.
    EXPECT_EQ(HistoryExporter::exportValue(nullptr), AnyValue(std::string()));
    const auto mixed = AnyValue::array({AnyValue("a"), AnyValue(3), AnyValue("b")});
    // A list keeps its texts in order and loses every other kind of value.
    EXPECT_EQ(HistoryExporter::exportValue(&mixed), AnyValue::array({AnyValue("a"), AnyValue("b")}));
    const AnyValue number(7);
    EXPECT_EQ(HistoryExporter::exportValue(&number), AnyValue(std::string())) << "a number is sent as the empty text";

    // The message has no response, and the entry must carry that key all the same. The five images
    // try each form an image can have in this list: a reference, a path, a map, an empty text and
    // a number.
    const auto entry = HistoryExporter::messageEntry(
        {{"prompt", AnyValue("Vraag")},
         {"beeldUrls", AnyValue::array({AnyValue("https://x/a.png"), AnyValue(1)})},
         {"beelden", AnyValue::array({AnyValue(DesktopCore::DocumentReference{"(default)", "bestanden/ref1"}),
                                      AnyValue("flamelink/media/x/y.png"),
                                      AnyValue::map({{"fileId", AnyValue(4)}, {"id", AnyValue("abc")}}), AnyValue(""), AnyValue(9)})}});
    EXPECT_EQ(entry.at("prompt"), AnyValue("Vraag"));
    EXPECT_EQ(entry.at("response"), AnyValue(std::string()));
    EXPECT_EQ(entry.at("beeldUrls"), AnyValue::array({AnyValue("https://x/a.png")}));
    // The reference and the path each give their last component. The map's fileId is a number and
    // no text, so its id is taken instead. The empty text and the number are dropped, which leaves
    // three of the five.
    EXPECT_EQ(entry.at("beeldenIds"), AnyValue::array({AnyValue("ref1"), AnyValue("y.png"), AnyValue("abc")}));

    // Without seconds the message gets no metadata at all, which is the undated case of the sort.
    auto message = [](const char* prompt, std::optional<std::int64_t> seconds) {
        AnyValue::Map data{{"prompt", AnyValue(prompt)}};
        if (seconds) data["_fl_meta_"] = AnyValue::map({{"createdDate", AnyValue(DesktopCore::Timestamp{*seconds, 0})}});
        return data;
    };
    // Undated messages go first, then the rest by creation time. "early" and "same" share second
    // 100 and the undated ones have nothing to compare, so both pairs also show that equal
    // messages keep the order they came in.
    const auto entries = HistoryExporter::sortedEntries(
        {message("late", 300), message("undated 1", std::nullopt), message("early", 100), message("same", 100), message("undated 2", std::nullopt)});
    std::vector<std::string> prompts;
    for (const auto& item : entries) prompts.push_back(*item["prompt"]->stringValue());
    EXPECT_EQ(prompts, (std::vector<std::string>{"undated 1", "undated 2", "early", "same", "late"}));

    ChatSummary offline;
    offline.id = "offline-1";
    offline.offline = true;
    const auto refused = HistoryExporter::export_(offline, HistoryExportFormat::word, true, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(HistoryExporter::failureText(refused.error()), "OFFLINE_MODE.CHAT_BADGE")
        << "an offline chat fails before anything is read or sent";

    // The message query's own error comes back unchanged, not as the exporter's failure.
    ChatSummary unreadable;
    // An identifier that steps out of the collection makes the document path invalid, so the query
    // is refused and no server has to fail for it.
    unreadable.id = "../chats";
    const auto failed = HistoryExporter::export_(unreadable, HistoryExportFormat::word, true, {});
    ASSERT_FALSE(failed);
    // The error is a variant. get_if gives null for the other alternative, which the assertion
    // below catches before the code is read.
    const auto* queryError = std::get_if<CloudBackend::BackendError>(&failed.error());
    ASSERT_NE(queryError, nullptr);
    EXPECT_EQ(queryError->code, CloudBackend::StatusCode::invalidArgument);
}

TEST(HistoryExportFormats, RawValuesLabelsAndRequests)
{
    struct Case {
        HistoryExportFormat format;
        std::string_view raw, label, extension;
    };
    // The raw value, the label and the file extension are three separate texts: "word" is shown as
    // "Word" and saved as "docx". For PDF the raw value and the extension happen to be equal.
    const std::vector<Case> cases{{HistoryExportFormat::word, "word", "Word", "docx"},
                                  {HistoryExportFormat::powerpoint, "powerpoint", "PowerPoint", "pptx"},
                                  {HistoryExportFormat::pdf, "pdf", "PDF", "pdf"}};
    for (const auto& c : cases) {
        EXPECT_EQ(id(c.format), c.raw);
        EXPECT_EQ(label(c.format), c.label);
        EXPECT_EQ(exportExtension(c.format), c.extension);
        EXPECT_EQ(historyExportFormat(c.raw), c.format) << c.raw;
    }
    // Only the exact raw values make a format: not a label, another case, a padded or empty text.
    for (const std::string_view raw : {"Word", "PDF", "PowerPoint", "WORD", " pdf", "docx", ""})
        EXPECT_EQ(historyExportFormat(raw), std::nullopt) << raw;

    ChatSummary chat;
    chat.id = "abc";
    // The request's id is the chat's id followed by the format's raw value, "abc" + "word", so one
    // chat exported in two formats gives two different requests.
    EXPECT_EQ((HistoryExportRequest{chat, HistoryExportFormat::word}).id(), "abcword");
    EXPECT_NE((HistoryExportRequest{chat, HistoryExportFormat::word}).id(),
              (HistoryExportRequest{chat, HistoryExportFormat::pdf}).id());

    const auto dated = [](std::int64_t seconds, std::int32_t nanos) {
        return AnyValue::Map{
            {"_fl_meta_", AnyValue::map({{"createdDate", AnyValue(DesktopCore::Timestamp{seconds, nanos})}})}};
    };
    const AnyValue::Map undated{{"prompt", AnyValue("x")}};
    // Even a message dated at the epoch itself comes after an undated one, so a missing date is
    // not simply read as zero.
    EXPECT_TRUE(HistoryExporter::createdBefore(undated, dated(0, 0)));
    EXPECT_FALSE(HistoryExporter::createdBefore(dated(0, 0), undated));
    // Equal messages must give false in both directions. A standard sort needs such a strict
    // order, and a comparison that says true for equals breaks its precondition.
    EXPECT_FALSE(HistoryExporter::createdBefore(undated, undated));
    EXPECT_TRUE(HistoryExporter::createdBefore(dated(5, 1), dated(5, 2)));
    EXPECT_FALSE(HistoryExporter::createdBefore(dated(5, 2), dated(5, 2)));
    // Seconds decide before nanoseconds: 6 s and 0 ns is later than 5 s and 9 ns.
    EXPECT_FALSE(HistoryExporter::createdBefore(dated(6, 0), dated(5, 9)));
}

// --- The model over a workspace ---

class HistoryFixture : public ::testing::Test {
protected:
    // The tests need all of this in place. A fatal failure in SetUp makes GoogleTest skip the test
    // body, so a body can use local and runtime without checking them.
    void SetUp() override
    {
        KorvaneTests::coreApplication();
        auto opened = CloudBackend::LocalBackend::open();
        ASSERT_TRUE(opened);
        local = *opened;
        auto store = DesktopAgent::RuntimeStore::open(std::nullopt, DesktopCore::DataProtection());
        ASSERT_TRUE(store);
        runtime = *store;
        // Now is 17 June 2026 for the tests on this fixture, so chats dated 10 June fall in the
        // current month and those of May are older.
        clock->setWall(utc("2026-06-17T10:00:00"));
    }
    // Reads the models started on the pool finish while the engine they read still stands.
    void TearDown() override
    {
        QThreadPool::globalInstance()->waitForDone();
        // Finished tasks may have posted their results to this thread. They are delivered here and
        // do not turn up in the event loop of the next test.
        QCoreApplication::sendPostedEvents();
    }

    // The account and tenant match those in workspace(), so what is written through this store is
    // what the model reads.
    FlamelinkStore cms() const
    {
        return FlamelinkStore("u1", "t1", databases(), clock, UserCalendar{"gregorian", "UTC"});
    }
    FlamelinkStore::DatabaseProvider databases() const
    {
        // The provider captures its own share of the backend and not the fixture, so it stays
        // usable in whatever object it is handed to. Without a name it opens the default database.
        return [local = local](std::optional<std::string_view> name) {
            return local->firestore(name.value_or(CloudBackend::defaultDatabaseName));
        };
    }
    // `stored` names the document when it differs from `id`, which the content store must accept.
    void addCloudChat(const std::string& id, AnyValue::Map fields, TimePoint modified, std::optional<std::string> stored = std::nullopt)
    {
        auto store = cms();
        // The chat is first made through the content store, so it gets that store's own metadata,
        // such as the status that the delete test reads back.
        ASSERT_TRUE(store.createDocument("chats", id, {}));
        fields["_fl_meta_"] = AnyValue::map({{"lastModifiedDate", AnyValue(DesktopCore::Timestamp::fromTimePoint(modified))}});
        const auto database = local->firestore("t1");
        // The true merges. Only the given fields and the modification date are laid over the
        // document, and the rest of its metadata stays. This has to follow the creation, so that
        // the test's date is the one that remains.
        ASSERT_TRUE(database->document("chats/" + id).set(fields, true));
        if (!stored) return;
        // A document cannot be renamed, so the complete one is read back, written under the other
        // name and then removed. These writes go straight to the database, past the check on names
        // in the content store.
        const auto made = database->document("chats/" + id).get();
        ASSERT_TRUE(made && made->exists());
        ASSERT_TRUE(database->document("chats/" + *stored).set(made->data()));
        ASSERT_TRUE(database->document("chats/" + id).remove());
    }
    void addMessage(const std::string& id, const std::string& chatId, const std::string& type, TimePoint created, std::string uid = "u1")
    {
        // The store is built for the given user and not taken from cms(), so that a test can add
        // messages of somebody else to the same chat.
        FlamelinkStore store(uid, "t1", databases(), clock, UserCalendar{"gregorian", "UTC"});
        const auto chat = local->firestore("t1")->collection("chats").document(chatId);
        ASSERT_TRUE(store.createDocument("chatberichten", id, {{"chat", AnyValue(chat.value())}, {"type", AnyValue(type)}}));
        // The creation date is merged in afterwards, which lets a test place a message in any
        // month whatever the clock says.
        ASSERT_TRUE(local->firestore("t1")->document("chatberichten/" + id).set(
            {{"_fl_meta_", AnyValue::map({{"createdDate", AnyValue(DesktopCore::Timestamp::fromTimePoint(created))}})}}, true));
    }
    void addOfflineChat(const std::string& id, const std::string& title)
    {
        // The chat is saved under the same account scope that workspace() uses to load projects;
        // under another scope it would not belong to this user.
        ASSERT_TRUE(DesktopAgent::OfflineChats(runtime).saveLocalChat(account, id, {{"titel", AnyValue(title)}, {"id", AnyValue(id)}}));
    }
    std::unique_ptr<WorkspaceModel> workspace()
    {
        WorkspaceModel::Environment environment;
        environment.context.uid = "u1";
        environment.context.tenant.tenant = "t1";
        environment.chats = {"u1", "t1", databases(), runtime, {}, {}};
        environment.clock = clock;
        environment.edition = DesktopBrand::school;
        // No folder resolves, so the model has only the paths as written to tell folders apart.
        environment.resolveFolder = [](const std::string&) { return std::nullopt; };
        // The loader keeps copies of the store pointer and the account, not the fixture. A failed
        // read gives an empty list of projects.
        environment.loadProjects = [runtime = runtime, account = account] {
            return DesktopAgent::LocalProjects(runtime).projects(account).value_or(std::vector<DesktopAgent::DesktopProject>{});
        };
        auto made = std::make_unique<WorkspaceModel>(std::move(environment));
        // The projects are loaded before the workspace is handed out, so the first rows of a
        // history built on it already show them.
        made->reloadProjects();
        return made;
    }
    // The model keeps a plain pointer to the workspace. A test therefore declares the workspace
    // first, so that the model is destroyed before it.
    std::unique_ptr<HistoryModel> history(WorkspaceModel& workspace)
    {
        HistoryModel::Environment environment;
        environment.workspace = &workspace;
        environment.clock = clock;
        environment.calendar = {"gregorian", "UTC"};
        environment.models = [] {
            DesktopModel model;
            model.identifier = "gpt-x";
            model.label = "Model X";
            // A model since renamed: chats made with it carry its former identifier.
            DesktopModel renamed;
            renamed.identifier = "gpt-nieuw";
            renamed.label = "Alfa";
            // The former identifiers are found in the raw record under "profile". A chat made with
            // "gpt-oud" is shown with the label "Alfa" through this list.
            renamed.raw = DesktopCore::JSONValue::object(
                {{"profile", DesktopCore::JSONValue::object({{"legacyIdentifiers", DesktopCore::JSONValue::array({"gpt-oud"})}})}});
            return std::vector<DesktopModel>{model, renamed};
        };
        // Notices run on real time and not on the manual clock, so they are kept short here. The
        // timing test further on counts with these 200 ms.
        environment.noticeMilliseconds = 200;
        return std::make_unique<HistoryModel>(std::move(environment));
    }
    DesktopAgent::DesktopProject makeProject(const std::string& name)
    {
        // The folder has to be an approved root of the account before a project is saved on it.
        // The approval's result serves both as the list of folders and as the main one.
        const auto root = DesktopAgent::ApprovedFolders(runtime).approveRoot(folder.folder(name).c_str(), account);
        // A failed ASSERT returns without a value, which only a void function allows. This one
        // returns a project, so it notes the failure and goes on with empty values.
        EXPECT_TRUE(root);
        auto made = DesktopAgent::LocalProjects(runtime).saveProject(account, std::nullopt, name, {root.value_or("")}, root.value_or(""), "");
        EXPECT_TRUE(made);
        return made.value_or(DesktopAgent::DesktopProject{});
    }
    static std::vector<std::string> titles(const std::vector<HistoryRow>& rows)
    {
        std::vector<std::string> out;
        for (const auto& row : rows) out.push_back(row.title);
        return out;
    }

    // Members are destroyed in reverse order, so the folder goes last, after the stores declared
    // below it.
    TestSupport::TemporaryFolder folder;
    std::shared_ptr<CloudBackend::LocalBackend> local;
    std::shared_ptr<DesktopAgent::RuntimeStore> runtime;
    std::shared_ptr<DesktopCore::ManualClock> clock = std::make_shared<DesktopCore::ManualClock>();
    // User and tenant must stay equal to those in workspace() and cms(), or chats, projects and
    // messages would belong to different accounts.
    const DesktopAgent::AccountScope account{"u1", "t1", "production"};
};

TEST_F(HistoryFixture, PagesOfTwoHundredCloudChatsFollowedByOfflineChats)
{
    // The chats are a minute apart, so their order by modification is fixed and a page always
    // holds the same ones.
    for (int i = 0; i < 250; ++i)
        addCloudChat("c" + std::to_string(i), {{"titel", AnyValue("Chat " + std::to_string(i))}}, utc("2026-06-01T00:00:00") + std::chrono::minutes(i));
    for (int i = 0; i < 3; ++i) addOfflineChat("offline-" + std::to_string(i), "Lokaal " + std::to_string(i));
    auto space = workspace();
    auto model = history(*space);
    model->refresh();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model->store().cloudChats().size() == 200; }));
    // The page of 200 cloud chats comes with all three offline chats, which do not count towards
    // it.
    EXPECT_EQ(model->rows().size(), 203u);
    EXPECT_TRUE(model->mayHaveMore()) << "a full page may have more behind it";
    const auto all = model->allChats();
    EXPECT_FALSE(all[199].offline);
    EXPECT_TRUE(all[200].offline) << "cloud chats come first";

    // The second page has only 50 chats, which is how the model knows that nothing lies behind it.
    model->loadMore();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model->store().cloudChats().size() == 250; }));
    EXPECT_EQ(model->rows().size(), 253u);
    EXPECT_FALSE(model->mayHaveMore());

    // Refreshing goes back to the first page. The limit is reset at once, while the list shrinks
    // from 250 to 200 only when the new read arrives.
    model->refresh();
    EXPECT_EQ(model->store().limit(), 200);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model->store().cloudChats().size() == 200; }));
    // The workspace reads its chats through a store of its own, so paging in the history does not
    // lengthen the sidebar.
    EXPECT_EQ(space->chats().cloudChats().size(), 60u) << "the sidebar's list keeps its own limit";

    space->setOfflineMode(true);
    // Offline there is nothing to page through, although the last cloud page was a full one.
    EXPECT_FALSE(model->mayHaveMore());
    EXPECT_EQ(model->rows().size(), 3u) << "offline, only the offline chats";
}

TEST_F(HistoryFixture, SearchFiltersPlacesAndSorting)
{
    const auto base = utc("2026-06-10T00:00:00");
    // The chats differ on purpose: this one carries a model's former identifier, the next has a
    // word only in its search text, and the third has no title and a model the catalogue does not
    // list.
    addCloudChat("breuk", {{"titel", AnyValue("Breuken vereenvoudigen")}, {"modelIdentifier", AnyValue("gpt-oud")}}, base + 1h);
    addCloudChat("zoek", {{"titel", AnyValue("Rekenen")}, {"zoekTekst", AnyValue("breuk noemer")}, {"modelIdentifier", AnyValue("gpt-x")}}, base + 2h);
    addCloudChat("naamloos", {{"zoekTekst", AnyValue("iets")}, {"modelIdentifier", AnyValue("weg-model")}}, base + 3h);
    // This chat has an assistant and a role, and below it gets a project besides its folder, so it
    // shows which of them wins. It shares its modification time with "map2" to make a tie.
    addCloudChat("map", {{"titel", AnyValue("Map 10")}, {"workingDirectory", AnyValue("C:\\werk\\Lessen\\")}, {"assistentId", AnyValue("a1")},
                         {"rolId", AnyValue("r1")}}, base + 4h);
    addCloudChat("map2", {{"titel", AnyValue("map 2")}, {"workingDirectory", AnyValue("/werk/Lessen")}, {"rolId", AnyValue("r1")}}, base + 4h);
    addCloudChat("oud", {{"titel", AnyValue("Oud")}, {"archived", AnyValue(true)}}, utc("2026-05-10T00:00:00"));
    addCloudChat("vorig", {{"titel", AnyValue("Vorige maand")}, {"vervaltOp", AnyValue(DesktopCore::Timestamp{2'000'000'000, 0})}},
                 utc("2026-05-20T00:00:00"));
    const auto project = makeProject("Eerste");
    makeProject("Tweede");
    // The link is stored before the workspace is built, so the first load of projects already has
    // it.
    ASSERT_TRUE(DesktopAgent::LocalProjects(runtime).setChatProject(account, "map", project.id));
    auto space = workspace();
    auto model = history(*space);
    model->refresh();
    // The store holds all seven chats, the archived one included. It is the rows that leave that
    // one out.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model->store().cloudChats().size() == 7; }));

    const auto fresh = model->rows();
    const auto freshTitles = titles(fresh);
    // The first two rows are skipped because they tie on time; they are compared with the list's
    // own order below.
    EXPECT_EQ(std::vector<std::string>(freshTitles.begin() + 2, freshTitles.end()),
              (std::vector<std::string>{"DESKTOP_PROJECTS.RUNS.UNTITLED", "Rekenen", "Breuken vereenvoudigen", "Vorige maand"}))
        << "newest first; archived chats are not listed";
    // The two chats changed at the same moment keep the order of the list.
    std::vector<std::string> listed;
    for (const auto& chat : model->allChats())
        if (chat.id.starts_with("map")) listed.push_back(chat.id);
    const std::vector<std::string> firstTwo{fresh[0].chat.id, fresh[1].chat.id};
    EXPECT_EQ(firstTwo, listed);

    struct Search {
        const char* text;
        std::vector<std::string> ids;
    };
    const std::vector<Search> searches{
        {"vereenvoud BREUK", {"breuk"}},
        {"breuk", {"zoek", "breuk"}},
        {"noemer rekenen", {"zoek"}},
        {"naamloze", {}},
        {"  ?? ", {listed[0], listed[1], "naamloos", "zoek", "breuk", "vorig"}},
    };
    for (const auto& item : searches) {
        model->setSearch(item.text);
        std::vector<std::string> ids;
        for (const auto& row : model->rows()) ids.push_back(row.chat.id);
        EXPECT_EQ(ids, item.ids) << item.text;
    }
    // The search would otherwise still narrow the rows looked up below.
    model->setSearch("");

    // The references below point into this copy, so it has to stay in scope while they are used.
    const auto rows = model->rows();
    const auto& mapRow = *std::ranges::find(rows, std::string("map"), &HistoryRow::id);
    const auto& map2Row = *std::ranges::find(rows, std::string("map2"), &HistoryRow::id);
    const auto& zoekRow = *std::ranges::find(rows, std::string("zoek"), &HistoryRow::id);
    // The chat also has a working directory, but the project it is linked to takes its place.
    // "map2" has no project and shows the last part of its folder.
    EXPECT_EQ(mapRow.place, "Eerste");
    EXPECT_TRUE(mapRow.placeIsProject);
    EXPECT_EQ(map2Row.place, "Lessen");
    EXPECT_EQ(zoekRow.model, "Model X");
    const auto& breukRow = *std::ranges::find(rows, std::string("breuk"), &HistoryRow::id);
    EXPECT_EQ(breukRow.model, "Alfa") << "found by its former identifier";
    // A renamed model shows its label; one the catalogue no longer lists shows, and sorts by, its identifier.
    EXPECT_EQ(model->modelOptions(), (std::vector<std::pair<std::string, std::string>>{
                                         {"gpt-oud", "Alfa"}, {"gpt-x", "Model X"}, {"weg-model", "weg-model"}}));
    // With both an assistant and a role, the assistant decides the kind of the row.
    EXPECT_EQ(mapRow.kind(), HistoryRow::Kind::assistant);
    // No assistant names have been read in this test, so the row carries a general text and not
    // the name of a1.
    EXPECT_EQ(mapRow.assistant, "HISTORY.CARD.TOOLTIPS.ASSISTANT_CHAT");
    EXPECT_EQ(map2Row.kind(), HistoryRow::Kind::role);

    struct Filter {
        const char* name;
        std::function<void(HistoryModel&)> set;
        std::vector<std::string> ids;
    };
    // Now is 17 June. "older" gives only "vorig", since the archived chat from May is outside the
    // active scope. The folder filter compares the whole path and passes over "map", which stands
    // in a project. "role" looks at the chat's role even where the row's kind is assistant, so
    // both map chats come up, while "plain" wants neither.
    const std::vector<Filter> filters{
        {"month", [](auto& m) { m.setDateRange(HistoryModel::DateRange::month); }, {listed[0], listed[1], "naamloos", "zoek", "breuk"}},
        {"older", [](auto& m) { m.setDateRange(HistoryModel::DateRange::older); }, {"vorig"}},
        {"model", [](auto& m) { m.setModel("gpt-x"); }, {"zoek"}},
        {"folder", [](auto& m) { m.setPlace({HistoryModel::PlaceFilter::Kind::folder, "/werk/Lessen"}); }, {"map2"}},
        {"no place", [](auto& m) { m.setPlace({HistoryModel::PlaceFilter::Kind::none, {}}); }, {"naamloos", "zoek", "breuk", "vorig"}},
        {"role, also with an assistant", [](auto& m) { m.setAssistant({HistoryModel::AssistantFilter::Kind::role, {}}); }, listed},
        {"assistant", [](auto& m) { m.setAssistant({HistoryModel::AssistantFilter::Kind::assistant, "a1"}); }, {"map"}},
        {"plain", [](auto& m) { m.setAssistant({HistoryModel::AssistantFilter::Kind::plain, {}}); }, {"naamloos", "zoek", "breuk", "vorig"}},
        {"archived", [](auto& m) { m.setScope(HistoryModel::Scope::archived); }, {"oud"}},
    };
    for (const auto& item : filters) {
        item.set(*model);
        std::vector<std::string> ids;
        for (const auto& row : model->rows()) ids.push_back(row.chat.id);
        EXPECT_EQ(ids, item.ids) << item.name;
        // Looking at the archive is a choice of scope and does not count as a filter.
        EXPECT_EQ(model->hasActiveFilters(), std::string(item.name) != "archived") << item.name;
        model->clearFilters();
        // The scope is put back by itself, so the next filter starts from the active chats again.
        model->setScope(HistoryModel::Scope::active);
    }
    // The project filter takes the project's id and not its name. Only "map" is linked to this
    // project.
    model->setPlace({HistoryModel::PlaceFilter::Kind::project, project.id});
    ASSERT_EQ(model->rows().size(), 1u);
    model->clearFilters();

    // The folder options: chats of a project give none; the two Lessen folders stay apart while unresolved.
    EXPECT_EQ(model->folderOptions(), (std::vector<std::string>{"/werk/Lessen"}));

    // In plain byte order "Map 10" would come before "map 2" twice over: a capital sorts before a
    // small letter, and 1 before 2. The chat without a title sorts under the text shown in its
    // place.
    model->setSortOrder({{HistoryModel::Column::title, true}});
    EXPECT_EQ(titles(model->rows()), (std::vector<std::string>{"Breuken vereenvoudigen", "DESKTOP_PROJECTS.RUNS.UNTITLED", "map 2", "Map 10",
                                                              "Rekenen", "Vorige maand"}))
        << "case-blind, digits by value";
    // "vorig" is the only chat with an expiry date, so in ascending order it has to come first.
    model->setSortOrder({{HistoryModel::Column::expires, true}});
    EXPECT_EQ(model->rows().front().chat.id, "vorig") << "a chat without expiry sorts after every dated one";
}

TEST_F(HistoryFixture, ActionsStopAtTheFirstFailureAndDeleteLeavesReview)
{
    const auto base = utc("2026-06-10T00:00:00");
    // A document name the content store refuses to write: the delete of this chat fails.
    addCloudChat("eerste", {{"titel", AnyValue("eerste")}, {"pinned", AnyValue(true)}}, base + 3h);
    // The chat is made under an accepted name and then stored under the one with a dot. It stands
    // second in the delete below, with one chat before it and one after.
    addCloudChat("mislukt", {{"titel", AnyValue("mis.lukt")}}, base + 2h, "mis.lukt");
    addCloudChat("derde", {{"titel", AnyValue("derde")}, {"pinned", AnyValue(true)}}, base + 1h);
    addMessage("m1", "eerste", "tekst", base);
    addMessage("m2", "eerste", "thread", base);
    addMessage("m3", "derde", "tekst", base);
    for (int i = 0; i < 3; ++i) addMessage("b" + std::to_string(i), "derde", "beeld", base);
    // One second before June in the fixture's UTC calendar, so this message stays out of the
    // month's count. The next one is left out because it belongs to another user.
    addMessage("vorige-maand", "derde", "tekst", utc("2026-05-31T23:59:59"));
    addMessage("ander", "derde", "tekst", base, "u2");
    // The record says nothing about images, so their limit stays at the default of 20 without a
    // hard one.
    ASSERT_TRUE(cms().createDocument("limieten", "l1", {{"aantalChatberichten", AnyValue(100)}, {"heeftHardeLimiet", AnyValue(true)},
                                                        {"aantalChatberichtenHard", AnyValue(150)}}));

    auto space = workspace();
    auto model = history(*space);
    model->refresh();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model->store().cloudChats().size() == 3 && model->usage(); }));
    // m1, m2 and m3 make the 3 chat messages, "thread" counting like "tekst". The three images
    // count double.
    EXPECT_EQ(*model->usage(), (HistoryModel::Usage{3, 100, 150, 6, 20, std::nullopt}))
        << "3 \"beeld\" count as 6 images";

    space->setDestination(Destination::chat("eerste"));
    model->setSelection({"eerste", "mis.lukt", "derde"});
    // The chats are handled in the order given. The model is busy as soon as the call returns,
    // before the event loop has turned, so a view can block a second action at once.
    model->remove({"eerste", "mis.lukt", "derde"});
    EXPECT_TRUE(model->busy());
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !model->busy(); }));
    EXPECT_EQ(model->error(), "APP_MESSAGES.M_F23B802C1D33");
    EXPECT_EQ(model->selection().size(), 3u) << "a failed run keeps the selection";
    EXPECT_FALSE(model->notice());
    // Reads the status straight from the database, past the model. A missing document or field
    // gives an empty text, so the comparison fails and nothing is dereferenced.
    auto status = [&](const std::string& path) {
        const auto document = local->firestore("t1")->document(path).get();
        const auto* value = document ? document->get("_fl_meta_.status") : nullptr;
        return value && value->stringValue() ? *value->stringValue() : std::string();
    };
    // Deleting does not remove anything: the chat and its messages get the status "review". What
    // was done before the failure stays done.
    EXPECT_EQ(status("chats/eerste"), "review");
    EXPECT_EQ(status("chatberichten/m1"), "review");
    EXPECT_EQ(status("chatberichten/m2"), "review");
    EXPECT_EQ(status("chats/derde"), "publish") << "chats after the failure are untouched";
    EXPECT_EQ(status("chatberichten/m3"), "publish");

    model->refresh();
    // Of the three chat messages only m3 is left. Messages in review no longer count, although
    // their documents still exist.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model->usage() && model->usage()->chats == 1; }))
        << "the deleted chat's messages leave the month's count";

    // Archiving unpins and empties those ids from the selection; the notice goes after its time.
    model->setError(std::nullopt);
    model->setSelection({"derde"});
    // The chat was pinned when it was made, so the false read back below comes from the archiving.
    model->setArchived({"derde"}, true);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model->notice().has_value(); }));
    EXPECT_EQ(*model->notice(), "DESKTOP_PROJECTS.HISTORY.ARCHIVED_DONE");
    EXPECT_TRUE(model->selection().empty());
    const auto archived = local->firestore("t1")->document("chats/derde").get();
    EXPECT_EQ(archived->get("archived")->boolValue(), true);
    EXPECT_EQ(archived->get("pinned")->boolValue(), false);
    // The old notice must be gone before the next action, or the wait after it would end at once
    // on the wrong text.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !model->notice().has_value(); }));

    // No chat has the id "weg". It is passed over without an error and does not count in the text
    // of the notice.
    model->keep({"derde", "weg"});
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model->notice().has_value(); }));
    EXPECT_EQ(*model->notice(), "APP_MESSAGES.M_8C2044D6487E") << "one chat found: the single-chat text";
}

TEST_F(HistoryFixture, ANewerNoticeGetsItsFullTime)
{
    auto space = workspace();
    auto model = history(*space);
    model->showNotice("eerste");
    QTest::qWait(120);
    model->showNotice("tweede");
    // The first notice's time ends 80 ms from here: a timer not restarted would clear the newer one by then.
    QTest::qWait(120);
    // By now 240 ms have passed since the first notice but only 120 since the second, so the
    // second still has 80 ms to go.
    EXPECT_EQ(model->notice(), "tweede") << "the older notice's time does not clear the newer one";
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !model->notice(); }));
}

TEST_F(HistoryFixture, TheRowsAreRedrawnWhenALocalProjectGainsAChatElsewhere)
{
    addOfflineChat("offline-1", "Lokaal");
    const auto project = makeProject("Eerste");
    auto space = workspace();
    auto model = history(*space);
    model->refresh();
    // The row is there without turning the event loop, as an offline chat comes from the local
    // store and waits for no cloud read.
    const auto before = model->rows().front().place;
    int redraws = 0;
    // Connected after the refresh, so only signals caused by what follows are counted.
    QObject::connect(model.get(), &HistoryModel::rowsChanged, [&redraws] { ++redraws; });
    // Another part of the window links the chat to the project and reloads the workspace's projects.
    ASSERT_TRUE(DesktopAgent::LocalProjects(runtime).setChatProject(account, "offline-1", project.id));
    // The link was written through the store, so the model can learn of it only from the
    // workspace's reload.
    space->reloadProjects();
    // At least one signal is asked for and no exact number, so a reload may announce itself more
    // than once.
    EXPECT_GT(redraws, 0) << "a view reading the rows is told";
    EXPECT_NE(model->rows().front().place, before);
    EXPECT_EQ(model->projectsByChat().at("offline-1").id, project.id);
}

// Each assistant's read takes the project its chats stand in at that moment, not when the ids were
// collected: a chat moved into a project meanwhile sends that project along.
TEST_F(HistoryFixture, AnAssistantIsReadWithTheProjectItsChatHasWhenItsTurnComes)
{
    using namespace std::chrono_literals;
    const auto base = utc("2026-06-01T00:00:00");
    // The chat with a0 is the newer one, so its assistant is read first. The reader below counts
    // on that to know which read to hold.
    addCloudChat("eerste", {{"titel", AnyValue("Eerste")}, {"assistentId", AnyValue("a0")}}, base + 2h);
    addCloudChat("tweede", {{"titel", AnyValue("Tweede")}, {"assistentId", AnyValue("a1")}}, base + 1h);
    auto space = workspace();
    std::mutex asked;
    std::vector<std::pair<std::string, std::optional<std::string>>> reads;
    std::promise<void> release;
    // A shared future can be copied into the reader, which waits on its own copy.
    auto released = release.get_future().share();
    // The reader holds the first read until the second chat has moved into a project.
    HistoryModel::Environment withReader;
    withReader.workspace = space.get();
    withReader.clock = clock;
    withReader.calendar = {"gregorian", "UTC"};
    withReader.assistantName = [&, released](const std::string& id, const std::optional<std::string>& project) -> std::optional<std::string> {
        {
            // The lock covers only the noting. If it were still held during the wait below,
            // readCount() would block the test's thread, which has to move the second chat before
            // it lets the reader go.
            const std::scoped_lock lock(asked);
            reads.emplace_back(id, project);
        }
        // The wait has an end, so a test that stops early does not leave the pool hanging when
        // TearDown waits for it.
        if (id == "a0") released.wait_for(10s);
        return "Naam " + id;
    };
    HistoryModel names(std::move(withReader));
    names.refresh();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return names.allChats().size() == 2; }));
    names.loadAssistantNames();
    const auto readCount = [&] {
        const std::scoped_lock lock(asked);
        return reads.size();
    };
    // One read is noted and held, and a1 has not been asked for yet. This is the gap in which its
    // chat can still change.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return readCount() == 1; }));
    // The change is made in the database and no refresh follows: the model's list has to pick it
    // up by itself.
    ASSERT_TRUE(local->firestore("t1")->document("chats/tweede").set({{"projectId", AnyValue("p1")}}, true));
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] {
        const auto chats = names.allChats();
        return std::ranges::any_of(chats, [](const ChatSummary& chat) { return chat.id == "tweede" && chat.cloudProjectId; });
    }));
    // Released only after the model shows the new project. Any earlier and the second read could
    // rightly go out without it.
    release.set_value();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return names.assistantNames().size() == 2; }));
    const std::scoped_lock lock(asked);
    ASSERT_EQ(reads.size(), 2U);
    EXPECT_EQ(reads[0], (std::pair<std::string, std::optional<std::string>>{"a0", std::nullopt}));
    EXPECT_EQ(reads[1], (std::pair<std::string, std::optional<std::string>>{"a1", std::string("p1")}));
}

// Each assistant is asked for once in the model's life, however many chats use it and whether its
// read gave a name or not; a chat without an assistant is never read for.
TEST_F(HistoryFixture, AnAssistantIsAskedForOnceWhateverItsReadGave)
{
    // "read" is what the reader returns for the assistant, and "named" says whether the model
    // should keep a name from it.
    struct Case {
        std::string assistant;
        int chats;
        std::optional<std::string> read;
        bool named;
    };
    // A failed read and an empty name both leave the assistant without a name. The last case would
    // return a name if it were asked for, which shows that a chat with an empty assistant id leads
    // to no read.
    const std::vector<Case> cases{{"veel", 20, "Veel", true},
                                  {"kapot", 3, std::nullopt, false},
                                  {"leeg", 2, std::string(), false},
                                  {"", 4, "nooit", false}};
    const auto base = utc("2026-06-01T00:00:00");
    // Runs on over all cases, so each of the 29 chats gets its own id, c0 to c28, and its own
    // minute.
    int made = 0;
    for (const auto& test : cases)
        for (int at = 0; at < test.chats; ++at, ++made)
            addCloudChat("c" + std::to_string(made),
                         {{"titel", AnyValue("Chat")}, {"assistentId", AnyValue(test.assistant)}},
                         base + std::chrono::minutes(made));
    auto space = workspace();
    std::mutex asked;
    std::map<std::string, int> reads;
    HistoryModel::Environment withReader;
    withReader.workspace = space.get();
    withReader.clock = clock;
    withReader.calendar = {"gregorian", "UTC"};
    // Reads run on the pool, so the counts are kept under a lock. An id from outside the table
    // gives no name.
    withReader.assistantName = [&](const std::string& id,
                                   const std::optional<std::string>&) -> std::optional<std::string> {
        const std::scoped_lock lock(asked);
        ++reads[id];
        for (const auto& test : cases)
            if (test.assistant == id) return test.read;
        return std::nullopt;
    };
    HistoryModel names(std::move(withReader));
    names.refresh();
    ASSERT_TRUE(
        KorvaneTests::processEventsUntil([&] { return names.allChats().size() == static_cast<std::size_t>(made); }));
    const auto settleReads = [] {
        // A finished read reports back by a posted event, and handling it can start the next read.
        // One wait is therefore not enough; eight rounds leave room for the three assistants one
        // after another.
        for (int round = 0; round < 8; ++round) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::sendPostedEvents();
        }
    };
    names.loadAssistantNames();
    settleReads();
    // Again, after a refresh too: nothing is asked for a second time, the failed ones included.
    names.loadAssistantNames();
    names.refresh();
    names.loadAssistantNames();
    settleReads();
    const std::scoped_lock lock(asked);
    for (const auto& test : cases) {
        // contains comes first because at() throws for an id that was never read.
        EXPECT_EQ(reads.contains(test.assistant) ? reads.at(test.assistant) : 0, test.assistant.empty() ? 0 : 1)
            << test.assistant;
        EXPECT_EQ(names.assistantNames().contains(test.assistant), test.named) << test.assistant;
    }
    EXPECT_EQ(names.assistantNames().at("veel"), "Veel");
}

TEST_F(HistoryFixture, MovingToAProjectGoneMeanwhileSaysSoAndLeavesTheChatInNone)
{
    addOfflineChat("offline-1", "Lokaal");
    auto projects = DesktopAgent::LocalProjects(runtime);
    const auto first = makeProject("Eerste");
    const auto gone = makeProject("Weg");
    auto space = workspace();
    auto model = history(*space);
    model->refresh();
    // The place shown for a chat without a project, kept to recognise that state at the end.
    const auto unlinked = model->rows().front().place;
    // The chat must really stand in a project first. Otherwise the last check would also pass if
    // the failed move had done nothing at all.
    model->moveToProject({"offline-1"}, first.id);
    EXPECT_FALSE(model->error());
    // Deleted in the store without telling the workspace or the model, which still know the
    // project when the move is asked for.
    ASSERT_TRUE(projects.deleteProject(gone.id, account));
    model->moveToProject({"offline-1"}, gone.id);
    // Moving an offline chat needs no event loop here, so the error can be read as soon as the
    // call returns.
    EXPECT_EQ(model->error(), "DESKTOP_PROJECTS.ERRORS.SAVE");
    EXPECT_EQ(model->rows().front().place, unlinked) << "the store unlinks the chat before it finds the project gone";
}

} // namespace
} // namespace Korvane
