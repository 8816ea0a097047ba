/*
 * Checks which status text is chosen for a live turn and for progress on reading a document. Both
 * tests are tables: each row passes its input to LiveRunStatus and compares the returned string
 * exactly. A simple translator function returns the key and its parameters, so the expectations
 * name translation keys rather than wording in some language. Texts that are not translated, such
 * as a to-do or the document line, come back as they were given or cut.
 */
#include "Korvane/Runs/LiveRunStatus.h"

#include <gtest/gtest.h>

namespace {

using DesktopAgent::AgentTimelineStep;
using DesktopAgent::AgentTodo;
using DesktopAgent::LiveTurn;
using Korvane::LiveRunStatus;

// Appends name=value for each parameter in the container's own order, so the expected strings also
// fix that order: file, then page, then total.
std::string keyed(std::string_view key, const Korvane::TranslationParameters& parameters)
{
    std::string text(key);
    for (const auto& [name, value] : parameters) text += " " + name + "=" + value;
    return text;
}

// Fills the step by position, so it depends on the member order of AgentTimelineStep. The label is
// used twice, as "tool:grep" and "grep", and is therefore copied, while the detail can be moved.
AgentTimelineStep tool(std::string label, std::optional<std::string> detail,
                       AgentTimelineStep::Status status = AgentTimelineStep::Status::running)
{
    return {"tool:" + label, label, status, AgentTimelineStep::Kind::tool, std::move(detail), {}};
}

TEST(LiveRunStatus, FirstRuleThatAppliesWins)
{
    struct Case {
        const char* name;
        LiveTurn turn;
        bool workflow;
        std::optional<std::string> document;
        std::string expected;
    };
    LiveTurn tools;
    tools.steps = {tool("read_file", "opdracht.md"), tool("grep", std::nullopt)};
    tools.phase = LiveTurn::Phase::tools;
    tools.toolNames = {"generate_quiz", "generate_images"};
    // The copy keeps the tools phase, so with steps and names both gone only the general tools
    // text is left.
    LiveTurn noTools = tools;
    noTools.steps.clear();
    noTools.toolNames.clear();
    LiveTurn todo;
    // The completed to-do comes first to show that it is passed over for the one in progress.
    todo.todos = {{"Eerst", AgentTodo::Status::completed}, {std::string(90, 'a'), AgentTodo::Status::in_progress}};
    LiveTurn longTodo;
    // One character over the limit: 91 becomes 89 plus the ellipsis, so the result is again 90
    // characters long.
    longTodo.todos = {{std::string(91, 'b'), AgentTodo::Status::in_progress}};
    LiveTurn thinking;
    thinking.phase = LiveTurn::Phase::thinking;
    LiveTurn blankTodo = thinking;
    // The second to-do has a text but must not be used: an empty first one in progress ends the
    // search.
    blankTodo.todos = {{"", AgentTodo::Status::in_progress}, {"Later", AgentTodo::Status::in_progress}};
    const Case cases[] = {
        {"workflow over everything", tools, true, "Pagina 2 van 5", "SHARED.WORKFLOW.LOADING"},
        {"document progress", tools, false, "Pagina 2 van 5", "Pagina 2 van 5"},
        {"a running read with a detail; the later grep has none", tools, false, std::nullopt,
         "PENDING_MESSAGE.READING_FILE detail=opdracht.md"},
        {"tools in table order",
         [&] {
             // Without steps the choice falls to toolNames. generate_quiz is listed first there,
             // yet the image text is expected, so the list's own order does not decide.
             auto t = tools;
             t.steps.clear();
             return t;
         }(),
         false, std::nullopt, "PENDING_MESSAGE.CREATING_IMAGE"},
        {"no known tool", noTools, false, std::nullopt, "PENDING_MESSAGE.USING_TOOLS"},
        {"a to-do of 90 characters whole", todo, false, std::nullopt, std::string(90, 'a')},
        {"a longer to-do cut", longTodo, false, std::nullopt, std::string(89, 'b') + "…"},
        {"thinking", thinking, false, std::nullopt, "MESSAGE.MODEL_IS_THINKING"},
        {"the first to-do in progress says nothing: the phase speaks", blankTodo, false, std::nullopt,
         "MESSAGE.MODEL_IS_THINKING"},
        {"preparing", LiveTurn{}, false, std::nullopt, "PENDING_MESSAGE.PREPARING"},
        {"waiting for the turn before",
         [] {
             LiveTurn t;
             t.phase = LiveTurn::Phase::waitingPreviousRun;
             return t;
         }(),
         false, std::nullopt, "PENDING_MESSAGE.PREPARING"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(LiveRunStatus::statusText(testCase.turn, testCase.workflow, testCase.document, keyed), testCase.expected);
    }
}

TEST(LiveRunStatus, DocumentProgressNamesItsStageAndPage)
{
    // A page text needs both numbers: "ocr" with page 3 but no total falls back to the text
    // without pages. "reading" ignores the numbers even when both are given.
    const struct {
        const char* stage;
        std::optional<std::int64_t> page;
        std::optional<std::int64_t> total;
        const char* expected;
    } cases[] = {
        {"reading", 3, 12, "LOCAL.DOCUMENT_PROGRESS.READING file=plan.pdf"},
        {"ocr", 3, 12, "LOCAL.DOCUMENT_PROGRESS.OCR_PAGE file=plan.pdf page=3 total=12"},
        {"vision", 1, 2, "LOCAL.DOCUMENT_PROGRESS.VISION_PAGE file=plan.pdf page=1 total=2"},
        {"ocr", 3, std::nullopt, "LOCAL.DOCUMENT_PROGRESS.OCR file=plan.pdf"},
        {"vision", std::nullopt, 12, "LOCAL.DOCUMENT_PROGRESS.VISION file=plan.pdf"},
        {"converting", std::nullopt, std::nullopt, "LOCAL.DOCUMENT_PROGRESS.CONVERTING file=plan.pdf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LiveRunStatus::documentProgressText("plan.pdf", c.stage, c.page, c.total, keyed), c.expected) << c.stage;
}

} // namespace
