// The headline, subheadline, caption, second caption and callout fonts and the secondary line under a heading or field.

#pragma once

#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QString>

namespace Korvane {

// The headline: semibold at 17/13 of `font`'s size, as a sheet's or panel's title.
inline QFont headlineFont(QFont font)
{
    font.setWeight(QFont::DemiBold);
    font.setPointSizeF(font.pointSizeF() * 17.0 / 13.0);
    return font;
}

// The caption size: 0.85 of `font`'s size, as secondary lines and small marks use it.
inline QFont captionFont(QFont font)
{
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

// The second caption size: 10/13 of `font`'s size, one step below the caption, for the smallest notes.
inline QFont secondCaptionFont(QFont font)
{
    font.setPointSizeF(font.pointSizeF() * 10.0 / 13.0);
    return font;
}

// The subheadline size: 11/13 of `font`'s size, as a small heading over a list or group uses it.
inline QFont subheadlineFont(QFont font)
{
    font.setPointSizeF(font.pointSizeF() * 11.0 / 13.0);
    return font;
}

// The callout size: 0.92 of `font`'s size, as notes, footers and field grids use it.
inline QFont calloutFont(QFont font)
{
    font.setPointSizeF(font.pointSizeF() * 0.92);
    return font;
}

// A secondary line under a heading or field: wrapped, in the placeholder colour (which follows the light
// or dark scheme), and `scale` times the label's font size.
inline QLabel* captionLabel(const QString& text, QWidget* parent, qreal scale = 1.0)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    if (scale != 1.0) {
        auto font = label->font();
        font.setPointSizeF(font.pointSizeF() * scale);
        label->setFont(font);
    }
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace Korvane
