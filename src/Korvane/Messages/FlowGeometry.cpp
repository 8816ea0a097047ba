// The sizes and frames of items in wrapping rows.

#include "Korvane/Messages/FlowGeometry.h"

#include <algorithm>

namespace Korvane {

// Walks the items once, keeping a pen position and the height of the current row. Both methods
// apply the same wrapping test, which has to stay the same or the size would not fit the frames.
QSizeF FlowGeometry::size(const QList<QSizeF>& items, double spacing, double width)
{
    double x = 0, y = 0, rowHeight = 0, usedWidth = 0;
    for (const QSizeF& item : items) {
        if (x > 0 && x + item.width() > width) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        rowHeight = std::max(rowHeight, item.height());
        x += item.width() + spacing;
        // The gap after the last item does not count: widths 40, 40, 40 with spacing 6 in 100 give
        // rows of 86 and 40, so 86 is used.
        usedWidth = std::max(usedWidth, x - spacing);
    }
    return {std::min(width, usedWidth), y + rowHeight};
}

QList<QRectF> FlowGeometry::frames(const QList<QSizeF>& items, double spacing, const QRectF& bounds)
{
    QList<QRectF> frames;
    double x = bounds.left(), y = bounds.top(), rowHeight = 0;
    for (const QSizeF& item : items) {
        if (x > bounds.left() && x + item.width() > bounds.right()) {
            x = bounds.left();
            y += rowHeight + spacing;
            rowHeight = 0;
        }
        frames.append(QRectF(QPointF(x, y), item));
        x += item.width() + spacing;
        rowHeight = std::max(rowHeight, item.height());
    }
    return frames;
}

} // namespace Korvane
