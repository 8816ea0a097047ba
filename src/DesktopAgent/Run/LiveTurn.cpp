// How a running turn's live state follows its run's events.

#include "DesktopAgent/Run/LiveTurn.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace DesktopAgent {

namespace {

// Compared with a step's label in sidePanelFile, so a tool whose steps should open the side panel
// needs its label here.
constexpr std::array<std::string_view, 5> documentTools{
    "create_local_document", "edit_local_document", "create_local_spreadsheet", "edit_local_spreadsheet",
    "render_local_document",
};

// Joins several lambdas into one callable by inheriting their call operators, so that std::visit
// picks the one for the event's type.
template <class... F> struct Overloaded : F... {
    using F::operator()...;
};
// Lets the compiler deduce the lambda types from the braces in apply.
template <class... F> Overloaded(F...) -> Overloaded<F...>;

} // namespace

bool LiveTurn::apply(const AgentEvent& event)
{
    using E = AgentEvent;
    // Moves to a phase and tells whether anything changed. Names default to empty, so leaving the
    // tools phase clears toolNames; going from tools {a} to tools {a, b} counts as a change
    // although the phase stays.
    const auto enter = [this](Phase target, std::vector<std::string> names = {}) {
        if (phase == target && toolNames == names) return false;
        phase = target;
        toolNames = std::move(names);
        return true;
    };
    return std::visit(Overloaded{
                          [&](const E::Token& token) {
                              // The text has grown in any case, so the event counts as a change
                              // even when the phase was already generating.
                              text += token.text;
                              enter(Phase::generating);
                              return true;
                          },
                          [&](const E::Reasoning& delta) {
                              reasoning += delta.text;
                              // Once answer text exists, later reasoning is still collected but no
                              // longer moves the phase.
                              if (text.empty()) enter(Phase::thinking);
                              return true;
                          },
                          [&](const E::ToolStart& start) { return enter(Phase::tools, start.names); },
                          [&](const E::ToolEnd&) { return enter(Phase::generating); },
                          [&](const E::Step& step) {
                              applyStep(step.step);
                              return true;
                          },
                          [&](const E::Todos& list) { return setTodos(list.todos); },
                          [&](const E::Status& status) {
                              // Other statuses stop at the comparison and leave the phase alone.
                              return status.status == RunStatus::gestopt && enter(Phase::generating);
                          },
                          [&](const E::Plan& proposed) { return setPlan(proposed.plan); },
                          [&](const E::PolicyNotice& policy) {
                              if (notice == policy.text) return false;
                              notice = policy.text;
                              return true;
                          },
                          [&](const E::DocumentProgress& progress) {
                              // A finished "reading" stage takes the display away, and changes
                              // nothing when none was shown. Any other stage stays visible even at
                              // a progress of 1.
                              if (progress.stage == "reading" && progress.progress >= 1) {
                                  if (!documentProgress) return false;
                                  documentProgress.reset();
                              } else {
                                  documentProgress = progress;
                              }
                              return true;
                          },
                          [&](const E::Quiz& data) { return setQuizData(data.json); },
                          // The answer streamed so far is withdrawn; reasoning, steps and phase stay.
                          [&](const E::Retract&) { return setText({}); },
                          // Checkpoints, images, commands, goals and the browser reach beyond the turn; a
                          // done event is never acted on.
                          [](const auto&) { return false; },
                      },
                      event.value);
}

// Comparing first keeps a viewer from being told of a change that is none: a Retract before any
// text has arrived returns false. The other setters follow the same pattern.
bool LiveTurn::setText(std::string value)
{
    if (text == value) return false;
    text = std::move(value);
    return true;
}

bool LiveTurn::setTodos(std::vector<AgentTodo> value)
{
    if (todos == value) return false;
    todos = std::move(value);
    return true;
}

bool LiveTurn::setPlan(std::optional<AgentPlan> value)
{
    // Two empty optionals compare equal, so clearing a plan that is not there reports no change.
    if (plan == value) return false;
    plan = std::move(value);
    return true;
}

bool LiveTurn::setQuizData(std::optional<std::string> value)
{
    if (quizData == value) return false;
    quizData = std::move(value);
    return true;
}

// The order of the cases matters. The id is looked up first, so a later report of a known step,
// running or finished, only updates its own entry and never closes others.
void LiveTurn::applyStep(const AgentTimelineStep& step)
{
    using Status = AgentTimelineStep::Status;
    const auto same = std::find_if(steps.begin(), steps.end(), [&](const AgentTimelineStep& s) { return s.id == step.id; });
    if (same != steps.end()) {
        *same = step;
        return;
    }
    if (step.status != Status::running) {
        // A finished step under a new id takes the place of the latest running step of its label.
        const auto running = std::find_if(steps.rbegin(), steps.rend(), [&](const AgentTimelineStep& s) {
            // The search runs from the back: with two running steps labelled "read", a finished
            // "read" under a third id replaces the newer one, and the older stays running.
            return s.status == Status::running && s.label == step.label;
        });
        if (running != steps.rend())
            *running = step;
        else
            steps.push_back(step);
        return;
    }
    // A new running step closes the ones still running; a sub-agent's tool leaves its task open,
    // and notes are never closed.
    const bool subagentTool = step.id.starts_with("subagent-tool:");
    // With "task" and another step running, a new "subagent-tool:" step completes only the other
    // one; an ordinary new step completes both.
    for (auto& earlier : steps) {
        if (earlier.status != Status::running || earlier.kind == AgentTimelineStep::Kind::note) continue;
        if (subagentTool && earlier.label == "task") continue;
        earlier.status = Status::completed;
    }
    // Added after the loop, since the loop would otherwise complete the new step as well.
    steps.push_back(step);
}

// Depends on the given step alone, not on the turn's state. A step that is still running or failed
// gives nothing, even when it carries a path.
std::optional<std::string> LiveTurn::sidePanelFile(const AgentTimelineStep& step)
{
    if (step.status != AgentTimelineStep::Status::completed || !step.filePath) return std::nullopt;
    if (std::find(documentTools.begin(), documentTools.end(), step.label) == documentTools.end()) return std::nullopt;
    return step.filePath;
}

} // namespace DesktopAgent
