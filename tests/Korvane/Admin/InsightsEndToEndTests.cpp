// The console's AI alerts and weekly reports against korvane-backend over the REST client with the
// demo seed: the list's loads and selection, one alert's fetch, changes and chat, the report read
// into lines, and a school administrator's reports kept to his schools.

#include "Korvane/Admin/AdminTestFixture.h"
#include "Korvane/Admin/Policy/AiPolicyModel.h"
#include "Korvane/Admin/Policy/InsightsList.h"

#include "CloudBackend/Server/GroupFunctions.h"
#include "CloudBackend/Server/TeacherOversightFunctions.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;
using M = InsightMap;

// Runs the console's list and detail models against a served backend, without widgets. The fixture
// adds the functions to the backend, signs in, then opens and loads the model that `InsightsList`
// and `AlertDetail` share; errors and notices are read from that model, not from the callbacks.
// Replies arrive on the event loop, so a test starts a call and spins until its callback or the
// loading flag says it is over. The table of weekly report lines needs none of this and runs on
// plain maps.
class InsightsEndToEnd : public AdminTesting::AdminEndToEndTest {
protected:
    void serveFunctions() override
    {
        AdminEndToEndTest::serveFunctions();
        CloudBackend::registerGroupFunctions(*served.local);
        CloudBackend::registerTeacherOversightFunctions(*served.local);
    }
    void SetUp() override
    {
        // A fatal failure inside a helper returns from that helper alone; the wrapper makes it end
        // SetUp too, before a model is opened for nobody.
        ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::demoBoard));
        openModel();
        ASSERT_TRUE(loadModel());
    }
    // Reduces records to their ids in list order, so one comparison checks both which records are
    // there and how they are sorted.
    static std::vector<std::string> ids(const std::vector<NativeInsightRecord>& records)
    {
        std::vector<std::string> out;
        for (const auto& record : records) out.push_back(record.id);
        return out;
    }
    // Waits for the callback of this very load. ASSERT needs a void function, so callers wrap the
    // call to stop when it fails.
    void loadOf(InsightsList& list)
    {
        bool done = false;
        list.load([&] { done = true; });
        ASSERT_TRUE(spinUntil([&] { return done; }));
    }
    // Fetches the stored alert past any `AlertDetail`, for comparison with what a detail shows.
    // The outer optional tells that the reply came, the inner result whether it succeeded. On
    // failure the record comes back empty, which a caller can see by its empty id.
    NativeInsightRecord alert(const std::string& id)
    {
        std::optional<AdminResult<NativeInsightRecord>> fetched;
        getAiAlert(*model, id, [&](auto reply) { fetched = std::move(reply); });
        EXPECT_TRUE(spinUntil([&] { return fetched.has_value(); }));
        EXPECT_TRUE(fetched && *fetched) << id;
        return fetched && *fetched ? **fetched : NativeInsightRecord{};
    }
    // False has two sources: the change was refused before sending, in which case `done` is not
    // waited for, or the backend's reply was a failure. A test that must tell them apart calls the
    // change itself.
    bool applied(AlertDetail&, const std::function<bool(std::function<void(bool)>)>& change)
    {
        std::optional<bool> done;
        if (!change([&](bool ok) { done = ok; })) return false;
        EXPECT_TRUE(spinUntil([&] { return done.has_value(); }));
        return done.value_or(false);
    }
};

