// How a local Ollama model's chat request is made and its streamed reply turned into events.

#include "DesktopAgent/Ollama/OllamaChatModel.h"

#include "DesktopAgent/Model/ModelStream.h"

#include "DesktopCore/Expected.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <memory>
#include <string_view>

namespace DesktopAgent {

using DesktopCore::JSONValue;

namespace {

// The base64 payloads of the message's data-URL images; other addresses are dropped.
std::vector<std::string> imagePayloads(const AgentMessage& message)
{
    std::vector<std::string> payloads;
    for (const auto& url : message.imageURLs()) {
        if (!url.starts_with("data:image/")) continue;
        const auto comma = url.find(',');
        if (comma == std::string::npos) continue;
        payloads.push_back(url.substr(comma + 1));
    }
    return payloads;
}

JSONValue stringArray(std::vector<std::string> texts)
{
    JSONValue::Array array;
    array.reserve(texts.size());
    for (auto& text : texts) array.emplace_back(std::move(text));
    return array;
}

// The whole text of an answer, gathered line by line. A long one moves to pages of its own that
// grow in place, so growing never holds an old and a new copy at once (as a doubling string does at
// every step), and it is handed out as a string into which those pages are moved whole, not copied:
// the answer is held once, however long it runs.
class AnswerText {
public:
    AnswerText() = default;
    AnswerText(const AnswerText&) = delete;
    AnswerText& operator=(const AnswerText&) = delete;
    ~AnswerText()
    {
        if (pages_) ::munmap(pages_, capacity_);
    }

    bool empty() const { return pages_ ? size_ == 0 : small_.empty(); }

    void append(std::string_view piece)
    {
        if (piece.empty()) return;
        if (!pages_ && small_.size() + piece.size() <= smallLimit) {
            small_.append(piece);
            return;
        }
        if (!pages_) {
            lead_ = allocationLead();
            reserve(std::max(2 * smallLimit, small_.size() + piece.size()));
            std::memcpy(text(), small_.data(), small_.size());
            size_ = small_.size();
            small_ = std::string();
        }
        if (lead_ + size_ + piece.size() > capacity_) reserve(std::max(2 * capacity_, lead_ + size_ + piece.size()));
        std::memcpy(text() + size_, piece.data(), piece.size());
        size_ += piece.size();
    }

    // The text; this is left empty.
    std::string take()
    {
        if (!pages_) return std::exchange(small_, {});
        std::string whole;
        whole.resize_and_overwrite(size_, [this](char* out, std::size_t size) {
            const std::size_t page = pageSize();
            const auto start = reinterpret_cast<std::uintptr_t>(out);
            const std::uintptr_t first = (start + page - 1) & ~(page - 1);
            const std::uintptr_t end = (start + size) & ~(page - 1);
            // The string's pages that lie wholly inside it line up with the text's own (both begin
            // as far into their first page): those are moved in place of the string's, which the
            // allocator has not touched, and only the bytes around them are copied.
            if (start % page == lead_ && end > first) {
                const std::size_t at = first - start;
                if (::mremap(text() + at, end - first, end - first, MREMAP_MAYMOVE | MREMAP_FIXED,
                             reinterpret_cast<void*>(first)) != MAP_FAILED) {
                    std::memcpy(out, text(), at);
                    std::memcpy(out + at + (end - first), text() + at + (end - first), size - at - (end - first));
                    return size;
                }
            }
            preferLargePages(out, size);
            copyOut(out, size);
            return size;
        });
        ::munmap(pages_, capacity_);
        pages_ = nullptr;
        capacity_ = size_ = 0;
        return whole;
    }

private:
    static constexpr std::size_t smallLimit = 1 << 20;
    static constexpr std::size_t largePage = 2 << 20;

    char* text() const { return pages_ + lead_; }

    // Copies the text into `out` a large page at a time, giving back the whole large pages already
    // copied at once, so the text is held about once during the copy: the kernel keeps a large page
    // of which only a part was given back until memory runs short.
    void copyOut(char* out, std::size_t size) const
    {
        const auto base = reinterpret_cast<std::uintptr_t>(pages_);
        std::uintptr_t released = base;
        for (std::size_t done = 0; done < size; done += largePage) {
            const std::size_t count = std::min(largePage, size - done);
            std::memcpy(out + done, text() + done, count);
            const std::uintptr_t upTo = (base + lead_ + done + count) & ~(largePage - 1);
            if (upTo > released) {
                ::madvise(reinterpret_cast<void*>(released), upTo - released, MADV_DONTNEED);
                released = upTo;
            }
        }
    }

    static std::size_t pageSize()
    {
        static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        return size;
    }

