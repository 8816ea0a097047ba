// How the accounts table's export sheet is laid out and kept open while it works.

#include "Korvane/Admin/Accounts/AccountExportSheet.h"

#include "Korvane/Localisation/L10n.h"

#include <QPushButton>

namespace Korvane::Admin {

AccountExportSheet::AccountExportSheet(NativeAdminModel& model, L10n& l10n, NativeAccountBulkView::FileServiceFactory files,
                                       QWidget* parent, std::filesystem::path root)
    : AdminSheet(QString::fromStdString(l10n.text("MESSAGE.EXPORT")), new NativeAccountBulkView(model, l10n, std::move(files), nullptr, std::move(root)),
                 l10n, parent)
{
    setObjectName(QStringLiteral("accountExport"));
    auto* close = closeButton();
    close->setObjectName(QStringLiteral("closeExport"));
    connect(view(), &NativeAccountBulkView::lockedChanged, this, [close](bool locked) { close->setVisible(!locked); });
    close->setVisible(!view()->property("locked").toBool());
}

void AccountExportSheet::reject()
{
    // Nothing leaves while a load, an export or a change runs.
    if (view()->property("locked").toBool()) return;
    QDialog::reject();
}

} // namespace Korvane::Admin
