// How the answer's text view sizes itself to its text and follows its links.

#include "Korvane/Messages/MarkdownTextView.h"

#include "Korvane/Messages/MarkdownLinks.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>

#include <cmath>

namespace Korvane {

// Sets up a read-only view that leaves its height to the surrounding layout and its links to
// `openLink`.
MarkdownTextView::MarkdownTextView(Wrapping wrapping, QWidget* parent)
    : QTextBrowser(parent), m_wrapping(wrapping), m_externalOpener([](const QUrl& url) { QDesktopServices::openUrl(url); })
{
    setFrameShape(QFrame::NoFrame);
    // Keeps the browser from loading a clicked address into itself. It still emits
    // `anchorClicked`, which the connection below leads to `openLink`.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse);
    // Selectable, not editable: no blinking caret in an answer.
    setCursorWidth(0);
    // The view is meant to be as tall as its text, so only sideways scrolling is offered, and only
    // when lines do not wrap.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(wrapping == Wrapping::wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    setLineWrapMode(wrapping == Wrapping::wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A layout asks for `heightForWidth` only if the size policy announces it.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(this, &QTextBrowser::anchorClicked, this, &MarkdownTextView::openLink);
}

// While no handler is set, or an empty one is, workspace links are ignored.
void MarkdownTextView::setWorkspaceFileHandler(std::function<void(const QString&)> handler)
{
    m_workspaceFileHandler = std::move(handler);
}

// The opener must hold a callable, since `openLink` calls it without a test.
void MarkdownTextView::setExternalOpener(std::function<void(const QUrl&)> opener)
{
    m_externalOpener = std::move(opener);
}

void MarkdownTextView::openLink(const QUrl& url)
{
    // Passing on whether a handler exists means `openWorkspaceFile` comes back only when there is
    // one to call. The path handed to it is decoded but not resolved against a root here.
    const LinkDecision decision = decideLink(url, bool(m_workspaceFileHandler));
    switch (decision.action) {
    case LinkDecision::Action::openWorkspaceFile: m_workspaceFileHandler(decision.workspacePath); break;
    case LinkDecision::Action::openExternally: m_externalOpener(decision.url); break;
    case LinkDecision::Action::ignore: break;
    }
}

// Room for the horizontal bar, needed only if the unwrapped text is wider than the view: an ideal
// width of 500 in a view of 400 adds the bar's height, while 300 adds nothing.
int MarkdownTextView::horizontalScrollBarExtent(int width) const
{
    if (m_wrapping == Wrapping::wrap)
        return 0;
    const double ideal = document()->idealWidth();
    return ideal > width ? horizontalScrollBar()->sizeHint().height() : 0;
}

int MarkdownTextView::heightForWidth(int width) const
{
    QTextDocument* doc = document();
    // Although the method is const, asking for a height lays the document out at that width. The
    // comparison spares a new layout when the width is unchanged.
    if (m_wrapping == Wrapping::wrap && !qFuzzyCompare(doc->textWidth(), double(width)))
        doc->setTextWidth(width);
    return int(std::ceil(doc->size().height())) + horizontalScrollBarExtent(width);
}

QSize MarkdownTextView::sizeHint() const
{
    // The 400 serves only until a wrapping view has a width of its own. An unwrapped view asks for
    // its ideal width rounded up, 320.4 becoming 321, so its hint includes no scroll bar.
    const int width = m_wrapping == Wrapping::wrap ? 400 : int(std::ceil(document()->idealWidth()));
    return {width, heightForWidth(m_wrapping == Wrapping::wrap ? (this->width() > 0 ? this->width() : width) : width)};
}

// Lets a layout make the view narrower than its content, which then wraps or scrolls.
QSize MarkdownTextView::minimumSizeHint() const
{
    return {0, 0};
}

// To be called after the document has been rewritten: the layout then asks for the size again and
// the view is repainted.
void MarkdownTextView::contentChanged()
{
    updateGeometry();
    viewport()->update();
}

void MarkdownTextView::resizeEvent(QResizeEvent* event)
{
    QTextBrowser::resizeEvent(event);
    // A new width can wrap the text into more or fewer lines or bring up the scroll bar, so the
    // height has to be asked for again.
    updateGeometry();
}

void MarkdownTextView::paintEvent(QPaintEvent* event)
{
    QTextBrowser::paintEvent(event);
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    QColor bar = palette().color(QPalette::PlaceholderText);
    bar.setAlphaF(0.5);
    const QPointF offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        // The property is set by `MarkdownDocumentWriter::appendBlock` on quotes; other blocks get
        // no bar.
        if (!block.blockFormat().boolProperty(quoteBarProperty))
            continue;
        const QRectF rect = document()->documentLayout()->blockBoundingRect(block).translated(offset);
        // The bar runs along the lines of text, not the block's margins.
        const QRectF lines = block.layout()->boundingRect().translated(block.layout()->position() + offset);
        const double top = lines.top();
        const double bottom = lines.bottom();
        // The block's rectangle holds its left margin but not its right one: a right-to-left quote's
        // bar stands in the room its right margin keeps.
        const bool rightToLeft = block.textDirection() == Qt::RightToLeft;
        // With a right margin of 13 and a rectangle ending at 387, the bar starts at 387 + 13 - 3
        // = 397 and fills the outermost 3 units, up to 400.
        const double x = rightToLeft ? rect.right() + block.blockFormat().rightMargin() - 3 : rect.left();
        painter.setPen(Qt::NoPen);
        painter.setBrush(bar);
        painter.drawRoundedRect(QRectF(x, top, 3, bottom - top), 1.5, 1.5);
    }
}

} // namespace Korvane
