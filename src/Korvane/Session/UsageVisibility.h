// The desktop's visibility and sleep events as the usage session's steps.

#pragma once

#include <functional>

namespace Korvane {

class FirebaseSessionService;

// Turns what the desktop tells about the application into the usage session's hidden and visible
// steps. Hiding every window or the computer going to sleep is the hidden step; showing a window
// again or the computer waking is the visible step. A wake counts even while every window stays
// hidden: after a long sleep the new session starts then, and showing a window later changes nothing.
class UsageVisibility {
public:
    // The signed-in session's service, or null while nobody is signed in.
    explicit UsageVisibility(std::function<FirebaseSessionService*()> sessions);

    // Whether any window is shown; only a change is passed on.
    void windowsShown(bool shown);
    void systemWillSleep();
    void systemWoke();

private:
    std::function<FirebaseSessionService*()> sessions_;
    bool hidden_ = false;
};

} // namespace Korvane
