// The style's backdrop of a view item (selection, hover, focus) under what a delegate draws itself.

#include "Korvane/Widgets/ItemBackdrop.h"

#include <QApplication>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QWidget>

namespace Korvane {

const QStyle* drawItemBackdrop(QPainter* painter, QStyleOptionViewItem& item, DrawnByDelegate drawn)
{
    item.text.clear();
    if (drawn != DrawnByDelegate::text) item.icon = {};
    if (drawn == DrawnByDelegate::content) item.features &= ~QStyleOptionViewItem::HasDisplay;
    const QStyle* style = item.widget ? item.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
    return style;
}

} // namespace Korvane
