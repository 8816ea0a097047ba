// The local tool servers' tools of a run, and the families the runtime host hands a window's toolbox.

#include "AgentToolbox/RuntimeToolFamilies.h"

#include "AgentToolbox/GitToolFamily.h"
#include "AgentToolbox/IntegrationToolFamilies.h"
#include "AgentToolbox/OfficeToolFamily.h"

#include "ToolsIntegrations/IntegrationTools.h"
#include "ToolsIntegrations/LocalMCPManager.h"

namespace AgentToolbox {

Toolbox::Builder toolServerFamily(std::function<DesktopAgent::ToolList()> runningTools)
{
    return [runningTools = std::move(runningTools)](DesktopAgent::ToolContext&, const ToolSelection& selection) -> DesktopAgent::ToolList {
        // An empty function has to be caught here, since calling it would throw
        // std::bad_function_call.
        if (selection.offline || !runningTools) return {};
        auto tools = runningTools();
        // Null entries are dropped along with the tools that do more than read, as kind() cannot
        // be asked of them. Outside plan mode they stay in the list and Toolbox::tools skips them.
        if (selection.planMode)
            std::erase_if(tools, [](const auto& tool) { return !tool || tool->kind() != DesktopAgent::ToolKind::readOnly; });
        return tools;
    };
}

std::function<DesktopAgent::ToolList()> runningServerTools(std::shared_ptr<ToolsIntegrations::LocalMCPManager> manager)
{
    // The manager is asked at each call, so a server started or stopped between two runs is
    // reflected in the next one. Without a manager there are no tools.
    return [manager = std::move(manager)]() -> DesktopAgent::ToolList {
        if (!manager) return {};
        // The builder has already left out offline runs, so the servers' tools are asked online.
        const auto ids = ToolsIntegrations::IntegrationTools::runningServerIDs(manager->servers());
        return ToolsIntegrations::IntegrationTools::localServerTools(*manager, ids, false);
    };
}

// Moving a line here changes which family wins a shared name. A tool server that offers
// "write_todos", for example, takes it from the planning family, which comes last, but cannot take
// a name the file tools already offer.
void installRuntimeFamilies(Toolbox& toolbox, RuntimeFamilies families)
{
    toolbox.addBuilder(fileFamily());
    toolbox.addBuilder(onlineFamily(std::move(families.webSearch)));
    // Copied, not moved: the browser family below needs the same manager, and a moved-from pointer
    // would be null and leave that family without tools.
    toolbox.addBuilder(commandFamily(families.commands));
    toolbox.addBuilder(gitFamily(std::move(families.git)));
    toolbox.addBuilder(officeFamily(std::move(families.office)));
    toolbox.addBuilder(browserFamily(families.commands));
    toolbox.addBuilder(toolServerFamily(std::move(families.toolServers)));
    toolbox.addBuilder(planningFamily());
}

} // namespace AgentToolbox
