// Notifications and keep-awake on a freedesktop desktop.

#pragma once

#include "Korvane/Activity/ActivityPlatform.h"

#include <QDBusConnection>
#include <QObject>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace Korvane {

// Notifications over org.freedesktop.Notifications and keep-awake through the desktop portal's
// Inhibit (suspend only), else logind's idle inhibitor; never the screen saver, so the display
// may still sleep. Everything is asynchronous and a missing service is silently skipped.
class FreedesktopActivityPlatform final : public QObject, public ActivityPlatform {
    Q_OBJECT

public:
    // `session` carries the notifications and the portal, `system` logind.
    FreedesktopActivityPlatform(std::string applicationName, QDBusConnection session, QDBusConnection system,
                                QObject* parent = nullptr);
    // The user's session and system buses.
    explicit FreedesktopActivityPlatform(std::string applicationName, QObject* parent = nullptr);

    void post(const DesktopNotification& notification) override;
    std::unique_ptr<KeepAwakeHold> keepAwake(const std::string& reason) override;
    void bringToFront() override;
    void setClickHandler(ClickHandler handler) override { clickHandler_ = std::move(handler); }

    // The server's identifier of the notification shown under one of ours, while it is shown.
    std::optional<uint> serverIdentifier(const std::string& identifier) const;

    // Text for a notification body: markup characters escaped when the server reads markup.
    static QString bodyText(const std::string& body, bool serverReadsMarkup);

private Q_SLOTS:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

private:
    void forget(uint id);

    const std::string applicationName_;
    QDBusConnection session_;
    QDBusConnection system_;
    ClickHandler clickHandler_;
    std::optional<bool> readsMarkup_; // unknown until the server answered
    // The server's identifier of the notification shown for each of our identifiers, and back.
    std::map<std::string, uint> shown_;
    std::map<uint, std::string> chats_;
};

} // namespace Korvane
