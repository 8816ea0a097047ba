// The reader of a tool server's event-stream body.

#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsIntegrations {

// Reads a tool server's text/event-stream body as it arrives. Unlike DesktopCore's
// EventStreamParser (the browser's rules), only a line feed ends a line (a lone carriage return
// stays in the value), a leading byte-order mark is not skipped, "id" and "retry" are dropped
// without a last-event id, and an event the stream ends inside is still delivered.
class SSEParser {
public:
    struct Event {
        std::string name = "message";
        std::string data; // the data lines joined by "\n"

        friend bool operator==(const Event&, const Event&) = default;
    };

    // A line or an event larger than this makes feed() fail, so a server cannot exhaust memory.
    explicit SSEParser(std::size_t maximumEventBytes = 8 * 1024 * 1024) : maximumEventBytes_(maximumEventBytes) {}

    // The events completed by this chunk; false (and nothing more taken) once over the limit.
    bool feed(std::string_view chunk, std::vector<Event>& events);
    // At the end of the body: the unfinished line, then a last dispatch.
    void finish(std::vector<Event>& events);

private:
    void handleLine(std::string_view line, std::vector<Event>& events);
    void dispatch(std::vector<Event>& events);

    std::size_t maximumEventBytes_;
    std::string line_;
    std::string name_ = "message";
    std::vector<std::string> dataLines_;
    std::size_t dataBytes_ = 0;
    bool failed_ = false;
};

} // namespace ToolsIntegrations
