// Reading a tool server's event-stream body as it arrives.

#include "ToolsIntegrations/SSEParser.h"

#include "DesktopCore/UnicodeText.h"

#include <optional>
#include <vector>

namespace ToolsIntegrations::SSEParser {

namespace {

// The state of one stream, for the length of one events() call.
class Reader {
public:
    Reader(const EventSink& consumer, std::size_t limit) : consumer_(consumer), limit_(limit) {}

    bool feed(std::string_view chunk)
    {
        while (!chunk.empty() && !end_) {
            const auto newline = chunk.find('\n');
            // Without a line feed the rest of the chunk is taken, and line_ keeps it for the next
            // call: "da" followed by "ta: x\n" is read as one line.
            line_.append(chunk.substr(0, newline));
            // Counts the line in progress together with the data already collected, so many short
            // data lines reach the limit too.
            if (line_.size() + dataBytes_ > limit_) {
                end_ = End::overLimit;
                break;
            }
            if (newline == std::string_view::npos) break;
            if (!line_.empty() && line_.back() == '\r') line_.pop_back();
            // Repaired per whole line, because a chunk may end in the middle of a multi-byte
            // character.
            handleLine(DesktopCore::repairedUTF8(line_));
            line_.clear();
            chunk.remove_prefix(newline + 1);
        }
        return !end_;
    }

    End finish(bool bytesEnded)
    {
        // Comes first because the source also returns false when feed asked it to stop; that is
        // not a read failure.
        if (end_) return *end_;
        if (!bytesEnded) return End::readFailed;
        if (!line_.empty()) handleLine(DesktopCore::repairedUTF8(line_));
        line_.clear();
        dispatch();
        return end_.value_or(End::bytesEnded);
    }

private:
    void handleLine(std::string_view line)
    {
        if (line.empty()) {
            dispatch();
            return;
        }
        if (line.front() == ':') return;
        const auto colon = line.find(':');
        const std::string_view field = line.substr(0, colon);
        // A line without a colon is a field with an empty value, so "data" alone adds an empty
        // data line.
        std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
        // One space at most is removed: "data:  x" keeps one.
        if (value.starts_with(' ')) value.remove_prefix(1);
        if (field == "event") {
            name_ = value;
        } else if (field == "data") {
            dataLines_.emplace_back(value);
            // The extra byte stands for the joining line feed and makes empty data lines count as
            // well.
            dataBytes_ += value.size() + 1;
        }
    }

    void dispatch()
    {
        // An event without data lines is not delivered, but its name is still reset.
        if (!dataLines_.empty()) {
            Event event{name_, {}};
            for (std::size_t i = 0; i < dataLines_.size(); ++i) {
                if (i) event.data.push_back('\n');
                event.data += dataLines_[i];
            }
            if (!consumer_(std::move(event))) end_ = End::consumerStopped;
        }
        name_ = "message";
        dataLines_.clear();
        dataBytes_ = 0;
    }

    // Held by reference, so the sink must outlive the reader, as it does within events().
    const EventSink& consumer_;
    const std::size_t limit_;
    std::string line_;
    std::string name_ = "message";
    std::vector<std::string> dataLines_;
    std::size_t dataBytes_ = 0;
    std::optional<End> end_;
};

} // namespace

End events(const ByteSource& from, const EventSink& to, std::size_t limit)
{
    Reader reader(to, limit);
    const bool bytesEnded = from([&](std::string_view bytes) { return reader.feed(bytes); });
    return reader.finish(bytesEnded);
}

} // namespace ToolsIntegrations::SSEParser