TEST_F(InsightsEndToEnd, TheAlertListFiltersSelectsAndChangesInBulk)
{
    InsightsList list(*model, false);
    EXPECT_EQ(list.filters(), (M{{"status", AnyValue("open")}, {"severity", AnyValue("alle")}, {"limit", AnyValue(200)}}));
    ASSERT_NO_FATAL_FAILURE(loadOf(list));
    ASSERT_FALSE(list.error()) << *list.error();
    EXPECT_EQ(ids(list.records()), (std::vector<std::string>{"melding-2", "melding-1"})) << "the open ones, newest first";

    // A filter changed while a load runs: only the second reply fills the list.
    list.setStatus("alle");
    // The second filter is set before the event loop has delivered the first reply. If that late
    // reply were taken, the list would hold all six alerts instead of melding-5 alone.
    EXPECT_TRUE(list.loading());
    list.setStatus("afgehandeld");
    ASSERT_TRUE(spinUntil([&] { return !list.loading(); }));
    EXPECT_EQ(ids(list.records()), (std::vector<std::string>{"melding-5"}));

    list.setStatus("alle");
    ASSERT_TRUE(spinUntil([&] { return !list.loading(); }));
    ASSERT_EQ(list.records().size(), 6U);
    // Select-all ticks what the search shows; ticks hidden by the search stay and unequal the sets.
    list.setSearch("  KLAS 1a ");
    // The search text is trimmed as well: "  KLAS 1a " finds "Klas 1A".
    EXPECT_EQ(list.visible().size(), 6U) << "the group name is searched, case ignored";
    list.setSearch("gedicht");
    ASSERT_EQ(ids(list.visible()), (std::vector<std::string>{"melding-3"}));
    // With one row shown, this ticks melding-3 and leaves the five hidden alerts alone.
    list.toggleSelectAll();
    EXPECT_TRUE(list.allVisibleSelected());
    list.setSearch("emma.visser");
    // `allVisibleSelected` compares the set of ticks with the set of shown rows. This search shows
    // melding-3 again, the one that is ticked, so the two are equal.
    EXPECT_TRUE(list.allVisibleSelected()) << "the user's address is searched";
    list.setSearch("");
    // One tick against six shown rows is unequal, so the next toggle ticks all six instead of
    // clearing.
    EXPECT_FALSE(list.allVisibleSelected());
    list.toggleSelectAll();
    EXPECT_EQ(list.selectedIDs().size(), 6U);
    list.setSearch("nothing like this");
    EXPECT_TRUE(list.visible().empty());
    // Six ticks remain while nothing is shown, so the sets differ.
    EXPECT_FALSE(list.allVisibleSelected());
    // Ticks are kept by id, so they can be taken away while the search hides the rows.
    for (const auto& id : ids(list.records())) list.setSelected(id, false);
    EXPECT_TRUE(list.allVisibleSelected()) << "nothing shown and nothing ticked are the same set";
    list.setSearch("");

    // The bulk status is allowed only when every ticked alert may take it.
    struct Case {
        std::vector<std::string> ticked;
        std::string status;
        bool allowed;
    };
    // melding-5 is handled and can go back to in_behandeling but not to gezien. melding-1 is open
    // and could be handled, yet one ticked alert that may not, melding-6, blocks the whole change.
    // An empty selection allows nothing.
    for (const auto& test : std::vector<Case>{{{"melding-5"}, "gezien", false},
                                              {{"melding-5"}, "in_behandeling", true},
                                              {{"melding-1", "melding-5"}, "in_behandeling", true},
                                              {{"melding-1", "melding-6"}, "afgehandeld", false},
                                              {{}, "gezien", false}}) {
        // Sets the tick of all six rows, on or off, so nothing of the previous case is left.
        for (const auto& id : ids(list.records())) list.setSelected(id, std::ranges::find(test.ticked, id) != test.ticked.end());
        list.setBulkStatus(test.status);
        EXPECT_EQ(list.canMoveToBulkStatus(), test.allowed) << test.ticked.size() << " → " << test.status;
    }
    for (const auto& id : ids(list.records())) list.setSelected(id, id == "melding-1" || id == "melding-2");
    list.setBulkStatus("gezien");
    std::optional<bool> bulk;
    // The return value tells that the change was sent, the callback how it ended. The list is read
    // again afterwards, so the wait covers both.
    ASSERT_TRUE(list.applyBulkStatus([&](bool ok) { bulk = ok; }));
    ASSERT_TRUE(spinUntil([&] { return bulk.has_value() && !list.loading(); }));
    ASSERT_TRUE(*bulk) << model->error().value_or("");
    // A successful change clears the ticks, so the count in the notice, 2, cannot be read from the
    // selection any more.
    EXPECT_TRUE(list.selectedIDs().empty());
    EXPECT_EQ(model->notice(), adminLocalized("ADMIN.AI_ALERTS.BULK_UPDATED", {{"count", "2"}}));
    // The filter still stands at "alle", which is why the changed alerts stay in the list; under
    // "open" they would have left it.
    const auto seen = std::ranges::count_if(list.records(), [](const NativeInsightRecord& record) { return record.status() == "gezien"; });
    EXPECT_EQ(seen, 3) << "the reload shows the two changed ones beside the seeded one";
}

