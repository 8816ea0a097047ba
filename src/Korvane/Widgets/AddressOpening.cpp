#include "Korvane/Widgets/AddressOpening.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace Korvane {

namespace {

std::function<bool(const QUrl&)>& opener()
{
    static std::function<bool(const QUrl&)> installed;
    return installed;
}

} // namespace

void setAddressOpener(std::function<bool(const QUrl&)> replacement) { opener() = std::move(replacement); }

bool openAddress(const QUrl& address, QWidget* parent, const AddressTexts& texts)
{
    if (opener() ? opener()(address) : QDesktopServices::openUrl(address)) return true;
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("noBrowserDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    auto* message = new QLabel(texts.noBrowser, dialog);
    message->setWordWrap(true);
    layout->addWidget(message);
    auto* row = new QHBoxLayout;
    auto* shown = new QLineEdit(address.toString(QUrl::FullyEncoded), dialog);
    shown->setObjectName(QStringLiteral("noBrowserAddress"));
    shown->setReadOnly(true);
    shown->setMinimumWidth(std::min(560, shown->fontMetrics().horizontalAdvance(shown->text()) + 24));
    shown->setCursorPosition(0);
    row->addWidget(shown, 1);
    auto* copy = new QPushButton(texts.copy, dialog);
    copy->setObjectName(QStringLiteral("noBrowserCopy"));
    QObject::connect(copy, &QPushButton::clicked, shown, [shown] { QGuiApplication::clipboard()->setText(shown->text()); });
    row->addWidget(copy);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(texts.close, QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog->open();
    return false;
}

} // namespace Korvane
