// The local server's group chat callable and its options.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"
#include "DesktopCore/Clock.h"

#include <memory>
#include <string>

namespace CloudBackend {

struct GroupChatFunctionOptions {
    // An Ollama-compatible server; its "/api/chat" answers the AI requests.
    std::string modelServer = "http://127.0.0.1:11434";
    std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared();
};

// The callable "groupChat" of lesson groups' chats, answered from the caller's tenant database
// ("groepschats" with "berichten" below each chat). Its "action":
//   "list"      → {"groups": chats the caller belongs to, "availableGroups": the lesson groups he
//                 teaches, "canCreate"}.
//   "read"      {"groupId", "before"?} → {"group", "isManager", "canRequestAi", "aiBusy", "aiFailed",
//                 "students" (managers only), "messages" (the 25 before "before", oldest first),
//                 "pinned", "hasOlder", "nextBefore"}.
//   "send"      {"groupId", "text", "replyTo"?, "requestId"}; "requestAi" {"groupId", "question",
//               "help", "contextIds", "requestId"} → {"aiBusy": true} at once, the answer later as an
//               "ai" message ("aiFailed" without a model server); "pin" {"messageId", "pinned"},
//               "archive" {"archived"}, "setAi" {"studentId", "allowed", "once"}, "create" {"name",
//               "groupIds", "activity", "requestId"} → {"id"}.
// Members (pupils of the chat's lesson groups, their teachers) read and write; managers (the
// teachers, administrators) pin, archive, set AI access and create, others get permission-denied.
// An archived chat refuses writing (failed-precondition); a pupil asks the AI only when allowed, and
// "once" is then used up (resource-exhausted). A "requestId" seen before answers the first result
// and stores nothing. Refusals carry "GROUP_CHAT.ERRORS.*" keys the application translates.
void registerGroupChatFunctions(LocalBackend& backend, GroupChatFunctionOptions options = {});

} // namespace CloudBackend
