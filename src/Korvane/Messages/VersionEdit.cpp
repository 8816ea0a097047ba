// Storing a hand-edited answer in the agent's store or in the chat's messages.

#include "Korvane/Messages/VersionEdit.h"

#include "Korvane/Errors/ErrorMessages.h"

#include "DesktopAgent/Run/ChatScope.h"
#include "DesktopAgent/Store/OfflineChats.h"

namespace Korvane {

std::expected<void, std::string> saveVersionEdit(const std::string& chatId, const std::string& messageId,
                                                 const std::string& response, const ChatMessagesStore::Environment& environment)
{
    if (chatId.starts_with("offline-")) {
        if (!environment.runtime) return std::unexpected(std::string("not_found"));
        const DesktopAgent::AccountScope scope{environment.uid, environment.tenant, "production"};
        auto updated = DesktopAgent::OfflineChats(environment.runtime)
                           .updateLocalChatMessage(scope, messageId, {{"response", DesktopCore::AnyValue(response)}});
        if (!updated) return std::unexpected(updated.error().description());
        return {};
    }
    // A field update, not a merging write: a message deleted meanwhile would come back as a stray
    // record without its chat, and the edit would be reported as saved.
    FlamelinkStore records(environment.uid, environment.tenant, environment.databases);
    auto updated = records.updateFields("chatberichten", messageId,
                                          {{"id", DesktopCore::AnyValue(messageId)}, {"response", DesktopCore::AnyValue(response)}});
    if (!updated) return std::unexpected(userMessage(updated.error()));
    return {};
}

} // namespace Korvane
