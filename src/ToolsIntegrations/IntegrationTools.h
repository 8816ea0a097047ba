// The integration tool catalogue: the tools of a run that do not touch the workspace, and what decides them.

#pragma once

#include "ToolsIntegrations/DynamicToolSelection.h"
#include "ToolsIntegrations/LocalMCPManager.h"
#include "ToolsIntegrations/MCPServerInfo.h"
#include "ToolsIntegrations/ServerBridgedTools.h"
#include "ToolsIntegrations/WebSearchSession.h"

#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/JSONValue.h"

#include <memory>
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
    ImageGenerationSources imageSources{};
    bool includeSubagentAndTodos = false;
};

// The entry of the integration tool catalogue: the tools of a run that do not touch the workspace.
namespace IntegrationTools {

// The subagent of "task" may take this many model turns.
inline constexpr int subagentStepLimit = 100;

// "propose_plan" in plan mode, else "update_goal" for an active goal; then "write_todos" and "task"
// when asked for.
DesktopAgent::ToolList planningTools(const IntegrationToolOptions& options);
// Nothing offline; else the document search for attached cloud files, the help and task-board
// tools unless every setting is off (no task board in plan mode), the server-bridged and the
// universal tools the settings switch on.
DesktopAgent::ToolList onlineTools(const IntegrationToolOptions& options, std::shared_ptr<const WebSearchSession> session);
// What the runtime host's online builder passes on: nothing offline or, outside plan mode, when
// every setting is off; in plan mode only the tools that read.
DesktopAgent::ToolList hostOnlineTools(const IntegrationToolOptions& options, std::shared_ptr<const WebSearchSession> session);
// The servers whose tools a run gets: running ones, in order, except the workspace presets
// ("google-workspace", "microsoft-365"), whose data reaches the run through the connectors.
std::vector<std::string> runningServerIDs(const std::vector<MCPServerInfo>& servers);
// Nothing offline; else the manager's tools of those servers, unchanged and in its order.
DesktopAgent::ToolList localServerTools(const LocalMCPManager& manager, const std::vector<std::string>& serverIDs, bool offline);
DynamicToolSelection dynamicSelection(DesktopAgent::ToolList tools);

} // namespace IntegrationTools

} // namespace ToolsIntegrations
