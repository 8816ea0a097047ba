// The coding API users table's budget cell: spent against budget as a tinted bar, the amounts and renewal.

#pragma once

#include <QStyledItemDelegate>

namespace Korvane::Admin {

// The budget cell: a 60-point bar of spent against budget, tinted as it fills, the two amounts, and
// the renewal symbol when the key renews itself.
class CodingBudgetDelegate : public QStyledItemDelegate {
public:
    enum Role { SpentRole = Qt::UserRole + 10, BudgetRole, LiveRole };
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace Korvane::Admin
