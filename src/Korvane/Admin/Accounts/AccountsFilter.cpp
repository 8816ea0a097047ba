// How the accounts filter matches the search on name and e-mail and orders rows by the model's column orders.

#include "Korvane/Admin/Accounts/AccountsFilter.h"

#include "Korvane/Admin/Accounts/AccountsTableModel.h"
#include "Korvane/Localisation/Utf8Text.h"

namespace Korvane::Admin {

void AccountsFilter::setQuery(const QString& query)
{
    const auto trimmed = query.trimmed();
    if (trimmed == query_) return;
    query_ = trimmed;
    invalidateFilter();
}

bool AccountsFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    if (query_.isEmpty()) return true;
    const auto* model = static_cast<const AccountsTableModel*>(sourceModel());
    const auto& row = model->rows()[static_cast<std::size_t>(sourceRow)];
    // The e-mail is searched also when the name is shown.
    return qt(row.name).contains(query_, Qt::CaseInsensitive) || qt(row.email).contains(query_, Qt::CaseInsensitive);
}

bool AccountsFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const auto* model = static_cast<const AccountsTableModel*>(sourceModel());
    return model->less(left.column(), left.row(), right.row());
}

} // namespace Korvane::Admin
