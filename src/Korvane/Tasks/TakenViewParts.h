// The small labels the tasks screens' task lines and proposal cards are built from (private to them).

#pragma once

#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QColor>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QString>
#include <QWidget>

#include <optional>
#include <string_view>

namespace Korvane {

namespace {

inline QLabel* iconLabel(std::string_view symbol, QWidget* parent, int size = 14)
{
    auto* label = new QLabel(parent);
    showSymbol(label, symbol, size);
    label->setFixedSize(size + 2, size + 2);
    return label;
}

inline QFont smaller(QFont font, double factor = 0.85)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

// A small image beside a text, as the facts under a task and a proposal item show.
inline QWidget* fact(std::string_view symbol, const QString& text, QWidget* parent, std::optional<QColor> colour = std::nullopt)
{
    auto* item = new QWidget(parent);
    auto* layout = new QHBoxLayout(item);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(iconLabel(symbol, item, 12));
    auto* label = new QLabel(text, item);
    label->setTextFormat(Qt::PlainText);
    label->setFont(smaller(label->font()));
    if (colour) {
        auto palette = label->palette();
        palette.setColor(QPalette::WindowText, *colour);
        label->setPalette(palette);
    } else {
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    layout->addWidget(label);
    return item;
}

} // namespace

} // namespace Korvane
