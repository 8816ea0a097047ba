// Reading a streamed chat answer line by line, with helpers that read ahead on long answers.

#include "DesktopAgent/Ollama/OllamaClient.h"

#include "DesktopCore/Expected.h"
#include "DesktopCore/HttpClient.h"
#include "DesktopCore/UnicodeText.h"

#include <simdjson.h>

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include "OllamaReplies.h"

namespace DesktopAgent {

using DesktopCore::JSONValue;

namespace {

// Threads that read a fast answer's lines ahead: with the receiving one and the consumer's, enough
// to keep up with a local server. A third of the processors at most, so the receiving thread, the
// consumer and the rest of the application keep theirs.
std::size_t readAheadHelpers()
{
    return std::clamp<std::size_t>(std::thread::hardware_concurrency() / 3, 1, 5);
}

// Reads the chat fields of the common answer line (text, reasoning, done) with simdjson's DOM
// parser, whose kernels are chosen for the CPU at run time, skipping the JSONValue tree. It accepts
// only what JSONValue::parse accepts too and reads it the same way (a later duplicate key wins);
// it declines lines with an "error" or tool calls, lines too deep for it, and any it cannot parse,
// leaving them to the full parse.
//
// Lines that arrived whole in one piece of the answer are read as one stream of documents: the
// first stage of parsing, which costs more to start than to run over a short line, then runs once
// for all of them. A document is taken for its line only while every document before it covered
// exactly its own line; at the first one that does not (or any error) the rest of the piece is
// read line by line, so a malformed line is judged alone, as if it had come by itself.
class QuickChatReader {
public:
    QuickChatReader() { parser_.threaded = false; }

    // The whole lines of one piece, each ending in "\n"; read() takes them from here, in order.
    void beginLines(std::string_view lines)
    {
        endLines();
        if (!prepare(lines.size())) return;
        std::memcpy(buffer_.get(), lines.data(), lines.size());
        std::memset(buffer_.get() + lines.size(), ' ', simdjson::SIMDJSON_PADDING);
        // One batch for the whole piece: no helper thread, no document cut at a batch's end.
        auto stream = parser_.parse_many(buffer_.get(), lines.size(), parser_.capacity());
        if (stream.error() != simdjson::SUCCESS) return;
        stream_.emplace(std::move(stream).value_unsafe());
        lines_ = lines;
        started_ = false;
    }

    // Room for lines up to `size` bytes, taken now rather than at the first read.
    void reserve(std::size_t size) { prepare(size); }

    bool read(std::string_view line, OllamaClient::ChatLine& fields)
    {
        if (stream_) {
            if (const auto taken = fromLines(line, fields)) return *taken;
        }
        if (!prepare(line.size())) return false;
        std::memcpy(buffer_.get(), line.data(), line.size());
        std::memset(buffer_.get() + line.size(), ' ', simdjson::SIMDJSON_PADDING);
        simdjson::dom::element root;
        if (parser_.parse(buffer_.get(), line.size(), false).get(root) != simdjson::SUCCESS) return false;
        return readFields(root, fields);
    }

private:
    // Well below JSONValue's limit, so that nothing deeper than that is taken.
    static constexpr std::size_t depthLimit = 128;

    // Room for `size` bytes and the padding, in the buffer and in the parser.
    bool prepare(std::size_t size)
    {
        const std::size_t needed = size + simdjson::SIMDJSON_PADDING;
        if (needed > capacity_) {
            capacity_ = std::max(needed, 2 * capacity_);
            buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
        }
        if (parser_.capacity() < std::max<std::size_t>(size, 4096))
            return parser_.allocate(std::max<std::size_t>({size, 4096, 2 * parser_.capacity()}), depthLimit) ==
                   simdjson::SUCCESS;
        return true;
    }

    void endLines()
    {
        stream_.reset();
        lines_ = {};
    }

