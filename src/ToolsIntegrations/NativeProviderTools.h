// The tools a cloud provider carries out inside the model call, and the files uploaded for them.

#pragma once

#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/JSONValue.h"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace DesktopAgent {
class ToolContext;
}

namespace ToolsIntegrations {

// The tools a cloud provider carries out inside the model call, declared in its own format, and
// the chat's files uploaded to the provider for its code tool (and deleted after the run).
namespace NativeProviderTools {

struct Setup {
    std::vector<DesktopCore::JSONValue> native;
    std::vector<std::string> temporaryOpenAIFileIDs;
    std::vector<std::string> temporaryAnthropicFileIDs;

    friend bool operator==(const Setup&, const Setup&) = default;
};

// The declarations for the provider ("claude"/"anthropic" in any case, exactly "OpenAI" or none,
// exactly "Google"), each when its setting is the text "auto" or "enabled". Fails with an upload's
// error.
std::expected<Setup, DesktopAgent::ToolError> setup(const std::optional<std::string>& provider,
                                                    const DesktopCore::JSONValue& toolSettings, std::string_view language,
                                                    const std::vector<std::string>& fileNames,
                                                    DesktopAgent::ToolContext& context,
                                                    const DesktopCore::CancellationToken& token);
// Deletes the run's provider copies of the chat's files; failures are dropped.
void cleanup(const Setup& setup, DesktopAgent::ToolContext& context, const DesktopCore::CancellationToken& token);

} // namespace NativeProviderTools

} // namespace ToolsIntegrations
