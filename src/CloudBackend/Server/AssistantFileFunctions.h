// The local server's callable for the files of chats linked to an assistant, voice chat or workflow.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

namespace CloudBackend {

// "getAssistantAttachmentDownloadUrl": a file of a chat linked to an assistant, a voice chat or a
// workflow, by its name, as {"dataBase64"}. The caller must be signed in and the author of the chat
// ("chats/<chatId>" of the tenant database "locale"), which must name an assistant or voice chatbot
// ("assistenten/<id>", tenant database) or a workflow ("workflows/<id>", default database). That
// record must list the name in "bestandsNamen" or "afbeeldingNamen", and the file must have a
// "bestanden" record (default database) whose "file" is the name and whose "ownerUid" is the record's
// creator; anything else is not found. Files past 32 MB are refused (resource-exhausted); no download
// links are made here.
void registerAssistantFileFunctions(LocalBackend& backend);

} // namespace CloudBackend
