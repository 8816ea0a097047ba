// The console's label helpers: wrapped lines, headings, error lines and dates as the console shows them.

#pragma once

#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QString>

#include <chrono>
#include <string>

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
// How the console writes a moment: the abbreviated date in the order and punctuation of the
// interface language's locale, with or without the short time of day, in local time.
struct AdminFormatStyle {
    enum class TimeStyle { omitted, shortened };
    std::string locale; // BCP 47
    TimeStyle time = TimeStyle::omitted;
    // "3 mrt 2026 09:30" in Dutch, "Mar 3, 2026 at 9:30 AM" in English.
    QString format(std::chrono::system_clock::time_point moment) const;
};
// The style for `time` in the locale of the interface language `l10n` shows, so month names and the
// date's order follow that language rather than the system's region.
AdminFormatStyle adminFormatStyle(AdminFormatStyle::TimeStyle time, const L10n& l10n);
// The abbreviated date with the short time.
AdminFormatStyle adminDateTimeFormat(const L10n& l10n);
// The abbreviated date without the time.
AdminFormatStyle adminDateFormat(const L10n& l10n);
// Makes `label`'s font `scale` times its size (a screen's title) and returns it.
QLabel* scaledFont(QLabel* label, qreal scale);

} // namespace Korvane::Admin
