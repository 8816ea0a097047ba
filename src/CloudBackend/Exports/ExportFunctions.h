// The local export callables, which make a document of an answer or a chat and keep it in storage.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

namespace CloudBackend {

// "exporteerResponse": makes a Word, PowerPoint or PDF document of an answer's Markdown, or a
// spreadsheet of rows.
//   payload  {"response", "exportNaar": "word" | "powerpoint" | "pdf" | "excel", "locale", "schoolId",
//            "logoSize", "includeHeaders", "items"?, "baseName"?}; a caller must be signed in.
//            "items" (required for "excel"): maps of header to cell, one row each; the columns follow
//            the headers of the Markdown table in "response". "baseName": the file's name without
//            its extension, instead of the title.
//   result   {"success": true, "fileId"}: the document lies in storage under the "bestanden"
//            record <fileId> of the default database ({"file", "storagePath", "ownerUid",
//            "_fl_meta_": {createdBy, locale}, ...}).
// With "includeHeaders" the document opens with its title and the date.
// "exporteerChatBerichten": the same of a whole chat.
//   payload  {"chatberichten": [{"prompt", "response", "beeldUrls", "beeldenIds"}], "exportNaar",
//            "locale" (the caller's tenant), "schoolId" (one of the caller's schools, or empty),
//            "logoSize", "includeHeaders"}
//   result   {"fileId"} of the "bestanden" record.
void registerExportFunctions(LocalBackend& backend);

} // namespace CloudBackend
