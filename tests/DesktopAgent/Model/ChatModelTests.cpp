/*
 * Checks how events travel from a model to its reader, and how complete() reduces them to one
 * answer. runModelStream runs the producer on a thread of its own and the handler on the calling
 * thread, and returns the producer's result or a cancellation. A producer hands an event over at
 * once or queues it; the queue goes over at a flush, when it grows large, or when the producer
 * returns. Tests in which one side waits for the other give up after 20 seconds, so that a broken
 * hand-over shows as a failure.
 */
#include "DesktopAgent/Model/ChatModel.h"
#include "DesktopAgent/Model/ModelStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace DesktopAgent;
using DesktopCore::CancellationToken;

namespace {

// A model whose stream plays a fixed list of events and then ends as told.
class ScriptedChatModel final : public ChatModel {
public:
    // The default end is a value-initialised std::expected<void, ...>, which means success.
    ScriptedChatModel(std::vector<ModelEvent> events, std::expected<void, AgentError> end = {})
        : events_(std::move(events)), end_(std::move(end))
    {
    }

    std::string identifier() const override { return "scripted"; }
    std::string provider() const override { return "test"; }
    bool isLocal() const override { return true; }
    std::optional<std::int64_t> maxInputTokens() const override { return std::nullopt; }

    std::expected<void, AgentError> stream(const ModelRequest&, const ModelEventHandler& onEvent,
                                           const CancellationToken& token) const override
    {
        // Uses the real hand-over between threads, so complete() is tested on top of the same
        // stream as the tests further down.
        return runModelStream(
            [&](const ModelEventSink& emit, const CancellationToken&) {
                // Plays the whole list without looking at the token. The events are passed on as
                // const, so the model keeps them and can be streamed again.
                for (const auto& event : events_) emit(event);
                return end_;
            },
            onEvent, token);
    }

private:
    std::vector<ModelEvent> events_;
    std::expected<void, AgentError> end_;
};

AgentMessage answer(std::string text)
{
    auto message = AgentMessage::ai(std::move(text));
    // Replaces the random id by a fixed one, so that answers with the same text can be compared.
    message.id = "final";
    return message;
}

} // namespace

TEST(ChatModelTests, CompleteKeepsTheLastFinalMessage)
{
    const CancellationToken token;
    const ScriptedChatModel onlyChunks({ModelEvent::chunk(ModelChunk::make("m", "a")), ModelEvent::chunk(ModelChunk::make("m", "b"))});
    // Chunks alone do not make an answer: "a" and "b" are not joined, and a stream that ends well
    // without a final message still gives an error.
    const auto none = onlyChunks.complete({}, token);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), AgentError::model("Het model gaf geen antwoord."));

    const ScriptedChatModel twoFinals({ModelEvent::final(answer("first")), ModelEvent::chunk(ModelChunk::make("m", "x")),
                                       ModelEvent::final(answer("second"))});
    // The later final message replaces the earlier one, and the chunk between them has no effect.
    EXPECT_EQ(twoFinals.complete({}, token)->text(), "second");

    // A failure at the end outweighs a final message that had already arrived; "lost" is not
    // returned.
    const ScriptedChatModel failing({ModelEvent::final(answer("lost"))}, std::unexpected(AgentError::model("Ollama error: x")));
    EXPECT_EQ(failing.complete({}, token), std::unexpected(AgentError::model("Ollama error: x")));
}

TEST(ChatModelTests, RequestRoleRawValues)
{
    for (auto role : {ModelRequest::Role::main, ModelRequest::Role::subagent, ModelRequest::Role::auxiliary})
        EXPECT_EQ(ModelRequest::roleFromRawValue(rawValue(role)), role);
    // Raw values are matched with regard to case.
    EXPECT_FALSE(ModelRequest::roleFromRawValue("Main"));
}

TEST(ModelStreamTests, DeliversInOrderOnTheCallingThread)
{
    const auto caller = std::this_thread::get_id();
    // Needs no lock, because the handler that fills it runs on the calling thread, as is checked
    // below.
    std::vector<std::string> seen;
    const auto result = runModelStream(
        [&](const ModelEventSink& emit, const CancellationToken&) -> std::expected<void, AgentError> {
            EXPECT_NE(std::this_thread::get_id(), caller);
            for (int i = 0; i < 1000; ++i) emit(ModelEvent::chunk(ModelChunk::make(std::nullopt, std::to_string(i))));
            emit(ModelEvent::final(answer("end")));
            return {};
        },
        [&](ModelEvent event) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            // chunkValue() tests false for a final message, which is how the two kinds are told
            // apart here.
            seen.push_back(event.chunkValue() ? event.chunkValue()->text : event.finalValue()->text());
        },
        CancellationToken());
    ASSERT_TRUE(result);
    // 1000 chunks and one final message. The check has to end the test on failure, since fixed
    // places are read next.
    ASSERT_EQ(seen.size(), 1001u);
    EXPECT_EQ(seen[0], "0");
    EXPECT_EQ(seen[999], "999");
    EXPECT_EQ(seen[1000], "end");
}

