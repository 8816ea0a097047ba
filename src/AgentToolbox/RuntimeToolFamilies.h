// The tool families the runtime host supplies: the local tool servers' tools and the shared tool services.

#pragma once

#include "AgentToolbox/AgentToolbox.h"
#include "ToolsGit/GitToolOptions.h"
#include "ToolsIntegrations/WebSearchSession.h"
#include "ToolsOffice/OfficeToolOptions.h"

#include <functional>
#include <memory>

namespace ToolsIntegrations {
class LocalMCPManager;
}

namespace AgentToolbox {

// The tools of the local tool servers: none offline; in plan mode only those that only read.
// `runningTools` gives the tools of the servers that run now and belong to no connector.
Toolbox::Builder toolServerFamily(std::function<DesktopAgent::ToolList()> runningTools);
// The running servers of `manager`, except the two workspace presets that connectors serve.
std::function<DesktopAgent::ToolList()> runningServerTools(std::shared_ptr<ToolsIntegrations::LocalMCPManager> manager);

// What the runtime host hands a window's toolbox.
struct RuntimeFamilies {
    std::shared_ptr<ToolsCommands::CommandManager> commands;
    std::shared_ptr<const ToolsIntegrations::WebSearchSession> webSearch;
    ToolsGit::GitToolOptions git;
    ToolsOffice::OfficeToolOptions office;
    std::function<DesktopAgent::ToolList()> toolServers;
};

// The eight families of a run, in the order whose first offer of a name wins: files, online
// integrations, local commands, version control, Office documents, the browser panel, local tool
// servers, planning.
void installRuntimeFamilies(Toolbox& toolbox, RuntimeFamilies families);

} // namespace AgentToolbox
