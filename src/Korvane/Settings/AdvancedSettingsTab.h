// The settings window's advanced tab.

#pragma once

#include "Korvane/Localisation/TranslationCatalogs.h"
#include "Korvane/Settings/DesktopDiagnostics.h"

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace Korvane {

class AppUpdater;
class L10n;
class SettingsModel;
class WorkspaceModel;

// The settings window's advanced tab: warnings about the device policy and the local store, the
// local runtime and the connection chain with their checks and restart, the optional tools, the
// two exports, the former application's data folder and the version with the update check.
class AdvancedSettingsTab : public QWidget {
    Q_OBJECT

public:
    struct Panels {
        // The file to save the support bundle as, from a save panel; none: cancelled.
        std::function<std::optional<std::filesystem::path>(const QString& suggestedName)> bundleFile;
        // The folder to export the local data into; none: cancelled.
        std::function<std::optional<std::filesystem::path>()> exportFolder;
    };

    AdvancedSettingsTab(WorkspaceModel& workspace, SettingsModel& model, const L10n& l10n, DesktopDiagnostics::Environment environment,
                        QPointer<AppUpdater> updater, Panels panels = {}, QWidget* parent = nullptr);

    DesktopDiagnostics& diagnostics() { return *diagnostics_; }
    void runDiagnostics();
    void restartRuntime();
    void exportSupportBundle();
    void exportLocalData();

protected:
    // Each time the tab comes on screen it runs the checks; leaving the screen cancels that run.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Draws the sections whose rows follow the diagnostics, the runs and the updater.
    void draw();
    void warningSection();
    void runtimeStatusSection();
    void toolsSection();
    void exportsSection();
    void formerDataSection();
    void versionSection();
    QString text(std::string_view key, const TranslationParameters& parameters = {}) const;
    void notice(std::string_view key);

    WorkspaceModel& workspace_;
    QPointer<SettingsModel> model_;
    const L10n& l10n_;
    QPointer<AppUpdater> updater_;
    Panels panels_;
    DesktopDiagnostics* diagnostics_ = nullptr;
    DesktopCore::CancellationToken shownRun_;
    QVBoxLayout* form_ = nullptr;
    QVBoxLayout* statusRows_ = nullptr;
    QVBoxLayout* toolRows_ = nullptr;
    QVBoxLayout* exportRows_ = nullptr;
    QVBoxLayout* versionRows_ = nullptr;
};

} // namespace Korvane
