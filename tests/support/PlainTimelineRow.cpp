/*
 * Draws a chat message as plain text: the prompt in a filled bubble, the response below it.
 * Measuring and painting share one pair of text layouts, rebuilt by layOut only when the width
 * differs from the last one used. Whatever else alters the lines, such as new text or another
 * font, must reset that width first.
 */
#include "support/PlainTimelineRow.h"

#include <QEvent>
#include <QPainter>
#include <QTextOption>

namespace TestSupport {

using Korvane::ChatMessage;
using Korvane::TimelineRow;
using Korvane::TimelineRowFactory;

namespace {

constexpr int bubblePadding = 10;
constexpr int gap = 10;

// Line feeds become line separators, which break a line inside one layout.
QString layoutText(QString text)
{
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

// Returns the height of the wrapped lines, rounded up to whole pixels so that the last line is not
// cut off.
int layOutLines(QTextLayout& layout, const QString& text, const QFont& font, int width)
{
    layout.clearLayout();
    layout.setText(layoutText(text));
    layout.setFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    while (true) {
        auto line = layout.createLine();
        if (!line.isValid()) break;
        // A row narrower than its padding would ask for a negative width: 15 wide gives 15 - 20 =
        // -5, raised here to 1.
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return static_cast<int>(std::ceil(y));
}

} // namespace

PlainTimelineRow::PlainTimelineRow(QWidget* parent) : TimelineRow(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void PlainTimelineRow::setMessage(const ChatMessage& message, bool streaming)
{
    setObjectName(QString::fromStdString("row-" + message.id));
    prompt_ = QString::fromStdString(message.prompt);
    response_ = QString::fromStdString(message.response);
    // A growing answer ends in an ellipsis so the row reads as still in progress.
    if (streaming || message.isInProgress()) response_ += QStringLiteral(" …");
    // No real width is -1, so the next layOut rebuilds both layouts; without this a new text at
    // the same width would keep the old lines.
    laidOutWidth_ = -1;
    setAccessibleName(prompt_);
    setAccessibleDescription(response_);
    updateGeometry();
    update();
}

void PlainTimelineRow::layOut(int width) const
{
    if (width == laidOutWidth_) return;
    laidOutWidth_ = width;
    int height = 0;
    // With a prompt 40 high and a response 30 high, the bubble takes 60, the gap 10 and the whole
    // row 100.
    if (!prompt_.isEmpty()) height += layOutLines(promptLayout_, prompt_, font(), width - 2 * bubblePadding) + 2 * bubblePadding;
    if (!response_.isEmpty()) {
        if (height > 0) height += gap;
        height += layOutLines(responseLayout_, response_, font(), width);
    }
    height_ = height;
}

int PlainTimelineRow::heightForWidth(int width) const
{
    layOut(width);
    return height_;
}

QSize PlainTimelineRow::sizeHint() const { return {400, heightForWidth(400)}; }

void PlainTimelineRow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) laidOutWidth_ = -1;
    TimelineRow::changeEvent(event);
}

void PlainTimelineRow::paintEvent(QPaintEvent*)
{
    // The last width measured may not be the widget's own, so the lines are laid out for the real
    // width before drawing.
    layOut(width());
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    int y = 0;
    if (!prompt_.isEmpty()) {
        const int bubble = static_cast<int>(std::ceil(promptLayout_.boundingRect().height())) + 2 * bubblePadding;
        painter.fillRect(QRect(0, 0, width(), bubble), palette().color(QPalette::AlternateBase));
        promptLayout_.draw(&painter, QPointF(bubblePadding, bubblePadding));
        // Must add up as in layOut, or the response would be drawn outside the height reported.
        y = bubble + gap;
    }
    if (!response_.isEmpty()) responseLayout_.draw(&painter, QPointF(0, y));
}

TimelineRowFactory PlainTimelineRow::factory()
{
    return [](QWidget* parent) -> TimelineRow* { return new PlainTimelineRow(parent); };
}

} // namespace TestSupport
