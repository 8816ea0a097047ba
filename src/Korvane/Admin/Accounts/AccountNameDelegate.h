// The accounts table's name column: the list name and, for an anonymous account, a dimmed tag.

#pragma once

#include <QStyledItemDelegate>

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

// The name column: the list name and, for an anonymous account, a dimmed tag 6 points after it.
class AccountNameDelegate : public QStyledItemDelegate {
public:
    AccountNameDelegate(L10n& l10n, QObject* parent) : QStyledItemDelegate(parent), l10n_(l10n) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    L10n& l10n_;
};

} // namespace Korvane::Admin
