// The local server's callable of the tenant's shared cloud projects.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"
#include "DesktopCore/Clock.h"

#include <memory>

namespace CloudBackend {

// "projecten": the shared cloud projects of the caller's tenant, one action per request
// ({"tenantId", "env", "action", ...}). The tenant comes from the caller's token, never from the
// payload. Projects live in "projecten" of the tenant's database, their notes in "projectNotities".
//   "overview" → {"projects", "supervised", "canShare"}: own projects and those shared with the
//       caller (by staff or pupil record, or through a home group), and read-only the projects of
//       pupils in the home groups the caller teaches; staff may share.
//   "colleagues" → {"colleagues", "groups"}: staff only ("PROJECTS.ERRORS.STAFF_ONLY").
//   "saveProject" {"projectId" | "newProjectId", "project"} → the project. Changes by the owner
//       only ("PROJECTS.ERRORS.OWNER_ONLY"); people and groups need staff; a "newProjectId" the
//       caller used already answers that project, one of another owner is refused.
//   "deleteProject", "leaveProject" (the owner cannot leave: "PROJECTS.ERRORS.OWNER_CANNOT_LEAVE").
//   "moveChat" {"chatId", "projectId"?}: only the caller's own chats ("PROJECTS.ERRORS.CHAT_NOT_ALLOWED").
//   "addFile", "removeFile" {"fileId"}: only the caller's own library files ("PROJECTS.ERRORS.FILE_NOT_ALLOWED").
//   "addAssistant", "removeAssistant" {"assistantId"}; "shareChat", "unshareChat" {"chatId"}.
//   "sharedChat" {"chatId"} → {"chat", "messages"}; "chatContext" {"chatId"} → {"prompt", "name", "fileNames"}.
//   "notes" → {"notes"}; "saveNote" {"noteId"?, "note"} → {"note"}; "deleteNote" {"noteId"}.
// Unknown or unreachable projects answer "PROJECTS.NOT_FOUND". Requests run one at a time.
FunctionHandler projectFunction(LocalBackend& backend,
                                std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared());
void registerProjectFunctions(LocalBackend& backend,
                              std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared());

} // namespace CloudBackend
