// The path of a rounded rectangle whose corners ease in from its sides.

#include "Korvane/Widgets/ContinuousRoundedRect.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Korvane {

QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    const qreal reach = std::min({radius * 1.528, rect.width() / 2, rect.height() / 2});
    if (reach <= 0) {
        path.addRect(rect);
        return path;
    }
    // The exponent that puts the corner's diagonal where a circular arc of `radius` has it.
    const qreal inset = 1 - radius * (1 - std::sqrt(0.5)) / reach;
    const qreal exponent = inset > 0 ? std::max(2.0, -std::log(2.0) / std::log(inset)) : 2.0;
    constexpr int steps = 16;
    // Each corner from the end of one straight side to the start of the next, clockwise from the top left.
    const QPointF corners[] = {rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft()};
    const QPointF inward[] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    for (int corner = 0; corner < 4; ++corner) {
        for (int step = 0; step <= steps; ++step) {
            const qreal t = (std::numbers::pi / 2) * step / steps;
            // Leaves the side before the corner at t = 0 and meets the side after it at t = π/2.
            const qreal fromCos = reach * (1 - std::pow(std::cos(t), 2 / exponent));
            const qreal fromSin = reach * (1 - std::pow(std::sin(t), 2 / exponent));
            const bool fromVerticalSide = corner % 2 == 0;
            const qreal dx = fromVerticalSide ? fromCos : fromSin;
            const qreal dy = fromVerticalSide ? fromSin : fromCos;
            const QPointF point(corners[corner].x() + inward[corner].x() * dx,
                                corners[corner].y() + inward[corner].y() * dy);
            if (corner == 0 && step == 0)
                path.moveTo(point);
            else
                path.lineTo(point);
        }
    }
    path.closeSubpath();
    return path;
}

} // namespace Korvane
