// How a screen's main action button gets its prominent style.

#include "Korvane/Widgets/ProminentButton.h"

#include <QPushButton>
#include <QString>

namespace Korvane {

// Gives an existing button the prominent look through a style sheet, or makes a new one with it,
// owned by `parent`.
void makeProminent(QPushButton* button)
{
    if (!button) return;
    button->setMinimumHeight(36);
    // Disabled, only the background changes; text colour, radius and padding still come from the
    // first rule.
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background: palette(highlight); color: palette(highlighted-text); border: none;"
        " border-radius: 7px; padding: 8px 14px; font-weight: 600; }"
        "QPushButton:disabled { background: palette(mid); }"));
}

QPushButton* prominentButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    makeProminent(button);
    return button;
}

} // namespace Korvane
