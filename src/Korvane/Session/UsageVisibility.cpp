// How window visibility and sleep become the usage session's hidden and visible steps.

#include "Korvane/Session/UsageVisibility.h"

#include "Korvane/Session/FirebaseSessionService.h"

#include <utility>

namespace Korvane {

// Passes desktop events on to the usage session: window changes go through only when they flip
// hidden_, while sleep and wake go through without touching it.
UsageVisibility::UsageVisibility(std::function<FirebaseSessionService*()> sessions) : sessions_(std::move(sessions)) {}

void UsageVisibility::windowsShown(bool shown)
{
    auto* sessions = sessions_ ? sessions_() : nullptr;
    // With hidden_ false at the start, shown=true stops here and shown=false goes on.
    if (!sessions || shown != hidden_) return;
    hidden_ = !shown;
    if (hidden_) {
        sessions->applicationHidden();
    } else {
        sessions->applicationVisible();
    }
}

void UsageVisibility::systemWillSleep()
{
    if (auto* sessions = sessions_ ? sessions_() : nullptr) sessions->applicationHidden();
}

void UsageVisibility::systemWoke()
{
    if (auto* sessions = sessions_ ? sessions_() : nullptr) sessions->applicationVisible();
}

} // namespace Korvane
