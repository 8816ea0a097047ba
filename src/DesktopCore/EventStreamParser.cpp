// How an event-stream body is read line by line into events.

#include "DesktopCore/EventStreamParser.h"

namespace DesktopCore {

EventStreamParser::Status EventStreamParser::feed(std::string_view chunk, const EventHandler& onEvent)
{
    // Any end state is final: later chunks are ignored and get the same status back.
    if (status_ != Status::more) return status_;
    if (atStart_) {
        // A leading byte-order mark is dropped, also when it arrives split over chunks.
        static constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
        std::size_t taken = 0;
        // The match count lives across calls: a chunk of EF alone leaves it at 1, and a next chunk
        // starting BB BF completes the mark.
        while (taken < chunk.size() && markMatched_ < byteOrderMark.size() && chunk[taken] == byteOrderMark[markMatched_]) {
            ++taken;
            ++markMatched_;
        }
        chunk.remove_prefix(taken);
        // Still undecided, as the chunk ran out before the mark was complete or refuted. An empty
        // first chunk also ends here.
        if (markMatched_ < byteOrderMark.size() && chunk.empty()) return status_;
        atStart_ = false;
        if (markMatched_ < byteOrderMark.size() && markMatched_ > 0) {
            // Not a mark after all: those bytes were data.
            const std::string_view falseStart = byteOrderMark.substr(0, markMatched_);
            // Replayed from the constant, since an earlier chunk that held these bytes is gone,
            // and before the rest of this chunk to keep the order.
            if (feedLines(falseStart, onEvent) != Status::more) return status_;
        }
    }
    return feedLines(chunk, onEvent);
}

EventStreamParser::Status EventStreamParser::feedLines(std::string_view chunk, const EventHandler& onEvent)
{
    const auto result = lines_.feed(chunk, [&](std::string_view line) { return processLine(line, onEvent); });
    switch (result) {
    case LineReader::Status::more: break;
    case LineReader::Status::stopped:
        // A line also stops the reader after setting `tooLarge`, which must not be overwritten;
        // otherwise the handler asked to stop.
        if (status_ == Status::more) status_ = Status::stopped;
        break;
    case LineReader::Status::lineTooLong: status_ = Status::tooLarge; break;
    }
    return status_;
}

bool EventStreamParser::processLine(std::string_view line, const EventHandler& onEvent)
{
    if (line.empty()) {
        // A blank line ends the event. State is reset before the handler runs, and an event
        // without a data line is dropped along with its type.
        const bool dispatch = hasData_;
        ServerSentEvent event = std::move(event_);
        event_ = {};
        hasData_ = false;
        if (!dispatch) return true;
        event.data.pop_back(); // the "\n" after the last data line
        // The ID is not reset between events, so it carries over to later ones that set none.
        event.lastEventID = lastEventID_;
        return onEvent(event);
    }
    if (line.front() == ':') return true;
    const auto colon = line.find(':');
    // Without a colon the whole line is the field name and the value stays empty.
    const std::string_view field = line.substr(0, colon);
    std::string_view value;
    if (colon != std::string_view::npos) {
        value = line.substr(colon + 1);
        // Just one space is removed: "data:  x" keeps " x".
        if (value.starts_with(' ')) value.remove_prefix(1);
    }
    if (field == "data") {
        // Checked before appending, with 1 for the newline. The limit applies to one event's data,
        // not the whole stream.
        if (event_.data.size() + value.size() + 1 > maxEventSize_) {
            status_ = Status::tooLarge;
            return false;
        }
        event_.data.append(value);
        event_.data.push_back('\n');
        hasData_ = true;
    } else if (field == "event") {
        event_.type = value.empty() ? "message" : std::string(value);
    } else if (field == "id") {
        // An ID containing a NUL is ignored and the previous one stays; an empty value clears it.
        if (value.find('\0') == std::string_view::npos) lastEventID_ = value;
    }
    // "retry" and unknown fields are ignored.
    return true;
}

} // namespace DesktopCore
