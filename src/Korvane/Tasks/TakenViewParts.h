// The small labels the tasks screens' task lines and proposal cards are built from (private to them).

#pragma once

#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"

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

inline QFont smaller(QFont font, double factor = 0.85)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

// A small image beside a text, as the facts under a task and a proposal item show: both in the
// secondary colour, or both in `tone` (an overdue day's error tone), following the appearance.
inline QWidget* fact(std::string_view symbol, const QString& text, QWidget* parent, std::optional<Appearance::Tone> tone = std::nullopt)
{
    auto* item = new QWidget(parent);
    auto* layout = new QHBoxLayout(item);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* image = new QLabel(item);
    image->setObjectName(QStringLiteral("takenFactImage"));
    // A tone sets the text roles of the item's palette, the button text the symbol is drawn in among them.
    showSymbol(image, symbol, 12, tone ? QPalette::ButtonText : QPalette::PlaceholderText);
    image->setFixedSize(14, 14);
    layout->addWidget(image);
    auto* label = new QLabel(text, item);
    label->setTextFormat(Qt::PlainText);
    label->setFont(smaller(label->font()));
    if (tone) Appearance::showInTone(item, *tone);
    else label->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label);
    return item;
}

} // namespace

} // namespace Korvane