TEST_F(InsightsEndToEnd, AnAlertsChangesComeBackFromTheBackendAndBadNotesAreNeverSent)
{
    InsightsList list(*model, false);
    ASSERT_NO_FATAL_FAILURE(loadOf(list));
    const auto open = std::ranges::find(list.records(), std::string("melding-1"), &NativeInsightRecord::id);
    ASSERT_NE(open, list.records().end());
    AlertDetail detail(*model, *open);
    // A new detail counts as loading before `loadAlert` is called; it already holds the list's
    // record, while `current()` waits for the fetched one.
    EXPECT_TRUE(detail.loading());
    bool fetched = false;
    detail.loadAlert([&] { fetched = true; });
    ASSERT_TRUE(spinUntil([&] { return fetched; }));
    ASSERT_TRUE(detail.current());
    // An open alert may go to any of the four other statuses, and its own is not offered.
    EXPECT_EQ(detail.statusChoices(), (std::vector<std::string>{"gezien", "in_behandeling", "afgehandeld", "vals_positief"}));

    ASSERT_TRUE(applied(detail, [&](auto done) { return detail.changeStatus("afgehandeld", done); })) << model->error().value_or("");
    EXPECT_EQ(detail.shown().status(), "afgehandeld");
    EXPECT_EQ(detail.statusChoices(), (std::vector<std::string>{"in_behandeling"}));
    EXPECT_TRUE(detail.assignAllowed());
    // Taking the alert also moves it on: the choices afterwards leave out in_behandeling, whereas
    // the handled alert offered nothing else.
    ASSERT_TRUE(applied(detail, [&](auto done) { return detail.assignToSelf(done); }));
    EXPECT_EQ(insightText(detail.shown().data, "ownerEmail"), "bestuur@demoschool.test");
    EXPECT_EQ(detail.statusChoices(), (std::vector<std::string>{"gezien", "afgehandeld", "vals_positief"}));

    // Notes: exactly 1,000 UTF-16 units go; one more, a blank one or 999 plus an astral character do not.
    struct Case {
        std::string note;
        bool addable;
    };
    // The character after the letters takes four bytes in UTF-8 but two UTF-16 units. 999 + 2 =
    // 1001 is refused, though it is 1,000 characters; 998 + 2 = 1000 passes, though it is 1,002
    // bytes. Counting bytes or characters would fail one of the two cases.
    for (const auto& test : std::vector<Case>{{std::string(1001, 'a'), false},
                                              {std::string(999, 'a') + "\xF0\x9F\x98\x80", false},
                                              {" \n\t ", false},
                                              {std::string(998, 'a') + "\xF0\x9F\x98\x80", true}}) {
        detail.setNote(test.note);
        EXPECT_EQ(detail.noteAddable(), test.addable) << detail.noteLength();
        if (!test.addable) {
            EXPECT_FALSE(detail.addNote()) << "refused before sending";
            EXPECT_EQ(detail.note(), test.note) << "the edit stays";
        }
    }
    // Counted here because the status change and the assignment above may have left entries of
    // their own; the test then asks for exactly one more.
    const auto trailBefore = (*AnyValue(detail.shown().data)["auditTrail"]).arrayValue()->size();
    detail.setNote(std::string(1000, 'n'));
    ASSERT_TRUE(applied(detail, [&](auto done) { return detail.addNote(done); }));
    EXPECT_TRUE(detail.note().empty()) << "a sent note empties the field";
    const AnyValue trail = *AnyValue(detail.shown().data)["auditTrail"];
    ASSERT_EQ(trail.arrayValue()->size(), trailBefore + 1);
    // New entries go to the end of the trail.
    EXPECT_EQ(*trail.arrayValue()->back()["note"], AnyValue(std::string(1000, 'n')));
    // Compares the whole record with a fresh fetch, so a detail that merely patched its own copy
    // would be found out.
    EXPECT_EQ(detail.shown(), alert("melding-1")) << "the shown record is the stored one";

    // A change over a stale stamp is refused with the backend's words; the shown record stays.
    NativeInsightRecord stale = detail.shown();
    // The stamp is the version the change is based on. One older than the stored alert's makes the
    // backend refuse, so a change made meanwhile by someone else is not overwritten.
    stale.data["updatedAt"] = AnyValue("2020-01-01T00:00:00.000Z");
    AlertDetail old(*model, stale);
    old.setNote("Nog een notitie");
    EXPECT_FALSE(applied(old, [&](auto done) { return old.addNote(done); }));
    EXPECT_EQ(model->error(), adminLocalized("ADMIN.AI_ALERTS.STALE"));
    // The note is emptied on success alone, so the text can be sent again after a refusal.
    EXPECT_EQ(old.note(), "Nog een notitie");
    EXPECT_FALSE(old.current());

    // Without a readable stamp nothing is sent at all.
    NativeInsightRecord unstamped = detail.shown();
    unstamped.data.erase("updatedAt");
    AlertDetail blind(*model, unstamped);
    // The refused change above left its message in the shared model. It is cleared first, so that
    // an error found below could only come from these two calls.
    model->setError(std::nullopt);
    EXPECT_FALSE(blind.changeStatus("gezien"));
    EXPECT_FALSE(blind.assignToSelf());
    EXPECT_FALSE(model->error());

    bool chatDone = false;
    // The chat is a separate call; `messages()` stays empty until it has been loaded.
    detail.loadChat([&] { chatDone = true; });
    ASSERT_TRUE(spinUntil([&] { return chatDone; }));
    ASSERT_TRUE(detail.messages()) << detail.error().value_or("");
    EXPECT_FALSE(detail.messages()->empty()) << "the seeded chat of the alert";
}

