#pragma once

#include "Korvane/Admin/Accounts/AdminAccounts.h"

#include <QDialog>

#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

// The CSV export of the selected accounts in a sheet: the count, the export button, and once the
// file is written its path with Copy path, Save as… and Open. The file goes with the sheet.
class AccountExportSheet : public QDialog {
    Q_OBJECT

public:
    AccountExportSheet(NativeAdminModel& model, std::vector<AdminAccount> rows, L10n& l10n, QWidget* parent = nullptr,
                       std::filesystem::path root = AccountExportFile::defaultRoot());

    AccountExport& exporter() const { return *export_; }
    QPushButton* exportButton() const { return exportButton_; }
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
    QProgressBar* progress_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* fileRow_ = nullptr;
    QLineEdit* path_ = nullptr;
};

} // namespace Korvane::Admin
