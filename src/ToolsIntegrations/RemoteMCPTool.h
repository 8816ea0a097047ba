// One tool of a remote tool server as an agent tool, and the remote tools of a run.

#pragma once

#include "ToolsIntegrations/MCPToolInfo.h"
#include "ToolsIntegrations/RemoteMCPConnection.h"
#include "ToolsIntegrations/RemoteMCPServer.h"

#include "DesktopAgent/Tools/ToolContract.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ToolsIntegrations {

// One tool of a remote server as an agent tool: "prefix__name", the flattened input schema as its
// parameters, results converted for the model.
class RemoteMCPTool final : public DesktopAgent::AgentTool {
public:
    RemoteMCPTool(std::string serverName, std::string prefix, MCPToolInfo tool,
                  std::shared_ptr<RemoteMCPConnection> connection);

    const DesktopAgent::ToolDefinition& definition() const override { return definition_; }
    DesktopAgent::ToolKind kind() const override { return kind_; }
    DesktopAgent::ToolResult call(const DesktopCore::JSONValue& arguments, DesktopAgent::ToolContext& context,
                                  const DesktopCore::CancellationToken& token) const override;

    const MCPToolInfo& tool() const { return tool_; }
    // Why the tool cannot be offered (its input schema is too large to flatten), or none.
    const std::optional<std::string>& refusal() const { return refusal_; }

private:
    std::string serverName_;
    MCPToolInfo tool_;
    std::shared_ptr<RemoteMCPConnection> connection_;
    DesktopAgent::ToolDefinition definition_;
    DesktopAgent::ToolKind kind_;
    std::optional<std::string> refusal_;
};

namespace RemoteMCPTools {

// Hosts of the educational search service, which the application queries itself: their servers
// count as reachable and offer no tools.
extern const std::vector<std::string> searchServiceHosts;

struct Setup {
    DesktopAgent::ToolList tools;
    std::vector<std::string> unavailable; // names of servers that could not be used
    std::vector<std::string> refusedTools; // why each tool that was listed but left out was refused
    std::vector<std::shared_ptr<RemoteMCPConnection>> connections;
};

// Connects every server at once and lists its tools; results keep the order of `servers`. Never
// fails: a server that cannot be used is named in `unavailable`.
Setup setup(const std::vector<RemoteMCPServer>& servers, const std::map<std::string, RemoteMCPToken>& tokens,
            std::shared_ptr<DesktopCore::HttpClient> http = nullptr, const DesktopCore::CancellationToken& token = {});
// Closes the connections one after the other.
void close(const std::vector<std::shared_ptr<RemoteMCPConnection>>& connections);

} // namespace RemoteMCPTools

} // namespace ToolsIntegrations
