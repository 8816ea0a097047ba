// The computer's sleep and wake, followed through logind.

#include "Korvane/App/SystemSleepWatcher.h"

#include "DesktopCore/Log.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusMessage>
#include <QTimer>

namespace Korvane {

namespace {

// Subscribes to logind's PrepareForSleep signal on the system bus and turns its flag into two Qt
// signals, with a held file descriptor delaying the suspend in between. The constructor subscribes
// and asks for the first descriptor. From then on the signal drives everything: true announces the
// sleep and starts the timer that drops the descriptor, false asks for a new one and announces the
// waking.
const auto service = QStringLiteral("org.freedesktop.login1");
const auto path = QStringLiteral("/org/freedesktop/login1");
const auto interface = QStringLiteral("org.freedesktop.login1.Manager");

const DesktopCore::Logger& log()
{
    static const DesktopCore::Logger logger("Korvane", "Shell");
    return logger;
}

} // namespace

SystemSleepWatcher::SystemSleepWatcher(QObject* parent) : QObject(parent)
{
    auto bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return;
    connected_ = bus.connect(service, path, interface, QStringLiteral("PrepareForSleep"), this,
                             SLOT(prepareForSleep(bool)));
    if (connected_) takeInhibitor();
}

void SystemSleepWatcher::takeInhibitor()
{
    if (inhibitor_.isValid()) return;
    auto call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Korvane") << QStringLiteral("Recording the end of the session")
         << QStringLiteral("delay");
    // Asked asynchronously, so neither the constructor nor the wake handler blocks on logind;
    // until the reply arrives no delay is held.
    auto* pending = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* watcher) {
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
        watcher->deleteLater();
        if (reply.isError()) {
            log().info("no sleep delay: {}", reply.error().message().toStdString());
            return;
        }
        // Storing the descriptor keeps it open after the watcher and its reply are gone, and the
        // delay lasts as long as it stays open.
        inhibitor_ = reply.value();
    });
}

void SystemSleepWatcher::prepareForSleep(bool sleeping)
{
    if (!sleeping) {
        takeInhibitor();
        Q_EMIT woke();
        return;
    }
    Q_EMIT aboutToSleep();
    // Closing the descriptor lets the suspend go on.
    QTimer::singleShot(sleepHoldMilliseconds, this, [this] { inhibitor_ = QDBusUnixFileDescriptor(); });
}

} // namespace Korvane
