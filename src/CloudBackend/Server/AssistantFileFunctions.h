#pragma once

#include "CloudBackend/Local/LocalBackend.h"

namespace CloudBackend {

// "getAssistantAttachmentDownloadUrl": a file of a chat linked to an assistant, a voice chat or a
// workflow, by its name, as {"dataBase64"}. The caller must be signed in; the chat ("chats/<chatId>"
// of the tenant database "locale") must name an assistant, voice chat or workflow, and the file
// must have a "bestanden" record (default database) whose "file" is the name. Files past 32 MB are
// refused (resource-exhausted); no download links are made here.
void registerAssistantFileFunctions(LocalBackend& backend);

} // namespace CloudBackend
