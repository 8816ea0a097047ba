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
                   [&](const E::Step& step) {
                       const auto existing = std::find_if(steps.begin(), steps.end(), [&](const AgentTimelineStep& s) {
                           return s.id == step.step.id;
                       });
                       if (existing == steps.end())
                           steps.push_back(step.step);
                       else
                           *existing = step.step;
                   },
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

std::optional<std::string> LiveTurn::sidePanelFile(const AgentTimelineStep& step)
{
    if (step.status != AgentTimelineStep::Status::completed || !step.filePath) return std::nullopt;
    if (std::find(documentTools.begin(), documentTools.end(), step.label) == documentTools.end()) return std::nullopt;
    return step.filePath;
}

} // namespace DesktopAgent
