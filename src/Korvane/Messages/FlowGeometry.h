// The geometry of items in left-to-right rows that wrap at the right edge.

#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>

#include <limits>

namespace Korvane {

// Left-to-right rows that wrap before an item would cross the right edge. The first item of a row
// never wraps, so an item wider than the row sits alone and reaches past the edge.
struct FlowGeometry {
    // The size the items need in `width` (infinite: one row).
    static QSizeF size(const QList<QSizeF>& items, double spacing,
                       double width = std::numeric_limits<double>::infinity());
    // Where each item goes inside `bounds`, rows aligned at their top edge.
    static QList<QRectF> frames(const QList<QSizeF>& items, double spacing, const QRectF& bounds);
};

} // namespace Korvane
