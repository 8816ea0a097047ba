// The planning tools in whole agent runs with a scripted model: a plan, a to-do list, a task handed
// to a subagent that reads a file, its report back in the parent; and a stop of the parent that
// stops the subagent at once.
#include "ToolsIntegrations/IntegrationTools.h"
#include "ToolsIntegrations/PlanningTools.h"
#include "ToolsIntegrations/SubagentLoop.h"

#include "ToolsFiles/FileTools.h"

#include "DesktopAgent/Goals/ChatGoals.h"
#include "DesktopAgent/Run/AgentRunner.h"
#include "DesktopAgent/StoreTestSupport.h"
#include "support/ScriptedChatModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>

namespace ToolsIntegrations {
namespace {

using namespace DesktopAgent;
using DesktopCore::JSONValue;

// Builds a scripted model turn that has no text and only asks for tools. The calls keep the order
// given, and their IDs are what toolAnswer later searches for.
AgentMessage calling(std::string id, std::vector<ToolCall> calls)
{
    auto message = AgentMessage::ai("", std::move(calls));
    message.id = std::move(id);
    return message;
}

// Builds a scripted turn without tool calls, which is what ends the loop of the agent that
// receives it.
AgentMessage saying(std::string id, std::string text)
{
    auto message = AgentMessage::ai(std::move(text));
    message.id = std::move(id);
    return message;
}

// Keeps order and duplicates, so a count of 1 on the result proves that a tool was offered exactly
// once.
std::vector<std::string> names(const std::vector<ToolDefinition>& definitions)
{
    std::vector<std::string> result;
    for (const auto& definition : definitions) result.push_back(definition.name);
    return result;
}

// Finds what a model was told about one of its earlier calls, by looking in the messages of a
// later request. The pointer refers into that request, so the request must outlive it. The result
// is null when the call has no answer there.
const AgentMessage* toolAnswer(const ModelRequest& request, std::string_view callID)
{
    for (const auto& message : request.messages)
        if (message.role == AgentMessage::Role::tool && message.toolCallID == callID) return &message;
    return nullptr;
}

// Sets up one chat with a store, a work folder, a scripted model and a tool context. The context
// is declared after the lock and the events, so it is destroyed before them, and its emit callback
// uses both.
class PlanningRun : public StoreTestSupport::StoreTest {
protected:
    const ChatScope chat{AccountScope{"u1", "tenant", "production"}, "c1"};
    std::shared_ptr<RuntimeStore> store = openStore();
    TestSupport::TemporaryFolder work;
    // Parent and subagent take their turns from this one script, so the order in which a test adds
    // answers must match the order in which the two agents ask.
    std::shared_ptr<KorvaneTest::ScriptedChatModel> model = std::make_shared<KorvaneTest::ScriptedChatModel>();
    // Guards events, both where the emit callback appends and where subagentSteps reads.
    std::mutex lock;
    std::vector<AgentEvent> events;
    std::unique_ptr<ToolContext> context;
    ToolList tools;

    void SetUp() override
    {
        // The temporary stream closes at the end of this statement, so the text is written out
        // before a tool can read the file.
        std::ofstream(work.path() / "notes.txt") << "De sleutel ligt onder de mat.\n";
        context = std::make_unique<ToolContext>(ToolContext::Setup{
            .scope = chat,
            .chatberichtId = "m1",
            .workspace = std::make_shared<const Workspace>(work.path().string()),
            .store = store,
            .commandPolicy = std::make_shared<const CommandAdminPolicy>(),
            .approvals = std::make_shared<ApprovalCenter>(clock),
            .emit = [this](AgentEvent event) {
                const std::lock_guard guard(lock);
                events.push_back(std::move(event));
            }});
        // The planning tools supply write_todos and task, and the file tools added next supply
        // read_file and ls.
        tools = IntegrationTools::planningTools({.includeSubagentAndTodos = true});
        for (const auto& tool : ToolsFiles::FileTools::baseTools()) tools.push_back(tool);
        // The task tool receives only its arguments, the context and a token, so the subagent
        // finds its model and its tools through the context. The parent gets its own from the run
        // request and the call to run.
        context->setModel(model);
        context->setTools(tools);
    }

    // Runs the parent agent to its end on the shared script. The tools go into the request for the
    // parent, while the context already holds them for the subagent.
    AgentRunResult run(const DesktopCore::CancellationToken& token)
    {
        AgentRunRequest request(chat, "m1", "Zoek uit waar de sleutel ligt", "system", tools, "t1");
        AgentRunner runner(store, std::make_shared<ActiveRuns>());
        return runner.run(request, *model, *context, token);
    }

