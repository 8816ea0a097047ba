// The local server's console video functions, answered by local stand-ins.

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
//                         `modelServer` translates the texts; failed-precondition without one. Administrators.
//   "triggerN8nWorkflow"  {workflow, payload} -> {workflow, status, result}; a super administrator of
//                         "default" only. "nextcloudListFolders" {path} lists the sub-folders of a
//                         folder of the seeded tree "werkstroomMappen/nextcloud" ("paden": absolute
//                         folder paths); an unknown folder is not-found. "videoCreate"
//                         {nextcloudFolderPath} records a queued run in "werkstroomRuns" and answers
//                         its runId (status 202); "videoYoutubePublish" {docId} marks the platform's
//                         video "publicatie" as asked for (status 200); "newsLinkedInPublish" {docId}
//                         records a queued run for a stored news item (status 202). Other workflows
//                         are unknown.
//   "authorizeContentMedia" {tenant, sourceId, kind: video|knowledge|news, fileIds (at most 500),
//                         schoolId?, protectCourseFiles?} -> {success, marked}: each existing
//                         "bestanden" record of the tenant gets {kind, sourceId} in "toegang" (once);
//                         protection (course files of "default", at most 100) sets "beschermd".
//                         Administrators of that tenant, or a super administrator of "default".
void registerVideoContentFunctions(const std::shared_ptr<LocalBackend>& backend, std::string modelServer);

} // namespace CloudBackend
