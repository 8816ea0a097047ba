// Offline chats, their messages and the offline session, kept only on this computer.

#pragma once

#include "DesktopAgent/Run/ChatScope.h"
#include "DesktopAgent/Store/RuntimeStore.h"
#include "DesktopAgent/Store/StoreRecords.h"

#include "DesktopCore/AnyValue.h"
#include "DesktopCore/JSONValue.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace DesktopAgent {

// Offline chats, their messages and the offline session, kept only on this computer ("local_chats",
// "local_chat_messages", "offline_sessions"). Documents are string-keyed maps; dates come back as
// {"__ts": milliseconds}.
class OfflineChats {
public:
    using Document = DesktopCore::AnyValue::Map;
    static constexpr std::size_t maximumDocumentBytes = 4'194'304;
    static constexpr std::size_t maximumSessionBytes = 524'288;

    explicit OfflineChats(std::shared_ptr<RuntimeStore> store);

    StoreResult<void> saveLocalChat(const AccountScope& scope, const std::string& chatId, const Document& document,
                                    bool merge = true) const;
    StoreResult<std::optional<Document>> localChatData(const AccountScope& scope, const std::string& chatId) const;
    StoreResult<std::vector<Document>> recentLocalChats(const AccountScope& scope, std::int64_t limit) const;
    // Every local chat's id, most recently updated first, without the 500 cap: for reading them
    // one at a time.
    StoreResult<std::vector<std::string>> localChatIDs(const AccountScope& scope) const;
    // Also deletes the chat's messages and agent threads (running ones are marked for the next purge).
    StoreResult<bool> deleteLocalChat(const AccountScope& scope, const std::string& chatId,
                                      const std::set<std::string>& activeThreadIDs) const;
    StoreResult<void> saveLocalChatMessage(const AccountScope& scope, const std::string& chatId,
                                           const std::string& messageId, const Document& document, bool merge = true) const;
    StoreResult<void> updateLocalChatMessage(const AccountScope& scope, const std::string& messageId,
                                             const Document& document) const;
    StoreResult<void> deleteLocalChatMessage(const AccountScope& scope, const std::string& messageId) const;
    StoreResult<std::vector<Document>> localChatMessages(const AccountScope& scope, const std::string& chatId) const;

    StoreResult<void> saveOfflineSession(const std::string& uid, const std::optional<std::string>& authTenant,
                                         const std::string& environment, const DesktopCore::JSONValue& session) const;
    StoreResult<std::optional<DesktopCore::JSONValue>> offlineSession(const std::string& uid,
                                                                      const std::optional<std::string>& authTenant,
                                                                      const std::string& environment) const;
    // Removes the account's stored sessions under every auth tenant.
    StoreResult<void> deleteOfflineSessions(const std::string& uid, const std::string& environment) const;

    // The JSON form of a caller's value: dates at any depth become {"__ts": milliseconds}.
    static DesktopCore::JSONValue localJSONValue(const DesktopCore::AnyValue& value);

private:
    StoreResult<std::optional<DesktopCore::JSONValue::Object>> localChatJSON(const AccountScope& scope,
                                                                             const std::string& chatId) const;

    std::shared_ptr<RuntimeStore> store_;
};

} // namespace DesktopAgent
