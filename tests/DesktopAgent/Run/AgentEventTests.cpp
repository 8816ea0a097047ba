/*
 * Checks the events a run emits and the live turn that folds them into what a viewer sees. An
 * event wraps one payload, read back through as<T>(), which gives null for another kind.
 * LiveTurn::apply() takes events one at a time, updates text, phase, tools, steps and panels, and
 * returns whether anything changed. The outcome depends on the order of events, so the cases list
 * whole sequences and compare the state at the end or the result of the last call.
 */
#include "DesktopAgent/Run/AgentEvent.h"
#include "DesktopAgent/Run/LiveTurn.h"

#include <gtest/gtest.h>

#include <functional>

using namespace DesktopAgent;

namespace {

// Builds a tool step by position, so the order of the fields in AgentTimelineStep matters here.
// The empty value before the path is a field these tests do not use.
AgentTimelineStep step(std::string id, std::string label, AgentTimelineStep::Status status,
                       std::optional<std::string> filePath = std::nullopt)
{
    return {std::move(id), std::move(label), status, AgentTimelineStep::Kind::tool, std::nullopt, std::move(filePath)};
}

// Folds the events in order into a fresh turn. The results of apply() are dropped, so tests about
// change reports call apply() themselves.
LiveTurn applied(const std::vector<AgentEvent>& events)
{
    LiveTurn turn;
    for (const auto& event : events) turn.apply(event);
    return turn;
}

} // namespace

TEST(AgentEventTests, CasesCarryTheirPayloads)
{
    const auto toolEnd = AgentEvent::toolEnd("ls");
    // Asserted rather than expected, because the next line dereferences the pointer.
    ASSERT_TRUE(toolEnd.as<AgentEvent::ToolEnd>());
    EXPECT_EQ(toolEnd.as<AgentEvent::ToolEnd>()->names, (std::vector<std::string>{"ls"}));

    const auto status = AgentEvent::status(RunStatus::initialiseren, "Uitgebreide taak wordt gestart...");
    EXPECT_EQ(status.as<AgentEvent::Status>()->text, "Uitgebreide taak wordt gestart...");
    // A status made without a text has no text at all, as opposed to an empty one.
    EXPECT_FALSE(AgentEvent::status(RunStatus::afgerond).as<AgentEvent::Status>()->text);

    const auto image = AgentEvent::image({{"QUJD", "image/png", "a.png"}});
    EXPECT_FALSE(image.as<AgentEvent::Image>()->modelIdentifier || image.as<AgentEvent::Image>()->label);
    // Asking for a payload of another kind gives null instead of throwing, which lets callers
    // probe one kind after another.
    EXPECT_FALSE(image.as<AgentEvent::Token>());

    const auto command = AgentEvent::command(CommandEvent::output("cmd", "out"));
    EXPECT_TRUE(std::get_if<CommandEvent::Output>(&command.as<AgentEvent::Command>()->event.value));
}

// The retract removes what was streamed so far, "Hello", and later tokens start again from empty.
// The phase stays generating because text follows.
TEST(LiveTurnTests, AnswerAndRetract)
{
    const auto turn = applied({AgentEvent::token("Hel"), AgentEvent::token("lo"), AgentEvent::retract(), AgentEvent::token("New "),
                               AgentEvent::token("text")});
    EXPECT_EQ(turn.text, "New text");
    EXPECT_EQ(turn.phase, LiveTurn::Phase::generating);
}

