// How the knowledge hub's passing notice is placed and painted over its pane.

#include "Korvane/Knowledge/KnowledgeNotice.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace Korvane {

// Lays a label over the widget it is given, which must not be null, and keeps it in place by
// filtering that widget's events. A new text goes through show to place, which works out the size
// and position; eventFilter calls place again while the banner is visible. paintEvent draws the
// capsule and leaves the text to QLabel.
KnowledgeNoticeBanner::KnowledgeNoticeBanner(QWidget* over) : QLabel(over)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setContentsMargins(16, 10, 16, 10);
    setAttribute(Qt::WA_TranslucentBackground);
    over->installEventFilter(this);
    hide();
}

void KnowledgeNoticeBanner::show(const QString& text)
{
    setText(text);
    setVisible(!text.isEmpty());
    if (!text.isEmpty()) place();
}

void KnowledgeNoticeBanner::place()
{
    auto* over = parentWidget();
    if (!over) return;
    const auto margins = contentsMargins();
    const int widest = std::max(1, over->width() - 40);
    // In a pane 400 wide, a text 100 wide gives 100 + 16 + 16 + 2 = 134, placed at x = 133. Longer
    // texts stop at 360 and wrap.
    const int width = std::min(fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right() + 2, widest);
    const int height = heightForWidth(width);
    setGeometry((over->width() - width) / 2, over->height() - bottomGap - height, width, height);
    raise();
}

bool KnowledgeNoticeBanner::eventFilter(QObject* watched, QEvent* event)
{
    // A child added later is stacked on top, so the banner has to be raised again.
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded) && isVisible()) place();
    return QLabel::eventFilter(watched, event);
}

void KnowledgeNoticeBanner::paintEvent(QPaintEvent* event)
{
    {
        // The pane's own colour, nearly opaque, with a faint edge: it reads over any page below it.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        auto fill = palette().color(QPalette::Window);
        fill.setAlphaF(0.94F);
        auto edge = palette().color(QPalette::WindowText);
        edge.setAlphaF(0.15F);
        painter.setPen(QPen(edge, 1));
        painter.setBrush(fill);
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(shape, shape.height() / 2, shape.height() / 2);
    }
    // The painter's scope ends first, because QLabel opens its own painter on the same widget.
    QLabel::paintEvent(event);
}

} // namespace Korvane