    // How far into its first page a large allocation's bytes begin (past the allocator's own header):
    // the text begins as far into its first page, so that its pages line up with the string's.
    static std::size_t allocationLead()
    {
        static const std::size_t lead = [] {
            // Far above the size below which an allocator keeps blocks among its others; only
            // address space, as nothing is written.
            constexpr std::size_t probe = 64 << 20;
            std::allocator<char> allocator;
            char* block = allocator.allocate(probe);
            const std::size_t offset = reinterpret_cast<std::uintptr_t>(block) % pageSize();
            allocator.deallocate(block, probe);
            return offset;
        }();
        return lead;
    }

    // A long text is written once and read once: faulting it in by 2 MiB pages instead of 4 KiB
    // ones spares most of the page faults, which otherwise cost about as much as the copying.
    static void preferLargePages(void* start, std::size_t size)
    {
        const auto first = (reinterpret_cast<std::uintptr_t>(start) + largePage - 1) & ~(largePage - 1);
        const auto end = (reinterpret_cast<std::uintptr_t>(start) + size) & ~(largePage - 1);
        if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }

    void reserve(std::size_t wanted)
    {
        const std::size_t capacity = (wanted + pageSize() - 1) & ~(pageSize() - 1);
        void* pages = pages_ ? ::mremap(pages_, capacity_, capacity, MREMAP_MAYMOVE)
                             : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) throw std::bad_alloc();
        pages_ = static_cast<char*>(pages);
        capacity_ = capacity;
        // The whole mapping, not only its whole large pages: a part marked apart becomes a mapping
        // of its own, and mremap cannot grow or move a range that spans several.
        ::madvise(pages_, capacity_, MADV_HUGEPAGE);
    }

