#pragma once

#include "Korvane/Settings/DesktopDiagnostics.h"
#include "Korvane/Settings/SettingsTabs.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QTabWidget;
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
class DesktopActivity;
class DesktopSession;
class L10n;
class SettingsModel;

// The application's one settings window, beside the main window and not modal. It shows the tabs
// of the signed-in user whose workspace is open, or a placeholder; it follows sign-in, sign-out,
// the interface mode and the language while it stays open.
class SettingsWindow : public QWidget {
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
    };

    // The tabs this window has views for.
    static const std::vector<SettingsTabs::Tab>& builtTabs();

    // The application's environment for the window `open` makes.
    static void install(Environment environment);
    // Makes the one window on first use, then shows and raises it; none before `install`.
    static SettingsWindow* open();
    static SettingsWindow* current();
    // What the advanced tab checks, for the installed environment (the support screen checks the
    // same); the process's alone before `install`.
    static DesktopDiagnostics::Environment installedDiagnosticsEnvironment();

    explicit SettingsWindow(Environment environment, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    // None while the placeholder shows.
    QTabWidget* tabs() const { return tabs_; }
    const std::vector<SettingsTabs::Tab>& shownTabs() const { return shown_; }
    QLabel* notice() const { return notice_; }

private:
    void follow();
    void build(SettingsModel* model);
    void showNotice();
    void fitTo(SettingsTabs::Size size);
    // Moves the window to the centre of `from` (the screen without one), within the screen's free area.
    void placeOver(const QWidget* from);
    DesktopDiagnostics::Environment diagnosticsEnvironment() const;

    Environment environment_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* content_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QWidget* noticeBar_ = nullptr;
    QLabel* notice_ = nullptr;
    QTimer* noticeTimer_ = nullptr;
    QPointer<SettingsModel> model_;
    std::vector<SettingsTabs::Tab> shown_;
    bool placeholder_ = false;
};

} // namespace Korvane
