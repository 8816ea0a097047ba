// How a streaming answer's open tail is parsed again into blocks.

#include "Korvane/Messages/MarkdownBlockParser.h"

#include <vector>

namespace Korvane {

namespace {

// Splits text into lines and turns them into blocks, each rule taking one line or a run of them.
// While an answer grows, `update` keeps the blocks before a checkpoint and parses only from there
// on. A checkpoint pairs an offset in the text with the number of blocks that end before it, so
// the two must change together.
struct Line {
    QStringView text;
    qsizetype start = 0;
    bool complete = false; // ended by a newline character, so appending cannot change it
};

// `start` counts from the beginning of the text, not from `offset`, so it can serve as a
// checkpoint. The last line is always added, even if empty: "a\n" gives "a", complete, and "", not
// complete.
std::vector<Line> splitLines(QStringView text, qsizetype offset)
{
    std::vector<Line> lines;
    qsizetype start = offset;
    for (qsizetype i = offset; i < text.size(); ++i) {
        if (isNewlineCharacter(text[i])) {
            lines.push_back({text.sliced(start, i - start), start, true});
            start = i + 1;
        }
    }
    lines.push_back({text.sliced(start), start, false});
    return lines;
}

bool isASCIIDigit(QChar c) { return c >= u'0' && c <= u'9'; }

int headingLevel(QStringView t)
{
    qsizetype n = 0;
    while (n < t.size() && t[n] == u'#')
        ++n;
    // Needs a space after one to six "#", so "#tag" stays text.
    if (n < 1 || n > 6 || n >= t.size() || t[n] != u' ')
        return 0;
    return int(n);
}

// Length of the list marker match including its one space, or 0.
qsizetype listMarkerLength(QStringView t)
{
    if (t.size() >= 2 && (t[0] == u'-' || t[0] == u'+' || t[0] == u'*') && t[1] == u' ')
        return 2;
    qsizetype d = 0;
    while (d < t.size() && isASCIIDigit(t[d]))
        ++d;
    // For "12) x" two digits are counted and the result is 4: the marker "12)" and its space.
    if (d == 0 || d + 1 >= t.size() || (t[d] != u'.' && t[d] != u')') || t[d + 1] != u' ')
        return 0;
    return d + 2;
}

bool isSeparatorCell(const QString& cell)
{
    QStringView c = cell;
    if (c.startsWith(u':'))
        c = c.sliced(1);
    if (c.endsWith(u':'))
        c.chop(1);
    // At least three dashes must remain without the colons. This also rejects the single empty
    // cell of a blank line.
    if (c.size() < 3)
        return false;
    for (QChar ch : c)
        if (ch != u'-')
            return false;
    return true;
}

bool isSeparatorRow(QStringView line)
{
    const QStringList cells = tableRowCells(line);
    for (const QString& cell : cells)
        if (!isSeparatorCell(cell))
            return false;
    return true;
}

bool isClosingFence(QStringView line, QChar fenceChar, qsizetype fenceLength)
{
    const QStringView t = trimmedHorizontal(line);
    if (t.size() < fenceLength)
        return false;
    for (QChar c : t)
        if (c != fenceChar)
            return false;
    return true;
}

} // namespace

MarkdownBlockParser::Checkpoint MarkdownBlockParser::parseFrom(QStringView text, Checkpoint from,
                                                               QList<MarkdownBlock>& blocks)
{
    const std::vector<Line> lines = splitLines(text, from.offset);
    QStringList pending;
    Checkpoint checkpoint = from;
    auto flush = [&] {
        if (pending.isEmpty())
            return;
        blocks.append(MarkdownBlock::paragraph(pending.join(u'\n')));
        pending.clear();
    };

    size_t i = 0;
    while (i < lines.size()) {
        // A line still being written may yet gain a "|" and join the table above it, so only a
        // complete line settles the blocks before it. Pending lines are not in `blocks` yet, and a
        // restart among them would split their paragraph. For "# A\n\nHel" the result is offset 4
        // with 1 block.
        if (pending.isEmpty() && lines[i].complete)
            checkpoint = {lines[i].start, blocks.size()};
        const QStringView line = lines[i].text;
        const QStringView t = trimmedHorizontal(line);

        if (t.startsWith(u"```") || t.startsWith(u"~~~")) {
            flush();
            const QChar fenceChar = t[0];
            qsizetype fenceLength = 0;
            while (fenceLength < t.size() && t[fenceLength] == fenceChar)
                ++fenceLength;
            const QString language = trimmedHorizontal(t.sliced(fenceLength)).toString();
            QStringList body;
            size_t j = i + 1;
            // The closing fence must use the same character and be at least as long as the opening
            // one, so "```" does not close "````". Without one, the code runs to the end of the
            // text, which is how a block looks while it streams in.
            while (j < lines.size() && !isClosingFence(lines[j].text, fenceChar, fenceLength)) {
                body.append(lines[j].text.toString());
                ++j;
            }
            blocks.append(MarkdownBlock::code(language, body.join(u'\n')));
            i = j + 1;
            continue;
        }
        if (t.isEmpty()) {
            flush();
            ++i;
            continue;
        }
        if (const int level = headingLevel(t)) {
            flush();
            blocks.append(MarkdownBlock::heading(level, t.sliced(level + 1).toString()));
            ++i;
            continue;
        }
        if (t == u"---" || t == u"***" || t == u"___") {
            flush();
            blocks.append(MarkdownBlock::divider());
            ++i;
            continue;
        }
        if (t.startsWith(u"> ")) {
            flush();
            blocks.append(MarkdownBlock::quote(t.sliced(2).toString()));
            ++i;
            continue;
        }
        if (const qsizetype markerLength = listMarkerLength(t)) {
            flush();
            QString marker = t.first(markerLength - 1).toString();
            if (marker == u"-" || marker == u"+" || marker == u"*")
                marker = QStringLiteral("•");
            int indent = 0;
            // Counted on the untrimmed line. Two columns make a level and a tab counts as four:
            // three spaces give level 1, a tab gives level 2.
            for (QChar c : line) {
                if (c == u' ')
                    indent += 1;
                else if (c == u'\t')
                    indent += 4;
                else
                    break;
            }
            blocks.append(MarkdownBlock::listItem(indent / 2, marker, t.sliced(markerLength).toString()));
            ++i;
            continue;
        }
        // A separator's colons only make it one: every cell of the table stands where its text starts.
        if (i + 1 < lines.size() && t.contains(u'|') && isSeparatorRow(lines[i + 1].text)) {
            flush();
            QList<QStringList> rows{tableRowCells(line)};
            size_t j = i + 2;
            // Any line with a bar is a row, even one that another rule would take; the first line
            // without one ends the table.
            while (j < lines.size() && lines[j].text.contains(u'|')) {
                rows.append(tableRowCells(lines[j].text));
                ++j;
            }
            blocks.append(MarkdownBlock::table(std::move(rows)));
            i = j;
            continue;
        }
        pending.append(line.toString());
        ++i;
    }
    flush();
    return checkpoint;
}

const QList<MarkdownBlock>& MarkdownBlockParser::update(const QString& text)
{
    // Text that does not continue the last one, a shorter one included, is parsed from the start.
    if (!text.startsWith(m_text)) {
        m_checkpointOffset = 0;
        m_checkpointBlocks = 0;
    }
    m_text = text;
    // Drops the blocks after the checkpoint, since the parse below appends them anew.
    m_blocks.resize(m_checkpointBlocks);
    const Checkpoint reached = parseFrom(m_text, {m_checkpointOffset, m_checkpointBlocks}, m_blocks);
    m_checkpointOffset = reached.offset;
    m_checkpointBlocks = reached.blocks;
    return m_blocks;
}

} // namespace Korvane
