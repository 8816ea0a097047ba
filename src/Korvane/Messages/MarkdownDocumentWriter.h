// Writing an answer's Markdown blocks into a text document.

#pragma once

#include "Korvane/Messages/MarkdownBlock.h"

#include <QPalette>
#include <QTextCharFormat>
#include <QTextCursor>

namespace Korvane {

class FormulaImages;

// Writes Markdown blocks and inline text into a text document through a cursor: styles become
// character and block formats, formulas become images (or their LaTeX while they are typeset).
class MarkdownDocumentWriter {
public:
    MarkdownDocumentWriter(const QFont& font, const QPalette& palette, FormulaImages* formulas);

    // Appends one text block (paragraph, heading, quote, list item or divider) as one text block
    // of the document; `first` when nothing precedes it in the document.
    void appendBlock(QTextCursor& cursor, const MarkdownBlock& block, bool first);
    void inlineMarkdownText(QTextCursor& cursor, QStringView text, const QTextCharFormat& base);

    // Whether a formula was written as LaTeX because its image is still being typeset.
    bool wrotePendingFormula() const { return m_wrotePendingFormula; }

    QTextCharFormat baseFormat() const;
    QTextCharFormat secondaryFormat() const;

private:
    QFont m_font;
    QPalette m_palette;
    FormulaImages* m_formulas;
    bool m_dark;
    bool m_wrotePendingFormula = false;
};

} // namespace Korvane
