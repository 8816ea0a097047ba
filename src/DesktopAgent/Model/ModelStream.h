// The hand-over of a model's streamed events from the producer to the consumer, in batches.

#pragma once

#include "DesktopAgent/Model/AgentError.h"
#include "DesktopAgent/Model/ChatModel.h"

#include "DesktopCore/CancellationToken.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopAgent {

// What one flush hands over: events, in order, some of them text chunks kept as their bytes.
struct ModelEventBatch {
    // Either events[event], or (event == textChunk) a chunk of the stream's text under ids[id],
    // whose text and reasoning follow the previous text chunk's in `texts`.
    // 16 bytes: a fast stream queues one a line, and a consumer that lags holds many.
    struct Entry {
        static constexpr std::uint32_t textChunk = std::numeric_limits<std::uint32_t>::max();
        std::uint32_t event = textChunk;
        std::uint32_t id = 0;
        std::uint32_t textLength = 0;
        std::uint32_t reasoningLength = 0;
    };
    std::vector<Entry> entries;
    std::vector<ModelEvent> events;
    std::vector<SharedText> ids;
    std::string texts;

    bool empty() const { return entries.empty(); }
    // Keeps the capacity, so a batch handed back is filled again without allocating.
    void clear();
};

// Hands a producer's events to the consumer's buffer; never blocks. A producer that makes many
// events in a row (one per answer line) queues them and flushes before it waits for more input,
// so the hand-off costs one lock and at most one wake-up per batch instead of per line. A queue
// that grows large is handed over by itself, which bounds both a batch and how long it waits.
class ModelEventSink {
public:
    struct Channel;
    explicit ModelEventSink(Channel& channel) : channel_(channel) {}
    ModelEventSink(const ModelEventSink&) = delete;
    ModelEventSink& operator=(const ModelEventSink&) = delete;

    // Hands one event over at once. Thread-safe.
    void operator()(ModelEvent event) const;
    // Keeps the event until the next flush (or until the queue is large). Not thread-safe, like
    // queueText() and flush(): the producer's threads call them one at a time.
    void queue(ModelEvent event) const;
    // Queues ModelChunk::make(messageID, text, reasoning). Only the bytes are queued, into a buffer
    // that comes back for reuse; the chunk is made on the consumer's thread, which also frees it,
    // so a stream of many chunks neither allocates per chunk here nor frees across threads.
    // Inline: a fast stream queues one a line, which makes the call itself count.
    void queueText(const SharedText& messageID, std::string_view text, std::string_view reasoning) const
    {
        constexpr std::size_t longest = std::numeric_limits<std::uint32_t>::max();
        if (text.size() >= longest || reasoning.size() >= longest) [[unlikely]] {
            queue(ModelEvent::chunk(ModelChunk::make(messageID, std::string(text), std::string(reasoning))));
            return;
        }
        queued_.entries.push_back({.id = idIndex(messageID),
                                   .textLength = static_cast<std::uint32_t>(text.size()),
                                   .reasoningLength = static_cast<std::uint32_t>(reasoning.size())});
        queued_.texts.append(text);
        if (!reasoning.empty()) queued_.texts.append(reasoning);
        flushIfLarge();
    }
    // Queues, at once, the chunks queueText would queue one by one for each of `chunks`, whose bytes
    // follow one another in `texts`; a chunk with neither text nor reasoning is skipped. A fast
    // stream's reader hands over runs of lines this way, so the cost per line is one entry.
    void queueTexts(const SharedText& messageID, std::string_view texts, std::span<const ChunkTextLengths> chunks) const
    {
        queueLengths(messageID, chunks);
        queued_.texts.append(texts);
        flushIfLarge();
    }
    // The same, taking the bytes' buffer itself (`texts` is left empty): a reader that hands its
    // buffers over copies nothing. Texts already queued go first, in a batch of their own.
    void queueTexts(const SharedText& messageID, std::string&& texts, std::span<const ChunkTextLengths> chunks) const
    {
        if (!queued_.texts.empty()) flush();
        queueLengths(messageID, chunks);
        queued_.texts.swap(texts);
        texts.clear();
        flushIfLarge();
    }
    // Hands the queued events over, in order. Flush before waiting for more input, or events
    // would wait with it; whatever is queued when the producer returns is handed over then.
    void flush() const;

private:
    // Where the batch keeps the chunk's id. The same id as the chunk before is the rule: kept once
    // a batch.
    std::uint32_t idIndex(const SharedText& messageID) const
    {
        if (queued_.ids.empty() || queued_.ids.back().operator->() != messageID.operator->())
            queued_.ids.push_back(messageID);
        return static_cast<std::uint32_t>(queued_.ids.size() - 1);
    }
    void queueLengths(const SharedText& messageID, std::span<const ChunkTextLengths> chunks) const
    {
        const std::uint32_t id = idIndex(messageID);
        for (const auto& chunk : chunks) {
            if (chunk.text == 0 && chunk.reasoning == 0) continue;
            queued_.entries.push_back({.id = id, .textLength = chunk.text, .reasoningLength = chunk.reasoning});
        }
    }
    // A queue past either bound is handed over at once.
    static constexpr std::size_t flushEntries = 8192;
    static constexpr std::size_t flushBytes = 256 << 10;
    void flushIfLarge() const
    {
        if (queued_.entries.size() >= flushEntries || queued_.texts.size() >= flushBytes) flush();
    }

    Channel& channel_;
    mutable ModelEventBatch queued_;
};

// The work of one model call: emits its events through the sink and returns how it ended. It runs
// with a token that is cancelled when the consumer's is.
using ModelProducer =
    std::function<std::expected<void, AgentError>(const ModelEventSink& emit, const DesktopCore::CancellationToken& token)>;

// The stream behind ChatModel::stream: runs the producer on a thread of its own and delivers its
// events to onEvent on the calling thread, in order, through a buffer without bound, so a slow
// consumer never holds up the network. The calling thread sleeps while no event is pending.
// Returns once the producer has finished and every event was delivered, with the producer's result.
//
// When `token` is cancelled, delivery stops at once, the producer's token is cancelled and, once
// the producer has returned, the result is its error, or AgentError::cancelled() when it had none.
std::expected<void, AgentError> runModelStream(const ModelProducer& produce, const ModelEventHandler& onEvent,
                                               const DesktopCore::CancellationToken& token);

} // namespace DesktopAgent
