#pragma once

#include "DesktopAgent/Model/AgentMessage.h"
#include "DesktopAgent/Run/ChatScope.h"
#include "DesktopAgent/Goals/DesktopGoal.h"
#include "DesktopAgent/Store/StoreRecords.h"
#include "DesktopAgent/Run/ThreadState.h"
#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/AnyValue.h"
#include "DesktopCore/Bytes.h"
#include "DesktopCore/Clock.h"
#include "DesktopCore/DataProtection.h"
#include "DesktopCore/JSONValue.h"
#include "DesktopCore/SQLiteDatabase.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace DesktopAgent {

// Keys derived from an account scope, used in thread identifiers and stored keys.
namespace AccountKeys {
// 16 hexadecimal digits naming the account inside thread identifiers.
std::string shortHash(const AccountScope& scope);
// "desktop:<env or production>:<shortHash>:<chatId>"; the empty chat id gives the scope's prefix.
std::string threadID(const AccountScope& scope, std::string_view chatId);
// 64 hexadecimal digits naming the account in settings keys and other stored keys.
std::string fingerprint(const AccountScope& scope);
} // namespace AccountKeys

// How touching a thread changes its expiry: keep the stored one, or set it (none: never expires).
struct ThreadExpiry {
    bool given = false;
    std::optional<std::int64_t> value;

    static ThreadExpiry keep() { return {}; }
    static ThreadExpiry never() { return {true, std::nullopt}; }
    static ThreadExpiry at(std::int64_t millis) { return {true, millis}; }
};

// The agent's local database: threads and checkpoints, recoverable runs and tool receipts, offline
// chats, drafts, projects and approved folders, and the tables other parts of the agent write.
//
// Record columns are sealed with the local data key. Without a key the store lives in memory and
// keeps plain bytes, so a file on disk never holds an unsealed record. Holds no lock of its own:
// the connection serialises each statement, and only the operations said to be transactions are.
class RuntimeStore {
public:
    static constexpr std::string_view fileName = "desktop-runtime.sqlite";
    static constexpr std::string_view schemaStore = "runtime";
    // The migration scripts in order; the schema version is their count.
    static std::span<const std::string_view> migrations();

    // Opens "desktop-runtime.sqlite" in `folder` when there is a folder and the protection has a
    // key, else an in-memory database; then brings the schema up to date.
    static std::expected<std::shared_ptr<RuntimeStore>, DesktopCore::SQLiteOpenError>
    open(std::optional<std::filesystem::path> folder, DesktopCore::DataProtection protection,
         std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared());

    DesktopCore::SQLiteDatabase& db() const { return *db_; }
    const DesktopCore::DataProtection& protection() const { return protection_; }
    bool isSealed() const { return protection_.key().has_value(); }
    // The clock's wall time in whole milliseconds since 1970.
    std::int64_t nowMillis() const;

    // Settings.
    StoreResult<std::optional<std::string>> setting(std::string_view key);
    StoreResult<void> setSetting(std::string_view key, std::optional<std::string_view> value);
    // "<base>.<fingerprint>".
    static std::string accountSettingKey(std::string_view base, const AccountScope& scope);

    // Sealing: with a key the sealed form, without one the plain bytes.
    StoreResult<DesktopCore::Bytes> sealData(std::string_view text) const;
    // None for no bytes; without a key also for bytes that are not UTF-8. With a key, opened bytes
    // that are not UTF-8 fail as corrupt.
    StoreResult<std::optional<std::string>> openText(std::optional<std::span<const std::uint8_t>> bytes) const;
    StoreResult<DesktopCore::Bytes> encodeRecord(const DesktopCore::JSONValue& record) const;
    // None for no bytes; opening and JSON errors fail.
    StoreResult<std::optional<DesktopCore::JSONValue>> decodeRecord(std::optional<std::span<const std::uint8_t>> bytes) const;
    StoreResult<DesktopCore::Bytes> sealThreadState(const ThreadState& state) const;
    StoreResult<DesktopCore::Bytes> sealToolResult(const StoredToolResult& result) const;
    StoreResult<DesktopCore::Bytes> sealGoal(const DesktopGoal& goal) const;
    StoreResult<DesktopCore::Bytes> sealDraft(const StoredDraft& draft) const;
    StoreResult<DesktopCore::Bytes> sealStringList(const std::vector<std::string>& list) const;

