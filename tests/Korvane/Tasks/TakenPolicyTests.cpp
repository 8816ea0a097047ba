// The task rules as tables: replies read leniently, the save values, deadline sections across
// zones and calendar edges, checklist lines and label colours, done columns and search.

#include "Korvane/Tasks/TakenPolicy.h"

#include "DesktopCore/JSONValue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <unordered_set>
#include <vector>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using std::chrono::system_clock;

// A parse failure is recorded with EXPECT, since ASSERT cannot be used in a function that returns
// a value. The caller then goes on with an empty value, so its own checks fail too, and the text
// in the message shows which reply was malformed.
AnyValue json(std::string_view text)
{
    auto parsed = DesktopCore::JSONValue::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed ? parsed->anyValue() : AnyValue();
}

// The id doubles as the title and the board and column are fixed, so a test sets by hand whatever
// else it needs. An absent due date and an empty one are different inputs here, and several tests
// below rely on passing both.
TakenTask task(std::string id, std::optional<std::string> due = std::nullopt, std::string created = {}, bool done = false)
{
    TakenTask made;
    made.id = std::move(id);
    made.boardId = "b";
    made.columnId = "c";
    made.title = made.id;
    made.dueDate = std::move(due);
    made.createdAt = std::move(created);
    made.done = done;
    return made;
}

// A moment given in UTC.
system_clock::time_point utc(int year, int month, int day, int hour, int minute)
{
    // The days are counted on the UTC calendar and the time of day is added as a plain duration,
    // so neither the zone of the machine nor its daylight saving can shift the moment.
    const auto days = std::chrono::sys_days(std::chrono::year(year) / month / day);
    return system_clock::time_point(days) + std::chrono::hours(hour) + std::chrono::minutes(minute);
}

