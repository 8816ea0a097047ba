// What the task board and its columns share in looks: the tinted ground, the footnote size and the rounded fill.

#pragma once

#include <QColor>
#include <QPainter>
#include <QPalette>
#include <QWidget>

namespace Korvane {

// The secondary colour at 12 percent, the ground of columns and of the claim box.
inline QColor secondaryTint(const QPalette& palette)
{
    auto tint = palette.color(QPalette::PlaceholderText);
    tint.setAlphaF(0.12F);
    return tint;
}

// The footnote size of the header's lines, the column counts and the empty-column text.
inline void footnote(QWidget& widget)
{
    auto font = widget.font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    widget.setFont(font);
}

inline void fillRounded(QWidget& widget, const QColor& colour, qreal radius)
{
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(widget.rect()), radius, radius);
}

} // namespace Korvane
