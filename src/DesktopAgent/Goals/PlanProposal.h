// The plan a model proposes, read from its call and in its readable form.

#pragma once

#include "DesktopAgent/Goals/PlanGoalLimits.h"
#include "DesktopAgent/Run/RunRecords.h"

#include "DesktopCore/JSONValue.h"

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopAgent {

// Reading the plan a model proposes with propose_plan, and its readable form.
namespace PlanProposal {

// The plan in the call's arguments, status "proposed"; the first field that breaks a limit refuses
// the whole plan with an English message for the model.
std::expected<AgentPlan, PlanGoalError> planFromArguments(const DesktopCore::JSONValue& arguments);

// The argument as a list of single-line texts (one text, or the texts and "text" members of an
// array); empty items are refused rather than dropped.
std::expected<std::vector<std::string>, PlanGoalError> validatedTextList(std::string_view key, std::size_t minimum,
                                                                         std::size_t maximum,
                                                                         const DesktopCore::JSONValue& arguments);

// The plan as Markdown with headings in English, German or French, Dutch for every other code.
std::string markdown(std::string_view language, const AgentPlan& plan);

} // namespace PlanProposal

} // namespace DesktopAgent
