// The workspace connector tools' catalogue and the tools it gives a run.

#include "ToolsIntegrations/ConnectorTools.h"

#include "ToolsIntegrations/CatalogueTexts.h"
#include "ToolsIntegrations/GoogleWorkspaceRequests.h"

#include "DesktopAgent/Tools/ToolParameterSchema.h"

#include <algorithm>

namespace ToolsIntegrations::ConnectorTools {

using DesktopAgent::FunctionTool;
using DesktopAgent::ToolContext;
using DesktopAgent::ToolKind;
using DesktopAgent::ToolOutput;
using DesktopAgent::ToolResult;
using DesktopCore::JSONValue;

namespace {

// Parses the compiled-in catalogue into entries once and builds each run's connector tools from
// them. Both builders filter by provider and connector, where "*" matches as soon as one connector
// of that provider is usable. Google tools carry the run's token and session into a direct
// request; Microsoft tools hand the call to the backend, which has first been asked what it
// permits. A text member that is missing or not a text reads as empty, so an entry without a
// provider is offered by neither builder.
std::string textMember(const JSONValue& value, std::string_view key)
{
    const auto* member = value[key];
    return member && member->stringValue() ? *member->stringValue() : std::string();
}

} // namespace

const std::vector<Entry>& entries()
{
    // The static is initialised once, even with several threads calling, and the returned
    // reference stays valid afterwards. A catalogue that fails to parse gives an empty list, which
    // is kept as well.
    static const std::vector<Entry> parsed = [] {
        std::vector<Entry> list;
        const auto catalogue = JSONValue::parse(connectorToolCatalogueText());
        if (!catalogue || !catalogue->objectValue()) return list;
        // The object's members come sorted by name.
        for (const auto& [name, value] : *catalogue->objectValue()) {
            // The parameters start as an open object and are replaced below only if the catalogue
            // entry has its own.
            Entry entry{name, textMember(value, "provider"), textMember(value, "connector"), std::nullopt,
                        {name, textMember(value, "description"), DesktopAgent::Schema::openObject()}};
            // The presence of an action is what separates writing tools from reading ones:
            // readOnlyToolNames and microsoftTools both go by it.
            if (const auto* action = value["action"]; action && action->stringValue()) entry.action = *action->stringValue();
            if (const auto* parameters = value["parameters"]) entry.definition.parameters = *parameters;
            list.push_back(std::move(entry));
        }
        return list;
    }();
    return parsed;
}

std::set<std::string> readOnlyToolNames()
{
    std::set<std::string> names;
    for (const auto& entry : entries())
        if (!entry.action) names.insert(entry.name);
    return names;
}

DesktopAgent::ToolList googleTools(const std::vector<std::string>& connectors, const std::optional<std::string>& token,
                                   std::shared_ptr<const GoogleWorkspaceSession> session)
{
    DesktopAgent::ToolList tools;
    if (!token || token->empty()) return tools;
    std::set<std::string, std::less<>> connected;
    // Identifiers of other providers are dropped here, so a chat with only Microsoft connectors
    // gets no Google tools, not even the "*" ones.
    for (const auto& connector : connectors)
        if (googleConnectorIDs.contains(connector)) connected.insert(connector);
    if (connected.empty()) return tools;
    for (const auto& entry : entries()) {
        if (entry.provider != "Google" || (entry.connector != "*" && !connected.contains(entry.connector))) continue;
        // Each tool owns copies of its name and token and shares the session, so it can outlive
        // this call. The token is fixed at this point; a renewed one needs newly built tools. The
        // session must not be null, as the body dereferences it.
        tools.push_back(std::make_shared<const FunctionTool>(
            entry.definition, ToolKind::readOnly,
            [name = entry.name, token = *token, session](const JSONValue& arguments, ToolContext&,
                                                         const DesktopCore::CancellationToken& cancel) -> ToolResult {
                auto text = GoogleWorkspaceRequests::runGoogleTool(name, arguments, token, *session, cancel);
                if (!text) return std::unexpected(std::move(text.error()));
                return ToolOutput::text(std::move(*text));
            }));
    }
    return tools;
}

DesktopAgent::ToolList microsoftTools(const std::vector<std::string>& connectors,
                                      std::shared_ptr<const MicrosoftDesktopBackend> backend,
                                      const DesktopCore::CancellationToken& token)
{
    DesktopAgent::ToolList tools;
    std::vector<std::string> requested;
    for (const auto& connector : connectors)
        if (microsoftConnectorIDs.contains(connector)) requested.push_back(connector);
    // The backend is asked only when there is something to ask about. If it answers with an error,
    // the Microsoft tools are simply left out and the error is not passed on.
    if (!backend || requested.empty()) return tools;
    const auto capabilities = backend->capabilities(requested, token);
    if (!capabilities) return tools;
    // The backend's answer decides, not the request: if two connectors are requested and only
    // "sharepoint" comes back, only its entries and the "*" ones remain.
    const std::set<std::string, std::less<>> allowed(capabilities->connectors.begin(), capabilities->connectors.end());
    if (allowed.empty()) return tools;
    for (const auto& entry : entries()) {
        if (entry.provider != "Microsoft" || (entry.connector != "*" && !allowed.contains(entry.connector))) continue;
        // A writing tool also needs its action among those the backend allows; otherwise the model
        // does not see it.
        if (entry.action && !capabilities->writeActions.contains(*entry.action)) continue;
        // The body passes on the connectors the backend approved rather than those requested, and
        // obeys the cancellation token of the call, not the one used while building the list.
        tools.push_back(std::make_shared<const FunctionTool>(
            entry.definition, entry.action ? ToolKind::unknown : ToolKind::readOnly,
            [name = entry.name, backend, connectors = capabilities->connectors](
                const JSONValue& arguments, ToolContext&, const DesktopCore::CancellationToken& cancel) -> ToolResult {
                auto text = backend->execute(connectors, name, arguments, cancel);
                if (!text) return std::unexpected(std::move(text.error()));
                return ToolOutput::text(std::move(*text));
            }));
    }
    return tools;
}

} // namespace ToolsIntegrations::ConnectorTools
