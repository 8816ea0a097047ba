#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

namespace Korvane {

// The title over a section of a page or sheet: the label's own size, in bold.
inline QLabel* sectionHeader(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    auto font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace Korvane
