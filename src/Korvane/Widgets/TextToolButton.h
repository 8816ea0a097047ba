// A flat toolbar button that names its action beside its symbol.

#pragma once

#include "Korvane/Widgets/SymbolIcon.h"

#include <QString>
#include <QToolButton>

#include <string_view>

namespace Korvane {

// A flat toolbar button that names its action beside the symbol, and again as its tooltip.
inline QToolButton* textToolButton(std::string_view symbol, const QString& text, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(symbolIcon(symbol));
    button->setText(text);
    button->setToolTip(text);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    return button;
}

} // namespace Korvane
