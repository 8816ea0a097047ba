// The application's answers to the desktop: backend setup, launch checks, opened addresses and window policy.

#include "Korvane/App/AppDelegate.h"

#include "Korvane/Updates/AppUpdater.h"
#include "Korvane/Workspace/AppModel.h"

#include "Korvane/App/KorvaneApp.h"
#include "Korvane/App/RootView.h"
#include "Korvane/App/SystemSleepWatcher.h"
#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Connectors/OAuthReturnInbox.h"
#include "Korvane/Session/DesktopSession.h"
#include "Korvane/Session/MinimumAppVersionGate.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <QApplication>

#include <algorithm>
#include <QTimer>
#include <QWindow>
#include <QWidget>

namespace Korvane {

// Answers the application's launch steps in two halves, with KorvaneApp as the shared state.
// KorvaneApp::launch calls applicationWillFinishLaunching before it makes the session, and
// applicationDidFinishLaunching once session and gate exist. From then on, Qt signals, the sleep
// watcher and a timer drive checkGate, visibility_ and KorvaneApp::reopen.
AppDelegate::AppDelegate(KorvaneApp& app, QObject* parent)
    : QObject(parent), app_(app), visibility_([&app]() -> FirebaseSessionService* {
          // Looked up on every call, not stored: the delegate is built before the session, so a
          // pointer taken here would stay null.
          auto* session = app.session();
          return session ? &session->sessions() : nullptr;
      })
{
}

std::expected<void, std::string> AppDelegate::applicationWillFinishLaunching()
{
    QApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    // On an error, launch shows this message and returns 1 before any session is made.
    if (auto configured = configureBackend(); !configured) return std::unexpected(configured.error().message);
    return {};
}

void AppDelegate::applicationDidFinishLaunching()
{
    // No workspace publishes its runs or offline mode to the application yet: never busy, never offline.
    // The shown window's workspace: busy while a run is active, offline by its switch.
    AppUpdater::shared().setIsBusy([] {
        // Asked afresh on each call, so a changed workspace counts at once. No workspace or 0
        // active runs gives false, 1 run gives true.
        const auto* workspace = AppModel::shared().workspace();
        return workspace && workspace->tracker().activeCount() > 0;
    });
    // Started after setIsBusy, so the busy test is already in place.
    AppUpdater::shared().start([] {
        const auto* workspace = AppModel::shared().workspace();
        return workspace && workspace->offlineMode();
    });
    checkGate();
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // The gate is checked only on activation, but visibility is followed on every state
        // change, including deactivation.
        if (state == Qt::ApplicationActive) checkGate();
        followVisibility();
    });
    sleep_ = new SystemSleepWatcher(this);
    connect(sleep_, &SystemSleepWatcher::woke, this, [this] {
        checkGate();
        visibility_.systemWoke();
    });
    connect(sleep_, &SystemSleepWatcher::aboutToSleep, this, [this] { visibility_.systemWillSleep(); });
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &AppDelegate::followVisibility);
    // Launch makes the window only after this method returns, so the check has to wait for the
    // event loop.
    QTimer::singleShot(reopenCheckMilliseconds, this, [this] {
        if (!hasVisibleWindow()) app_.reopen();
    });
}

void AppDelegate::openURLs(const QStringList& urls)
{
    for (const auto& url : urls)
        OAuthReturnInbox::shared().handle(url);
}

bool AppDelegate::hasVisibleWindow()
{
    const auto windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](const QWidget* window) {
        return window->isVisible() && !window->isMinimized() && window->isWindow() &&
               !(window->windowFlags() & Qt::Popup) && !(window->windowFlags() & Qt::ToolTip);
    });
}

void AppDelegate::checkGate()
{
    // The gate is null until launch has made it; a call before that does nothing.
    if (auto* gate = app_.gate()) gate->check(false);
}

void AppDelegate::followVisibility()
{
    visibility_.windowsShown(hasVisibleWindow());
}

} // namespace Korvane
