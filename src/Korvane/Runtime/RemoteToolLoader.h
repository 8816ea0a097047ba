// The tools of a local run that do not live on this computer.

#pragma once

#include "ToolsIntegrations/ConnectorTools.h"
#include "ToolsIntegrations/RemoteMCPServer.h"
#include "ToolsIntegrations/RemoteMCPTool.h"

#include "CloudBackend/Functions.h"

#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/AnyValue.h"
#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/JSONValue.h"

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

class FunctionGroupRouter;

// What the settings model of the signed-in user offers a run: the connectors and remote tool
// servers the user switched on. The settings model implements it.
class IntegrationSettings {
public:
    virtual ~IntegrationSettings() = default;
    virtual bool integrationsLoaded() const = 0;
    // Loads the user's tool-server access and integration preferences; never fails towards the caller.
    virtual void loadIntegrations(const DesktopCore::CancellationToken& token) = 0;
    // Empty without tool-server access.
    virtual std::vector<std::string> enabledConnectorIDs() const = 0;
    virtual std::vector<DesktopCore::JSONValue> enabledRemoteServerRecords() const = 0;
};

// The tools of a local run that do not live on this computer: the user's remote tool servers and
// the connectors of the user's Google and Microsoft accounts, with the tokens the backend hands out
// for one run. Tokens go to the connections only; they are never stored or logged. Blocking; runs
// on the run's preparation thread.
class RemoteToolLoader {
public:
    using FunctionsProvider = std::function<std::shared_ptr<CloudBackend::Functions>()>;
    // Reads an assistant record (tenant, assistant, optional project) through the library's gateway.
    using AssistantReader = std::function<std::expected<DesktopCore::AnyValue::Map, CloudBackend::BackendError>(
        const std::string& tenant, const std::string& assistantID, const std::optional<std::string>& projectID)>;

    struct Request {
        std::string uid;
        std::string tenant;
        std::string chatID;
        DesktopCore::AnyValue::Map chatContext; // "lesId", "spraakId", "workflowId", "assistentId", "projectId"
        bool offline = false;
        bool planMode = false;
    };
    struct Result {
        DesktopAgent::ToolList tools; // remote servers' tools, then connector tools
        std::vector<std::string> unavailable;
        std::optional<ToolsIntegrations::RemoteMCPTools::Setup> remote;
    };
    struct Resolved {
        std::vector<ToolsIntegrations::RemoteMCPServer> servers;
        std::map<std::string, ToolsIntegrations::RemoteMCPToken> tokens;
        std::vector<std::string> unavailable;
    };

    // `router` none: FunctionGroupRouter::shared(). `readAssistant` none: assistants list no connectors.
    RemoteToolLoader(FunctionsProvider functions, std::shared_ptr<IntegrationSettings> settings,
                     std::shared_ptr<const ToolsIntegrations::GoogleWorkspaceSession> google = nullptr,
                     const FunctionGroupRouter* router = nullptr, AssistantReader readAssistant = nullptr);

    // Never fails: a failure becomes an empty part or an unavailable name.
    Result loadRemoteServers(const Request& request, const DesktopCore::CancellationToken& token = {}) const;
    Resolved resolveRemoteServers(const std::vector<DesktopCore::JSONValue>& records, const DesktopCore::CancellationToken& token) const;
    std::optional<std::string> googleAccessToken(const DesktopCore::CancellationToken& token) const;
    std::vector<std::string> assistantConnectors(const std::string& tenant, const std::string& assistantID,
                                                 const std::optional<std::string>& projectID) const;

private:
    std::expected<DesktopCore::JSONValue, CloudBackend::BackendError> callBackend(const std::string& name, DesktopCore::AnyValue::Map payload,
                                                                                 const DesktopCore::CancellationToken& token,
                                                                                 std::optional<double> timeout = std::nullopt) const;

    FunctionsProvider functions_;
    std::shared_ptr<IntegrationSettings> settings_;
    std::shared_ptr<const ToolsIntegrations::GoogleWorkspaceSession> google_;
    const FunctionGroupRouter* router_;
    AssistantReader readAssistant_;
};

} // namespace Korvane
