// The sidebar's support place.

#pragma once

#include "Korvane/Settings/DesktopDiagnostics.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace Korvane {

class L10n;
class WorkspaceModel;

// The sidebar's support place: the edition's support contact (e-mail and telephone, as the
// deployment names them) and the connection checks with the support bundle a person attaches to a
// question. Support tickets themselves are not part of this client.
class SupportScreen : public QWidget {
    Q_OBJECT

public:
    // The file to save the support bundle as; none: cancelled. None given: a save panel.
    using BundleFile = std::function<std::optional<std::filesystem::path>(const QString& suggestedName)>;

    SupportScreen(WorkspaceModel& workspace, const L10n& l10n, DesktopDiagnostics::Environment environment,
                  BundleFile bundleFile = {}, QWidget* parent = nullptr);

    DesktopDiagnostics& diagnostics() { return *diagnostics_; }
    void runDiagnostics();
    void exportSupportBundle();
    QLabel* noticeLabel() const { return notice_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void drawChecks();

    WorkspaceModel& workspace_;
    const L10n& l10n_;
    BundleFile bundleFile_;
    DesktopDiagnostics* diagnostics_ = nullptr;
    QVBoxLayout* checkRows_ = nullptr;
    QLabel* notice_ = nullptr;
};

} // namespace Korvane
