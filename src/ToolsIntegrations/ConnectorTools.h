// // The workspace connector tools' catalogue and the Google and Microsoft tools it gives a run.

#pragma once

#include "ToolsIntegrations/GoogleWorkspaceSession.h"
#include "ToolsIntegrations/MicrosoftDesktopBackend.h"

#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/CancellationToken.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsIntegrations {

// The workspace connector tools: Google ones carried out here with the run's OAuth token, Microsoft
// ones forwarded to the backend. One catalogue of 33 entries decides what exists.
namespace ConnectorTools {

struct Entry {
    std::string name;
    std::string provider;
    std::string connector;
    std::optional<std::string> action;
    DesktopAgent::ToolDefinition definition;
};

inline const std::set<std::string, std::less<>> googleConnectorIDs{"google_mail", "google_calendar", "google_drive"};
inline const std::set<std::string, std::less<>> microsoftConnectorIDs{"outlook_email", "outlook_calendar",
                                                                      "microsoft_teams", "sharepoint"};

// Sorted by name; parsed once.
const std::vector<Entry>& entries();
std::set<std::string> readOnlyToolNames();

// Nothing without a token or a connected Google connector.
DesktopAgent::ToolList googleTools(const std::vector<std::string>& connectors, const std::optional<std::string>& token,
                                   std::shared_ptr<const GoogleWorkspaceSession> session);
// Nothing without a backend, a connected Microsoft connector, or allowed connectors.
DesktopAgent::ToolList microsoftTools(const std::vector<std::string>& connectors,
                                      std::shared_ptr<const MicrosoftDesktopBackend> backend,
                                      const DesktopCore::CancellationToken& token = {});

} // namespace ConnectorTools

} // namespace ToolsIntegrations
