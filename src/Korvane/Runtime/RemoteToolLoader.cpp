// How a local run's remote tool servers and Google and Microsoft connectors are loaded.

#include "Korvane/Runtime/RemoteToolLoader.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Runtime/CallableMicrosoftBackend.h"

#include "DesktopCore/Log.h"

#include <algorithm>

namespace Korvane {

using DesktopCore::AnyValue;
using DesktopCore::JSONValue;
using ToolsIntegrations::RemoteMCPServer;
using ToolsIntegrations::RemoteMCPToken;

namespace {

// Collects the tools a run gets from outside this computer: it takes the enabled server records
// and connector ids from the settings, asks the backend for addresses and tokens, and builds tool
// lists from them. The chat context decides the path: without an assistant, the remote servers and
// the enabled connectors take part; with one, only the enabled connectors that the assistant's
// record also lists. Backend failures become missing parts or unavailable names. Plan mode narrows
// both groups to read-only tools before they are joined.
const DesktopCore::Logger& toolLog()
{
    static const DesktopCore::Logger logger("Korvane", "RemoteToolLoader");
    return logger;
}

// An absent key and a value that is not a string both give empty text, so callers only test for
// empty.
std::string contextText(const AnyValue::Map& context, std::string_view key)
{
    auto found = context.find(key);
    if (found == context.end()) return {};
    const std::string* text = found->second.stringValue();
    return text ? *text : std::string();
}

std::string memberText(const JSONValue& record, std::string_view key)
{
    const JSONValue* value = record[key];
    return value && value->stringValue() ? *value->stringValue() : std::string();
}

DesktopAgent::ToolList readOnlyOnly(DesktopAgent::ToolList tools)
{
    std::erase_if(tools, [](const auto& tool) { return tool->kind() != DesktopAgent::ToolKind::readOnly; });
    return tools;
}

} // namespace

// A null Google session is replaced by a default one, so `google_` is passed on later without a
// check. `settings` and `readAssistant` may stay null and are tested where they are used.
RemoteToolLoader::RemoteToolLoader(FunctionsProvider functions, std::shared_ptr<IntegrationSettings> settings,
                                   std::shared_ptr<const ToolsIntegrations::GoogleWorkspaceSession> google, const FunctionGroupRouter* router,
                                   AssistantReader readAssistant)
    : functions_(std::move(functions)), settings_(std::move(settings)),
      google_(google ? std::move(google) : std::make_shared<ToolsIntegrations::GoogleWorkspaceSession>()), router_(router),
      readAssistant_(std::move(readAssistant))
{
}

std::expected<JSONValue, CloudBackend::BackendError> RemoteToolLoader::callBackend(const std::string& name, AnyValue::Map payload,
                                                                                  const DesktopCore::CancellationToken& token,
                                                                                  std::optional<double> timeout) const
{
    // The provider is asked on each call instead of once, so a call uses the functions object that
    // is current at that moment.
    const BackendCallable callable(functions_(), name, timeout, router_);
    auto reply = callable.call(AnyValue(std::move(payload)), token);
    if (!reply) return std::unexpected(reply.error());
    return JSONValue::fromAny(*reply);
}

RemoteToolLoader::Result RemoteToolLoader::loadRemoteServers(const Request& request, const DesktopCore::CancellationToken& token) const
{
    Result result;
    if (request.offline || !settings_) return result;
    // A chat with any of these three ids in its context gets no outside tools at all, connectors
    // included.
    for (const char* key : {"lesId", "spraakId", "workflowId"})
        if (!contextText(request.chatContext, key).empty()) return result;
    const std::string assistant = contextText(request.chatContext, "assistentId");
    // Has to come before the enabled ids and server records are read, since both are answered from
    // the settings.
    if (!settings_->integrationsLoaded()) settings_->loadIntegrations(token);
    const std::vector<std::string> enabled = settings_->enabledConnectorIDs();

    std::vector<std::string> connectors;
    if (assistant.empty()) {
        Resolved resolved = resolveRemoteServers(settings_->enabledRemoteServerRecords(), token);
        result.unavailable = std::move(resolved.unavailable);
        if (!resolved.servers.empty()) {
            auto setup = ToolsIntegrations::RemoteMCPTools::setup(resolved.servers, resolved.tokens, nullptr, token);
            // The filter works on a copy, so `result.remote` still receives the full setup,
            // including tools that plan mode keeps out of `result.tools`.
            for (const auto& tool : request.planMode ? readOnlyOnly(setup.tools) : setup.tools) result.tools.push_back(tool);
            for (const std::string& name : setup.unavailable) result.unavailable.push_back(name);
            for (const std::string& refusal : setup.refusedTools) toolLog().notice("{}", refusal);
            result.remote = std::move(setup);
        }
        connectors = enabled;
    } else {
        // Remote servers are not resolved for an assistant. With nothing enabled the overlap is
        // empty anyway, so its record is not read.
        if (enabled.empty()) return result;
        const std::string project = contextText(request.chatContext, "projectId");
        const auto allowed = assistantConnectors(request.tenant, assistant, project.empty() ? std::nullopt : std::optional(project));
        // Keeps the order of the enabled list and drops what only one side names: enabled a, b, c
        // against allowed c, a, d gives a, c.
        for (const std::string& id : enabled)
            if (std::ranges::find(allowed, id) != allowed.end()) connectors.push_back(id);
        if (connectors.empty()) return result;
    }

    DesktopAgent::ToolList connectorTools;
    // The token costs a backend call, so it is requested only when a Google connector is among the
    // chosen ones.
    if (std::ranges::any_of(connectors, [](const std::string& id) { return ToolsIntegrations::ConnectorTools::googleConnectorIDs.contains(id); }))
        for (const auto& tool : ToolsIntegrations::ConnectorTools::googleTools(connectors, googleAccessToken(token), google_))
            connectorTools.push_back(tool);
    auto microsoft = std::make_shared<CallableMicrosoftBackend>(request.uid, request.chatID, functions_, DesktopCore::SystemClock::shared(), router_);
    for (const auto& tool : ToolsIntegrations::ConnectorTools::microsoftTools(connectors, microsoft, token)) connectorTools.push_back(tool);
    if (request.planMode) {
        // Connector tools are matched by name here, unlike the remote servers' tools, which are
        // judged by their kind().
        const auto readOnly = ToolsIntegrations::ConnectorTools::readOnlyToolNames();
        std::erase_if(connectorTools, [&](const auto& tool) { return !readOnly.contains(tool->definition().name); });
    }
    for (auto& tool : connectorTools) result.tools.push_back(std::move(tool));
    return result;
}

RemoteToolLoader::Resolved RemoteToolLoader::resolveRemoteServers(const std::vector<JSONValue>& records,
                                                                  const DesktopCore::CancellationToken& token) const
{
    Resolved resolved;
    for (const JSONValue& record : records) {
        const std::string connector = memberText(record, "connectorId");
        if (record["connectorId"] && record["connectorId"]->stringValue()) {
            // Registered through the backend: its address and tokens come from there, for this run.
            const std::string key = record["id"] && record["id"]->stringValue() ? memberText(record, "id") : connector;
            auto reply = callBackend("getMcpOAuthRuntimeTokens",
                                     AnyValue::Map{{"connectorIds", AnyValue(AnyValue::Array{AnyValue(connector)})}}, token);
            // The first entry that matches on either `connectorId` or `id` wins. A failed call, a
            // reply without a server list or no match leaves this empty.
            std::optional<RemoteMCPServer> server;
            if (reply)
                if (const JSONValue* servers = (*reply)["servers"]; servers && servers->arrayValue())
                    for (const JSONValue& entry : *servers->arrayValue())
                        if (memberText(entry, "connectorId") == connector || memberText(entry, "id") == connector) {
                            server = RemoteMCPServer::fromJSON(entry);
                            break;
                        }
            // Also guards the token lookup below: `server` is set only from a successful reply, so
            // past this point `*reply` holds a value.
            if (!server || server->url.empty()) {
                resolved.unavailable.push_back(memberText(record, "name"));
                continue;
            }
            // Server and token must meet under one key. For a record with id "r1" and connector
            // "c1", the server becomes "r1" and the token the reply lists under "c1" is stored
            // under "r1"; other token names stay as they are.
            server->id = key;
            // A name in the user's record wins over the one in the reply; an empty one leaves the
            // reply's name.
            if (const std::string name = memberText(record, "name"); !name.empty()) server->name = name;
            if (const JSONValue* tokens = (*reply)["tokens"]; tokens && tokens->objectValue())
                for (const auto& [name, value] : *tokens->objectValue())
                    if (auto parsed = RemoteMCPToken::fromJSON(value)) resolved.tokens[name == connector ? key : name] = *parsed;
            resolved.servers.push_back(std::move(*server));
            continue;
        }
        // Records without a text `connectorId` carry their own address and secret. One without a
        // usable address is skipped silently, whereas a backend server in that state is listed as
        // unavailable.
        auto server = RemoteMCPServer::fromJSON(record);
        if (!server || server->url.empty()) continue;
        const std::string key = record["id"] && record["id"]->stringValue() ? memberText(record, "id") : connector;
        std::string secret = memberText(record, "authToken");
        // `authToken` goes first and `apiKey` is used only when that is empty. With neither, the
        // server is kept but gets no token entry.
        if (secret.empty()) secret = memberText(record, "apiKey");
        if (!secret.empty()) resolved.tokens[key] = RemoteMCPToken{secret, std::nullopt};
        resolved.servers.push_back(std::move(*server));
    }
    return resolved;
}

// A failed call, a missing member and a value that is not text all give no token; the Google tools
// are then requested with an empty one.
std::optional<std::string> RemoteToolLoader::googleAccessToken(const DesktopCore::CancellationToken& token) const
{
    auto reply = callBackend("getConnectorOAuthRuntimeTokens", AnyValue::Map{{"providers", AnyValue(AnyValue::Array{AnyValue("Google")})}}, token);
    if (!reply) return std::nullopt;
    const JSONValue* tokens = (*reply)["accessTokens"];
    const JSONValue* google = tokens ? (*tokens)["Google"] : nullptr;
    if (!google || !google->stringValue()) return std::nullopt;
    return *google->stringValue();
}

std::vector<std::string> RemoteToolLoader::assistantConnectors(const std::string& tenant, const std::string& assistantID,
                                                               const std::optional<std::string>& projectID) const
{
    if (!readAssistant_) return {};
    const auto record = readAssistant_(tenant, assistantID, projectID);
    if (!record) return {};
    const auto list = record->find("mcpConnectors");
    if (list == record->end() || !list->second.arrayValue()) return {};
    std::vector<std::string> connectors;
    for (const AnyValue& entry : *list->second.arrayValue()) {
        // One entry that is not text voids the whole list instead of being skipped. The empty
        // answer makes loadRemoteServers return before it builds any connector tool.
        if (!entry.stringValue()) return {};
        connectors.push_back(*entry.stringValue());
    }
    return connectors;
}

} // namespace Korvane
