// The files sent with a prompt, as their chips show them.

#pragma once

#include "Korvane/ChatData/ChatMessage.h"

#include "DesktopCore/AnyValue.h"

#include <optional>
#include <string>
#include <vector>

namespace Korvane {

// A file sent with a prompt, as its chip shows it.
struct PromptAttachment {
    // The storage path when there is one, else the stored name.
    std::string id;
    std::string name;
    std::optional<std::string> storagePath;
    bool isImage = false;
    // The name the backend knows the file by; may be empty.
    std::string fileName;
    friend bool operator==(const PromptAttachment&, const PromptAttachment&) = default;
};

// The attachments of a message: its "attachments" records in order, then the names of
// "fileNames" and "imageNames" that no record already covers (under the legacy media folder).
std::vector<PromptAttachment> promptAttachments(const ChatMessage& message);

// "jpg", "jpeg", "png", "gif", "bmp", "webp", "heic", "heif", "svg" in the name's last extension,
// compared in lower case.
bool isImageFileName(std::string_view name);

// Whether the backend may hand out an attachment without a storage path of its own: the chat has
// an identifier, belongs to an assistant, a voice chat or a workflow, and the file has a name.
bool assistantDownloadAllowed(const std::string& chatId, const DesktopCore::AnyValue::Map& chat,
                              const PromptAttachment& attachment);

} // namespace Korvane
