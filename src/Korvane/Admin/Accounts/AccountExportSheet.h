// The accounts table's export sheet.

#pragma once

#include "Korvane/Admin/Accounts/NativeAccountBulkView.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

// The accounts table's export sheet: the bulk actions and export screen for the model alone, which
// loads and ticks the accounts itself. While it loads, exports or the console works, it cannot be
// closed (the close button hides, Escape waits).
class AccountExportSheet : public QDialog {
    Q_OBJECT

public:
    AccountExportSheet(NativeAdminModel& model, L10n& l10n, NativeAccountBulkView::FileServiceFactory files = {},
                       QWidget* parent = nullptr, std::filesystem::path root = AccountExportFile::defaultRoot());

    NativeAccountBulkView* view() const { return view_; }
    AccountExport& exporter() const { return view_->exporter(); }
    QPushButton* exportButton() const { return view_->exportButton(); }
    QComboBox* formatPicker() const { return view_->formatPicker(); }
    FilePreviewDialog* preview() const { return view_->preview(); }
    QLineEdit* pathField() const { return view_->pathField(); }
    QLabel* errorLabel() const { return view_->errorLabel(); }
    QPushButton* closeButton() const { return close_; }
    bool saveTo(const QString& target) { return view_->saveTo(target); }

    void reject() override;

private:
    NativeAccountBulkView* view_ = nullptr;
    QPushButton* close_ = nullptr;
};

} // namespace Korvane::Admin
