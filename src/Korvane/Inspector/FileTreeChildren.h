// One level of the files panel's folder tree.

#pragma once

#include <QFileInfo>
#include <QString>
#include <QUrl>

#include <functional>
#include <string>
#include <vector>

namespace Korvane {

// One level of the files panel's tree: the entries of `directory`, read each time the level is
// built. `root` (the top folder), `showHidden` and `open` are the same for every level; `open`
// hears a chosen file's path from the top folder ("/reports/q1.xlsx").
struct FileTreeChildren {
    static constexpr int rowsPerLevel = 1000;

    QUrl directory;
    QUrl root;
    bool showHidden = false;
    std::function<void(const std::string&)> open;

    // The folder's own entries, folders first, then names as people sort them; the first 1000.
    // None when the folder cannot be read.
    std::vector<QFileInfo> entries() const;
    // The level an expanded folder shows: its own entries, the rest handed down.
    FileTreeChildren within(const QFileInfo& folder) const;
    // Calls `open` with the file's path from the top folder, links resolved in both.
    void choose(const QFileInfo& file) const;

    // A folder row opens to the next level; a link, even to a folder, is a file row.
    static bool isFolder(const QFileInfo& entry);
    // Whether one name comes before another as people sort them: case aside, runs of digits by
    // their value (file2 before file10).
    static bool namedBefore(const QString& left, const QString& right);
};

} // namespace Korvane