    // Copies the step events whose ID starts with the subagent prefix, in the order they were
    // emitted. One tool call that runs adds two entries with the same ID, first running and then
    // completed.
    std::vector<AgentTimelineStep> subagentSteps()
    {
        const std::lock_guard guard(lock);
        std::vector<AgentTimelineStep> steps;
        for (const auto& event : events)
            if (const auto* step = event.as<AgentEvent::Step>(); step && step->step.id.starts_with("subagent-tool:"))
                steps.push_back(step->step);
        return steps;
    }
};

TEST_F(PlanningRun, PlansHandsATaskToASubagentThatReadsAFileAndReadsItsReport)
{
    // Five turns are scripted and their order fixes the request numbers used below: 0 and 1 are
    // the parent's, 2 and 3 the subagent's, and 4 is the parent again with the report in hand.
    model->answer(calling("p1", {{"c-todo", "write_todos",
                                  JSONValue::object({{"todos", JSONValue::array({JSONValue::object(
                                                                   {{"content", "Notities lezen"}, {"status", "in_progress"}})})}})}}));
    model->answer(calling("p2", {{"c-task", "task",
                                  JSONValue::object({{"subagent_type", "general-purpose"},
                                                     {"description", "Lees /notes.txt en meld waar de sleutel ligt."}})}}));
    // The subagent's turns: it reads the file, then reports.
    model->answer(calling("s1", {{"c-read", "read_file", JSONValue::object({{"file_path", "/notes.txt"}})}}));
    // The blanks and the line break around the report are there for the check that the parent
    // receives it trimmed.
    model->answer(saying("s2", "  De sleutel ligt onder de mat.  \n"));
    model->answer(saying("p3", "Onder de mat."));

    DesktopCore::CancellationToken token;
    const auto result = run(token);
    ASSERT_TRUE(result.success) << result.message;
    EXPECT_EQ(result.response, "Onder de mat.");
    // Only the parent's own calls count as tool use of the run, so the subagent's read_file is
    // absent.
    EXPECT_EQ(result.toolUse, (std::vector<std::string>{"write_todos", "task"}));

    const auto requests = model->requests();
    // This has to stop the test on a mismatch, because the code below indexes up to requests[4].
    ASSERT_EQ(requests.size(), 5u);
    // The subagent: its own prompt, the description as its only human message, no task or to-do tool.
    const auto& first = requests[2];
    EXPECT_EQ(first.role, ModelRequest::Role::subagent);
    ASSERT_EQ(first.messages.size(), 2u);
    EXPECT_EQ(first.messages[0].text(), SubagentLoop::systemPrompt);
    EXPECT_EQ(first.messages[1].text(), "Lees /notes.txt en meld waar de sleutel ligt.");
    const auto offered = names(first.tools);
    // The parent's context does hold both tools, so a sum of zero shows that the loop withholds
    // them from the subagent.
    EXPECT_EQ(std::ranges::count(offered, "task") + std::ranges::count(offered, "write_todos"), 0);
    EXPECT_EQ(std::ranges::count(offered, "read_file"), 1);
    // The answer to c-read appears in the subagent's second request, after the file was read.
    const auto* read = toolAnswer(requests[3], "c-read");
    ASSERT_NE(read, nullptr);
    EXPECT_NE(read->text().find("De sleutel ligt onder de mat."), std::string::npos) << read->text();

    // The parent reads the report, trimmed, as the task's answer; the to-do list stands.
    const auto* report = toolAnswer(requests[4], "c-task");
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->text(), "De sleutel ligt onder de mat.");
    EXPECT_EQ(context->todoList(), (std::vector<AgentTodo>{{"Notities lezen", AgentTodo::Status::in_progress}}));

    const auto steps = subagentSteps();
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].id, "subagent-tool:c-read");
    EXPECT_EQ(steps[0].status, AgentTimelineStep::Status::running);
    EXPECT_EQ(steps[1].status, AgentTimelineStep::Status::completed);
}

TEST_F(PlanningRun, StoppingTheParentStopsTheSubagentAtOnce)
{
    DesktopCore::CancellationToken token;
    model->answer(calling("p1", {{"c-task", "task",
                                  JSONValue::object({{"subagent_type", "general-purpose"}, {"description", "Lees alles."}})}}));
    // The user stops the run while the subagent's model answers with a file read.
    KorvaneTest::ScriptedChatModel::Turn stopped;
    // Cancels the token that was handed to the parent's run, so the subagent must be watching that
    // same token.
    stopped.action = [&] { token.cancel(); };
    // The turn still delivers a complete tool call after the cancel. A loop that checked the token
    // only before asking the model would go on to read the file.
    stopped.events.push_back(ModelEvent::final(
        calling("s1", {{"c-read", "read_file", JSONValue::object({{"file_path", "/notes.txt"}})}})));
    model->add(std::move(stopped));
    // This turn must stay in the script; the remaining count of 1 below proves that nobody asked
    // for it.
    model->answer(saying("s2", "never asked"));

    const auto result = run(token);
    EXPECT_FALSE(result.success);
    // The two requests are the parent's first turn and the subagent's first turn.
    EXPECT_EQ(model->requests().size(), 2u) << "no model turn after the stop";
    EXPECT_EQ(model->remainingTurns(), 1u);
    EXPECT_TRUE(subagentSteps().empty()) << "the subagent ran no tool after the stop";
}

