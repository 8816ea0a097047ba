// Turning one message listener's snapshots into messages, decoding only what changed.

#include "Korvane/ChatData/MessageSnapshotDecoder.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

namespace Korvane {

namespace {

// Below this many documents to decode, threads of their own cost more than they save.
constexpr std::size_t decodedAside = 4096;

// Decodes the listed documents into their places, on a few threads when there are many: a long
// chat's first snapshot decodes every message, and each decodes alone.
void decodeAll(const std::vector<CloudBackend::DocumentSnapshot>& documents, const std::vector<std::size_t>& pending,
               std::vector<ChatMessage>& messages, std::chrono::system_clock::time_point now)
{
    const auto decodeRange = [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            const auto& document = documents[pending[k]];
            messages[pending[k]] = ChatMessage::fromDocument(std::string(document.id()), document.data(), now);
        }
    };
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    if (pending.size() < decodedAside || threads == 1) {
        decodeRange(0, pending.size());
        return;
    }
    const std::size_t parts = std::min(threads, pending.size() / (decodedAside / 4));
    const std::size_t step = (pending.size() + parts - 1) / parts;
    std::vector<std::exception_ptr> failures(parts);
    {
        std::vector<std::jthread> helpers;
        for (std::size_t part = 1; part < parts; ++part)
            try {
                helpers.emplace_back([&, part] {
                    try {
                        decodeRange(part * step, std::min(pending.size(), (part + 1) * step));
                    } catch (...) {
                        failures[part] = std::current_exception();
                    }
                });
            } catch (const std::system_error&) {
                // No thread to spare: this part is decoded here.
                decodeRange(part * step, std::min(pending.size(), (part + 1) * step));
            }
        decodeRange(0, std::min(pending.size(), step));
    }
    for (const auto& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

} // namespace

MessageSnapshot MessageSnapshotDecoder::decode(const std::vector<CloudBackend::DocumentSnapshot>& documents,
                                               std::chrono::system_clock::time_point now)
{
    std::unordered_map<std::string, Entry> next;
    next.reserve(documents.size());
    auto messages = std::make_shared<std::vector<ChatMessage>>(documents.size());
    std::vector<std::size_t> pending;
    for (std::size_t index = 0; index < documents.size(); ++index) {
        const auto& document = documents[index];
        std::string id(document.id());
        auto previous = entries_.find(id);
        // The backend stamps every change with a new update time; without one the fields decide.
        const bool unchanged = previous != entries_.end() && previous_ && previous->second.index < previous_->size() &&
                               (document.updateTime ? previous->second.updateTime == document.updateTime
                                                    : previous->second.fields == document.data());
        if (unchanged) {
            (*messages)[index] = (*previous_)[previous->second.index];
            next.emplace(std::move(id), Entry{previous->second.updateTime, std::move(previous->second.fields), index});
            continue;
        }
        pending.push_back(index);
        next.emplace(std::move(id), Entry{document.updateTime,
                                          document.updateTime ? CloudBackend::DocumentData{} : document.data(), index});
    }
    lastDecodeCount_ = pending.size();
    decodeAll(documents, pending, *messages, now);
    entries_ = std::move(next);
    previous_ = std::move(messages);
    return previous_;
}

} // namespace Korvane
