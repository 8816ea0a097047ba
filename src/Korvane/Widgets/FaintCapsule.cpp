// The faint capsule behind badges and chips.
#include "Korvane/Widgets/FaintCapsule.h"

#include <QColor>
#include <QPainter>
#include <QPalette>
#include <QRectF>

namespace Korvane {

// Paints one borderless translucent shape, its colour read from the palette at each paint.
void FaintCapsule::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.08);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A widget 20 high gives a box 19 high and a radius of 9.5, rounding the ends fully.
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
}

} // namespace Korvane