// Reasoning moves the turn to thinking only while there is no answer text; after a first token it
// stays generating. Ending the sole running tool and being stopped both empty the tool names and
// lead to generating, while another status such as bezig leaves phase and tools alone.
TEST(LiveTurnTests, Phases)
{
    struct Case {
        const char* name;
        std::vector<AgentEvent> events;
        LiveTurn::Phase phase;
        std::vector<std::string> tools;
    };
    using P = LiveTurn::Phase;
    const std::vector<Case> cases = {
        {"nothing yet", {}, P::preparing, {}},
        {"reasoning before any answer", {AgentEvent::reasoning("hm")}, P::thinking, {}},
        {"reasoning after answer text keeps generating", {AgentEvent::token("a"), AgentEvent::reasoning("hm")}, P::generating, {}},
        {"tools start", {AgentEvent::token("a"), AgentEvent::toolStart({"ls", "grep"})}, P::tools, {"ls", "grep"}},
        {"a tool ends", {AgentEvent::toolStart({"ls"}), AgentEvent::toolEnd("ls")}, P::generating, {}},
        {"stopped", {AgentEvent::toolStart({"ls"}), AgentEvent::status(RunStatus::gestopt)}, P::generating, {}},
        {"other statuses change nothing", {AgentEvent::toolStart({"ls"}), AgentEvent::status(RunStatus::bezig, "x")}, P::tools, {"ls"}},
    };
    for (const auto& c : cases) {
        const auto turn = applied(c.events);
        EXPECT_EQ(turn.phase, c.phase) << c.name;
        EXPECT_EQ(turn.toolNames, c.tools) << c.name;
    }
}

// Reporting "tool:1" again updates the first entry and keeps its position, so a list on screen
// does not reorder when an earlier tool finishes after a later one has started.
TEST(LiveTurnTests, StepsReplaceInPlace)
{
    using S = AgentTimelineStep::Status;
    const auto turn = applied({AgentEvent::step(step("tool:1", "ls", S::running)), AgentEvent::step(step("tool:2", "grep", S::running)),
                               AgentEvent::step(step("tool:1", "ls", S::completed))});
    ASSERT_EQ(turn.steps.size(), 2u);
    EXPECT_EQ(turn.steps[0].id, "tool:1");
    EXPECT_EQ(turn.steps[0].status, S::completed);
    EXPECT_EQ(turn.steps[1].id, "tool:2");
}