TEST(TakenDecoding, RepliesAreReadLenientlyAndRejectedOnlyWithoutTheirKeys)
{
    struct Case {
        const char* why;
        const char* reply;
        bool decodes;
    };
    // The reply is refused when me, its id or the board list is missing or has the wrong type, and
    // also when the list holds a null. Tasks are less strict: text in their place still lets the
    // reply through.
    const Case cases[] = {
        {"the least that reads", R"({"me":{"id":"m"},"boards":[]})", true},
        {"no boards", R"({"me":{"id":"m"}})", false},
        {"boards as text", R"({"me":{"id":"m"},"boards":"x"})", false},
        {"a board list with null", R"({"me":{"id":"m"},"boards":[{"id":"b","title":"t"},null]})", false},
        {"no me", R"({"boards":[]})", false},
        {"me without id", R"({"me":{"name":"x"},"boards":[]})", false},
        {"tasks as text", R"({"me":{"id":"m"},"boards":[],"tasks":"x"})", true},
    };
    for (const auto& c : cases) EXPECT_EQ(takenDecodeOverview(json(c.reply)).has_value(), c.decodes) << c.why;

    // One reply carries many faults at once, so the checks below also show that a bad entry does
    // not drag its neighbours down. Ids given as numbers drop their entry, whereas a bad value in
    // a lesser field falls back to a default and the entry stays.
    const auto overview = takenDecodeOverview(json(R"({"me":{"id":"m"},"boards":[{"id":"b","title":"Bord","canManage":true,
        "studentAccess":"Meewerken","color":""},{"id":7,"title":"x"}],"tasks":[{"id":"t","boardId":"b","columnId":"c","title":"T",
        "priority":"urgent","position":"3","comments":2.9,"dueDate":"","completedAt":"","labelIds":["a",1]},{"id":1,"boardId":"b",
        "columnId":"c","title":"x"},{"id":"u","boardId":"b","columnId":"c"}],"newAssignments":2,"proposals":[{"id":"p","boardId":"b",
        "tasks":[{},{"title":"x","dueDate":"","assignees":[{"id":"a"},{"name":"no id"}]}]}],"availableGroups":[{"id":"g"}]})"));
    // This has to be an ASSERT, because the lines after it dereference the optional. The size
    // checks before front() guard the vectors in the same way.
    ASSERT_TRUE(overview);
    EXPECT_EQ(overview->me, (TakenPerson{"m", ""}));
    ASSERT_EQ(overview->boards.size(), 1u) << "a board whose id is a number is skipped";
    const auto& board = overview->boards.front();
    EXPECT_TRUE(board.personal && board.canEdit && board.isOwner) << "missing flags: personal, editable, owned through canManage";
    EXPECT_EQ(board.studentAccess, "bekijken") << "another letter case is not one of the three";
    EXPECT_FALSE(board.color) << "an empty colour is absent";
    ASSERT_EQ(overview->tasks.size(), 1u) << "ids as numbers and missing titles are skipped";
    const auto& read = overview->tasks.front();
    // The unknown priority "urgent" falls back to the default. The next two lines show the number
    // rules: a position given as the text "3" becomes 0 rather than 3, while the fraction 2.9 is
    // cut to 2 and not rounded.
    EXPECT_EQ(read.priority, "normaal");
    EXPECT_EQ(read.position, 0);
    EXPECT_EQ(read.comments, 2);
    EXPECT_FALSE(read.dueDate);
    EXPECT_FALSE(read.completedAt);
    EXPECT_TRUE(read.labelIds.empty()) << "one number empties the whole list";
    EXPECT_EQ(overview->newAssignments, 2);
    ASSERT_EQ(overview->proposals.size(), 1u);
    ASSERT_EQ(overview->proposals.front().tasks.size(), 2u) << "an empty item keeps its place";
    EXPECT_EQ(overview->proposals.front().tasks[1].assignees, (std::vector<TakenPerson>{{"a", ""}}));
    EXPECT_EQ(overview->availableGroups, (std::vector<TakenGroup>{{"g", "g"}})) << "a group is named by its id";

    // The badge is the number of new assignments plus the length of the proposal list: 2 + 3 = 5.
    // The proposals are counted without looking inside them, so the 1 and the "x" count as well.
    EXPECT_EQ(takenBadgeCount(json(R"({"newAssignments":2,"proposals":[1,"x",{}]})")), 5);
    // A count given as text adds nothing, which leaves the one proposal.
    EXPECT_EQ(takenBadgeCount(json(R"({"newAssignments":"2","proposals":[1]})")), 1);
    EXPECT_EQ(takenBadgeCount(json(R"({"newAssignments":3})")), 3);
    // 1e300 does not fit in 64 bits, so it is clamped to the largest value. Adding the one
    // proposal must then stay at that value instead of wrapping round to a negative badge.
    EXPECT_EQ(takenBadgeCount(json(R"({"newAssignments":1e300,"proposals":[{}]})")), INT64_MAX) << "no overflow at the edge";
}

