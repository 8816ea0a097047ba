// A text field that stands as high as its text, between a fewest and a most number of lines.

#pragma once
// A text field that stands as high as its text, between a fewest and a most number of lines.
#include <limits>

class QPlainTextEdit;
class QTextEdit;
class QWidget;

namespace Korvane {

// Keeps `field` as high as its wrapped text, never fewer than `fewest` lines nor more than `most`;
// past `most` the field scrolls. Follows every edit and every change of width.
void growWithText(QTextEdit* field, int fewest, int most = std::numeric_limits<int>::max());
// The same for a plain-text field, whose layout counts its wrapped lines.
void growWithText(QPlainTextEdit* field, int fewest, int most = std::numeric_limits<int>::max());
// A plain-text field of a form that grows so, between `fewest` and `most` lines; Tab moves on to the
// next field instead of typing a tab.
QPlainTextEdit* growingPlainTextField(QWidget* parent, int fewest, int most);

} // namespace Korvane
