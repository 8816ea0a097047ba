// The main window's content by the session's phase.

#pragma once

#include "Korvane/Edition/NativeBrand.h"

#include "DesktopCore/UserDefaults.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QVBoxLayout;

namespace Korvane {

class DesktopActivity;
class DestinationRegistry;

class DesktopSession;
class L10n;
class LoginView;
class MainWindow;
class RuntimeHost;

// The main window's content by the session's phase: a progress indicator while launching, the
// sign-in screen while signed out or signing in, the workspace once signed in.
class RootView : public QWidget {
    Q_OBJECT

public:
    enum class Content { progress, login, workspace, empty };

    // `destinations`: the screens the program brings for sidebar destinations, handed to every signed-in window.
    RootView(DesktopSession& session, RuntimeHost* runtime, L10n& l10n,
             std::shared_ptr<DesktopCore::UserDefaults> defaults, NativeBrand brand,
             std::shared_ptr<const DestinationRegistry> destinations = {}, QWidget* parent = nullptr);

    Content content() const { return content_; }
    // The desktop's notifications, handed to every signed-in window made from now on.
    void setActivity(DesktopActivity* activity);
    LoginView* loginView() const;
    MainWindow* mainWindow() const;
    // The runtime comes later (its data key is still being read): a signed-in account waits for it
    // behind the progress indicator, the sign-in screen does not.
    void awaitRuntime();
    void setRuntime(RuntimeHost* runtime);

Q_SIGNALS:
    // The content changed (a new screen is in place).
    void contentChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void phaseChanged();
    void render();
    void replace(QWidget* widget, Content content);

    DesktopSession& session_;
    RuntimeHost* runtime_;
    bool awaitingRuntime_ = false;
    L10n& l10n_;
    std::shared_ptr<DesktopCore::UserDefaults> defaults_;
    NativeBrand brand_;
    QVBoxLayout* layout_ = nullptr;
    QPointer<QWidget> current_;
    Content content_ = Content::empty;
    std::string identity_;
    QPointer<DesktopActivity> activity_;
    std::shared_ptr<const DestinationRegistry> destinations_;
};

} // namespace Korvane