    // The line's document from the piece's stream: nullopt when the stream cannot tell (it has
    // ended, or the line is not the one its next document covers), which also ends it.
    std::optional<bool> fromLines(std::string_view line, OllamaClient::ChatLine& fields)
    {
        const auto at = reinterpret_cast<std::uintptr_t>(line.data());
        const auto begin = reinterpret_cast<std::uintptr_t>(lines_.data());
        if (at < begin || at - begin + line.size() > lines_.size()) {
            endLines();
            return std::nullopt;
        }
        if (!started_) {
            current_ = stream_->begin();
            started_ = true;
        } else {
            ++current_;
        }
        simdjson::dom::element root;
        if (!(current_ != stream_->end()) || (*current_).get(root) != simdjson::SUCCESS) {
            endLines();
            return std::nullopt;
        }
        const std::string_view source = current_.source();
        if (source.data() != buffer_.get() + (at - begin) || source.size() != line.size()) {
            endLines();
            return std::nullopt;
        }
        return readFields(root, fields);
    }

    static bool readFields(simdjson::dom::element element, OllamaClient::ChatLine& fields)
    {
        simdjson::dom::object root;
        if (element.get(root) != simdjson::SUCCESS) return false;
        for (const auto field : root) {
            if (field.key == "error") return false;
            if (field.key == "done") {
                bool flag = false;
                fields.done = field.value.get(flag) == simdjson::SUCCESS && flag;
            } else if (field.key == "message") {
                fields.content = {};
                fields.thinking = {};
                simdjson::dom::object message;
                if (field.value.get(message) != simdjson::SUCCESS) continue;
                for (const auto part : message) {
                    if (part.key == "tool_calls") return false;
                    if (part.key == "content") fields.content = stringOrEmpty(part.value);
                    else if (part.key == "thinking") fields.thinking = stringOrEmpty(part.value);
                }
            }
        }
        return true;
    }

    static std::string_view stringOrEmpty(simdjson::dom::element element)
    {
        std::string_view text;
        return element.get(text) == simdjson::SUCCESS ? text : std::string_view();
    }

    simdjson::dom::parser parser_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::optional<simdjson::dom::document_stream> stream_;
    simdjson::dom::document_stream::iterator current_;
    std::string_view lines_;
    bool started_ = false;
};

// The lines of one piece of a fast answer, read on a helper thread and kept until their turn.
struct ReadPiece {
    struct Line {
        enum class Kind : std::uint8_t { quick, whole, unreadable, error, tooLong };
        Kind kind = Kind::quick;
        bool done = false;
    };
    // Whole lines, each ending in "\n".
    std::string bytes;
    std::vector<Line> lines;
    // Of the quick lines, in order: their content and thinking, one after another in `texts`.
    std::vector<ChunkTextLengths> lengths;
    std::string texts;
    // The values of the whole lines, in order.
    std::vector<JSONValue> values;
    std::optional<AgentError> error;
    bool ready = false;

    void clear()
    {
        bytes.clear();
        lines.clear();
        lengths.clear();
        texts.clear();
        values.clear();
        error.reset();
        ready = false;
    }
};

// Reads an answer's pieces on a few helper threads while the receiving thread goes on receiving,
// and hands each piece's lines over strictly in the answer's order. Whichever helper finishes the
// piece whose turn it is hands it (and any finished ones after it) over, one helper at a time, so
// nothing waits for the receiving thread, which may be waiting for the network. Pieces in flight
// are bounded: the receiving thread waits for room, which holds the server back as a slow reader
// does. Used only for an answer that arrives fast; helpers sleep while there is nothing to read.
class ReadAheadPipeline {
public:
    using Read = std::function<void(QuickChatReader&, ReadPiece&)>;
    // False stops: no later piece is handed over.
    using Deliver = std::function<bool(ReadPiece&)>;

    ReadAheadPipeline(std::size_t helpers, Read read, Deliver deliver, std::function<void()> afterDelivery)
        : read_(std::move(read)), deliver_(std::move(deliver)), afterDelivery_(std::move(afterDelivery)),
          readers_(helpers)
    {
        // What the helpers read with is taken here, on the receiving thread: memory a helper takes
        // stays with its thread's allocator once the answer has ended.
        for (auto& reader : readers_) reader.reserve(2 * pieceBytes);
        current_ = std::make_unique<ReadPiece>();
        helpers_.reserve(helpers);
        try {
            for (std::size_t i = 0; i < helpers; ++i) helpers_.emplace_back([this, i] { work(readers_[i]); });
        } catch (...) {
            // The helpers already started must not wait for work forever.
            quitHelpers();
            throw;
        }
    }
    ReadAheadPipeline(const ReadAheadPipeline&) = delete;
    ReadAheadPipeline& operator=(const ReadAheadPipeline&) = delete;
    ~ReadAheadPipeline() { quitHelpers(); }

