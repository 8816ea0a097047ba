// The application object: the session, the local runtime, the translator and the main window of one run.

#pragma once

#include "DesktopCore/UserDefaults.h"
#include "Korvane/App/RootView.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

namespace Korvane {

class AppDelegate;
class DesktopActivity;
class DestinationRegistry;
class DesktopSession;
class L10n;
class MinimumAppVersionGate;
class RuntimeHost;
class SingleInstanceService;
class WindowFrameAutosave;

// The application: one sign-in session, one local runtime and the translator for the whole run,
// and the main window, which shows the root view.
class KorvaneApp : public QObject {
    Q_OBJECT

public:
    static constexpr const char* mainWindowName = "KorvaneMainWindow";
    static constexpr int defaultWidth = 1280;
    static constexpr int defaultHeight = 820;
    static constexpr int minimumWidth = 900;
    static constexpr int minimumHeight = 600;

    struct Options {
        // Grab the window to this PNG file once the sign-in screen is on it, then quit.
        std::optional<QString> screenshot;
        // Print "first paint" once the window has painted, then quit.
        bool quitAfterFirstPaint = false;
        // Addresses the application was opened with.
        QStringList urls;
        // The destinations whose screens the program brings (the administration console).
        std::shared_ptr<const DestinationRegistry> destinations;
    };

    explicit KorvaneApp(Options options, QObject* parent = nullptr);
    ~KorvaneApp() override;

    // Sets up everything and shows the window; the result is the process's exit status when the
    // application cannot start.
    std::optional<int> launch(std::shared_ptr<SingleInstanceService> instance);

    // Shows the main window (made anew when it was closed) and brings it to the front.
    void reopen();
    // A message from a later copy of the application: "reopen" or "open <address>".
    void receive(const QString& message);

    DesktopSession* session() const { return session_.get(); }
    RuntimeHost* runtime() const { return runtime_.get(); }
    MinimumAppVersionGate* gate() const { return gate_.get(); }
    QWidget* mainWindow() const { return window_; }
    RootView* rootView() const { return root_; }

    // The window title: the product name and " Desktop".
    static QString windowTitle();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeWindow();
    void startRuntime();
    DesktopActivity* activity();
    void applyAppearance();
    void watchForScreenshot();
    void fail(const QString& reason);

    Options options_;
    std::shared_ptr<DesktopCore::UserDefaults> defaults_;
    std::unique_ptr<AppDelegate> delegate_;
    std::unique_ptr<DesktopSession> session_;
    std::unique_ptr<RuntimeHost> runtime_;
    std::unique_ptr<MinimumAppVersionGate> gate_;
    std::shared_ptr<SingleInstanceService> instance_;
    L10n* l10n_ = nullptr;
    QPointer<QWidget> window_;
    QPointer<RootView> root_;
    bool painted_ = false;
    bool grabbed_ = false;
    bool runtimeStarted_ = false;
    QPointer<DesktopActivity> activity_;
};

} // namespace Korvane
