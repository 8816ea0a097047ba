// How the wrapping layout sizes and places its items.

#include "Korvane/Messages/FlowLayout.h"

#include "Korvane/Messages/FlowGeometry.h"

#include <QStyle>
#include <QWidget>

#include <cmath>

namespace Korvane {

// Holds the items in order and leaves the arithmetic to FlowGeometry, measuring them afresh for
// each question. Heights and frames come from the same sizes and spacing, so the height promised
// for a width matches the rows placed in it.
FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent)
{
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items, and taking the first until none is left empties the list.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

QList<QSizeF> FlowLayout::itemSizes() const
{
    // An empty item, such as a hidden widget, still gets an entry, so sizes and frames keep the
    // indexes of `m_items`.
    QList<QSizeF> sizes;
    for (QLayoutItem* item : m_items)
        sizes.append(item->isEmpty() ? QSizeF(0, 0) : QSizeF(item->sizeHint()));
    return sizes;
}

QSize FlowLayout::sizeHint() const
{
    const QSizeF size = FlowGeometry::size(itemSizes(), spacing());
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

QSize FlowLayout::minimumSize() const
{
    // Rows can wrap down to one item each, so the largest single item sets the minimum.
    QSize smallest;
    for (QLayoutItem* item : m_items)
        smallest = smallest.expandedTo(item->minimumSize());
    return smallest;
}

int FlowLayout::heightForWidth(int width) const
{
    return int(std::ceil(FlowGeometry::size(itemSizes(), spacing(), width).height()));
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QList<QRectF> frames = FlowGeometry::frames(itemSizes(), spacing(), QRectF(rect));
    // Rows run from the trailing edge in a right-to-left interface.
    const auto direction = parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight;
    for (qsizetype i = 0; i < m_items.size(); ++i)
        m_items[i]->setGeometry(QStyle::visualRect(direction, rect, frames[i].toRect()));
}

} // namespace Korvane