TEST(TakenPayloads, TheSaveSendsOnlyWhatTheEditorMayChange)
{
    TakenTask edited = task("t");
    edited.columnId = "todo";
    edited.updatedAt = "2026-01-01T00:00:00.000Z";
    auto draft = takenTaskDraftFor(edited, std::nullopt, {});
    struct Case {
        const char* why;
        std::function<void(TakenTaskDraft&)> change;
        bool isNew;
        bool personal;
        bool readOnly;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"read-only: done and the base only", [](auto& d) { d.title = "changed", d.done = true; }, false, false, true, {"baseUpdatedAt", "done"}},
        {"done toggled in place", [](auto& d) { d.done = true; }, false, false, false,
         {"assigneeIds", "baseUpdatedAt", "description", "done", "dueDate", "labelIds", "priority", "title"}},
        {"moved and toggled: the column alone", [](auto& d) { d.done = true, d.columnId = "klaar"; }, false, false, false,
         {"assigneeIds", "baseUpdatedAt", "columnId", "description", "dueDate", "labelIds", "priority", "title"}},
        {"new on a personal board", [](auto&) {}, true, true, false, {"columnId", "description", "dueDate", "labelIds", "priority", "title"}},
        {"new and done", [](auto& d) { d.done = true; }, true, false, false,
         {"assigneeIds", "description", "done", "dueDate", "labelIds", "priority", "title"}},
    };
    for (const auto& c : cases) {
        // The change is applied to a copy, so one row's edits do not leak into the next and the
        // draft keeps its starting column.
        auto working = draft;
        c.change(working);
        // The starting column is passed separately from the working draft, because comparing the
        // two is what reveals a move. The original task is left out for a new one, which is why
        // those rows lack a base time.
        const auto payload =
            takenTaskPayload(working, c.isNew ? std::nullopt : std::optional(edited), draft.columnId, c.personal, c.readOnly);
        std::vector<std::string> keys;
        for (const auto& [key, value] : payload) keys.push_back(key);
        // The comparison depends on order. The expected keys are listed alphabetically, so the
        // payload has to iterate in that order as well.
        EXPECT_EQ(keys, c.keys) << c.why;
    }
    TakenBoardDraft board;
    // The surrounding spaces and the line break are there to be trimmed; the expected title is the
    // bare word.
    board.title = "  Bord \n";
    board.ownerId = "me";
    board.managerIds = {"a", "me", "b"};
    auto payload = takenBoardPayload(board, "me");
    EXPECT_EQ(*payload.at("title").stringValue(), "Bord");
    EXPECT_EQ(payload.at("managerIds").arrayValue()->size(), 2u) << "the owner is no manager of their own board";
    EXPECT_FALSE(payload.contains("ownerId")) << "an unchanged owner is not sent";
    // With the owner changed, the same draft gives two results depending on the second argument:
    // "me" lets the new owner through, an empty string holds it back.
    board.ownerId = "other";
    EXPECT_TRUE(takenBoardPayload(board, "me").contains("ownerId"));
    EXPECT_FALSE(takenBoardPayload(board, "").contains("ownerId")) << "who does not own the board never hands it on";
}

TEST(TakenDeadlines, SectionsFollowTheUsersDayInTheirZone)
{
    struct Case {
        const char* why;
        const char* zone;
        system_clock::time_point now;
        const char* today;
        const char* tomorrow;
        const char* week;
    };
    // Each moment is chosen so that the local date is easy to get wrong. In the first row 10:05
    // UTC plus 14 hours is 00:05 on the 11th; in the second 23:30 UTC plus one hour is 00:30 on
    // the 29th. The week column is today plus seven days, the last day that still counts as this
    // week: from 28 February 2028 that passes the 29th and ends on 6 March.
    const Case cases[] = {
        {"Kiritimati (UTC+14) just after midnight is a day ahead of UTC", "Pacific/Kiritimati", utc(2026, 3, 10, 10, 5), "2026-03-11",
         "2026-03-12", "2026-03-18"},
        {"the last Sunday of March in Amsterdam has 23 hours", "Europe/Amsterdam", utc(2026, 3, 28, 23, 30), "2026-03-29", "2026-03-30",
         "2026-04-05"},
        {"a month end rolls over", "Europe/Amsterdam", utc(2026, 4, 30, 12, 0), "2026-04-30", "2026-05-01", "2026-05-07"},
        {"a year end rolls over", "Europe/Amsterdam", utc(2026, 12, 31, 22, 30), "2026-12-31", "2027-01-01", "2027-01-07"},
        {"a leap day", "UTC", utc(2028, 2, 28, 9, 0), "2028-02-28", "2028-02-29", "2028-03-06"},
    };
    for (const auto& c : cases) {
        const TakenCalendar calendar{QTimeZone(QByteArray(c.zone))};
        // The rules of a zone come from the time zone data available to Qt. Without them the zone
        // is invalid and the dates below would mean nothing, so the test stops here.
        ASSERT_TRUE(calendar.zone.isValid()) << c.zone;
        EXPECT_EQ(takenDayText(c.now, calendar), c.today) << c.why;
        const auto day = *takenDateFromDayText(std::string(c.today));
        // The tasks stand roughly in reverse of the expected order, so sections that merely
        // followed the input would fail. "later" is due on day eight, one past the end of the
        // week. "empty" comes last but has the earliest creation text, so it must precede
        // "nothing" within the section without deadlines. "done-late" is three days overdue yet
        // finished, and must turn up in no section.
        const std::vector<TakenTask> tasks{task("later", takenDayText(day.addDays(8)), "1"),
                                           task("nothing", std::nullopt, "2"),
                                           task("week-end", std::string(c.week), "3"),
                                           task("tomorrow", std::string(c.tomorrow), "4"),
                                           task("today", std::string(c.today), "5"),
                                           task("yesterday", takenDayText(day.addDays(-1)), "6"),
                                           task("done-late", takenDayText(day.addDays(-3)), "7", true),
                                           task("empty", std::string(), "0")};
        std::vector<std::pair<std::string, std::vector<std::string>>> shown;
        // Both the keys and the ids are collected in the order they come back, so the comparison
        // covers the order of the sections and of the tasks inside them, as well as who belongs
        // where.
        for (const auto& section : takenDeadlineSections(tasks, "", c.now, calendar)) {
            shown.emplace_back(section.key, std::vector<std::string>{});
            for (const auto& t : section.tasks) shown.back().second.push_back(t.id);
        }
        const decltype(shown) expected{{"OVERDUE", {"yesterday"}}, {"TODAY", {"today"}},   {"TOMORROW", {"tomorrow"}},
                                       {"WEEK", {"week-end"}},     {"LATER", {"later"}}, {"NO_DEADLINE", {"empty", "nothing"}}};
        EXPECT_EQ(shown, expected) << c.why;
    }
}

