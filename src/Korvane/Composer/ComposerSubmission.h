#pragma once

#include "Korvane/Chat/ChatRunCoordinator.h"
#include "Korvane/Chat/ChatTextAnnotation.h"

#include "DesktopCore/AnyValue.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Korvane {

// What the composer hands its owner when the user sends.
struct ComposerSubmission {
    // Trimmed of white space and line breaks at both ends.
    std::string text;
    std::vector<std::pair<std::string, std::string>> images;
    std::vector<std::pair<std::string, std::string>> videoStills;
    DesktopCore::AnyValue::Array attachments;
    std::vector<std::string> fileNames;
    std::vector<ChatTextAnnotation> textAnnotations;
    std::vector<std::string> repeatDocuments;
    DesktopCore::AnyValue::Map toolSettings;
    std::optional<DesktopCore::AnyValue::Map> workflowResume;

    // What the run coordinator takes of it: the text, the upload payloads and the stored file names.
    ChatRunCoordinator::Submission coordinatorSubmission() const { return {text, attachments, fileNames}; }
};

} // namespace Korvane
