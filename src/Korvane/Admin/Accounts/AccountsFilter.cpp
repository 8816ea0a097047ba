// How the accounts filter matches the search on name and e-mail and orders rows by the model's column orders.

#include "Korvane/Admin/Accounts/AccountsFilter.h"

#include "Korvane/Admin/Accounts/AccountsTableModel.h"
#include "Korvane/Admin/Records/AdminRecords.h"

namespace Korvane::Admin {

void AccountsFilter::setQuery(const QString& query)
{
    auto typed = query.toStdString();
    if (typed == query_) return;
    query_ = std::move(typed);
    invalidateFilter();
}

void AccountsFilter::followLocale()
{
    invalidateFilter();
}

bool AccountsFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    const auto* model = static_cast<const AccountsTableModel*>(sourceModel());
    const auto& row = model->rows()[static_cast<std::size_t>(sourceRow)];
    // The e-mail is searched also when the name is shown.
    return searchMatches(query_, {row.name, row.email});
}

bool AccountsFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const auto* model = static_cast<const AccountsTableModel*>(sourceModel());
    return model->less(left.column(), left.row(), right.row());
}

} // namespace Korvane::Admin