TEST_F(InsightsEndToEnd, TheWeeklyReportsOfALevelReadIntoLines)
{
    InsightsList list(*model, true);
    EXPECT_EQ(list.filters(), (M{{"scopeType", AnyValue("school")}, {"limit", AnyValue(100)}}));
    ASSERT_NO_FATAL_FAILURE(loadOf(list));
    ASSERT_EQ(ids(list.records()), (std::vector<std::string>{"hoofdlocatie-2026-w11"}));
    const auto lines = WeeklyReportLines::of(list.records().front());
    EXPECT_EQ(lines.title, "Demoschool Hoofdlocatie");
    EXPECT_EQ(lines.dates.size(), 3U);
    using Count = std::pair<std::string, std::int64_t>;
    // Conversations, active students and alerts are listed even when the record lacks them. The
    // guided conversations stand here because this report has that field; the message and active
    // day counts are left out because it does not.
    EXPECT_EQ(lines.counts, (std::vector<Count>{{"ADMIN.WEEKLY_REPORTS.CONVERSATIONS", 88},
                                                {"GROUPS_DASHBOARD.GUIDED_CONVERSATIONS", 31},
                                                {"ADMIN.WEEKLY_REPORTS.ACTIVE_STUDENTS", 27},
                                                {"ADMIN.WEEKLY_REPORTS.ALERTS", 4}}));
    // A line reads name, count and, in brackets, the change; a rise of 7 gets no plus sign.
    EXPECT_EQ(WeeklyReportLines::itemLine(lines.topics.front()), "procenten: 19 (7)");

    // Setting the scope starts a new load by itself. The two weeks come back newest first.
    list.setScopeType("groep");
    ASSERT_TRUE(spinUntil([&] { return !list.loading(); }));
    EXPECT_EQ(ids(list.records()), (std::vector<std::string>{"klas-1a-2026-w11", "klas-1a-2026-w10"}));
    // A list opened for one scope starts with it instead of the default "school"; nothing has to
    // be loaded to see that.
    InsightsList based(*model, true, {{"scopeType", AnyValue("groep")}});
    EXPECT_EQ(based.filters().at("scopeType"), AnyValue("groep")) << "the base filters win";
}

