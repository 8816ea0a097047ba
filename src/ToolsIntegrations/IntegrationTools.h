#pragma once

#include "ToolsIntegrations/DynamicToolSelection.h"

#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/JSONValue.h"

#include <string>
#include <vector>

namespace ToolsIntegrations {

// What decides which integration tools a run gets.
struct IntegrationToolOptions {
    bool offline = false;
    bool planMode = false;
    bool goalActive = false;
    // Keyed by tool name; anything but an object means no settings.
    DesktopCore::JSONValue toolSettings{};
    std::vector<std::string> cloudFileNames{};
    bool includeSubagentAndTodos = false;
};

// The entry of the integration tool catalogue: the tools of a run that do not touch the workspace.
namespace IntegrationTools {

// The subagent of "task" may take this many model turns.
inline constexpr int subagentStepLimit = 100;

// "propose_plan" in plan mode, else "update_goal" for an active goal; then "write_todos" and "task"
// when asked for.
DesktopAgent::ToolList planningTools(const IntegrationToolOptions& options);
DynamicToolSelection dynamicSelection(DesktopAgent::ToolList tools);

} // namespace IntegrationTools

} // namespace ToolsIntegrations
