// The local server's knowledge hub functions and the records they keep.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

#include <memory>
#include <string_view>

namespace CloudBackend {

// Where the knowledge hub's records live in the caller's tenant database.
// Central documents: {"title", "fileName", "scope": "tenant" | "schools", "schoolIds", "audience":
// {"medewerkers", "leerlingen"}, "status": "published" | ..., "description", "type", "order", "tags",
// "departments", "markdown"}.
inline constexpr std::string_view centralKnowledgeCollection = "centraleKennis";
// Document templates: {"name", "description", "scope": "tenant" | "school", "schoolId", "audience"}.
inline constexpr std::string_view documentTemplatesCollection = "documentSjablonen";
// Personal notes: {"owner": uid, "title", "content", "tags", "source", "createdAt", "updatedAt"}.
inline constexpr std::string_view personalKnowledgeCollection = "persoonlijkeKennis";

// Media records of the content system: {"file", "path": the stored object, "contentType", "size"}, in
// the tenant's database or the default one.
inline constexpr std::string_view mediaCollection = "fl_files";

// Registers the knowledge hub's functions, all for signed-in callers, in the tenant of the caller's
// token (a "tenant" in the payload is ignored):
//   "listPublishedCentralKnowledge"        {schoolId?} -> {files: [{id, title, fileName, scope, description,
//                                          type, order, tags, departments}]}
//   "getPublishedCentralKnowledgeMarkdown" {fileId, schoolId?} -> {title, markdown}; without a school,
//                                          the schools of the caller's staff or pupil record
//   "listAvailableDocumentTemplates"       {schoolId, env} -> {tenantTemplates, schoolTemplates}
//                                          (staff and administrators; others permission-denied)
//   "listPersonalKnowledgeItems"           {} -> {items: [{id, title, content, tags, source, createdAt, updatedAt}]}
//   "savePersonalKnowledgeItem"            {item: {title, content, tags}, id?} -> {id}
//   "deletePersonalKnowledgeItem"          {id} -> {success: true}
//   "getContentMedia"                      {mediaId} -> {path, contentType, size, file}: the record in the
//                                          caller's tenant, else the default database; a path outside
//                                          "openbaar/", "flamelink/media/" and "tenantDocs/<own tenant>/"
//                                          is permission-denied
// Published documents reach only their audience ("medewerkers" for staff and administrators,
// "leerlingen" for pupils) and, scoped to schools, only those schools (board administrators all).
// Notes are the caller's own; one over the limits (title 1-200, content 1-20,000 UTF-16 units after
// trimming, at most 20 tags of 1-60) is invalid-argument. Identifiers must match
// "^[A-Za-z0-9_-]{1,128}$".
void registerKnowledgeFunctions(const std::shared_ptr<LocalBackend>& backend);

} // namespace CloudBackend