TEST(WeeklyReportLinesTable, ReadsWhatThereIsAndFallsBackToZero)
{
    const auto items = [](std::initializer_list<M> elements) {
        AnyValue::Array out;
        for (const auto& element : elements) out.emplace_back(element);
        return AnyValue(out);
    };
    struct Case {
        const char* name;
        M data;
        std::size_t counts;
        std::size_t dates;
        std::size_t severities;
        std::int64_t conversations;
    };
    // Three counts are fixed and three more appear when their key is present, whatever its type,
    // hence 6 with a text as `messageCount`. Dates that cannot be read are dropped: of start, end
    // and creation two remain, and a `_seconds` that is a text leaves one of two. A severity map,
    // even an empty one, gives four lines; a text gives none.
    const std::vector<Case> cases{
        {"bare", {}, 3, 0, 0, 0},
        {"optional counts, even of another type", {{"guidedConversationCount", AnyValue(2)}, {"messageCount", AnyValue("x")}, {"activeDayCount", AnyValue(5)}}, 6, 0, 0, 0},
        {"a fraction is cut", {{"conversationCount", AnyValue(2.9)}}, 3, 0, 0, 2},
        {"fractional seconds and an unreadable end",
         {{"periodStart", AnyValue("2026-03-09T00:00:00.250Z")}, {"periodEnd", AnyValue("next week")}, {"generatedAt", AnyValue("2026-03-16T06:00:00Z")}}, 3, 2, 0, 0},
        {"a stored time as the backend sends it",
         {{"periodStart", AnyValue(M{{"_seconds", AnyValue(1773014400)}, {"_nanoseconds", AnyValue(0)}})},
          {"periodEnd", AnyValue(M{{"_seconds", AnyValue("soon")}})}}, 3, 1, 0, 0},
        {"an empty severity map shows all four", {{"alertsBySeverity", AnyValue(M{})}}, 3, 0, 4, 0},
        {"severities that are no map show none", {{"alertsBySeverity", AnyValue("hoog")}}, 3, 0, 0, 0},
    };
    for (const auto& test : cases) {
        const auto lines = WeeklyReportLines::of({"r1", test.data});
        EXPECT_EQ(lines.counts.size(), test.counts) << test.name;
        EXPECT_EQ(lines.dates.size(), test.dates) << test.name;
        EXPECT_EQ(lines.severities.size(), test.severities) << test.name;
        EXPECT_EQ(lines.counts.front().second, test.conversations) << test.name;
        // Without a scope name the title is the record's id.
        EXPECT_EQ(lines.title, "r1") << test.name;
    }
    const auto lines = WeeklyReportLines::of(
        {"r2", {{"topics", items({{{"name", AnyValue("breuken")}, {"count", AnyValue(12)}, {"change", AnyValue(-2)}},
                                  {{"name", AnyValue("gedichten")}, {"count", AnyValue(3)}}})},
                {"alertsBySeverity", AnyValue(M{{"hoog", AnyValue(2)}})},
                {"alerts", items({{{"themeName", AnyValue("Welzijn")}, {"summary", AnyValue("Alleen")}}})}}});
    ASSERT_EQ(lines.topics.size(), 2U);
    EXPECT_EQ(WeeklyReportLines::itemLine(lines.topics[0]), "breuken: 12 (-2)");
    EXPECT_EQ(WeeklyReportLines::itemLine(lines.topics[1]), "gedichten: 3");
    // The severities keep a fixed order from low to urgent, so index 2 is "hoog" with its 2, and
    // the urgent one after it is filled in with 0.
    EXPECT_EQ(lines.severities[2], (std::pair<std::string, std::int64_t>{"ADMIN.AI_POLICY.SEVERITY_HIGH", 2}));
    EXPECT_EQ(lines.severities[3].second, 0);
    EXPECT_EQ(lines.alerts, (std::vector<WeeklyReportLines::Alert>{{"Welzijn", "Alleen"}}));
    // The names run from school to group; a missing one leaves no separator behind.
    EXPECT_EQ(insightHierarchyLine({{"groepName", AnyValue("Klas 1A")}}), "Klas 1A");
    EXPECT_EQ(insightHierarchyLine({{"schoolName", AnyValue("Demoschool")}, {"groepName", AnyValue("Klas 1A")}}), "Demoschool · Klas 1A");
}

