// The coding API screen's table of users: its model, sorting and the columns the screen shows.

#pragma once

#include "Korvane/Admin/CodingApi/CodingApiRecords.h"
#include "Korvane/Admin/Records/RowIndex.h"

#include <QAbstractTableModel>

#include <array>
#include <cstdint>
#include <memory>
#include <ranges>
#include <string>
#include <vector>

class QTableView;

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

// The users table of one segment: name, address, school (group for pupils), key and budget of the rows
// whose name, address or group holds the search text. Cells are made when drawn, so a
// refill costs the filter and not the table's size.
class CodingUsersModel : public QAbstractTableModel {
    Q_OBJECT

public:
    CodingUsersModel(const L10n& l10n, QObject* parent = nullptr);
    // The model keeps the list given and orders positions into it. The query is trimmed of spaces and
    // tabs, not of line breaks.
    void setRows(std::shared_ptr<const std::vector<AdminCoderenUser>> users, const QString& query, const std::string& type);
    // The rows of the table, in the order shown: the users of the segment that the search keeps.
    auto filteredUsers() const
    {
        return filteredUsers_ | std::views::transform([this](std::size_t at) -> const AdminCoderenUser& { return (*users_)[at]; });
    }
    const AdminCoderenUser& row(int index) const { return filteredUsers()[index]; }
    // The row of the person, or -1.
    int rowOf(const std::string& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    // Each column's rank of every row, made the first time it sorts this list.
    const std::vector<std::uint32_t>& ranks(int column);

    const L10n& l10n_;
    std::shared_ptr<const std::vector<AdminCoderenUser>> users_ = std::make_shared<const std::vector<AdminCoderenUser>>();
    // `filteredUsers` as positions into `users_`.
    std::vector<std::size_t> filteredUsers_;
    std::vector<QString> names_;
    std::vector<QString> emails_;
    FoldedSearch search_{3};
    std::array<std::vector<std::uint32_t>, 5> ranks_;
    std::array<bool, 5> ranked_{};
    QString rankedLocale_;
    bool pupils_ = false;
    int sortColumn_ = 0;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

// The users table's columns, widths, budget cell and behaviour as the screen shows it, by name.
void setUpCodingUsersTable(QTableView& view, CodingUsersModel& model);

} // namespace Korvane::Admin