TEST(TakenDeadlines, DayTextsReadStrictly)
{
    // The shape is strict: ten characters, with dashes after the year and the month and numbers
    // between them. The year part is read as a number, so leading zeros give 999 and a plus sign
    // is accepted, which makes "+025" the year 25.
    const std::pair<std::optional<std::string>, std::optional<QDate>> cases[] = {
        {"2025-03-05", QDate(2025, 3, 5)}, {"2025-1-31", std::nullopt},      {"20250305xx", std::nullopt},
        {"2025/03/05", std::nullopt},      {"0999-01-02", QDate(999, 1, 2)}, {std::nullopt, std::nullopt},
        {"2025-03-05-1", std::nullopt},    {"2025-03-0x", std::nullopt},     {"+025-03-05", QDate(25, 3, 5)},
    };
    for (const auto& [text, day] : cases) EXPECT_EQ(takenDateFromDayText(text), day) << text.value_or("(none)");
    // Writing pads the year to four digits, so an early year keeps the ten-character shape that
    // reading demands.
    EXPECT_EQ(takenDayText(QDate(999, 3, 5)), "0999-03-05");
}

TEST(TakenDeadlines, DaysBeyondTheirRangeRollOverIntoTheNextOnes)
{
    // Strictness about the shape does not extend to the ranges. February 2025 has 28 days, so day
    // 30 lands two days into March; in leap year 2024 it lands one day in. Month 0 is December of
    // the year before and day 0 is the last day of the previous month. Day 99 of December is 68
    // days past the 31st: 31 for January and 28 for February leave 9 March.
    const std::pair<const char*, QDate> cases[] = {
        {"2025-02-30", QDate(2025, 3, 2)},  {"2024-02-30", QDate(2024, 3, 1)},  {"2025-13-01", QDate(2026, 1, 1)},
        {"2025-00-10", QDate(2024, 12, 10)}, {"2025-03-00", QDate(2025, 2, 28)}, {"2025-12-99", QDate(2026, 3, 9)},
    };
    for (const auto& [text, day] : cases) EXPECT_EQ(takenDateFromDayText(std::string(text)), day) << text;
}

