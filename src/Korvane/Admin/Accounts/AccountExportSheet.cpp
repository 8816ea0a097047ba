// How the accounts table's export sheet is laid out and kept open while it works.

#include "Korvane/Admin/Accounts/AccountExportSheet.h"

#include "Korvane/Localisation/L10n.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace Korvane::Admin {

AccountExportSheet::AccountExportSheet(NativeAdminModel& model, L10n& l10n, NativeAccountBulkView::FileServiceFactory files,
                                       QWidget* parent, std::filesystem::path root)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("accountExport"));
    setWindowTitle(QString::fromStdString(l10n.text("MESSAGE.EXPORT")));
    // The size of the console's other sheets, so the list, a long file path and the buttons fit.
    setMinimumSize(620, 460);
    resize(720, 600);
    auto* layout = new QVBoxLayout(this);
    view_ = new NativeAccountBulkView(model, l10n, std::move(files), this, std::move(root));
    layout->addWidget(view_, 1);
    auto* buttons = new QDialogButtonBox(this);
    close_ = buttons->addButton(QString::fromStdString(l10n.text("COMMON.CLOSE")), QDialogButtonBox::RejectRole);
    close_->setObjectName(QStringLiteral("closeExport"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    connect(view_, &NativeAccountBulkView::lockedChanged, this, [this](bool locked) { close_->setVisible(!locked); });
    close_->setVisible(!view_->property("locked").toBool());
}

void AccountExportSheet::reject()
{
    // Nothing leaves while a load, an export or a change runs.
    if (view_->property("locked").toBool()) return;
    QDialog::reject();
}

} // namespace Korvane::Admin
