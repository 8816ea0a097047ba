// The computer's sleep and wake, followed through logind.

#pragma once

#include <QDBusUnixFileDescriptor>
#include <QObject>

namespace Korvane {

// Sleep and wake of the computer, from logind's PrepareForSleep. While awake it holds a delay
// inhibitor, so what runs on `aboutToSleep` (the usage session's end write) can go out before the
// computer suspends; the inhibitor is let go shortly after, and taken again on wake. Without a
// system bus or logind nothing is reported.
class SystemSleepWatcher : public QObject {
    Q_OBJECT

public:
    // How long the suspend waits for the work started on `aboutToSleep`.
    static constexpr int sleepHoldMilliseconds = 2000;

    explicit SystemSleepWatcher(QObject* parent = nullptr);

    bool isConnected() const { return connected_; }

Q_SIGNALS:
    void aboutToSleep();
    void woke();

private Q_SLOTS:
    void prepareForSleep(bool sleeping);

private:
    void takeInhibitor();

    bool connected_ = false;
    QDBusUnixFileDescriptor inhibitor_;
};

} // namespace Korvane
