// How notifications and keep-awake holds go over the freedesktop services, the portal and logind.

#include "Korvane/Activity/FreedesktopActivityPlatform.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace Korvane {

namespace {

// Talks to the notification server, the portal and logind through asynchronous D-Bus calls, each
// answered in a watcher's finished handler. Posting records which server identifier belongs to
// which chat, and the server's signals use that record to route clicks and to forget closed
// notifications. A keep-awake hold is handed out before any service has answered; it shares an
// InhibitState with the pending handlers, so that whichever comes last, the answer or the release,
// cleans up. The portal is asked first and logind only when the portal returns an error.
const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString logindService = QStringLiteral("org.freedesktop.login1");
const QString logindPath = QStringLiteral("/org/freedesktop/login1");
constexpr uint portalSuspendFlag = 4;

// A hold whose inhibitor arrives later: the portal's request handle or logind's descriptor.
// Released before it arrived, it is released as soon as it does.
struct InhibitState {
    // The portal request is closed on the same bus connection that opened it.
    QDBusConnection session;
    // Set by the hold's destructor and read by the answer handlers, which then keep nothing.
    bool released = false;
    // Empty until the portal has answered, and again once Close has been sent.
    std::optional<QString> portalHandle;
    QDBusUnixFileDescriptor logindLock; // closed with the last copy

    explicit InhibitState(QDBusConnection bus) : session(std::move(bus)) {}

