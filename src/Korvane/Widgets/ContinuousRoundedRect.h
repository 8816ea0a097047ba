// The rounded rectangle with continuous corners that chips and highlights are drawn on.

#pragma once

#include <QPainterPath>
#include <QRectF>

namespace Korvane {

// A rounded rectangle with continuous corners: each corner a superellipse reaching 1.528 × `radius` along its
// edges, so the curvature eases in from the straight sides instead of jumping as a circular arc's does.
QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius);

} // namespace Korvane
