// Turning one message listener's snapshots into messages, decoding only what changed.

#pragma once

#include "Korvane/ChatData/ChatMessage.h"
#include "Korvane/ChatData/MessageSnapshot.h"

#include "CloudBackend/Firestore.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace Korvane {

// Turns the snapshots of one message listener into messages, decoding only the documents that
// changed since the previous snapshot: every snapshot carries all of a chat's messages. Not
// thread-safe; one per listener.
class MessageSnapshotDecoder {
public:
    MessageSnapshot decode(const std::vector<CloudBackend::DocumentSnapshot>& documents,
                           std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
    // Documents decoded by the last call (for measuring).
    std::size_t lastDecodeCount() const { return lastDecodeCount_; }

private:
    // What tells a document unchanged, and where its message stands in the previous snapshot.
    struct Entry {
        std::optional<DesktopCore::Timestamp> updateTime;
        // Only for a document without an update time.
        CloudBackend::DocumentData fields;
        std::size_t index = 0;
    };
    std::unordered_map<std::string, Entry> entries_;
    MessageSnapshot previous_;
    std::size_t lastDecodeCount_ = 0;
};

} // namespace Korvane
