// // The local server's functions of a teacher's oversight of his groups' AI use: access, alerts and chat inspection.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"
#include "DesktopCore/Clock.h"

#include <cstddef>
#include <memory>

namespace CloudBackend {

// A teacher's oversight of his groups' AI use, answered from the caller's tenant database. A
// teacher acts on his own groups and their pupils, an administrator on the whole tenant; anyone
// else gets permission-denied with a message.
//   "manageAiAccess" {"action", "targetType" ("groep", "lesgroep", "leerling"; for an administrator also
//        "school", and "tenant" with "badmin" or "super"), "targetId", ...}:
//        "start" / "extend" {"durationMinutes" 1-480, "restrictions"} (extend needs a running
//        session and adds to its end), "stop", "schedule" {"startAt", "endAt" ISO texts,
//        "restrictions"}, "remove-window" {"windowId"}: the target's "aiPolicy" → "availability"
//        ("activeSession", "plannedWindows"); "update-policy" {"policy"}: its "docentAiPolicy".
//        Answers {"policy": the changed map}.
//   "getAiAlert" {"alertId"} → {"alert"}.
//   "updateAiAlert" {"alertId", "expectedUpdatedAt", "status"?, "note"?, "assignToSelf"?}: a stale
//        stamp ("ADMIN.AI_ALERTS.STALE") and a status the transition table refuses
//        ("ADMIN.AI_ALERTS.INVALID_STATUS") fail with failed-precondition; each change appends to
//        "auditTrail" and renews "updatedAt". → {"alert"}.
//   "bulkUpdateAiAlerts" {"alertIds" 1-200, "status"}: all or none. → {"updatedCount"}.
//   "manageAccountInspection" {"action": "chat-history-options" | "chats" {"accountId", "cursor"?} |
//        "messages" {"chatId", "accountId", "cursor"?}}: an account's chats and a chat's turns in
//        pages of `pageSize`, "cursor" naming the next page while there is one.
//   "saveLesson": see saveLesson (LessonFunctions.h).
// Times go out as ISO 8601 texts.
void registerTeacherOversightFunctions(LocalBackend& backend,
                                       std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared(),
                                       std::size_t pageSize = 20);

} // namespace CloudBackend
