// How a channel's event inbox holds events until the handlers are set and tells the end once.

#include "Korvane/Voice/GeminiEventInbox.h"

#include <utility>

namespace Korvane {

void GeminiEventInbox::setHandlers(GeminiChannel::Handlers handlers)
{
    handlers_ = std::move(handlers);
    while (!waiting_.empty() && handlers_.onEvent && !closed_) {
        auto event = std::move(waiting_.front());
        waiting_.pop_front();
        handlers_.onEvent(std::move(event));
    }
    if (ended_ && handlers_.onEnd && !closed_) handlers_.onEnd(endedWith_);
}

void GeminiEventInbox::deliver(GeminiLiveEvent event)
{
    if (handlers_.onEvent) handlers_.onEvent(std::move(event));
    else waiting_.push_back(std::move(event));
}

void GeminiEventInbox::end(std::optional<GeminiFailure> failure)
{
    ended_ = true;
    endedWith_ = failure;
    if (handlers_.onEnd) handlers_.onEnd(failure);
}

} // namespace Korvane