    void closePortalRequest()
    {
        // Without a handle there is nothing to close, which is the case before the answer, after a
        // release and when logind holds the lock. Resetting the handle below makes a second call
        // harmless.
        if (!portalHandle) return;
        session.asyncCall(QDBusMessage::createMethodCall(
            portalService, *portalHandle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close")));
        portalHandle.reset();
    }
};

// Owns the inhibitor by way of the shared state; the pending handlers hold that state too, so it
// stays valid when the hold is destroyed before the answer.
class DesktopKeepAwakeHold final : public KeepAwakeHold {
public:
    explicit DesktopKeepAwakeHold(std::shared_ptr<InhibitState> state) : state_(std::move(state)) {}
    ~DesktopKeepAwakeHold() override
    {
        // Before an answer the handle and the descriptor are both empty, and this flag alone
        // carries the release over to the handler.
        state_->released = true;
        state_->closePortalRequest();
        // logind lifts an inhibitor when its descriptor is closed, so replacing ours with an empty
        // one ends the lock.
        state_->logindLock = QDBusUnixFileDescriptor();
    }

private:
    std::shared_ptr<InhibitState> state_;
};

// The fallback for a desktop whose portal refuses or is absent. If this call fails too, the hold
// object lives on without any effect and nobody is told.
void inhibitWithLogind(const std::shared_ptr<InhibitState>& state, QDBusConnection system,
                       const std::string& applicationName, const QString& reason)
{
    auto call = QDBusMessage::createMethodCall(
        logindService, logindPath, QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    // The order is fixed by logind: what, who, why, mode. "idle" keeps the system from acting on
    // idleness, and "block" holds for as long as the descriptor is open.
    call << QStringLiteral("idle") << QString::fromStdString(applicationName) << reason << QStringLiteral("block");
    auto* watcher = new QDBusPendingCallWatcher(system.asyncCall(call));
    // The watcher is its own context and has no parent, so the answer is handled even when the
    // platform object is already gone.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [state](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *done;
        if (reply.isError() || state->released) return; // dropping the descriptor releases it
        state->logindLock = reply.value();
    });
}

} // namespace

FreedesktopActivityPlatform::FreedesktopActivityPlatform(std::string applicationName, QDBusConnection session,
                                                         QDBusConnection system, QObject* parent)
    : QObject(parent), applicationName_(std::move(applicationName)), session_(std::move(session)),
      system_(std::move(system))
{
    // These connections are matched by signature text at run time: changing a slot's parameters
    // still compiles but stops the signal from arriving.
    session_.connect(notificationsService, notificationsPath, notificationsService, QStringLiteral("ActionInvoked"),
                     this, SLOT(actionInvoked(uint, QString)));
    session_.connect(notificationsService, notificationsPath, notificationsService,
                     QStringLiteral("NotificationClosed"), this, SLOT(notificationClosed(uint, uint)));

    // Parented: a program that quits before the answer would otherwise leave the watcher and its call.
    auto* watcher = new QDBusPendingCallWatcher(session_.asyncCall(QDBusMessage::createMethodCall(
        notificationsService, notificationsPath, notificationsService, QStringLiteral("GetCapabilities"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<QStringList> reply = *done;
        // An error counts as a server that reads plain text, so bodies then go out unescaped.
        readsMarkup_ = !reply.isError() && reply.value().contains(QStringLiteral("body-markup"));
    });
}

FreedesktopActivityPlatform::FreedesktopActivityPlatform(std::string applicationName, QObject* parent)
    : FreedesktopActivityPlatform(std::move(applicationName), QDBusConnection::sessionBus(),
                                  QDBusConnection::systemBus(), parent)
{
}

QString FreedesktopActivityPlatform::bodyText(const std::string& body, bool serverReadsMarkup)
{
    // Escaping for a server that reads plain text would show the user entities instead of
    // characters such as the ampersand.
    const auto text = QString::fromStdString(body);
    return serverReadsMarkup ? text.toHtmlEscaped() : text;
}

std::optional<uint> FreedesktopActivityPlatform::serverIdentifier(const std::string& identifier) const
{
    const auto shown = shown_.find(identifier);
    if (shown == shown_.end()) return std::nullopt;
    return shown->second;
}

void FreedesktopActivityPlatform::post(const DesktopNotification& notification)
{
    const auto previous = shown_.find(notification.identifier);
    // Zero asks the server for a new notification. If this chat's last one is shown as 17, sending
    // 17 replaces it in place instead of stacking a second.
    const uint replaces = previous == shown_.end() ? 0 : previous->second;

    auto call = QDBusMessage::createMethodCall(notificationsService, notificationsPath, notificationsService,
                                               QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    // Until the server has answered, escape: shown literally at worst, never read as markup.
    call << QString::fromStdString(applicationName_) << replaces << QString()
         << QString::fromStdString(notification.title) << bodyText(notification.body, readsMarkup_.value_or(true))
         << QStringList{QStringLiteral("default"), QString::fromStdString(notification.title)} << hints << qint32(-1);

    // Parented to this object, unlike the inhibit watchers, because the handler writes to the maps
    // here and must not run after them.
    auto* watcher = new QDBusPendingCallWatcher(session_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, identifier = notification.identifier, chatId = notification.chatId](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                const QDBusPendingReply<uint> reply = *done;
                // A failed post leaves the record of the earlier notification as it was.
                if (reply.isError()) return;
                const uint id = reply.value();
                // With 17 on record and 18 in the answer, 17 is dropped from chats_ before 18 is
                // entered, so each recorded identifier has one number.
                if (const auto old = shown_.find(identifier); old != shown_.end() && old->second != id)
                    chats_.erase(old->second);
                shown_[identifier] = id;
                chats_[id] = chatId;
            });
}

void FreedesktopActivityPlatform::actionInvoked(uint id, const QString& action)
{
    const auto chat = chats_.find(id);
    // "default" is the action key that post sends along. Identifiers that are not in chats_ are
    // ignored.
    if (chat == chats_.end() || action != QLatin1String("default")) return;
    if (clickHandler_) clickHandler_(chat->second);
}

void FreedesktopActivityPlatform::notificationClosed(uint id, uint)
{
    forget(id);
}

void FreedesktopActivityPlatform::forget(uint id)
{
    const auto chat = chats_.find(id);
    if (chat == chats_.end()) return;
    chats_.erase(chat);
    // shown_ is keyed by our identifier, so it is searched by value; an entry that has moved on to
    // a newer number stays.
    std::erase_if(shown_, [id](const auto& entry) { return entry.second == id; });
}

// Returns a hold at once, never null, whatever the services answer later.
std::unique_ptr<KeepAwakeHold> FreedesktopActivityPlatform::keepAwake(const std::string& reason)
{
    auto state = std::make_shared<InhibitState>(session_);
    const auto why = QString::fromStdString(reason);

    auto call = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    call << QString() << portalSuspendFlag << QVariantMap{{QStringLiteral("reason"), why}};
    auto* watcher = new QDBusPendingCallWatcher(session_.asyncCall(call));
    // Everything is captured by value and the watcher has no parent, so a hold released early is
    // still cleaned up after the platform is gone.
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
            [state, system = system_, name = applicationName_, why](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *done;
                if (reply.isError()) {
                    // A hold released in the meantime needs no fallback.
                    if (!state->released) inhibitWithLogind(state, system, name, why);
                    return;
                }
                // Stored before the check, because closePortalRequest reads the handle from the
                // state.
                state->portalHandle = reply.value().path();
                if (state->released) state->closePortalRequest();
            });
    return std::make_unique<DesktopKeepAwakeHold>(std::move(state));
}

void FreedesktopActivityPlatform::bringToFront()
{
    // Widgets exist only under a QApplication; with a plain QCoreApplication, or none, there is
    // nothing to raise.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    for (auto* widget : QApplication::topLevelWidgets()) {
        // Dialogs, popups and tool windows have other window types and are passed over; the first
        // visible main window is raised and the search ends.
        if (!widget->isVisible() || widget->windowType() != Qt::Window) continue;
        if (widget->isMinimized()) widget->showNormal();
        widget->raise();
        widget->activateWindow();
        return;
    }
}

} // namespace Korvane
