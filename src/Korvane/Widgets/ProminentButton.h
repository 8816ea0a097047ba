// The prominent style of a screen's main action button.

#pragma once

class QPushButton;
class QString;
class QWidget;

namespace Korvane {

// The prominent bordered style of a screen's main action: filled with the accent colour, its text in
// the accent's text colour, rounded; grey while disabled.
void makeProminent(QPushButton* button);
QPushButton* prominentButton(const QString& text, QWidget* parent);

} // namespace Korvane
