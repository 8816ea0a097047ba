// The application's one settings window.

#pragma once

#include "Korvane/Settings/DesktopDiagnostics.h"
#include "Korvane/Settings/SettingsTabs.h"
#include "Korvane/Widgets/NoticeBanner.h"

#include <QLabel>
#include <QPointer>
#include <QTabWidget>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTimer;
class QVBoxLayout;

namespace CloudBackend {
class AppCheck;
}

namespace DesktopCore {
class UserDefaults;
}

namespace Korvane {

class AppUpdater;
class MinimumAppVersionGate;
class DesktopActivity;
class DesktopSession;
class L10n;
class SettingsModel;

// The application's one settings window, beside the main window and not modal. It shows the tabs
// of the signed-in user whose workspace is open, or a placeholder; it follows sign-in, sign-out,
// the interface mode and the language while it stays open.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    struct Environment {
        DesktopSession* session = nullptr;
        L10n* l10n = nullptr;
        std::shared_ptr<DesktopCore::UserDefaults> defaults;
        QPointer<DesktopActivity> activity;
        // Applies "native.appearance" to the application's windows.
        std::function<void()> applyAppearance;
        // Shows the main window and gives it the focus.
        std::function<void()> showMainWindow;
        // The backend's device attestation, which the advanced tab checks; none reads as unavailable.
        std::shared_ptr<CloudBackend::AppCheck> appCheck;
        // The application's updater, for the advanced tab's update check; none hides it.
        QPointer<AppUpdater> updater;
        // The forced-update gate: while it holds a requirement the update screen stands in for the
        // tabs, as in the main window. None shows the tabs always.
        QPointer<MinimumAppVersionGate> gate;
    };

    // The tabs this window has views for.
    static const std::vector<SettingsTab>& builtTabs();

    // The application's environment for the window `open` makes.
    static void install(Environment environment);
    // Makes the one window on first use, then shows and raises it; none before `install`.
    static SettingsView* open();
    static SettingsView* current();
    // What the advanced tab checks, for the installed environment (the support screen checks the
    // same); the process's alone before `install`.
    static DesktopDiagnostics::Environment installedDiagnosticsEnvironment();

    explicit SettingsView(Environment environment, QWidget* parent = nullptr);
    ~SettingsView() override;

    // None while the placeholder shows.
    QTabWidget* tabs() const { return tabs_; }
    const std::vector<SettingsTab>& shownTabs() const { return shown_; }
    QLabel* notice() const { return notice_ ? notice_->text() : nullptr; }
    NoticeBanner* noticeBanner() const { return notice_; }

private:
    // The tabs and the notice bar, made anew each time the forced-update gate opens.
    QWidget* makeBody();
    bool hasBody() const;
    void follow();
    void build(SettingsModel* model);
    void showNotice();
    void fitTo(SettingsTabs::Size size);
    // Moves the window to the centre of `from` (the screen without one), within the screen's free area.
    void placeOver(const QWidget* from);
    DesktopDiagnostics::Environment diagnosticsEnvironment() const;

    Environment environment_;
    // Gone (or taken out of the window) while the update screen shows.
    QPointer<QWidget> body_;
    QVBoxLayout* layout_ = nullptr;
    QPointer<QWidget> content_;
    QPointer<QTabWidget> tabs_;
    QPointer<NoticeBanner> notice_;
    QTimer* noticeTimer_ = nullptr;
    // The notice the timer clears when it runs out.
    std::optional<std::string> timedNotice_;
    QPointer<SettingsModel> model_;
    std::vector<SettingsTab> shown_;
    bool placeholder_ = false;
};

} // namespace Korvane
