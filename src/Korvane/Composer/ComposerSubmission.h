// What the composer hands its owner when the user sends.

#pragma once

#include "Korvane/ChatData/ChatTextAnnotation.h"
#include "Korvane/Runs/ChatRunCoordinator.h"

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

    // What the run coordinator takes of it: all of it, the pictures and stills as attached images.
    ChatRunCoordinator::Submission coordinatorSubmission() const
    {
        const auto attached = [](const std::vector<std::pair<std::string, std::string>>& pictures) {
            std::vector<DesktopAgent::AttachedImage> images;
            for (const auto& [name, dataURI] : pictures) images.push_back({name, dataURI});
            return images;
        };
        return {text,
                attachments,
                fileNames,
                textAnnotations,
                repeatDocuments,
                attached(images),
                attached(videoStills),
                toolSettings,
                workflowResume};
    }
};

} // namespace Korvane
