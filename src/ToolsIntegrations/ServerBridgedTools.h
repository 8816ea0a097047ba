// The agent's tools the backend carries out, and the images an image-generation call may refer to.

#pragma once

#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/JSONValue.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsIntegrations {

// The images an image-generation call may refer to, gathered before the run.
struct ImageGenerationSources {
    std::vector<std::string> currentBeeldUrls;
    std::vector<std::string> referenceImageUrls;
    std::vector<std::string> inspirationImageUrls;
    std::vector<std::string> editTargetImageUrls;
    std::vector<std::string> previouslyGeneratedImages;
    std::vector<std::string> previouslyAttachedImages;
    std::optional<std::string> beeldModelIdentifier;

    // The six lists under their own names; the model identifier is not part of it.
    DesktopCore::JSONValue jsonValue() const;

    friend bool operator==(const ImageGenerationSources&, const ImageGenerationSources&) = default;
};

// Tools the application declares and the backend carries out, reached through the run's provider
// bridge: the model's arguments are checked against the tool's schema, sent, and the backend's
// answer text goes back to the model.
namespace ServerBridgedTools {

inline constexpr std::string_view noConnection = "Er is geen verbinding met de server voor AI-verzoeken.";

// The catalogue tools the settings switch on, in catalogue order.
DesktopAgent::ToolList tools(const DesktopCore::JSONValue& toolSettings, const ImageGenerationSources& sources);
std::shared_ptr<const DesktopAgent::AgentTool> appHelpSearch();
std::shared_ptr<const DesktopAgent::AgentTool> tasks();
std::shared_ptr<const DesktopAgent::AgentTool> searchDocuments(const std::vector<std::string>& fileNames);
std::shared_ptr<const DesktopAgent::AgentTool> sloSearch();
std::shared_ptr<const DesktopAgent::AgentTool> generateImages(ImageGenerationSources sources);
// One of the seven tools the backend knows by name; none for any other name.
std::shared_ptr<const DesktopAgent::AgentTool> namedTool(std::string_view name);

// Declared, non-null members only, defaults added; "Missing required argument '<name>'." for the
// first required name still absent.
std::expected<DesktopCore::JSONValue, DesktopAgent::ToolFailure> normalizedArguments(const DesktopCore::JSONValue& arguments,
                                                                                     const DesktopCore::JSONValue& schema);
// The "text" of the answer's data: a string as it is, absent or null as empty, anything else as
// its compact JSON with sorted keys.
std::string answerText(const DesktopCore::JSONValue& data);

} // namespace ServerBridgedTools

} // namespace ToolsIntegrations

// The six lists in field order, then the model identifier with a mark for its presence.
template <> struct std::hash<ToolsIntegrations::ImageGenerationSources> {
    std::size_t operator()(const ToolsIntegrations::ImageGenerationSources& sources) const noexcept;
};
