#pragma once

#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QString>

namespace Korvane {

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
