// How the budget cell draws its bar, amounts and renewal symbol, and how wide it asks to be.

#include "Korvane/Admin/CodingApi/CodingBudgetDelegate.h"

#include "Korvane/Admin/CodingApi/CodingApiRecords.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QApplication>
#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>

#include <algorithm>
#include <limits>

namespace Korvane::Admin {

void CodingBudgetDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    base.text.clear();
    const auto* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, option.widget);
    if (!index.data(LiveRole).toBool()) return;
    const auto spent = index.data(SpentRole).toLongLong();
    const auto budget = index.data(BudgetRole).toLongLong();
    QStyleOptionProgressBar bar;
    bar.rect = QRect(option.rect.left() + 4, option.rect.center().y() - 5, 60, 10);
    bar.minimum = 0;
    bar.maximum = static_cast<int>(std::clamp<qlonglong>(std::max<qlonglong>(budget, 1), 1, std::numeric_limits<int>::max()));
    bar.progress = static_cast<int>(std::clamp<qlonglong>(spent, 0, bar.maximum));
    bar.state = option.state | QStyle::State_Horizontal;
    bar.palette = option.palette;
    const auto tint = budgetTint(spent, budget);
    bar.palette.setColor(QPalette::Highlight, tint == BudgetTint::red      ? QColor(0xc6, 0x28, 0x28)
                                              : tint == BudgetTint::orange ? QColor(0xef, 0x6c, 0x00)
                                                                           : option.palette.color(QPalette::Highlight));
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
    // The amounts, in the callout size, stand 6 points from the bar and from the renewal symbol, never under it.
    const bool reload = index.data(Qt::ToolTipRole).isValid();
    const auto textRect = option.rect.adjusted(4 + 60 + 6, 0, reload ? -(4 + 14 + 6) : -4, 0);
    auto callout = option.font;
    callout.setPointSizeF(callout.pointSizeF() * 12.0 / 13.0);
    painter->save();
    painter->setFont(callout);
    painter->setPen(option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeading,
                      QFontMetrics(callout).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRect.width()));
    painter->restore();
    if (reload) {
        const auto icon = symbolIcon("arrow.clockwise");
        icon.paint(painter, QRect(option.rect.right() - 4 - 14, option.rect.center().y() - 7, 14, 14));
    }
}

QSize CodingBudgetDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The bar and its gaps on the left, the amounts in the callout size they are drawn in, the renewal
    // symbol (when shown) on the right, as paint() lays them out.
    auto size = QStyledItemDelegate::sizeHint(option, index);
    auto callout = option.font;
    callout.setPointSizeF(callout.pointSizeF() * 12.0 / 13.0);
    const bool reload = index.data(Qt::ToolTipRole).isValid();
    const int amounts = index.data(LiveRole).toBool() ? QFontMetrics(callout).horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 1 : 0;
    size.setWidth(4 + 60 + 6 + amounts + (reload ? 4 + 14 + 6 : 4));
    return size;
}

} // namespace Korvane::Admin
