#include "Korvane/ChatData/MessageSnapshotDecoder.h"

namespace Korvane {

MessageSnapshot MessageSnapshotDecoder::decode(const std::vector<CloudBackend::DocumentSnapshot>& documents,
                                               std::chrono::system_clock::time_point now)
{
    std::unordered_map<std::string, Entry> next;
    next.reserve(documents.size());
    auto messages = std::make_shared<std::vector<ChatMessage>>();
    messages->reserve(documents.size());
    lastDecodeCount_ = 0;
    for (const auto& document : documents) {
        std::string id(document.id());
        auto previous = entries_.find(id);
        // The backend stamps every change with a new update time; without one the fields decide.
        const bool unchanged = previous != entries_.end() && previous_ && previous->second.index < previous_->size() &&
                               (document.updateTime ? previous->second.updateTime == document.updateTime
                                                    : previous->second.fields == document.data());
        const std::size_t index = messages->size();
        if (unchanged) {
            messages->push_back((*previous_)[previous->second.index]);
            next.emplace(std::move(id), Entry{previous->second.updateTime, std::move(previous->second.fields), index});
            continue;
        }
        ++lastDecodeCount_;
        messages->push_back(ChatMessage::fromDocument(id, document.data(), now));
        next.emplace(std::move(id), Entry{document.updateTime,
                                          document.updateTime ? CloudBackend::DocumentData{} : document.data(), index});
    }
    entries_ = std::move(next);
    previous_ = std::move(messages);
    return previous_;
}

} // namespace Korvane
