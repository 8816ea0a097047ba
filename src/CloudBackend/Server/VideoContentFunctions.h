#pragma once

#include "CloudBackend/Local/LocalBackend.h"

#include <memory>
#include <string>

namespace CloudBackend {

// The console's video functions. Local stand-ins answer from the platform database, so nothing
// here reaches the internet:
//   "getYouTubeMetadata" {videoId} -> {id, title, description, thumbnailUrl, duration, publishedAt}
//                         from "youtubeMetadata/<videoId>"; not-found ("not available here") else.
//                         Any administrator ("admin", "badmin" or "super" claim).
//   "translateContent"    {collection, docId, document: {field: text}} -> {success: true,
//                         translations: {language: {field: text}}}: the Ollama-compatible
//                         `modelServer` translates the texts; unavailable without one. Administrators.
//   "triggerN8nWorkflow"  {workflow, payload} -> {workflow, status, result}; a super administrator of
//                         "default" only. "nextcloudListFolders" {path} lists the sub-folders of a
//                         folder of the seeded tree "werkstroomMappen/nextcloud" ("paden": absolute
//                         folder paths); an unknown folder is not-found. Other workflows are unknown.
void registerVideoContentFunctions(const std::shared_ptr<LocalBackend>& backend, std::string modelServer);

} // namespace CloudBackend
