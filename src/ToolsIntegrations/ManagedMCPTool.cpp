// How a local tool server's tool is named and called as an agent tool.

#include "ToolsIntegrations/ManagedMCPTool.h"

#include "ToolsIntegrations/LocalMCPManager.h"
#include "ToolsIntegrations/ToolOutputText.h"

#include "DesktopAgent/Model/AgentError.h"

namespace ToolsIntegrations {

namespace {

// Presents a server's tool to the agent under a cleaned name and passes calls on to that server
// through the manager. The constructor settles name, description and kind once, while call sends
// the raw server ID and tool name, because cleaning cannot be undone: "a.b" and "a_b" both become
// "a_b". The manager is held weakly, so a tool does not keep it alive and has to lock it anew for
// a call.
std::string namePart(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) == 0x80) continue; // the rest of a scalar already written as "_"
        const bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
            || byte == '-';
        out.push_back(kept ? static_cast<char>(byte) : '_');
    }
    return out;
}

} // namespace

ManagedMCPTool::ManagedMCPTool(std::string serverID, MCPToolInfo tool, std::weak_ptr<LocalMCPManager> manager)
    : serverID_(std::move(serverID)), tool_(std::move(tool)), manager_(std::move(manager))
{
    // The constructor's parameters were already moved from, so the body reads the members. An
    // empty description is treated like a missing one.
    std::string description = tool_.description && !tool_.description->empty() ? *tool_.description
                                                                                : "Local MCP tool: " + tool_.name;
    if (tool_.inputSchema) description += "\n\nInput schema: " + tool_.inputSchema->serialized();
    definition_ = DesktopAgent::ToolDefinition{toolName(serverID_, tool_.name), std::move(description), parameters()};
    kind_ = tool_.isReadOnly() ? DesktopAgent::ToolKind::readOnly : DesktopAgent::ToolKind::unknown;
}

std::string ManagedMCPTool::toolName(std::string_view serverID, std::string_view toolName)
{
    return namePart(serverID) + "__" + namePart(toolName);
}

const DesktopCore::JSONValue& ManagedMCPTool::parameters()
{
    // Built on first use and shared by all tools; being static, it outlives the references handed
    // out.
    static const DesktopCore::JSONValue schema = DesktopCore::JSONValue::object({
        {"$schema", "https://json-schema.org/draft/2020-12/schema"},
        {"type", "object"},
        {"properties", DesktopCore::JSONValue::Object()},
        {"additionalProperties", false},
    });
    return schema;
}

DesktopAgent::ToolResult ManagedMCPTool::call(const DesktopCore::JSONValue& arguments, DesktopAgent::ToolContext&,
                                              const DesktopCore::CancellationToken& token) const
{
    if (token.isCancelled()) return std::unexpected(DesktopAgent::AgentError::cancelled());
    // The locked pointer keeps the manager alive until the call returns, which may take up to
    // callTimeoutSeconds.
    const auto manager = manager_.lock();
    if (!manager) return std::unexpected(DesktopAgent::MCPToolError{"Server '" + serverID_ + "' not found"});
    auto called = manager->callTool(serverID_, tool_.name, arguments, callTimeoutSeconds, token);
    if (!called) {
        // Only a manager error has a message to pass on; any other alternative of the error is
        // reported as a cancellation.
        if (const auto* refusal = std::get_if<MCPManagerError>(&called.error()))
            return std::unexpected(DesktopAgent::MCPToolError{refusal->message});
        return std::unexpected(DesktopAgent::AgentError::cancelled());
    }
    // A call that got through can still report failure. A success without a result is treated as
    // one too, with an empty message if no error text came along.
    if (!called->success || !called->result)
        return std::unexpected(DesktopAgent::MCPToolError{called->error.value_or(std::string())});
    const auto& result = called->result;
    const std::string text = result->stringValue() ? *result->stringValue() : result->serialized();
    return DesktopAgent::ToolOutput::text(truncateToolOutput(text));
}

} // namespace ToolsIntegrations
