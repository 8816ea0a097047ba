// Agent threads with their checkpoints, pins and chat images in the local store.

#pragma once

#include "DesktopAgent/Run/ChatScope.h"
#include "DesktopAgent/Run/ThreadState.h"
#include "DesktopAgent/Store/RuntimeStore.h"
#include "DesktopAgent/Store/StoreRecords.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopAgent {

// How touching a thread changes its expiry: keep the stored one, or set it (none: never expires).
struct ThreadExpiry {
    bool given = false;
    std::optional<std::int64_t> value;

    static ThreadExpiry keep() { return {}; }
    static ThreadExpiry never() { return {true, std::nullopt}; }
    static ThreadExpiry at(std::int64_t millis) { return {true, millis}; }
};

// Agent threads with their checkpoints, pins and chat images ("threads", "checkpoints",
// "checkpoint_pins", "chat_images"). Deleting a thread takes every row that hangs off it along.
class ThreadStore {
public:
    explicit ThreadStore(std::shared_ptr<RuntimeStore> store);

    StoreResult<void> touchThread(const std::string& threadID, const ChatScope& scope, ThreadExpiry expiry,
                                  std::optional<int> retentionDays) const;
    StoreResult<std::optional<CheckpointRecord>> checkpoint(const std::string& threadID,
                                                            const std::optional<std::string>& checkpointID = std::nullopt) const;
    StoreResult<std::string> saveCheckpoint(const std::string& threadID, const std::optional<std::string>& parentID,
                                            const ThreadState& state) const;
    // Pins the given checkpoints and deletes every other checkpoint of the thread, in one transaction.
    StoreResult<void> pinCheckpoints(const std::string& threadID, const std::vector<std::string>& referenced,
                                     const std::optional<std::string>& inputID,
                                     const std::optional<std::string>& outputID) const;
    // A time-ordered version 7 UUID.
    std::string newCheckpointID() const;
    StoreResult<std::vector<std::string>> threadIDs(const ChatScope& scope) const;
    struct DeletedChats {
        std::vector<std::string> deleted;
        // Running threads, marked with expiry 0 for the next purge.
        std::vector<std::string> marked;
    };
    StoreResult<DeletedChats> deleteChats(const std::vector<std::string>& chatIds, const AccountScope& scope,
                                          const std::set<std::string>& activeThreadIDs) const;
    StoreResult<std::int64_t> purgeExpiredThreads(const std::set<std::string>& activeThreadIDs,
                                                  std::optional<int> idleDays = std::nullopt) const;
    bool deleteUnreadableThread(const std::string& threadID) const;

    // Stores the image under the hash of its data URI (a stored one keeps its first row); gives the hash.
    StoreResult<std::string> saveChatImage(const std::string& threadID, std::string_view dataURI) const;
    // The data URI stored under the hash; none without a row or readable text.
    StoreResult<std::optional<std::string>> chatImage(const std::string& threadID, const std::string& hash) const;
    struct RestoredImage {
        std::string name;
        std::string dataURI;
        friend bool operator==(const RestoredImage&, const RestoredImage&) = default;
    };
    StoreResult<std::vector<RestoredImage>> restoredImages(const std::string& threadID) const;

private:
    std::shared_ptr<RuntimeStore> store_;
};

} // namespace DesktopAgent
