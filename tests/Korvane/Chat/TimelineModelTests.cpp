// The timeline's models: the diff of store snapshots into row changes, the height index, the
// pacing of streaming updates and the run progress line's rules.

#include "Korvane/Chat/RunProgress.h"
#include "Korvane/Chat/TimelineHeightIndex.h"
#include "Korvane/Chat/TimelineModel.h"
#include "Korvane/Chat/UpdateCoalescer.h"

#include "Korvane/KorvaneTests.h"

#include "support/ManualClock.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <random>

namespace Korvane {
namespace {

using namespace std::chrono_literals;

// Builds the message from its id alone unless a response is given, so two calls with the same id
// compare equal. The diff tests rely on this: whatever they do not edit must count as unchanged.
ChatMessage message(std::string id, std::string response = "answer")
{
    ChatMessage made;
    made.id = std::move(id);
    // The prompt is built from made.id because the parameter has just been moved from.
    made.prompt = "prompt of " + made.id;
    made.response = std::move(response);
    made.status = "afgerond";
    return made;
}

std::vector<ChatMessage> messages(std::initializer_list<const char*> ids)
{
    std::vector<ChatMessage> list;
    for (const auto* id : ids) list.push_back(message(id));
    return list;
}

// Reads the ids through the rows and not from the list that was applied, so the result shows the
// order the model itself holds.
std::vector<std::string> ids(const TimelineModel& model)
{
    std::vector<std::string> list;
    for (int i = 0; i < model.rowCount(); ++i) list.push_back(model.row(i).message().id);
    return list;
}

// The four values of expected stand for inserted, removed, changed and reset, in that order.
struct DiffCase {
    const char* name;
    std::vector<ChatMessage> before;
    std::vector<ChatMessage> after;
    TimelineModel::Diff expected;
};

TEST(TimelineModel, SnapshotsBecomeTheSmallestRowChanges)
{
    KorvaneTests::coreApplication();
    auto edited = messages({"a", "b", "c"});
    edited[1].response = "a longer answer";
    auto statusOnly = messages({"a", "b", "c"});
    statusOnly[2].status = "error";
    // A replaced message counts as one removal plus one insertion, as its id is a different one.
    // Known messages in a new order are reported as a reset with the counts at zero, since no set
    // of insertions, removals and changes describes the move.
    const std::vector<DiffCase> cases{
        {"the same snapshot again", messages({"a", "b", "c"}), messages({"a", "b", "c"}), {0, 0, 0, false}},
        {"a message appended", messages({"a", "b"}), messages({"a", "b", "c"}), {1, 0, 0, false}},
        {"older messages loaded above", messages({"c", "d"}), messages({"a", "b", "c", "d"}), {2, 0, 0, false}},
        {"one answer grew", messages({"a", "b", "c"}), edited, {0, 0, 1, false}},
        {"only a status changed", messages({"a", "b", "c"}), statusOnly, {0, 0, 1, false}},
        {"the tail deleted by a restore", messages({"a", "b", "c", "d"}), messages({"a", "b"}), {0, 2, 0, false}},
        {"one in the middle replaced", messages({"a", "b", "c"}), messages({"a", "x", "c"}), {1, 1, 0, false}},
        {"known messages reordered", messages({"a", "b", "c"}), messages({"c", "a", "b"}), {0, 0, 0, true}},
        // A repeated id keeps its first turn, so every row stays addressable by its id.
        {"a duplicate id", messages({"a"}), messages({"a", "b", "a"}), {1, 0, 0, false}},
        {"everything gone", messages({"a", "b"}), {}, {0, 2, 0, false}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        TimelineModel model;
        // The tester follows the model's signals and stops the run as soon as they disagree with
        // its rows. It is attached before the first apply so that it sees both snapshots go in.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.apply(entry.before);
        // Only the second apply is judged; the first merely brings the model to the starting
        // state.
        const auto diff = model.apply(entry.after);
        EXPECT_EQ(diff.inserted, entry.expected.inserted);
        EXPECT_EQ(diff.removed, entry.expected.removed);
        EXPECT_EQ(diff.changed, entry.expected.changed);
        EXPECT_EQ(diff.reset, entry.expected.reset);
        // Rebuilds the expected rows by keeping the first occurrence of each id: a, b, a becomes
        // a, b. For those first occurrences the row must also equal the message in the new
        // snapshot.
        std::vector<std::string> expectedIds;
        for (const auto& item : entry.after)
            if (std::find(expectedIds.begin(), expectedIds.end(), item.id) == expectedIds.end()) {
                expectedIds.push_back(item.id);
                const auto index = model.indexOf(item.id);
                ASSERT_TRUE(index);
                EXPECT_EQ(model.row(*index).message(), item);
            }
        EXPECT_EQ(ids(model), expectedIds);
        // Goes the other way, from row to id and back to the same row, which would fail if the
        // lookup by id kept positions from before the change.
        for (int i = 0; i < model.rowCount(); ++i) EXPECT_EQ(model.indexOf(model.row(i).message().id), i);
    }
}

TEST(TimelineModel, AStreamedAnswerChangesOnlyItsRow)
{
    KorvaneTests::coreApplication();
    TimelineModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto list = messages({"a", "b", "c"});
    list[2].status = "streaming";
    list[2].response = "";
    model.apply(list);
    // The spies are created after the first apply, so its insertions are not counted.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    for (const auto* text : {"Hal", "Hallo", "Hallo daar"}) {
        // The list stays the same in each pass and still holds an empty response; the text shown
        // comes from the live answer alone.
        model.apply(list, TimelineModel::LiveAnswer{"c", text});
        EXPECT_EQ(model.row(2).message().response, text);
        EXPECT_TRUE(model.row(2).streaming);
    }
    ASSERT_EQ(changed.size(), 3);
    for (const auto& signal : changed) {
        // The first two signal arguments are the corners of the changed range. Both must be row 2,
        // or a view would also refresh the rows above the answer.
        EXPECT_EQ(signal[0].toModelIndex().row(), 2);
        EXPECT_EQ(signal[1].toModelIndex().row(), 2);
    }
    EXPECT_EQ(inserted.size(), 0);
    // The run ends and the stored answer arrives: the overlay is gone and the row is the message.
    list[2].response = "Hallo daar";
    list[2].status = "afgerond";
    // The text is the same as the last streamed one, yet the row counts as changed because its
    // status differs and it no longer streams.
    EXPECT_EQ(model.apply(list).changed, 1);
    EXPECT_FALSE(model.row(2).streaming);
    EXPECT_FALSE(model.row(0).streaming);
}

TEST(TimelineModel, OnlyTheLiveAnswerMoves)
{
    KorvaneTests::coreApplication();
    TimelineModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto list = messages({"a", "b", "c"});
    model.apply(list);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Returns the rows changed since the previous call and empties the spy, so each expectation
    // below covers only the steps just before it.
    const auto rowsOf = [&] {
        std::vector<int> rows;
        for (const auto& signal : changed) rows.push_back(signal[0].toModelIndex().row());
        changed.clear();
        return rows;
    };
    model.applyLive(TimelineModel::LiveAnswer{"c", "Hal"});
    model.applyLive(TimelineModel::LiveAnswer{"c", "Hallo"});
    model.applyLive(TimelineModel::LiveAnswer{"c", "Hallo"});
    // Three calls but two signals: the third repeats "Hallo" and must not make the view lay the
    // row out again.
    EXPECT_EQ(rowsOf(), (std::vector<int>{2, 2})) << "an unchanged answer touches nothing";
    EXPECT_EQ(model.row(2).message().response, "Hallo");
    // The next run answers another message: the first goes back to what is stored.
    model.applyLive(TimelineModel::LiveAnswer{"b", "Nieuw"});
    // One call touches two rows. Row 2 drops its overlay first, then row 1 takes the new one;
    // without the first signal the view would keep showing "Hallo" where the stored answer
    // belongs.
    EXPECT_EQ(rowsOf(), (std::vector<int>{2, 1}));
    EXPECT_EQ(model.row(2).message(), list[2]);
    EXPECT_FALSE(model.row(2).streaming);
    EXPECT_EQ(model.row(1).message().response, "Nieuw");
    // No live answer means that the run is over. Only the row that had the overlay is reported,
    // and it equals its stored message again.
    model.applyLive(std::nullopt);
    EXPECT_EQ(rowsOf(), std::vector<int>{1});
    EXPECT_EQ(model.row(1).message(), list[1]);
    // A full snapshot with the overlay, then a live step: the overlay is kept.
    model.apply(list, TimelineModel::LiveAnswer{"a", "Een"});
    model.applyLive(TimelineModel::LiveAnswer{"a", "Een twee"});
    EXPECT_EQ(model.row(0).message().response, "Een twee");
    // An overlay that came in with a full snapshot is removed in the same way as one set by
    // applyLive.
    model.applyLive(std::nullopt);
    EXPECT_EQ(model.row(0).message(), list[0]);
}

// A chat run's row shows what the run has thought, logged and planned so far, in place of what is
// stored; a workflow's run leaves the stored message as it is, still as a running turn.
TEST(TimelineModel, TheLiveRowShowsTheRunsReasoningStepsAndPlan)
{
    KorvaneTests::coreApplication();
    DesktopAgent::AgentTimelineStep note;
    note.id = "n1";
    note.label = "Rooster gelezen";
    note.kind = DesktopAgent::AgentTimelineStep::Kind::note;
    DesktopAgent::AgentPlan plan;
    plan.goal = "Rooster nakijken";
    // Both kinds of run get the same live data, so any difference in what the row shows comes from
    // the workflow flag alone.
    for (const bool workflow : {false, true}) {
        TimelineModel model;
        auto list = messages({"a", "b"});
        // Stored reasoning is needed to tell the two apart: a chat run must cover it with "Eerst
        // lezen", a workflow's run must leave it visible.
        list[1].editReasoning() = "opgeslagen";
        model.apply(list);
        // In order: the message id, the answer, the reasoning, the steps, the plan and whether a
        // workflow runs. The same value is used in both passes, so the two ways of applying it
        // must give the same row.
        TimelineModel::LiveAnswer live{"b", "Hal", "Eerst lezen", {note}, plan, workflow};
        for (int pass = 0; pass < 2; ++pass) {
            // The first pass overlays a whole snapshot, the second only the live answer.
            if (pass == 0) model.apply(list, live);
            else model.applyLive(live);
            const auto& shown = model.row(1).message();
            EXPECT_TRUE(model.row(1).streaming) << workflow << pass;
            EXPECT_EQ(model.row(1).workflowRun, workflow) << workflow << pass << ": the row is told whose run it is";
            EXPECT_EQ(shown.response, workflow ? "answer" : "Hal") << workflow << pass;
            EXPECT_EQ(shown.reasoning(), workflow ? "opgeslagen" : "Eerst lezen") << workflow << pass;
            // The stored message has neither steps nor a plan, so for a workflow both must remain
            // empty even though the live answer carries them.
            EXPECT_EQ(shown.steps().size(), workflow ? 0u : 1u) << workflow << pass;
            EXPECT_EQ(shown.plan().has_value(), !workflow) << workflow << pass;
        }
        model.applyLive(std::nullopt);
        // Comparing the whole message shows that nothing of the overlay is left behind, and the
        // workflow mark is cleared with it.
        EXPECT_EQ(model.row(1).message(), list[1]) << workflow;
        EXPECT_FALSE(model.row(1).workflowRun) << workflow;
    }
}

// A row is a stored message: a running turn the store has not read back yet adds none, and once it
// has, the turn's row shows the answer as it streams.
TEST(TimelineModel, ARunningTurnShowsOnlyOnceTheStoreHasReadItsMessage)
{
    KorvaneTests::coreApplication();
    TimelineModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto list = messages({"a", "b"});
    model.apply(list);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The empty text is included because a turn without a single word yet must not add an empty
    // row either.
    for (const auto* text : {"", "Hal", "Hallo"}) {
        model.applyLive(TimelineModel::LiveAnswer{"c", text});
        EXPECT_EQ(ids(model), (std::vector<std::string>{"a", "b"})) << text;
    }
    // A full snapshot obeys the same rule as applyLive: a live answer whose id is not in the list
    // is left out, and the last stored row is not taken for the running one.
    model.apply(list, TimelineModel::LiveAnswer{"c", "Hallo daar"});
    EXPECT_EQ(ids(model), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(model.row(1).streaming);
    EXPECT_EQ(inserted.size(), 0);
    EXPECT_EQ(changed.size(), 0) << "the stored rows stay as they are";

    list.push_back(message("c", ""));
    list.back().status = "streaming";
    // The stored message has an empty response, so showing "Hallo daar!" proves that the overlay
    // is applied in the same step that inserts the row.
    model.apply(list, TimelineModel::LiveAnswer{"c", "Hallo daar!"});
    ASSERT_EQ(ids(model), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(inserted.size(), 1);
    // The prompt can only come from the stored message, since this live answer holds just an id
    // and a text.
    EXPECT_EQ(model.row(2).message().prompt, "prompt of c");
    EXPECT_EQ(model.row(2).message().response, "Hallo daar!");
    EXPECT_TRUE(model.row(2).streaming);
    // The run moves on to a turn not stored yet: the one it left shows its stored message again.
    model.applyLive(TimelineModel::LiveAnswer{"d", "Kort"});
    EXPECT_EQ(ids(model), (std::vector<std::string>{"a", "b", "c"}));
    // The stored status is still "streaming" here, yet the row's flag is false: the flag follows
    // the live answer and not the status text.
    EXPECT_FALSE(model.row(2).streaming);
    EXPECT_EQ(model.row(2).message(), list[2]);
}

// Rows read the store's snapshot in place; once the next snapshot is applied they read only that
// one, so the store and the decoder may let the earlier one go.
TEST(TimelineModel, RowsReadTheLatestSnapshotInPlace)
{
    KorvaneTests::coreApplication();
    TimelineModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Compares addresses and not contents, so a row holding an equal copy fails. The list must
    // have at least as many messages as the model has rows. With except left empty no row is
    // skipped, because a number never equals an empty optional; otherwise that one row may hold a
    // copy.
    const auto pointsInto = [&](const std::vector<ChatMessage>& list, std::optional<int> except = std::nullopt) {
        for (int i = 0; i < model.rowCount(); ++i)
            if (i != except && &model.row(i).message() != &list[static_cast<std::size_t>(i)]) return false;
        return true;
    };
    auto first = std::make_shared<const std::vector<ChatMessage>>(messages({"a", "b", "c"}));
    model.apply(first);
    EXPECT_TRUE(pointsInto(*first));

    auto grown = messages({"a", "b", "c", "d"});
    grown[1].response = "a longer answer";
    const auto second = std::make_shared<const std::vector<ChatMessage>>(grown);
    // The weak pointer watches the first snapshot without keeping it alive. Once the test drops
    // its own pointer, only the model could still be holding it.
    std::weak_ptr<const std::vector<ChatMessage>> released = first;
    first.reset();
    const auto diff = model.apply(second, TimelineModel::LiveAnswer{"c", "Hal"});
    // Two rows change for different reasons: b has a longer stored answer and c gets the live one.
    // The added d is counted as inserted.
    EXPECT_EQ(diff.changed, 2);
    EXPECT_EQ(diff.inserted, 1);
    EXPECT_TRUE(released.expired()) << "no row reads the earlier snapshot";
    // Row 2 is left out because its overlay cannot live in the shared snapshot, which is const.
    EXPECT_TRUE(pointsInto(*second, 2));
    EXPECT_EQ(model.row(2).message().response, "Hal");

    // The live answer's overlay is a copy of its own; the row returns to the snapshot afterwards.
    model.applyLive(TimelineModel::LiveAnswer{"c", "Hallo"});
    EXPECT_EQ(model.row(2).message().response, "Hallo");
    model.applyLive(std::nullopt);
    // With the overlay gone, row 2 must point into the snapshot again and not keep a restored
    // copy.
    EXPECT_TRUE(pointsInto(*second));
    EXPECT_EQ(model.row(2).message(), (*second)[2]);

    // The same snapshot again changes nothing.
    const auto again = model.apply(second);
    EXPECT_EQ(again.changed + again.inserted + again.removed, 0);
}

// A revision has to be equal for equal content and differ as soon as something the row shows
// differs, or a changed row could be taken for the one already drawn. The streaming flag counts
// too, although it is not part of the message.
TEST(TimelineModel, TheRevisionFollowsWhatARowShows)
{
    const auto base = message("a");
    const auto revision = TimelineModel::revisionOf(base, false);
    EXPECT_EQ(TimelineModel::revisionOf(base, false), revision);
    EXPECT_NE(TimelineModel::revisionOf(base, true), revision);
    // Each edit touches one part of the message. In the last one "prompt of a" and "answer" become
    // "prompt of aanswer" and an empty response: joined together the text is the same as before,
    // so the revision has to take in where one field ends and the next begins.
    std::vector<std::pair<const char*, std::function<void(ChatMessage&)>>> edits{
        {"response", [](ChatMessage& m) { m.response += "!"; }},
        {"prompt", [](ChatMessage& m) { m.prompt += "!"; }},
        {"status", [](ChatMessage& m) { m.status = "error"; }},
        {"a step", [](ChatMessage& m) { m.editSteps().push_back({"note-1", "Reading", {}, {}, {}, {}}); }},
        {"an annotation", [](ChatMessage& m) { m.editTextAnnotations().push_back({"x", "response", "", {}, "q", 0, "", "", "c"}); }},
        {"a stop reason", [](ChatMessage& m) { m.editStopReason() = "goal_paused"; }},
        {"awaiting input", [](ChatMessage& m) { m.awaitingWorkflowInput = true; }},
        {"images", [](ChatMessage& m) { m.editImages().push_back("img"); }},
        // Text moved from one field to its neighbour must not hash alike.
        {"text moved between fields", [](ChatMessage& m) { m.prompt += m.response; m.response.clear(); }},
    };
    for (const auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        // Every edit starts from a fresh copy, so an edit that leaves the revision alone cannot
        // hide behind an earlier one.
        auto changed = base;
        edit(changed);
        EXPECT_NE(TimelineModel::revisionOf(changed, false), revision);
    }
}

TEST(TimelineHeightIndex, OffsetsAndRowsAtOffsetsAgreeWithARunningSum)
{
    // The fixed seed repeats the same sequence in each run, so a failure can be reproduced.
    std::mt19937 random(7);
    // Zero is in the range on purpose for the check below: rows without height are part of what
    // the index must handle.
    std::uniform_int_distribution<int> height(0, 300);
    TimelineHeightIndex index;
    std::vector<int> reference;
    // Compares the index with a plain list that is summed from the top, which is slow but easy to
    // trust. An ASSERT that fails in here leaves only this lambda; the test itself goes on.
    const auto check = [&] {
        ASSERT_EQ(index.size(), reference.size());
        std::int64_t sum = 0;
        for (std::size_t row = 0; row < reference.size(); ++row) {
            ASSERT_EQ(index.offsetOf(row), sum);
            // A row of height 0 covers no offset at all, so no offset can lead to it and only its
            // own offset is checked.
            if (reference[row] > 0) {
                // The first and the last offset of a row must both lead to it: a row of 50 that
                // starts at 100 covers 100 to 149, and 150 belongs to a later row.
                ASSERT_EQ(index.rowAt(sum), row);
                ASSERT_EQ(index.rowAt(sum + reference[row] - 1), row);
            }
            sum += reference[row];
        }
        ASSERT_EQ(index.total(), sum);
    };
    // Inserts 500 rows of height 50 at position 0, which makes a total of 25000.
    index.insert(0, 500, 50);
    reference.assign(500, 50);
    check();
    for (int round = 0; round < 200; ++round) {
        const auto row = static_cast<std::size_t>(random() % reference.size());
        const int value = height(random);
        index.setHeight(row, value);
        reference[row] = value;
    }
    check();
    // The reference gets the same steps in the same order, because the insertion moves the later
    // rows down by three before the erase counts its positions. Rows 100 to 149 go, leaving 500 +
    // 3 - 50 = 453.
    index.insert(10, 3, 80);
    reference.insert(reference.begin() + 10, 3, 80);
    index.erase(100, 50);
    reference.erase(reference.begin() + 100, reference.begin() + 150);
    index.setHeight(0, 12);
    reference[0] = 12;
    check();
    // Offsets outside the content are clamped to the first or last row, so scrolling past either
    // end still finds a row.
    EXPECT_EQ(index.rowAt(-40), 0u);
    EXPECT_EQ(index.rowAt(index.total() + 1000), reference.size() - 1);
    // A negative height is stored as 0; kept as it is, it would make later offsets run backwards.
    index.setHeight(1, -5);
    EXPECT_EQ(index.height(1), 0);
}

TEST(UpdateCoalescer, ABurstOfChangesFlushesAboutThirtyTimesASecond)
{
    KorvaneTests::coreApplication();
    // This clock moves only when the test advances it, so how far into the interval a request
    // falls does not depend on the speed of the machine.
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    UpdateCoalescer coalescer(33ms, clock);
    QSignalSpy flushes(&coalescer, &UpdateCoalescer::flush);
    // The first change after a quiet spell shows on the next turn of the event loop.
    for (int i = 0; i < 100; ++i) coalescer.request();
    // A hundred requests end in a single flush, and it arrives through the event loop and not
    // inside request().
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return flushes.size() == 1; }));
    // Changes within the interval wait for its end, however many there are.
    clock->advance(10ms);
    // The clock stands 10 ms after the first flush, so 23 of the 33 ms are left. The requests are
    // held back as one pending flush, which pending() reports until it has gone out.
    for (int i = 0; i < 100; ++i) coalescer.request();
    EXPECT_TRUE(coalescer.pending());
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return flushes.size() == 2; }));
    EXPECT_FALSE(coalescer.pending());
    // A snapshot that must show at once does not wait.
    coalescer.request();
    coalescer.flushNow();
    // No events are processed between flushNow() and this check, so the flush must come from the
    // call itself. It also takes over the request made just before, leaving nothing pending that
    // would flush a second time.
    EXPECT_EQ(flushes.size(), 3);
    EXPECT_FALSE(coalescer.pending());
}

