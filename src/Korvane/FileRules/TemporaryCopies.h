// The private cache folder of local copies of message files, and the folder a save dialog opens in.

#pragma once

#include <QByteArray>
#include <QString>

#include <expected>

namespace Korvane {

// Local copies of downloaded message files (previews, exports). They live in one folder of the
// user's cache that only the user can enter (0700), each file readable by the user alone (0600),
// and the folder is emptied at start and at sign-out. Nothing here opens a file.
class TemporaryCopies {
public:
    // `folder` is the cache folder to use, normally `defaultFolder()`.
    explicit TemporaryCopies(QString folder);

    // "$XDG_CACHE_HOME/<data folder name>/message-files".
    static QString defaultFolder(const QString& dataFolderName);

    // Removes every copy; the folder itself stays.
    void clean();

    const QString& folder() const { return m_folder; }

private:
    QString m_folder;
};

// Saves a copy of `source` at `destination`. An existing regular file there is replaced (through
// a temporary file and a rename, so a failed copy leaves it intact); a folder, or anything else
// that is not a regular file, is never removed and the save is refused.
std::expected<void, QString> saveFileCopy(const QString& source, const QString& destination);

// Where a save dialog opens: the user's documents folder, or the home folder where there is none
// (a dialog given a missing folder would open wherever the process happens to run).
QString saveDialogFolder();

} // namespace Korvane
