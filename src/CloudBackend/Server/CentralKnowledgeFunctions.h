// The local server's central knowledge administration functions.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

#include <memory>

namespace CloudBackend {

// Registers the administration of central knowledge ("centraleKennis" of the caller's tenant
// database, see KnowledgeFunctions.h), for administrators only: "badmin" or "super" manage the whole
// tenant, "admin" the documents of its schools (the claims' "schoolId" and "schoolIds"); anyone else
// is permission-denied.
//   "listCentralKnowledge"            {} -> {access: {canManageTenantScope, schoolIds}, files: [{id,
//                                     centralKnowledge, originalFileName, markdownEditable, status, statusBericht}]}
//                                     by "order"
//   "getCentralKnowledgeMarkdown"     {fileId} -> {markdown}
//   "createCentralKnowledgeMarkdown"  {knowledge, fileName, markdown?} -> {fileId}
//   "updateCentralKnowledge"          {fileId, knowledge, markdown?} -> {fileId}
//   "removeCentralKnowledge"          {fileId} -> {success: true}
//   "reorderCentralKnowledge"         {items: [{fileId, order}]} -> {success: true}
//   "exportCentralKnowledgeBundle"    {} -> {bundleBase64, fileName: "knowledge.okf.zip"}
//   "importCentralKnowledgeBundle"    {bundleBase64, knowledge} -> {fileIds}
// A bundle is a ZIP file: "index.json" ({"documents": [{file, knowledge}]}) and one Markdown file per
// document. A knowledge map must carry a title of 1-200 UTF-16 units; an admin's documents must name
// only its own schools. Statuses are "afgerond", or the error text of a failed step.
void registerCentralKnowledgeFunctions(const std::shared_ptr<LocalBackend>& backend);

} // namespace CloudBackend
