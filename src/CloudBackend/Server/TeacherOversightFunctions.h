// The local server's functions of a teacher's oversight of his groups' AI use, and of saving and editing lessons.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Server/GroupFunctions.h"
#include "DesktopCore/Clock.h"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>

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
//   "saveLesson" {"record": {"id", ...}, "status"?}: merges the record (callable marks read) into
//        "lessen/<id>"; a sent status becomes its publication status, else a stored lesson keeps
//        its own; only the lesson's maker, one of its "bewerkers" or the staff member
//        "gedeeldMetMedewerkers" names; a lesson not stored yet is made by the caller ("publish"
//        unless sent). Each save counts "lesRevisie" up. → {"success"}.
// Times go out as ISO 8601 texts.
void registerTeacherOversightFunctions(LocalBackend& backend,
                                       std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared(),
                                       std::size_t pageSize = 20);

// "editLessonWithAi" {"id", "prompt", "current", "currentSettings", "history", "previous"?,
// "revision"?} → {"proposed", "explanation"?, "settings"?, "revision"}: asks the Ollama-compatible
// `modelServer` for a JSON proposal (unavailable without one). The revision names the lesson's
// "lesRevisie"; a request with another one is aborted. Only who may save the lesson asks.
void registerLessonFunctions(LocalBackend& backend, std::string modelServer);

// Whether the caller may change the lesson: its maker, a colleague its "bewerkers" lists, or the
// staff member "gedeeldMetMedewerkers" refers to.
bool mayEditLesson(const GroupTeacher& caller, const DocumentSnapshot& lesson, const std::string& uid);

// Asks the Ollama-compatible `server` (none when empty) with the `instructions` as the system text
// and the payload's `keys` as the question for a JSON object with a "proposed" map; gives
// {"proposed", "explanation"?, "settings"?}, none when the server is unreachable or answers
// anything else.
std::optional<DesktopCore::AnyValue::Map> modelProposal(const std::string& server, const DesktopCore::AnyValue& payload,
                                                        std::string_view instructions, std::initializer_list<std::string_view> keys);

} // namespace CloudBackend
