// How a one-line label cuts its text at its width, or wraps it.

#include "Korvane/Widgets/OneLineLabel.h"

#include "Korvane/Widgets/CaptionLabel.h"

namespace Korvane {

namespace {

// Keeps the whole text in full_ and hands QLabel only what is to be shown. showText cuts it afresh
// from full_ when the text, the mode or a one-line label's width changes, so a label that widens
// gets its words back. The one-line size hints measure full_ too, not the cut text.
QString oneLine(QString text) { return text.replace(QLatin1Char('\n'), QLatin1Char(' ')); }

} // namespace

OneLineLabel::OneLineLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWraps(false);
}

void OneLineLabel::setFullText(const QString& text)
{
    full_ = text;
    showText();
    updateGeometry();
}

void OneLineLabel::setWraps(bool wraps)
{
    wraps_ = wraps;
    // Ignored lets the layout give one line whatever width the row has, below or above its hint.
    QSizePolicy policy(wraps ? QSizePolicy::Preferred : QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Wrapped, its height follows its width, so the row grows by the lines the text takes.
    policy.setHeightForWidth(wraps);
    setSizePolicy(policy);
    setWordWrap(wraps);
    showText();
    updateGeometry();
}

void OneLineLabel::setElideMode(Qt::TextElideMode mode)
{
    elideMode_ = mode;
    showText();
}

QSize OneLineLabel::sizeHint() const
{
    if (wraps_) return QLabel::sizeHint();
    return {fontMetrics().horizontalAdvance(oneLine(full_)), fontMetrics().height()};
}

QSize OneLineLabel::minimumSizeHint() const
{
    if (wraps_) return QLabel::minimumSizeHint();
    // Width 0 lets the row narrow past the text.
    return {0, fontMetrics().height()};
}

void OneLineLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // Wrapped text is the same at any width; QLabel breaks its lines itself.
    if (!wraps_) showText();
}

void OneLineLabel::showText()
{
    setText(wraps_ ? full_ : fontMetrics().elidedText(oneLine(full_), elideMode_, width()));
}

OneLineLabel* pathLine(const QString& path, QWidget* parent)
{
    auto* line = new OneLineLabel(parent);
    line->setLayoutDirection(Qt::LeftToRight);
    line->setElideMode(Qt::ElideMiddle);
    // Set before the text, since showText measures with the current font.
    line->setFont(captionFont(line->font()));
    line->setForegroundRole(QPalette::PlaceholderText);
    line->setFullText(path);
    return line;
}

} // namespace Korvane