TEST(TakenDeadlines, ADueDayFallsInTheSectionOfItsDistanceFromTheUsersToday)
{
    // 23:30 UTC on the last day of the year is already the first of January in Amsterdam.
    const TakenCalendar amsterdam{QTimeZone(QByteArray("Europe/Amsterdam"))};
    ASSERT_TRUE(amsterdam.zone.isValid());
    const auto now = utc(2026, 12, 31, 23, 30);
    // Today is 1 January 2027 here. A distance of one day is tomorrow, two to seven days is the
    // week, so the 8th still belongs to it, and the 9th, eight days off, is later. A day before
    // today is overdue even though it is still that day in UTC.
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {std::nullopt, "NO_DEADLINE"}, {"", "NO_DEADLINE"},       {"2026-12-31", "OVERDUE"}, {"2027-01-01", "TODAY"},
        {"2027-01-02", "TOMORROW"},    {"2027-01-03", "WEEK"},    {"2027-01-08", "WEEK"},    {"2027-01-09", "LATER"},
    };
    for (const auto& [due, key] : cases) EXPECT_EQ(takenDeadlineKey(due, now, amsterdam), key) << due.value_or("(none)");
}

TEST(TakenChecklists, LinesToggleAloneAndKeepTheirCarriageReturns)
{
    const std::string description = "Kop\r\n\r\n  * [X] woord\r\n- [ ]  \r\n- [ ]\n1. [ ] nummer\n-[ ] geen ruimte";
    const auto lines = takenChecklistLines(description);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[2], (TakenChecklistLine{TakenChecklistLine::Kind::item, 2, "woord", true})) << "an upper-case X is done; the line end is no part of the text";
    EXPECT_EQ(lines[3].kind, TakenChecklistLine::Kind::item);
    EXPECT_FALSE(lines[3].done);
    for (const std::size_t plain : {0u, 1u, 4u, 5u, 6u}) EXPECT_EQ(lines[plain].kind, TakenChecklistLine::Kind::text) << plain;
    // The pair is the finished items followed by the total; plain lines that look like items do
    // not raise the total.
    EXPECT_EQ(takenChecklistProgress(description), (std::pair<std::size_t, std::size_t>{1, 2}));

    // The third argument matches the item's present state in both calls, and the mark comes out
    // reversed: true yields an empty box, false a lower-case x. The carriage returns and the
    // trailing spaces must survive, since the description is compared as a whole.
    const auto toggled = takenToggleChecklistItem(description, 2, true);
    EXPECT_EQ(toggled, "Kop\r\n\r\n  * [ ] woord\r\n- [ ]  \r\n- [ ]\n1. [ ] nummer\n-[ ] geen ruimte") << "only line 2 changes";
    EXPECT_EQ(takenToggleChecklistItem(toggled, 3, false), "Kop\r\n\r\n  * [ ] woord\r\n- [x]  \r\n- [ ]\n1. [ ] nummer\n-[ ] geen ruimte");
    EXPECT_EQ(takenToggleChecklistItem(description, 0, false), description) << "a plain line stays";
}

TEST(TakenColours, TextTurnsBlackAboveTheLuminanceThreshold)
{
    // The mid-green row is the least obvious one, as it already gets black text. "zz" holds no hex
    // digits; its white text fits channels that read as 0, which is a black background.
    const std::pair<const char*, const char*> cases[] = {{"1976d2", "#ffffff"}, {"fbc02d", "#000000"}, {"d32f2f", "#ffffff"},
                                                         {"388e3c", "#000000"}, {"ffffff", "#000000"}, {"#ff880", "#000000"},
                                                         {"zz", "#ffffff"}};
    for (const auto& [colour, text] : cases) EXPECT_EQ(takenLabelTextColor(colour), text) << colour;
    // A leading hash shifts the pairs: "#ff880" reads red 0 (from "#f"), green 0xf8 and blue 0x80.
    EXPECT_EQ(takenHexByte(0, "#ff880"), 0);
    // The offset counts characters, not channels: offset 2 picks the pair "88", which is 8 * 16 +
    // 8 = 136. In the next line a single character is left at offset 4.
    EXPECT_EQ(takenHexByte(2, "ff8800"), 136);
    EXPECT_EQ(takenHexByte(4, "ff880"), 0);
    std::vector<TakenLabel> labels;
    // A new label is made from the labels that exist so far, so the list has to grow between
    // calls. Nine are needed because the palette holds eight colours; the ids must still differ
    // when a colour repeats.
    for (int i = 0; i < 9; ++i) labels.push_back(takenNewLabel(labels));
    EXPECT_EQ(labels[2].color, "fbc02d");
    EXPECT_EQ(labels[8].color, labels[0].color) << "the ninth label starts the palette again";
    EXPECT_NE(labels[8].id, labels[0].id);
}