// A teacher is no console admin, yet may change an alert: the change goes and its returned record
// is taken over.
class InsightsEndToEndAsTeacher : public InsightsEndToEnd {
protected:
    // Replaces the parent's SetUp instead of extending it, as that one signs in the board. The
    // model is opened but not loaded.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::demoTeacher));
        openModel();
    }
};

TEST_F(InsightsEndToEndAsTeacher, ATeacherChangesAnAlert)
{
    // Makes sure of the premise: with an account that may open the console the test would prove
    // nothing about teachers.
    ASSERT_FALSE(model->canOpen());
    const auto stored = alert("melding-1");
    ASSERT_FALSE(stored.id.empty());
    AlertDetail detail(*model, stored);
    // The detail has not been loaded here; the record fetched above, with its stamp, is enough to
    // send a change.
    ASSERT_TRUE(applied(detail, [&](auto done) { return detail.changeStatus("gezien", done); })) << model->error().value_or("");
    EXPECT_FALSE(model->error());
    EXPECT_EQ(detail.shown().status(), "gezien");
    EXPECT_EQ(detail.shown(), alert("melding-1")) << "the shown record is the stored one";
}

TEST_F(InsightsEndToEnd, ASchoolAdministratorSeesTheReportsOfHisSchoolsOnly)
{
    // The seed has a single school report, so a second school gets one here; otherwise the board
    // and the school administrator would see the same list.
    auto db = served.local->firestore("demoschool");
    ASSERT_TRUE(db->document("weeklyAiReports/bijlocatie-2026-w11")
                    .set({{"scopeType", AnyValue("school")}, {"scopeId", AnyValue("bijlocatie")}, {"scopeName", AnyValue("Bijlocatie")},
                          {"generatedAt", AnyValue("2026-03-16T06:20:00Z")}}));
    // Calls the backend's function directly, so that it is the backend and not the console's list
    // that keeps the reports apart. A failed call also gives an empty list, but the EXPECT reports
    // it, so emptiness alone is not mistaken for a refusal.
    const auto reports = [](const std::shared_ptr<CloudBackend::Functions>& functions, const char* scope) {
        std::vector<std::string> out;
        const auto reply = functions->call("listWeeklyAiReports",
                                           AnyValue(M{{"tenant", AnyValue("demoschool")},
                                                      {"filters", AnyValue(M{{"scopeType", AnyValue(scope)}, {"limit", AnyValue(100)}})}}),
                                           std::chrono::seconds(30), {});
        EXPECT_TRUE(reply) << (reply ? "" : reply.error().message);
        if (reply)
            if (const auto* list = (*reply)["reports"]; list && list->arrayValue())
                for (const auto& report : *list->arrayValue()) out.push_back(*report["id"]->stringValue());
        return out;
    };
    const auto board = rest->functions("europe-west1");
    EXPECT_EQ(reports(board, "school"), (std::vector<std::string>{"bijlocatie-2026-w11", "hoofdlocatie-2026-w11"}));
    const auto reached = schoolAdminFunctions("schooladmin@demoschool.test", true);
    ASSERT_NE(reached, nullptr);
    EXPECT_EQ(reports(reached, "school"), (std::vector<std::string>{"hoofdlocatie-2026-w11"}));
    // A group's record is scoped to the group, not to a school, so the backend has to find the
    // school through the group before it can let the report through.
    EXPECT_EQ(reports(reached, "groep"), (std::vector<std::string>{"klas-1a-2026-w11", "klas-1a-2026-w10"}))
        << "a group's report belongs to the school of its group";
    const auto unplaced = schoolAdminFunctions("zonderschool@demoschool.test", false);
    ASSERT_NE(unplaced, nullptr);
    // The call itself succeeds; having no school gives an empty list, not an error.
    EXPECT_TRUE(reports(unplaced, "school").empty()) << "no staff record, no school in reach";
}

} // namespace
} // namespace Korvane::Admin
