// The planning tools one call at a time: the to-do list's checks, the plan's limits and the goal's
// progress against a real goal store.
#include "ToolsIntegrations/PlanningTools.h"

#include "DesktopAgent/Goals/ChatGoals.h"
#include "DesktopAgent/StoreTestSupport.h"
#include "DesktopAgent/Tools/ToolContext.h"

#include <gtest/gtest.h>

namespace ToolsIntegrations {
namespace {

using namespace DesktopAgent;
using DesktopCore::JSONValue;

// Uses EXPECT because ASSERT does not work in a function that returns a value. Text that is not
// valid JSON fails the test and the call goes on with a default value.
JSONValue parsed(std::string_view text)
{
    auto value = JSONValue::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : JSONValue();
}

// Calls the tools directly, with no runner and no model. The context is declared last because its
// initializer reads chat and store, and its emit callback writes to events.
class PlanningTool : public StoreTestSupport::StoreTest {
protected:
    const ChatScope chat{AccountScope{"u1", "tenant", "production"}, "c1"};
    std::shared_ptr<RuntimeStore> store = openStore();
    std::vector<AgentEvent> events;
    ToolContext context{ToolContext::Setup{
        .scope = chat, .store = store, .emit = [this](AgentEvent event) { events.push_back(std::move(event)); }}};

