/*
 * Turns a stream of server-sent events, arriving in arbitrary chunks, into calls of a handler. The
 * line reader splits each chunk and hands lines to processLine, which gathers fields in event_
 * until a blank line dispatches them. Once status_ leaves more, it stays so and further chunks are
 * ignored.
 */
#include "CloudBackend/Rest/EventStreamParser.h"

namespace CloudBackend {

EventStreamParser::Status EventStreamParser::feed(std::string_view chunk, const EventHandler& onEvent)
{
    if (status_ != Status::more) return status_;
    if (atStart_ && !chunk.empty()) {
        static constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
        // A mark split over chunks is rare enough to ignore; a whole one is stripped.
        if (chunk.starts_with(byteOrderMark)) chunk.remove_prefix(byteOrderMark.size());
        atStart_ = false;
    }
    const auto result = lines_.feed(chunk, [&](std::string_view line) { return processLine(line, onEvent); });
    switch (result) {
    case LineReader::Status::more: break;
    case LineReader::Status::stopped:
        // The reader also stops when processLine finds an event too large; the test keeps that
        // tooLarge.
        if (status_ == Status::more) status_ = Status::stopped;
        break;
    case LineReader::Status::lineTooLong: status_ = Status::tooLarge; break;
    }
    return status_;
}

bool EventStreamParser::processLine(std::string_view line, const EventHandler& onEvent)
{
    if (line.empty()) {
        const bool dispatch = hasData_;
        // Gathered state is reset before the handler runs. A blank line without data drops the
        // event's type, but lastEventID_ carries over to later events.
        ServerSentEvent event = std::move(event_);
        event_ = {};
        hasData_ = false;
        if (!dispatch) return true;
        event.data.pop_back(); // the "\n" after the last data line
        event.lastEventID = lastEventID_;
        return onEvent(event);
    }
    if (line.front() == ':') return true;
    const auto colon = line.find(':');
    // Without a colon the whole line is the field name, with an empty value.
    const std::string_view field = line.substr(0, colon);
    std::string_view value;
    if (colon != std::string_view::npos) {
        value = line.substr(colon + 1);
        if (value.starts_with(' ')) value.remove_prefix(1);
    }
    if (field == "data") {
        // The extra byte is the newline: lines "a" and "b" gather as "a\nb\n", dispatched as
        // "a\nb".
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
        if (value.find('\0') == std::string_view::npos) lastEventID_ = value;
    }
    // "retry" and unknown fields are ignored.
    return true;
}

} // namespace CloudBackend
