// What the goal editor saves from the texts typed.

#include "Korvane/Composer/GoalEdit.h"

#include <algorithm>
#include <map>

namespace Korvane::GoalEdit {

namespace {

// Turns the texts typed in the goal editor into what is saved, and words the progress shown in the
// goal row. These are functions without state: the same trimming decides whether a goal may be
// saved and which criteria count, and met flags are carried over from the goal being edited.
std::string trimmedSpacesAndTabs(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return std::string(text);
}

} // namespace

std::vector<DesktopAgent::DesktopGoalCriterion> criteria(const std::optional<DesktopAgent::DesktopGoal>& edited,
                                                        const std::vector<std::string>& texts)
{
    std::map<std::string, bool, std::less<>> met;
    if (edited)
        for (const auto& criterion : edited->criteria) met.emplace(criterion.text, criterion.met);
    std::vector<DesktopAgent::DesktopGoalCriterion> result;
    for (const auto& text : texts) {
        auto clean = trimmedSpacesAndTabs(text);
        if (clean.empty()) continue;
        // If "Tests pass" was met, " Tests pass " finds it after trimming and stays met; "All
        // tests pass" is not found and starts unmet.
        const auto found = met.find(clean);
        // Read before the text is moved into the result.
        const auto wasMet = found != met.end() && found->second;
        result.push_back({std::move(clean), wasMet});
    }
    return result;
}

std::optional<DesktopAgent::DesktopGoal::Status> requestedStatus(const std::optional<DesktopAgent::DesktopGoal>& edited)
{
    if (edited && edited->status == DesktopAgent::DesktopGoal::Status::paused) return DesktopAgent::DesktopGoal::Status::paused;
    return std::nullopt;
}

bool canSave(const std::string& text) { return !trimmedSpacesAndTabs(text).empty(); }

std::string progress(const DesktopAgent::DesktopGoal& goal)
{
    if (goal.criteria.empty()) return {};
    const auto met = std::ranges::count_if(goal.criteria, [](const auto& criterion) { return criterion.met; });
    return std::to_string(met) + "/" + std::to_string(goal.criteria.size());
}

} // namespace Korvane::GoalEdit
