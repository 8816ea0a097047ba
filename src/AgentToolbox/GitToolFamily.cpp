#include "AgentToolbox/GitToolFamily.h"

#include "ToolsGit/GitToolSet.h"

namespace AgentToolbox {

void installGitTools(Toolbox& toolbox, ToolsGit::GitToolOptions options)
{
    toolbox.addBuilder([options = std::move(options)](DesktopAgent::ToolContext&, const ToolSelection& selection)
                           -> DesktopAgent::ToolList {
        if (!selection.hasWorkspace || selection.planMode || selection.toolsOff()) return {};
        return ToolsGit::GitTools::tools(selection.offline, options);
    });
}

} // namespace AgentToolbox
