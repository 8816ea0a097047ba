// The local server's assistant library callable and its actions.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

#include <memory>
#include <string>

namespace CloudBackend {

// Registers "manageAssistant", the library's one callable, for signed-in callers of a known tenant.
// Assistants live in "assistenten" of the tenant's database, workflows in "workflows" of the
// default database (their "_fl_meta_.locale" naming the tenant). Records cross with the callable
// marks ({"__ref"}, {"__date"} in, {"__timestamp"} out). Actions:
//   "read"                   {id} -> {record}; an item the caller may not see is not-found
//   "read-list"              {constraints: [{type: "where", field, op: "==", value} | {type: "orderBy",
//                            field, direction}]} -> {records}: what the caller may see (own; shared with
//                            their staff or pupil record or one of their groups; board-wide for their
//                            audience; school- or board-owned for staff), drafts only their creator's,
//                            never an id beginning "systeem-"; workflows carry "type": "workflow"
//   "save"                   {record, status, expectedRevision?, clearExpiry?} -> {record}: new records by
//                            staff, or by a pupil when personal; existing ones by who may manage them (else
//                            permission-denied); a pupil's stay personal, public and never board-wide;
//                            "expectNew" on an existing id is already-exists, a stale "expectedRevision"
//                            aborted; the stored record is merged with the given fields, "revision" counts up
//   "editor"                 {type, id?, schoolId?} -> {ownerships: [{ownership}], revision?}: "personal";
//                            "school" for an "admin" of the record's (or the sent) school and "badmin";
//                            "board" for "badmin"; the stored revision as text; only what the caller may manage
//   "redeem"                 {id, code, timeZone} -> {success}: the record's code of this hour in that zone, for
//                            a record the caller may list (else not-found); another code failed-precondition;
//                            the caller's staff or pupil record joins the record's sharing list
//   "recipients"             {id?} -> {groups: [{id, name}], students: [{id, name}]}: the caller's class groups
//                            and the pupils of their groups (or of their class), the caller left out
//   "preset"                 {presetId, language} -> {id, version}: "assistent-maken", "les-assistent" or
//                            "deep-research" as the caller's own workflow (activeVersion 1), replaced on each start
//   "delete"                 {id} -> {success}: only what the caller may manage, else permission-denied
//   "creation-capabilities"  {language} -> {canCreate, canCreateWithAi}: staff create both ways, pupils by hand
//   "convert-to-workflow"    {id, copyId, language} -> {id}: the caller's own personal, non-voice assistant
//                            becomes a workflow in review under "copyId" (start, one model step, end),
//                            its "convertedFromAssistantId" naming the assistant
// Identifiers must match "^[A-Za-z0-9_-]{1,128}$"; a payload that is no map, a record that is no map,
// or a mark that cannot be read is invalid-argument, and nothing is written.
void registerAssistantLibraryFunctions(LocalBackend& backend);

// The stored assistant (never a workflow) when the caller may edit it by the library's rules; none
// when it is missing, hidden from the caller or not theirs to edit.
std::expected<std::optional<DesktopCore::AnyValue::Map>, BackendError> editableAssistant(LocalBackend& engine, const CallContext& context,
                                                                                            const std::string& id);
// "editAssistantWithAi" {"action": "propose", "id", "prompt", "current", "currentSettings", "history",
// "previous"?, "revision"? | "expectedRevision"?} -> {"proposed", "settings"?, "explanation"?, "revision",
// "sources": [{name, hasText}]}: asks the Ollama-compatible `modelServer` (unavailable without one or
// when it answers no proposal) for the assistant's four texts and its "brontekst" and, when
// "currentSettings" names it, "zichtbaarheid"; other keys and values are dropped. Only who may manage
// the assistant asks; a stale revision under either key is aborted and never reaches the model.
// "proposeWorkflowWithAi" {"prompt", "current", "history"?, "previous"?, "id"?, "revision"?} -> {"proposed":
// {"naam", "beschrijving", "systeemPrompt", "eerstePrompt", "nodes", "edges"}, "explanation"?, "revision"?}:
// staff only; with "id" only for a workflow the caller may manage, a stale "revision" aborted before
// the model is asked. No model server or an answer without a proposal gives {"error"}.
void registerAssistantAiFunctions(LocalBackend& backend, std::string modelServer);

} // namespace CloudBackend
