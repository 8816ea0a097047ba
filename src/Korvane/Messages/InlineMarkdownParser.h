// The parser of one block's inline Markdown and formulas.

#pragma once

#include "Korvane/Messages/MathSegment.h"

#include <QList>
#include <QString>

#include <optional>

namespace Korvane {

// A stretch of one block's text with one style, or one formula.
struct InlinePiece {
    enum Style { strong = 1, emphasis = 2, code = 4, strike = 8 };

    QString text;
    int styles = 0;
    QString link; // the destination as written, unvalidated: the view decides what a click does
    std::optional<MathSegment> formula;

    friend bool operator==(const InlinePiece&, const InlinePiece&) = default;
};

// Inline Markdown of one block: formulas are cut out first (so "*" and "_" inside them stay
// literal, unless they are to be read as text), then CommonMark inline syntax with strike-through
// is parsed by md4c, line by line, with the text's line breaks and spaces kept as written. Raw HTML
// is never interpreted: "<b>x</b>" is text.
class InlineMarkdownParser {
public:
    // At most this many formulas of one text become formula pieces; later ones stay LaTeX text.
    static constexpr int maximumFormulas = 6000;

    // Whether formulas become formula pieces, or are text to Markdown like any other (for renderings
    // without typeset formulas, whose characters must be those of a plain Markdown reading).
    enum class Formulas { cut, asText };

    static QList<InlinePiece> parse(QStringView text, Formulas formulas = Formulas::cut);
};

} // namespace Korvane
