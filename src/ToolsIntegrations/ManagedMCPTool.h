// One tool of a running local tool server, presented to the agent as an ordinary tool.

#pragma once

#include "ToolsIntegrations/MCPToolInfo.h"

#include "DesktopAgent/Tools/ToolContract.h"

#include <memory>
#include <string>
#include <string_view>

namespace ToolsIntegrations {

class LocalMCPManager;

// One tool of a running local tool server, presented to the agent as an ordinary tool. The
// server's own input schema reaches the model as text in the description; the parameters are a
// fixed empty object schema, so the run hands the model's arguments through unchanged.
class ManagedMCPTool final : public DesktopAgent::AgentTool {
public:
    static constexpr double callTimeoutSeconds = 3600;

    // The manager calls the tool on its running server; a manager gone meanwhile has no servers.
    ManagedMCPTool(std::string serverID, MCPToolInfo tool, std::weak_ptr<LocalMCPManager> manager);

    const DesktopAgent::ToolDefinition& definition() const override { return definition_; }
    DesktopAgent::ToolKind kind() const override { return kind_; }
    // The result as text (a JSON string result as it is, otherwise its compact JSON), shortened;
    // every failure but a cancellation is an MCPToolError with the manager's or the call's message.
    DesktopAgent::ToolResult call(const DesktopCore::JSONValue& arguments, DesktopAgent::ToolContext& context,
                                  const DesktopCore::CancellationToken& token) const override;

    // server__tool, every scalar other than an ASCII letter, digit or "-" written as "_".
    static std::string toolName(std::string_view serverID, std::string_view toolName);
    // {"$schema": draft 2020-12, "type": "object", "properties": {}, "additionalProperties": false}.
    static const DesktopCore::JSONValue& parameters();

    const MCPToolInfo& tool() const { return tool_; }
    const std::string& serverID() const { return serverID_; }

private:
    std::string serverID_;
    MCPToolInfo tool_;
    std::weak_ptr<LocalMCPManager> manager_;
    DesktopAgent::ToolDefinition definition_;
    DesktopAgent::ToolKind kind_;
};

} // namespace ToolsIntegrations
