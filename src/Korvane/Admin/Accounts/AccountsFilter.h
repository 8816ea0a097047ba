// The accounts table's search over name and e-mail and its column orders.

#pragma once

#include <QSortFilterProxyModel>
#include <QString>

#include <string>

namespace Korvane::Admin {

// The search over name and e-mail (letter case by the user's locale), and the column orders of the model.
class AccountsFilter : public QSortFilterProxyModel {
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setQuery(const QString& query);
    // Matches the rows again, since letter case follows the locale of the language now chosen.
    void followLocale();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    std::string query_;
};

} // namespace Korvane::Admin
