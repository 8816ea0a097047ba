// What the plan editor executes from the texts typed.

#pragma once

#include "DesktopAgent/Run/RunRecords.h"

#include <string>
#include <vector>

namespace Korvane {

// What the plan editor executes from the texts typed.
namespace PlanEdit {

inline constexpr std::size_t stepLimit = 30;
inline constexpr std::size_t criterionLimit = 15;
inline constexpr std::size_t riskLimit = 15;

// Entries trimmed of spaces and tabs, empty ones dropped, in order.
std::vector<std::string> cleaned(const std::vector<std::string>& entries);
// Needs a goal, a step and a criterion with more than spaces and tabs; risks are optional.
bool canExecute(const std::string& goal, const std::vector<std::string>& steps, const std::vector<std::string>& criteria);
// The goal as typed, the cleaned lists, status "proposed".
DesktopAgent::AgentPlan edited(const std::string& goal, const std::vector<std::string>& steps,
                               const std::vector<std::string>& criteria, const std::vector<std::string>& risks);

} // namespace PlanEdit

} // namespace Korvane