// A key with its parameters, as "KEY{name=value}".
std::string translated(std::string_view text, const TranslationParameters& parameters)
{
    // Without parameters the key stands alone, so a status with a detail and one without can be
    // told apart in the expectations.
    std::string out(text);
    for (const auto& [name, value] : parameters) out += "{" + name + "=" + value + "}";
    return out;
}

TEST(RunProgress, ElapsedSecondsAndTheLongWait)
{
    const RunProgress::TimePoint start{};
    DesktopAgent::LiveTurn turn;
    turn.phase = DesktopAgent::LiveTurn::Phase::generating;
    // Both durations are counted back from now: the first to the start of the run, the second to
    // the last piece of output received.
    struct Case {
        const char* name;
        std::chrono::milliseconds sinceStart;
        std::chrono::milliseconds sinceChunk;
        bool approval;
        std::int64_t seconds;
        bool longWait;
        const char* status;
    };
    // The seconds are cut off and not rounded: 2900 ms gives 2. The long wait begins after eight
    // seconds and not at eight: 8000 ms is still normal, 8001 ms is not. While an approval is
    // awaited even 300 quiet seconds are no long wait, since the run is then waiting for the user.
    const std::vector<Case> cases{
        {"just started", 400ms, 400ms, false, 0, false, "PENDING_MESSAGE.GENERATING"},
        {"truncated toward zero", 2900ms, 100ms, false, 2, false, "PENDING_MESSAGE.GENERATING"},
        {"exactly eight quiet seconds", 20s, 8000ms, false, 20, false, "PENDING_MESSAGE.GENERATING"},
        {"past eight quiet seconds", 20s, 8001ms, false, 20, true, "PENDING_MESSAGE.GENERATING"},
        {"minutes waiting for approval", 300s, 300s, true, 300, false, "PENDING_MESSAGE.WAITING_FOR_APPROVAL"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // With 20 s since the start and 8001 ms of silence, the last output falls 11.999 s after
        // the start.
        const auto now = start + entry.sinceStart;
        const auto progress = RunProgress::at(now, start, now - entry.sinceChunk, entry.approval, turn, false, translated);
        EXPECT_EQ(progress.elapsedSeconds, entry.seconds);
        EXPECT_EQ(progress.longWait, entry.longWait);
        EXPECT_EQ(progress.status, entry.status);
    }
}

TEST(RunProgress, TheStatusTellsWhatTheRunDoesNeverAToolsName)
{
    using Phase = DesktopAgent::LiveTurn::Phase;
    using Step = DesktopAgent::AgentTimelineStep;
    const auto start = RunProgress::TimePoint{} + 1h;
    const auto status = [&](const DesktopAgent::LiveTurn& turn, bool workflow) {
        // Now, the start and the last output are the same moment and no approval is awaited, so
        // the status depends only on the turn and the workflow flag.
        return RunProgress::at(start, start, start, false, turn, workflow, translated).status;
    };
    DesktopAgent::LiveTurn turn;
    // The same untouched turn gives two texts: a workflow has its own line for a run that has not
    // produced anything yet.
    EXPECT_EQ(status(turn, false), "PENDING_MESSAGE.PREPARING");
    EXPECT_EQ(status(turn, true), "SHARED.WORKFLOW.LOADING");
    turn.phase = Phase::thinking;
    EXPECT_EQ(status(turn, false), "MESSAGE.MODEL_IS_THINKING");
    turn.phase = Phase::tools;
    // A known tool has a text of its own; an unknown one falls back to the general line, so its
    // internal name is not shown.
    turn.toolNames = {"generate_quiz"};
    EXPECT_EQ(status(turn, false), "PENDING_MESSAGE.CREATING_QUIZ");
    turn.toolNames = {"something_else"};
    EXPECT_EQ(status(turn, false), "PENDING_MESSAGE.USING_TOOLS");

    // A running tool step says what the tool does with its detail; a tool without a text of its
    // own never shows its bare name.
    Step reading;
    reading.id = "s1";
    reading.kind = Step::Kind::tool;
    reading.status = Step::Status::running;
    reading.label = "read_file";
    reading.detail = "verslag.pdf";
    turn.steps = {reading};
    // The list of tool names still holds "something_else", so the running step takes precedence
    // over it.
    EXPECT_EQ(status(turn, false), "PENDING_MESSAGE.READING_FILE{detail=verslag.pdf}");
    turn.steps.front().label = "mcp__drive__search";
    // For a tool without its own text the detail is left out along with the name.
    EXPECT_EQ(status(turn, false), "PENDING_MESSAGE.USING_TOOLS");
    // The steps are removed so that the to-dos can decide. The phase is still tools, which shows
    // that a to-do in progress comes before the general tool line.
    turn.steps.clear();

    // A to-do in progress is cut at 89 characters, counted as a reader counts them.
    std::string long_;
    // Each "é" takes two bytes in UTF-8, so the text has 100 characters in 200 bytes. A cut by
    // bytes would stop too early and, at byte 89, split a character in two.
    for (int i = 0; i < 100; ++i) long_ += "é";
    // The completed to-do comes first in the list and must be passed over for the one in progress.
    turn.todos = {{"done first", DesktopAgent::AgentTodo::Status::completed}, {long_, DesktopAgent::AgentTodo::Status::in_progress}};
    // 89 characters are 178 bytes here, and the ellipsis is added after them.
    EXPECT_EQ(status(turn, false), long_.substr(0, 89 * 2) + "…");
    turn.todos[1].content = "Schrijf de inleiding";
    // A text below the limit is shown whole and without an ellipsis.
    EXPECT_EQ(status(turn, false), "Schrijf de inleiding");
}

} // namespace
} // namespace Korvane
