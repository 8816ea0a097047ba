/*
 * Each call builds a fresh cache beside the old one, moving unchanged entries across and decoding
 * the rest, then swaps it in, so a document missing from the snapshot also drops out of the cache.
 */
#include "Korvane/Chat/MessageSnapshotDecoder.h"

namespace Korvane {

std::vector<ChatMessage> MessageSnapshotDecoder::decode(const std::vector<CloudBackend::DocumentSnapshot>& documents,
                                                        std::chrono::system_clock::time_point now)
{
    std::unordered_map<std::string, Entry> next;
    next.reserve(documents.size());
    std::vector<ChatMessage> messages;
    messages.reserve(documents.size());
    lastDecodeCount_ = 0;
    for (const auto& document : documents) {
        std::string id(document.id());
        auto previous = entries_.find(id);
        // The backend stamps every change with a new update time; without one the fields decide.
        const bool unchanged = previous != entries_.end() &&
                               (document.updateTime ? previous->second.updateTime == document.updateTime
                                                    : previous->second.fields == document.data());
        if (unchanged) {
            // The message must be copied out before the next line moves the entry away.
            messages.push_back(previous->second.message);
            next.emplace(std::move(id), std::move(previous->second));
            continue;
        }
        ++lastDecodeCount_;
        auto message = ChatMessage::fromDocument(id, document.data(), now);
        messages.push_back(message);
        // The fields are stored just for a document without an update time, as a stamped one is
        // compared by its stamp and needs no second copy of its data.
        next.emplace(std::move(id), Entry{document.updateTime, document.updateTime ? CloudBackend::DocumentData{} : document.data(),
                                          std::move(message)});
    }
    entries_ = std::move(next);
    return messages;
}

} // namespace Korvane