// A reported step is matched by id first. A finished step with an unknown id may then take over a
// running step with the same label, and otherwise it is appended. A new running tool step
// completes the tool that was running before it, with exceptions for notes and for a sub-agent's
// parent task.
TEST(LiveTurnTests, StepsMergeByIdThenLabel)
{
    using S = AgentTimelineStep::Status;
    using K = AgentTimelineStep::Kind;
    const auto make = [](std::string id, std::string label, S status, K kind = K::tool) {
        AgentTimelineStep result;
        result.id = std::move(id);
        result.label = std::move(label);
        result.status = status;
        result.kind = kind;
        return result;
    };
    struct Case {
        const char* name;
        std::vector<AgentTimelineStep> reported;
        // id and status of every step afterwards, in order.
        std::vector<std::pair<std::string, S>> expected;
    };
    // Trace of the second case: "b" starts, by which time "a" is completed. Then "c" arrives
    // finished with the label "grep" and replaces "b", the latest running step of that label,
    // taking its place and bringing its own id. Three entries remain out of four reports, and the
    // note in between is still running.
    const Case cases[] = {
        {"the same id replaces in place and completes nothing else",
         {make("a", "ls", S::running), make("b", "grep", S::running), make("b", "grep", S::running)},
         {{"a", S::completed}, {"b", S::running}}},
        {"a finished step takes the latest running step of its label",
         {make("a", "grep", S::running), make("n", "note", S::running, K::note), make("b", "grep", S::running),
          make("c", "grep", S::completed)},
         {{"a", S::completed}, {"n", S::running}, {"c", S::completed}}},
        {"an unmatched finished step is added; running ones stay",
         {make("a", "ls", S::running), make("x", "read_file", S::error)},
         {{"a", S::running}, {"x", S::error}}},
        {"a sub-agent's tool leaves the task open",
         {make("t", "task", S::running), make("subagent-tool:0", "grep", S::running),
          make("subagent-tool:1", "ls", S::running)},
         {{"t", S::running}, {"subagent-tool:0", S::completed}, {"subagent-tool:1", S::running}}},
        {"a running note is never completed",
         {make("n", "plan", S::running, K::note), make("a", "ls", S::running)},
         {{"n", S::running}, {"a", S::running}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each case needs its own turn, since leftover running steps would take part in the next
        // case's matching.
        LiveTurn turn;
        for (const auto& reported : testCase.reported) turn.apply(AgentEvent::step(reported));
        std::vector<std::pair<std::string, S>> actual;
        for (const auto& merged : turn.steps) actual.emplace_back(merged.id, merged.status);
        EXPECT_EQ(actual, testCase.expected);
    }
}

// A viewer of the turn hears an event only when it changed the turn: a phase already reached, the
// same tools again, or an event that reaches beyond the turn changes nothing.
TEST(LiveTurnTests, OnlyAChangingEventIsReported)
{
    struct Case {
        const char* name;
        std::vector<AgentEvent> before;
        // The events in "before" only prepare the turn; the result of applying this one is what is
        // compared.
        AgentEvent event;
        bool changed;
    };
    AgentRunResult result;
    // What counts is the state, not the kind of event. A tool end changes a turn whose tools are
    // running, but not one that is already generating with no tool names. Finished reading clears
    // the progress display, which is no change when nothing was displayed.
    const std::vector<Case> cases = {
        {"the first tools", {}, AgentEvent::toolStart({"ls"}), true},
        {"the same tools again", {AgentEvent::toolStart({"ls"})}, AgentEvent::toolStart({"ls"}), false},
        {"other tools", {AgentEvent::toolStart({"ls"})}, AgentEvent::toolStart({"grep"}), true},
        {"a tool ends while tools run", {AgentEvent::toolStart({"ls"})}, AgentEvent::toolEnd("ls"), true},
        {"a tool ends while the answer streams", {AgentEvent::token("a")}, AgentEvent::toolEnd("ls"), false},
        {"answer text always", {AgentEvent::token("a")}, AgentEvent::token("b"), true},
        {"reasoning always", {AgentEvent::token("a")}, AgentEvent::reasoning("hm"), true},
        {"stopped while the answer streams", {AgentEvent::token("a")}, AgentEvent::status(RunStatus::gestopt), false},
        {"stopped while tools run", {AgentEvent::toolStart({"ls"})}, AgentEvent::status(RunStatus::gestopt), true},
        {"another status", {}, AgentEvent::status(RunStatus::error, "x"), false},
        {"the same to-dos", {AgentEvent::todos({{"a", AgentTodo::Status::pending}})},
         AgentEvent::todos({{"a", AgentTodo::Status::pending}}), false},
        {"a retract of nothing", {}, AgentEvent::retract(), false},
        {"a retract of text", {AgentEvent::token("a")}, AgentEvent::retract(), true},
        {"progress already cleared", {}, AgentEvent::documentProgress("a.pdf", "reading", 3, 3, 1.0), false},
        {"the same quiz", {AgentEvent::quiz("{}")}, AgentEvent::quiz("{}"), false},
        {"a browser page", {}, AgentEvent::browser("https://example.org"), false},
        {"a command", {}, AgentEvent::command(CommandEvent::output("cmd", "out")), false},
        {"the run's end", {}, AgentEvent::done(result), false},
    };
    for (const auto& c : cases) {
        auto turn = applied(c.before);
        EXPECT_EQ(turn.apply(c.event), c.changed) << c.name;
    }
}

// The setters the coordinator applies events through: each reports a change once, and setting the
// same value again reports none.
TEST(LiveTurnTests, SettersReportOnlyAChange)
{
    struct Case {
        const char* name;
        std::function<bool(LiveTurn&)> set;
    };
    const AgentPlan plan{"g", {"s"}, {}, {}, "proposed"};
    const std::vector<Case> cases = {
        {"text", [](LiveTurn& turn) { return turn.setText("Hallo"); }},
        {"to-dos", [](LiveTurn& turn) { return turn.setTodos({{"a", AgentTodo::Status::pending}}); }},
        {"plan", [&plan](LiveTurn& turn) { return turn.setPlan(plan); }},
        {"quiz data", [](LiveTurn& turn) { return turn.setQuizData(std::string("{}")); }},
    };
    // Each setter starts on a fresh turn, so the first call must report a change and the second,
    // with an equal value, must not. A setter that reported each call would make viewers redraw
    // for nothing.
    for (const auto& c : cases) {
        LiveTurn turn;
        EXPECT_TRUE(c.set(turn)) << c.name;
        EXPECT_FALSE(c.set(turn)) << c.name;
    }

    // A retract withdraws the streamed answer alone.
    auto turn = applied({AgentEvent::reasoning("denken"), AgentEvent::toolStart({"ls"}),
                         AgentEvent::step(step("1", "ls", AgentTimelineStep::Status::running)), AgentEvent::token("Half"),
                         AgentEvent::toolStart({"grep"})});
    // The text "Half" was streamed before grep started. Withdrawing it must leave the phase at
    // tools and grep as the running tool, because the retract says nothing about the tools.
    EXPECT_TRUE(turn.apply(AgentEvent::retract()));
    EXPECT_TRUE(turn.text.empty());
    EXPECT_EQ(turn.reasoning, "denken");
    EXPECT_EQ(turn.steps.size(), 1u);
    EXPECT_EQ(turn.phase, LiveTurn::Phase::tools);
    EXPECT_EQ(turn.toolNames, std::vector<std::string>{"grep"});
}

// Each case first shows vision progress at 0.5, so a cleared display can be told from one that was
// never set. Reading at 1.0 removes it, while ocr at 1.0 keeps it: a full fraction alone does not
// end the display.
TEST(LiveTurnTests, DocumentProgress)
{
    struct Case {
        const char* name;
        AgentEvent event;
        bool shown;
    };
    const std::vector<Case> cases = {
        {"reading done clears", AgentEvent::documentProgress("a.pdf", "reading", 3, 3, 1.0), false},
        {"reading under way", AgentEvent::documentProgress("a.pdf", "reading", 1, 3, 0.3), true},
        {"ocr done still shows", AgentEvent::documentProgress("a.pdf", "ocr", std::nullopt, std::nullopt, 1.0), true},
    };
    for (const auto& c : cases) {
        const auto turn = applied({AgentEvent::documentProgress("a.pdf", "vision", 1, 2, 0.5), c.event});
        EXPECT_EQ(turn.documentProgress.has_value(), c.shown) << c.name;
    }
}

TEST(LiveTurnTests, OtherEvents)
{
    const AgentPlan plan{"g", {"s"}, {}, {}, "proposed"};
    AgentRunResult result;
    // Filled in so that a turn which copied the final response into its text would be noticed.
    result.response = "ignored";
    const auto turn = applied({AgentEvent::todos({{"a", AgentTodo::Status::pending}}), AgentEvent::todos({{"b", AgentTodo::Status::completed}}),
                               AgentEvent::plan(plan), AgentEvent::quiz(R"({"title": "Q", "pages": []})"),
                               AgentEvent::policyNotice("Beleid toegepast."), AgentEvent::browser("https://example.org"),
                               AgentEvent::done(result)});
    // The second list replaces the first as a whole; "a" is gone and not merged with "b".
    EXPECT_EQ(turn.todos, (std::vector<AgentTodo>{{"b", AgentTodo::Status::completed}}));
    EXPECT_EQ(turn.plan, plan);
    EXPECT_EQ(turn.quizData, R"({"title": "Q", "pages": []})");
    EXPECT_EQ(turn.notice, "Beleid toegepast.");
    EXPECT_TRUE(turn.text.empty()) << "a done event changes nothing";
    // To-dos, plan, quiz, notice, browser page and the run's end do not move the phase, so a turn
    // that saw nothing else still counts as preparing.
    EXPECT_EQ(turn.phase, LiveTurn::Phase::preparing);
}

// A file is offered when three things hold together: the step is completed, its tool is one whose
// result belongs in the panel, and it has a path. Each of the last three lines breaks one of them;
// write_file, for instance, has a path and is completed but is not such a tool.
TEST(LiveTurnTests, SidePanelFile)
{
    using S = AgentTimelineStep::Status;
    EXPECT_EQ(LiveTurn::sidePanelFile(step("t", "create_local_document", S::completed, "/a.docx")), "/a.docx");
    EXPECT_EQ(LiveTurn::sidePanelFile(step("t", "render_local_document", S::completed, "/a.pdf")), "/a.pdf");
    EXPECT_FALSE(LiveTurn::sidePanelFile(step("t", "create_local_document", S::running, "/a.docx")));
    EXPECT_FALSE(LiveTurn::sidePanelFile(step("t", "write_file", S::completed, "/a.txt")));
    EXPECT_FALSE(LiveTurn::sidePanelFile(step("t", "edit_local_spreadsheet", S::completed)));
}
