// The application's answers to the desktop: backend setup, launch checks, opened addresses and window policy.

#pragma once

#include "Korvane/Session/UsageVisibility.h"

#include <QObject>
#include <QStringList>

#include <expected>
#include <functional>
#include <string>

namespace Korvane {

class KorvaneApp;
class SystemSleepWatcher;

// The application's answers to the desktop: the backend set up before anything uses it, the
// launch-time checks, addresses opened with the application, and the window policy.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    // How long after launch the application makes sure its window is showing.
    static constexpr int reopenCheckMilliseconds = 500;

    explicit AppDelegate(KorvaneApp& app, QObject* parent = nullptr);

    // Configures the backend; an error says why the application cannot start.
    std::expected<void, std::string> applicationWillFinishLaunching();
    // Starts the version gate's checks (now, on activation, on wake), follows whether the
    // application is hidden for the usage session, and arms the reopen check.
    void applicationDidFinishLaunching();
    // Hands each address, in order, to the connector sign-in return inbox.
    void openURLs(const QStringList& urls);
    // Closing the last window leaves the application running.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }

    // Whether any top-level window is shown and not minimised.
    static bool hasVisibleWindow();
    // Tells the usage session when the application becomes hidden or shown again.
    void followVisibility();

private:
    void checkGate();

    KorvaneApp& app_;
    SystemSleepWatcher* sleep_ = nullptr;
    UsageVisibility visibility_;
};

} // namespace Korvane
