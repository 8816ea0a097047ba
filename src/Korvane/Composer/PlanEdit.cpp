// What the plan editor executes from the texts typed.

#include "Korvane/Composer/PlanEdit.h"

namespace Korvane::PlanEdit {

// Each entry is trimmed through a view, so the caller's strings stay untouched and only the
// surviving text is copied: {" a ", "\t", "b"} gives {"a", "b"}.
std::vector<std::string> cleaned(const std::vector<std::string>& entries)
{
    std::vector<std::string> result;
    for (std::string_view entry : entries) {
        while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) entry.remove_prefix(1);
        while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.remove_suffix(1);
        if (!entry.empty()) result.emplace_back(entry);
    }
    return result;
}

bool canExecute(const std::string& goal, const std::vector<std::string>& steps, const std::vector<std::string>& criteria)
{
    // The goal goes through as a one-entry list, so it is judged blank by the same rule as the
    // list entries.
    return !cleaned({goal}).empty() && !cleaned(steps).empty() && !cleaned(criteria).empty();
}

DesktopAgent::AgentPlan edited(const std::string& goal, const std::vector<std::string>& steps,
                               const std::vector<std::string>& criteria, const std::vector<std::string>& risks)
{
    // Starts from a fresh plan, so any field not set below keeps its default rather than a value
    // from the plan being edited.
    DesktopAgent::AgentPlan plan;
    plan.goal = goal;
    plan.steps = cleaned(steps);
    plan.successCriteria = cleaned(criteria);
    plan.risks = cleaned(risks);
    plan.status = "proposed";
    return plan;
}

} // namespace Korvane::PlanEdit
