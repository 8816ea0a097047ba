// How a made export is saved where the person chose and then opened.

#include "Korvane/Messages/ExportedFileSaving.h"

#include "Korvane/FileRules/FileSaving.h"
#include "Korvane/Localisation/L10n.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

namespace Korvane {

namespace {

// Takes a made export from its local file to a chosen place and opens the copy there. The place
// comes from the caller's callback or the built-in dialog, then passes through the extension rule
// before the copy is made. The dialog's filter and that rule put the same question to the MIME
// database, so they agree on whether the format's type is known. Cancelling and a failed copy both
// return no path, and only the latter beeps.
QString extensionOf(HistoryExportFormat format)
{
    const auto extension = exportExtension(format);
    return QString::fromLatin1(extension.data(), qsizetype(extension.size()));
}

std::optional<QString> saveDialog(QWidget* parent, const QString& name, HistoryExportFormat format)
{
    QFileDialog dialog(parent, QString::fromStdString(L10n::shared().text("MESSAGE.EXPORT")), saveDialogFolder() + u'/' + name);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const auto extension = extensionOf(format);
    // The format's type where the system knows it, else its extension.
    const auto type = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    // Qt answers an unknown extension with its default type, application/octet-stream, which says
    // nothing about the format, so that case filters by extension instead.
    if (type.isValid() && !type.isDefault()) dialog.setMimeTypeFilters({type.name()});
    else dialog.setNameFilter(QStringLiteral("*.") + extension);
    dialog.setDefaultSuffix(extension);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
}

} // namespace

std::expected<QString, QString> saveExportCopy(const std::filesystem::path& local, const QString& destination)
{
    if (auto saved = saveFileCopy(QString::fromStdString(local.string()), destination); !saved) return std::unexpected(saved.error());
    return destination;
}

QString allowedExportLocation(const QString& chosen, HistoryExportFormat format)
{
    const auto extension = extensionOf(format);
    const auto type = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) return chosen;
    // If the extension is "pdf", "notes.PDF" stays as it is, while "notes" becomes "notes.pdf" and
    // "notes.txt" becomes "notes.txt.pdf".
    if (QFileInfo(chosen).suffix().compare(extension, Qt::CaseInsensitive) == 0) return chosen;
    return chosen + u'.' + extension;
}

std::optional<QString> saveExportedFile(const std::filesystem::path& local, const QString& proposedName,
                                        HistoryExportFormat format, const ExportedFileServices& services)
{
    const auto destination = services.chooseDestination ? services.chooseDestination(proposedName, format)
                                                        : saveDialog(services.dialogParent, proposedName, format);
    // An empty path counts as cancelled; otherwise the extension rule could turn it into a bare
    // ".pdf".
    if (!destination || destination->isEmpty()) return std::nullopt;
    const auto saved = saveExportCopy(local, allowedExportLocation(*destination, format));
    if (!saved) {
        QApplication::beep();
        return std::nullopt;
    }
    // Opens the copy under its final name, including an appended extension, so edits made there do
    // not touch the local export.
    if (services.openFile) services.openFile(*saved);
    else QDesktopServices::openUrl(QUrl::fromLocalFile(*saved));
    return *saved;
}

} // namespace Korvane
