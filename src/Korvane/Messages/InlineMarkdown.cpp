// How one block's text chooses its wrapping and is written with its formulas.

#include "Korvane/Messages/InlineMarkdown.h"

#include "Korvane/Messages/MarkdownDocumentWriter.h"
#include "Korvane/Messages/MathSegment.h"

#include <algorithm>

namespace Korvane {

MarkdownTextView::Wrapping InlineMarkdown::wrapping() const
{
    const QList<MathSegment> segments = mathSegments(m_text);
    const bool display = std::ranges::any_of(segments, [](const MathSegment& segment) { return segment.isMath && segment.display; });
    return display ? MarkdownTextView::Wrapping::scrollHorizontally : MarkdownTextView::Wrapping::wrap;
}

void InlineMarkdown::write(QTextCursor& cursor, MarkdownDocumentWriter& writer, const QTextCharFormat& base) const
{
    writer.inlineMarkdownText(cursor, m_text, base);
}

} // namespace Korvane
