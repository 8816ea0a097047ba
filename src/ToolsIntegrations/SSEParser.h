// The reader of a tool server's event-stream body.

#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace ToolsIntegrations {

// Reads a tool server's text/event-stream body as it arrives. Unlike DesktopCore's
// EventStreamParser (the browser's rules), only a line feed ends a line (a lone carriage return
// stays in the value), a leading byte-order mark is not skipped, "id" and "retry" are dropped
// without a last-event id, and an event the stream ends inside is still delivered. The state of a
// stream lives only inside one call of events().
namespace SSEParser {

struct Event {
    std::string name = "message";
    std::string data; // the data lines joined by "\n"

    friend bool operator==(const Event&, const Event&) = default;
};

// Takes the body's bytes as they arrive; answers false when no more are wanted.
using ByteSink = std::function<bool(std::string_view bytes)>;
// An answer's body: hands its bytes in order to the sink and returns true when they ended, false
// when reading failed (the source keeps its own failure) or the sink asked it to stop.
using ByteSource = std::function<bool(const ByteSink& sink)>;
// Takes each event as soon as it is dispatched; answers false to stop the reading.
using EventSink = std::function<bool(Event event)>;

// How the sequence of events ended.
enum class End {
    bytesEnded,      // after the unfinished last line and a last dispatch
    readFailed,      // the event being collected is lost
    consumerStopped, // the event sink asked for no more
    overLimit,       // a line or an event outgrew the limit
};

// A line or an event larger than this stops the reading, so a server cannot exhaust memory.
inline constexpr std::size_t maximumEventBytes = 8 * 1024 * 1024;

// Reads `from` and hands every event it carries, in order, to `to` while the bytes still arrive.
End events(const ByteSource& from, const EventSink& to, std::size_t limit = maximumEventBytes);

} // namespace SSEParser

} // namespace ToolsIntegrations
