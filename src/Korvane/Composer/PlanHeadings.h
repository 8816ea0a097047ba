// The bold headings and type sizes a plan's card and its editor sheet share (private to the two).

#pragma once

#include "Korvane/Widgets/PlainText.h"

#include <QLabel>
#include <QString>

namespace Korvane {

namespace {

// A bold label at `scale` times the body size, selectable like the rest of the card.
inline QLabel* heading(const QString& text, qreal scale, QWidget* parent)
{
    auto* label = plainText(new QLabel(text, parent));
    auto font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Headline: the body size; subheadline and title 3 stand about 11 and 15 to the body's 13.
constexpr qreal headline = 1.0;
constexpr qreal subheadline = 0.85;
constexpr qreal title3 = 1.15;

} // namespace

} // namespace Korvane
