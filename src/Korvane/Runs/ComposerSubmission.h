// What the user sends for a chat turn, as the composer, the start screen and the workspace hand it to the run
// coordinator.

#pragma once

#include "Korvane/ChatData/ChatTextAnnotation.h"

#include "DesktopAgent/Run/AgentRunRequest.h"
#include "DesktopCore/AnyValue.h"

#include <optional>
#include <string>
#include <vector>

namespace Korvane {

// What the user sends for a chat turn; one made from plain text has only its text.
struct ComposerSubmission {
    // Trimmed of white space and line breaks at both ends.
    std::string text;
    // Pasted or attached pictures, and the stills taken from attached videos (the model sees them
    // after the pictures), each a name and a data URI.
    std::vector<DesktopAgent::AttachedImage> images{};
    std::vector<DesktopAgent::AttachedImage> videoStills{};
    DesktopCore::AnyValue::Array attachments{};
    std::vector<std::string> fileNames{};
    std::vector<ChatTextAnnotation> textAnnotations{};
    // Stored documents the request is carried out for one by one.
    std::vector<std::string> repeatDocuments{};
    // The chat's tool switches by tool key ("enabled", "disabled", "hidden").
    DesktopCore::AnyValue::Map toolSettings{};
    // The answer to a workflow step that waits for the user.
    std::optional<DesktopCore::AnyValue::Map> workflowResume{};
};

} // namespace Korvane
