// The receiving side every Gemini channel keeps: events held until the handlers are set, the end told once.

#pragma once

#include "Korvane/Voice/GeminiChannel.h"

#include <deque>
#include <optional>

namespace Korvane {

// The receiving side every channel keeps: events wait until the handlers are set and then arrive in
// order, the end is told once, and nothing is told after close.
class GeminiEventInbox {
public:
    void setHandlers(GeminiChannel::Handlers handlers);
    void deliver(GeminiLiveEvent event);
    void end(std::optional<GeminiFailure> failure);
    void close() { closed_ = true; }
    bool closed() const { return closed_; }
    // Ended or closed: nothing more goes out or comes in.
    bool over() const { return closed_ || ended_; }

private:
    GeminiChannel::Handlers handlers_;
    std::deque<GeminiLiveEvent> waiting_;
    bool ended_ = false;
    std::optional<GeminiFailure> endedWith_;
    bool closed_ = false;
};

} // namespace Korvane
