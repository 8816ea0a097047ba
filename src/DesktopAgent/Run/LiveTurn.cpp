// How a running turn's live state follows its run's events.

#include "DesktopAgent/Run/LiveTurn.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace DesktopAgent {

namespace {

constexpr std::array<std::string_view, 5> documentTools{
    "create_local_document", "edit_local_document", "create_local_spreadsheet", "edit_local_spreadsheet",
    "render_local_document",
};

template <class... F> struct Overloaded : F... {
    using F::operator()...;
};
template <class... F> Overloaded(F...) -> Overloaded<F...>;

} // namespace

void LiveTurn::apply(const AgentEvent& event)
{
    using E = AgentEvent;
    std::visit(Overloaded{
                   [&](const E::Token& token) {
                       answerText += token.text;
                       phase = Phase::generating;
                       toolNames.clear();
                   },
                   [&](const E::Reasoning& reasoning) {
                       reasoningText += reasoning.text;
                       if (answerText.empty()) phase = Phase::thinking;
                   },
                   [&](const E::ToolStart& start) {
                       phase = Phase::tools;
                       toolNames = start.names;
                   },
                   [&](const E::ToolEnd&) {
                       phase = Phase::generating;
                       toolNames.clear();
                   },
                   [&](const E::Step& step) { upsertStep(step.step); },
                   [&](const E::Todos& list) { todos = list.todos; },
                   [&](const E::Status& status) {
                       if (status.status == RunStatus::gestopt) {
                           phase = Phase::generating;
                           toolNames.clear();
                       }
                   },
                   [&](const E::Plan& proposed) { plan = proposed.plan; },
                   [&](const E::PolicyNotice& policy) { notice = policy.text; },
                   [&](const E::DocumentProgress& progress) {
                       if (progress.stage == "reading" && progress.progress >= 1)
                           documentProgress.reset();
                       else
                           documentProgress = progress;
                   },
                   [&](const E::Quiz& data) { quiz = data.json; },
                   [&](const E::Retract&) { answerText.clear(); },
                   // Checkpoints, images, commands, goals and the browser reach beyond the turn; a
                   // done event is never acted on.
                   [](const auto&) {},
               },
               event.value);
}

void LiveTurn::upsertStep(const AgentTimelineStep& step)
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
    for (auto& earlier : steps) {
        if (earlier.status != Status::running || earlier.kind == AgentTimelineStep::Kind::note) continue;
        if (subagentTool && earlier.label == "task") continue;
        earlier.status = Status::completed;
    }
    steps.push_back(step);
}

std::optional<std::string> LiveTurn::sidePanelFile(const AgentTimelineStep& step)
{
    if (step.status != AgentTimelineStep::Status::completed || !step.filePath) return std::nullopt;
    if (std::find(documentTools.begin(), documentTools.end(), step.label) == documentTools.end()) return std::nullopt;
    return step.filePath;
}

} // namespace DesktopAgent
