// How a line-limited label fits its text to its width and asks for the height of its lines.

#include "Korvane/Widgets/LineLimitedLabel.h"

#include "Korvane/Widgets/TextLines.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

namespace Korvane {

LineLimitedLabel::LineLimitedLabel(const QString& text, int lines, QWidget* parent, int widest)
    : QLabel(parent), full_(text), lines_(std::max(1, lines)), widest_(widest)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setText(full_);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int LineLimitedLabel::linesFor(int width) const
{
    return std::clamp(static_cast<int>(wrappedLineStarts(full_, font(), width, lines_).size()), 1, lines_);
}

QString LineLimitedLabel::fittedText(int width) const
{
    const auto starts = wrappedLineStarts(full_, font(), width, lines_);
    const auto shown = std::min<qsizetype>(starts.size(), lines_);
    // The label wraps only at word boundaries: a line that starts inside a word gets its own break, or
    // an unbroken run would stay one line running past the edge.
    QString text;
    for (qsizetype i = 0; i < shown; ++i) {
        const auto from = starts[i];
        if (i > 0 && !full_.at(from - 1).isSpace()) text += u'\n';
        if (i + 1 == shown && starts.size() > lines_) {
            // The last line that shows carries the rest of the text, cut to the width with an ellipsis.
            text += fontMetrics().elidedText(full_.mid(from).simplified(), Qt::ElideRight, width);
            return text;
        }
        text += full_.mid(from, i + 1 < starts.size() ? starts[i + 1] - from : -1);
    }
    return shown == 0 ? full_ : text;
}

int LineLimitedLabel::heightForWidth(int width) const
{
    const auto margins = contentsMargins();
    return linesFor(width - margins.left() - margins.right()) * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

QSize LineLimitedLabel::sizeHint() const
{
    const auto width = std::min(fontMetrics().horizontalAdvance(full_) + 2, widest_);
    return {width, heightForWidth(width)};
}

QSize LineLimitedLabel::minimumSizeHint() const { return {fontMetrics().averageCharWidth() * 4, fontMetrics().lineSpacing()}; }

void LineLimitedLabel::fit()
{
    const auto shown = fittedText(contentsRect().width());
    if (shown != text()) setText(shown);
}

void LineLimitedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    fit();
}

void LineLimitedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        fit();
    }
}

} // namespace Korvane
