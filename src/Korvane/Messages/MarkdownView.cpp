// How an answer's blocks are shown and rewritten from the first changed one as it streams.

#include "Korvane/Messages/MarkdownView.h"

#include "Korvane/Messages/CodeBlockView.h"
#include "Korvane/Messages/FormulaImages.h"
#include "Korvane/Messages/InlineMarkdown.h"
#include "Korvane/Messages/MarkdownDocumentWriter.h"
#include "Korvane/Messages/MarkdownTable.h"
#include "Korvane/Messages/MarkdownTextView.h"

#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane {

// Shows parsed Markdown blocks as a column of widgets and rewrites just the tail that changed.
// setSource() parses, showBlocks() compares the new blocks with m_shown and cuts the widgets back
// to the first difference, and appendBlocks() builds the rest. m_segments lists the widgets in
// layout order, each covering a run of consecutive indexes into m_shown, so the two have to change
// together. Finished formula images and palette changes also cut and append, but from a zero timer
// and with m_shown unchanged.
MarkdownView::MarkdownView(QWidget* parent, FormulaImages* formulas)
    : QWidget(parent), m_formulas(formulas ? formulas : &FormulaImages::shared()), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Several images can finish before the event loop comes round; the flag folds them into one
    // rewrite. With this view as the timer's context, the call is dropped if the view is destroyed
    // first.
    connect(m_formulas, &FormulaImages::imageReady, this, [this] {
        if (m_rerenderQueued)
            return;
        m_rerenderQueued = true;
        QTimer::singleShot(0, this, &MarkdownView::rerenderPendingFormulas);
    });
}

void MarkdownView::setWorkspaceFileHandler(std::function<void(const QString&)> handler)
{
    m_workspaceFileHandler = std::move(handler);
    for (const Segment& segment : m_segments)
        if (auto* view = qobject_cast<MarkdownTextView*>(segment.widget))
            view->setWorkspaceFileHandler(m_workspaceFileHandler);
}

void MarkdownView::setExternalOpener(std::function<void(const QUrl&)> opener)
{
    m_externalOpener = std::move(opener);
    for (const Segment& segment : m_segments)
        if (auto* view = qobject_cast<MarkdownTextView*>(segment.widget))
            view->setExternalOpener(m_externalOpener);
}

void MarkdownView::setSource(const QString& source)
{
    if (source == m_source && !m_segments.empty())
        return;
    m_source = source;
    showBlocks(m_parser.update(source));
}

// The view keeps ownership, and the pointers hold only until a rewrite deletes the widgets.
QList<QWidget*> MarkdownView::segmentWidgets() const
{
    QList<QWidget*> widgets;
    for (const Segment& segment : m_segments)
        widgets.append(segment.widget);
    return widgets;
}

MarkdownTextView* MarkdownView::newTextView(MarkdownTextView::Wrapping wrapping)
{
    auto* view = new MarkdownTextView(wrapping, this);
    if (m_workspaceFileHandler)
        view->setWorkspaceFileHandler(m_workspaceFileHandler);
    if (m_externalOpener)
        view->setExternalOpener(m_externalOpener);
    return view;
}

// Works from the back, so entries before index keep their place and references to them stay valid.
// Widgets are deleted at once, so none is left on screen beside its replacement.
void MarkdownView::removeSegmentsFrom(size_t index)
{
    while (m_segments.size() > index) {
        QWidget* widget = m_segments.back().widget;
        m_layout->removeWidget(widget);
        delete widget;
        m_segments.pop_back();
    }
}

void MarkdownView::showBlocks(const QList<MarkdownBlock>& blocks)
{
    qsizetype changed = 0;
    const qsizetype common = std::min(blocks.size(), m_shown.size());
    while (changed < common && blocks[changed] == m_shown[changed])
        ++changed;
    if (changed == blocks.size() && changed == m_shown.size())
        return;

    // Find the segment holding the first changed block and cut everything from there.
    size_t index = 0;
    // Skips segments that lie wholly before the change. With text blocks 0 to 2 in one segment and
    // code block 3 in the next, changed = 2 stops at index 0, since 0 + 3 is more than 2. Past the
    // last segment there is nothing to cut, only blocks to add.
    while (index < m_segments.size() && m_segments[index].firstBlock + m_segments[index].blockCount <= changed)
        ++index;
    if (index < m_segments.size()) {
        Segment& segment = m_segments[index];
        if (segment.isText && changed > segment.firstBlock) {
            removeSegmentsFrom(index + 1);
            auto* view = static_cast<MarkdownTextView*>(segment.widget);
            QTextDocument* document = view->document();
            // Relies on each Markdown block being one QTextBlock, so that block numbers in the
            // document match indexes in the segment. The cut starts one position earlier to take
            // the paragraph separator too, which would otherwise stay behind as an empty
            // paragraph.
            const QTextBlock keepUntil = document->findBlockByNumber(int(changed - segment.firstBlock));
            QTextCursor cursor(document);
            cursor.setPosition(keepUntil.position() - 1);
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            // The count has to match the shortened document: appendBlocks() goes on in this view
            // only when firstBlock + blockCount equals the next index.
            segment.blockCount = changed - segment.firstBlock;
            ++index;
        } else if (!segment.isText && changed == segment.firstBlock && changed < blocks.size()
                   && blocks[changed].kind == MarkdownBlock::Kind::code && m_shown[changed].kind == MarkdownBlock::Kind::code) {
            // A code block that grows keeps its widget (and its copied state).
            removeSegmentsFrom(index + 1);
            static_cast<CodeBlockView*>(segment.widget)->setCode(blocks[changed].info, blocks[changed].text);
            m_shown = blocks;
            appendBlocks(blocks, changed + 1);
            return;
        } else {
            // The changed block is the first one in this segment, so no part of it can be kept.
            removeSegmentsFrom(index);
        }
    }
    m_shown = blocks;
    appendBlocks(blocks, changed);
}

