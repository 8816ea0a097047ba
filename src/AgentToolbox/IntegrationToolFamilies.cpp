#include "AgentToolbox/IntegrationToolFamilies.h"

#include "ToolsIntegrations/IntegrationTools.h"

namespace AgentToolbox {

void installIntegrationTools(Toolbox& toolbox, std::shared_ptr<const ToolsIntegrations::WebSearchSession> session)
{
    toolbox.addBuilder([](DesktopAgent::ToolContext&, const ToolSelection& selection) {
        return ToolsIntegrations::IntegrationTools::planningTools({.offline = selection.offline,
                                                                   .planMode = selection.planMode,
                                                                   .goalActive = selection.goalActive,
                                                                   .includeSubagentAndTodos = true});
    });
    toolbox.addBuilder([session](DesktopAgent::ToolContext&, const ToolSelection& selection) {
        return ToolsIntegrations::IntegrationTools::hostOnlineTools({.offline = selection.offline,
                                                                     .planMode = selection.planMode,
                                                                     .goalActive = selection.goalActive,
                                                                     .toolSettings = selection.toolSettings,
                                                                     .cloudFileNames = selection.cloudFileNames,
                                                                     .imageSources = selection.imageSources},
                                                                    session);
    });
}

} // namespace AgentToolbox
