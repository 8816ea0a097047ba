// How a copy of a local file is saved through a save dialog.

#include "Korvane/Messages/FileCopySaving.h"

#include "Korvane/FileRules/FileSaving.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>

namespace Korvane {

// Finds the type a file's name stands for and uses it to narrow the save dialog. Only the
// extension is looked at, so the file's contents play no part. The dialog comes first, then the
// copy to the chosen path.
QStringList saveFileCopyTypes(const QString& file)
{
    const auto type = QMimeDatabase().mimeTypeForFile(QFileInfo(file).fileName(), QMimeDatabase::MatchExtension);
    // The default type means no match, and filtering by it would say nothing about the file.
    if (!type.isValid() || type.isDefault()) return {};
    return {type.name()};
}

void saveFileCopy(const QString& file, QWidget* parent)
{
    QFileDialog dialog(parent, QString(), saveDialogFolder() + u'/' + QFileInfo(file).fileName());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (const auto types = saveFileCopyTypes(file); !types.isEmpty()) dialog.setMimeTypeFilters(types);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    if (!saveFileCopy(file, dialog.selectedFiles().first())) QApplication::beep();
}

} // namespace Korvane
