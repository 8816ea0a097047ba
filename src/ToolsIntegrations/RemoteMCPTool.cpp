// How a remote server's tool is called, and the remote tools a run sets up.

#include "ToolsIntegrations/RemoteMCPTool.h"

#include "ToolsIntegrations/RemoteMCPTools.h"

#include "DesktopAgent/Model/AgentError.h"
#include "DesktopCore/HttpTransport.h"

#include <algorithm>
#include <cctype>
#include <thread>

namespace ToolsIntegrations {

namespace {

// Scheme and host of an address, lower-cased; none when it is no http(s) address with a host.
std::optional<std::string> webHost(const std::string& address)
{
    using DesktopCore::CurlURL;
    CurlURL url;
    // Text that libcurl cannot parse as an address ends here, and so does one without a scheme or
    // host below, so the caller has a single empty case to handle.
    if (!url.set(CurlURL::Part::url, address)) return std::nullopt;
    auto scheme = url.get(CurlURL::Part::scheme);
    auto host = url.get(CurlURL::Part::host);
    if (!scheme || !host) return std::nullopt;
    for (auto* text : {&*scheme, &*host})
        for (auto& c : *text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if ((*scheme == "http" || *scheme == "https") && !host->empty()) return host;
    return std::nullopt;
}

// Outcome of one server, filled by one thread and read by setup after the join. Either skipped or
// failed is set, or connection is non-null; tools and refused only matter in that last case.
struct ServerResult {
    bool skipped = false;
    std::shared_ptr<RemoteMCPConnection> connection;
    DesktopAgent::ToolList tools;
    std::vector<std::string> refused;
    bool failed = false;
};

// Runs on a thread of its own, so failure travels back as a flag: an exception leaving a
// std::thread function would end the process.
ServerResult connectServer(const RemoteMCPServer& server, const std::string& prefix,
                           const std::optional<RemoteMCPToken>& token, const std::shared_ptr<DesktopCore::HttpClient>& http,
                           const DesktopCore::CancellationToken& cancel)
{
    ServerResult result;
    // A skipped server is not a failed one: setup leaves it out of the unavailable names as well.
    if (server.transport == "stdio") {
        result.skipped = true;
        return result;
    }
    const auto host = webHost(server.url);
    if (!host) {
        result.failed = true; // no http(s) address with a host: nothing is sent
        return result;
    }
    const auto& hosts = RemoteMCPTools::searchServiceHosts;
    // Whole hosts are compared. The connection is made without headers and never connected or
    // listed here, so the server counts as reachable with no tools. Standing before authHeaders,
    // this also keeps a token problem from marking it unavailable.
    if (std::find(hosts.begin(), hosts.end(), *host) != hosts.end()) {
        result.connection = std::make_shared<RemoteMCPConnection>(server.url, std::vector<DesktopCore::HttpHeader>{}, http);
        return result;
    }
    auto headers = RemoteMCPTools::authHeaders(server, token);
    if (!headers) {
        result.failed = true;
        return result;
    }
    auto connection = std::make_shared<RemoteMCPConnection>(server.url, *headers, http);
    if (!connection->connect(RemoteMCPConnection::defaultTimeout, cancel)) {
        // setup only collects the connections of servers that succeeded, so a connection given up
        // here has to be closed here.
        connection->close();
        result.failed = true;
        return result;
    }
    auto listed = connection->listTools(RemoteMCPConnection::defaultTimeout, cancel);
    if (!listed) {
        connection->close();
        result.failed = true;
        return result;
    }
    // Kept beside the numbered prefix so that an enabled list written with the plain server name
    // still matches: for a second server "docs" with prefix "docs_2", the entry "docs__read"
    // admits its tool "read".
    const std::string plainPrefix = RemoteMCPTools::sanitizeServerName(server.name);
    for (auto& info : *listed) {
        // The tool takes a copy of info, because info.name is still needed for the filter below.
        auto tool = std::make_shared<RemoteMCPTool>(server.name, prefix, info, connection);
        // No list admits every tool, while an empty list admits none.
        if (server.enabledTools) {
            const auto& enabled = *server.enabledTools;
            const auto allows = [&](const std::string& name) {
                return std::find(enabled.begin(), enabled.end(), name) != enabled.end();
            };
            if (!allows("*") && !allows(tool->name()) && !allows(info.name) && !allows(plainPrefix + "__" + info.name))
                continue;
        }
        // Checked after the filter, so a tool nobody enabled is not reported as refused.
        if (tool->refusal()) {
            result.refused.push_back(*tool->refusal());
            continue;
        }
        result.tools.push_back(std::move(tool));
    }
    result.connection = std::move(connection);
    return result;
}

} // namespace

// The parameters serverName and tool are moved from in the initialiser list, so the body must read
// the members instead.
RemoteMCPTool::RemoteMCPTool(std::string serverName, std::string prefix, MCPToolInfo tool,
                             std::shared_ptr<RemoteMCPConnection> connection)
    : serverName_(std::move(serverName)), tool_(std::move(tool)), connection_(std::move(connection))
{
    auto parameters = RemoteMCPTools::flattenSchema(tool_.inputSchema);
    if (!parameters) {
        refusal_ = "Tool '" + tool_.name + "' of MCP server '" + serverName_ + "' is left out: its input schema expands to more than " +
                   std::to_string(RemoteMCPTools::maximumSchemaNodes) + " values.";
        // A refused tool still gets a valid, empty parameter schema; refusal_ is what keeps
        // connectServer from offering it and makes call fail.
        parameters = DesktopCore::JSONValue::object({{"type", "object"}, {"properties", DesktopCore::JSONValue::Object()}});
    }
    definition_ = DesktopAgent::ToolDefinition{prefix + "__" + tool_.name, tool_.description.value_or(""), std::move(*parameters)};
    kind_ = tool_.isReadOnly() ? DesktopAgent::ToolKind::readOnly : DesktopAgent::ToolKind::unknown;
}

DesktopAgent::ToolResult RemoteMCPTool::call(const DesktopCore::JSONValue& arguments, DesktopAgent::ToolContext&,
                                             const DesktopCore::CancellationToken& token) const
{
    if (token.isCancelled()) return std::unexpected(DesktopAgent::AgentError::cancelled());
    if (refusal_) return std::unexpected(DesktopAgent::MCPToolError{*refusal_});
    // The server knows the tool by its bare name; the prefixed one exists for the agent and
    // appears in the error below.
    auto result = connection_->callTool(tool_.name, arguments, RemoteMCPConnection::toolCallTimeout, token);
    if (!result) {
        // Cancellation stays distinct from a tool error, as in the check before the request.
        if (result.error().cancelled) return std::unexpected(DesktopAgent::AgentError::cancelled());
        return std::unexpected(
            DesktopAgent::MCPToolError{"Error calling tool " + definition_.name + ": " + result.error().message});
    }
    auto output = RemoteMCPTools::toolOutput(*result, tool_.name, serverName_);
    if (!output) return std::unexpected(output.error());
    return *output;
}

namespace RemoteMCPTools {

// Entries must be in lower case, since webHost lower-cases the host before it is looked up here.
const std::vector<std::string> searchServiceHosts = {"wszoeken.edurep.kennisnet.nl", "api.edurep.nl"};

Setup setup(const std::vector<RemoteMCPServer>& servers, const std::map<std::string, RemoteMCPToken>& tokens,
            std::shared_ptr<DesktopCore::HttpClient> http, const DesktopCore::CancellationToken& token)
{
    // Computed over the whole list, skipped servers included, so a prefix does not depend on which
    // servers answer.
    const auto prefixes = uniquePrefixes(servers);
    // Sized before the threads start and not resized while they run: each thread writes only its
    // own element, so no lock is needed.
    std::vector<ServerResult> results(servers.size());
    std::vector<std::thread> tasks;
    for (std::size_t i = 0; i < servers.size(); ++i) {
        // The index is captured by value because the loop changes it; the rest is by reference and
        // stays alive until the joins below.
        tasks.emplace_back([&, i] {
            const auto found = tokens.find(servers[i].id);
            results[i] = connectServer(servers[i], prefixes[i],
                                       found == tokens.end() ? std::nullopt : std::optional(found->second), http, token);
        });
    }
    // Every thread must have finished before results is read.
    for (auto& task : tasks) task.join();

    Setup setup;
    // This second pass runs in list order, so the outcome does not depend on which server answered
    // first.
    for (std::size_t i = 0; i < servers.size(); ++i) {
        auto& result = results[i];
        if (result.skipped) continue;
        if (result.failed) {
            setup.unavailable.push_back(servers[i].name);
            continue;
        }
        setup.connections.push_back(result.connection);
        for (auto& refusal : result.refused) setup.refusedTools.push_back(std::move(refusal));
        for (auto& tool : result.tools) setup.tools.push_back(std::move(tool));
    }
    return setup;
}

void close(const std::vector<std::shared_ptr<RemoteMCPConnection>>& connections)
{
    for (const auto& connection : connections) connection->close();
}

} // namespace RemoteMCPTools

} // namespace ToolsIntegrations
