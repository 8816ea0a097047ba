// The accounts table's search over name and e-mail and its column orders.

#pragma once

#include <QSortFilterProxyModel>
#include <QString>

namespace Korvane::Admin {

// The search over name and e-mail, and the column orders of the model.
class AccountsFilter : public QSortFilterProxyModel {
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setQuery(const QString& query);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QString query_;
};

} // namespace Korvane::Admin
