// Readers of the model server's replies and errors the client's files share (private to the client).

#pragma once

#include "DesktopAgent/Ollama/OllamaClient.h"

#include "DesktopCore/Expected.h"

#include <simdjson.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace DesktopAgent {

using DesktopCore::JSONValue;

namespace {

constexpr std::string_view errorPrefix = "Ollama error: ";

// One answer line may carry a whole tool call's arguments; far above any real line.
constexpr std::size_t maximumLineLength = 256 * 1024 * 1024;

inline const std::string* stringMember(const JSONValue& value, std::string_view key)
{
    const JSONValue* member = value[key];
    return member ? member->stringValue() : nullptr;
}

// The error of an answer line, when the line is an object whose "error" is a string.
inline std::optional<AgentError> lineError(const JSONValue& value)
{
    const std::string* text = stringMember(value, "error");
    if (!text) return std::nullopt;
    return AgentError::model(std::string(errorPrefix) + *text);
}

// Splits the answer into lines at "\n" (a "\r" before it is dropped), whatever the chunk boundaries.
// Scans with memchr for the one terminator, which keeps large answers cheap to split.
class AnswerLines {
public:
    enum class Status { more, stopped, lineTooLong };

    // Hands each completed line to `onLine`; false from it stops. No input is taken after a stop.
    template <class OnLine> Status feed(std::string_view chunk, const OnLine& onLine)
    {
        return feed(chunk, onLine, [](std::string_view) {});
    }

    // The same; before the lines of the chunk that lie in it whole are handed over one by one,
    // `onWholeLines` sees all of them at once (from the first such line's start to the last "\n").
    template <class OnLine, class OnWholeLines>
    Status feed(std::string_view chunk, const OnLine& onLine, const OnWholeLines& onWholeLines)
    {
        if (status_ != Status::more) return status_;
        bool wholeLinesSeen = false;
        while (!chunk.empty()) {
            const void* found = std::memchr(chunk.data(), '\n', chunk.size());
            const std::size_t length =
                found ? static_cast<std::size_t>(static_cast<const char*>(found) - chunk.data()) : chunk.size();
            if (partial_.size() + length > maximumLineLength) return status_ = Status::lineTooLong;
            if (!found) {
                partial_.append(chunk);
                break;
            }
            if (partial_.empty() && !wholeLinesSeen) {
                wholeLinesSeen = true;
                const auto* last = static_cast<const char*>(::memrchr(chunk.data(), '\n', chunk.size()));
                onWholeLines(chunk.substr(0, static_cast<std::size_t>(last - chunk.data()) + 1));
            }
            std::string_view line = chunk.substr(0, length);
            if (!partial_.empty()) {
                partial_.append(line);
                line = partial_;
            }
            chunk.remove_prefix(length + 1);
            if (line.ends_with('\r')) line.remove_suffix(1);
            const bool goOn = onLine(line);
            partial_.clear();
            if (!goOn) return status_ = Status::stopped;
        }
        return status_;
    }

    // The bytes of the line begun and not yet ended; this then starts afresh.
    std::string takePartial() { return std::exchange(partial_, {}); }

    // The last line when the answer ended without a terminator.
    std::optional<std::string> finish()
    {
        if (status_ != Status::more || partial_.empty()) return std::nullopt;
        status_ = Status::stopped;
        if (partial_.ends_with('\r')) partial_.pop_back();
        return std::exchange(partial_, {});
    }

private:
    std::string partial_;
    Status status_ = Status::more;
};

} // namespace

} // namespace DesktopAgent
