// Chat goals: the text rules, the status derivation, the store operations and the prompt block.
#include "DesktopAgent/Goals/ChatGoals.h"

#include "DesktopAgent/Store/RuntimeStore.h"

#include "DesktopAgent/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

using namespace DesktopAgent;
using namespace StoreTestSupport;
using Status = DesktopGoal::Status;

namespace {

// Checks chat goals on three levels: functions that only clean text or derive a status, the goal
// value with its hash, and the operations that read and write the chat_goals table through a
// RuntimeStore. The store tests share the scope below, so each operation works on what the one
// before it left, and the tables of cases delete the goal before each row. Times are compared
// exactly with the store's clock, which the tests move by hand so that a write shows in updatedAt.
// Refusals are compared by their full text, so new wording in a message needs a change here too.
const ChatScope chat{{"u1", "tenant", "production"}, "chat-1"};

// The count is in pieces, not bytes: 2000 times "é" is 2000 characters but 4000 bytes in UTF-8,
// which tells a limit on characters from one on bytes.
std::string repeated(std::string_view piece, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text.append(piece);
    return text;
}

// The size before each push gives the number, so {true, false} becomes a met "criterion 1" and an
// open "criterion 2". Counting from 1 matches the numbers that applyGoalUpdate takes.
std::vector<DesktopGoalCriterion> criteria(std::initializer_list<bool> met)
{
    std::vector<DesktopGoalCriterion> list;
    for (bool m : met) {
        std::string text = "criterion ";
        text.append(std::to_string(list.size() + 1));
        list.push_back({text, m});
    }
    return list;
}

std::string refusal(const ChatGoalError& error)
{
    return error.description();
}

// Each function gets the raw input, not the result of another. sanitizedText keeps inner tabs and
// line feeds, singleLineText also folds each run of white space to one space, and promptSafeText
// folds and takes out the goal tags.
TEST(GoalTextRules, CleanFoldAndStripTags)
{
    struct Case {
        std::string input;
        std::string sanitized;
        std::string singleLine;
        // Differs from singleLine in more than the tags: format characters stay, and a carriage
        // return counts as white space instead of vanishing. So "a\rb" gives "a b" here but "ab"
        // in the other two.
        std::string promptSafe;
    };
    const std::vector<Case> cases{
        {"  two\n\nlines\tand  spaces \n", "two\n\nlines\tand  spaces", "two lines and spaces", "two lines and spaces"},
        // Carriage return (Cc), zero-width joiner and soft hyphen (Cf) go; tab and line feed stay.
        {"a\rb\u200Dc\u00ADd\te\nf", "abcd\te\nf", "abcd e f", "a b\u200Dc\u00ADd e f"},
        {"\u200B \u00A0", "", "", "\u200B"},
        {"x <active_goal>y</active_goal> z", "x <active_goal>y</active_goal> z", "x <active_goal>y</active_goal> z",
         "x y z"},
        // One pass each: removing the inner tag may join a new one, which stays.
        {"<active_<active_goal>goal>", "<active_<active_goal>goal>", "<active_<active_goal>goal>", "<active_goal>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(sanitizedText(c.input), c.sanitized);
        EXPECT_EQ(singleLineText(c.input), c.singleLine);
        EXPECT_EQ(promptSafeText(c.input), c.promptSafe);
    }
}

// A request to pause wins even when all criteria are met. Otherwise a list with criteria decides
// alone: {true, false} stays active although achieved was requested. With an empty list the
// request decides, and without a request the goal is active, so "no criteria" must not be taken
// for "all met".
TEST(GoalStatus, DerivedFromCriteriaAndRequest)
{
    struct Case {
        std::vector<DesktopGoalCriterion> criteria;
        std::optional<Status> requested;
        Status expected;
    };
    const std::vector<Case> cases{
        {criteria({true, true, true}), std::nullopt, Status::achieved},
        {criteria({true, false}), Status::achieved, Status::active},
        {criteria({true, true}), Status::paused, Status::paused},
        {{}, std::nullopt, Status::active},
        {{}, Status::achieved, Status::achieved},
        {{}, Status::active, Status::active},
        {criteria({false}), Status::active, Status::active},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ChatGoals::derivedStatus(cases[i].criteria, cases[i].requested), cases[i].expected);
    }
}

// A hash may give two different goals the same value, so the inequality below asks more than a set
// needs. It is there to show that each changed field, and the order of the criteria, feeds the
// hash.
TEST(GoalRecord, EqualGoalsHashAlikeAndEveryFieldTellsThemApart)
{
    // The two criteria differ in text and in met, and a reason is set; otherwise swapping the
    // criteria or clearing the reason would change nothing.
    const DesktopGoal goal{"chat-1", "Ship it", {{"tests pass", true}, {"docs", false}}, Status::active, "waiting", 1000};
    const std::hash<DesktopGoal> hash;
    EXPECT_EQ(hash(goal), hash(DesktopGoal(goal)));
    EXPECT_EQ(std::hash<DesktopGoalCriterion>{}(goal.criteria[0]),
              std::hash<DesktopGoalCriterion>{}(DesktopGoalCriterion{"tests pass", true}));

    const std::unordered_set<DesktopGoal> set{goal};
    EXPECT_TRUE(set.contains(DesktopGoal(goal)));
    // Lambdas without captures convert to plain function pointers, so one vector can hold them
    // all. A new field in DesktopGoal is covered only once a change for it is added here.
    const std::vector<void (*)(DesktopGoal&)> changes{
        [](DesktopGoal& g) { g.chatId = "chat-2"; },
        [](DesktopGoal& g) { g.text = "Ship it now"; },
        [](DesktopGoal& g) { g.criteria[1].text = "readme"; },
        [](DesktopGoal& g) { g.criteria[1].met = true; },
        [](DesktopGoal& g) { std::swap(g.criteria[0], g.criteria[1]); },
        [](DesktopGoal& g) { g.criteria.pop_back(); },
        [](DesktopGoal& g) { g.status = Status::paused; },
        [](DesktopGoal& g) { g.blockedReason = std::nullopt; },
        [](DesktopGoal& g) { g.blockedReason = "stuck"; },
        [](DesktopGoal& g) { g.updatedAt = 1001; },
        // The same texts in other fields are another goal.
        [](DesktopGoal& g) { std::swap(g.chatId, g.text); },
    };
    for (std::size_t index = 0; index < changes.size(); ++index) {
        // A fresh copy for each change keeps the changes from adding up, so a failure points to
        // one field.
        DesktopGoal changed = goal;
        changes[index](changed);
        EXPECT_NE(hash(changed), hash(goal)) << index;
        EXPECT_FALSE(set.contains(changed)) << index;
    }
}

// gtest builds a new fixture for each test, so the store is opened again before each body runs.
class ChatGoalsTest : public StoreTest {
protected:
    std::shared_ptr<RuntimeStore> store = openStore();

