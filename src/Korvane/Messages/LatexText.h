// Formulas as plain characters, for reading aloud and accessibility.

#pragma once

#include "Korvane/Messages/MathSegment.h"

namespace Korvane {

// A readable plain-character approximation of a formula, for read-aloud and accessibility:
// fractions with "/", roots as "√(…)", Greek letters and operators as characters, no braces.
// A text segment comes back unchanged.
QString latexToText(const MathSegment& segment);

// The text with every formula rewritten by `latexToText`; Markdown outside formulas is kept.
QString markdownPlainText(QStringView text);

} // namespace Korvane
