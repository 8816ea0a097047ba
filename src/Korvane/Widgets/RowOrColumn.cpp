// How the row of controls measures itself, places its controls and turns into a column when it does not fit.

#include "Korvane/Widgets/RowOrColumn.h"

#include <QEvent>
#include <QResizeEvent>
#include <QStyle>

#include <algorithm>

namespace Korvane {

RowOrColumn::RowOrColumn(QWidget* parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void RowOrColumn::addWidget(QWidget* widget)
{
    widget->setParent(this);
    widget->installEventFilter(this);
    items_.push_back(widget);
    updateGeometry();
    arrange(width());
}

int RowOrColumn::spacing() const
{
    const int between = style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, this);
    return between >= 0 ? between : 6;
}

std::vector<QWidget*> RowOrColumn::shown() const
{
    // Shown once the row is: a control not yet shown counts, one hidden on purpose does not.
    std::vector<QWidget*> widgets;
    for (auto* widget : items_)
        if (widget->isVisibleTo(this)) widgets.push_back(widget);
    return widgets;
}

int RowOrColumn::rowWidth() const
{
    const auto widgets = shown();
    int width = 0;
    for (const auto* widget : widgets) width += widget->sizeHint().width();
    return width + std::max(0, int(widgets.size()) - 1) * spacing();
}

int RowOrColumn::rowHeight() const
{
    int height = 0;
    for (const auto* widget : shown()) height = std::max(height, widget->sizeHint().height());
    return height;
}

int RowOrColumn::columnWidth() const
{
    int width = 0;
    for (const auto* widget : shown()) width = std::max(width, widget->sizeHint().width());
    return width;
}

int RowOrColumn::columnHeight() const
{
    const auto widgets = shown();
    int height = 0;
    for (const auto* widget : widgets) height += widget->sizeHint().height();
    return height + std::max(0, int(widgets.size()) - 1) * spacing();
}

QSize RowOrColumn::sizeHint() const { return {rowWidth(), rowHeight()}; }

QSize RowOrColumn::minimumSizeHint() const { return {columnWidth(), rowHeight()}; }

int RowOrColumn::heightForWidth(int width) const { return width >= rowWidth() ? rowHeight() : columnHeight(); }

void RowOrColumn::arrange(int width)
{
    row_ = width >= rowWidth();
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    const int line = rowHeight();
    int at = 0;
    for (auto* widget : shown()) {
        // Every control at its natural size, from the leading edge.
        const QSize size = widget->sizeHint();
        const int x = row_ ? at : 0;
        const int y = row_ ? (line - size.height()) / 2 : at;
        widget->setGeometry(rightToLeft ? width - x - size.width() : x, y, size.width(), size.height());
        at += (row_ ? size.width() : size.height()) + spacing();
    }
}

void RowOrColumn::resizeEvent(QResizeEvent* event)
{
    arrange(event->size().width());
    QWidget::resizeEvent(event);
}

bool RowOrColumn::eventFilter(QObject* watched, QEvent* event)
{
    // A control shown, hidden or given another text changes the room the row needs.
    switch (event->type()) {
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::LayoutRequest:
    case QEvent::FontChange:
        updateGeometry();
        arrange(width());
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace Korvane
