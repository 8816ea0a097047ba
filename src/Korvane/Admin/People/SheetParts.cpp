// What the console's editor sheets share: the heading, the sheet's setup and the foot with the error and buttons.

#include "Korvane/Admin/People/SheetParts.h"

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"

#include <QDialog>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane::Admin {

QLabel* sheetHeading(const QString& title, QWidget* parent)
{
    auto* heading = new QLabel(title, parent);
    auto font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    heading->setFont(font);
    return heading;
}

QVBoxLayout* beginEditorSheet(QDialog& sheet, const QString& name, const QString& title)
{
    sheet.setObjectName(name);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.setMinimumSize(460, 360);
    sheet.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&sheet);
    layout->addWidget(sheetHeading(title, &sheet));
    return layout;
}

EditorFoot addEditorFoot(QVBoxLayout& layout, QDialog& sheet, const L10n& l10n, NativeAdminModel* model)
{
    EditorFoot foot;
    foot.error = new ConsoleMessageLine(Appearance::Tone::error, QStringLiteral("editorError"), &sheet);
    // Under the heading, above the form.
    layout.insertWidget(std::min(1, layout.count()), foot.error);
    if (sheet.width() < 520) sheet.resize(520, std::max(sheet.height(), 360));
    auto* bar = new QHBoxLayout;
    auto* spinner = new QProgressBar(&sheet);
    spinner->setObjectName(QStringLiteral("editorBusy"));
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(40, 6);
    spinner->hide();
    bar->addWidget(spinner);
    if (model) {
        model->setError(std::nullopt);
        model->setNotice(std::nullopt);
        // While the model works the form takes no input; afterwards exactly the fields it locked open
        // again (a field the editor keeps locked, such as an account's address, stays locked).
        const auto follow = [spinner, model, form = &sheet] {
            const bool busy = model->busy();
            spinner->setVisible(busy);
            for (auto* input : form->findChildren<QWidget*>()) {
                const bool field = qobject_cast<QLineEdit*>(input) || qobject_cast<QComboBox*>(input) ||
                                   qobject_cast<QCheckBox*>(input) || qobject_cast<QAbstractSpinBox*>(input) ||
                                   qobject_cast<QPlainTextEdit*>(input) || qobject_cast<QListWidget*>(input);
                if (!field) continue;
                if (busy && input->isEnabled()) {
                    input->setEnabled(false);
                    input->setProperty("lockedWhileBusy", true);
                } else if (!busy && input->property("lockedWhileBusy").toBool()) {
                    input->setEnabled(true);
                    input->setProperty("lockedWhileBusy", QVariant());
                }
            }
        };
        QObject::connect(model, &NativeAdminModel::busyChanged, spinner, follow);
        // An editor opened while the model already works starts locked, with its indicator.
        if (model->busy()) follow();
    }
    // Cancel then Save, whatever order the desktop's dialog layout would give them.
    auto* cancel = new QPushButton(qt(l10n.text("COMMON.CANCEL")), &sheet);
    cancel->setObjectName(QStringLiteral("editorCancel"));
    foot.save = new QPushButton(qt(l10n.text("COMMON.SAVE")), &sheet);
    foot.save->setObjectName(QStringLiteral("editorSave"));
    foot.save->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, &sheet, &QDialog::reject);
    bar->addStretch(1);
    bar->addWidget(cancel);
    bar->addWidget(foot.save);
    layout.addLayout(bar);
    return foot;
}

AdminResult<NativeAdminModel::Apply> savedWithNotice(const AdminResult<void>& written, std::string notice)
{
    if (!written) return std::unexpected(written.error());
    return [notice = std::move(notice)](NativeAdminModel& model) { model.setNotice(notice); };
}

void showModelError(ConsoleMessageLine& error, const NativeAdminModel* model)
{
    error.setMessage(model ? model->error() : std::nullopt);
}

} // namespace Korvane::Admin
