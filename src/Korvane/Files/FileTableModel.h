#pragma once

#include "Korvane/Files/FilesModel.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <QSortFilterProxyModel>

#include <map>
#include <vector>

namespace Korvane {

class L10n;

// The rows of the file table: the model's visible files, in the model's order; the proxy sorts.
class FileTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { preview, name, type, source, date, expires, columns };
    enum Role { idRole = Qt::UserRole + 1, noteRole, noteIsErrorRole, sortRole };

    FileTableModel(FilesModel& files, L10n& l10n, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const CloudFileItem* item(int row) const;
    void reload();

private:
    FilesModel& files_;
    L10n& l10n_;
    std::vector<CloudFileItem> rows_;
};

// Sorts the file table by the column's key; a name's ICU collation key is made once per name.
class FileSortProxy : public QSortFilterProxyModel {
public:
    explicit FileSortProxy(QObject* parent = nullptr);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    const QCollatorSortKey& nameKey(const QString& name) const;

    QCollator collator_;
    mutable std::map<QString, QCollatorSortKey> keys_;
};

} // namespace Korvane
