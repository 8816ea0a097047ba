// The console's label helpers: wrapped lines, headings, error lines and dates as the console shows them.

#pragma once

#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QString>

#include <chrono>

class QWidget;

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

// The labels the console's screens build their text from.

// A wrapped line, bold for a heading.
QLabel* wrappedLine(const QString& text, QWidget* parent, bool bold = false);
// A wrapped line at the layout's leading edge in either direction: names, amounts and counts are
// mostly Latin text and would otherwise start at the edge their own script picks.
QLabel* leadingLine(const QString& text, QWidget* parent, bool bold = false);
// A bold title, `scale` times the label's font size; it does not wrap.
QLabel* headingLabel(const QString& text, QWidget* parent, qreal scale = 1.0);
// A wrapped line in the console's error red.
QLabel* errorLine(QWidget* parent, const QString& text = {});
// The console's date format: the abbreviated date in local time without the time of day, in the
// interface language's locale ("3 mrt 2026").
QString adminDateStyle(std::chrono::system_clock::time_point moment, const L10n& l10n);
// A moment as the console shows dates: an abbreviated date and a short time in local time, in the
// interface language's locale ("3 mrt 2026 09:30").
QString adminDateTimeText(std::chrono::system_clock::time_point moment, const L10n& l10n);
// Makes `label`'s font `scale` times its size (a screen's title) and returns it.
QLabel* scaledFont(QLabel* label, qreal scale);

} // namespace Korvane::Admin