TEST_F(PlanningRun, ASearchMakesAHiddenServerToolCallableOnTheNextStep)
{
    // Declared before the tool that captures it by reference, so it outlives that tool. It is
    // atomic so that a call from another thread would still be counted correctly.
    std::atomic<int> invoiceCalls = 0;
    ToolList many = tools;
    // Fillers that share no words with the question. The selection has to be active for this test,
    // because tools are hidden only then.
    for (int i = 0; i < 24; ++i)
        many.push_back(std::make_shared<const FunctionTool>(
            ToolDefinition{"srv__tool" + std::to_string(i), "Does nothing of note", JSONValue::object({})}, ToolKind::readOnly,
            [](const JSONValue&, ToolContext&, const DesktopCore::CancellationToken&) -> ToolResult { return ToolOutput::text(""); }));
    many.push_back(std::make_shared<const FunctionTool>(
        ToolDefinition{"books__listInvoices", "Lists the invoices of the bookkeeping", JSONValue::object({})}, ToolKind::readOnly,
        [&](const JSONValue&, ToolContext&, const DesktopCore::CancellationToken&) -> ToolResult {
            ++invoiceCalls;
            return ToolOutput::text("2 facturen");
        }));
    const auto selection = IntegrationTools::dynamicSelection(many);
    ASSERT_TRUE(selection.isActive());
    // The context and the request both get the list from the selection, which also contains the
    // search tool, and not the plain list built above.
    context->setTools(selection.tools());

    model->answer(calling("p1", {{"c-search", "search_installed_tools", JSONValue::object({{"query", "facturen"}})}}));
    model->answer(calling("p2", {{"c-list", "books__listInvoices", JSONValue::object({})}}));
    model->answer(saying("p3", "Je hebt 2 facturen."));
    AgentRunRequest request(chat, "m1", "Hoeveel staat er open?", "system", selection.tools(), "t1");
    // The offered tools are worked out from the conversation so far. Once the answer to c-search
    // is part of it, toolsFor includes the tool that was found. The selection is captured by
    // reference and must outlive the run.
    request.toolSelector = [&selection](const std::vector<AgentMessage>& conversation) { return selection.toolsFor(conversation); };
    AgentRunner runner(store, std::make_shared<ActiveRuns>());
    DesktopCore::CancellationToken token;
    const auto result = runner.run(request, *model, *context, token);
    ASSERT_TRUE(result.success) << result.message;
    // Being listed is not enough: the call in the second turn must reach the tool, and exactly
    // once.
    EXPECT_EQ(invoiceCalls, 1);

    const auto requests = model->requests();
    ASSERT_EQ(requests.size(), 3u);
    const auto first = names(requests[0].tools);
    EXPECT_EQ(std::ranges::count(first, "books__listInvoices"), 0) << "hidden until found";
    EXPECT_EQ(std::ranges::count(first, "search_installed_tools"), 1);
    const auto* found = toolAnswer(requests[1], "c-search");
    ASSERT_NE(found, nullptr);
    EXPECT_NE(found->text().find("books__listInvoices"), std::string::npos) << found->text() << " (the Dutch word matches through the synonyms)";
    // The second request is the first one made after the search, so the tool is offered on the
    // very next step.
    EXPECT_EQ(std::ranges::count(names(requests[1].tools), "books__listInvoices"), 1);
}

// The subagent loop's own edges, with a context whose tools are given directly.
class Subagent : public PlanningRun {
protected:
    // Calls the task tool directly, without a parent run, so the first scripted turn and
    // requests[0] belong to the subagent.
    ToolResult runTask(int maxSteps)
    {
        DesktopCore::CancellationToken token;
        return PlanningTools::task(maxSteps)->call(
            JSONValue::object({{"subagent_type", "general-purpose"}, {"description", "Doe het."}}), *context, token);
    }
};