    // No value can mean "no goal" or "loading failed", but the second also records a test failure.
    // EXPECT is used because ASSERT returns without a value and would not compile in a function
    // that returns one.
    std::optional<DesktopGoal> stored()
    {
        auto goal = ChatGoals::loadGoal(*store, chat);
        EXPECT_TRUE(goal.has_value()) << (goal ? "" : goal.error().description());
        return goal ? *goal : std::nullopt;
    }

    // After a refused save the test goes on with an empty goal, with the failure already recorded.
    // Leaving out the status means no preference, so the criteria decide.
    DesktopGoal save(std::string_view text, std::vector<DesktopGoalCriterion> list,
                     std::optional<Status> status = std::nullopt)
    {
        auto goal = ChatGoals::saveGoal(*store, chat, text, std::move(list), status);
        EXPECT_TRUE(goal.has_value()) << (goal ? "" : goal.error().description());
        return goal ? *goal : DesktopGoal{};
    }
};

// Covers both sides of each limit, then the cleaning of accepted text, and last a refusal on top
// of a stored goal.
TEST_F(ChatGoalsTest, SaveChecksAndCleansBeforeWriting)
{
    // saveGoal refuses in Dutch, while the refusals of applyGoalUpdate further down are in
    // English.
    const std::string goalRefused = "Het doel moet 1 tot 2000 tekens hebben.";
    const std::string tooMany = "Een doel heeft hoogstens 15 criteria.";
    const std::string criterionRefused = "Een criterium moet 1 tot 500 tekens hebben.";
    struct Case {
        std::string name;
        std::string text;
        std::vector<DesktopGoalCriterion> criteria;
        std::optional<std::string> error;
    };
    // Length is measured after cleaning, so a text of only white space and controls has 0
    // characters and gets the same message as one of 2001.
    const std::vector<Case> cases{
        {"2000 characters", repeated("é", 2000), {}, std::nullopt},
        {"2001 characters", repeated("a", 2001), {}, goalRefused},
        {"only white space and controls", " \n\r\u200D\t ", {}, goalRefused},
        {"15 criteria", "goal", std::vector<DesktopGoalCriterion>(15, {"c", false}), std::nullopt},
        // The count is checked before any criterion, so sixteen empty ones give the count message.
        {"16 criteria", "goal", std::vector<DesktopGoalCriterion>(16, {"", false}), tooMany},
        {"blank criterion", "goal", {{"ok", false}, {" \n\t ", false}}, criterionRefused},
        {"501-character criterion", "goal", {{repeated("b", 501), false}}, criterionRefused},
        {"500-character criterion", "goal", {{repeated("b", 500), false}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each row without a goal, so that a count of 0 after a refusal proves nothing was
        // written. Deleting must also succeed when there is no goal, as in the first row.
        ASSERT_TRUE(ChatGoals::deleteGoal(*store, chat).has_value());
        auto result = ChatGoals::saveGoal(*store, chat, c.text, c.criteria, std::nullopt);
        if (c.error) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(refusal(result.error()), *c.error);
            EXPECT_EQ(count(*store, "chat_goals"), 0);
        } else {
            ASSERT_TRUE(result.has_value()) << result.error().description();
            // An empty optional never equals a goal, so this checks both that a row exists and
            // that it reads back as the goal that was returned.
            EXPECT_EQ(stored(), *result);
        }
    }

    // Goal and criterion are cleaned differently: the goal keeps its inner tab and line feed and
    // loses only the ends, the carriage return and the joiner, while the criterion is folded to
    // one line.
    const auto goal = save("  Write\tthe\n report\r\u200D  ", {{"  four \n\n words\t and   more ", true}});
    EXPECT_EQ(goal.text, "Write\tthe\n report");
    ASSERT_EQ(goal.criteria.size(), 1u);
    EXPECT_EQ(goal.criteria[0], (DesktopGoalCriterion{"four words and more", true}));
    EXPECT_EQ(goal.chatId, "chat-1");
    EXPECT_EQ(goal.updatedAt, store->nowMillis());

    // A refusal leaves the stored goal as it was.
    EXPECT_FALSE(ChatGoals::saveGoal(*store, chat, "", {}, std::nullopt).has_value());
    EXPECT_EQ(stored(), goal);
}

// Each save replaces the goal of the one before without a delete in between. The second shows that
// an earlier achieved status is not carried over once the criteria are gone.
TEST_F(ChatGoalsTest, SavedStatusFollowsCriteriaAndRequest)
{
    EXPECT_EQ(save("g", criteria({true, true, true})).status, Status::achieved);
    EXPECT_EQ(save("g", {}).status, Status::active);
    EXPECT_EQ(save("g", criteria({true, true}), Status::paused).status, Status::paused);
    // The goal command saves over a paused goal without a preference: it becomes active again.
    EXPECT_EQ(save("new text", {}).status, Status::active);
}

TEST_F(ChatGoalsTest, PauseResumeAndAchievedRequest)
{
    // A missing goal is not an error here: the call succeeds with an empty optional and creates no
    // row.
    EXPECT_EQ(ChatGoals::setGoalStatus(*store, chat, Status::paused).value(), std::nullopt);
    EXPECT_EQ(count(*store, "chat_goals"), 0);

    save("g", criteria({true, true}), Status::paused);
    // Without this step the resumed goal would have the same time as the saved one, and the check
    // on updatedAt could not show that a new time was written.
    clock->advance(std::chrono::seconds(5));
    auto resumed = ChatGoals::setGoalStatus(*store, chat, Status::active);
    // Two layers: the first test is for a failed call, the second for a chat without a goal. Both
    // must pass before the goal is read.
    ASSERT_TRUE(resumed && *resumed);
    // Resuming derives the status again from the stored criteria. Both are met, so the request for
    // active ends in achieved.
    EXPECT_EQ((*resumed)->status, Status::achieved);
    EXPECT_EQ((*resumed)->updatedAt, store->nowMillis());

    auto paused = ChatGoals::setGoalStatus(*store, chat, Status::paused);
    ASSERT_TRUE(paused && *paused);
    EXPECT_EQ((*paused)->status, Status::paused);

    // The user cannot declare a goal reached: nothing is written.
    clock->advance(std::chrono::seconds(5));
    auto asked = ChatGoals::setGoalStatus(*store, chat, Status::achieved);
    ASSERT_TRUE(asked && *asked);
    // The clock has moved on, so even writing the same goal with a new time would break these
    // comparisons. The caller gets the unchanged goal back as a success.
    EXPECT_EQ(**asked, **paused);
    EXPECT_EQ(stored(), **paused);
}

// An update is applied as a whole or not at all. The numbered pairs are applied in order, then the
// claim is checked against the result, and the status is derived anew, so an achieved goal can
// become active again.
TEST_F(ChatGoalsTest, ModelUpdatesAreCheckedAndAppliedWhole)
{
    struct Case {
        std::string name;
        std::optional<std::vector<DesktopGoalCriterion>> goal;  // none: no goal stored
        std::optional<Status> requested;
        std::vector<ChatGoals::CriterionUpdate> updates;
        std::optional<std::string> reason;
        // The model's claim that the goal is reached. It is judged after the updates: {true,
        // false, false} with {2, true} leaves only criterion 3 open, and that is the one the
        // message names.
        bool achieved = false;
        std::optional<std::string> error;
        Status status = Status::active;
        // The reason as it should be stored: cut to 500 characters, none when blank, and none once
        // the goal is achieved, even if the update gave one.
        std::optional<std::string> storedReason = std::nullopt;
    };
    // In "one past the end" the valid pair {1, true} comes before the bad {3, true}, so the row
    // also shows that the first pair is not kept when a later one is refused.
    const std::vector<Case> cases{
        {"no goal", std::nullopt, {}, {}, {}, false, "There is no goal for this chat."},
        {"paused", criteria({false}), Status::paused, {{1, true}}, {}, false,
         "The user paused this goal; do not update it."},
        {"criterion 0", criteria({false, false}), {}, {{0, true}}, {}, false, "There is no criterion 0."},
        {"one past the end", criteria({false, false}), {}, {{1, true}, {3, true}}, {}, false,
         "There is no criterion 3."},
        {"no criteria", std::vector<DesktopGoalCriterion>{}, {}, {{1, true}}, {}, false, "There is no criterion 1."},
        {"claim with an open criterion", criteria({true, false, false}), {}, {{2, true}}, {}, true,
         "The goal is not reached: criteria 3 are not met yet."},
        {"claim with two open", criteria({false, false, true}), {}, {}, {}, true,
         "The goal is not reached: criteria 1, 2 are not met yet."},
        {"last open met without the claim", criteria({true, false}), {}, {{2, true}}, "stuck", false, std::nullopt,
         Status::achieved, std::nullopt},
        {"later pair wins", criteria({false}), {}, {{1, true}, {1, false}}, {}, false, std::nullopt, Status::active},
        {"claim without criteria", std::vector<DesktopGoalCriterion>{}, {}, {}, {}, true, std::nullopt,
         Status::achieved},
        {"achieved without criteria reopens", std::vector<DesktopGoalCriterion>{}, Status::achieved, {}, {}, false,
         std::nullopt, Status::active},
        {"achieved goal reopens", criteria({true}), {}, {{1, false}}, {}, false, std::nullopt, Status::active},
        {"long reason cut", criteria({false}), {}, {}, repeated("r", 600), false, std::nullopt, Status::active,
         repeated("r", 500)},
        {"blank reason", criteria({false}), {}, {}, " \n\t", false, std::nullopt, Status::active, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ChatGoals::deleteGoal(*store, chat).has_value());
        std::optional<DesktopGoal> before;
        // Stays empty for the row without a goal, so the comparison after a refusal also proves
        // that the update created none.
        if (c.goal) before = save("the goal", *c.goal, c.requested);
        clock->advance(std::chrono::milliseconds(10));
        auto result = ChatGoals::applyGoalUpdate(*store, chat, c.updates, c.reason, c.achieved);
        if (c.error) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(refusal(result.error()), *c.error);
            EXPECT_EQ(stored(), before);
            // A refused result holds no goal, so the checks below must not be reached.
            continue;
        }
        ASSERT_TRUE(result.has_value()) << result.error().description();
        EXPECT_EQ(result->status, c.status);
        EXPECT_EQ(result->blockedReason, c.storedReason);
        EXPECT_EQ(result->text, "the goal");
        EXPECT_EQ(result->updatedAt, store->nowMillis());
        EXPECT_EQ(stored(), *result);
    }
}

// A reason lasts for one update only: the next one without a reason clears it, while the criteria
// met earlier stay met.
TEST_F(ChatGoalsTest, UpdateWithoutReasonClearsIt)
{
    // Two open criteria, so that meeting the first leaves the goal active. With one, it would be
    // achieved and the reason dropped.
    save("g", criteria({false, false}));
    auto blocked = ChatGoals::applyGoalUpdate(*store, chat, {{1, true}}, "no access", false);
    ASSERT_TRUE(blocked.has_value());
    EXPECT_EQ(blocked->blockedReason, "no access");
    EXPECT_TRUE(blocked->criteria[0].met);
    auto cleared = ChatGoals::applyGoalUpdate(*store, chat, {}, std::nullopt, false);
    ASSERT_TRUE(cleared.has_value());
    EXPECT_EQ(cleared->blockedReason, std::nullopt);
    EXPECT_TRUE(cleared->criteria[0].met);
}

// Only the data column is sealed. Status and updated_at stay readable columns with the same values
// in both rounds.
TEST_F(ChatGoalsTest, RowsAreSealedOnlyWithADataKey)
{
    for (bool sealed : {false, true}) {
        SCOPED_TRACE(sealed);
        auto target = openStore(sealed);
        auto saved = ChatGoals::saveGoal(*target, chat, "Plain goal", criteria({false}), std::nullopt);
        ASSERT_TRUE(saved.has_value());
        // There is no WHERE, so this counts on the saved goal being the only row in the table.
        auto row = target->db().queryFirst("SELECT data, status, updated_at FROM chat_goals");
        ASSERT_TRUE(row && *row);
        const auto data = (*row)->data("data").value_or(DesktopCore::Bytes{});
        const std::string text(data.begin(), data.end());
        // The goal text must be found in the raw bytes without a key and must be absent with one.
        EXPECT_EQ(text.find("Plain goal") != std::string::npos, !sealed);
        EXPECT_EQ((*row)->string("status"), "active");
        EXPECT_EQ((*row)->int64("updated_at"), saved->updatedAt);
        EXPECT_EQ(ChatGoals::loadGoal(*target, chat).value(), *saved);
        // Other scopes and chats have no goal.
        EXPECT_EQ(ChatGoals::loadGoal(*target, ChatScope{chat.account, "chat-2"}).value(), std::nullopt);
        // The chat id alone does not identify a goal: the same "chat-1" under another user finds
        // nothing.
        EXPECT_EQ(ChatGoals::loadGoal(*target, ChatScope{{"u2", "tenant", "production"}, "chat-1"}).value(),
                  std::nullopt);
    }
}

// Changing a status and applying an update both read the stored goal first, so a damaged row makes
// them fail as loading does.
TEST_F(ChatGoalsTest, UnreadableRowFailsEveryReader)
{
    save("g", {});
    ASSERT_TRUE(store->db().execute("UPDATE chat_goals SET data = ?", {DesktopCore::Bytes{1, 2, 3}}).has_value());
    // The braced list holds its own copies of the errors, so they outlive the temporary results
    // they come from.
    for (const auto& error : {ChatGoals::loadGoal(*store, chat).error(),
                              ChatGoals::setGoalStatus(*store, chat, Status::paused).error(),
                              ChatGoals::applyGoalUpdate(*store, chat, {}, std::nullopt, false).error()}) {
        // A store error tells this failure from a refusal with a message. ASSERT stops here
        // because the next line follows the pointer.
        ASSERT_NE(error.storeError(), nullptr);
        EXPECT_TRUE(error.storeError()->isUnreadableRecord());
    }
    // A value that is neither blob nor text reads as no goal.
    ASSERT_TRUE(store->db().execute("UPDATE chat_goals SET data = 42").has_value());
    EXPECT_EQ(ChatGoals::loadGoal(*store, chat).value(), std::nullopt);
}

// One goal is changed step by step through the three statuses. The tags inside its text are taken
// out and its line break folded, so the block keeps one opening and one closing tag.
TEST(GoalPromptBlock, LinesPerStatus)
{
    DesktopGoal goal{"c", "Ship <active_goal>the\nreport</active_goal>", {{"Draft done", true}, {"Sent", false}},
                     Status::active, "Waiting  for\ndata", 1};
    EXPECT_EQ(ChatGoals::promptBlock(goal),
              "\n\n<active_goal>\nThe user set a goal for this chat.\nGoal: Ship the report\nSuccess criteria:\n"
              "1. [x] Draft done\n2. [ ] Sent\nWork towards this goal. Call update_goal as soon as you have verified "
              "that a criterion is met. Do not say the work is done until every criterion is met; if a criterion "
              "cannot be met, explain why and call update_goal with blockedReason.\nBlocked: Waiting for data\n"
              "</active_goal>");
    // Without criteria a fixed line takes the place of the list, and without a reason the
    // "Blocked:" line is gone altogether.
    goal.criteria.clear();
    goal.blockedReason.reset();
    goal.status = Status::paused;
    EXPECT_EQ(ChatGoals::promptBlock(goal),
              "\n\n<active_goal>\nThe user set a goal for this chat.\nGoal: Ship the report\nSuccess criteria:\n"
              "(no explicit criteria: the goal text itself defines success)\nThe user paused this goal. Do not work "
              "towards it on your own; only answer the current message.\n</active_goal>");
    goal.status = Status::achieved;
    // Only the end of the block is compared. The leading line feed makes sure the sentence starts
    // its own line, and the tag must follow directly.
    EXPECT_NE(ChatGoals::promptBlock(goal).find(
                  "\nThis goal has been reached. Only reopen it when the user asks for more.\n</active_goal>"),
              std::string::npos);
}

} // namespace
