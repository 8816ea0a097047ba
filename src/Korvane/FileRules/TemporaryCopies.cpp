// How the private folder of message file copies is found and emptied.

#include "Korvane/FileRules/TemporaryCopies.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

namespace Korvane {

// Holds the folder path it is given and deletes what lies in it on request; construction neither
// creates nor checks the folder, and a missing one makes the clean-up do nothing.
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
    // A folder that is itself a link is left alone, so nothing is deleted through it.
    if (!info.isDir() || info.isSymLink())
        return;
    for (const QFileInfo& entry : folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // A link to a folder is removed as a link, without descending into its target.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
}

} // namespace Korvane
