// Where a text's wrapped lines start at a width: the layout every line-limited text shares.

#pragma once
// Where a text's lines start when it is wrapped at word boundaries (or anywhere, for a word wider
// than the line) to a width: the one layout every line-limited text shares.
#include <QFont>
#include <QList>
#include <QString>

namespace Korvane {

// The start of each line of `text` in `font` at `width`, at most `limit + 1` of them, so that a
// caller sees whether more follows its `limit` lines (0: every line). Empty for an empty text or
// no width.
QList<qsizetype> wrappedLineStarts(const QString& text, const QFont& font, int width, int limit);

} // namespace Korvane
