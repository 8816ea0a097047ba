// How the private folder of message file copies is found and emptied, and where a save dialog opens.

#include "Korvane/FileRules/TemporaryCopies.h"

#include "Korvane/FileRules/FileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <sys/stat.h>

namespace Korvane {

TemporaryCopies::TemporaryCopies(QString folder) : m_folder(std::move(folder)) {}

QString TemporaryCopies::defaultFolder(const QString& dataFolderName)
{
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return cache + u'/' + dataFolderName + QStringLiteral("/message-files");
}

void TemporaryCopies::clean()
{
    QDir folder(m_folder);
    const QFileInfo info(m_folder);
    if (!info.isDir() || info.isSymLink())
        return;
    for (const QFileInfo& entry : folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
}

std::expected<void, QString> saveFileCopy(const QString& source, const QString& destination)
{
    const QFileInfo target(destination);
    if (target.exists() || target.isSymLink()) {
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
