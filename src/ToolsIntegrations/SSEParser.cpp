// Reading a tool server's event-stream body as it arrives.

#include "ToolsIntegrations/SSEParser.h"

#include "DesktopCore/UnicodeText.h"

namespace ToolsIntegrations {

bool SSEParser::feed(std::string_view chunk, std::vector<Event>& events)
{
    if (failed_) return false;
    while (!chunk.empty()) {
        const auto end = chunk.find('\n');
        line_.append(chunk.substr(0, end));
        if (line_.size() + dataBytes_ > maximumEventBytes_) {
            failed_ = true;
            return false;
        }
        if (end == std::string_view::npos) break;
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
        handleLine(DesktopCore::repairedUTF8(line_), events);
        line_.clear();
        chunk.remove_prefix(end + 1);
    }
    return true;
}

void SSEParser::finish(std::vector<Event>& events)
{
    if (failed_) return;
    if (!line_.empty()) handleLine(DesktopCore::repairedUTF8(line_), events);
    line_.clear();
    dispatch(events);
}

void SSEParser::handleLine(std::string_view line, std::vector<Event>& events)
{
    if (line.empty()) {
        dispatch(events);
        return;
    }
    if (line.front() == ':') return;
    const auto colon = line.find(':');
    const std::string_view field = line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    if (field == "event") {
        name_ = value;
    } else if (field == "data") {
        dataLines_.emplace_back(value);
        dataBytes_ += value.size() + 1;
    }
}

void SSEParser::dispatch(std::vector<Event>& events)
{
    if (!dataLines_.empty()) {
        Event event{name_, {}};
        for (std::size_t i = 0; i < dataLines_.size(); ++i) {
            if (i) event.data.push_back('\n');
            event.data += dataLines_[i];
        }
        events.push_back(std::move(event));
    }
    name_ = "message";
    dataLines_.clear();
    dataBytes_ = 0;
}

} // namespace ToolsIntegrations
