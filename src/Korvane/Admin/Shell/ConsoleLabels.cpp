#include "Korvane/Admin/Shell/ConsoleLabels.h"

#include <QApplication>
#include <QLabel>

namespace Korvane::Admin {

QLabel* wrappedLine(const QString& text, QWidget* parent, bool bold)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    if (bold) {
        auto font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

QLabel* leadingLine(const QString& text, QWidget* parent, bool bold)
{
    auto* label = wrappedLine(text, parent, bold);
    label->setAlignment((QApplication::layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute
                        | Qt::AlignVCenter);
    return label;
}

QLabel* headingLabel(const QString& text, QWidget* parent, qreal scale)
{
    auto* label = new QLabel(text, parent);
    auto font = label->font();
    font.setBold(true);
    if (scale != 1.0) font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    return label;
}

QLabel* errorLine(QWidget* parent, const QString& text)
{
    auto* label = wrappedLine(text, parent);
    label->setStyleSheet(QStringLiteral("color: #c62828;"));
    return label;
}

QLabel* scaledFont(QLabel* label, qreal scale)
{
    auto font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    return label;
}

} // namespace Korvane::Admin
