// What the goal editor saves from the texts typed.

#pragma once

#include "DesktopAgent/Goals/DesktopGoal.h"

#include <optional>
#include <string>
#include <vector>

namespace Korvane {

// What the goal editor saves from the texts typed.
namespace GoalEdit {

inline constexpr std::size_t criterionLimit = 15;

// Entries trimmed of spaces and tabs, empty ones dropped; a criterion keeps its met flag only while
// its text is exactly the old one.
std::vector<DesktopAgent::DesktopGoalCriterion> criteria(const std::optional<DesktopAgent::DesktopGoal>& edited,
                                                        const std::vector<std::string>& texts);
// A paused goal stays paused; otherwise the store decides.
std::optional<DesktopAgent::DesktopGoal::Status> requestedStatus(const std::optional<DesktopAgent::DesktopGoal>& edited);
// Saving needs a goal text with more than spaces and tabs.
bool canSave(const std::string& text);
// "1/3": met criteria of all; empty without criteria.
std::string progress(const DesktopAgent::DesktopGoal& goal);

} // namespace GoalEdit

} // namespace Korvane
