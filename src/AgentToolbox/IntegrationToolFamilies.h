// The integration tool families of a run: the planning tools and the online tools.

#pragma once

#include "AgentToolbox/AgentToolbox.h"

#include "ToolsIntegrations/WebSearchSession.h"

#include <memory>

namespace AgentToolbox {

// The integration families of a run: the planning tools (plan, goal, to-dos, subagent) and the
// online tools (backend-bridged, help, task boards, documents, quiz and searches; only reading
// ones in plan mode, none offline or with every setting off). Connector and tool-server tools come
// from the host, which holds their tokens and connections.
// "propose_plan" in plan mode, else "update_goal" for an active goal; then "write_todos" and "task".
Toolbox::Builder planningFamily();
// The online tools: none offline or, outside plan mode, with the settings all off; only reading
// ones in plan mode.
Toolbox::Builder onlineFamily(std::shared_ptr<const ToolsIntegrations::WebSearchSession> session);

} // namespace AgentToolbox