    // The bytes already received of the line under way.
    void begin(std::string partial) { current_->bytes = std::move(partial); }

    enum class Status { more, stopped, lineTooLong };

    // On the receiving thread: more of the answer. A large enough run of whole lines goes to the
    // helpers at once.
    Status take(std::string_view chunk)
    {
        if (stopped_.load(std::memory_order_relaxed)) return Status::stopped;
        std::string& bytes = current_->bytes;
        if (const void* last = ::memrchr(chunk.data(), '\n', chunk.size()))
            lineEnd_ = bytes.size() + static_cast<std::size_t>(static_cast<const char*>(last) - chunk.data()) + 1;
        bytes.append(chunk);
        if (bytes.size() - lineEnd_ > maximumLineLength) return Status::lineTooLong;
        if (lineEnd_ >= pieceBytes) dispatch();
        return Status::more;
    }

    // On the receiving thread: hands the whole lines received so far to the helpers.
    void dispatch()
    {
        if (lineEnd_ == 0) return;
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return inFlight_.size() < maximumInFlight; });
        std::unique_ptr<ReadPiece> next;
        if (!spare_.empty()) {
            next = std::move(spare_.back());
            spare_.pop_back();
        } else {
            next = std::make_unique<ReadPiece>();
        }
        lock.unlock();
        next->bytes.assign(current_->bytes, lineEnd_);
        current_->bytes.resize(lineEnd_);
        // The texts are never longer than their lines; lines are rarely shorter than this.
        current_->texts.reserve(lineEnd_);
        current_->lines.reserve(lineEnd_ / 32);
        current_->lengths.reserve(lineEnd_ / 32);
        lineEnd_ = 0;
        ReadPiece* piece = current_.get();
        lock.lock();
        inFlight_.push_back(std::move(current_));
        toRead_.push_back(piece);
        lock.unlock();
        work_.notify_one();
        current_ = std::move(next);
    }

    // On the receiving thread: no later piece is handed over.
    void stop() { stopped_.store(true, std::memory_order_relaxed); }

    // On the receiving thread, once the answer has ended: hands over every whole line, waits until
    // all were handed over, and returns the bytes after the last line break.
    std::string finish()
    {
        dispatch();
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return inFlight_.empty() && !delivering_; });
        return std::exchange(current_->bytes, {});
    }

private:
    // About 500 short lines: a piece costs far more to read than to pass on (each one handed over
    // may wake a helper), and the helpers' buffers stay small.
    static constexpr std::size_t pieceBytes = 64 << 10;
    static constexpr std::size_t maximumInFlight = 8;

    void quitHelpers()
    {
        {
            const std::lock_guard lock(mutex_);
            quit_ = true;
        }
        work_.notify_all();
        helpers_.clear();
    }

    void work(QuickChatReader& reader)
    {
        ::pthread_setname_np(::pthread_self(), "ollama-read");
        std::unique_lock lock(mutex_);
        while (true) {
            work_.wait(lock, [this] { return quit_ || !toRead_.empty(); });
            if (quit_) return;
            ReadPiece* piece = toRead_.front();
            toRead_.pop_front();
            lock.unlock();
            if (!stopped_.load(std::memory_order_relaxed)) read_(reader, *piece);
            lock.lock();
            piece->ready = true;
            if (!delivering_) deliverReady(lock);
        }
    }

    // With the lock held; hands over the finished pieces whose turn it is, then lets the consumer
    // of the lines know (afterDelivery), while no other helper hands anything over.
    void deliverReady(std::unique_lock<std::mutex>& lock)
    {
        delivering_ = true;
        while (true) {
            bool delivered = false;
            while (!inFlight_.empty() && inFlight_.front()->ready) {
                std::unique_ptr<ReadPiece> piece = std::move(inFlight_.front());
                inFlight_.pop_front();
                lock.unlock();
                if (!stopped_.load(std::memory_order_relaxed) && !deliver_(*piece))
                    stopped_.store(true, std::memory_order_relaxed);
                delivered = true;
                piece->clear();
                lock.lock();
                if (spare_.size() < maximumInFlight) spare_.push_back(std::move(piece));
                room_.notify_one();
            }
            if (!delivered) break;
            lock.unlock();
            afterDelivery_();
            lock.lock();
        }
        delivering_ = false;
        room_.notify_one();
    }

    Read read_;
    Deliver deliver_;
    std::function<void()> afterDelivery_;
    std::vector<QuickChatReader> readers_;

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable room_;
    std::deque<std::unique_ptr<ReadPiece>> inFlight_;
    std::deque<ReadPiece*> toRead_;
    std::vector<std::unique_ptr<ReadPiece>> spare_;
    bool delivering_ = false;
    bool quit_ = false;
    std::atomic<bool> stopped_{false};

    // Only the receiving thread's: the piece being received and the end of its last whole line.
    std::unique_ptr<ReadPiece> current_;
    std::size_t lineEnd_ = 0;

    std::vector<std::jthread> helpers_;
};

