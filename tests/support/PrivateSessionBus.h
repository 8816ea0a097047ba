#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

#include <vector>

namespace TestSupport {

// A session bus of the test's own (a dbus-daemon it starts and ends), so a test of desktop services
// never reaches the user's desktop. isRunning() is false where no dbus-daemon could start.
class PrivateSessionBus {
public:
    PrivateSessionBus()
    {
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!daemon_.waitForStarted(10000) || !daemon_.waitForReadyRead(10000)) return;
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateSessionBus()
    {
        for (const auto& name : names_) QDBusConnection::disconnectFromBus(name);
        daemon_.kill();
        daemon_.waitForFinished(10000);
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool isRunning() const { return !address_.isEmpty(); }
    const QString& address() const { return address_; }

    // A connection of its own name, closed with the bus.
    QDBusConnection connect(const QString& name)
    {
        names_.push_back(name);
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QProcess daemon_;
    QString address_;
    std::vector<QString> names_;
};

} // namespace TestSupport
