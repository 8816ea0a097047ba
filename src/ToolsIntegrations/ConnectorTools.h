// The workspace connector tools: Google ones carried out here, Microsoft ones forwarded to the backend.

#pragma once

#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/HttpClient.h"
#include "DesktopCore/JSONValue.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsIntegrations {

// Where the Google connector tools send their requests. The base is a setting so that tests reach
// a local server; certificates are always checked.
struct GoogleWorkspaceSession {
    std::shared_ptr<DesktopCore::HttpClient> client = std::make_shared<DesktopCore::HttpClient>();
    std::string base = "https://www.googleapis.com";
    std::optional<std::filesystem::path> certificateAuthorities;
    std::chrono::milliseconds jsonTimeout = std::chrono::seconds(30);
    std::chrono::milliseconds downloadTimeout = std::chrono::seconds(300);
};

// What the backend allows of Microsoft for one chat.
struct MicrosoftCapabilities {
    std::vector<std::string> connectors;
    std::set<std::string> writeActions;

    friend bool operator==(const MicrosoftCapabilities&, const MicrosoftCapabilities&) = default;
};

// The Microsoft tools run in the backend; the application implements this over its functions.
class MicrosoftDesktopBackend {
public:
    virtual ~MicrosoftDesktopBackend() = default;
    virtual std::expected<MicrosoftCapabilities, DesktopAgent::ToolError>
    capabilities(const std::vector<std::string>& connectors, const DesktopCore::CancellationToken& token) const = 0;
    virtual std::expected<std::string, DesktopAgent::ToolError> execute(const std::vector<std::string>& connectors,
                                                                        const std::string& toolName,
                                                                        const DesktopCore::JSONValue& arguments,
                                                                        const DesktopCore::CancellationToken& token) const = 0;
};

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
