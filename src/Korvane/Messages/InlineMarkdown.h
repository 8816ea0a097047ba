// The text of one Markdown block as it is drawn.

#pragma once

#include "Korvane/Messages/MarkdownTextView.h"

#include <QString>

class QTextCharFormat;
class QTextCursor;

namespace Korvane {

class MarkdownDocumentWriter;

// The text of one block (a paragraph, heading, quote, list item or table cell): inline Markdown with
// its formulas set as images in the line. It wraps to the width of its view, unless it holds a
// display formula: then its lines keep their ideal width and the view scrolls sideways.
class InlineMarkdown {
public:
    explicit InlineMarkdown(QString text) : m_text(std::move(text)) {}

    const QString& text() const { return m_text; }
    // How the view that shows this text lays out its lines.
    MarkdownTextView::Wrapping wrapping() const;
    // Writes the styled text at `cursor`, starting from `base`'s style.
    void write(QTextCursor& cursor, MarkdownDocumentWriter& writer, const QTextCharFormat& base) const;

private:
    QString m_text;
};

} // namespace Korvane
