#include "ToolsIntegrations/IntegrationTools.h"

#include "ToolsIntegrations/PlanningTools.h"

namespace ToolsIntegrations::IntegrationTools {

DesktopAgent::ToolList planningTools(const IntegrationToolOptions& options)
{
    DesktopAgent::ToolList tools;
    if (options.planMode)
        tools.push_back(PlanningTools::proposePlan());
    else if (options.goalActive)
        tools.push_back(PlanningTools::updateGoal());
    if (options.includeSubagentAndTodos) {
        tools.push_back(PlanningTools::writeTodos());
        tools.push_back(PlanningTools::task(subagentStepLimit));
    }
    return tools;
}

DynamicToolSelection dynamicSelection(DesktopAgent::ToolList tools)
{
    return DynamicToolSelection(std::move(tools), DynamicToolSelection::defaultMaximumVisible);
}

} // namespace ToolsIntegrations::IntegrationTools