// Reads one line as chatLines does: `quick` receives the quick reading's fields, `whole` the
// line's value when the full parse must decide.
template <class Quick, class Whole>
std::pair<bool, std::optional<AgentError>> readChatLine(QuickChatReader& reader, std::string_view line,
                                                        const Quick& quick, const Whole& whole)
{
    OllamaClient::ChatLine fields;
    if (reader.read(line, fields)) {
        quick(fields);
        return {fields.done, std::nullopt};
    }
    // Anything the quick reading leaves: the full parse decides, as chatStream does.
    auto value = JSONValue::parse(line);
    if (!value) return {false, std::nullopt};
    if (auto error = lineError(*value)) return {false, std::move(error)};
    const JSONValue* doneMember = (*value)["done"];
    const bool isDone = doneMember && doneMember->boolValue() == true;
    whole(*value);
    return {isDone, std::nullopt};
}

std::string withoutLineBreaks(std::string_view text)
{
    std::string joined;
    joined.reserve(text.size());
    for (char c : text)
        if (c != '\n' && c != '\r') joined.push_back(c);
    return joined;
}

} // namespace

struct OllamaClient::ReadAhead {
    ReadAhead(const ChatLineHandler& onLine, const ChatRunHandler& onRun) : onLine(onLine), onRun(onRun) {}

    const ChatLineHandler& onLine;
    const ChatRunHandler& onRun;

    // On a helper thread: the piece's lines as chatLines reads them, up to the first that ends it.
    static void read(QuickChatReader& reader, ReadPiece& piece)
    {
        using Kind = ReadPiece::Line::Kind;
        AnswerLines lines;
        const auto take = [&](std::string_view line) {
            if (line.empty()) return true;
            ReadPiece::Line& read = piece.lines.emplace_back();
            read.kind = Kind::unreadable;
            auto [done, error] = readChatLine(
                reader, line,
                [&](const ChatLine& fields) {
                    read.kind = Kind::quick;
                    piece.lengths.push_back({.text = static_cast<std::uint32_t>(fields.content.size()),
                                             .reasoning = static_cast<std::uint32_t>(fields.thinking.size())});
                    piece.texts.append(fields.content);
                    piece.texts.append(fields.thinking);
                },
                [&](JSONValue& value) {
                    read.kind = Kind::whole;
                    piece.values.push_back(std::move(value));
                });
            read.done = done;
            if (error) {
                read.kind = Kind::error;
                piece.error = std::move(error);
                return false;
            }
            return !done;
        };
        const auto status =
            lines.feed(piece.bytes, take, [&reader](std::string_view whole) { reader.beginLines(whole); });
        if (status == AnswerLines::Status::lineTooLong) piece.lines.push_back({.kind = Kind::tooLong});
    }

