// Downloading a file of a chat's assistant, voice chat or workflow that has no storage path.

#pragma once

#include "Korvane/Messages/PromptAttachments.h"

#include "CloudBackend/Functions.h"
#include "DesktopCore/HttpClient.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace Korvane {

// Where a file of a chat's assistant, voice chat or workflow is fetched from and kept.
struct AssistantAttachmentEnvironment {
    std::shared_ptr<CloudBackend::Functions> functions;
    std::shared_ptr<DesktopCore::HttpClient> http;
    // Links are followed only to this host or its subdomains, over https.
    std::string storageHost;
    // Where each copy gets its own new folder (0700, the file 0600).
    std::filesystem::path temporaryFolder;
};

// A file of a chat's assistant, voice chat or workflow that has no storage path of its own, handed
// out by the backend ("getAssistantAttachmentDownloadUrl") as bytes or as a download link on the
// storage host. Each call makes a new private copy. Blocking; the failure as text to show.
std::expected<std::filesystem::path, std::string> downloadAssistantAttachment(const std::string& chatId,
                                                                              const PromptAttachment& attachment,
                                                                              const std::string& tenant,
                                                                              const AssistantAttachmentEnvironment& environment);

} // namespace Korvane
