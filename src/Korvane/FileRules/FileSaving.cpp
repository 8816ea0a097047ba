// How a copy is saved where the user chose without harming what lies there, and where a save dialog opens.

#include "Korvane/FileRules/FileSaving.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <sys/stat.h>

namespace Korvane {

// Copies the source block by block into a QSaveFile, which holds the data in a temporary file
// until commit, so every return before that leaves the destination as it was. The target's type is
// checked before either file is opened, and each failure comes back as a message naming the path
// concerned. The folder helper is independent of the copy.
std::expected<void, QString> saveFileCopy(const QString& source, const QString& destination)
{
    const QFileInfo target(destination);
    // exists() follows links and is false for a dangling one, hence the separate link test.
    if (target.exists() || target.isSymLink()) {
        // lstat looks at the link itself, so even a link to a regular file is refused.
        struct stat status {};
        if (::lstat(QFile::encodeName(destination).constData(), &status) != 0 || !S_ISREG(status.st_mode))
            return std::unexpected(destination + QStringLiteral(" is not a regular file; it is left alone"));
    }
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        return std::unexpected(QStringLiteral("cannot read ") + source);
    QSaveFile output(destination);
    if (!output.open(QIODevice::WriteOnly))
        return std::unexpected(QStringLiteral("cannot write ") + destination);
    while (!input.atEnd()) {
        const QByteArray chunk = input.read(1 << 20);
        if (chunk.isEmpty() && input.error() != QFile::NoError)
            break;
        if (output.write(chunk) != chunk.size()) {
            output.cancelWriting();
            return std::unexpected(QStringLiteral("cannot write ") + destination);
        }
    }
    if (input.error() != QFile::NoError) {
        output.cancelWriting();
        return std::unexpected(QStringLiteral("cannot read ") + source);
    }
    // Only the commit puts the copy in place.
    if (!output.commit())
        return std::unexpected(QStringLiteral("cannot write ") + destination);
    return {};
}

QString saveDialogFolder()
{
    const auto documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return QDir::homePath();
}

} // namespace Korvane
