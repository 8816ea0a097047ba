#pragma once

#include "Korvane/Admin/Accounts/AdminAccounts.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"
#include "Korvane/Messages/FilePreviewDialog.h"

#include <QPointer>

#include <vector>

namespace Korvane {

class L10n;
class NativeFileService;
}

namespace Korvane::Admin {

// The export of the selected accounts in a sheet: the count, the format picker and the export
// button; a CSV once written shows its path with Copy path, Save as… and Open, and goes with the
// sheet; a document the backend made opens in the preview through the file service.
class AccountExportSheet : public QDialog {
    Q_OBJECT

public:
    AccountExportSheet(NativeAdminModel& model, std::vector<AdminAccount> rows, L10n& l10n, QWidget* parent = nullptr,
                       std::filesystem::path root = AccountExportFile::defaultRoot());
    ~AccountExportSheet() override;

    AccountExport& exporter() const { return *export_; }
    QPushButton* exportButton() const { return exportButton_; }
    QComboBox* formatPicker() const { return formats_; }
    // The file service for a document's preview (none: documents are made but not shown).
    void setFileService(NativeFileService* files);
    FilePreviewDialog* preview() const { return preview_; }
    QLineEdit* pathField() const { return path_; }
    QLabel* errorLabel() const { return error_; }
    // Copies the written file to `target` (replacing it), private to the user; false on failure.
    bool saveTo(const QString& target);

private:
    void sync();
    QString text(std::string_view key) const;

    std::vector<AdminAccount> rows_;
    L10n& l10n_;
    AccountExport* export_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QComboBox* formats_ = nullptr;
    QPointer<NativeFileService> files_;
    QPointer<FilePreviewDialog> preview_;
    QProgressBar* progress_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* fileRow_ = nullptr;
    QLineEdit* path_ = nullptr;
};

} // namespace Korvane::Admin
