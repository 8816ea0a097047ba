// Classifying an answer's lines into blocks, and the white space rules they share.

#include "Korvane/Messages/MarkdownBlock.h"

#include "Korvane/Messages/MarkdownBlockParser.h"

namespace Korvane {

// Holds the newline and table row rules used to cut text into blocks.
bool isNewlineCharacter(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029);
}

// "| a | b |" gives "a" and "b". Only one bar is dropped at each end, so "||a|" starts with an
// empty cell.
QStringList tableRowCells(QStringView row)
{
    QStringView rest = trimmedHorizontal(row);
    if (rest.startsWith(u'|'))
        rest = rest.sliced(1);
    if (rest.endsWith(u'|'))
        rest.chop(1);
    QStringList cells;
    for (QStringView piece : rest.split(u'|'))
        cells.append(trimmedHorizontal(piece).toString());
    return cells;
}

// Reads the whole text in one go, keeping no state for a later call.
QList<MarkdownBlock> MarkdownBlock::parse(const QString& text)
{
    QList<MarkdownBlock> blocks;
    MarkdownBlockParser::parseFrom(text, {}, blocks);
    return blocks;
}

} // namespace Korvane