TEST(TakenColumns, DoneColumnsShowFifteenMostRecentUnlessAllAreAsked)
{
    TakenBoard board;
    board.columns = {{"open", "Open", false}, {"done", "Klaar", true}};
    // The two counts sit on either side of the limit: 15 cards hide nothing and 16 hide one.
    for (const int count : {15, 16}) {
        std::vector<TakenTask> tasks;
        for (int i = 0; i < count; ++i) {
            auto done = task("d" + std::to_string(i));
            done.columnId = "done";
            // Starting from 11 keeps the day at two digits, up to 25, so the texts sort in the
            // same order as the dates. The first task gets no completion time, to see where it
            // ends up.
            if (i > 0) done.completedAt = "2026-01-" + std::to_string(10 + i);
            tasks.push_back(done);
        }
        const auto limited = takenColumnEntries(board, tasks, false);
        ASSERT_EQ(limited.size(), 2u);
        EXPECT_EQ(limited[1].cards.size(), 15u) << count;
        EXPECT_EQ(limited[1].hidden, count - 15) << count;
        EXPECT_EQ(limited[1].cards.front().id, "d" + std::to_string(count - 1)) << "most recently completed first";
        if (count == 16) {
            EXPECT_TRUE(std::ranges::none_of(limited[1].cards, [](const auto& t) { return t.id == "d0"; }))
                << "the one without a completion time goes last, so it is hidden";
        }
        // The last argument lifts the limit, so the sixteenth card is no longer counted as hidden.
        EXPECT_EQ(takenColumnEntries(board, tasks, true)[1].hidden, 0);
    }

    auto described = task("x");
    described.title = "Rapport";
    described.description = "Met de OUDERS bellen";
    // The term is trimmed and compared without regard to case, against the title as well as the
    // description. A term that is blank after trimming matches, so an empty search box hides
    // nothing.
    const std::pair<const char*, bool> searches[] = {{" \n ", true}, {"  RAPP\n", true}, {"ouders", true}, {"sectie", false}};
    for (const auto& [term, matches] : searches) EXPECT_EQ(takenMatchesSearch(described, term), matches) << term;
    EXPECT_TRUE(takenFilterBoardTasks({described}, "", "", true, "").empty()) << "only mine without an own id keeps nothing";
}

