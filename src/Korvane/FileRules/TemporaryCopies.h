// The private cache folder of local copies of message files.

#pragma once

#include <QString>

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

} // namespace Korvane
