// The chat's folder as the inspector's files panel lists it.

#pragma once

#include <QFileInfo>
#include <QStandardItemModel>

#include <string>
#include <vector>

namespace Korvane {

// The chat's folder as the files panel lists it: one level at a time, read each time a folder is
// opened, folders first and names as people sort them, at most 1000 entries a level. A link is a
// file row, never opened, so the tree stays inside the folder. Nothing watches the folder: what
// changed shows when a level is read again (refresh, the hidden-files switch, reopening a folder).
class FolderTreeModel final : public QStandardItemModel {
    Q_OBJECT

public:
    static constexpr int rowsPerFolder = 1000;
    enum class Kind { folder, file, empty, pending };

    // `emptyText`: the line an opened folder without entries shows.
    FolderTreeModel(QString root, QString emptyText, QObject* parent = nullptr);

    void setShowHidden(bool show);
    // Lists the folder anew; every opened folder closes.
    void reload();
    // Lists a folder each time it is opened.
    void opened(const QModelIndex& index);

    Kind kind(const QModelIndex& index) const;
    QString path(const QModelIndex& index) const;

    // Whether one name comes before another as people sort them: case aside, runs of digits by
    // their value (file2 before file10).
    static bool namedBefore(const QString& left, const QString& right);
    // The symbol before a file's name, by its extension.
    static std::string fileSymbol(const std::string& name);
    // The entries of one folder in the panel's order, the first 1000; none when it cannot be read.
    static std::vector<QFileInfo> listing(const QString& folder, bool showHidden);

private:
    void fill(QStandardItem* parent, const QString& folder);

    QString root_;
    QString emptyText_;
    bool showHidden_ = false;
};

} // namespace Korvane
