// One setting of the desktop's settings portal: the asynchronous Read and the unwrapping of its answer.

#include "Korvane/Widgets/DesktopPortalSetting.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace Korvane::DesktopPortal {

// Sends one Read call over the session bus and passes the reply, stripped of its variant layers,
// to a callback without blocking the caller. A missing bus or an error reply ends it silently, so
// the caller must already hold a usable default.
void readSetting(const QString& group, const QString& key, QObject* receiver,
                 std::function<void(const QVariant&)> answered)
{
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    auto call = QDBusMessage::createMethodCall(service(), path(), settingsInterface(), QStringLiteral("Read"));
    call << group << key;
    // The receiver is the watcher's parent, so destroying it before the reply also drops the
    // callback, which may therefore capture the receiver.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), receiver);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver,
                     [answered = std::move(answered)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         const QDBusPendingReply<QVariant> reply = *finished;
                         if (!reply.isError()) answered(unwrapped(reply.value()));
                     });
}

// A value that is no QDBusVariant comes back unchanged, so CursorBlinkPause::fromPortal can unwrap
// an answer again.
QVariant unwrapped(const QVariant& value)
{
    QVariant inner = value;
    // Read answers a variant inside a variant.
    for (int depth = 0; depth < 4 && inner.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        inner = inner.value<QDBusVariant>().variant();
    return inner;
}

} // namespace Korvane::DesktopPortal
