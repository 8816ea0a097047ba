// What the desktop offers for background work: chat notifications, keeping awake and raising the window.

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Korvane {

// One chat notification as the desktop shows it. A newer notification with the same identifier
// replaces the older one.
struct DesktopNotification {
    std::string identifier; // "chat-<chat id>"
    std::string chatId;
    std::string title;
    std::string body;

    friend bool operator==(const DesktopNotification&, const DesktopNotification&) = default;
};

// Keeps the computer from sleeping while it exists (idle system sleep only; the display may still
// sleep). Destroying it releases the inhibition.
class KeepAwakeHold {
public:
    virtual ~KeepAwakeHold() = default;
};

// The desktop services behind notifications and keep-awake. Services that are missing degrade
// silently: nothing is shown, nothing is held, nothing is reported.
class ActivityPlatform {
public:
    // The chat identifier of a clicked notification, when the click carried one.
    using ClickHandler = std::function<void(std::optional<std::string> chatId)>;

    virtual ~ActivityPlatform() = default;

    // Returns at once; delivery finishes in the background.
    virtual void post(const DesktopNotification& notification) = 0;
    // Never null; an inert hold when no service can inhibit sleep.
    virtual std::unique_ptr<KeepAwakeHold> keepAwake(const std::string& reason) = 0;
    // Brings the first window that can be the main window to the front.
    virtual void bringToFront() = 0;
    // Called on the main thread for every click on one of our notifications.
    virtual void setClickHandler(ClickHandler handler) = 0;
};

} // namespace Korvane
