// When a run gets the planning and the online tools, and which of them.

#include "AgentToolbox/IntegrationToolFamilies.h"

#include "ToolsIntegrations/IntegrationTools.h"

namespace AgentToolbox {

Toolbox::Builder planningFamily()
{
    // Neither toolsOff() nor the tool settings are consulted here, so switching every tool off
    // does not by itself take the planning tools away. Members not named keep their defaults, and
    // the named ones must stay in the order the options type declares them.
    return [](DesktopAgent::ToolContext&, const ToolSelection& selection) {
        return ToolsIntegrations::IntegrationTools::planningTools({.offline = selection.offline,
                                                                   .planMode = selection.planMode,
                                                                   .goalActive = selection.goalActive,
                                                                   .imageSources = selection.imageSources,
                                                                   .includeSubagentAndTodos = true});
    };
}

// Holds no rules of its own: the run's state and settings are passed on, and hostOnlineTools
// decides what is left of the family.
Toolbox::Builder onlineFamily(std::shared_ptr<const ToolsIntegrations::WebSearchSession> session)
{
    // The session is captured once and handed over again at each call, so all runs served by this
    // builder share it. The lambda must not move it out, or later runs would get none.
    return [session = std::move(session)](DesktopAgent::ToolContext&, const ToolSelection& selection) {
        return ToolsIntegrations::IntegrationTools::hostOnlineTools({.offline = selection.offline,
                                                                     .planMode = selection.planMode,
                                                                     .goalActive = selection.goalActive,
                                                                     .toolSettings = selection.toolSettings,
                                                                     .cloudFileNames = selection.cloudFileNames,
                                                                     .imageSources = selection.imageSources},
                                                                    session);
    };
}

} // namespace AgentToolbox
