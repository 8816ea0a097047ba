#pragma once

#include "CloudBackend/Local/LocalBackend.h"

namespace CloudBackend {

// "exporteerResponse": makes a Word, PowerPoint or PDF document of an answer's Markdown.
//   payload  {"response", "exportNaar": "word" | "powerpoint" | "pdf", "locale", "schoolId",
//            "logoSize", "includeHeaders"}; a caller must be signed in.
//   result   {"success": true, "fileId"}: the document lies in storage under the "bestanden"
//            record <fileId> of the default database ({"file", "storagePath", "ownerUid", ...}).
// With "includeHeaders" the document opens with its title and the date.
// "exporteerChatBerichten": the same of a whole chat.
//   payload  {"chatberichten": [{"prompt", "response", "beeldUrls", "beeldenIds"}], "exportNaar",
//            "locale" (the caller's tenant), "schoolId" (one of the caller's schools, or empty),
//            "logoSize", "includeHeaders"}
//   result   {"fileId"} of the "bestanden" record.
void registerExportFunctions(LocalBackend& backend);

} // namespace CloudBackend