    // Each call gets a fresh token that is never cancelled.
    ToolResult call(const std::shared_ptr<const AgentTool>& tool, std::string_view arguments)
    {
        DesktopCore::CancellationToken token;
        return tool->call(parsed(arguments), context, token);
    }
    // Flattens a result to one text so that tables can compare it. The "failure: " prefix
    // separates a failed call from a refusal that the tool returns as ordinary text. Content that
    // is not a string is written as JSON.
    static std::string text(const ToolResult& result)
    {
        if (!result) return "failure: " + result.error().description();
        return result->content.stringValue() ? *result->content.stringValue() : result->content.jsonString();
    }
};

TEST_F(PlanningTool, WriteTodosReplacesTheListOrRefusesWithoutChangingIt)
{
    const auto tool = PlanningTools::writeTodos();
    EXPECT_EQ(tool->kind(), ToolKind::readOnly);
    // Contents are kept as given: the blanks around A stay and an empty text is accepted.
    EXPECT_EQ(text(call(tool, R"({"todos": [{"content": " A ", "status": "pending"}, {"content": "", "status": "completed"}]})")),
              R"(Updated todo list to [{"content":" A ","status":"pending"},{"content":"","status":"completed"}])");
    // Kept for comparison after each refused call below.
    const auto kept = context.todoList();
    ASSERT_EQ(kept.size(), 2u);

    // The last row has a valid first item and a broken second one. The list must still be
    // unchanged, so all items have to be checked before anything is stored.
    const struct {
        const char* arguments;
        const char* failure;
    } refused[] = {
        {R"({"todos": "A"})", "todos must be a list of {content, status} items."},
        {R"({})", "todos must be a list of {content, status} items."},
        {R"({"todos": ["A"]})", "Every todo needs a content text."},
        {R"({"todos": [{"content": 3, "status": "pending"}]})", "Every todo needs a content text."},
        {R"({"todos": [{"content": "A", "status": "done"}]})", "The status of a todo must be pending, in_progress or completed."},
        {R"({"todos": [{"content": "A", "status": "pending"}, {"content": "B"}]})",
         "The status of a todo must be pending, in_progress or completed."},
    };
    for (const auto& row : refused) {
        EXPECT_EQ(text(call(tool, row.arguments)), std::string("failure: ") + row.failure) << row.arguments;
        EXPECT_EQ(context.todoList(), kept) << row.arguments;
    }
    // An empty list is valid and clears the to-dos, unlike a missing one, which is refused.
    EXPECT_EQ(text(call(tool, R"({"todos": []})")), "Updated todo list to []");
    EXPECT_TRUE(context.todoList().empty());
}

TEST_F(PlanningTool, ProposePlanRejectsWhatBreaksTheLimitsAsTextAndPresentsTheRest)
{
    // Exactly at the limit: 2000 characters are accepted, and the row that adds one x is refused.
    const std::string goal2000(2000, 'g');
    // Builds a JSON list of count equal items, so steps(2) gives ["s","s"].
    const auto steps = [](int count) {
        std::string list = "[";
        for (int i = 0; i < count; ++i) list += (i ? "," : "") + std::string("\"s\"");
        return list + "]";
    };
    const struct {
        std::string arguments;
        std::string rejection; // empty: accepted
    } rows[] = {
        {R"([1])", "A plan is required."},
        {R"({"steps": ["a"], "successCriteria": ["b"]})", "goal is required."},
        {R"({"goal": " \ufeff ", "steps": ["a"], "successCriteria": ["b"]})", "goal is required."},
        {R"({"goal": ")" + goal2000 + R"(", "steps": ["a"], "successCriteria": ["b"]})", ""},
        {R"({"goal": ")" + goal2000 + R"(x", "steps": ["a"], "successCriteria": ["b"]})", "goal may be at most 2000 characters."},
        {R"({"goal": "G", "successCriteria": ["b"]})", "steps must be a list of short texts."},
        {R"({"goal": "G", "steps": [], "successCriteria": ["b"]})", "steps needs at least one item."},
        {R"({"goal": "G", "steps": ["a", "   "], "successCriteria": ["b"]})", "steps may only contain non-empty texts."},
        {R"({"goal": "G", "steps": ["a", 4], "successCriteria": ["b"]})", "steps may only contain non-empty texts."},
        {R"({"goal": "G", "steps": )" + steps(31) + R"(, "successCriteria": ["b"]})", "steps may contain at most 30 items."},
        {R"({"goal": "G", "steps": ["a"], "successCriteria": ["b"], "risks": "r"})", "risks must be a list of short texts."},
        {R"({"goal": "G", "steps": ["a"], "successCriteria": ["b"], "risks": )" + steps(16) + "}",
         "risks may contain at most 15 items."},
        {R"({"goal": "G", "steps": [")" + std::string(501, 'x') + R"("], "successCriteria": ["b"]})",
         "Each item in steps may be at most 500 characters."},
    };
    for (const auto& row : rows) {
        // Without this, events of an earlier row would count towards the next one.
        events.clear();
        const auto result = call(PlanningTools::proposePlan(), row.arguments);
        // Holds for the rejected rows too, since a broken limit comes back as text and not as a
        // failed call.
        ASSERT_TRUE(result) << row.arguments;
        if (row.rejection.empty()) {
            EXPECT_EQ(text(result), "Plan presented to the user. Stop here and wait for their decision.");
            // An accepted plan ends the run, because the next move is the user's decision.
            EXPECT_TRUE(result->endsRun);
            EXPECT_EQ(events.size(), 1u);
        } else {
            EXPECT_EQ(text(result), "Plan rejected: " + row.rejection + " Correct it and call propose_plan again.")
                << row.arguments.substr(0, 80);
            // A rejection neither ends the run nor counts as an error, so the model can correct
            // the plan and call again. No event is sent, so the user does not see the rejected
            // plan.
            EXPECT_FALSE(result->endsRun);
            EXPECT_FALSE(result->isError);
            EXPECT_TRUE(events.empty());
        }
    }
}

TEST_F(PlanningTool, ProposedPlanStepsAreFoldedToOneLineAndMissingRisksAreEmpty)
{
    // The \t and \n are JSON escapes that parsing turns into real tabs and line breaks. Each run
    // of them becomes one space and the ends are trimmed, so the step reads "een twee drie".
    const auto plan = PlanningTools::validatePlan(
        parsed(R"({"goal": "  Doel\n", "steps": ["een\t\ttwee\n drie "], "successCriteria": ["klaar"]})"));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->goal, "Doel");
    EXPECT_EQ(plan->steps, std::vector<std::string>{"een twee drie"});
    EXPECT_TRUE(plan->risks.empty());
    EXPECT_EQ(plan->status, "proposed");
}

TEST_F(PlanningTool, UpdateGoalAnswersEveryOutcomeAndWritesOnlyRealProgress)
{
    const auto tool = PlanningTools::updateGoal();
    // A chat without a goal gets a text answer, not a failure.
    EXPECT_EQ(text(call(tool, R"({"achieved": true})")), "Goal not updated: There is no goal for this chat.");
    ASSERT_TRUE(ChatGoals::saveGoal(*store, chat, "Verslag af",
                                    {{"Inleiding", false}, {"Kern", false}, {"Slot", false}}, std::nullopt));

    // The rows share one stored goal, so their order matters. The number 1.9 is cut to 1 and meets
    // criterion 1, which leaves 2 and 3 open for the rows after it. The last row meets both, and
    // the goal is then recorded as reached without the achieved flag. Number 0 fails as a bad
    // argument, while 4 is well formed but beyond the three criteria and is answered as text.
    const struct {
        const char* arguments;
        const char* answer;
    } rows[] = {
        {R"({"criteria": [{"number": 4, "met": true}]})", "Goal not updated: Criterion 4 does not exist; use numbers 1 to 3."},
        {R"({"criteria": [{"number": 0, "met": true}]})",
         "failure: Each criteria item needs a whole number (1 or higher) and met (true or false)."},
        {R"({"criteria": [{"number": 1, "met": "yes"}]})",
         "failure: Each criteria item needs a whole number (1 or higher) and met (true or false)."},
        {R"({"criteria": [{"number": 1.9, "met": true}]})", "Goal updated. Criteria still open: 2, 3."},
        {R"({"achieved": true})", "Goal not updated: The goal is not reached: criteria 2, 3 are not met yet."},
        {R"({"blockedReason": "Ik heb de bronnen nodig."})",
         "Goal updated. Criteria still open: 2, 3. Explain to the user what you need from them."},
        {R"({"blockedReason": ""})", "Goal updated. Criteria still open: 2, 3."},
        {R"({"criteria": [{"number": 2, "met": true}, {"number": 3, "met": true}]})",
         "Goal recorded as reached. Summarise for the user how each criterion was met."},
    };
    for (const auto& row : rows) EXPECT_EQ(text(call(tool, row.arguments)), row.answer) << row.arguments;
    const auto goal = ChatGoals::loadGoal(*store, chat);
    // Two checks in one: the load succeeded, and it found a goal.
    ASSERT_TRUE(goal && *goal);
    EXPECT_EQ((*goal)->status, DesktopGoal::Status::achieved);
    EXPECT_FALSE(events.empty());

    // The update that follows is valid in itself, so only the paused status can be the reason it
    // is refused.
    ASSERT_TRUE(ChatGoals::setGoalStatus(*store, chat, DesktopGoal::Status::paused));
    EXPECT_EQ(text(call(tool, R"({"criteria": [{"number": 1, "met": false}]})")),
              "Goal not updated: The goal is paused by the user; do not update it.");
}

} // namespace
} // namespace ToolsIntegrations
