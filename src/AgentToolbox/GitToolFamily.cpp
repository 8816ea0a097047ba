// When a run gets the version control tools, and which of them.

#include "AgentToolbox/GitToolFamily.h"

#include "ToolsGit/GitToolSet.h"

namespace AgentToolbox {

Toolbox::Builder gitFamily(ToolsGit::GitToolOptions options)
{
    return [options = std::move(options)](DesktopAgent::ToolContext&, const ToolSelection& selection) -> DesktopAgent::ToolList {
        if (!selection.hasWorkspace || selection.planMode || selection.toolsOff()) return {};
        return ToolsGit::GitTools::tools(selection.offline, options);
    };
}

} // namespace AgentToolbox
