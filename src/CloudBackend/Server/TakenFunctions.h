// The local server's task board functions and the records they keep.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

#include "DesktopCore/Clock.h"

#include <memory>
#include <string_view>

namespace CloudBackend {

// Where the task boards live in the caller's tenant database.
// Boards: {"title", "color"?, "personal", "ownerId", "ownerName", "managers": [{id, name}], "persons": [{id, name}],
// "editorIds" (persons who may change tasks; the others only look), "groupIds", "groupNames", "schoolIds",
// "departmentIds", "studentAccess", "columns": [{id, title, isDone}], "labels": [{id, title, color}], "archived"}.
inline constexpr std::string_view takenBoardsCollection = "takenBorden";
// Tasks: {"boardId", "columnId", "position", "title", "description", "dueDate"? (or "dueInDays": a day relative to
// the server's start, for demo data), "priority", "labelIds", "assignees": [{id, name}], "done", "completedAt"?,
// "createdAt", "createdBy", "comments", "archived", "updatedAt", "seenBy": [person ids]}.
inline constexpr std::string_view takenTasksCollection = "takenTaken";
// Comments: {"boardId", "taskId", "authorId", "author", "text", "createdAt"}.
inline constexpr std::string_view takenCommentsCollection = "takenReacties";
// Proposals: {"personId", "boardId", "tasks": [{title, dueDate? or dueInDays?, assigneeIds?}], "createdAt"}.
inline constexpr std::string_view takenProposalsCollection = "takenVoorstellen";
// One document per board, "production__<board id>", whose number "rev" grows with each change of the board.
inline constexpr std::string_view takenSignalsCollection = "takenSignalen";

// Registers the action callable "taken" for signed-in staff, in the tenant of the caller's token ("tenantId" in the
// payload is ignored): "overview", "board", "claimBoard", "archiveDone", "saveTask", "comments", "addComment",
// "deleteTask", "colleagues", "saveBoard", "deleteBoard", "seen", "acceptProposal" and "rejectProposal". People are
// staff records ("medewerkers/<id>", found by the token's e-mail address). Only a board's owner, managers and persons
// read it; an assignee of a board they may not edit changes only "done". Refusals are failed-precondition (or
// permission-denied) with the messages "TAKEN.ERROR", "TAKEN.COLUMN_NOT_EMPTY", "TAKEN.LIMIT", "TAKEN.READ_ONLY" and
// "TAKEN.CONFLICT" (a "baseUpdatedAt" older than the stored task). An identifier a client proposes never replaces a
// record of another board or person.
void registerTakenFunctions(const std::shared_ptr<LocalBackend>& backend,
                            std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared());

} // namespace CloudBackend