    std::string small_;
    char* pages_ = nullptr;
    // Where the text begins in its first page.
    std::size_t lead_ = 0;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// What one answer line adds to the turn.
struct LinePieces {
    std::string content;
    std::string thinking;
    std::vector<ToolCall> calls;
};

LinePieces readLine(JSONValue& line, const IdentifierSource& identifiers)
{
    LinePieces pieces;
    JSONValue* message = line["message"];
    if (!message) return pieces;
    if (auto* content = (*message)["content"]; content && content->stringValue())
        pieces.content = std::move(*content->stringValue());
    if (auto* thinking = (*message)["thinking"]; thinking && thinking->stringValue())
        pieces.thinking = std::move(*thinking->stringValue());
    auto* calls = (*message)["tool_calls"];
    if (!calls || !calls->arrayValue()) return pieces;
    for (auto& element : *calls->arrayValue()) {
        JSONValue* function = element["function"];
        const JSONValue* name = function ? (*function)["name"] : nullptr;
        if (!name || !name->stringValue()) continue;
        ToolCall call;
        call.name = *name->stringValue();
        call.args = JSONValue::Object();
        if (JSONValue* arguments = (*function)["arguments"]) {
            if (const std::string* text = arguments->stringValue()) {
                if (auto parsed = JSONValue::parse(*text)) call.args = std::move(*parsed);
            } else {
                call.args = std::move(*arguments);
            }
        }
        if (const JSONValue* id = element["id"]; id && id->stringValue()) {
            call.id = *id->stringValue();
        } else {
            call.id = "call_" + identifiers().substr(0, 12);
            call.madeID = true;
        }
        pieces.calls.push_back(std::move(call));
    }
    return pieces;
}

} // namespace

OllamaChatModel::OllamaChatModel(std::string_view identifier, std::shared_ptr<const OllamaClient> client,
                                 std::int64_t contextTokens, bool supportsVision, IdentifierSource identifiers)
    : identifier_(OllamaClient::bareName(identifier)),
      client_(std::move(client)),
      contextTokens_(contextTokens),
      supportsVision_(supportsVision),
      identifiers_(std::move(identifiers))
{
    assert(client_ && "OllamaChatModel needs a client");
}

std::int64_t OllamaChatModel::effectiveContextTokens(std::optional<std::int64_t> reported)
{
    if (!reported || *reported < smallestContextTokens) return defaultTokens;
    return std::min(*reported, largestContextTokens);
}

void OllamaChatModel::flushToolImages(std::vector<std::string>& pendingImages, JSONValue::Array& messages)
{
    if (pendingImages.empty()) return;
    messages.push_back(JSONValue::object({
        {"role", "user"},
        {"content", toolImagesText},
        {"images", stringArray(std::move(pendingImages))},
    }));
    pendingImages.clear();
}

JSONValue::Array OllamaChatModel::ollamaMessages(const std::vector<AgentMessage>& messages, bool includeImages)
{
    JSONValue::Array converted;
    converted.reserve(messages.size());
    std::vector<std::string> pending;
    for (const auto& message : messages) {
        std::vector<std::string> images = includeImages ? imagePayloads(message) : std::vector<std::string>();
        switch (message.role) {
        case AgentMessage::Role::human: {
            flushToolImages(pending, converted);
            JSONValue::Object object{{"role", "user"}, {"content", message.text()}};
            if (!images.empty()) object.insertOrAssign("images", stringArray(std::move(images)));
            converted.emplace_back(std::move(object));
            break;
        }
        case AgentMessage::Role::ai: {
            flushToolImages(pending, converted);
            JSONValue::Object object{{"role", "assistant"}, {"content", message.text()}};
            if (!message.toolCalls.empty()) {
                JSONValue::Array calls;
                calls.reserve(message.toolCalls.size());
                for (const auto& call : message.toolCalls)
                    calls.push_back(JSONValue::object(
                        {{"function", JSONValue::object({{"name", call.name}, {"arguments", call.args}})}}));
                object.insertOrAssign("tool_calls", std::move(calls));
            }
            converted.emplace_back(std::move(object));
            break;
        }
        case AgentMessage::Role::tool: {
            std::string text = message.text();
            converted.push_back(JSONValue::object({
                {"role", "tool"},
                {"content", text.empty() ? std::string("(no text output)") : std::move(text)},
                {"tool_name", message.name.value_or(std::string())},
            }));
            // Gathered so that the images of a run of tool results follow the last of them.
            std::ranges::move(images, std::back_inserter(pending));
            break;
        }
        case AgentMessage::Role::system:
            flushToolImages(pending, converted);
            converted.push_back(JSONValue::object({{"role", "system"}, {"content", message.text()}}));
            break;
        }
    }
    flushToolImages(pending, converted);
    return converted;
}

JSONValue OllamaChatModel::requestBody(const ModelRequest& request) const
{
    const bool think = request.reasoningEffort == "medium" || request.reasoningEffort == "high";
    JSONValue::Object options{
        {"num_predict", request.maxOutputTokens.value_or(defaultTokens)},
        {"num_ctx", contextTokens_},
    };
    if (!request.stop.empty()) options.insertOrAssign("stop", stringArray(request.stop));

    JSONValue::Object body{
        {"model", identifier_},
        {"messages", ollamaMessages(request.messages, supportsVision_)},
        {"stream", true},
        {"think", think},
        {"options", std::move(options)},
    };
    if (!request.tools.empty()) {
        JSONValue::Array tools;
        tools.reserve(request.tools.size());
        for (const auto& tool : request.tools) tools.push_back(tool.providerJSON());
        body.insertOrAssign("tools", std::move(tools));
    }
    return body;
}

std::expected<void, AgentError> OllamaChatModel::stream(const ModelRequest& request, const ModelEventHandler& onEvent,
                                                        const DesktopCore::CancellationToken& token) const
{
    const auto produce = [&](const ModelEventSink& emit,
                             const DesktopCore::CancellationToken& producerToken) -> std::expected<void, AgentError> {
        const JSONValue body = requestBody(request);
        const SharedText messageID(identifiers_());
        AnswerText text;
        AnswerText reasoning;
        std::vector<ToolCall> toolCalls;

        const auto onLine = [&](OllamaClient::ChatLine& line) {
            if (line.value) {
                LinePieces pieces = readLine(*line.value, identifiers_);
                std::ranges::move(pieces.calls, std::back_inserter(toolCalls));
                text.append(pieces.content);
                reasoning.append(pieces.thinking);
                if (pieces.content.empty() && pieces.thinking.empty()) return;
                emit.queueText(messageID, pieces.content, pieces.thinking);
                return;
            }
            text.append(line.content);
            reasoning.append(line.thinking);
            if (line.content.empty() && line.thinking.empty()) return;
            emit.queueText(messageID, line.content, line.thinking);
        };
        // What onLine does with each line of the run, at once.
        const auto onRun = [&](const OllamaClient::ChatRun& run) {
            if (run.thinkingBytes == 0) {
                text.append(run.texts);
            } else {
                std::size_t at = 0;
                for (const ChunkTextLengths& line : run.lines) {
                    text.append(run.texts.substr(at, line.text));
                    reasoning.append(run.texts.substr(at + line.text, line.reasoning));
                    at += line.text + line.reasoning;
                }
            }
            if (run.whole) {
                emit.queueTexts(messageID, std::move(*run.whole), run.lines);
            } else {
                emit.queueTexts(messageID, run.texts, run.lines);
            }
        };
        // The chunks go over together whenever the client waits for more of the answer.
        TRY(client_->chatLines(
            body, onLine, producerToken, [&emit] { emit.flush(); }, onRun));

        AgentMessage message;
        message.id = *messageID;
        message.role = AgentMessage::Role::ai;
        message.content = JSONValue(text.take());
        message.toolCalls = std::move(toolCalls);
        if (!reasoning.empty()) message.additionalKwargs = JSONValue::object({{"reasoning_content", reasoning.take()}});
        // The chunks still queued go first: the final message is handed over at once.
        emit.flush();
        emit(ModelEvent::final(std::move(message)));
        return {};
    };
    return runModelStream(produce, onEvent, token);
}

} // namespace DesktopAgent
