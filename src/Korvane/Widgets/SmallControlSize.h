// The small control size: a check box or button one step smaller than the body, for headers and toolbars.

#pragma once

#include <QCheckBox>
#include <QFont>
#include <QString>
#include <QStyle>
#include <QWidget>

namespace Korvane {

// The small control size's font: 11/13 of `font`'s size.
inline QFont smallControlFont(QFont font)
{
    font.setPointSizeF(font.pointSizeF() * 11.0 / 13.0);
    return font;
}

// Gives `control` the small control size: the smaller font, which also lowers a button's height, and
// for a check box an indicator shrunk in the same step (drawn by the style as before).
inline void useSmallControlSize(QWidget* control)
{
    control->setFont(smallControlFont(control->font()));
    if (qobject_cast<QCheckBox*>(control)) {
        const int side = qRound(control->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, control) * 11.0 / 13.0);
        control->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: %1px; height: %1px; }").arg(side));
    }
}

} // namespace Korvane
