// The backend the Microsoft connector tools run in: what it allows for a chat, and carrying out a tool.

#pragma once

#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/JSONValue.h"

#include <expected>
#include <set>
#include <string>
#include <vector>

namespace ToolsIntegrations {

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

} // namespace ToolsIntegrations
