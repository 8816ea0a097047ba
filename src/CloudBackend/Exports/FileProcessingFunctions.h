// The local callables that process the file manager's uploads, and the model server they summarise with.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

#include <string>

namespace CloudBackend {

struct FileProcessingOptions {
    // An Ollama-compatible server that summarises paragraphs; none answering leaves them without.
    std::string modelServer = "http://127.0.0.1:11434";
    std::string summaryModel = "llama3.2";
};

// The processing of the file manager's uploads, served from this machine:
//   "verwerkBestand"  {fileId} (with "isHergenereren" or "locale" as well) of the caller's own
//       "bestanden" record answers {"success": true, "fileId"} at once and processes in the
//       background: "status" "verwerken" ("hergenereren" when processing again) with "verwerking"
//       {fase, deel, van}, then "afgerond", or "error" with "statusBericht"; processing again
//       replaces the earlier paragraphs. A document is read by the document readers into "documenten"
//       paragraphs {file: [record], volgnummer, tekstUitDocument, tokens, samenvatting when the
//       model server answers}; a PNG or JPEG gets its reduced copy "sized/240/<file>". Audio is
//       left as it is. A record of someone else is not found; a storage path with "." or ".."
//       segments, a backslash or a leading "/" is refused. With "transcriptionOnly" true or a
//       "transcriptionLanguage" the record is transcribed instead, as the chat functions' own
//       "verwerkBestand" does (ChatFunctions.h; register those with `confirmsFiles` off beside this).
//   "verwijderAudioBestand"  {fileId}: deletes the caller's own record and its object.
void registerFileProcessingFunctions(LocalBackend& backend, FileProcessingOptions options = {});

} // namespace CloudBackend
