// Choosing the integration tools a run gets from its options.

#include "ToolsIntegrations/IntegrationTools.h"

#include "ToolsIntegrations/PlanningTools.h"
#include "ToolsIntegrations/ToolSettings.h"
#include "ToolsIntegrations/UniversalTools.h"

#include <algorithm>
#include <array>

namespace ToolsIntegrations::IntegrationTools {

// Builds a run's tool lists from its options, with no state kept between calls. Being offline
// empties the online and local-server lists, while plan mode changes which tools are offered.
// hostOnlineTools takes the list of onlineTools and filters it by name in plan mode, so a tool
// added to onlineTools reaches the host there only when its name is in that fixed list as well.
DesktopAgent::ToolList planningTools(const IntegrationToolOptions& options)
{
    DesktopAgent::ToolList tools;
    // Plan mode wins over an active goal: with both flags set the run gets proposePlan and not
    // updateGoal.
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

DesktopAgent::ToolList onlineTools(const IntegrationToolOptions& options, std::shared_ptr<const WebSearchSession> session)
{
    DesktopAgent::ToolList tools;
    if (options.offline) return tools;
    if (!options.cloudFileNames.empty()) tools.push_back(ServerBridgedTools::searchDocuments(options.cloudFileNames));
    // The document search above does not depend on the settings: with every setting off and one
    // cloud file attached, searchDocuments is still in the list.
    if (!ToolSettings::allOff(options.toolSettings)) {
        tools.push_back(ServerBridgedTools::appHelpSearch());
        if (!options.planMode) tools.push_back(ServerBridgedTools::tasks());
    }
    for (auto& tool : ServerBridgedTools::tools(options.toolSettings, options.imageSources)) tools.push_back(std::move(tool));
    for (auto& tool : UniversalTools::tools(options.toolSettings, std::move(session))) tools.push_back(std::move(tool));
    return tools;
}

DesktopAgent::ToolList hostOnlineTools(const IntegrationToolOptions& options, std::shared_ptr<const WebSearchSession> session)
{
    static constexpr std::array<std::string_view, 9> planModeNames = {
        "app_help_search", "search_documents", "internet_search", "search_images",   "get_weather",
        "wolfram_alpha",   "slo_search",       "wikipedia_search", "wikiwijs_search"};
    if (options.offline) return {};
    // Plan mode passes this exit even with every setting off, so onlineTools still runs and may
    // offer the document search; outside plan mode the same options give an empty list.
    if (!options.planMode && ToolSettings::allOff(options.toolSettings)) return {};
    auto withSubagents = options;
    withSubagents.includeSubagentAndTodos = true;
    auto tools = onlineTools(withSubagents, std::move(session));
    // An allow-list rather than a block-list: a tool whose name is unknown here is dropped, so a
    // new tool stays out of plan mode until it is added.
    if (options.planMode)
        std::erase_if(tools, [](const auto& tool) { return std::ranges::find(planModeNames, tool->name()) == planModeNames.end(); });
    return tools;
}

std::vector<std::string> runningServerIDs(const std::vector<MCPServerInfo>& servers)
{
    std::vector<std::string> ids;
    for (const auto& server : servers)
        if (server.status == MCPServerInfo::Status::running && server.presetId != "google-workspace" &&
            server.presetId != "microsoft-365")
            ids.push_back(server.id);
    return ids;
}

DesktopAgent::ToolList localServerTools(const LocalMCPManager& manager, const std::vector<std::string>& serverIDs, bool offline)
{
    if (offline) return {};
    auto tools = manager.managedTools(serverIDs);
    return DesktopAgent::ToolList(tools.begin(), tools.end());
}

DynamicToolSelection dynamicSelection(DesktopAgent::ToolList tools)
{
    return DynamicToolSelection(std::move(tools), DynamicToolSelection::defaultMaximumVisible);
}

} // namespace ToolsIntegrations::IntegrationTools
