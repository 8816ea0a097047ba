// The tools with which the model organises its own work.

#pragma once

#include "DesktopAgent/Run/RunRecords.h"
#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/JSONValue.h"

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsIntegrations {

// The tools with which the model organises its own work: the to-do list, the plan proposal, the
// chat goal's progress and the subagent.
namespace PlanningTools {

// Why a proposed plan was refused; the model reads it and corrects the plan.
struct PlanValidationError {
    std::string message;
    friend bool operator==(const PlanValidationError&, const PlanValidationError&) = default;
};

inline constexpr std::string_view parallelWriteTodosMessage =
    "Error: The `write_todos` tool should never be called multiple times in parallel. Please call it only once per "
    "model invocation to update the todo list.";

std::shared_ptr<const DesktopAgent::AgentTool> writeTodos();
std::shared_ptr<const DesktopAgent::AgentTool> proposePlan();
std::shared_ptr<const DesktopAgent::AgentTool> updateGoal();
// The subagent it starts may take `maxSteps` model turns (at least 1).
std::shared_ptr<const DesktopAgent::AgentTool> task(int maxSteps);

std::expected<DesktopAgent::AgentPlan, PlanValidationError> validatePlan(const DesktopCore::JSONValue& arguments);
// The cleaned texts under `key`: each one line, trimmed, none empty, at most 500 UTF-16 units.
std::expected<std::vector<std::string>, PlanValidationError>
validateList(std::string_view key, std::size_t maximumCount, bool required, const DesktopCore::JSONValue& arguments);

} // namespace PlanningTools

} // namespace ToolsIntegrations