void MarkdownView::appendBlocks(const QList<MarkdownBlock>& blocks, qsizetype from)
{
    for (qsizetype i = from; i < blocks.size(); ++i) {
        const MarkdownBlock& block = blocks[i];
        if (block.kind == MarkdownBlock::Kind::code) {
            auto* view = new CodeBlockView(this);
            view->setCode(block.info, block.text);
            m_layout->addWidget(view);
            m_segments.push_back({view, i, 1, false, false});
            continue;
        }
        if (block.kind == MarkdownBlock::Kind::table) {
            auto* view = new MarkdownTable(this);
            if (m_workspaceFileHandler)
                view->setWorkspaceFileHandler(m_workspaceFileHandler);
            if (m_externalOpener)
                view->setExternalOpener(m_externalOpener);
            view->setRows(block.rows, m_formulas);
            m_layout->addWidget(view);
            // The table is not asked whether a formula is still waiting, so any cell with a
            // character that can open one counts. A price such as $5 sets this too, at the cost of
            // a needless rebuild.
            bool mayHoldFormula = false;
            for (const QStringList& row : block.rows)
                for (const QString& cell : row)
                    mayHoldFormula = mayHoldFormula || cell.contains(u'$') || cell.contains(u'\\');
            m_segments.push_back({view, i, 1, false, mayHoldFormula});
            continue;
        }
        // A block whose lines scroll sideways (a display formula) has a view of its own.
        const auto wrapping = block.kind == MarkdownBlock::Kind::divider ? MarkdownTextView::Wrapping::wrap
                                                                         : InlineMarkdown(block.text).wrapping();
        const bool scrolls = wrapping == MarkdownTextView::Wrapping::scrollHorizontally;
        // A text block joins the last view only if that is a text view that does not scroll, ends
        // right before block i and is below the limit. With a limit of 3, seven plain paragraphs
        // make views for 0 to 2, 3 to 5 and 6.
        if (scrolls || m_segments.empty() || !m_segments.back().isText || m_segments.back().scrolls
            || m_segments.back().firstBlock + m_segments.back().blockCount != i
            || (m_textBlocksPerView > 0 && m_segments.back().blockCount >= m_textBlocksPerView)) {
            auto* view = newTextView(wrapping);
            m_layout->addWidget(view);
            m_segments.push_back({view, i, 0, true, false, scrolls});
        }
        Segment& segment = m_segments.back();
        auto* view = static_cast<MarkdownTextView*>(segment.widget);
        QTextCursor cursor(view->document());
        cursor.movePosition(QTextCursor::End);
        MarkdownDocumentWriter writer(view->font(), view->palette(), m_formulas);
        // A count of zero tells the writer that this is the view's first block, so the count goes
        // up only afterwards.
        writer.appendBlock(cursor, block, segment.blockCount == 0);
        segment.hasPendingFormula = segment.hasPendingFormula || writer.wrotePendingFormula();
        ++segment.blockCount;
        view->contentChanged();
    }
    updateGeometry();
}

void MarkdownView::rerenderPendingFormulas()
{
    // Cleared before the rewrite, so an image that becomes ready during it can queue another pass.
    m_rerenderQueued = false;
    for (size_t index = 0; index < m_segments.size(); ++index) {
        if (!m_segments[index].hasPendingFormula)
            continue;
        // Rewrite from the first segment that showed a formula as its LaTeX.
        const qsizetype first = m_segments[index].firstBlock;
        removeSegmentsFrom(index);
        appendBlocks(m_shown, first);
        return;
    }
}

void MarkdownView::changeEvent(QEvent* event)
{
    // Put off to the event loop, so that children are not deleted inside the event handler, and
    // queued once however many palette events arrive before it runs.
    if (event->type() == QEvent::PaletteChange && !m_segments.empty() && !m_restyleQueued) {
        m_restyleQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_restyleQueued = false;
            removeSegmentsFrom(0);
            appendBlocks(m_shown, 0);
        });
    }
    QWidget::changeEvent(event);
}

int MarkdownView::heightForWidth(int width) const
{
    return m_layout->totalHeightForWidth(width);
}

QSize MarkdownView::sizeHint() const
{
    // Before the first layout the width may be 0, but the height depends on a width to wrap at.
    const int w = width() > 0 ? width() : 600;
    return {w, heightForWidth(w)};
}

} // namespace Korvane