    // Threads and checkpoints.
    StoreResult<void> touchThread(const std::string& threadID, const ChatScope& scope, ThreadExpiry expiry,
                                  std::optional<int> retentionDays);
    StoreResult<std::optional<CheckpointRecord>> checkpoint(const std::string& threadID,
                                                            const std::optional<std::string>& checkpointID = std::nullopt);
    StoreResult<std::string> saveCheckpoint(const std::string& threadID, const std::optional<std::string>& parentID,
                                            const ThreadState& state);
    // Pins the given checkpoints and deletes every other checkpoint of the thread, in one transaction.
    StoreResult<void> pinCheckpoints(const std::string& threadID, const std::vector<std::string>& referenced,
                                     const std::optional<std::string>& inputID,
                                     const std::optional<std::string>& outputID);
    // A time-ordered version 7 UUID.
    std::string newCheckpointID() const;
    StoreResult<std::vector<std::string>> threadIDs(const ChatScope& scope);
    struct DeletedChats {
        std::vector<std::string> deleted;
        // Running threads, marked with expiry 0 for the next purge.
        std::vector<std::string> marked;
    };
    StoreResult<DeletedChats> deleteChats(const std::vector<std::string>& chatIds, const AccountScope& scope,
                                          const std::set<std::string>& activeThreadIDs);
    StoreResult<std::int64_t> purgeExpiredThreads(const std::set<std::string>& activeThreadIDs,
                                                  std::optional<int> idleDays = std::nullopt);
    bool deleteUnreadableThread(const std::string& threadID);
    // Stores the image under the hash of its data URI (a stored one keeps its first row); gives the hash.
    StoreResult<std::string> saveChatImage(const std::string& threadID, std::string_view dataURI);
    struct RestoredImage {
        std::string name;
        std::string dataURI;
        friend bool operator==(const RestoredImage&, const RestoredImage&) = default;
    };
    StoreResult<std::vector<RestoredImage>> restoredImages(const std::string& threadID);

    // Recoverable runs, run instructions and tool receipts.
    StoreResult<bool> beginRecoverableRun(const std::string& threadID, const std::string& messageID,
                                          const std::optional<std::string>& latestCheckpointID, bool recover,
                                          bool resume, const std::set<std::string>& acceptedCallIDs);
    StoreResult<std::optional<std::string>> recoverableRunStatus(const std::string& threadID);
    StoreResult<void> setRecoverableRunStatus(const std::string& threadID, std::string_view status);
    StoreResult<bool> hasUnfinishedRun(const std::string& messageID);
    StoreResult<std::string> addRunInstruction(const std::string& threadID, const std::string& messageID,
                                               std::string_view text);
    struct RunInstruction {
        std::string id;
        std::string text;
        friend bool operator==(const RunInstruction&, const RunInstruction&) = default;
    };
    StoreResult<std::vector<RunInstruction>> runInstructions(const std::string& threadID, const std::string& messageID);
    StoreResult<void> markInstructionsApplied(const std::vector<std::string>& ids);
    StoreResult<ReceiptDecision> checkToolReceipt(const std::string& threadID, const std::string& messageID,
                                                  const ToolCall& call);
    StoreResult<void> startToolReceipt(const std::string& threadID, const std::string& messageID, const ToolCall& call,
                                       ToolKind kind);
    StoreResult<void> markToolReceiptEffect(const std::string& threadID, const std::string& messageID,
                                            const std::string& callID);
    StoreResult<void> completeToolReceipt(const std::string& threadID, const std::string& messageID,
                                          const std::string& callID, const StoredToolResult& result);
    StoreResult<void> deleteToolReceipt(const std::string& threadID, const std::string& messageID,
                                        const std::string& callID);
    StoreResult<std::vector<UncertainToolCall>> openToolReceipts(const std::string& threadID,
                                                                 const std::string& messageID);
    // The arguments' compact JSON with invisible and direction-changing characters escaped, at most
    // 240 characters.
    static std::string argumentSummary(const DesktopCore::JSONValue& arguments);

