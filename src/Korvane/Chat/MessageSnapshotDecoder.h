#pragma once

#include "Korvane/Chat/ChatMessage.h"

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
    std::vector<ChatMessage> decode(const std::vector<CloudBackend::DocumentSnapshot>& documents,
                                    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
    // Documents decoded by the last call (for measuring).
    std::size_t lastDecodeCount() const { return lastDecodeCount_; }

private:
    struct Entry {
        std::optional<DesktopCore::Timestamp> updateTime;
        CloudBackend::DocumentData fields;
        ChatMessage message;
    };
    std::unordered_map<std::string, Entry> entries_;
    std::size_t lastDecodeCount_ = 0;
};

} // namespace Korvane