    // The piece's lines to the handlers: `ended(done)` judges a line read, `judge` one that carried
    // an error or (nullopt) was too long; false from either stops. With a run handler, each run of
    // quick lines before the done line goes to it whole.
    template <class Ended, class Judge> bool deliver(ReadPiece& piece, const Ended& ended, const Judge& judge) const
    {
        using Kind = ReadPiece::Line::Kind;
        std::string_view texts(piece.texts);
        const std::vector<ReadPiece::Line>& lines = piece.lines;
        std::size_t textAt = 0;
        std::size_t quick = 0;
        std::size_t value = 0;
        ChatLine fields;
        for (std::size_t at = 0; at < lines.size(); ++at) {
            const ReadPiece::Line& read = lines[at];
            if (onRun && read.kind == Kind::quick && !read.done) {
                const std::size_t first = quick;
                std::size_t bytes = 0;
                std::size_t thinking = 0;
                for (; at < lines.size() && lines[at].kind == Kind::quick && !lines[at].done; ++at, ++quick) {
                    bytes += piece.lengths[quick].text + piece.lengths[quick].reasoning;
                    thinking += piece.lengths[quick].reasoning;
                }
                --at;
                // Every text of the piece: the handler may take them. What follows then has none.
                const bool whole = textAt == 0 && bytes == texts.size();
                onRun(ChatRun{.texts = texts.substr(textAt, bytes),
                              .lines = std::span(piece.lengths).subspan(first, quick - first),
                              .thinkingBytes = thinking,
                              .whole = whole ? &piece.texts : nullptr});
                textAt += bytes;
                if (whole) {
                    texts = {};
                    textAt = 0;
                }
                if (!ended(false)) return false;
                continue;
            }
            switch (read.kind) {
            case Kind::quick: {
                const ChunkTextLengths& length = piece.lengths[quick++];
                fields.content = texts.substr(textAt, length.text);
                fields.thinking = texts.substr(textAt + length.text, length.reasoning);
                fields.done = read.done;
                textAt += length.text + length.reasoning;
                onLine(fields);
                break;
            }
            case Kind::whole: {
                ChatLine whole;
                whole.value = &piece.values[value++];
                onLine(whole);
                break;
            }
            case Kind::unreadable:
                break;
            case Kind::error:
                return judge(LineVerdict{.done = false, .error = std::move(piece.error)});
            case Kind::tooLong:
                return judge(std::nullopt);
            }
            if (!ended(read.done)) return false;
        }
        return true;
    }
};