TEST_F(Subagent, EndsWithTheStepLimitAfterRunningTheLastTurnsCalls)
{
    model->answer(calling("s1", {{"c1", "read_file", JSONValue::object({{"file_path", "/notes.txt"}})}}));
    // A limit of 0 is raised to 1, as the failure text below shows, so the subagent always gets
    // one turn.
    const auto result = runTask(0);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ToolError(ToolFailure{"The subagent reached its limit of 1 steps without a final report."}));
    EXPECT_EQ(subagentSteps().size(), 2u) << "the call of the last allowed turn still ran";
}

TEST_F(Subagent, AnswersWithheldUnknownAndMalformedCallsWithErrorsAndKeepsTheLastText)
{
    // The first two tools exist in the context but are withheld, and the model hears the same
    // answer as for an unknown name. The third call carries its unparsed text under
    // __raw_arguments, which is answered as invalid JSON and not run.
    model->answer(calling("s1", {{"c1", "write_todos", JSONValue::object({})},
                                 {"c2", "task", JSONValue::object({})},
                                 {"c3", "read_file", JSONValue::object({{"__raw_arguments", "{oops"}})}}));
    // A turn with both a text and a call does not end the loop, but its text is remembered as a
    // possible report.
    auto withText = calling("s2", {{"c4", "ls", JSONValue::object({})}});
    withText.content = "Gevonden: notes.txt";
    model->answer(withText);
    // The last turn holds only blanks and a byte order mark, which trim to nothing. The report
    // therefore falls back to the text of s2.
    model->answer(saying("s3", " \xEF\xBB\xBF "));
    const auto result = runTask(10);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->content, JSONValue("Gevonden: notes.txt"));

    const auto requests = model->requests();
    // Three requests show that the refused calls were answered as messages to the model and did
    // not end the task.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(toolAnswer(requests[1], "c1")->text(),
              "Error: Tool 'write_todos' does not exist. Use one of the available tools.");
    EXPECT_EQ(toolAnswer(requests[1], "c2")->text(), "Error: Tool 'task' does not exist. Use one of the available tools.");
    EXPECT_EQ(toolAnswer(requests[1], "c3")->text(),
              "Error: The arguments of this call were not valid JSON. Send the call again with valid JSON arguments.");
    EXPECT_EQ(toolAnswer(requests[1], "c1")->status, "error");
    EXPECT_EQ(subagentSteps().size(), 2u) << "only the ls call showed as a step";
}

TEST_F(Subagent, ReportsTaskCompletedWithoutTextAndRefusesOtherAgentTypes)
{
    // There is no earlier text to fall back on here, so a fixed sentence stands in for the report.
    model->answer(saying("s1", "   "));
    const auto result = runTask(5);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->content, JSONValue("Task completed"));

    DesktopCore::CancellationToken token;
    const auto refused = PlanningTools::task(5)->call(
        JSONValue::object({{"subagent_type", "explore"}, {"description", "x"}}), *context, token);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description(),
              "Error: invoked agent of type explore, the only allowed types are `general-purpose`");
    // Comes last because it changes the context for the rest of the test. A missing model must
    // come back as a failure with a message.
    context->setModel(nullptr);
    const auto noModel = PlanningTools::task(5)->call(
        JSONValue::object({{"subagent_type", "general-purpose"}, {"description", "x"}}), *context, token);
    ASSERT_FALSE(noModel);
    EXPECT_EQ(noModel.error().description(), "No model is available for the subagent.");
}

TEST_F(Subagent, SeesABoundedViewOfManyServerToolsWithOneSearchTool)
{
    ToolList many = tools;
    for (int i = 0; i < 20; ++i)
        many.push_back(std::make_shared<const FunctionTool>(
            ToolDefinition{"srv__tool" + std::to_string(i), "", JSONValue::object({})}, ToolKind::readOnly,
            [](const JSONValue&, ToolContext&, const DesktopCore::CancellationToken&) -> ToolResult { return ToolOutput::text(""); }));
    // The parent's own selection already added its search tool.
    const auto parent = IntegrationTools::dynamicSelection(many);
    // The subagent makes its own selection from this list, which already holds a search tool. The
    // count of 1 below checks that it does not end up with two.
    context->setTools(parent.tools());
    model->answer(saying("s1", "klaar"));
    ASSERT_TRUE(runTask(3));
    const auto request = model->requests().back();
    const auto offered = names(request.tools);
    EXPECT_EQ(std::ranges::count(offered, "search_installed_tools"), 1);
    EXPECT_EQ(std::ranges::count_if(offered, [](const std::string& name) { return name.starts_with("srv__"); }), 0)
        << "nothing scored against the task";
    // With tools hidden, the system prompt gains a closing section. In the first test the list was
    // short and the prompt equals SubagentLoop::systemPrompt exactly.
    EXPECT_TRUE(request.messages[0].text().ends_with("</dynamic_desktop_tools>"));
}

} // namespace
} // namespace ToolsIntegrations
