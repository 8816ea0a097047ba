// Plans read from propose_plan's arguments, and their Markdown form.
#include "DesktopAgent/Goals/PlanProposal.h"

#include "DesktopCore/JSONValue.h"
#include "support/JSONParsing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace DesktopAgent;
using DesktopCore::JSONValue;

using TestSupport::parsedJSON;

namespace {

// Gives JSON arguments to PlanProposal::planFromArguments and checks either the exact refusal or
// the plan that comes out, and separately turns plans built by hand into Markdown. Two small
// builders make the arguments, so that a case can break one limit while the other fields stay
// valid.
JSONValue texts(std::size_t count, std::string_view text = "x")
{
    JSONValue::Array list;
    for (std::size_t i = 0; i < count; ++i) list.push_back(JSONValue(std::string(text)));
    return JSONValue(std::move(list));
}

// Without risks the key is left out, which is not the same as an empty list. The other three keys
// are always set, so the case with no goal needs parsed JSON instead.
JSONValue arguments(JSONValue goal, JSONValue steps, JSONValue criteria, std::optional<JSONValue> risks)
{
    JSONValue::Object object{
        {"goal", std::move(goal)}, {"steps", std::move(steps)}, {"successCriteria", std::move(criteria)}};
    if (risks) object.insertOrAssign("risks", std::move(*risks));
    return JSONValue(std::move(object));
}

// Risks are the one list that may be missing or empty; steps and criteria need at least one item.
// The messages use the argument's own key, such as successCriteria.
TEST(PlanProposal, LimitsAndMessages)
{
    const std::string goalMessage = "goal must be 1 to 2000 characters.";
    struct Case {
        std::string name;
        JSONValue arguments;
        std::optional<std::string> error;
    };
    // A blank text counts as an item and is then refused: ["a", " \n "] passes the count of 1 to
    // 30 but fails on the length of its second item.
    const std::vector<Case> cases{
        {"no goal", parsedJSON(R"({"steps": ["a"], "successCriteria": ["b"]})"), goalMessage},
        {"2001-character goal", arguments(JSONValue(std::string(2001, 'g')), texts(1), texts(1), {}), goalMessage},
        {"2000-character goal", arguments(JSONValue(std::string(2000, 'g')), texts(1), texts(1), {}), std::nullopt},
        {"31 steps", arguments(JSONValue("g"), texts(31), texts(1), {}), "steps must have 1 to 30 items."},
        {"30 steps", arguments(JSONValue("g"), texts(30), texts(1), {}), std::nullopt},
        {"no steps", arguments(JSONValue("g"), texts(0), texts(1), {}), "steps must have 1 to 30 items."},
        {"16 criteria", arguments(JSONValue("g"), texts(1), texts(16), {}),
         "successCriteria must have 1 to 15 items."},
        {"16 risks", arguments(JSONValue("g"), texts(1), texts(1), texts(16)), "risks must have 0 to 15 items."},
        {"15 risks", arguments(JSONValue("g"), texts(1), texts(1), texts(15)), std::nullopt},
        {"blank step", arguments(JSONValue("g"), parsedJSON(R"(["a", " \n "])"), texts(1), {}),
         "every item of steps must be 1 to 500 characters."},
        {"501-character risk", arguments(JSONValue("g"), texts(1), texts(1), texts(1, std::string(501, 'r'))),
         "every item of risks must be 1 to 500 characters."},
        // Steps are checked before criteria, criteria before risks.
        {"first failure wins", arguments(JSONValue("g"), texts(31), texts(16), texts(16)),
         "steps must have 1 to 30 items."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto plan = PlanProposal::planFromArguments(c.arguments);
        if (c.error) {
            ASSERT_FALSE(plan.has_value());
            EXPECT_EQ(plan.error().message, *c.error);
        } else {
            ASSERT_TRUE(plan.has_value()) << plan.error().message;
            // The arguments carry no status; a plan that is read starts as "proposed".
            EXPECT_EQ(plan->status, "proposed");
        }
    }
}

// A single string is taken as a list of one, and an object gives its "text". Items of another kind
// are skipped without an error, so the five criteria here leave two: the number, the boolean and
// the object without "text" drop out.
TEST(PlanProposal, ReadsTextsLeniently)
{
    auto plan = PlanProposal::planFromArguments(parsedJSON(R"({
        "goal": "Line one\n  line two\n\nthree\nfour\nfive",
        "steps": "One step",
        "successCriteria": [{"text": " Works \n fine "}, 7, true, {"other": "x"}, "Tested"]
    })"));
    ASSERT_TRUE(plan.has_value()) << plan.error().message;
    EXPECT_EQ(plan->goal, "Line one line two three four five");
    EXPECT_EQ(plan->steps, std::vector<std::string>{"One step"});
    EXPECT_EQ(plan->successCriteria, (std::vector<std::string>{"Works fine", "Tested"}));
    // The arguments have no risks key, which reads as an empty list.
    EXPECT_TRUE(plan->risks.empty());
}

// The language changes only the headings; the plan's own texts stay as they are. An unknown code
// such as "es" gets the Dutch headings.
TEST(PlanProposal, MarkdownByLanguage)
{
    // Built directly, because planFromArguments refuses a plan without success criteria. The empty
    // lists show that a section without items loses its heading too.
    AgentPlan plan{"Tidy the folder", {"Sort files", "Remove duplicates"}, {}, {}, "proposed"};
    const std::string english = "**Goal:** Tidy the folder\n\n**Steps:**\n1. Sort files\n2. Remove duplicates";
    EXPECT_EQ(PlanProposal::markdown("en", plan), english);
    EXPECT_EQ(PlanProposal::markdown("es", plan),
              "**Doel:** Tidy the folder\n\n**Stappen:**\n1. Sort files\n2. Remove duplicates");

    // From here on all four sections are filled: steps are numbered because their order matters in
    // the output, while criteria and risks get dashes.
    plan.successCriteria = {"No duplicates left"};
    plan.risks = {"A needed copy is removed", "Links break"};
    struct Case {
        std::string language;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"de", "**Ziel:** Tidy the folder\n\n**Schritte:**\n1. Sort files\n2. Remove duplicates\n\n"
               "**Erfolgskriterien:**\n- No duplicates left\n\n**Risiken:**\n- A needed copy is removed\n"
               "- Links break"},
        {"fr", "**Objectif:** Tidy the folder\n\n**Étapes:**\n1. Sort files\n2. Remove duplicates\n\n"
               "**Critères de réussite:**\n- No duplicates left\n\n**Risques:**\n- A needed copy is removed\n"
               "- Links break"},
        {"nl", "**Doel:** Tidy the folder\n\n**Stappen:**\n1. Sort files\n2. Remove duplicates\n\n"
               "**Succescriteria:**\n- No duplicates left\n\n**Risico\u2019s:**\n- A needed copy is removed\n"
               "- Links break"},
        // Exact codes only: a regional English code gets the Dutch headings.
        {"en-GB", "**Doel:** Tidy the folder\n\n**Stappen:**\n1. Sort files\n2. Remove duplicates\n\n"
                  "**Succescriteria:**\n- No duplicates left\n\n**Risico\u2019s:**\n- A needed copy is removed\n"
                  "- Links break"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        EXPECT_EQ(PlanProposal::markdown(c.language, plan), c.expected);
    }
}

} // namespace