TEST(TakenOrderings, TiesKeepTheirInputOrderAndAnUpdateKeepsItsPlace)
{
    const auto ids = [](const std::vector<TakenTask>& tasks) {
        std::vector<std::string> result;
        for (const auto& t : tasks) result.push_back(t.id);
        return result;
    };
    // The tasks form two ties on the due date. Both a and c are due on the same day, and c was
    // created a day earlier, so it goes first. For b and d the creation time is equal too, which
    // leaves the input order to decide.
    auto a = task("a", "2026-03-02", "2026-01-02");
    auto b = task("b", std::nullopt, "2026-01-05");
    auto c = task("c", "2026-03-02", "2026-01-01");
    auto d = task("d", std::nullopt, "2026-01-05");
    EXPECT_EQ(ids(takenStableSort({a, b, c, d}, takenDeadlineOrder)), (std::vector<std::string>{"b", "d", "c", "a"}))
        << "undated first; the same day by creation; equal keys in input order";

    // Positions run from low to high: b leads with 1, and a stays ahead of c because both have 2.
    a.position = 2;
    b.position = 1;
    c.position = 2;
    EXPECT_EQ(ids(takenStableSort({a, b, c}, takenPositionOrder)), (std::vector<std::string>{"b", "a", "c"}));

    a.completedAt = "2026-02-01T10:00:00Z";
    c.completedAt = "2026-02-01T10:00:00Z";
    d.completedAt = "2026-02-03T08:00:00Z";
    // b has no completion time and is put first in the input, so it has to travel to the end. The
    // ready-made sort two lines on must agree with this ordering.
    EXPECT_EQ(ids(takenStableSort({b, a, c, d}, takenCompletionOrder)), (std::vector<std::string>{"d", "a", "c", "b"}))
        << "newest first, ties in input order, none last";
    EXPECT_EQ(ids(takenSortedByCompletion({b, a, c, d})), (std::vector<std::string>{"d", "a", "c", "b"}));

    // The copy keeps its id, and that is how the update finds the task to replace. It takes over
    // the middle place, so a card that was edited does not jump within the list.
    auto changed = c;
    changed.title = "anders";
    const auto updated = takenUpsertTask({a, c, d}, changed);
    EXPECT_EQ(ids(updated), (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(updated[1].title, "anders");
    EXPECT_EQ(ids(takenUpsertTask({a, c}, d)), (std::vector<std::string>{"a", "c", "d"})) << "an unknown task goes last";
}

TEST(TakenRecords, EveryFieldTakesPartInEquality)
{
    const auto base = task("t", "2026-03-02");
    // The base has a due date because resetting one that is absent would change nothing. Each
    // function changes a single field, so a failure names the field that equality overlooks.
    const std::vector<std::pair<const char*, std::function<void(TakenTask&)>>> changes{
        {"isNew", [](TakenTask& t) { t.isNew = true; }},
        {"updatedAt", [](TakenTask& t) { t.updatedAt = "2026-01-01"; }},
        {"dueDate absent", [](TakenTask& t) { t.dueDate.reset(); }},
        {"position", [](TakenTask& t) { t.position = 0.5; }},
        {"assignee name", [](TakenTask& t) { t.assignees = {{"p", "Piet"}}; }},
    };
    for (const auto& [name, change] : changes) {
        auto other = base;
        change(other);
        EXPECT_NE(other, base) << name;
    }
    TakenOverview overview;
    auto seen = overview;
    seen.newAssignments = 1;
    EXPECT_NE(seen, overview) << "the overview differs by its count alone";
    TakenBoard board;
    auto renamed = board;
    renamed.title = "Nieuw";
    EXPECT_NE(renamed, board) << "the same id with another title is another board";
}

// A set holds each value once, and two values that differ in any one field twice.
template <typename Record> void expectSetKeepsEveryField(const Record& base, const std::vector<std::pair<const char*, Record>>& others)
{
    for (const auto& [field, other] : others) {
        // The set needs a hash and an equality that agree: equal values must hash alike, or the
        // repeats would be stored again. Two different values with the same hash are still kept
        // apart by equality, so a weak hash does not fail here.
        const std::unordered_set<Record> set{base, other, base, other};
        EXPECT_EQ(set.size(), 2u) << field;
        // A separately built copy must fall together with the base, which rules out a hash or an
        // equality that looks at the address instead of the contents.
        EXPECT_EQ(std::unordered_set<Record>({base, Record(base)}).size(), 1u) << field;
    }
}

TEST(TakenRecords, SetsKeepApartWhatDiffersInAnyField)
{
    // In this and the following calls a variant differs from its base in exactly one field. A new
    // field in a record needs a variant of its own here.
    expectSetKeepsEveryField(TakenPerson{"p", "Piet"}, {{"id", {"q", "Piet"}}, {"name", {"p", "Pieter"}}});
    expectSetKeepsEveryField(TakenGroup{"g", "5A"}, {{"id", {"h", "5A"}}, {"name", {"g", "5B"}}});
    expectSetKeepsEveryField(TakenTarget{"s", "Noord"}, {{"id", {"t", "Noord"}}, {"name", {"s", "Zuid"}}});
    expectSetKeepsEveryField(TakenColumn{"c", "Klaar", true}, {{"id", {"d", "Klaar", true}}, {"title", {"c", "Af", true}}, {"isDone", {"c", "Klaar", false}}});
    expectSetKeepsEveryField(TakenLabel{"l", "Rood", "ff0000"},
                             {{"id", {"m", "Rood", "ff0000"}}, {"title", {"l", "Rose", "ff0000"}}, {"color", {"l", "Rood", ""}}});
}

TEST(TakenInitials, TheFirstLettersOfTheFirstTwoWordsInCapitals)
{
    // Small words such as "de" count, so "anna de vries" gives AD and not AV. The name that starts
    // with a four-byte character checks that it is not cut after its first byte. Its literals are
    // split because a hex escape takes as many hex digits as follow, and would swallow the "bc" or
    // the "D".
    const std::vector<std::pair<std::string, std::string>> cases{
        {"anna de vries", "AD"}, {"Piet", "P"}, {"", ""}, {"  \t\n ", ""}, {"  jan\tjansen ", "JJ"},
        {"\xF0\x9D\x90\x80" "bc def", "\xF0\x9D\x90\x80" "D"}, {"\u00e9lise van dam", "\u00c9V"},
        {"e\u0301mile zola", "E\u0301Z"}}; // a combining accent stays with its letter
    for (const auto& [name, initials] : cases) EXPECT_EQ(takenInitials(name), initials) << name;
}

TEST(TakenTexts, PlaceholdersAreFilledInOnePass)
{
    // The inserted text is not scanned again, so a value that itself looks like a placeholder
    // stays as it is, although "count" has a value. The lines below leave an unknown name and an
    // unclosed brace untouched.
    EXPECT_EQ(takenFilled("Voor {{board}} en {{board}}", {{"board", "{{count}}"}, {"count", "9"}}), "Voor {{count}} en {{count}}");
    EXPECT_EQ(takenFilled("{{count}} taken", {}), "{{count}} taken");
    EXPECT_EQ(takenFilled("open {{ einde", {{"x", "y"}}), "open {{ einde");
}

// Each row feeds one fresh tracker its snapshots (none: the document does not exist) and lists
// which of them count as a change.
TEST(TakenSignalRevision, ARevisionThatDiffersAppearsOrGoesAwayIsAChange)
{
    // The same revision appears as a double, as a whole number and as text, to fix what counts as
    // equal: the two numbers match, the text is treated as no revision.
    const auto three = AnyValue::map({{"rev", 3.0}});
    const auto four = AnyValue::map({{"rev", 4.0}});
    const auto whole = AnyValue::map({{"rev", AnyValue(std::int64_t{4})}});
    const auto bare = AnyValue::map({{"title", "x"}});
    const auto text = AnyValue::map({{"rev", "4"}});
    const struct {
        const char* name;
        // Pointers let a row use nullptr for a document that does not exist. The values they refer
        // to are locals above and outlive the loop.
        std::vector<const AnyValue*> snapshots;
        // One answer per snapshot. The first is false in each row, even when the document is
        // missing, so a tracker has to tell "nothing seen yet" from "seen without a revision".
        // Otherwise a revision appearing after a missing document would pass for a first snapshot
        // and go unreported.
        std::vector<bool> changes;
    } cases[] = {
        {"the first snapshot only records", {&three}, {false}},
        {"an unchanged rev", {&three, &three}, {false, false}},
        {"a new rev", {&three, &four}, {false, true}},
        {"a whole number equal to the double", {&four, &whole}, {false, false}},
        {"a rev that goes away, then comes back", {&three, nullptr, nullptr, &three}, {false, true, false, true}},
        {"a missing document first, then a rev", {nullptr, &three}, {false, true}},
        {"a field without rev is a missing rev", {&three, &bare, nullptr}, {false, true, false}},
        {"a rev that is no number is a missing rev", {&text, &bare, &four}, {false, false, true}},
    };
    for (const auto& row : cases) {
        TakenSignalRevision tracker;
        std::vector<bool> changes;
        // The calls must run in snapshot order on one tracker, since an answer depends on what the
        // previous call stored. For 3, gone, gone, 3 the stored state changes at the second and
        // fourth steps, while the third repeats the absence and reports nothing.
        for (const auto* snapshot : row.snapshots)
            changes.push_back(takenRevisionWatch(snapshot, tracker));
        EXPECT_EQ(changes, row.changes) << row.name;
    }
}

} // namespace
} // namespace Korvane
