// The rows and columns of the file manager's table and the proxy that sorts them.

#pragma once

#include "Korvane/Files/FilesModel.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace Korvane {

class L10n;

// The rows of the file table: the model's visible files, in the model's order; the proxy sorts.
class FileTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { preview, name, source, expires, date, columns };
    // thumbnailRole: an image's loaded thumbnail at its own size (none while it loads).
    // busyRole: the backend is processing the file; faintRole: its audio is gone, so its name is secondary.
    enum Role { idRole = Qt::UserRole + 1, noteRole, noteIsErrorRole, sortRole, thumbnailRole, busyRole, faintRole };

    FileTableModel(FilesModel& files, L10n& l10n, QObject* parent = nullptr);

    // The least width of a column in points: the first column's fixed width aside, how narrow a
    // person may drag it (0 where nothing holds).
    static int minimumWidth(int column);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const CloudFileItem* item(int row) const;
    // Takes the model's visible files: rows whose files kept their place are updated where they
    // are, so one change among thousands repaints one row; anything else resets the table.
    void reload();
    // The sort of a column by the rows' cached keys.
    bool lessThan(int left, int right, int column) const;

private:
    // What a row shows and sorts by, made once per listed record.
    struct Cached {
        QString name;
        // The shown name lower-cased, compared as plain text.
        std::string nameKey;
    };
    const Cached& cached(int row) const;

    FilesModel& files_;
    L10n& l10n_;
    std::vector<CloudFileItemPointer> rows_;
    mutable std::unordered_map<const CloudFileItem*, Cached> cache_;
};

// Sorts the file table by the column's key: the lower-cased shown name, the content type, the dates.
class FileSortProxy : public QSortFilterProxyModel {
public:
    explicit FileSortProxy(QObject* parent = nullptr);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

} // namespace Korvane
