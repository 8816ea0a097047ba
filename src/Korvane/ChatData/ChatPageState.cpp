// The short-lived state one chat page shares with its message views.

#include "Korvane/ChatData/ChatPageState.h"

namespace Korvane {

// Each setter stores its value before it emits, so a directly connected slot already reads the new
// state through the getters.
void ChatPageState::setTrackedChanges(bool on)
{
    if (trackedChanges_ == on) return;
    trackedChanges_ = on;
    Q_EMIT trackedChangesChanged();
}

void ChatPageState::setAnnotating(std::optional<AnnotationTarget> target)
{
    // Clearing with nullopt notifies too, even when no target was set.
    annotating_ = std::move(target);
    Q_EMIT annotatingChanged();
}

void ChatPageState::setScrollTarget(std::optional<std::string> messageId)
{
    if (scrollTarget_ == messageId) return;
    scrollTarget_ = std::move(messageId);
    Q_EMIT scrollTargetChanged();
}

void ChatPageState::setScrollRequest(std::int64_t request)
{
    if (scrollRequest_ == request) return;
    scrollRequest_ = request;
    Q_EMIT scrollRequestChanged();
}

void ChatPageState::setReadAloud(std::optional<ChatMessage> message)
{
    if (readAloud_ == message) return;
    readAloud_ = std::move(message);
    Q_EMIT readAloudChanged();
}

void ChatPageState::showMessage(const std::string& messageId)
{
    // For a message that is already the target this emits nothing; the count going from, say, 4 to
    // 5 is then the only signal, and its slots find the target in place.
    setScrollTarget(messageId);
    setScrollRequest(scrollRequest_ + 1);
}

} // namespace Korvane
