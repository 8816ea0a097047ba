// The block parser of an answer that grows while it streams.

#pragma once

#include "Korvane/Messages/MarkdownBlock.h"

namespace Korvane {

// Parses an answer that grows while it streams. Only the lines after the last point where the
// parser held nothing pending and every earlier line was complete are parsed again, so a chunk
// costs the length of the open tail rather than the whole answer. The result always equals
// `MarkdownBlock::parse` of the whole text.
class MarkdownBlockParser {
public:
    // A text that does not extend the previous one is parsed from the start.
    const QList<MarkdownBlock>& update(const QString& text);

    const QList<MarkdownBlock>& blocks() const { return m_blocks; }
    // Blocks before this index can no longer change while the text only grows.
    qsizetype settledBlockCount() const { return m_checkpointBlocks; }

    struct Checkpoint {
        qsizetype offset = 0; // start of the first line still to parse
        qsizetype blocks = 0; // blocks produced before it
    };
    // Parses `text` from `from.offset` onwards, appending to `blocks` (already cut to
    // `from.blocks`), and returns the last checkpoint passed.
    static Checkpoint parseFrom(QStringView text, Checkpoint from, QList<MarkdownBlock>& blocks);

private:
    QString m_text;
    QList<MarkdownBlock> m_blocks;
    qsizetype m_checkpointOffset = 0;
    qsizetype m_checkpointBlocks = 0;
};

} // namespace Korvane
