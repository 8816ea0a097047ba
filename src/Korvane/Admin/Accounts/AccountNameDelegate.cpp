// How the accounts table's name cell draws the anonymous tag after the name, on the reading side.

#include "Korvane/Admin/Accounts/AccountNameDelegate.h"

#include "Korvane/Admin/Accounts/AccountsTableModel.h"
#include "Korvane/Localisation/L10n.h"

#include <QFont>
#include <QPainter>
#include <QPalette>

namespace Korvane::Admin {

// Lets the base class draw the cell, then adds a smaller tag in the placeholder colour for an
// anonymous account.
void AccountNameDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    if (!index.data(AccountsTableModel::anonymousRole).toBool()) return;
    QStyleOptionViewItem item(option);
    // Fills in the text and font the cell is drawn with, so the width measured next is that of the
    // visible name.
    initStyleOption(&item, index);
    const int used = item.fontMetrics.horizontalAdvance(item.text) + 6 + 6;
    QFont caption = option.font;
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    painter->save();
    painter->setFont(caption);
    painter->setPen(option.palette.color(QPalette::PlaceholderText));
    QRect area = option.rect.adjusted(4, 0, -4, 0);
    const auto tag = QString::fromStdString(l10n_.text("SHARED.ACCOUNTS.STATUS.ANONYMOUS"));
    const bool rightToLeft = option.direction == Qt::RightToLeft;
    // In a right-to-left layout the name starts at the right, so the room is taken from that edge.
    // Left to right, a name 80 wide in a cell starting at 0 puts the tag at 4 + 92 = 96.
    if (rightToLeft) area.setRight(area.right() - used);
    else area.setLeft(area.left() + used);
    painter->drawText(area, Qt::AlignVCenter | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft), tag);
    painter->restore();
}

} // namespace Korvane::Admin
