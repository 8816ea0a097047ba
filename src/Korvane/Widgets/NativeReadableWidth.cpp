// How a scroll area's content is kept at a readable width on a wide window.

#include "Korvane/Widgets/NativeReadableWidth.h"

#include <QAbstractScrollArea>
#include <QBoxLayout>
#include <QEvent>
#include <QWidget>

namespace Korvane {
namespace {

// The viewport's margins are the scroll area's own business (protected); this names the member so
// the helper can set them on any scroll area.
struct ViewportMargins : QAbstractScrollArea {
    using QAbstractScrollArea::setViewportMargins;
};

void setHorizontalMargins(QAbstractScrollArea& area, int margin)
{
    void (QAbstractScrollArea::*set)(int, int, int, int) = &ViewportMargins::setViewportMargins;
    (area.*set)(margin, 0, margin, 0);
}

} // namespace

NativeReadableWidth::NativeReadableWidth(QAbstractScrollArea& area, int maxWidth)
    : QObject(&area), area_(area), maxWidth_(maxWidth)
{
    area.installEventFilter(this);
}

NativeReadableWidth& NativeReadableWidth::apply(QAbstractScrollArea& area, int maxWidth)
{
    // No margins until the area's first layout measures it.
    return *new NativeReadableWidth(area, maxWidth);
}

QVBoxLayout* NativeReadableWidth::column(QBoxLayout& screen, QWidget* parent, int maxWidth)
{
    auto* column = new QWidget(parent);
    column->setMaximumWidth(maxWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    // The column takes the room up to its maximum; what is left goes to both sides alike.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(0);
    row->addWidget(column, 1);
    row->addStretch(0);
    screen.addLayout(row);
    return layout;
}

int NativeReadableWidth::margin(int width, int maxWidth)
{
    const int margin = (width - maxWidth) / 2;
    return margin > 0 ? margin : 0;
}

bool NativeReadableWidth::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &area_ && event->type() == QEvent::Resize) measure();
    return QObject::eventFilter(watched, event);
}

void NativeReadableWidth::measure()
{
    if (area_.width() == width_) return;
    width_ = area_.width();
    setHorizontalMargins(area_, margin(width_, maxWidth_));
}

} // namespace Korvane