// Queued events reach the consumer at a flush, in order with those handed over at once, and what
// is still queued when the producer returns arrives before its result, also a failure.
TEST(ModelStreamTests, QueuedEventsArriveInOrderAtEachFlushAndAtTheEnd)
{
    struct Case {
        const char* name;
        bool fails;
    };
    for (const Case c : {Case{"finished", false}, Case{"failed", true}}) {
        // Guards seen, which the handler fills on the calling thread while the producer looks at
        // its size.
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> seen;
        const auto text = [](const ModelEvent& event) { return event.chunkValue()->text; };
        const auto result = runModelStream(
            [&](const ModelEventSink& emit, const CancellationToken&) -> std::expected<void, AgentError> {
                emit.queue(ModelEvent::chunk(ModelChunk::make(std::nullopt, "a")));
                emit.queue(ModelEvent::chunk(ModelChunk::make(std::nullopt, "b")));
                emit.flush();
                {
                    // The flushed pair arrives while the producer still runs.
                    std::unique_lock lock(mutex);
                    // Were the pair held back until the producer returns, the size would stay
                    // below 2 and this wait would run out.
                    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return seen.size() == 2; }));
                }
                // Handed over without queueing; it must not overtake "a" and "b" nor fall behind
                // "d".
                emit(ModelEvent::chunk(ModelChunk::make(std::nullopt, "c")));
                emit.queue(ModelEvent::chunk(ModelChunk::make(std::nullopt, "d")));
                emit.flush();
                // A flush with nothing queued must not add an event.
                emit.flush();
                // Queued but not flushed, so only the return of the producer can bring it over, in
                // the failing case together with an error.
                emit.queue(ModelEvent::chunk(ModelChunk::make(std::nullopt, "e")));
                if (c.fails) return std::unexpected(AgentError::model("broke"));
                return {};
            },
            [&](ModelEvent event) {
                const std::lock_guard lock(mutex);
                seen.push_back(text(event));
                changed.notify_all();
            },
            CancellationToken());
        // Both sides have finished once runModelStream returns, so seen can be read without the
        // lock.
        EXPECT_EQ(result.has_value(), !c.fails) << c.name;
        EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "d", "e"})) << c.name;
    }
}

