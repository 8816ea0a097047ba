// Drawing a badge's capsule under its text.

#include "Korvane/Widgets/Badge.h"

#include <QPainter>
#include <QPalette>

namespace Korvane {

// Draws a label's text over a capsule in a faint shade of the same colour; the colour is fixed at
// construction and goes into the label's own palette.
Badge::Badge(const QString& text, const QColor& color, QWidget* parent) : QLabel(text, parent), color_(color)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setContentsMargins(6, 1, 6, 1);
    auto colours = palette();
    colours.setColor(QPalette::WindowText, color_);
    setPalette(colours);
}

void Badge::paintEvent(QPaintEvent* event)
{
    {
        // This painter must end with its block, before QLabel opens its own on the same widget to
        // draw the text on top.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        auto fill = color_;
        fill.setAlphaF(0.12F);
        painter.setBrush(fill);
        const QRectF area = rect();
        const auto radius = area.height() / 2;
        painter.drawRoundedRect(area, radius, radius);
    }
    QLabel::paintEvent(event);
}

} // namespace Korvane
