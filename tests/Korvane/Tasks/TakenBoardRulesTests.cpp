// The board's rules as tables: where a moved card lands and whether it is done, label colours
// and the board draft's limits and payload.

#include "Korvane/Tasks/TakenBoardRules.h"

#include <gtest/gtest.h>

namespace Korvane {
namespace {

// The board id matches the one board() gives, and the id doubles as title. completed is stored as
// given, so a test can pair it freely with done.
TakenTask card(std::string id, std::string column, double position, bool done = false, std::optional<std::string> completed = std::nullopt)
{
    TakenTask made;
    made.id = std::move(id);
    made.boardId = "b";
    made.columnId = std::move(column);
    made.position = position;
    made.title = made.id;
    made.done = done;
    made.completedAt = std::move(completed);
    return made;
}

// Without withDone the third column keeps its id and title and loses just its mark. That lets a
// test show that the mark counts, not the name "done".
TakenBoard board(bool withDone = true)
{
    TakenBoard made;
    made.id = "b";
    made.columns = {{"todo", "To do", false}, {"doing", "Doing", false}, {"done", "Done", withDone}};
    return made;
}

// The column is taken from the board passed in, so its done mark fits that board. The cards are
// used as given, with no check of their column or order, and a column id the board lacks gives an
// empty default entry.
TakenColumnEntry entry(const TakenBoard& on, const std::string& column, std::vector<TakenTask> cards)
{
    for (const auto& element : on.columns)
        if (element.id == column) return {element, cards, static_cast<std::int64_t>(cards.size()), 0};
    return {};
}

using DesktopCore::AnyValue;

// A fixed time passed into the rules in place of a clock, so a completion time can be compared
// exactly.
const std::string now = "2026-12-18T10:00:00Z";

TEST(TakenBoardMoves, DropsTakeTheMidpointOfTheirShownNeighbours)
{
    const auto b = board();
    const auto a = card("A", "todo", 1), bb = card("B", "todo", 2), c = card("C", "todo", 3), x = card("X", "doing", 7);
    // The dropped card is looked up here and not in the shown column: X comes from "doing" and
    // appears in none of the shown lists.
    const std::vector<TakenTask> all = {a, bb, c, x};
    struct Case {
        const char* name;
        std::string dropped;
        std::optional<TakenTask> target;
        std::string column;
        std::vector<TakenTask> shown;
        // No value means that no move may come back.
        std::optional<double> position;
    };
    // Dropping C onto B puts it between A at 1 and B at 2: (1 + 2) / 2 = 1.5. Before the first
    // card it is 1 - 1 = 0, and after the last 3 + 1 = 4. With B filtered out, X lands between A
    // and C: (1 + 3) / 2 = 2. C is already the last card, so free space in its own column changes
    // nothing.
    const Case cases[] = {
        {"onto a middle card: before it", "C", bb, "todo", {a, bb, c}, 1.5},
        {"onto the first card: its position minus 1", "X", a, "todo", {a, bb, c}, 0},
        {"free space: after the last", "X", std::nullopt, "todo", {a, bb, c}, 4},
        {"empty open column: 0", "A", std::nullopt, "doing", {}, 0},
        {"own place again: nothing", "C", std::nullopt, "todo", {a, bb, c}, std::nullopt},
        {"onto itself: nothing", "B", bb, "todo", {a, bb, c}, std::nullopt},
        {"unknown id: nothing", "nope", std::nullopt, "todo", {a, bb, c}, std::nullopt},
        // B is hidden by a filter: A and C are the neighbours.
        {"hidden cards are no neighbours", "X", c, "todo", {a, c}, 2},
    };
    for (const auto& test : cases) {
        const auto move = takenDropMove(b, all, test.dropped, test.target, entry(b, test.column, test.shown), now);
        // Presence is compared first, and a mismatch ends the test, so the lines below never
        // dereference an absent move or position.
        ASSERT_EQ(move.has_value(), test.position.has_value()) << test.name;
        if (!move) continue;
        // A move names its destination twice, on itself and in the changed task it carries. Both
        // are checked so that they cannot drift apart.
        EXPECT_EQ(move->position, *test.position) << test.name;
        EXPECT_EQ(move->task.position, *test.position) << test.name;
        EXPECT_EQ(move->columnId, test.column) << test.name;
        EXPECT_EQ(move->task.columnId, test.column) << test.name;
    }
}

TEST(TakenBoardMoves, StepsAndColumnChoicesFollowTheExamples)
{
    const auto b = board();
    const auto a = card("A", "todo", 1), bb = card("B", "todo", 2), c = card("C", "todo", 3);
    const auto todo = entry(b, "todo", {a, bb, c});
    struct Case {
        const char* name;
        TakenTask task;
        int offset;
        std::optional<double> position;
    };
    // Offset 1 goes down and -1 goes up, past one neighbour. B passes C, the last card: 3 + 1 = 4.
    // B passes A, the first: 1 - 1 = 0. A going down lands between B and C: (2 + 3) / 2 = 2.5. At
    // either end there is no neighbour to pass, so no move results.
    const Case cases[] = {
        {"B down: after C", bb, 1, 4}, {"B up: before A", bb, -1, 0}, {"A down", a, 1, 2.5},
        {"A up: past the top", a, -1, std::nullopt}, {"C down: past the end", c, 1, std::nullopt},
    };
    for (const auto& test : cases) {
        const auto move = takenStepMove(b, test.task, test.offset, todo, now);
        ASSERT_EQ(move.has_value(), test.position.has_value()) << test.name;
        if (move) {
            EXPECT_EQ(move->position, *test.position) << test.name;
        }
    }
    const auto done = card("D", "done", 9, true, "2026-01-01T00:00:00Z");
    EXPECT_FALSE(takenStepMove(b, done, -1, entry(b, "done", {done, card("E", "done", 1, true)}), now)) << "done columns keep their order";

    const std::vector<TakenColumnEntry> entries = {todo, entry(b, "doing", {}), entry(b, "done", {})};
    // The column "doing" is empty, so the card starts it at 0.
    EXPECT_EQ(takenColumnMove(b, a, entries, "doing", now)->position, 0);
    EXPECT_EQ(takenColumnMove(b, a, entries, "todo", now)->position, 4) << "chosen own column: to its end";
    // A column id without an entry gives no move.
    EXPECT_FALSE(takenColumnMove(b, a, entries, "gone", now));
}

TEST(TakenBoardMoves, TheTargetColumnDecidesDoneWhereTheBoardHasADoneColumn)
{
    struct Case {
        const char* name;
        bool boardHasDone;
        TakenTask task;
        std::string column;
        bool done;
        std::optional<std::string> completedAt;
        double position;
    };
    // A card entering a done column keeps its own position 5, while an empty open column gives 0.
    // The completion time is set to now just for a card that was still open; a finished card keeps
    // its earlier time. Without a marked column, done and completedAt pass through unchanged, even
    // when the card leaves the column whose id is "done".
    const Case cases[] = {
        {"open into done: now, own position", true, card("T", "todo", 5), "done", true, now, 5},
        {"done keeps its completion", true, card("T", "doing", 5, true, "2026-01-02T03:04:05Z"), "done", true, "2026-01-02T03:04:05Z", 5},
        {"out of done clears both", true, card("T", "done", 5, true, "2026-01-02T03:04:05Z"), "todo", false, std::nullopt, 0},
        {"no done column: done kept", false, card("T", "done", 5, true, "2026-01-02T03:04:05Z"), "todo", true, "2026-01-02T03:04:05Z", 0},
        {"no done column: open stays open", false, card("T", "todo", 5), "doing", false, std::nullopt, 0},
    };
    for (const auto& test : cases) {
        const auto b = board(test.boardHasDone);
        // The task is the board's one card and the target entry is empty, so no neighbour can
        // influence the position.
        const auto move = takenDropMove(b, {test.task}, "T", std::nullopt, entry(b, test.column, {}), now);
        ASSERT_TRUE(move) << test.name;
        EXPECT_EQ(move->task.done, test.done) << test.name;
        EXPECT_EQ(move->task.completedAt, test.completedAt) << test.name;
        EXPECT_EQ(move->position, test.position) << test.name;
        // Only the column and the position are saved.
        const auto payload = takenMovePayload(*move);
        // Two keys in all, both looked up below, leave no room for done or completedAt: the move
        // changes them in its task but does not send them.
        EXPECT_EQ(payload.size(), 2U) << test.name;
        EXPECT_EQ(*payload.at("columnId").stringValue(), test.column) << test.name;
        EXPECT_EQ(*payload.at("position").numberValue(), test.position) << test.name;
    }
}

TEST(TakenBoardMoves, ArchivedAndViewOnlyBoardsRefuseEveryMove)
{
    auto archived = board();
    archived.archived = true;
    auto viewOnly = board();
    // canEdit and archived are set on separate boards, so each flag has to refuse on its own.
    viewOnly.canEdit = false;
    // On an open board each request below would succeed: "doing" is empty, which gives 0, and a
    // step down past U gives 2 + 1 = 3. A refusal can therefore come just from the board's state.
    const auto t = card("T", "todo", 1);
    for (const auto& b : {archived, viewOnly}) {
        EXPECT_FALSE(takenDropMove(b, {t}, "T", std::nullopt, entry(b, "doing", {}), now));
        EXPECT_FALSE(takenColumnMove(b, t, {entry(b, "doing", {})}, "doing", now));
        EXPECT_FALSE(takenStepMove(b, t, 1, entry(b, "todo", {t, card("U", "todo", 2)}), now));
    }
}

TEST(TakenLabelColours, TextsReadTolerantlyAndColoursWriteSixLowerCaseDigits)
{
    struct Read {
        const char* text;
        std::array<int, 3> bytes;
    };
    // Characters are read in pairs from the very start, and a pair that is not two hex digits
    // counts as 0. A leading "#" is not skipped: "#d", "32", "f2" give 0, 50, 242. Missing pairs
    // are 0 and anything after six characters is ignored. Signs are no digits either, so "+f" and
    // "-1" give 0. In the last row the pairs are the accented letter with "0", then "ff" and "00";
    // pairing bytes would give 0, 15, 240.
    const Read reads[] = {
        {"d32f2f", {211, 47, 47}},
        {"ABCDEF", {171, 205, 239}},
        {"#d32f2f", {0, 50, 242}},
        {"12", {18, 0, 0}},
        {"", {0, 0, 0}},
        {"zz00ff", {0, 0, 255}},
        {"d32f2fee", {211, 47, 47}},
        {"+f-1", {0, 0, 0}},
        {"\u00e90ff00", {0, 255, 0}}, // characters, not bytes: the accented letter is one
    };
    for (const auto& test : reads) {
        // Components are fractions from 0 to 1. Scaling them back by 255 can leave a tiny rounding
        // error, hence the comparison with EXPECT_DOUBLE_EQ below.
        const auto components = takenColorFromHex(test.text);
        for (std::size_t channel = 0; channel < 3; ++channel)
            EXPECT_DOUBLE_EQ(components[channel] * 255.0, test.bytes[channel]) << test.text << " channel " << channel;
    }
    struct Write {
        double red, green, blue;
        const char* text;
    };
    // 0.5 x 255 = 127.5 rounds up to 128, which is 80 in hex; cutting off would give 7f. Values
    // outside 0 to 1 are clamped, so 1.4 writes ff and -0.2 writes 00.
    const Write writes[] = {
        {0.5, 0.5, 0.5, "808080"}, {211 / 255.0, 47 / 255.0, 47 / 255.0, "d32f2f"}, {1.4, -0.2, 0, "ff0000"}, {171 / 255.0, 205 / 255.0, 239 / 255.0, "abcdef"},
    };
    for (const auto& test : writes) EXPECT_EQ(takenHexFromColor(test.red, test.green, test.blue), test.text);
}

TEST(TakenBoardDrafts, LimitsKeepSaveOffAndNewBoardsStartWithThreeColumns)
{
    // No board means a new draft, filled with the default columns. The last of the three titles
    // becomes the done column.
    const auto fresh = takenBoardDraftFor(std::nullopt, takenDefaultColumns({"Te doen", "Bezig", "Klaar"}), "me");
    ASSERT_EQ(fresh.columns.size(), 3U);
    EXPECT_FALSE(fresh.columns[0].isDone);
    EXPECT_TRUE(fresh.columns[2].isDone);
    EXPECT_EQ(fresh.columns[0].title, "Te doen");
    EXPECT_EQ(fresh.ownerId, "") << "a new board names no owner, so it offers no owner choice";
    EXPECT_EQ(fresh.studentAccess, "bekijken");
    auto ticked = fresh;
    ticked.ownerId = "me";
    ticked.managerIds = {"me", "mira"};
    // The second argument is the owner the draft was opened with. It equals the draft's ownerId
    // here, so there is no transfer to report.
    const AnyValue payload(takenBoardPayload(ticked, "me"));
    EXPECT_FALSE(payload["ownerId"]) << "an unchanged owner is not sent";
    ASSERT_TRUE(payload["managerIds"] && payload["managerIds"]->arrayValue());
    ASSERT_EQ(payload["managerIds"]->arrayValue()->size(), 1U) << "the owner is no manager beside being the owner";
    EXPECT_EQ(*(*payload["managerIds"]->arrayValue())[0].stringValue(), "mira");

    auto valid = fresh;
    valid.title = "  Project  ";
    // Each call changes a fresh copy of the valid draft, so changes never add up and the problem
    // reported belongs to that one change.
    const auto with = [&](auto change) {
        auto draft = valid;
        change(draft);
        return takenBoardDraftProblem(draft);
    };
    // Spaces around a title are no problem by themselves, but a title of nothing but spaces is
    // refused below.
    EXPECT_EQ(takenBoardDraftProblem(valid), std::nullopt);
    EXPECT_EQ(with([](auto& d) { d.title = "   "; }), TakenDraftProblem::title);
    EXPECT_EQ(with([](auto& d) { d.title = std::string(81, 'x'); }), TakenDraftProblem::title);
    EXPECT_EQ(with([](auto& d) { d.title = std::string(80, 'x'); }), std::nullopt);
    // "€" is one UTF-16 unit in three bytes: 80 of them still fit.
    std::string euros;
    for (int i = 0; i < 80; ++i) euros += "\u20ac";
    EXPECT_EQ(with([&](auto& d) { d.title = euros; }), std::nullopt);
    // resize keeps the three default columns and adds open ones up to the given count: 13 is too
    // many, 12 still fits. Labels work alike, with 30 as the most.
    EXPECT_EQ(with([](auto& d) { d.columns.resize(13, {"x", "Extra", false}); }), TakenDraftProblem::tooManyColumns);
    EXPECT_EQ(with([](auto& d) { d.columns.resize(12, {"x", "Extra", false}); }), std::nullopt);
    EXPECT_EQ(with([](auto& d) { d.labels.resize(31, {"l", "Label", "d32f2f"}); }), TakenDraftProblem::tooManyLabels);
    EXPECT_EQ(with([](auto& d) { d.labels.resize(30, {"l", "Label", "d32f2f"}); }), std::nullopt);
    // At least one column must stay open, or the board would have no place for unfinished cards.
    EXPECT_EQ(with([](auto& d) { for (auto& c : d.columns) c.isDone = true; }), TakenDraftProblem::noOpenColumn);
    EXPECT_EQ(with([](auto& d) { d.columns[1].title = " "; }), TakenDraftProblem::columnTitle);
    EXPECT_EQ(with([](auto& d) { d.labels = {{"l", std::string(81, 'y'), "fbc02d"}}; }), TakenDraftProblem::labelTitle);
}

TEST(TakenBoardDrafts, PayloadsTrimNamesAndSendAnOwnerOnlyOnATransfer)
{
    TakenBoard shared = board();
    shared.title = "Team";
    shared.personal = false;
    shared.owner = "owner";
    // The owner is listed among the managers as well, so the payload has something to filter out.
    shared.managers = {{"owner", "O"}, {"m1", "M"}};
    shared.labels = {{"l1", " Urgent ", "d32f2f"}};
    shared.isOwner = false;
    EXPECT_TRUE(takenBoardDraftFor(shared, {}, "owner").ownerId.empty()) << "a non-owner's draft has no owner";
    shared.isOwner = true;
    auto draft = takenBoardDraftFor(shared, {}, "owner");
    EXPECT_EQ(draft.ownerId, "owner");
    // The draft keeps the owner in its manager list; the owner is taken out when the payload is
    // built.
    EXPECT_EQ(draft.managerIds, (std::vector<std::string>{"owner", "m1"}));
    draft.title = "  Team 2 ";
    draft.columns[0].title = " Open ";
    struct Case {
        const char* name;
        std::string openedOwner;
        std::string newOwner;
        std::optional<std::string> sent;
        std::vector<std::string> managers;
    };
    // The manager left out is the draft's current owner, not the one it was opened with. From
    // "owner" and "m1", an unchanged owner leaves "m1"; a transfer to "m1" leaves "owner", so the
    // former owner remains a manager.
    const Case cases[] = {
        {"unchanged: none sent", "owner", "owner", std::nullopt, {"m1"}},
        {"transfer: sent, not also a manager", "owner", "m1", "m1", {"owner"}},
        {"opened without an owner: never sent", "", "m1", std::nullopt, {"owner"}},
    };
    for (const auto& test : cases) {
        auto changed = draft;
        changed.ownerId = test.newOwner;
        // Wrapping the map in AnyValue gives lookups that can be tested for absence, which is how
        // a payload without "ownerId" is recognised below.
        const AnyValue payload(takenBoardPayload(changed, test.openedOwner));
        // Trimming happens while the payload is built: the draft still holds "  Team 2 " and "
        // Open ", and the label's spaces come from the board itself.
        EXPECT_EQ(*payload["title"]->stringValue(), "Team 2") << test.name;
        EXPECT_EQ(*(*payload["columns"]->arrayValue())[0]["title"]->stringValue(), "Open") << test.name;
        EXPECT_EQ(*(*payload["labels"]->arrayValue())[0]["title"]->stringValue(), "Urgent") << test.name;
        if (test.sent) {
            EXPECT_EQ(*payload["ownerId"]->stringValue(), *test.sent) << test.name;
        } else {
            EXPECT_FALSE(payload["ownerId"]) << test.name;
        }
        std::vector<std::string> managers;
        for (const auto& element : *payload["managerIds"]->arrayValue()) managers.push_back(*element.stringValue());
        EXPECT_EQ(managers, test.managers) << test.name;
    }
}

} // namespace
} // namespace Korvane