// Text chunks queued as their bytes come out as the chunks ModelChunk::make gives, in order with
// the events queued or handed over around them, each under its own id (shared, not copied), also
// when texts are empty, across flushes and batches reused after them.
TEST(ModelStreamTests, QueuedTextChunksArriveAsMadeChunksInOrder)
{
    const SharedText first("m1");
    const SharedText second("m2");
    std::vector<ModelEvent> seen;
    const auto result = runModelStream(
        [&](const ModelEventSink& emit, const CancellationToken&) -> std::expected<void, AgentError> {
            // Three rounds, so that the later ones run on batches that have been flushed before.
            for (int round = 0; round < 3; ++round) {
                emit.queueText(first, "Hallo", "");
                emit.queueText(first, "", "denk na");
                emit.queue(ModelEvent::chunk(ModelChunk::make(std::nullopt, "los")));
                emit.queueText(second, " wereld", "en nog");
                // A chunk with neither text nor reasoning is still delivered when queued by
                // queueText; queueTexts skips such entries.
                emit.queueText(first, "", "");
                emit.flush();
                emit(ModelEvent::chunk(ModelChunk::make(std::nullopt, "direct")));
            }
            // A large text left without a flush, which has to come over whole when the producer
            // returns.
            emit.queueText(second, std::string(100'000, 'x'), "");
            return {};
        },
        [&](ModelEvent event) { seen.push_back(std::move(event)); }, CancellationToken());
    ASSERT_TRUE(result);
    std::vector<ModelEvent> expected;
    for (int round = 0; round < 3; ++round) {
        expected.push_back(ModelEvent::chunk(ModelChunk::make(first, "Hallo", "")));
        expected.push_back(ModelEvent::chunk(ModelChunk::make(first, "", "denk na")));
        expected.push_back(ModelEvent::chunk(ModelChunk::make(std::nullopt, "los")));
        expected.push_back(ModelEvent::chunk(ModelChunk::make(second, " wereld", "en nog")));
        expected.push_back(ModelEvent::chunk(ModelChunk::make(first, "", "")));
        expected.push_back(ModelEvent::chunk(ModelChunk::make(std::nullopt, "direct")));
    }
    expected.push_back(ModelEvent::chunk(ModelChunk::make(second, std::string(100'000, 'x'), "")));
    EXPECT_EQ(seen, expected);
    ASSERT_EQ(seen.size(), expected.size());
    // Compares addresses, since equal ids would also pass if each chunk held a copy. A round gives
    // six events, so place 10 is the fifth event of the second round, the empty chunk under first.
    EXPECT_EQ(&*seen[0].chunkValue()->messageID, &*first);
    EXPECT_EQ(&*seen[3].chunkValue()->messageID, &*second);
    EXPECT_EQ(&*seen[10].chunkValue()->messageID, &*first);
}

// A handler may do anything with the event it is given; the next text chunk still arrives exactly
// as made. Runs queued at once arrive as the same chunks queued one by one, empty ones skipped.
TEST(ModelStreamTests, TextChunksArriveWholeWhateverTheHandlerDidWithTheOneBefore)
{
    const SharedText first("m1");
    const SharedText second("m2");
    // All texts of the run stand behind each other without separators; only the lengths tell where
    // one ends.
    const std::string run = "eenzeker"
                            "twee"
                            "drie"
                            "denk";
    // Each pair is the length of the text and then of its reasoning, in bytes: {3, 5} cuts "een"
    // and "zeker", {0, 0} gives no chunk, {4, 0} cuts "twee", and {4, 4} cuts "drie" and "denk".
    // Together they cover the 20 bytes of the run exactly.
    const std::vector<ChunkTextLengths> lengths{{3, 5}, {0, 0}, {4, 0}, {4, 4}};
    std::vector<ModelEvent> seen;
    // Keeps what the handler moved out alive until the end, so that later chunks cannot quietly
    // share storage with it unnoticed.
    std::vector<ModelEvent> kept;
    const auto result = runModelStream(
        [&](const ModelEventSink& emit, const CancellationToken&) -> std::expected<void, AgentError> {
            for (int i = 0; i < 3; ++i) {
                // 100, 101 and 102 characters, so a text left over from an earlier round would not
                // match.
                emit.queueText(first, std::string(100 + i, 'a'), "");
                emit.queueText(second, "kort", "waarom");
                emit.queueText(first, "", "r");
                emit.queueTexts(second, run, lengths);
                emit.flush();
            }
            return {};
        },
        [&](ModelEvent&& event) {
            // Copied before the handler changes the event, so seen records it as it arrived.
            seen.push_back(event);
            auto* chunk = std::get_if<ModelChunk>(&event.value);
            ASSERT_TRUE(chunk);
            // A round has six chunks and the treatments repeat after five, so they shift by one
            // each round: the long text is the 1st, 7th and 13th event and meets cases 1, 2 and 3.
            switch (seen.size() % 5) {
            case 0:
                kept.push_back(std::move(event));
                break;
            case 1:
                // Takes only the text and then fills other fields. If the stream reuses this
                // chunk, anything left in them would show up in the next one.
                kept.push_back(ModelEvent::chunk(ModelChunk::make(std::nullopt, std::move(chunk->text))));
                chunk->reasoning += "left behind";
                chunk->serverTools.push_back({"s1", "web_search", true});
                chunk->toolCallChunks.push_back({});
                break;
            case 2:
                // Puts another type in the variant, after which chunk no longer points to a live
                // object and must not be used.
                event.value = AgentMessage::ai("not a chunk");
                break;
            case 3:
                chunk->leadingText = "changed";
                chunk->messageID = SharedText("other");
                break;
            default:
                break;
            }
        },
        CancellationToken());
    ASSERT_TRUE(result);
    // Six chunks a round, although four pairs of lengths are queued with the three single texts:
    // the empty pair adds none.
    std::vector<ModelEvent> expected;
    for (int i = 0; i < 3; ++i) {
        expected.push_back(ModelEvent::chunk(ModelChunk::make(first, std::string(100 + i, 'a'), "")));
        expected.push_back(ModelEvent::chunk(ModelChunk::make(second, "kort", "waarom")));
        expected.push_back(ModelEvent::chunk(ModelChunk::make(first, "", "r")));
        expected.push_back(ModelEvent::chunk(ModelChunk::make(second, "een", "zeker")));
        expected.push_back(ModelEvent::chunk(ModelChunk::make(second, "twee", "")));
        expected.push_back(ModelEvent::chunk(ModelChunk::make(second, "drie", "denk")));
    }
    EXPECT_EQ(seen, expected);
    ASSERT_EQ(seen.size(), expected.size());
    // Place 4 is "twee", from inside the run: the chunks cut from a run share the id too.
    EXPECT_EQ(&*seen[4].chunkValue()->messageID, &*second);
}

// A producer that queues without flushing (it is reading a long answer that keeps arriving) still
// hands its chunks over once the queue is large, by count or by bytes, not only when it returns.
TEST(ModelStreamTests, ALargeQueueGoesOverWithoutAFlush)
{
    struct Case {
        const char* name;
        std::size_t textBytes;
        // Well past either bound of a batch.
        int chunks;
    };
    // The first case has 80,000 bytes in many chunks and the second 4 MiB in only 64, so that one
    // tests the bound on the count and the other the bound on the bytes.
    for (const Case c : {Case{"many small chunks", 4, 20'000}, Case{"few large chunks", 64 * 1024, 64}}) {
        std::mutex mutex;
        std::condition_variable changed;
        int seen = 0;
        const auto result = runModelStream(
            [&](const ModelEventSink& emit, const CancellationToken&) -> std::expected<void, AgentError> {
                const SharedText id("m");
                const std::string text(c.textBytes, 'x');
                for (int i = 0; i < c.chunks; ++i) emit.queueText(id, text, "");
                std::unique_lock lock(mutex);
                // The producer has not returned and has not flushed, so a chunk seen by now can
                // only have come from a queue that went over by itself.
                EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return seen > 0; })) << c.name;
                return {};
            },
            [&](ModelEvent) {
                const std::lock_guard lock(mutex);
                ++seen;
                changed.notify_all();
            },
            CancellationToken());
        ASSERT_TRUE(result) << c.name;
        // What was still queued at the return counts as well; no chunk is lost or doubled.
        EXPECT_EQ(seen, c.chunks) << c.name;
    }
}

TEST(ModelStreamTests, SlowConsumerDoesNotHoldUpTheProducer)
{
    // The consumer waits in its first event until the producer has returned: a stream that made
    // the producer wait for the consumer would never get there.
    std::mutex mutex;
    std::condition_variable changed;
    bool producerDone = false;
    int delivered = 0;
    const auto result = runModelStream(
        [&](const ModelEventSink& emit, const CancellationToken&) -> std::expected<void, AgentError> {
            for (int i = 0; i < 50; ++i) emit(ModelEvent::chunk(ModelChunk::make(std::nullopt, "x")));
            // Reached only after all 50 events were handed over, while the consumer is still in
            // its first one.
            const std::lock_guard lock(mutex);
            producerDone = true;
            changed.notify_all();
            return {};
        },
        [&](ModelEvent) {
            std::unique_lock lock(mutex);
            if (delivered++ == 0) {
                // wait_for releases the mutex while it waits, which lets the producer set the
                // flag. If emit blocked on the consumer, neither side could go on and the wait
                // would run out.
                EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return producerDone; }));
            }
        },
        CancellationToken());
    EXPECT_TRUE(result);
    EXPECT_EQ(delivered, 50);
}

TEST(ModelStreamTests, CancellingStopsDeliveryAndTheProducer)
{
    CancellationToken token;
    // Atomic because it is written on the producer's thread and read on this one.
    std::atomic<bool> producerSawCancel = false;
    int delivered = 0;
    const auto result = runModelStream(
        [&](const ModelEventSink& emit, const CancellationToken& producerToken) -> std::expected<void, AgentError> {
            emit(ModelEvent::chunk(ModelChunk::make(std::nullopt, "first")));
            // Waits like a network read until the consumer stops reading.
            std::promise<void> stopped;
            // The registration has to stay alive while the producer waits. It is declared after
            // the promise and so destroyed before it, which keeps the callback's reference to
            // stopped valid.
            auto registration = producerToken.onCancel([&] { stopped.set_value(); });
            producerSawCancel = stopped.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
            // Emitting after the stop is allowed but reaches nobody, so delivered stays at 1.
            emit(ModelEvent::chunk(ModelChunk::make(std::nullopt, "after the stop")));
            return {};
        },
        [&](ModelEvent) {
            ++delivered;
            // Cancels the caller's token from inside the handler; the producer learns of it
            // through the token it was given.
            token.cancel();
        },
        token);
    // The producer itself returned success, but a cancelled stream does not count as finished.
    EXPECT_EQ(result, std::unexpected(AgentError::cancelled()));
    EXPECT_TRUE(producerSawCancel);
    EXPECT_EQ(delivered, 1);

    // The producer's own error wins over the plain cancellation.
    CancellationToken stopped;
    // Cancelled before the stream starts: the producer's error must still come back, and the
    // handler must not be called.
    stopped.cancel();
    const auto aborted = runModelStream(
        [](const ModelEventSink&, const CancellationToken&) -> std::expected<void, AgentError> {
            return std::unexpected(AgentError::aborted());
        },
        [](ModelEvent) { ADD_FAILURE() << "no event after a stop"; }, stopped);
    EXPECT_EQ(aborted, std::unexpected(AgentError::aborted()));
}
