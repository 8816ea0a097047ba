// The Microsoft connector tools' road to the backend.

#pragma once

#include "ToolsIntegrations/ConnectorTools.h"

#include "CloudBackend/Functions.h"

#include "DesktopCore/Clock.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Korvane {

class FunctionGroupRouter;

// The Microsoft connector tools' road to the backend function "executeMicrosoftDesktopTool", which
// holds the user's Microsoft authorisation and carries out the calls. The capabilities are cached
// for the whole process: 600 s after an answer, 60 s after a failure (which then fails at once).
class CallableMicrosoftBackend final : public ToolsIntegrations::MicrosoftDesktopBackend {
public:
    using FunctionsProvider = std::function<std::shared_ptr<CloudBackend::Functions>()>;
    static constexpr std::string_view functionName = "executeMicrosoftDesktopTool";
    static constexpr std::string_view unavailable = "Microsoft-backend niet beschikbaar of toegang geweigerd.";

    // `router` none: FunctionGroupRouter::shared().
    CallableMicrosoftBackend(std::string uid, std::string chatID, FunctionsProvider functions,
                             std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared(),
                             const FunctionGroupRouter* router = nullptr);

    std::expected<ToolsIntegrations::MicrosoftCapabilities, DesktopAgent::ToolError>
    capabilities(const std::vector<std::string>& connectors, const DesktopCore::CancellationToken& token) const override;
    std::expected<std::string, DesktopAgent::ToolError> execute(const std::vector<std::string>& connectors, const std::string& toolName,
                                                                const DesktopCore::JSONValue& arguments,
                                                                const DesktopCore::CancellationToken& token) const override;

    // "uid|chat|a,b" with the connectors sorted.
    static std::string cacheKey(const std::string& uid, const std::string& chatID, std::vector<std::string> connectors);
    static ToolsIntegrations::MicrosoftCapabilities capabilitiesOfReply(const DesktopCore::JSONValue& reply);
    // Forgets every cached answer (tests; a signed-out user).
    static void clearCache();

private:
    DesktopCore::AnyValue::Map payload(const std::vector<std::string>& connectors) const;

    std::string uid_;
    std::string chatID_;
    FunctionsProvider functions_;
    std::shared_ptr<const DesktopCore::Clock> clock_;
    const FunctionGroupRouter* router_;
};

} // namespace Korvane
