// The reader of a text/event-stream body as its chunks arrive.

#pragma once

#include "DesktopCore/LineReader.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace DesktopCore {

// One event of a text/event-stream body.
struct ServerSentEvent {
    std::string type = "message";
    // The data lines joined by "\n".
    std::string data;
    // The last event identifier the stream set (it carries over to later events).
    std::string lastEventID;
};

// Reads a text/event-stream body as its chunks arrive (the WHATWG event-stream format): "field:
// value" lines, events ended by a blank line, ":" comments, a leading byte-order mark ignored. An
// event without data lines is not dispatched, and neither is one the stream ends inside.
class EventStreamParser {
public:
    enum class Status { more, stopped, tooLarge };
    using EventHandler = std::function<bool(const ServerSentEvent& event)>;

    explicit EventStreamParser(std::size_t maxEventSize = 16 * 1024 * 1024)
        : lines_(maxEventSize), maxEventSize_(maxEventSize)
    {
    }

    // Hands each completed event to `onEvent`; false from it stops (stopped). An event or line
    // over the size limit gives tooLarge. No input is taken after either.
    Status feed(std::string_view chunk, const EventHandler& onEvent);

private:
    Status feedLines(std::string_view chunk, const EventHandler& onEvent);
    bool processLine(std::string_view line, const EventHandler& onEvent);

    LineReader lines_;
    std::size_t maxEventSize_;
    bool atStart_ = true;
    std::size_t markMatched_ = 0;
    bool hasData_ = false;
    ServerSentEvent event_;
    std::string lastEventID_;
    Status status_ = Status::more;
};

} // namespace DesktopCore
