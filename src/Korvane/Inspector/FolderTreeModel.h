// The chat's folder as the inspector's files panel lists it.

#pragma once

#include "Korvane/Inspector/FileTreeChildren.h"

#include <QStandardItemModel>

#include <string>

namespace Korvane {

// The rows of the files panel's tree: each level is a `FileTreeChildren`, the top one for the
// folder itself, the next built and read each time a folder is opened. A link is a file row, never
// opened, so the tree stays inside the folder. Nothing watches the folder: what changed shows when a
// level is read again (refresh, the hidden-files switch, reopening a folder).
class FolderTreeModel final : public QStandardItemModel {
    Q_OBJECT

public:
    enum class Kind { folder, file, empty, pending };

    // `top`: the folder's own level; `emptyText`: the line an opened folder without entries shows.
    FolderTreeModel(FileTreeChildren top, QString emptyText, QObject* parent = nullptr);

    void setShowHidden(bool show);
    // Lists the folder anew; every opened folder closes.
    void reload();
    // Lists a folder each time it is opened.
    void opened(const QModelIndex& index);
    // A file row's choice: its level's `open` hears the file's path from the top folder.
    void choose(const QModelIndex& index) const;

    Kind kind(const QModelIndex& index) const;
    QString path(const QModelIndex& index) const;

    // The symbol before a file's name, by its extension.
    static std::string fileSymbol(const std::string& name);

private:
    void fill(QStandardItem* parent, const FileTreeChildren& level);

    FileTreeChildren top_;
    QString emptyText_;
};

} // namespace Korvane
