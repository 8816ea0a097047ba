// The local server's document template functions of the administration console.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace CloudBackend {

// The document-template file functions of the administration console. Both take {tenant, env:
// "production", schoolId?}; the organisation's list needs "badmin" or "super" of the tenant (or a
// platform "super"), a school's (a published "scholen" record) also "admin"; else permission-denied.
//   "adoptDocumentTemplateFiles"   {..., fileIds: [1 to 100 plain ids]} -> {success: true, adopted}:
//                                  marks each existing "bestanden/<id>" of the tenant as in use by
//                                  that list ("documentTemplateScope", "documentTemplateInUse")
//   "releaseDocumentTemplateFiles" {...} -> {success: true, released}: clears the mark of files of
//                                  that list its stored "branding.documentTemplates" no longer names
// File records are the platform database's "bestanden" naming the tenant in "tenant".
//   "analyseerWordTemplate"        {fileId, tenant} -> {fields: [{name, title, type: "text", required}]}:
//                                  each "{{name}}" of the stored Word file's text, once, in order (at
//                                  most 100), for the tenant's administrators
void registerDocumentTemplateFunctions(const std::shared_ptr<LocalBackend>& backend);

// "authorDocumentTemplateWithAi" {tenant, env, schoolId?, action, templateId?, draft?, prompt?, revision?}
// for the list's administrators (as above):
//   "propose" {prompt: 1 to 10,000 characters} -> {revision, draft: {name, description, paragraphs:
//             [{text}]}}: the model server's proposal for the instruction and the draft sent;
//             unavailable when no model server answers, never a made-up draft
//   "preview" {revision, draft?} -> {sampleBase64}: a Word file of the draft (the proposal's when
//             none is sent)
//   "save"    {revision, draft?} -> {success, id}: the Word file stored with its file record and the
//             template added to the list, or in place of "templateId"'s
// A revision is the caller's own proposal for that list; another is refused as failed-precondition.
void registerDocumentTemplateAiFunctions(const std::shared_ptr<LocalBackend>& backend, std::string modelServer);

// Whose house style or template list a call {tenant, env: "production", schoolId?} is about, after
// the caller's rights are checked: the organisation's (`board`) needs "badmin" or "super", else any
// administrator of the tenant; a school (a published "scholen" record) its administrators.
struct AdministeredScope {
    std::string tenant;
    std::optional<std::string> school;
};
std::expected<AdministeredScope, BackendError> administeredScope(LocalBackend& engine, const CallContext& context,
                                                                 const DesktopCore::AnyValue& payload, bool board = true);

} // namespace CloudBackend