std::expected<void, AgentError>
OllamaClient::streamChat(const JSONValue& body, const std::function<LineVerdict(std::string_view line)>& readLine,
                         const DesktopCore::CancellationToken& token, const std::function<void()>& beforeWait,
                         const std::function<void(std::string_view lines)>& onWholeLines, ReadAhead* readAhead) const
{
    // Once the caller has cancelled, every failure reads as a stop.
    const auto fail = [&token](AgentError error) -> std::expected<void, AgentError> {
        if (token.isCancelled()) return std::unexpected(AgentError::aborted());
        return std::unexpected(std::move(error));
    };

    bool done = false;
    std::optional<AgentError> failure;
    const auto tooLong = [] { return AgentError::provider("data-loss", "Ollama stuurde een te lange antwoordregel."); };
    // A line read, or (nullopt) one too long to be read; false ends the answer.
    const auto judge = [&](std::optional<LineVerdict> verdict) {
        if (!verdict) {
            failure = tooLong();
            return false;
        }
        if (verdict->error) {
            failure = std::move(*verdict->error);
            return false;
        }
        done = verdict->done;
        return !done;
    };
    const auto onLine = [&](std::string_view line) {
        if (line.empty()) return true;
        return judge(readLine(line));
    };
    AnswerLines reader;
    std::unique_ptr<ReadAheadPipeline> pipeline;
    // An answer reads ahead once it arrives far faster than any model writes: a megabyte within a
    // tenth of a second, where a model's tokens come at tens of bytes each, tens of times a second.
    // Timed on the client's clock, so a test decides the pace rather than the machine's load.
    constexpr std::size_t fastBytes = 1 << 20;
    constexpr auto fastSpan = std::chrono::milliseconds(100);
    bool tooLongSeen = false;
    std::size_t spanBytes = 0;
    auto spanStart = clock_->monotonicNow();
    const auto startReadingAhead = [&] {
        // Without its threads (none could be started) the answer is read line by line, as a slow one.
        try {
            pipeline = std::make_unique<ReadAheadPipeline>(
                readAheadHelpers(), &ReadAhead::read,
                [&](ReadPiece& piece) {
                    return readAhead->deliver(
                        piece,
                        [&](bool lineDone) {
                            done = lineDone;
                            return !done;
                        },
                        judge);
                },
                [&beforeWait] {
                    if (beforeWait) beforeWait();
                });
        } catch (const std::system_error&) {
            return;
        }
        pipeline->begin(reader.takePartial());
    };
    const std::function<bool(std::string_view)> onBody = [&](std::string_view chunk) {
        if (readAhead && !pipeline) {
            spanBytes += chunk.size();
            if (spanBytes >= fastBytes) {
                const auto now = clock_->monotonicNow();
                if (now - spanStart <= fastSpan) startReadingAhead();
                spanStart = now;
                spanBytes = 0;
            }
        }
        if (pipeline) {
            const auto status = pipeline->take(chunk);
            if (status == ReadAheadPipeline::Status::lineTooLong) tooLongSeen = true;
            return status == ReadAheadPipeline::Status::more;
        }
        const auto status = onWholeLines ? reader.feed(chunk, onLine, onWholeLines) : reader.feed(chunk, onLine);
        if (status == AnswerLines::Status::lineTooLong) failure = tooLong();
        return status == AnswerLines::Status::more;
    };
    // While reading ahead, the helpers call beforeWait once they have handed lines over; here the
    // lines received so far go to them, so none waits for more of the answer.
    const std::function<void()> onWait = [&] {
        if (pipeline) {
            pipeline->dispatch();
        } else if (beforeWait) {
            beforeWait();
        }
    };

    auto reply = send("api/chat", body, timeouts_.streamStall, &onBody, token, beforeWait || readAhead ? onWait : beforeWait);
    if (pipeline) {
        if (token.isCancelled()) pipeline->stop();
        std::string partial = pipeline->finish();
        pipeline.reset();
        if (tooLongSeen && !done && !failure) failure = tooLong();
        else if (!partial.empty()) reader.feed(partial, onLine);
    }
    if (done) return {};
    if (failure) return fail(std::move(*failure));
    // A failure while reading, once lines have arrived too, ends the answer with that failure.
    if (!reply) return fail(std::move(reply.error()));
    if (reply->status < 200 || reply->status >= 300) {
        const std::string joined = withoutLineBreaks(reply->body);
        return fail(AgentError::model(std::string(errorPrefix) +
                                      errorMessage(joined, "HTTP " + std::to_string(reply->status))));
    }
    if (auto last = reader.finish()) onLine(*last);
    if (failure) return fail(std::move(*failure));
    // Lines that run out without a "done" line end the answer normally: a connection that broke
    // has already ended it above with the transport's failure.
    return {};
}

std::expected<void, AgentError> OllamaClient::chatStream(const JSONValue& body, const ValueHandler& onValue,
                                                         const DesktopCore::CancellationToken& token) const
{
    return streamChat(
        body,
        [&](std::string_view line) -> LineVerdict {
            auto value = JSONValue::parse(line);
            if (!value) return {};
            if (auto error = lineError(*value)) return {false, std::move(error)};
            const JSONValue* doneMember = (*value)["done"];
            const bool isDone = doneMember && doneMember->boolValue() == true;
            onValue(std::move(*value));
            return {isDone, std::nullopt};
        },
        token);
}

std::expected<void, AgentError> OllamaClient::chatLines(const JSONValue& body, const ChatLineHandler& onLine,
                                                        const DesktopCore::CancellationToken& token,
                                                        const std::function<void()>& beforeWait,
                                                        const ChatRunHandler& onRun) const
{
    QuickChatReader quick;
    ReadAhead readAhead(onLine, onRun);
    return streamChat(
        body,
        [&](std::string_view line) -> LineVerdict {
            auto [done, error] = readChatLine(quick, line, [&](ChatLine& fields) { onLine(fields); },
                                              [&](JSONValue& value) {
                                                  ChatLine whole;
                                                  whole.value = &value;
                                                  onLine(whole);
                                              });
            return {done, std::move(error)};
        },
        token, beforeWait, [&quick](std::string_view lines) { quick.beginLines(lines); }, &readAhead);
}

} // namespace DesktopAgent