    // Offline chats and the offline session. Documents are string-keyed maps; dates come back as
    // {"__ts": milliseconds}.
    using Document = DesktopCore::AnyValue::Map;
    static constexpr std::size_t maximumDocumentBytes = 4'194'304;
    static constexpr std::size_t maximumSessionBytes = 524'288;
    StoreResult<void> saveLocalChat(const AccountScope& scope, const std::string& chatId, const Document& document,
                                    bool merge = true);
    StoreResult<std::optional<Document>> localChatData(const AccountScope& scope, const std::string& chatId);
    StoreResult<std::vector<Document>> recentLocalChats(const AccountScope& scope, std::int64_t limit);
    StoreResult<bool> deleteLocalChat(const AccountScope& scope, const std::string& chatId,
                                      const std::set<std::string>& activeThreadIDs);
    StoreResult<void> saveLocalChatMessage(const AccountScope& scope, const std::string& chatId,
                                           const std::string& messageId, const Document& document, bool merge = true);
    StoreResult<void> updateLocalChatMessage(const AccountScope& scope, const std::string& messageId,
                                             const Document& document);
    StoreResult<void> deleteLocalChatMessage(const AccountScope& scope, const std::string& messageId);
    StoreResult<std::vector<Document>> localChatMessages(const AccountScope& scope, const std::string& chatId);
    StoreResult<void> saveOfflineSession(const std::string& uid, const std::optional<std::string>& authTenant,
                                         const std::string& environment, const DesktopCore::JSONValue& session);
    StoreResult<std::optional<DesktopCore::JSONValue>> offlineSession(const std::string& uid,
                                                                      const std::optional<std::string>& authTenant,
                                                                      const std::string& environment);
    StoreResult<void> deleteOfflineSessions(const std::string& uid, const std::string& environment);
    // The JSON form of a caller's value: dates at any depth become {"__ts": milliseconds}.
    static DesktopCore::JSONValue localJSONValue(const DesktopCore::AnyValue& value);

    // Composer drafts.
    static std::string draftKey(const AccountScope& scope, const std::optional<std::string>& chatId);
    StoreResult<std::optional<StoredDraft>> loadDraft(const std::string& key);
    StoreResult<void> saveDraft(const StoredDraft& draft, const std::string& key);
    StoreResult<void> pruneDrafts();

    // Local projects.
    StoreResult<std::vector<DesktopProject>> projects(const AccountScope& scope);
    StoreResult<DesktopProject> saveProject(const AccountScope& scope, const std::optional<std::string>& id,
                                            std::string_view name, const std::vector<std::string>& folders,
                                            const std::string& primaryFolder, std::string_view instructions);
    StoreResult<bool> deleteProject(const std::string& id, const AccountScope& scope);
    StoreResult<void> setChatProject(const AccountScope& scope, const std::string& chatId,
                                     const std::optional<std::string>& projectId);
    StoreResult<std::optional<DesktopProject>> projectForChat(const std::string& chatId, const AccountScope& scope);

    // Approved folders and the default folder.
    static std::optional<std::string> canonicalFolder(std::string_view path);
    StoreResult<std::vector<std::string>> approvedRoots(const AccountScope& scope);
    StoreResult<std::string> approveRoot(std::string_view path, const AccountScope& scope);
    StoreResult<void> removeRoot(const std::string& path, const AccountScope& scope);
    StoreResult<std::optional<std::string>> defaultRoot(const AccountScope& scope);
    StoreResult<void> setDefaultRoot(const std::string& path, const AccountScope& scope);
    StoreResult<std::optional<std::string>> approvedRootContaining(std::string_view path, const AccountScope& scope);
    StoreResult<void> adoptLegacyRoots(const AccountScope& scope);
    StoreResult<void> adoptLegacySetting(std::string_view baseKey, const AccountScope& scope);

    RuntimeStore(std::shared_ptr<DesktopCore::SQLiteDatabase> db, DesktopCore::DataProtection protection,
                 std::shared_ptr<const DesktopCore::Clock> clock);

private:
    StoreResult<void> deleteToolReceiptRow(const std::string& threadID, const std::string& messageID,
                                           const std::string& callID);
    StoreResult<std::optional<DesktopCore::JSONValue::Object>> localChatJSON(const AccountScope& scope,
                                                                             const std::string& chatId);
    StoreResult<std::optional<DesktopProject>> projectFromRow(const DesktopCore::SQLRow& row);

    std::shared_ptr<DesktopCore::SQLiteDatabase> db_;
    DesktopCore::DataProtection protection_;
    std::shared_ptr<const DesktopCore::Clock> clock_;
};

} // namespace DesktopAgent
