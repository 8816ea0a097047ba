// The accounts table's export sheet.

#pragma once

#include "Korvane/Admin/Accounts/NativeAccountBulkView.h"
#include "Korvane/Admin/Shell/AdminSheets.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

// The accounts table's export sheet: the bulk actions and export screen for the model alone, which
// loads and ticks the accounts itself. While it loads, exports or the console works, it cannot be
// closed (the close button hides, Escape waits).
class AccountExportSheet : public AdminSheet {
    Q_OBJECT

public:
    AccountExportSheet(NativeAdminModel& model, L10n& l10n, NativeAccountBulkView::FileServiceFactory files = {},
                       QWidget* parent = nullptr, std::filesystem::path root = AccountExportFile::defaultRoot());

    NativeAccountBulkView* view() const { return static_cast<NativeAccountBulkView*>(content()); }
    AccountExport& exporter() const { return view()->exporter(); }
    QPushButton* exportButton() const { return view()->exportButton(); }
    QComboBox* formatPicker() const { return view()->formatPicker(); }
    FilePreviewDialog* preview() const { return view()->preview(); }
    QLineEdit* pathField() const { return view()->pathField(); }
    QLabel* errorLabel() const { return view()->errorLabel(); }
    bool saveTo(const QString& target) { return view()->saveTo(target); }

    void reject() override;
};

} // namespace Korvane::Admin
